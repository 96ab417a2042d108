#include "machine/terminal/term_detect.h"

#include <cstring>

// Kitty answers the graphics query (a one-pixel image it is asked only to
// check); xterm and kitty answer CSI 16t (xterm where window ops are
// allowed) and the version; tmux answers the version and DA1 itself and
// swallows the graphics query. DA1 goes last: every terminal answers it,
// in order, so its answer closes the exchange.
const char graphics_queries[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[>0q"
    "\x1b[c";
// Only of a terminal whose DA1 lists sixel (others, kitty among them, log
// them as errors): its color registers, largest image, sixel scrolling.
const char sixel_queries[] =
    "\x1b[?1;1;0S"
    "\x1b[?1;4;0S"
    "\x1b[?2;1;0S"
    "\x1b[?80$p"
    "\x1b[c";

namespace {

bool private_marker(uint8_t c)
{
    return c == '?' || c == '>' || c == '=' || c == '<';
}

// ---- one whole answer ---------------------------------------------------------

struct Numbers {
    int value[8];
    unsigned count;
};

Numbers parse_numbers(const uint8_t* p, unsigned n)
{
    Numbers numbers = {{}, 1};
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == ';' && numbers.count < 8) {
            ++numbers.count;
        } else if (p[i] >= '0' && p[i] <= '9') {
            int& v = numbers.value[numbers.count - 1];
            v = v < 100000 ? v * 10 + (p[i] - '0') : v;
        }
    }
    return numbers;
}

// The final bytes of the keys' sequences (term_keys.cpp).
bool key_final(uint8_t c)
{
    return c != 0 && std::strchr("~ABCDEFGHPQRSZ", c) != nullptr;
}

}  // namespace

Answer take_control_answer(const uint8_t* s, unsigned n, TermAnswers& a)
{
    const uint8_t* params = s + 2;
    unsigned params_n = 0;
    while (2 + params_n < n - 1 && params[params_n] >= 0x30 && params[params_n] <= 0x3f)
        ++params_n;
    const uint8_t final = s[n - 1];
    const bool intermediate = 2 + params_n < n - 1;
    const bool intermediate_dollar = intermediate && params[params_n] == '$';
    const uint8_t marker = params_n > 0 && private_marker(params[0]) ? params[0] : 0;
    Numbers v = parse_numbers(params, params_n);
    if (marker == '?' && final == 'c') {
        a.da1 = true;
        for (unsigned i = 1; i < v.count; ++i)
            a.da1_sixel |= v.value[i] == 4;
        return Answer::da1;
    }
    if (marker == 0 && final == 't' && v.count == 3 && v.value[0] == 6) {
        a.cell_h = v.value[1];
        a.cell_w = v.value[2];
    } else if (marker == '?' && final == 'S' && v.count >= 3 && v.value[1] == 0) {
        if (v.value[0] == 1 && a.color_registers < 0)
            a.color_registers = v.value[2];
        else if (v.value[0] == 1)
            a.color_registers_most = v.value[2];
        else if (v.value[0] == 2 && v.count >= 4) {
            a.sixel_max_w = v.value[2];
            a.sixel_max_h = v.value[3];
        }
    } else if (marker == '?' && intermediate_dollar && final == 'y' && v.value[0] == 80) {
        a.sixel_scrolling = v.value[1] == 1 || v.value[1] == 2 ? v.value[1] : 0;
    }
    // No key has a private marker or an intermediate, or ends in 't', 'n',
    // 'c' ...: any other answer, such as a refusal, is dropped as well.
    return marker != 0 || intermediate || !key_final(final) ? Answer::answer : Answer::key;
}

namespace {

bool contains(const uint8_t* s, unsigned n, const char* text)
{
    size_t k = std::strlen(text);
    for (unsigned i = 0; i + k <= n; ++i)
        if (std::memcmp(s + i, text, k) == 0)
            return true;
    return false;
}

}  // namespace

void take_string_answer(const uint8_t* s, unsigned n, TermAnswers& a)
{
    if (n > 3 && s[1] == '_' && s[2] == 'G' && contains(s, n, "i=31") && contains(s, n, ";OK"))
        a.kitty_ok = true;
    else if (n > 4 && s[1] == 'P' && s[2] == '>' && s[3] == '|' && contains(s, n, "tmux"))
        a.tmux = true;
}

bool registers_to_set(const TermAnswers& a)
{
    return a.color_registers > 0 && a.color_registers < 256 && a.color_registers_most >= 256;
}

bool sixel_worth_asking(const TermAnswers& a, const char* override_name)
{
    TermGraphics choice;
    if (graphics_override(override_name, choice))
        return choice == TermGraphics::sixel;
    return a.da1_sixel && !a.kitty_ok && !a.tmux;
}

bool graphics_override(const char* name, TermGraphics& choice)
{
    if (name == nullptr)
        return false;
    if (std::strcmp(name, "kitty") == 0)
        choice = TermGraphics::kitty;
    else if (std::strcmp(name, "sixel") == 0)
        choice = TermGraphics::sixel;
    else if (std::strcmp(name, "blocks") == 0)
        choice = TermGraphics::blocks;
    else
        return false;
    return true;
}

TermGraphics choose_graphics(const TermAnswers& a, const char* override_name, bool in_multiplexer)
{
    TermGraphics choice;
    if (graphics_override(override_name, choice))
        return choice;
    if (in_multiplexer || a.tmux)
        return TermGraphics::blocks;
    if (a.kitty_ok)
        return TermGraphics::kitty;
    // Fewer registers than the screen's colors would show wrong colors:
    // unless the terminal may be given more, no sixel.
    if (a.da1_sixel && (a.color_registers < 0 || a.color_registers >= 256 || registers_to_set(a)))
        return TermGraphics::sixel;
    return TermGraphics::blocks;
}
