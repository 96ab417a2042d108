// display_bench.cpp - what a display does with every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/random.h"
#include "machine/host/host_pixels.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/terminal/term_kitty.h"
#include "machine/terminal/term_pixels.h"
#include "machine/terminal/term_render.h"
#include "machine/terminal/term_sixel.h"
#include "palette/ramp.h"
#include "picture/plasma.h"

// A real picture in the built ramp, as a frame of the animation shows it.
static void paint_picture()
{
    set_graphics_mode();
    seed_random(1);
    generate_picture();
    build_palette();
}

static void BM_terminal_frame(benchmark::State& state)
{
    paint_picture();
    TermLayout layout = plan_layout(160, 50);
    std::vector<char> out(frame_capacity(layout));
    auto colors = state.range(0) == 0 ? TermColors::truecolor : TermColors::cube256;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encode_frame(layout, host_screen(), &live_palette[0][0], colors, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_terminal_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The terminal's images at 320x200 (one pixel each) and 960x720 (4:3, three
// across): the pixel data, made while the picture is painted, and a frame
// of the animation, which only sends new colors with it.
static PixelLayout image_layout(int width, int height)
{
    PixelLayout layout;
    layout.width = width;
    layout.height = height;
    layout.source_x = mirrored_samples(width, screen_width);
    layout.source_y = mirrored_samples(height, screen_height);
    layout.cell_cols = width / 8;
    layout.cell_rows = height / 16;
    return layout;
}

static void BM_sixel_pixels(benchmark::State& state)
{
    paint_picture();
    PixelLayout layout = image_layout(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SixelImage image;
    for (auto _ : state) {
        encode_sixel_pixels(layout, host_screen(), image);
        benchmark::DoNotOptimize(image.data.data());
    }
}
BENCHMARK(BM_sixel_pixels)
    ->Args({320, 200})
    ->Args({960, 720})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

static void BM_sixel_frame(benchmark::State& state)
{
    paint_picture();
    PixelLayout layout = image_layout(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SixelImage image;
    encode_sixel_pixels(layout, host_screen(), image);
    std::string out;
    for (auto _ : state) {
        sixel_frame(layout, image, &live_palette[0][0], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(out.size());
}
BENCHMARK(BM_sixel_frame)
    ->Args({320, 200})
    ->Args({960, 720})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Kitty scales the one 320x200 PNG itself: its bytes do not grow with the size.
static void BM_kitty_pixels(benchmark::State& state)
{
    paint_picture();
    KittyImage image;
    for (auto _ : state) {
        encode_kitty_pixels(host_screen(), image);
        benchmark::DoNotOptimize(image.tail.data());
    }
}
BENCHMARK(BM_kitty_pixels)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

static void BM_kitty_frame(benchmark::State& state)
{
    paint_picture();
    PixelLayout layout = image_layout(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    KittyImage image;
    encode_kitty_pixels(host_screen(), image);
    std::string out;
    for (auto _ : state) {
        kitty_frame(layout, image, &live_palette[0][0], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(out.size());
}
BENCHMARK(BM_kitty_frame)
    ->Args({320, 200})
    ->Args({960, 720})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The window's work per frame: 64,000 indices through the registers into
// 32-bit pixels, beside its floor, a plain copy of the 256,000 bytes.
static void BM_window_conversion(benchmark::State& state)
{
    paint_picture();
    RegisterColors colors;
    registers_to_colors(&live_palette[0][0], colors);
    std::vector<uint32_t> pixels(screen_bytes);
    for (auto _ : state) {
        indices_to_pixels(host_screen(), screen_bytes, colors, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_window_conversion)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

static void BM_memcpy_256000(benchmark::State& state)
{
    std::vector<uint32_t> from(screen_bytes, 0x123456u), to(screen_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), screen_bytes * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_256000)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
