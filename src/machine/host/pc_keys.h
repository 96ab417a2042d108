// pc_keys.h - the PC's scan codes for the extended keys, as its console
// delivered them after a 0 byte.
#ifndef HUEWAVE_MACHINE_HOST_PC_KEYS_H
#define HUEWAVE_MACHINE_HOST_PC_KEYS_H

#include <cstdint>

namespace pc_key {
const uint8_t f1 = 59;  // F1..F10 are 59..68
const uint8_t f10 = 68;
const uint8_t f11 = 133;
const uint8_t f12 = 134;
const uint8_t home = 71;
const uint8_t up = 72;
const uint8_t page_up = 73;
const uint8_t left = 75;
const uint8_t right = 77;
const uint8_t end = 79;
const uint8_t down = 80;
const uint8_t page_down = 81;
const uint8_t insert = 82;
const uint8_t del = 83;
}  // namespace pc_key

#endif
