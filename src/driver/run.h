// run.h - the program from start to end.
#ifndef HUEWAVE_DRIVER_RUN_H
#define HUEWAVE_DRIVER_RUN_H

// The whole run: seed, options, graphics mode, ramp, picture, animation
// until a key, the key taken, text mode. argv[0] is never looked at.
// Returns 0; the program reports nothing.
int run_huewave(int argc, char** argv);

// The loop alone: frames until a key is waiting (at least one frame).
void animate_palette();
// One pass of the loop without the key test: under -9 a fresh range end,
// then one frame. For callers that count frames themselves.
void animate_frame();

#endif
