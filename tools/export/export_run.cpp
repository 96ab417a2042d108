#include "export_run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/screen_buffer.h"
#include "gif_out.h"
#include "machine/host/host_screen.h"
#include "machine/offscreen/offscreen.h"
#include "output_file.h"
#include "png_out.h"
#include "progress.h"
#include "raster.h"

int gif_delay_for(unsigned frame_delay_ms)
{
    switch (frame_delay_ms) {
    case 60: return 6;    // -M
    case 150: return 15;  // -S
    default: return 2;    // players show anything shorter as 1/10 s
    }
}

// What the outputs would take at most: GIF frames as raw pixels with their
// color tables (LZW may not shrink them), the PNG as raw RGB.
static uint64_t largest_output_bytes(const ExportRequest& r, int frames)
{
    uint64_t pixels = 320ull * (r.aspect ? 240 : 200) * static_cast<uint64_t>(r.scale) * static_cast<uint64_t>(r.scale);
    uint64_t total = r.dta.empty() ? 0 : screen_bytes;
    if (!r.gif.empty())
        total += 1024 + static_cast<uint64_t>(frames) * (pixels + 800);
    if (!r.png.empty())
        total += 1024 + pixels * 3;
    return total;
}

static std::string in_gib(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

static void check_request(const ExportRequest& r, int frames)
{
    if (r.png.empty() && r.gif.empty() && r.dta.empty())
        throw UsageError("nothing to write: give --png, --gif or --dta");
    if (r.scale < 1 || r.scale > max_scale)
        throw UsageError("--scale must be 1.." + std::to_string(max_scale));
    if (r.frames < -1 || r.frames > max_frames)
        throw UsageError("--frames must be 0.." + std::to_string(max_frames));
    if (!r.gif.empty() && r.frames == 0)
        throw UsageError("--gif needs at least one frame");
    const std::string* outputs[] = {&r.png, &r.gif, &r.dta};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (!outputs[a]->empty() && !outputs[b]->empty() &&
                file_identity(*outputs[a]) == file_identity(*outputs[b]))
                throw UsageError("'" + *outputs[a] + "' and '" + *outputs[b] + "' are one file, named for two outputs");
    uint64_t bytes = largest_output_bytes(r, frames);
    if (bytes > max_output_bytes)
        throw UsageError("the output would take up to " + in_gib(bytes) + ", more than the " +
                         in_gib(max_output_bytes) + " allowed: fewer --frames or a smaller --scale");
}

static Colors current_colors()
{
    return colors_of_registers(offscreen_registers());
}

static void write_dta(PendingFile& file)
{
    file.put(host_screen(), screen_bytes);
}

static void write_png(PendingFile& file, const IndexImage& picture)
{
    std::vector<uint8_t> bytes = encode_png(picture, current_colors());
    if (bytes.empty())
        throw ExportError("cannot write '" + file.target() + "': PNG encoding failed");
    file.put(bytes.data(), bytes.size());
}

// Frames 1..frames, each a GIF frame, leaving the scene at the last.
static void write_gif(PendingFile& file, const IndexImage& picture, int frames)
{
    GifAnimation gif(file, picture, gif_delay_for(scene_frame_delay()));
    ProgressBar progress("huewave-export: " + file.target(), frames);
    for (int n = 1; n <= frames; ++n) {
        next_frame();
        gif.add_frame(current_colors());
        progress.update(n);
    }
    gif.finish();
}

void run_export(const ExportRequest& r)
{
    int frames = r.frames >= 0 ? r.frames : (r.gif.empty() ? 0 : default_gif_frames);
    check_request(r, frames);
    start_scene(r.source, r.options);

    // Every file is made in full before any takes its name.
    std::vector<std::unique_ptr<PendingFile>> files;
    auto open = [&](const std::string& path) -> PendingFile* {
        if (path.empty())
            return nullptr;
        files.push_back(std::make_unique<PendingFile>(path));
        return files.back().get();
    };
    PendingFile* dta = open(r.dta);
    PendingFile* gif = open(r.gif);
    PendingFile* png = open(r.png);

    if (dta)
        write_dta(*dta);
    std::optional<IndexImage> picture;
    if (gif || png)
        picture = enlarge_screen(host_screen(), r.scale, r.aspect);
    if (gif) {
        write_gif(*gif, *picture, frames);
    } else {
        for (int n = 1; n <= frames; ++n)
            next_frame();
    }
    if (png)
        write_png(*png, *picture);

    for (auto& file : files)
        file->finish();
    for (auto& file : files)
        file->commit();
}
