#include "video_out.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <sched.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "frame_pace.h"
#include "scene.h"

#if LIBAVFORMAT_VERSION_MAJOR < 61
using WrittenBytes = uint8_t*;
#else
using WrittenBytes = const uint8_t*;
#endif

// What each format is made of.
struct FormatTraits {
    const char* name;
    const char* encoder;
    const char* muxer;
    AVPixelFormat pixels;  // what the encoder is given
    bool video;            // yuv420p at a quality; else every pixel exact
    int default_crf, max_crf;
};

static const FormatTraits& traits(VideoFormat format)
{
    static const FormatTraits table[] = {
        {"MP4", "libx264", "mp4", AV_PIX_FMT_YUV420P, true, 18, 51},
        {"WebM", "libvpx-vp9", "webm", AV_PIX_FMT_YUV420P, true, 31, 63},
        {"WebP", "libwebp_anim", "webp", AV_PIX_FMT_RGB32, false, -1, -1},
        {"APNG", "apng", "apng", AV_PIX_FMT_RGB24, false, -1, -1},
    };
    return table[static_cast<int>(format)];
}

bool is_video(VideoFormat format)
{
    return traits(format).video;
}

int default_crf(VideoFormat format)
{
    return traits(format).default_crf;
}

int max_crf(VideoFormat format)
{
    return traits(format).max_crf;
}

const char* format_name(VideoFormat format)
{
    return traits(format).name;
}

// x264 runs one frame on each of 1.5 threads a processor it may use.
static uint64_t x264_threads()
{
    cpu_set_t cpus;
    int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return static_cast<uint64_t>(std::max(1, count)) * 3 / 2;
}

// Measured peaks at 1280x960 to 5120x3840 on 15 processors: x264 (medium,
// tune animation) keeps its 40 frames of look-ahead, one for each thread
// and 8 more (references, B-frames) at about 6 bytes a pixel; libvpx its
// 25 frames of lag at about 5, both within 5% of this.
uint64_t encoder_memory_bytes(VideoFormat format, int width, int height)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height), fixed = 128ull << 20;
    switch (format) {
    case VideoFormat::mp4: return fixed + (40 + x264_threads() + 8) * 6 * pixels;
    case VideoFormat::webm: return fixed + 25 * 5 * pixels;
    default:  // a few canvases of four bytes a pixel
        return fixed + 16 * pixels;
    }
}

// When each frame starts, in the encoder's time base.
static AVRational time_base_of(VideoFormat format, AVRational rate)
{
    switch (format) {
    case VideoFormat::webp: return {1, 1000};                          // a WebP frame lasts whole milliseconds
    case VideoFormat::apng: return {1, static_cast<int>(refresh_hz)};  // exact fractions of a second
    default:
        // Counted in frames, so that the coded stream's own timing (H.264's
        // VUI) states the container's rate: a stream copied out plays at the
        // same pace.
        return av_inv_q(rate);
    }
}

static int64_t in_time_base(int64_t refreshes, AVRational base)
{
    return av_rescale_q_rnd(refreshes, {1, static_cast<int>(refresh_hz)}, base,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// ---- the animated WebP's last frame -------------------------------------

// libwebp gives the last frame the average length of the others; it
// lasts until the animation's end instead, so that a loop keeps the pace.
// The frames are the ANMF chunks of the one RIFF packet, each starting
// with x, y, width - 1, height - 1 and its duration in milliseconds, 24
// bits each, little-endian.
static void end_last_webp_frame_at(AVPacket* packet, int64_t end_ms)
{
    const uint32_t riff_header = 12, chunk_header = 8, duration_at = 12;
    uint8_t* last = nullptr;
    int64_t before_last = 0, duration = 0;
    for (uint32_t at = riff_header; at + chunk_header <= static_cast<uint32_t>(packet->size);) {
        uint8_t* chunk = packet->data + at;
        uint32_t bytes = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
        if (std::memcmp(chunk, "ANMF", 4) == 0 && bytes >= duration_at + 3) {
            uint8_t* field = chunk + chunk_header + duration_at;
            before_last += duration;
            duration = field[0] | field[1] << 8 | field[2] << 16;
            last = field;
        }
        at += chunk_header + bytes + (bytes & 1);
    }
    int64_t rest = end_ms - before_last;
    if (!last || rest <= 0 || rest > 0xffffff)
        return;
    last[0] = static_cast<uint8_t>(rest);
    last[1] = static_cast<uint8_t>(rest >> 8);
    last[2] = static_cast<uint8_t>(rest >> 16);
}

// ---- the output file as FFmpeg's I/O ------------------------------------

static const int io_buffer_bytes = 64 * 1024;

static int write_to_file(void* opaque, WrittenBytes bytes, int count)
{
    auto* file = static_cast<PendingFile*>(opaque);
    return file->put(bytes, static_cast<size_t>(count)) == static_cast<size_t>(count) ? count : AVERROR(EIO);
}

// avio_seek hands on only absolute positions, or asks for the size.
static int64_t seek_in_file(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<PendingFile*>(opaque);
    if (whence & AVSEEK_SIZE)
        return file->size();
    return file->seek(offset) ? offset : AVERROR(EIO);
}

// What the MP4 muxer reads back to move its index to the front.
struct ReadBack {
    PendingFile* file;
    int64_t at = 0;
};

static int read_from_file(void* opaque, uint8_t* bytes, int count)
{
    auto* reader = static_cast<ReadBack*>(opaque);
    size_t done = reader->file->read_at(reader->at, bytes, static_cast<size_t>(count));
    reader->at += static_cast<int64_t>(done);
    return done > 0 ? static_cast<int>(done) : AVERROR_EOF;
}

static int64_t seek_reading(void* opaque, int64_t offset, int whence)
{
    auto* reader = static_cast<ReadBack*>(opaque);
    if (whence & AVSEEK_SIZE)
        return reader->file->size();
    reader->at = offset;
    return offset;
}

static AVIOContext* file_io(void* opaque, bool write, bool seekable)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (!buffer)
        return nullptr;
    AVIOContext* io =
        write ? avio_alloc_context(buffer, io_buffer_bytes, 1, opaque, nullptr, write_to_file,
                                   seekable ? seek_in_file : nullptr)
              : avio_alloc_context(buffer, io_buffer_bytes, 0, opaque, read_from_file, nullptr, seek_reading);
    if (!io)
        av_free(buffer);
    return io;
}

// An output made in memory first: written over and read as a file is.
struct MemoryOutput {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

static int write_to_memory(void* opaque, WrittenBytes bytes, int count)
{
    auto* memory = static_cast<MemoryOutput*>(opaque);
    size_t end = memory->at + static_cast<size_t>(count);
    if (end > memory->bytes.size())
        memory->bytes.resize(end);
    std::memcpy(memory->bytes.data() + memory->at, bytes, static_cast<size_t>(count));
    memory->at = end;
    return count;
}

static int64_t seek_in_memory(void* opaque, int64_t offset, int whence)
{
    auto* memory = static_cast<MemoryOutput*>(opaque);
    if (whence & AVSEEK_SIZE)
        return static_cast<int64_t>(memory->bytes.size());
    if (offset < 0 || static_cast<uint64_t>(offset) > memory->bytes.size())
        return AVERROR(EINVAL);
    memory->at = static_cast<size_t>(offset);
    return offset;
}

static AVIOContext* memory_io(MemoryOutput* memory)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (!buffer)
        return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, io_buffer_bytes, 1, memory, nullptr, write_to_memory, seek_in_memory);
    if (!io)
        av_free(buffer);
    return io;
}

static void free_io(AVIOContext*& io)
{
    if (io)
        av_freep(&io->buffer);
    avio_context_free(&io);
}

// The muxer opens its own output again only to read it back.
static int open_again(AVFormatContext* muxer, AVIOContext** io, const char*, int flags, AVDictionary**)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto* reader = new ReadBack{static_cast<PendingFile*>(muxer->opaque)};
    *io = file_io(reader, false, true);
    if (!*io) {
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

static int close_again(AVFormatContext*, AVIOContext* io)
{
    delete static_cast<ReadBack*>(io->opaque);
    free_io(io);
    return 0;
}

// ---- the encoder --------------------------------------------------------

[[noreturn]] void VideoEncoder::failed(const char* doing, int error)
{
    out_.check_writes();  // a failed write is the likelier cause
    char why[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, why, sizeof why);
    throw ExportError(std::string(format_name(format_)) + ": " + doing + " failed: " + why);
}

void VideoEncoder::check(const char* doing, int result)
{
    if (result < 0)
        failed(doing, result);
}

VideoEncoder::VideoEncoder(PendingFile& out, VideoFormat format, int width, int height, int crf,
                           const std::vector<int64_t>& refreshes)
    : out_(out), format_(format), width_(width), height_(height)
{
    try {
        open(crf, refreshes);
    } catch (...) {
        release();  // no destructor follows a constructor that throws
        throw;
    }
}

void VideoEncoder::open(int crf, const std::vector<int64_t>& refreshes)
{
    av_log_set_level(AV_LOG_QUIET);  // a failure is one line of ours
    const FormatTraits& format = traits(format_);
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    if (!codec)
        throw ExportError(std::string(format.name) + ": FFmpeg here has no " + format.encoder + " encoder");

    check("setting up the muxer", avformat_alloc_output_context2(&muxer_, nullptr, format.muxer, nullptr));
    muxer_->opaque = &out_;
    muxer_->io_open = open_again;
    muxer_->io_close2 = close_again;
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // An APNG counts its frames at the front once they are written: on a
    // stream it is made in memory first.
    if (format_ == VideoFormat::apng && !out_.seekable()) {
        memory_ = std::make_unique<MemoryOutput>();
        muxer_->pb = memory_io(memory_.get());
    } else {
        muxer_->pb = file_io(&out_, true, out_.seekable());
    }
    stream_ = avformat_new_stream(muxer_, nullptr);
    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!muxer_->pb || !stream_ || !encoder_ || !frame_ || !packet_)
        failed("setting up", AVERROR(ENOMEM));

    const int64_t frames = static_cast<int64_t>(refreshes.size()) - 1, total = refreshes.back();
    AVRational rate;
    av_reduce(&rate.num, &rate.den, refresh_hz * frames, total > 0 ? total : 1, 1 << 30);
    encoder_->width = width_;
    encoder_->height = height_;
    encoder_->pix_fmt = format.pixels;
    encoder_->time_base = time_base_of(format_, rate);
    encoder_->framerate = rate;
    encoder_->sample_aspect_ratio = {1, 1};
    if (format.video) {
        encoder_->color_range = AVCOL_RANGE_MPEG;
        encoder_->colorspace = AVCOL_SPC_BT709;
        encoder_->color_primaries = AVCOL_PRI_BT709;
        encoder_->color_trc = AVCOL_TRC_BT709;
    }
    encoder_->bit_rate = 0;      // quality alone decides
    encoder_->thread_count = 0;  // as many as the machine has
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER)
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The same request, the same bytes: no random ids, dates or versions.
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    muxer_->flags |= AVFMT_FLAG_BITEXACT;

    AVDictionary* settings = nullptr;
    if (format.video)
        av_dict_set_int(&settings, "crf", crf, 0);
    switch (format_) {
    case VideoFormat::mp4:
        av_dict_set(&settings, "preset", "medium", 0);
        // Flat areas and sharp edges: a fifth smaller than the default
        // tuning at the same fidelity.
        av_dict_set(&settings, "tune", "animation", 0);
        break;
    case VideoFormat::webm:
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set(&settings, "cpu-used", "4", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        break;
    case VideoFormat::webp:
        // Lossless: every frame as the PNG shows it, and smaller than the
        // GIF that drops a third of them.
        av_dict_set(&settings, "lossless", "1", 0);
        break;
    case VideoFormat::apng: break;
    }
    int opened = avcodec_open2(encoder_, codec, &settings);
    av_dict_free(&settings);
    check("opening the encoder", opened);
    check("describing the stream", avcodec_parameters_from_context(stream_->codecpar, encoder_));
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = rate;
    end_ = in_time_base(total, encoder_->time_base);

    frame_->format = encoder_->pix_fmt;
    frame_->width = width_;
    frame_->height = height_;
    check("making a frame", av_frame_get_buffer(frame_, 0));
    frame_->color_range = encoder_->color_range;
    frame_->colorspace = encoder_->colorspace;
    frame_->color_primaries = encoder_->color_primaries;
    frame_->color_trc = encoder_->color_trc;

    // The same size: only the colors are converted, for a video BT.709 at
    // video range.
    // Each 2x2 block's color is the average of its four pixels: an
    // enlarged screen row seldom ends on a block's edge, and a block that
    // took one row's color would smear it over the next.
    convert_ = sws_getContext(width_, height_, AV_PIX_FMT_RGB24, width_, height_, format.pixels,
                              SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!convert_)
        failed("setting up the color conversion", AVERROR(EINVAL));
    if (format.video)
        check("setting up the color conversion",
              sws_setColorspaceDetails(convert_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                       sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16));

    AVDictionary* muxing = nullptr;
    switch (format_) {
    case VideoFormat::mp4:  // the index first on a file; fragments on a device
        av_dict_set(&muxing, "movflags", out_.seekable() ? "+faststart" : "frag_keyframe+delay_moov+default_base_moof",
                    0);
        break;
    case VideoFormat::webm: break;
    case VideoFormat::webp:
        av_dict_set(&muxing, "loop", "0", 0);  // for ever
        break;
    case VideoFormat::apng: {
        av_dict_set(&muxing, "plays", "0", 0);  // for ever
        // The last frame lasts its own time, not the one before's.
        int64_t last = total - refreshes[refreshes.size() - 2];
        av_dict_set(&muxing, "final_delay", (std::to_string(last) + "/" + std::to_string(refresh_hz)).c_str(), 0);
        break;
    }
    }
    int written = avformat_write_header(muxer_, &muxing);
    av_dict_free(&muxing);
    check("writing the header", written);
}

VideoEncoder::~VideoEncoder()
{
    release();
}

void VideoEncoder::release()
{
    sws_freeContext(convert_);
    convert_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    if (muxer_) {
        free_io(muxer_->pb);
        avformat_free_context(muxer_);
        muxer_ = nullptr;
    }
}

void VideoEncoder::add_frame(const uint8_t* rgb, int64_t at)
{
    check("making a frame", av_frame_make_writable(frame_));
    const uint8_t* rows[1] = {rgb};
    const int row_bytes[1] = {width_ * 3};
    sws_scale(convert_, rows, row_bytes, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = in_time_base(at, encoder_->time_base);
    send(frame_);
}

// Hands the encoder a frame (nullptr: the end) and writes every packet it
// has ready.
void VideoEncoder::send(const AVFrame* frame)
{
    check("encoding", avcodec_send_frame(encoder_, frame));
    for (;;) {
        int got = avcodec_receive_packet(encoder_, packet_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        check("encoding", got);
        if (packet_->size == 0) {  // a frame kept for a packet to come
            av_packet_unref(packet_);
            continue;
        }
        if (format_ == VideoFormat::webp) {
            check("encoding", av_packet_make_writable(packet_));
            end_last_webp_frame_at(packet_, end_);
        }
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        check("writing", av_interleaved_write_frame(muxer_, packet_));
    }
}

void VideoEncoder::finish()
{
    send(nullptr);
    check("writing the index", av_write_trailer(muxer_));
    avio_flush(muxer_->pb);
    check("writing", muxer_->pb->error);
    if (memory_)
        out_.put(memory_->bytes.data(), memory_->bytes.size());
    out_.check_writes();
}
