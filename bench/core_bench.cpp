// core_bench.cpp - the program's own work: one picture, one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "common/random.h"
#include "common/settings.h"
#include "machine/services.h"
#include "palette/cycle.h"
#include "palette/ramp.h"
#include "picture/plasma.h"

static void BM_generate_picture(benchmark::State& state)
{
    // The mode set's clear of 64,000 bytes (about 2 µs) is timed with the
    // picture: pausing the timer around it costs more than it does.
    uint16_t seed = 0;
    for (auto _ : state) {
        set_graphics_mode();
        seed_random(seed++);
        generate_picture();
    }
}
// This machine's speed jumps between runs (a shared virtual machine): the
// fastest repetition is reported beside the median.
BENCHMARK(BM_generate_picture)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

static void BM_cycle_palette(benchmark::State& state)
{
    reset_settings();
    build_palette();
    for (auto _ : state)
        cycle_palette(1, range_end, 1, 0);
    benchmark::DoNotOptimize(live_palette);
}
BENCHMARK(BM_cycle_palette)->Repetitions(9)->ReportAggregatesOnly(true);
