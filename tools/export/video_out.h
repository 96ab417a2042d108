// video_out.h - the animation as a video or an animated image, by FFmpeg's
// libraries: H.264 in MP4, VP9 in WebM, lossless animated WebP (libwebp)
// and APNG.
//
// Frames come as RGB pixels at the output's own size (already enlarged
// with square, sharp pixels, so that 4:2:0 color does not smear them). A
// video stores them as yuv420p, BT.709, which every player plays, each 2x2
// block taking the average color of its pixels; WebP and APNG keep every
// pixel as it is. Each frame carries its time in the window in 1/70 s
// refreshes and is kept, never dropped: a video counts in frames, WebP in
// the nearest milliseconds, APNG in exact fractions of a second. The whole
// lasts exactly as long as the frames (WebP to the millisecond), so a
// player's loop joins the last frame to the first; WebP and APNG loop
// for ever. The same request gives the same bytes.
// An MP4 on the disk has its index at the front (it plays while it
// downloads); one written to a device or standard output, which cannot be
// gone back over, is fragmented instead; an APNG for one is made in
// memory. FFmpeg prints nothing; a failure is thrown as ExportError.
#ifndef HUEWAVE_EXPORT_VIDEO_OUT_H
#define HUEWAVE_EXPORT_VIDEO_OUT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "output_file.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct MemoryOutput;
struct AVStream;
struct SwsContext;

enum class VideoFormat { mp4, webm, webp, apng };

// A video (MP4, WebM) has a quality, a constant rate factor: 0 the finest
// (and largest), up to max_crf the coarsest; default_crf when none is
// asked for. WebP and APNG are lossless.
bool is_video(VideoFormat format);
int default_crf(VideoFormat format);
int max_crf(VideoFormat format);
const char* format_name(VideoFormat format);  // "MP4", "WebM", "WebP", "APNG"

// About the most memory an encoder of this format takes for frames of
// width x height on this machine, in bytes: the frames it keeps in flight
// (for H.264 more, the more processors it runs on) and a fixed part.
uint64_t encoder_memory_bytes(VideoFormat format, int width, int height);

class VideoEncoder {
public:
    // refreshes: when each frame shows and when the one after the last
    // would (frame_refreshes), for the rate and lengths the output
    // declares. crf: a video's quality. Throws ExportError.
    VideoEncoder(PendingFile& out, VideoFormat format, int width, int height, int crf,
                 const std::vector<int64_t>& refreshes);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // width x height pixels of three bytes, row by row, shown from refresh
    // at (counted from the first frame's) until the next frame's, the last
    // for as long as the frames' rate gives it.
    void add_frame(const uint8_t* rgb, int64_t at);
    // Writes what the encoder still holds, and the index.
    void finish();

private:
    void open(int crf, const std::vector<int64_t>& refreshes);
    void release();
    [[noreturn]] void failed(const char* doing, int error);
    void check(const char* doing, int result);
    void send(const AVFrame* frame);

    PendingFile& out_;
    VideoFormat format_;
    int width_, height_;
    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwsContext* convert_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<MemoryOutput> memory_;  // what the muxer writes, when not to out_ yet
    int64_t end_ = 0;                       // where the last frame ends, in the encoder's time base
};

#endif
