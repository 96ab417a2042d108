// scene.h - the program's picture and palette, made by the program's own
// code on the offscreen machine.
//
// A scene starts as a run of huewave starts (options, graphics mode, ramp,
// picture) and then moves on one animation frame at a time, drawing from
// the same random sequence in the same order. Errors are thrown as
// ExportError with a one-line message.
#ifndef HUEWAVE_EXPORT_SCENE_H
#define HUEWAVE_EXPORT_SCENE_H

#include <cstdint>
#include <stdexcept>
#include <string>

struct ExportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request that cannot be carried out as asked: the command line's fault.
struct UsageError : ExportError {
    using ExportError::ExportError;
};

// Where the picture comes from: generated from a seed, or loaded from a
// picture file (which is never created). A loaded picture draws its -9
// range ends from the sequence seeded with seed, as a run of huewave that
// loads it when its clock reads that number.
struct PictureSource {
    bool generated = true;
    uint16_t seed = 0;
    std::string path;
};

// The program's option words, split on white space, read by the program's
// own parse_options. A word the program would take as a picture path is
// a UsageError here. Then graphics mode, the ramp and the picture.
void start_scene(const PictureSource& source, const std::string& option_words);

// One frame of the animation loop, as the program runs it.
void next_frame();

// The pause before every frame that the options chose, in milliseconds.
uint16_t scene_frame_delay();

#endif
