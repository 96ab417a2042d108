// MP4 and WebM, decoded with FFmpeg's own demuxers and decoders: the
// frames the exporter's PNGs show, at the window's pace, in a format every
// player plays.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "decoded_video.h"
#include "export_support.h"
#include "temp_dir.h"

namespace {

// The request's PNGs at the screen's own size.
ExportRequest at_screen_size(ExportRequest r)
{
    r.scale = 1;
    r.aspect = false;
    return r;
}

// The lowest PSNR a frame may have against its own PNG (single pixels
// kept sharp measure 34 to 42 dB here), and how far below that the next
// frame's PNG must stay: a frame one palette step off measures 30 to 32.
const double right_frame_db = 33;
const double wrong_frame_margin_db = 3;

struct VideoCase {
    const char* name;
    const char* option;  // --mp4 or --webm
    const char* options;
    int frames;  // -1: the default
    int scale;   // 0: the default size
    bool aspect;
    int width, height;
    int expected_frames;
    int refreshes_per_frame;
    friend void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }
};

class Video : public testing::TestWithParam<VideoCase> {
protected:
    TempDir dir;
};

TEST_P(Video, FramesAreThePngsAtTheWindowsPace)
{
    const VideoCase& c = GetParam();
    bool mp4 = std::string(c.option) == "--mp4";
    ExportRequest r = seed_request(77, c.options);
    r.frames = c.frames;
    r.scale = c.scale;
    r.aspect = c.aspect;
    (mp4 ? r.mp4 : r.webm) = "out";
    run_export(r);

    DecodedVideo v = decode_video("out");
    EXPECT_EQ(v.codec, mp4 ? "h264" : "vp9");
    EXPECT_EQ(v.container, mp4 ? "mov,mp4,m4a,3gp,3g2,mj2" : "matroska,webm");
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.pixels, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v.colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(v.range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(av_cmp_q(v.frame_rate, AVRational{70, c.refreshes_per_frame}), 0)
        << v.frame_rate.num << "/" << v.frame_rate.den;
    if (mp4) {  // the stream's own timing, for a stream copied out of the file
        EXPECT_EQ(av_cmp_q(v.stream_rate, AVRational{70, c.refreshes_per_frame}), 0)
            << v.stream_rate.num << "/" << v.stream_rate.den;
    }

    // WebM keeps times in milliseconds.
    const double frame_s = c.refreshes_per_frame / 70.0, slack_s = 0.001;
    EXPECT_NEAR(v.seconds, c.expected_frames * frame_s, slack_s);
    ASSERT_EQ(v.frames.size(), static_cast<size_t>(c.expected_frames));
    std::vector<RgbImage> screens = pngs_of_frames(at_screen_size(r), c.expected_frames + 1);
    ASSERT_EQ(screens.back(), png_of_frame(at_screen_size(r), c.expected_frames + 1));
    for (int n = 0; n < c.expected_frames; ++n) {
        EXPECT_NEAR(v.starts[n], n * frame_s, slack_s) << "frame " << n + 1;
        double right = psnr(screens[n], v.frames[n]);
        double next = psnr(screens[n + 1], v.frames[n]);
        EXPECT_GE(right, right_frame_db) << "frame " << n + 1;
        EXPECT_LE(next, right - wrong_frame_margin_db) << "frame " << n + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Video,
                         testing::Values(VideoCase{"mp4_default_size", "--mp4", "", 6, 0, false, 1280, 960, 6, 1},
                                         VideoCase{"webm_default_size", "--webm", "", 6, 0, false, 1280, 960, 6, 1},
                                         // --aspect alone: the default size is 4:3 already.
                                         VideoCase{"mp4_aspect", "--mp4", "-M", 2, 0, true, 1280, 960, 2, 5},
                                         VideoCase{"webm_aspect", "--webm", "", 2, 0, true, 1280, 960, 2, 1},
                                         VideoCase{"mp4_turn", "--mp4", "", -1, 2, false, 640, 400, 96, 1},
                                         VideoCase{"webm_turn", "--webm", "", -1, 2, false, 640, 400, 96, 1},
                                         VideoCase{"mp4_fast", "--mp4", "-F", 8, 2, false, 640, 400, 8, 1},
                                         VideoCase{"mp4_medium", "--mp4", "-M -4", 6, 2, false, 640, 400, 6, 5},
                                         VideoCase{"webm_slow", "--webm", "-S", 4, 2, true, 640, 480, 4, 11},
                                         VideoCase{"mp4_one_slow_frame", "--mp4", "-S", 1, 2, false, 640, 400, 1, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lower factor is a finer and larger video.
TEST(VideoQuality, LowerCrfIsFinerAndLarger)
{
    TempDir dir;
    for (const char* format : {"mp4", "webm"}) {
        double db[2];
        uintmax_t bytes[2];
        for (int i = 0; i < 2; ++i) {
            ExportRequest r = seed_request(5);
            r.frames = 4;
            r.scale = 2;
            r.crf = i == 0 ? 10 : 40;
            (std::string(format) == "mp4" ? r.mp4 : r.webm) = format;
            run_export(r);
            DecodedVideo v = decode_video(format);
            ASSERT_EQ(v.frames.size(), 4u) << format;
            db[i] = psnr(pngs_of_frames(at_screen_size(r), 4).back(), v.frames[3]);
            bytes[i] = std::filesystem::file_size(format);
        }
        EXPECT_GT(db[0], db[1] + 3) << format;
        EXPECT_GT(bytes[0], 2 * bytes[1]) << format;
    }
}

// FFmpeg's own area-averaging conversion of RGB frames to yuv420p at
// video range, BT.709, and back as a player shows it: the best a 4:2:0
// video of them can look.
RgbImage through_area_averaged_yuv(const RgbImage& image)
{
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = image.width;
    yuv->height = image.height;
    av_frame_get_buffer(yuv, 0);
    SwsContext* to_yuv = sws_getContext(image.width, image.height, AV_PIX_FMT_RGB24, image.width, image.height,
                                        AV_PIX_FMT_YUV420P, SWS_AREA, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(to_yuv, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const uint8_t* rows[1] = {image.rgb.data()};
    const int row_bytes[1] = {image.width * 3};
    sws_scale(to_yuv, rows, row_bytes, 0, image.height, yuv->data, yuv->linesize);
    SwsContext* to_rgb = nullptr;
    RgbImage back{image.width, image.height, {}};
    yuv_to_rgb(to_rgb, yuv, back.rgb);
    sws_freeContext(to_rgb);
    sws_freeContext(to_yuv);
    av_frame_free(&yuv);
    return back;
}

// At the default 1280x960 a screen row covers 4.8 video rows, so most
// 4:2:0 blocks straddle two screen rows: their color is the average of
// both, not one row's. A lossless encode shows what the conversion alone
// costs.
TEST(VideoColor, LosslessComesWithinHalfADecibelOfAreaAveraging)
{
    TempDir dir;
    ExportRequest r = seed_request(77);
    r.frames = 3;
    r.crf = 0;
    r.mp4 = "out.mp4";
    run_export(r);
    DecodedVideo v = decode_video("out.mp4", true);
    ASSERT_EQ(v.whole.size(), 3u);

    ExportRequest at_video_size = r;
    at_video_size.scale = default_video_scale;
    at_video_size.aspect = true;
    std::vector<RgbImage> frames = pngs_of_frames(at_video_size, 3);
    for (size_t n = 0; n < frames.size(); ++n) {
        ASSERT_EQ(v.whole[n].width, frames[n].width);
        ASSERT_EQ(v.whole[n].height, frames[n].height);
        double ours = psnr(frames[n], v.whole[n]);
        double area = psnr(frames[n], through_area_averaged_yuv(frames[n]));
        EXPECT_GE(ours, area - 0.5) << "frame " << n + 1 << ": " << ours << " dB, area averaging " << area << " dB";
    }
}

// The same request writes the same bytes, run after run.
TEST(VideoBytes, TwoRunsWriteOneFile)
{
    TempDir dir;
    for (const char* format : {"mp4", "webm"}) {
        std::vector<uint8_t> runs[2];
        for (auto& bytes : runs) {
            ExportRequest r = seed_request(9, "-S");
            r.frames = 5;
            r.scale = 2;
            (std::string(format) == "mp4" ? r.mp4 : r.webm) = format;
            run_export(r);
            bytes = read_bytes(format);
        }
        ASSERT_FALSE(runs[0].empty()) << format;
        auto differ = std::mismatch(runs[0].begin(), runs[0].end(), runs[1].begin(), runs[1].end());
        EXPECT_TRUE(runs[0] == runs[1]) << format << " differs at byte " << differ.first - runs[0].begin();
    }
}

// A device cannot be gone back over to fill in the index: an MP4 written
// to one (a raw pseudo-terminal here) comes in fragments and still plays.
TEST(VideoOnADevice, Mp4IsFragmentedAndPlays)
{
    TempDir dir;
    int master = -1, device = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &device, name, nullptr, nullptr), 0);
    termios raw;
    tcgetattr(device, &raw);
    cfmakeraw(&raw);
    tcsetattr(device, TCSANOW, &raw);
    std::vector<uint8_t> bytes;
    std::thread reader([&] {
        uint8_t buffer[65536];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
    });
    ExportRequest r = seed_request(77);
    r.frames = 10;
    r.scale = 2;
    r.mp4 = name;
    EXPECT_NO_THROW(run_export(r));
    close(device);  // the reader then meets the end
    reader.join();
    close(master);

    write_bytes("out.mp4", bytes);
    const std::string moof = "moof";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), moof.begin(), moof.end()), bytes.end());
    DecodedVideo v = decode_video("out.mp4");
    ASSERT_EQ(v.frames.size(), 10u);
    std::vector<RgbImage> screens = pngs_of_frames(at_screen_size(r), 10);
    for (int n = 0; n < 10; ++n) {
        EXPECT_NEAR(v.starts[n], n / 70.0, 0.001) << "frame " << n + 1;
        EXPECT_GE(psnr(screens[n], v.frames[n]), right_frame_db) << "frame " << n + 1;
    }
}

}  // namespace
