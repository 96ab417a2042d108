#include "export_run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/screen_buffer.h"
#include "frame_pace.h"
#include "free_memory.h"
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

// The outputs FFmpeg encodes: videos, and animated images.
struct Video {
    const std::string& path;
    VideoFormat format;
};

static std::vector<Video> videos_of(const ExportRequest& r)
{
    return {{r.mp4, VideoFormat::mp4},
            {r.webm, VideoFormat::webm},
            {r.webp, VideoFormat::webp},
            {r.apng, VideoFormat::apng}};
}

// WebP and APNG are images to post, as large as a GIF.
static ImageSize size_of(const ExportRequest& r, VideoFormat format)
{
    return is_video(format) ? video_size(r) : still_size(r);
}

static bool animated(const ExportRequest& r)
{
    return !r.gif.empty() || !r.mp4.empty() || !r.webm.empty() || !r.webp.empty() || !r.apng.empty();
}

// What the outputs would take at most: GIF frames as raw pixels with their
// color tables (LZW may not shrink them), a video no more than a GIF of
// its size, WebP and APNG frames as raw four-byte pixels, the PNG as raw
// RGB.
static uint64_t largest_output_bytes(const ExportRequest& r, int frames)
{
    auto animation = [&](ImageSize size) { return 1024 + static_cast<uint64_t>(frames) * (pixels_of(size) + 800); };
    uint64_t total = r.dta.empty() ? 0 : screen_bytes;
    if (!r.gif.empty())
        total += animation(still_size(r));
    for (const Video& video : videos_of(r))
        if (!video.path.empty())
            total += animation(size_of(r, video.format)) * (is_video(video.format) ? 1 : 4);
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

// A video's own quality, else every video's, else its format's default.
static int crf_for(const ExportRequest& r, VideoFormat format)
{
    int own = format == VideoFormat::mp4 ? r.mp4_crf : format == VideoFormat::webm ? r.webm_crf : -1;
    if (!is_video(format))
        return -1;
    return own >= 0 ? own : r.crf >= 0 ? r.crf : default_crf(format);
}

std::vector<std::string> idle_settings(const ExportRequest& r)
{
    std::vector<std::string> idle;
    bool mp4 = !r.mp4.empty(), webm = !r.webm.empty();
    if (r.crf >= 0 && !(mp4 && r.mp4_crf < 0) && !(webm && r.webm_crf < 0))
        idle.push_back(mp4 || webm ? "--crf does nothing: each video has a quality of its own"
                                   : "--crf does nothing without --mp4 or --webm");
    if (r.mp4_crf >= 0 && !mp4)
        idle.push_back("--mp4-crf does nothing without --mp4");
    if (r.webm_crf >= 0 && !webm)
        idle.push_back("--webm-crf does nothing without --webm");
    if (r.every_frame && r.gif.empty())
        idle.push_back(animated(r) ? "--every-frame does nothing without --gif: the others keep every frame"
                                   : "--every-frame does nothing without --gif");
    return idle;
}

static void check_request(const ExportRequest& r, int frames)
{
    if (r.png.empty() && !animated(r) && r.dta.empty())
        throw UsageError("nothing to write: give --png, --gif, --mp4, --webm, --webp, --apng or --dta");
    if (r.scale < 0 || r.scale > max_scale)
        throw UsageError("--scale must be 1.." + std::to_string(max_scale));
    if (r.frames < -1 || r.frames > max_frames)
        throw UsageError("--frames must be 0.." + std::to_string(max_frames));
    const std::pair<const std::string*, const char*> animations[] = {
        {&r.gif, "--gif"}, {&r.mp4, "--mp4"}, {&r.webm, "--webm"}, {&r.webp, "--webp"}, {&r.apng, "--apng"}};
    for (const auto& [path, option] : animations)
        if (!path->empty() && frames == 0)
            throw UsageError(std::string(option) + " needs at least one frame");
    for (const Video& video : videos_of(r))
        if (!video.path.empty() && is_video(video.format) &&
            (crf_for(r, video.format) < 0 || crf_for(r, video.format) > max_crf(video.format)))
            throw UsageError("--crf must be 0.." + std::to_string(max_crf(video.format)) + " for " +
                             format_name(video.format));
    const std::string* outputs[] = {&r.png, &r.gif, &r.dta, &r.mp4, &r.webm, &r.webp, &r.apng};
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

// Every encoder at once, at its largest, within the memory this process
// may still take: a machine too small is told before any work is done,
// rather than found out after seconds of it, or by the kernel's OOM killer.
static void check_memory(const ExportRequest& r)
{
    uint64_t need = 0;
    std::string what;
    int width = 0, height = 0, count = 0;
    for (const Video& video : videos_of(r)) {
        if (video.path.empty())
            continue;
        ImageSize size = size_of(r, video.format);
        int w = 320 * size.scale, h = (size.aspect ? 240 : 200) * size.scale;
        need += encoder_memory_bytes(video.format, w, h);
        what += (what.empty() ? "" : " and ") + std::string(format_name(video.format));
        ++count;
        if (w * h > width * height) {
            width = w;
            height = h;
        }
    }
    uint64_t free = free_memory_bytes();
    if (need > free)
        throw ExportError(what + " at " + std::to_string(width) + "x" + std::to_string(height) + " would need about " +
                          in_gib(need) + " of memory, more than the " + in_gib(free) + " free here: a smaller --scale" +
                          (count > 1 ? ", or one output at a time" : ""));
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
    std::vector<IndexImage> pictures;  // the encoders' sizes, each once
    struct Encoder {
        std::unique_ptr<VideoEncoder> encoder;
        size_t picture;  // its size, in pictures
    };
    std::vector<Encoder> videos;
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
    std::vector<std::vector<uint8_t>> rgb(out.pictures.size());
    for (int n = 1; n <= frames; ++n) {
        next_frame();
        if (!feeding)
            continue;
        Colors colors = current_colors();
        for (; next_gif_frame < out.gif_frames.size() && out.gif_frames[next_gif_frame].frame == n; ++next_gif_frame)
            out.gif->add_frame(colors, out.gif_frames[next_gif_frame].delay_cs);
        for (size_t i = 0; i < out.pictures.size(); ++i)
            rgb[i] = rgb_pixels(out.pictures[i], colors);
        for (auto& video : out.videos)
            video.encoder->add_frame(rgb[video.picture].data(), refreshes[n - 1]);
        progress->update(n);
    }
    if (out.gif)
        out.gif->finish();
    for (auto& video : out.videos)
        video.encoder->finish();
}

// Where a picture of this size is in pictures, added if it is not yet.
static size_t picture_at(std::vector<IndexImage>& pictures, ImageSize size)
{
    IndexImage picture = screen_at(size);
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].width == picture.width && pictures[i].height == picture.height)
            return i;
    pictures.push_back(std::move(picture));
    return pictures.size() - 1;
}

void run_export(const ExportRequest& r)
{
    int frames = r.frames >= 0 ? r.frames : (animated(r) ? default_animation_frames : 0);
    check_request(r, frames);
    check_memory(r);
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
        size_t picture = picture_at(animations.pictures, size_of(r, video.format));
        const IndexImage& at = animations.pictures[picture];
        animations.videos.push_back({std::make_unique<VideoEncoder>(*file, video.format, at.width, at.height,
                                                                    crf_for(r, video.format), refreshes),
                                     picture});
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
