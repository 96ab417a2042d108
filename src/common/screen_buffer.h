// screen_buffer.h - the shapes every part of the program shares.
#ifndef HUEWAVE_COMMON_SCREEN_BUFFER_H
#define HUEWAVE_COMMON_SCREEN_BUFFER_H

#include <cstdint>

// The screen: 320 columns by 200 rows of palette indices, row by row from
// the top-left corner. The program reaches its bytes only through the screen
// services (on the PC they are adapter memory at segment A000h); a host keeps
// them in a ScreenBuffer of its own.
const int16_t screen_width = 320;
const int16_t screen_height = 200;
const uint16_t screen_bytes = 64000;
typedef uint8_t ScreenBuffer[screen_bytes];

inline uint16_t screen_offset(int16_t x, int16_t y)
{
    return static_cast<uint16_t>(static_cast<uint16_t>(y) * 320u + static_cast<uint16_t>(x));
}

// 256 entries of (red, green, blue); entry k goes to color register k.
const uint16_t palette_entries = 256;
typedef uint8_t PaletteTable[palette_entries][3];

#endif
