// display_bench.cpp - what a display does with every frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/random.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/terminal/term_render.h"
#include "machine/window/window_pixels.h"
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
