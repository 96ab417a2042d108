// The terminal's key bytes as the PC console delivered them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/terminal/term_keys.h"

namespace {

std::vector<int> codes_of(const DecodedKey& key)
{
    return std::vector<int>(key.codes, key.codes + key.count);
}

// Feeds the bytes one at a time as the display reads them: a key is taken
// as soon as the decoder decides; at the end of the bytes nothing more
// comes, so a lone Esc decides there.
std::vector<int> decode_typed(const std::string& typed)
{
    std::vector<int> codes;
    std::vector<uint8_t> pending;
    size_t next = 0;
    while (next < typed.size() || !pending.empty()) {
        if (pending.empty())
            pending.push_back(static_cast<uint8_t>(typed[next++]));
        DecodedKey key = decode_key(pending.data(), static_cast<unsigned>(pending.size()), false);
        while (key.used == 0) {
            bool more = next < typed.size();
            if (more)
                pending.push_back(static_cast<uint8_t>(typed[next++]));
            key = decode_key(pending.data(), static_cast<unsigned>(pending.size()), !more);
        }
        pending.erase(pending.begin(), pending.begin() + key.used);
        for (int c : codes_of(key))
            codes.push_back(c);
    }
    return codes;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
};

const KeyCase key_cases[] = {
    // Ordinary keys: one code.
    {"letter", "a", {'a'}},
    {"Enter", "\r", {13}},
    {"Backspace", "\x7f", {8}},
    {"Ctrl-C", "\x03", {3}},
    {"Ctrl-A", "\x01", {1}},
    {"Ctrl-Z", "\x1a", {26}},
    {"Tab", "\t", {9}},
    {"Ctrl-@ sends NUL", std::string("\0", 1), {0, 3}},
    {"lone Esc", "\x1b", {27}},
    {"Latin-1 in UTF-8", "\xc3\xa9", {0xe9}},
    {"beyond Latin-1", "\xe2\x82\xac", {'?'}},
    {"overlong NUL", "\xc0\x80", {'?'}},
    {"overlong e-acute", "\xe0\x83\xa9", {'?'}},
    // Cursor and editing keys, xterm and application forms.
    {"Up", "\x1b[A", {0, 72}},
    {"Down", "\x1b[B", {0, 80}},
    {"Right", "\x1b[C", {0, 77}},
    {"Left", "\x1b[D", {0, 75}},
    {"Up, application", "\x1bOA", {0, 72}},
    {"Home", "\x1b[H", {0, 71}},
    {"End", "\x1b[F", {0, 79}},
    {"Home, application", "\x1bOH", {0, 71}},
    {"Home, vt", "\x1b[1~", {0, 71}},
    {"End, vt", "\x1b[4~", {0, 79}},
    {"Home, rxvt", "\x1b[7~", {0, 71}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"Page Up", "\x1b[5~", {0, 73}},
    {"Page Down", "\x1b[6~", {0, 81}},
    {"keypad 5", "\x1b[E", {0, 76}},
    {"keypad 5, Linux console", "\x1b[G", {0, 76}},
    {"Ctrl-keypad 5", "\x1b[1;5E", {0, 143}},
    // Function keys.
    {"F1", "\x1bOP", {0, 59}},
    {"F4", "\x1bOS", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"F1, Linux console", "\x1b[[A", {0, 59}},
    {"F5, Linux console", "\x1b[[E", {0, 63}},
    // Modifier forms: the PC's codes where it had them.
    {"Ctrl-Up", "\x1b[1;5A", {0, 141}},
    {"Ctrl-Down", "\x1b[1;5B", {0, 145}},
    {"Ctrl-Right", "\x1b[1;5C", {0, 116}},
    {"Ctrl-Left", "\x1b[1;5D", {0, 115}},
    {"Ctrl-Home", "\x1b[1;5H", {0, 119}},
    {"Ctrl-End", "\x1b[1;5F", {0, 117}},
    {"Ctrl-Page Up", "\x1b[5;5~", {0, 132}},
    {"Ctrl-Page Down", "\x1b[6;5~", {0, 118}},
    {"Ctrl-Delete", "\x1b[3;5~", {0, 147}},
    {"Alt-Up", "\x1b[1;3A", {0, 152}},
    {"Alt-Insert", "\x1b[2;3~", {0, 162}},
    {"Shift-Up is Up on the PC", "\x1b[1;2A", {0, 72}},
    {"Ctrl-Alt-Up: Alt first", "\x1b[1;7A", {0, 152}},
    {"Meta-Up as Alt", "\x1b[1;9A", {0, 152}},
    {"Shift-F1", "\x1b[1;2P", {0, 84}},
    {"Ctrl-F1", "\x1b[1;5P", {0, 94}},
    {"Alt-F1", "\x1b[1;3P", {0, 104}},
    {"Shift-F5", "\x1b[15;2~", {0, 88}},
    {"Ctrl-F12", "\x1b[24;5~", {0, 138}},
    {"Alt-F11", "\x1b[23;3~", {0, 139}},
    {"Shift-Tab", "\x1b[Z", {0, 15}},
    {"Alt-x as Esc prefix", "\x1bx", {0, 45}},
    {"Alt-1",
     "\x1b"
     "1",
     {0, 120}},
    // A bracketed paste starts as the PC's paste key, Shift+Insert.
    {"paste start", "\x1b[200~", {0, 82}},
    // Sequences that name no PC key are taken whole and give nothing.
    {"paste end alone", "\x1b[201~", {}},
    {"device report", "\x1b[?1;2c", {}},
    {"focus in", "\x1b[I", {}},
    {"SGR mouse", "\x1b[<0;10;5M", {}},
    {"unknown final", "\x1b[1;5X", {}},
    {"unknown then a key", "\x1b[99~q", {'q'}},
    // Several keys in one read, and broken sequences.
    {"two arrows", "\x1b[A\x1b[B", {0, 72, 0, 80}},
    {"Esc then an arrow", "\x1b\x1b[A", {27, 0, 72}},
    {"Esc then a key with no Alt form", "\x1b\x04", {27, 4}},
    {"sequence broken by Ctrl-C", "\x1b[1\x03", {3}},
    {"cut off at the end", "\x1b[1;5", {}},
};

class DecodeKey : public testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKey, GivesTheConsoleCodes)
{
    EXPECT_EQ(decode_typed(GetParam().bytes), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeKey, testing::ValuesIn(key_cases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The display reads byte by byte and stops at the end of the first key:
// the decoder must ask for more exactly while a sequence is unfinished and
// take no byte of the next key, which stays in the terminal for the shell.
TEST(DecodeKeyBoundary, WaitsForAWholeSequenceAndTakesNothingAfterIt)
{
    const std::string sequences[] = {"\x1b[A", "\x1b[1;5A", "\x1b[24;5~", "\x1bOP", "\x1b[[A", "\x1b[200~", "\xc3\xa9"};
    for (const std::string& s : sequences) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
        for (unsigned n = 1; n < s.size(); ++n)
            EXPECT_EQ(decode_key(bytes, n, false).used, 0u) << testing::PrintToString(s) << " cut at " << n;
        std::string followed = s + "x\x1b[B";
        DecodedKey key = decode_key(reinterpret_cast<const uint8_t*>(followed.data()),
                                    static_cast<unsigned>(followed.size()), false);
        EXPECT_EQ(key.used, s.size()) << testing::PrintToString(s);
    }
}

TEST(DecodeKeyBoundary, AnEndlessSequenceIsDroppedAtTheLimit)
{
    std::string endless = "\x1b[" + std::string(100, '1');
    DecodedKey key =
        decode_key(reinterpret_cast<const uint8_t*>(endless.data()), static_cast<unsigned>(endless.size()), false);
    EXPECT_EQ(key.used, longest_key_sequence);
    EXPECT_EQ(key.count, 0u);
}

// The display drops a paste's text up to its closing ESC [201~ and no
// further: what follows is typed ahead, for the shell.
TEST(PasteEnd, EndsAtTheClosingMarkerOnly)
{
    const std::string end = "\x1b[201~";
    struct Case {
        const char* name;
        std::string text;  // the pasted text, before the marker
    } cases[] = {
        {"lines of commands", "notes\rtouch pwned\r"},
        {"empty", ""},
        {"keys and a cut-off marker", "\x1b[A\x1b[201\x1b[20"},
        {"Esc right before", "\x1b"},
        {"a paste start inside", "\x1b[200~x"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.text + end + "ls\r" + end;
        PasteEnd state;
        size_t ended_at = 0;
        for (size_t i = 0; i < bytes.size() && !ended_at; ++i)
            if (paste_ends(state, static_cast<uint8_t>(bytes[i])))
                ended_at = i + 1;
        EXPECT_EQ(ended_at, c.text.size() + end.size()) << c.name;
    }
    PasteEnd unended;
    for (char b : std::string("\x1b[201\x1b[2011~ no end"))
        EXPECT_FALSE(paste_ends(unended, static_cast<uint8_t>(b)));
}

TEST(PasteEnd, OnlyThePasteStartIsMarked)
{
    const std::string start = "\x1b[200~", insert = "\x1b[2~";
    EXPECT_TRUE(decode_key(reinterpret_cast<const uint8_t*>(start.data()), 6, false).paste);
    EXPECT_FALSE(decode_key(reinterpret_cast<const uint8_t*>(insert.data()), 4, false).paste);
}

}  // namespace
