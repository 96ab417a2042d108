// win32_text.cpp - UTF-16 to UTF-8 and back, lone surrogates kept.
#include "machine/win32/win32_text.h"

#include "machine/host/host_keys.h"

namespace {

// Converts between UTF-16 and UTF-8, joins UTF-16 units that arrive one at a time, and reflows
// terminal text for a message box. The functions that fill a buffer check before each piece that
// it and the NUL still fit; on -1 the output has no NUL and must not be used as a string. Only
// take_utf16_unit keeps state between calls, so its units must come in order from one stream.
bool high_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool low_surrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

int utf8_length(uint32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void put_utf8(uint32_t c, char* out)
{
    int n = utf8_length(c);
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte back, six bits at a time, leaving the top bits for the lead byte:
    // 0x20AC gives AC, then 82, then E2 in front.
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(lead[n] | c);
}

}  // namespace

int wide_to_utf8(const wchar_t* wide, char* out, int room)
{
    int used = 0;
    for (const wchar_t* p = wide; *p; ++p) {
        uint32_t c = static_cast<uint16_t>(*p);
        // Reading p[1] stays within the string, since at worst it is the NUL, which is no low
        // surrogate. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (high_surrogate(c) && low_surrogate(static_cast<uint16_t>(p[1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (used + utf8_length(c) >= room)
            return -1;
        put_utf8(c, out + used);
        used += utf8_length(c);
    }
    out[used] = '\0';
    return used;
}

int utf8_to_wide(const char* text, wchar_t* out, int room)
{
    int used = 0;
    while (*text) {
        uint32_t c;
        text = next_code_point(text, &c);
        int units = c >= 0x10000 ? 2 : 1;
        if (used + units >= room)
            return -1;
        if (units == 2) {
            out[used++] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out[used++] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[used++] = static_cast<wchar_t>(c);
        }
    }
    out[used] = L'\0';
    return used;
}

bool take_utf16_unit(uint16_t unit, uint32_t* code_point)
{
    static uint16_t pending_high;
    if (high_surrogate(unit)) {
        pending_high = unit;
        return false;
    }
    if (low_surrogate(unit) && pending_high) {
        *code_point = 0x10000 + ((pending_high - 0xD800u) << 10) + (unit - 0xDC00u);
        pending_high = 0;
        return true;
    }
    pending_high = 0;
    *code_point = unit;
    return true;
}

int box_paragraphs(const char* text, char* out, int room)
{
    int used = 0;
    auto put = [&](char c) {
        if (used + 1 >= room)
            return false;
        out[used++] = c;
        return true;
    };
    bool after_prose = false;  // the last line was a plain one
    for (const char* line = text; *line;) {
        const char* end = line;
        while (*end && *end != '\n')
            ++end;
        bool row = *line == ' ';
        bool blank = end == line;
        // A line's separator is written only when the next line begins, so none is left at the
        // end. "a\nb" becomes "a b", while "a\n\nb" keeps both breaks.
        if (used > 0 && !(after_prose && !row && !blank) && !put('\n'))
            return -1;
        if (used > 0 && after_prose && !row && !blank && !put(' '))
            return -1;
        const char* p = line;
        while (row && p < end && *p == ' ')
            ++p;
        for (; p < end; ++p) {
            // Two or more spaces in a row of a table count as one gap, and a single space stays: "
            // F1  Help me" becomes "F1", a tab, "Help me".
            if (row && *p == ' ' && p + 1 < end && p[1] == ' ') {  // a gap between columns
                while (p + 1 < end && p[1] == ' ')
                    ++p;
                if (!put('\t'))
                    return -1;
            } else if (!put(*p)) {
                return -1;
            }
        }
        after_prose = !row && !blank;
        line = *end ? end + 1 : end;
    }
    out[used] = '\0';
    return used;
}
