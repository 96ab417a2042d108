#include "machine/terminal/term_detect.h"

#include <cstring>

// Kitty answers the graphics query (a one-pixel image it is asked only to
// check) and ignores the rest it does not know; xterm answers CSI 16t
// (window ops allowed) and XTSMGRAPHICS, and takes 256 color registers
// when asked (a VT340 has 16); tmux answers the version and DA1 itself and
// swallows the graphics query. DA1 goes last: every terminal answers it,
// in order, so its answer closes the exchange.
const char graphics_queries[] =
    "\x1b[?1;3;256S"
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[?1;1;0S"
    "\x1b[?2;1;0S"
    "\x1b[?80$p"
    "\x1b[>0q"
    "\x1b[c";

namespace {

const uint8_t esc = 0x1b;
const uint8_t bel = 0x07;

bool string_introducer(uint8_t c)
{
    return c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X';
}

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

// A whole control sequence ESC [ ... final: true if it is an answer (taken
// into a), false if it is a key.
bool take_control_answer(const uint8_t* s, unsigned n, Detector& d)
{
    const uint8_t* params = s + 2;
    unsigned params_n = 0;
    while (2 + params_n < n - 1 && params[params_n] >= 0x30 && params[params_n] <= 0x3f)
        ++params_n;
    const uint8_t final = s[n - 1];
    const bool intermediate_dollar = 2 + params_n < n - 1 && params[params_n] == '$';
    const uint8_t marker = params_n > 0 && private_marker(params[0]) ? params[0] : 0;
    Numbers v = parse_numbers(params, params_n);
    TermAnswers& a = d.answers;
    if (marker == '?' && final == 'c') {
        a.da1 = true;
        for (unsigned i = 1; i < v.count; ++i)
            a.da1_sixel |= v.value[i] == 4;
        d.finished = true;
    } else if (marker == 0 && final == 't' && v.count == 3 && v.value[0] == 6) {
        a.cell_h = v.value[1];
        a.cell_w = v.value[2];
    } else if (marker == '?' && final == 'S' && v.count >= 3 && v.value[1] == 0) {
        if (v.value[0] == 1)
            a.color_registers = v.value[2];
        else if (v.value[0] == 2 && v.count >= 4) {
            a.sixel_max_w = v.value[2];
            a.sixel_max_h = v.value[3];
        }
    } else if (marker == '?' && intermediate_dollar && final == 'y' && v.value[0] == 80) {
        a.sixel_scrolling = v.value[1] == 1 || v.value[1] == 2 ? v.value[1] : 0;
    }
    // No key has a private marker or ends in 't'; any other answer, such as
    // a refusal, is dropped as well.
    return marker != 0 || final == 't';
}

bool contains(const uint8_t* s, unsigned n, const char* text)
{
    size_t k = std::strlen(text);
    for (unsigned i = 0; i + k <= n; ++i)
        if (std::memcmp(s + i, text, k) == 0)
            return true;
    return false;
}

// A whole string, introducer to terminator: always an answer.
void take_string_answer(const uint8_t* s, unsigned n, Detector& d)
{
    if (s[1] == '_' && n > 3 && s[2] == 'G' && contains(s, n, "i=31") && contains(s, n, ";OK"))
        d.answers.kitty_ok = true;
    else if (s[1] == 'P' && n > 4 && s[2] == '>' && s[3] == '|' && contains(s, n, "tmux"))
        d.answers.tmux = true;
}

// ---- bytes --------------------------------------------------------------------

void keep_typed(Detector& d, const uint8_t* bytes, unsigned n)
{
    for (unsigned i = 0; i < n && d.typed_count < typed_capacity; ++i)
        d.typed[d.typed_count++] = bytes[i];
}

void end_sequence(Detector& d)
{
    d.seq_count = 0;
    d.seq_is_string = false;
    d.seq_overflow = false;
    d.string_escape = false;
}

void keep_byte(Detector& d, uint8_t byte)
{
    if (d.seq_count < longest_answer)
        d.seq[d.seq_count++] = byte;
    else
        d.seq_overflow = true;  // too long to be one we read: skipped to its end
}

void take_string_byte(Detector& d, uint8_t byte)
{
    if (byte == bel || (d.string_escape && byte == '\\')) {
        if (!d.seq_overflow)
            take_string_answer(d.seq, d.seq_count, d);
        end_sequence(d);
    } else if (d.string_escape) {
        end_sequence(d);  // ESC cancels a string: this begins a new sequence
        keep_byte(d, esc);
        detection_take(d, byte);
    } else {
        d.string_escape = byte == esc;
        if (!d.string_escape)
            keep_byte(d, byte);
    }
}

void take_control_byte(Detector& d, uint8_t byte)
{
    if (byte >= 0x40 && byte <= 0x7e) {
        keep_byte(d, byte);
        if (!d.seq_overflow && !take_control_answer(d.seq, d.seq_count, d))
            keep_typed(d, d.seq, d.seq_count);
        end_sequence(d);
    } else if (byte >= 0x20 && byte <= 0x3f) {
        keep_byte(d, byte);
    } else {
        keep_typed(d, d.seq, d.seq_count);  // broken off: a key, then this byte
        end_sequence(d);
        detection_take(d, byte);
    }
}

}  // namespace

void start_detection(Detector& d, int64_t now_ns)
{
    d = Detector();
    d.deadline_ns = now_ns + detection_timeout_ns;
}

void detection_take(Detector& d, uint8_t byte)
{
    if (d.seq_count == 0) {
        if (byte == esc)
            keep_byte(d, byte);
        else
            keep_typed(d, &byte, 1);
    } else if (d.seq_count == 1) {
        if (byte == '[' || string_introducer(byte)) {
            d.seq_is_string = byte != '[';
            keep_byte(d, byte);
        } else {
            keep_typed(d, d.seq, 1);  // Esc, or Alt with a key
            end_sequence(d);
            detection_take(d, byte);
        }
    } else if (d.seq_is_string) {
        take_string_byte(d, byte);
    } else {
        take_control_byte(d, byte);
    }
}

int64_t detection_wait_ns(const Detector& d, int64_t now_ns)
{
    int64_t until = d.deadline_ns + (d.seq_count > 0 ? answer_grace_ns : 0);
    return until > now_ns ? until - now_ns : 0;
}

bool detection_over(Detector& d, int64_t now_ns)
{
    if (d.finished)
        return true;
    // An answer begun is read to its end (a little longer), so that its
    // rest never reaches the keys; the next ones begin with ESC, and
    // decode_input drops them.
    if (detection_wait_ns(d, now_ns) > 0)
        return false;
    if (!d.seq_is_string)
        keep_typed(d, d.seq, d.seq_count);
    end_sequence(d);
    return true;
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

TermGraphics choose_graphics(const TermAnswers& a, const char* override_name, bool in_tmux)
{
    TermGraphics choice;
    if (graphics_override(override_name, choice))
        return choice;
    if (in_tmux || a.tmux)
        return TermGraphics::blocks;
    if (a.kitty_ok)
        return TermGraphics::kitty;
    // Fewer registers than the screen's colors would show wrong colors.
    if (a.da1_sixel && (a.color_registers == 0 || a.color_registers >= 256))
        return TermGraphics::sixel;
    return TermGraphics::blocks;
}

// ---- late answers -----------------------------------------------------------------

namespace {

DecodedKey dropped(unsigned used)
{
    return {used, 0, {0, 0}};
}
DecodedKey wait_for_more()
{
    return {0, 0, {0, 0}};
}

// ESC P, ESC _, ...: up to ST or BEL.
DecodedKey string_input(const uint8_t* b, unsigned n, bool at_end)
{
    for (unsigned i = 2; i < n; ++i)
        if (b[i] == bel || (b[i] == '\\' && b[i - 1] == esc))
            return dropped(i + 1);
    if (n == 2 && at_end)
        return decode_key(b, n, at_end);  // Alt+Shift+P typed, or Esc and _
    if (at_end || n == longest_input_sequence)
        return dropped(n);
    return wait_for_more();
}

// ESC [ with a private marker: up to the final byte.
DecodedKey private_control_input(const uint8_t* b, unsigned n, bool at_end)
{
    for (unsigned i = 3; i < n; ++i) {
        if (b[i] >= 0x40 && b[i] <= 0x7e)
            return dropped(i + 1);
        if (b[i] < 0x20)
            return dropped(i);
    }
    if (at_end || n == longest_input_sequence)
        return dropped(n);
    return wait_for_more();
}

}  // namespace

DecodedKey decode_input(const uint8_t* b, unsigned n, bool at_end)
{
    if (n >= 2 && b[0] == esc && string_introducer(b[1]))
        return string_input(b, n, at_end);
    if (n >= 3 && b[0] == esc && b[1] == '[' && private_marker(b[2]))
        return private_control_input(b, n, at_end);
    return decode_key(b, n, at_end);
}
