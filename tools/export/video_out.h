// video_out.h - the animation as a video: H.264 in MP4 or VP9 in WebM, by
// FFmpeg's libraries.
//
// Frames come as RGB pixels at the video's own size (already enlarged with
// square, sharp pixels, so that 4:2:0 color does not smear them) and are
// stored as yuv420p, BT.709, which every player plays, each 2x2 block
// taking the average color of its pixels. Each frame carries
// its time in the window in 1/70 s refreshes; the video lasts exactly as
// long as the frames, so a player's loop joins the last frame to the first.
// An MP4 on the disk has its index at the front (it plays while it
// downloads); one written to a device, which cannot be gone back over, is
// fragmented instead. FFmpeg prints nothing; a failure is thrown as
// ExportError.
#ifndef HUEWAVE_EXPORT_VIDEO_OUT_H
#define HUEWAVE_EXPORT_VIDEO_OUT_H

#include <cstdint>

#include "output_file.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

enum class VideoFormat { mp4, webm };

// The quality is a constant rate factor: 0 the finest (and largest), up
// to max_crf the coarsest; default_crf when none is asked for.
int default_crf(VideoFormat format);
int max_crf(VideoFormat format);
const char* format_name(VideoFormat format);  // "MP4", "WebM"

class VideoEncoder {
public:
    // frames and refreshes: how many frames the video will hold and how
    // long they last together, for the frame rate it declares. Throws
    // ExportError.
    VideoEncoder(PendingFile& out, VideoFormat format, int width, int height, int crf, int frames, int64_t refreshes);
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
    void open(int crf, int frames, int64_t refreshes);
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
};

#endif
