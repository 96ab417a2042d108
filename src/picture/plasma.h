// plasma.h - the plasma picture, painted straight onto the screen.
//
// Midpoint displacement over the quadrant (2,2)-(160,100); every value is
// stored at once in all four mirror images. The screen is the only working
// store: 0 means "not computed yet", stored bytes read back as signed 8-bit.
// A waiting key stops the work at the next subdivide call.
#ifndef HUEWAVE_PICTURE_PLASMA_H
#define HUEWAVE_PICTURE_PLASMA_H

#include <cstdint>

void generate_picture();

// The generator's steps, declared here only so that tests can drive them
// one at a time; nothing but generate_picture calls them.
void subdivide(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void set_edge_midpoint(int16_t xa, int16_t ya, int16_t xm, int16_t ym, int16_t xb, int16_t yb);
void plot_mirrored(int16_t x, int16_t y, int16_t value);
int16_t read_pixel(int16_t x, int16_t y);

#endif
