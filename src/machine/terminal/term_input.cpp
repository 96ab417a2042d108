#include "machine/terminal/term_input.h"

#include <cstring>

namespace {

const uint8_t esc = 0x1b;
const uint8_t bel = 0x07;
const uint8_t c1_string_terminator = 0x9c;

bool string_introducer(uint8_t c)
{
    return c == 'P' || c == '_' || c == ']' || c == '^' || c == 'X';
}

// The 7-bit form's second byte of an 8-bit introducer (CSI, DCS, OSC, PM,
// APC, SOS); 0 for any other byte.
uint8_t c1_introducer(uint8_t c)
{
    switch (c) {
    case 0x90: return 'P';
    case 0x98: return 'X';
    case 0x9b: return '[';
    case 0x9d: return ']';
    case 0x9e: return '^';
    case 0x9f: return '_';
    default: return 0;
    }
}

enum class Kind : uint8_t { none, escape, control, string, key };

struct Shape {
    Kind kind;
    uint8_t introducer;  // '[', 'P', '_' ...; 0 for a key
    unsigned body;       // where the parameters or the string's text begin
    bool eight_bit;
};

Shape shape_of(const TermInput& in)
{
    if (in.count == 0)
        return {Kind::none, 0, 0, false};
    uint8_t c1 = c1_introducer(in.seq[0]);
    if (c1)
        return {c1 == '[' ? Kind::control : Kind::string, c1, 1, true};
    if (in.seq[0] != esc)
        return {Kind::key, 0, 0, false};  // a character, or UTF-8 under way
    if (in.count == 1)
        return {Kind::escape, 0, 1, false};
    uint8_t second = in.seq[1];
    if (second == '[' && !(in.count >= 3 && in.seq[2] == '['))  // ESC [ [ A: the console's F1
        return {Kind::control, second, 2, false};
    if (string_introducer(second))
        return {Kind::string, second, 2, false};
    return {Kind::key, 0, 0, false};  // ESC O ..., Alt with a key
}

bool asked_and_due(const TermInput& in, int64_t now)
{
    return in.questions_due > 0 && now - in.asked_ns < question_patience_ns;
}

// Bytes that only an answer begins with: a string past its introducer, a
// control sequence with a private marker or in 8-bit form.
bool surely_answer(const TermInput& in, const Shape& s)
{
    if (in.overflow || s.eight_bit)
        return true;
    if (s.kind == Kind::string)
        return in.count > 2;
    if (s.kind == Kind::control && in.count > 2) {
        uint8_t c = in.seq[2];
        return c == '?' || c == '>' || c == '=' || c == '<';
    }
    return false;
}

int64_t bound_ns(const TermInput& in, int64_t now)
{
    Shape s = shape_of(in);
    if (s.kind != Kind::key && (asked_and_due(in, now) || surely_answer(in, s)))
        return answer_gap_ns;
    return s.kind == Kind::escape ? lone_escape_ns : sequence_byte_ns;
}

void clear(TermInput& in)
{
    in.count = 0;
    in.overflow = false;
    in.string_escape = false;
    in.utf8_due = 0;
}

void keep(TermInput& in, uint8_t byte)
{
    if (in.count < longest_input_sequence)
        in.seq[in.count++] = byte;
    else
        in.overflow = true;
}

struct Out {
    DecodedKey* keys;
    unsigned n;
};

void emit(Out& out, const DecodedKey& key)
{
    if (key.count > 0 && out.n < 2)
        out.keys[out.n++] = key;
}

// The sequence as if it had come in 7-bit form: ESC, the introducer, the
// rest. Returns its length.
unsigned seven_bit_form(const TermInput& in, const Shape& s, uint8_t* form)
{
    if (!s.eight_bit) {
        std::memcpy(form, in.seq, in.count);
        return in.count;
    }
    form[0] = esc;
    form[1] = s.introducer;
    std::memcpy(form + 2, in.seq + 1, in.count - 1);
    return in.count + 1;
}

void take(TermInput& in, uint8_t byte, int64_t now, Out& out);

// Decodes what is kept as a key (or waits for more of it); what follows
// the key starts afresh.
void decide_key(TermInput& in, int64_t now, bool at_end, Out& out)
{
    DecodedKey key = decode_key(in.seq, in.count, at_end);
    if (key.used == 0)
        return;
    emit(out, key);
    uint8_t rest[longest_input_sequence];
    unsigned rest_n = in.count - key.used;
    std::memcpy(rest, in.seq + key.used, rest_n);
    clear(in);
    for (unsigned i = 0; i < rest_n; ++i)
        take(in, rest[i], now, out);
}

void finish_control(TermInput& in, const Shape& s, int64_t now, Out& out)
{
    uint8_t form[longest_input_sequence + 1];
    unsigned n = seven_bit_form(in, s, form);
    Answer answer = in.overflow ? Answer::answer : take_control_answer(form, n, in.answers);
    if (answer == Answer::da1) {
        if (in.questions_due > 0)
            --in.questions_due;
        in.answered_ns = now;
        ++in.da1_answers;
    }
    clear(in);
    if (answer == Answer::key)
        emit(out, decode_key(form, n, true));
}

void finish_string(TermInput& in, const Shape& s)
{
    if (!in.overflow) {
        uint8_t form[longest_input_sequence + 1];
        take_string_answer(form, seven_bit_form(in, s, form), in.answers);
    }
    clear(in);
}

// Of a string's text, how many bytes are still due of the character byte
// is part of: an 8-bit ST ends the string only outside a UTF-8 character,
// whose continuation bytes 80 to BF include 9C.
uint8_t utf8_due_after(uint8_t due, uint8_t byte)
{
    if (byte >= 0xc2 && byte <= 0xf4)
        return byte < 0xe0 ? 1 : byte < 0xf0 ? 2 : 3;
    return due > 0 && byte >= 0x80 && byte <= 0xbf ? static_cast<uint8_t>(due - 1) : 0;
}

void take_string_byte(TermInput& in, const Shape& s, uint8_t byte)
{
    if (in.string_escape) {
        in.string_escape = byte == esc;
        if (byte == '\\') {
            finish_string(in, s);
        } else if (!in.string_escape) {
            keep(in, esc);  // ESC inside the text (a paste marker, say) is text
            keep(in, byte);
        }
    } else if (byte == bel || (s.eight_bit && byte == c1_string_terminator && in.utf8_due == 0)) {
        finish_string(in, s);
    } else if (byte == esc) {
        in.string_escape = true;
    } else {
        keep(in, byte);
    }
    if (in.count > 0)
        in.utf8_due = utf8_due_after(in.utf8_due, byte);
}

void take(TermInput& in, uint8_t byte, int64_t now, Out& out)
{
    Shape s = shape_of(in);
    switch (s.kind) {
    case Kind::none:
        if (byte == esc || c1_introducer(byte)) {
            keep(in, byte);
        } else if (byte < 0x80 || byte > 0x9f) {  // other C1 controls (a stray ST) are no key
            keep(in, byte);
            decide_key(in, now, false, out);
        }
        return;
    case Kind::escape:
        keep(in, byte);
        if (byte != '[' && !string_introducer(byte))
            decide_key(in, now, false, out);
        return;
    case Kind::control:
        if (byte >= 0x40 && byte <= 0x7e && !(byte == '[' && in.count == 2 && !s.eight_bit)) {
            keep(in, byte);
            finish_control(in, s, now, out);
        } else if (byte >= 0x20 && byte <= 0x7e) {
            keep(in, byte);
        } else {
            clear(in);  // broken off: no key, and this byte starts afresh
            take(in, byte, now, out);
        }
        return;
    case Kind::string: take_string_byte(in, s, byte); return;
    case Kind::key:
        keep(in, byte);
        decide_key(in, now, false, out);
        return;
    }
}

}  // namespace

void input_asked(TermInput& in, int64_t now)
{
    if (!asked_and_due(in, now))
        in.questions_due = 0;  // what was lost stays lost
    ++in.questions_due;
    in.asked_ns = now;
}

bool answers_due(TermInput& in, int64_t now)
{
    if (!asked_and_due(in, now))
        in.questions_due = 0;
    return in.questions_due > 0;
}

unsigned input_byte(TermInput& in, uint8_t byte, int64_t now, DecodedKey keys[2])
{
    Out out = {keys, 0};
    in.last_byte_ns = now;
    take(in, byte, now, out);
    return out.n;
}

int64_t input_wait_ns(const TermInput& in, int64_t now)
{
    if (in.count == 0)
        return -1;
    int64_t left = in.last_byte_ns + bound_ns(in, now) - now;
    return left > 0 ? left : 0;
}

unsigned input_idle(TermInput& in, int64_t now, DecodedKey keys[2])
{
    Out out = {keys, 0};
    if (in.count == 0 || input_wait_ns(in, now) > 0)
        return 0;
    Shape s = shape_of(in);
    // An introducer alone is a key (Esc, Alt+[, Alt+Shift+P); anything
    // longer that could be an answer is dropped whole.
    bool introducer_alone = !s.eight_bit && in.count <= 2;
    if (s.kind == Kind::key || introducer_alone)
        decide_key(in, now, true, out);
    else
        clear(in);
    return out.n;
}
