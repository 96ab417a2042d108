// core_bench.cpp - the program's own work: one picture, one frame.
#include <benchmark/benchmark.h>

#include "common/random.h"
#include "driver/settings.h"
#include "palette/cycle.h"
#include "palette/ramp.h"
#include "picture/plasma.h"
#include "screen/services.h"

static void BM_generate_picture(benchmark::State& state)
{
    uint16_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set_graphics_mode();  // a cleared screen, as the run starts
        seed_random(seed++);
        state.ResumeTiming();
        generate_picture();
    }
}
BENCHMARK(BM_generate_picture)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

static void BM_cycle_palette(benchmark::State& state)
{
    reset_settings();
    build_palette();
    for (auto _ : state)
        cycle_palette(1, range_end, 1, 0);
    benchmark::DoNotOptimize(live_palette);
}
BENCHMARK(BM_cycle_palette)->Repetitions(9)->ReportAggregatesOnly(true);
