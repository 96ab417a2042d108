// export_run.h - one export: a scene, the frames asked for, the files.
#ifndef HUEWAVE_EXPORT_EXPORT_RUN_H
#define HUEWAVE_EXPORT_EXPORT_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "scene.h"

struct ExportRequest {
    PictureSource source;
    std::string options;                               // the program's option words
    int frames = -1;                                   // -1: 96 with a GIF or a video, else 0
    std::string png, gif, dta, mp4, webm, webp, apng;  // empty: not wanted
    int scale = 0;                                     // 0: not chosen (1; a video 4 at 4:3)
    bool aspect = false;
    bool every_frame = false;  // a GIF keeps every frame, even where huewave is faster
    int crf = -1;              // every video's quality; -1: its format's default
    int mp4_crf = -1;          // the MP4's, before crf; -1: not chosen
    int webm_crf = -1;         // the WebM's
};

const int default_animation_frames = 96;  // one full turn of the ring
const int max_frames = 1000000;
const int max_scale = 16;
const int default_video_scale = 4;             // at 4:3: 1280x960
const uint64_t max_output_bytes = 4ull << 30;  // a larger request is refused

// The settings of the request that no output it asks for takes (--crf
// with only a GIF), each said in words: empty when every one counts.
std::vector<std::string> idle_settings(const ExportRequest& request);

// Writes every file asked for, or none of them: throws ExportError with a
// one-line message (UsageError when the request itself is at fault) and
// leaves no output behind.
void run_export(const ExportRequest& request);

#endif
