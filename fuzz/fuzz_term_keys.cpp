// fuzz_term_keys.cpp - the terminal key decoder over any byte stream, read
// as the terminal display reads it (a byte at a time, the rest of a key
// waited for), with the pauses that make the decoder decide early at any
// points; and the same stream through the terminal's input, answers taken
// and keys found, asked or not. The first input byte places the pauses;
// the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/terminal/term_input.h"

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void check_key(const DecodedKey& key, unsigned n, bool at_end)
{
    check(key.used <= n && key.count <= 2);
    check(!at_end || key.used > 0);  // the end of the bytes always decides
    check(key.used > 0 || key.count == 0);
    check(key.count != 1 || key.codes[0] != 0);  // 0 alone would swallow the next key
    check(key.count != 2 || (key.codes[0] == 0 && key.codes[1] != 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned pause_mask = data[0];
    const uint8_t* stream = data + 1;
    size_t length = size - 1;

    uint8_t pending[longest_key_sequence];
    unsigned count = 0;
    size_t next = 0, taken = 0;
    while (count > 0 || next < length) {
        if (count == 0)
            pending[count++] = stream[next++];
        DecodedKey key = decode_key(pending, count, false);
        check_key(key, count, false);
        bool paused = false;
        while (key.used == 0) {
            // A pause after this byte (or the end of the stream) and the
            // decoder must decide on what it has.
            bool more = count < longest_key_sequence && next < length && !((pause_mask >> (next % 8)) & 1);
            if (more)
                pending[count++] = stream[next++];
            key = decode_key(pending, count, !more);
            check_key(key, count, !more);
            paused = !more;
        }
        // Decided without a pause, the key stays the same whatever bytes
        // follow: the display may stop reading at its end.
        if (!paused) {
            uint8_t longer[longest_key_sequence];
            std::memcpy(longer, pending, count);
            unsigned n = count;
            for (size_t at = next; n < longest_key_sequence && at < length;)
                longer[n++] = stream[at++];
            DecodedKey again = decode_key(longer, n, false);
            check(again.used == 0 || (again.used == key.used && again.count == key.count &&
                                      std::memcmp(again.codes, key.codes, key.count) == 0));
        }
        taken += key.used;
        count -= key.used;
        std::memmove(pending, pending + key.used, count);
    }
    check(taken == length);  // every byte belongs to exactly one key

    // Through the input: a pause after a byte is longer than any wait.
    TermInput in;
    if (pause_mask & 1)
        input_asked(in, 0);
    int64_t t = 0;
    DecodedKey keys[2];
    for (size_t i = 0; i < length; ++i) {
        unsigned n = input_byte(in, stream[i], t, keys);
        check(n <= 2 && in.count <= longest_input_sequence);
        for (unsigned k = 0; k < n; ++k)
            check_key(keys[k], keys[k].used, true);
        t += (pause_mask >> (i % 8)) & 1 ? answer_gap_ns + 1 : 1000;
        check(input_idle(in, t, keys) <= 2);
    }
    int64_t left = input_wait_ns(in, t);
    check(left <= answer_gap_ns);
    input_idle(in, t + answer_gap_ns + 1, keys);
    check(in.count == 0);  // nothing waits for ever
    return 0;
}
