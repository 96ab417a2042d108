// decoded_video.h - what the exporter's tests read back with FFmpeg's own
// demuxers and decoders: every frame of a video or animated image as RGB,
// with its times and what its container and stream say about it.
#ifndef HUEWAVE_EXPORT_TESTS_DECODED_VIDEO_H
#define HUEWAVE_EXPORT_TESTS_DECODED_VIDEO_H

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "export_support.h"

struct DecodedVideo {
    std::string container, codec;
    int width = 0, height = 0;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVRational frame_rate{0, 1};   // the container's
    AVRational stream_rate{0, 1};  // what the coded stream itself says (H.264: its VUI timing)
    double seconds = 0;            // the file's duration
    std::vector<double> starts;    // of each frame, in seconds
    std::vector<RgbImage> frames;  // each at the centres of the 320x200 screen's pixels
    std::vector<RgbImage> whole;   // each at its own size, when asked for
};

// yuv420p at video range, BT.709, back to RGB, as a player shows it (an
// RGB frame as it is).
inline void yuv_to_rgb(SwsContext*& convert, const AVFrame* frame, std::vector<uint8_t>& rgb)
{
    convert = sws_getCachedContext(convert, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format))->flags & AV_PIX_FMT_FLAG_RGB))
        sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
    rgb.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height) * 3);
    uint8_t* rows[1] = {rgb.data()};
    int row_bytes[1] = {frame->width * 3};
    sws_scale(convert, frame->data, frame->linesize, 0, frame->height, rows, row_bytes);
}

// Every frame of the first video stream, converted to RGB as BT.709 at
// video range and sampled at the middle of each screen pixel's block.
inline DecodedVideo decode_video(const std::string& path, bool keep_whole = false)
{
    DecodedVideo v;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return v;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* convert = nullptr;
    int index = -1;
    const AVCodec* codec = nullptr;
    if (avformat_find_stream_info(format, nullptr) >= 0)
        index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index >= 0) {
        AVStream* stream = format->streams[index];
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            index = -1;
        v.container = format->iformat->name;
        v.codec = codec->name;
        v.width = stream->codecpar->width;
        v.height = stream->codecpar->height;
        v.pixels = static_cast<AVPixelFormat>(stream->codecpar->format);
        v.colorspace = stream->codecpar->color_space;
        v.range = stream->codecpar->color_range;
        v.frame_rate = stream->avg_frame_rate;
        v.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    std::vector<uint8_t> rgb;
    auto take_frames = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            AVRational base = format->streams[index]->time_base;
            v.starts.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(base));
            v.stream_rate = decoder->framerate;
            yuv_to_rgb(convert, frame, rgb);
            if (keep_whole)
                v.whole.push_back({frame->width, frame->height, rgb});
            RgbImage screen;
            screen.width = 320;
            screen.height = 200;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    size_t at = (static_cast<size_t>((2 * y + 1) * frame->height / 400) * frame->width +
                                 static_cast<size_t>((2 * x + 1) * frame->width / 640)) *
                                3;
                    screen.rgb.insert(screen.rgb.end(), &rgb[at], &rgb[at + 3]);
                }
            v.frames.push_back(std::move(screen));
        }
    };
    while (index >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
            take_frames();
        av_packet_unref(packet);
    }
    if (index >= 0 && avcodec_send_packet(decoder, nullptr) >= 0)
        take_frames();
    sws_freeContext(convert);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return v;
}

// Peak signal to noise ratio of b against a, in dB, over all channels.
inline double psnr(const RgbImage& a, const RgbImage& b)
{
    double squares = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
        squares += d * d;
    }
    double mean = squares / static_cast<double>(a.rgb.size());
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

#endif
