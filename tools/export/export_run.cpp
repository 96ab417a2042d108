#include "export_run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/screen_buffer.h"
#include "frame_pace.h"
#include "gif_out.h"
#include "machine/host/host_screen.h"
#include "machine/offscreen/offscreen.h"
#include "output_file.h"
#include "png_out.h"
#include "progress.h"
#include "raster.h"
#include "video_out.h"

// The size of an image: what --scale and --aspect chose.
struct ImageSize {
    int scale;
    bool aspect;
};

static ImageSize still_size(const ExportRequest& r)
{
    return {r.scale > 0 ? r.scale : 1, r.aspect};
}

// A video is sharp and large unless the command line chose its scale; it
// is 4:3 already, so --aspect alone leaves it so.
static ImageSize video_size(const ExportRequest& r)
{
    if (r.scale == 0)
        return {default_video_scale, true};
    return still_size(r);
}

static uint64_t pixels_of(ImageSize size)
{
    uint64_t scale = static_cast<uint64_t>(size.scale);
    return 320ull * (size.aspect ? 240 : 200) * scale * scale;
}

struct Video {
    const std::string& path;
    VideoFormat format;
};

static std::vector<Video> videos_of(const ExportRequest& r)
{
    return {{r.mp4, VideoFormat::mp4}, {r.webm, VideoFormat::webm}};
}

static bool animated(const ExportRequest& r)
{
    return !r.gif.empty() || !r.mp4.empty() || !r.webm.empty();
}

// What the outputs would take at most: GIF frames as raw pixels with their
// color tables (LZW may not shrink them), a video no more than a GIF of
// its size, the PNG as raw RGB.
static uint64_t largest_output_bytes(const ExportRequest& r, int frames)
{
    auto animation = [&](ImageSize size) { return 1024 + static_cast<uint64_t>(frames) * (pixels_of(size) + 800); };
    uint64_t total = r.dta.empty() ? 0 : screen_bytes;
    if (!r.gif.empty())
        total += animation(still_size(r));
    for (const Video& video : videos_of(r))
        if (!video.path.empty())
            total += animation(video_size(r));
    if (!r.png.empty())
        total += 1024 + pixels_of(still_size(r)) * 3;
    return total;
}

static std::string in_gib(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

static int crf_for(const ExportRequest& r, VideoFormat format)
{
    return r.crf >= 0 ? r.crf : default_crf(format);
}

static void check_request(const ExportRequest& r, int frames)
{
    if (r.png.empty() && !animated(r) && r.dta.empty())
        throw UsageError("nothing to write: give --png, --gif, --mp4, --webm or --dta");
    if (r.scale < 0 || r.scale > max_scale)
        throw UsageError("--scale must be 1.." + std::to_string(max_scale));
    if (r.frames < -1 || r.frames > max_frames)
        throw UsageError("--frames must be 0.." + std::to_string(max_frames));
    const std::pair<const std::string*, const char*> animations[] = {
        {&r.gif, "--gif"}, {&r.mp4, "--mp4"}, {&r.webm, "--webm"}};
    for (const auto& [path, option] : animations)
        if (!path->empty() && frames == 0)
            throw UsageError(std::string(option) + " needs at least one frame");
    for (const Video& video : videos_of(r))
        if (!video.path.empty() && (crf_for(r, video.format) < 0 || crf_for(r, video.format) > max_crf(video.format)))
            throw UsageError("--crf must be 0.." + std::to_string(max_crf(video.format)) + " for " +
                             format_name(video.format));
    const std::string* outputs[] = {&r.png, &r.gif, &r.dta, &r.mp4, &r.webm};
    const int count = sizeof outputs / sizeof outputs[0];
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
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

static IndexImage screen_at(ImageSize size)
{
    return enlarge_screen(host_screen(), size.scale, size.aspect);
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

// The animated outputs, fed frame by frame.
struct Animations {
    std::optional<GifAnimation> gif;
    std::vector<GifFrame> gif_frames;  // which frames the GIF keeps, and for how long
    std::vector<std::unique_ptr<VideoEncoder>> videos;
    std::optional<IndexImage> video_picture;
    std::string label;  // the progress bar's
};

// Frames 1..frames, each into every animated output, leaving the scene at
// the last.
static void animate(Animations& out, int frames, const std::vector<int64_t>& refreshes)
{
    bool feeding = !out.label.empty();
    std::optional<ProgressBar> progress;
    if (feeding)
        progress.emplace("huewave-export: " + out.label, frames);
    size_t next_gif_frame = 0;
    for (int n = 1; n <= frames; ++n) {
        next_frame();
        if (!feeding)
            continue;
        Colors colors = current_colors();
        for (; next_gif_frame < out.gif_frames.size() && out.gif_frames[next_gif_frame].frame == n; ++next_gif_frame)
            out.gif->add_frame(colors, out.gif_frames[next_gif_frame].delay_cs);
        if (!out.videos.empty()) {
            std::vector<uint8_t> rgb = rgb_pixels(*out.video_picture, colors);
            for (auto& video : out.videos)
                video->add_frame(rgb.data(), refreshes[n - 1]);
        }
        progress->update(n);
    }
    if (out.gif)
        out.gif->finish();
    for (auto& video : out.videos)
        video->finish();
}

void run_export(const ExportRequest& r)
{
    int frames = r.frames >= 0 ? r.frames : (animated(r) ? default_animation_frames : 0);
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
        picture = screen_at(still_size(r));

    std::vector<int64_t> refreshes;
    if (animated(r))
        refreshes = frame_refreshes(scene_frame_delay(), frames);
    Animations animations;
    auto add_label = [&](const std::string& path) {
        animations.label += (animations.label.empty() ? "" : ", ") + path;
    };
    if (gif) {
        animations.gif.emplace(*gif, *picture);
        animations.gif_frames = gif_frames(refreshes, r.every_frame);
        add_label(gif->target());
    }
    for (const Video& video : videos_of(r)) {
        PendingFile* file = open(video.path);
        if (!file)
            continue;
        if (!animations.video_picture)
            animations.video_picture = screen_at(video_size(r));
        const IndexImage& at = *animations.video_picture;
        animations.videos.push_back(std::make_unique<VideoEncoder>(*file, video.format, at.width, at.height,
                                                                   crf_for(r, video.format), frames, refreshes.back()));
        add_label(file->target());
    }
    animate(animations, frames, refreshes);
    if (png)
        write_png(*png, *picture);

    for (auto& file : files)
        file->finish();
    for (auto& file : files)
        file->commit();
}
