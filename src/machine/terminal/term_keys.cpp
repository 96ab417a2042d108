#include "machine/terminal/term_keys.h"

#include <cstring>

#include "machine/host/pc_key_forms.h"

namespace {

const uint8_t esc = 0x1b;

DecodedKey need_more()
{
    return {0, 0, {0, 0}};
}
DecodedKey not_a_key(unsigned used)
{
    return {used, 0, {0, 0}};
}
DecodedKey ordinary(unsigned used, uint8_t code)
{
    return {used, 1, {code, 0}};
}
DecodedKey extended(unsigned used, uint8_t scan)
{
    return {used, 2, {0, scan}};
}
// The PC's paste key: a paste ends the run as one key would.
DecodedKey paste_start(unsigned used)
{
    return {used, 2, {0, pc_key::insert}, true};
}

const unsigned paste_start_number = 200;
const char paste_end_marker[] = "\x1b[201~";

// Alt with a character key, by the key's place on the keyboard; 0 = none.
uint8_t alt_scan_code(uint8_t c)
{
    struct Row {
        const char* keys;
        uint8_t first;
    };
    static const Row rows[] = {{"1234567890-=", 120}, {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}};
    if (c >= 'A' && c <= 'Z')
        c = static_cast<uint8_t>(c - 'A' + 'a');
    for (const Row& row : rows) {
        const char* at = c ? std::strchr(row.keys, c) : nullptr;
        if (at)
            return static_cast<uint8_t>(row.first + (at - row.keys));
    }
    switch (c) {
    case 13: return 28;  // Alt+Enter
    case 8:
    case 127: return 14;  // Alt+Backspace
    case 9: return 165;   // Alt+Tab
    default: return 0;
    }
}

// UTF-8 is taken whole; a character beyond Latin-1 reads as '?', and so
// does an overlong form (C0 80 would be a 0, which begins an extended key).
DecodedKey utf8_character(const uint8_t* b, unsigned n, bool at_end)
{
    unsigned length = b[0] >= 0xf0 && b[0] < 0xf8 ? 4 : b[0] >= 0xe0 ? 3 : b[0] >= 0xc0 ? 2 : 1;
    if (length == 1)
        return ordinary(1, b[0]);  // a stray byte, as a code-page character
    uint32_t code_point = b[0] & (0x7fu >> length);
    for (unsigned i = 1; i < length; ++i) {
        if (i == n)
            return at_end ? ordinary(n, '?') : need_more();
        if ((b[i] & 0xc0) != 0x80)
            return ordinary(i, '?');  // cut short: the next byte starts afresh
        code_point = code_point << 6 | (b[i] & 0x3fu);
    }
    static const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool latin1 = code_point <= 0xff && code_point >= shortest[length];
    return ordinary(length, latin1 ? static_cast<uint8_t>(code_point) : '?');
}

DecodedKey single_byte(const uint8_t* b, unsigned n, bool at_end)
{
    switch (b[0]) {
    case 0: return extended(1, pc_key::ctrl_at);
    case 127: return ordinary(1, 8);  // Backspace
    default: return b[0] < 0x80 ? ordinary(1, b[0]) : utf8_character(b, n, at_end);
    }
}

// A control sequence's numbers, "1;5" -> {1, 5}; absent numbers are 0.
struct Parameters {
    unsigned value[2];
    unsigned count;
    bool plain;  // only digits and ';' (no private marker)
};

Parameters parse_parameters(const uint8_t* p, unsigned n)
{
    Parameters params = {{0, 0}, 1, true};
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == ';') {
            ++params.count;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (params.count <= 2) {
                unsigned& v = params.value[params.count - 1];
                v = v < 1000 ? v * 10 + (p[i] - '0') : v;
            }
        } else {
            params.plain = false;
        }
    }
    return params;
}

// xterm's modifier number is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
unsigned modifiers_of(const Parameters& params)
{
    unsigned m = params.count >= 2 && params.value[1] >= 1 ? params.value[1] - 1 : 0;
    unsigned mods = m & 7;
    if (m & 8)
        mods |= pc_key::alt;  // Meta, as Alt
    return mods;
}

bool letter_key_forms(uint8_t final, pc_key::Forms& forms)
{
    switch (final) {
    case 'A': forms = pc_key::up_forms; return true;
    case 'B': forms = pc_key::down_forms; return true;
    case 'C': forms = pc_key::right_forms; return true;
    case 'D': forms = pc_key::left_forms; return true;
    case 'H': forms = pc_key::home_forms; return true;
    case 'F': forms = pc_key::end_forms; return true;
    case 'E':
    case 'G': forms = pc_key::center_forms; return true;  // xterm, Linux console
    case 'P':
    case 'Q':
    case 'R':
    case 'S': forms = pc_key::function_key_forms(final - 'P' + 1u); return true;
    default: return false;
    }
}

bool numbered_key_forms(unsigned number, pc_key::Forms& forms)
{
    switch (number) {
    case 1:
    case 7: forms = pc_key::home_forms; return true;
    case 2: forms = pc_key::insert_forms; return true;
    case 3: forms = pc_key::del_forms; return true;
    case 4:
    case 8: forms = pc_key::end_forms; return true;
    case 5: forms = pc_key::page_up_forms; return true;
    case 6: forms = pc_key::page_down_forms; return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: forms = pc_key::function_key_forms(number - 10); return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: forms = pc_key::function_key_forms(number - 11); return true;
    case 23:
    case 24: forms = pc_key::function_key_forms(number - 12); return true;
    default: return false;
    }
}

// What a whole sequence names: ESC [ or ESC O, parameters, final byte.
DecodedKey name_sequence(unsigned used, const uint8_t* params, unsigned param_bytes, uint8_t final)
{
    Parameters p = parse_parameters(params, param_bytes);
    pc_key::Forms forms;
    if (!p.plain)
        return not_a_key(used);
    if (final == '~' && p.count == 1 && p.value[0] == paste_start_number)
        return paste_start(used);
    if (final == '~' && numbered_key_forms(p.value[0], forms))
        return extended(used, pc_key::with_modifiers(forms, modifiers_of(p)));
    if (p.value[0] <= 1 && letter_key_forms(final, forms))
        return extended(used, pc_key::with_modifiers(forms, modifiers_of(p)));
    if (final == 'Z' && param_bytes == 0)
        return extended(used, pc_key::shift_tab);
    return not_a_key(used);
}

// ESC [ or ESC O, then parameter bytes 0x30-0x3f, intermediate bytes
// 0x20-0x2f and one final byte 0x40-0x7e.
DecodedKey control_sequence(const uint8_t* b, unsigned n, bool at_end)
{
    const unsigned start = 2;
    unsigned i = start, params_end = start;
    for (; i < n && i < longest_key_sequence; ++i) {
        uint8_t c = b[i];
        if (c >= 0x30 && c <= 0x3f && params_end == i)
            params_end = i + 1;
        else if (c >= 0x40 && c <= 0x7e)
            return name_sequence(i + 1, b + start, params_end - start, c);
        else if (c < 0x20 || c > 0x3f)
            return not_a_key(i);  // broken off: what follows starts afresh
    }
    if (i == longest_key_sequence || at_end)
        return not_a_key(i);
    return need_more();
}

// The Linux console's F1..F5: ESC [ [ A..E.
DecodedKey console_function_key(const uint8_t* b, unsigned n, bool at_end)
{
    if (n < 4)
        return at_end ? not_a_key(n) : need_more();
    if (b[3] >= 'A' && b[3] <= 'E')
        return extended(4, pc_key::function_key_forms(b[3] - 'A' + 1u).plain);
    return not_a_key(4);
}

DecodedKey escape(const uint8_t* b, unsigned n, bool at_end)
{
    if (n == 1)
        return at_end ? ordinary(1, 27) : need_more();
    bool introducer = b[1] == '[' || b[1] == 'O';
    if (introducer && n == 2 && !at_end)
        return need_more();
    if (introducer && n > 2)
        return b[1] == '[' && b[2] == '[' ? console_function_key(b, n, at_end) : control_sequence(b, n, at_end);
    uint8_t alt = alt_scan_code(b[1]);
    if (alt)
        return extended(2, alt);
    return ordinary(1, 27);  // Esc, and the next byte is a key of its own
}

}  // namespace

DecodedKey decode_key(const uint8_t* bytes, unsigned n, bool at_end)
{
    if (n == 0)
        return need_more();
    return bytes[0] == esc ? escape(bytes, n, at_end) : single_byte(bytes, n, at_end);
}

bool paste_ends(PasteEnd& end, uint8_t byte)
{
    // No proper start of the marker is also its end: a byte that breaks
    // the match starts it afresh only if it is the marker's first.
    if (byte == static_cast<uint8_t>(paste_end_marker[end.matched]))
        ++end.matched;
    else
        end.matched = byte == esc ? 1 : 0;
    if (end.matched < sizeof paste_end_marker - 1)
        return false;
    end.matched = 0;
    return true;
}
