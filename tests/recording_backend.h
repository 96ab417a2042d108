// recording_backend.h - a machine for tests: it shows nothing and keeps
// everything the program asked of it.
//
// Video, console, timer and clock are recorded here; the screen is the
// host screen memory and files go to the real file services, so a whole
// run can be checked against a temporary directory.
#ifndef HUEWAVE_TESTS_RECORDING_BACKEND_H
#define HUEWAVE_TESTS_RECORDING_BACKEND_H

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace recording {

using Registers = std::array<uint8_t, 768>;

enum class Call { graphics_mode, text_mode, registers, delay, read_key };

struct Machine {
    // Keyboard script: the keys become waiting at poll number key_at_poll
    // (1 = the first poll; 0 = already waiting; -1 = never).
    int key_at_poll = -1;
    std::deque<uint8_t> keys;
    // Raise this signal when poll number signal_at_poll runs (0 = never).
    int signal_at_poll = 0;
    int signal_number = 0;
    uint32_t clock = 0;
    bool keep_uploads = false;

    // What happened.
    int polls = 0;
    int polls_when_key_seen = -1;
    std::vector<uint8_t> screen_when_key_seen;
    Registers registers{};
    int uploads = 0;
    std::vector<Registers> upload_log;
    std::vector<uint16_t> delays;
    std::vector<uint8_t> keys_read;
    std::vector<Call> calls;  // everything but polls and pixels
};

// The machine the services act on; reset() makes a fresh one and clears the
// screen, the palettes, the settings and the random source.
Machine& machine();
void reset();

std::vector<uint8_t> screen_copy();

}  // namespace recording

#endif
