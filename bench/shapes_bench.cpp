// A filled anti-aliased ellipse of 3000 x 2000 drawn on a 4000 x 3000 layer
// on one core, against one memcpy of the layer's bytes (the bandwidth floor
// of a read and write pass) and ImageMagick's -draw ellipse limited to one
// thread in the same run (BM_imagemagick_canvas_only times making its white
// canvas, which its ellipse's time includes).

#include "bench_support.h"
#include "core/document/parallel.h"
#include "core/tools/shape_rasterisers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace velmora;

constexpr std::int32_t layer_width = 4000;
constexpr std::int32_t layer_height = 3000;

Tfbitmap& layer()
{
    static Tfbitmap pixels = [] {
        std::mt19937 random(5);
        Tfbitmap b(layer_width, layer_height);
        for (std::int32_t y = 0; y < layer_height; ++y) {
            std::uint8_t* p = b.row(y);
            for (std::int32_t x = 0; x < layer_width; ++x, p += 4) {
                const std::uint32_t r = random();
                std::memcpy(p, &r, 3);
                p[alpha_byte] = 255;
            }
        }
        return b;
    }();
    return pixels;
}

void BM_filled_antialiased_ellipse(benchmark::State& state)
{
    max_worker_threads = 1;
    Tfbitmap& pixels = layer();
    const tline_target target{&pixels, 0, 0, true, {200, 30, 90}, nullptr};
    const tframe_options options{60, true, 1};
    for (auto _ : state) {
        draw_ellipse_shape(target, {500, 500}, {3500, 2500}, options);
        benchmark::DoNotOptimize(pixels.bits());
    }
}
BENCHMARK(BM_filled_antialiased_ellipse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_memcpy_layer(benchmark::State& state)
{
    const Tfbitmap& pixels = layer();
    std::vector<std::uint8_t> copy(pixels.byte_size());
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels.bits(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_memcpy_layer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_imagemagick_ellipse(benchmark::State& state)
{
    bench::run_external(state, "MAGICK_THREAD_LIMIT=1 convert -size 4000x3000 xc:white -fill 'rgb(200,30,90)' "
                               "-draw 'ellipse 2000,1500 1500,1000 0,360' null: >/dev/null 2>&1");
}
BENCHMARK(BM_imagemagick_ellipse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_imagemagick_canvas_only(benchmark::State& state)
{
    bench::run_external(state, "MAGICK_THREAD_LIMIT=1 convert -size 4000x3000 xc:white null: >/dev/null 2>&1");
}
BENCHMARK(BM_imagemagick_canvas_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
