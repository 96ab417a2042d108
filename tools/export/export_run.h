// export_run.h - one export: a scene, the frames asked for, the files.
#ifndef HUEWAVE_EXPORT_EXPORT_RUN_H
#define HUEWAVE_EXPORT_EXPORT_RUN_H

#include <cstdint>
#include <string>

#include "scene.h"

struct ExportRequest {
    PictureSource source;
    std::string options;        // the program's option words
    int frames = -1;            // -1: 96 with a GIF, else 0
    std::string png, gif, dta;  // empty: not wanted
    int scale = 1;
    bool aspect = false;
};

const int default_gif_frames = 96;  // one full turn of the ring
const int max_frames = 1000000;
const int max_scale = 16;
const uint64_t max_output_bytes = 4ull << 30;  // a larger request is refused

// GIF frame delay for the options' frame_delay, in 1/100 s.
int gif_delay_for(unsigned frame_delay_ms);

// Writes every file asked for, or none of them: throws ExportError with a
// one-line message (UsageError when the request itself is at fault) and
// leaves no output behind.
void run_export(const ExportRequest& request);

#endif
