// Animated WebP and APNG, decoded with libwebp's own demuxer and with
// FFmpeg's: every frame the exporter's PNG of it, pixel for pixel, at the
// window's pace as exactly as each format's delays can say it, looping for
// ever.
#include <gtest/gtest.h>

#include <numeric>

#include <webp/demux.h>

#include "decoded_video.h"
#include "export_support.h"
#include "temp_dir.h"

namespace {

// Exports the same request once as WebP and once as APNG, reads each file back and holds it
// against the screens that pngs_of_frames renders for that request. WebP pixels and end times both
// come from decode_webp. For APNG, decode_video supplies the pixels, while apng_timing walks the
// chunks for the stored delay fractions. The readers report failure by returning few or no frames,
// so the tests assert the counts before they index by frame.
struct DecodedWebp {
    int width = 0, height = 0;
    int loops = -1;            // 0: for ever
    std::vector<int> ends_ms;  // where each frame ends
    std::vector<RgbImage> frames;
};

DecodedWebp decode_webp(const std::string& path)
{
    DecodedWebp d;
    std::vector<uint8_t> bytes = read_bytes(path);
    // Only points into bytes, which therefore has to outlive the decoder.
    WebPData data = {bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return d;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        // Deleting a null decoder does nothing, so both failures can leave here, with loops still
        // -1 and no frames.
        WebPAnimDecoderDelete(decoder);
        return d;
    }
    d.width = static_cast<int>(info.canvas_width);
    d.height = static_cast<int>(info.canvas_height);
    d.loops = static_cast<int>(info.loop_count);
    uint8_t* rgba = nullptr;
    int end_ms = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &end_ms)) {
        RgbImage frame{d.width, d.height, {}};
        // The decoder owns rgba and reuses it for the next frame, so the pixels are copied out
        // now, three bytes of every four, dropping alpha.
        for (size_t i = 0; i < static_cast<size_t>(d.width) * static_cast<size_t>(d.height); ++i)
            frame.rgb.insert(frame.rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
        d.frames.push_back(std::move(frame));
        d.ends_ms.push_back(end_ms);
    }
    WebPAnimDecoderDelete(decoder);
    return d;
}

// What an APNG's chunks say: how often it plays, how many frames it has,
// and each frame's delay as the fraction it stores.
struct ApngTiming {
    int plays = -1, frames = -1;
    std::vector<AVRational> delays;
};

ApngTiming apng_timing(const std::vector<uint8_t>& png)
{
    auto be32 = [&](size_t at) {
        // The top byte is widened to unsigned first, since a value of 128 or more shifted by 24
        // would not fit a signed int.
        return static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    ApngTiming t;
    // Chunks start after the 8-byte signature. Each takes at least 12 bytes: length, type and
    // checksum around data that may be empty.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t bytes = be32(at);
        std::string type(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                         png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        size_t data = at + 8;
        // A chunk that claims more data than the file holds ends the walk, keeping what was read
        // so far.
        if (data + bytes > png.size())
            break;
        if (type == "acTL" && bytes == 8) {
            t.frames = static_cast<int>(be32(data));
            t.plays = static_cast<int>(be32(data + 4));
        }
        // The delay's 16-bit numerator and denominator follow five 32-bit fields, hence offsets 20
        // and 22.
        if (type == "fcTL" && bytes == 26)
            t.delays.push_back({png[data + 20] << 8 | png[data + 21], png[data + 22] << 8 | png[data + 23]});
        at = data + bytes + 4;
    }
    return t;
}

struct ImageCase {
    const char* name;
    const char* options;
    int frames;  // -1: the default
    int scale;   // 0: the default size
    bool aspect;
    int width, height;
    int expected_frames;
    int refreshes_per_frame;
    friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }
};

class AnimatedImage : public testing::TestWithParam<ImageCase> {
protected:
    ExportRequest request() const
    {
        const ImageCase& c = GetParam();
        ExportRequest r = seed_request(77, c.options);
        r.frames = c.frames;
        r.scale = c.scale;
        r.aspect = c.aspect;
        return r;
    }
    // Counts by expected_frames, because frames may be -1 for the default length.
    std::vector<RgbImage> pngs() const { return pngs_of_frames(request(), GetParam().expected_frames); }

    TempDir dir;
};

// Frame n lasts until the millisecond nearest to where the window shows
// frame n + 1, so no error adds up over a turn.
TEST_P(AnimatedImage, WebpIsEveryPngToTheMillisecond)
{
    const ImageCase& c = GetParam();
    ExportRequest r = request();
    r.webp = "out.webp";
    run_export(r);

    DecodedWebp webp = decode_webp("out.webp");
    EXPECT_EQ(webp.width, c.width);
    EXPECT_EQ(webp.height, c.height);
    EXPECT_EQ(webp.loops, 0);
    ASSERT_EQ(webp.frames.size(), static_cast<size_t>(c.expected_frames));
    std::vector<RgbImage> screens = pngs();
    // Ties the screens rendered in one run to a PNG really written, at the last frame, where any
    // drift would have built up.
    ASSERT_EQ(screens.back(), png_of_frame(r, c.expected_frames));
    for (int n = 0; n < c.expected_frames; ++n) {
        // psnr gives exactly 99.0 only for identical pixels. A single channel off by one in a
        // 320x200 frame gives about 101 dB, so this has to be an equality and not a minimum.
        EXPECT_EQ(psnr(screens[n], webp.frames[n]), 99.0) << "frame " << n + 1 << ": lossless";
        // Rounds (n + 1) * refreshes * 1000 / 70 to the nearest integer. At one refresh a frame
        // the first ends at 2070 / 140 = 14 ms and the second at 4070 / 140 = 29 ms, so single
        // frames last 14 or 15 ms.
        int end_ms = ((n + 1) * c.refreshes_per_frame * 2000 + 70) / 140;
        EXPECT_EQ(webp.ends_ms[n], end_ms) << "frame " << n + 1;
    }
}

// Frame n lasts refreshes/70 s, stored as that very fraction.
TEST_P(AnimatedImage, ApngIsEveryPngAtExactlyThePace)
{
    const ImageCase& c = GetParam();
    ExportRequest r = request();
    r.apng = "out.png";
    run_export(r);

    ApngTiming timing = apng_timing(read_bytes("out.png"));
    EXPECT_EQ(timing.plays, 0);
    EXPECT_EQ(timing.frames, c.expected_frames);
    ASSERT_EQ(timing.delays.size(), static_cast<size_t>(c.expected_frames));
    // Keeps the frames at full size, as the 320x200 samples could not be compared with the scaled
    // or 4:3 cases.
    DecodedVideo v = decode_video("out.png", true);
    EXPECT_EQ(v.codec, "apng");
    ASSERT_EQ(v.whole.size(), static_cast<size_t>(c.expected_frames));
    std::vector<RgbImage> screens = pngs();
    for (int n = 0; n < c.expected_frames; ++n) {
        EXPECT_EQ(v.whole[n].width, c.width);
        EXPECT_EQ(v.whole[n].height, c.height);
        EXPECT_EQ(psnr(screens[n], v.whole[n]), 99.0) << "frame " << n + 1 << ": lossless";
        // Cross-multiplied so that a reduced fraction passes too: for 5 refreshes, both 5/70 and
        // 1/14 are accepted.
        EXPECT_EQ(timing.delays[n].num * 70, timing.delays[n].den * c.refreshes_per_frame)
            << "frame " << n + 1 << ": " << timing.delays[n].num << "/" << timing.delays[n].den;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, AnimatedImage,
                         testing::Values(ImageCase{"turn", "", -1, 0, false, 320, 200, 96, 1},
                                         ImageCase{"medium", "-M -4", 6, 0, false, 320, 200, 6, 5},
                                         ImageCase{"slow_scaled_4_3", "-S", 4, 2, true, 640, 480, 4, 11},
                                         ImageCase{"aspect", "-F", 3, 0, true, 320, 240, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
