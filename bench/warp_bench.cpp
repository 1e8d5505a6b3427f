// Deform tool steps on one core: a twirl of radius 100 and 200 (with and
// without antialiasing) in the middle of a 4000 x 3000 layer, repeated at the
// same place as a held button does, so the field under the disc is never
// zero after the first step. The press that copies the layer and sets up its
// field is timed too.

#include "bench_support.h"
#include "core/document/parallel.h"
#include "core/tools/tool_table.h"
#include "core/tools/warp_tools.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

constexpr std::int32_t layer_width = 4000;
constexpr std::int32_t layer_height = 3000;

const Tfbitmap& layer_pixels()
{
    static const Tfbitmap pixels = bench::photo_like(layer_width, layer_height);
    return pixels;
}

void twirl_step(benchmark::State& state)
{
    max_worker_threads = 1;
    Tfbitmap layer = layer_pixels();
    twarp_stroke stroke = begin_warp(layer);
    const twarp_target target{&layer, 0, 0, true, nullptr};
    const twarp_parameters parameters{tool_id::twirl_left, std::int32_t(state.range(0)), 1, state.range(1) != 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(warp_step(stroke, target, parameters, layer_width / 2, layer_height / 2, 0, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(twirl_step)
    ->ArgNames({"radius", "antialias"})
    ->Args({100, 1})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond);

void press(benchmark::State& state)
{
    const Tfbitmap& layer = layer_pixels();
    for (auto _ : state)
        benchmark::DoNotOptimize(begin_warp(layer));
}
BENCHMARK(press)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
