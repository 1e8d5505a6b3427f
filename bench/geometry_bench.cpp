// The quarter turns and flips of a 4000 x 3000 layer beside one plain
// read-and-write pass over the same pixels (memcpy into another raster, kept
// or made for the pass), and
// the free rotation by 33 degrees, all on one thread. The whole commands
// beside libvips and ImageMagick are timed by geometry_peers.sh.

#include "core/document/geometry.h"
#include "core/document/parallel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <numbers>
#include <random>

namespace {

using namespace velmora;

constexpr std::int32_t source_width = 4000;
constexpr std::int32_t source_height = 3000;

const Tfbitmap& photo()
{
    static const Tfbitmap picture = [] {
        std::mt19937 random(5);
        Tfbitmap b(source_width, source_height);
        for (std::int32_t y = 0; y < source_height; ++y)
            for (std::int32_t x = 0; x < source_width; ++x) {
                const std::uint32_t grain = random() & 0x0F0F0F;
                const std::uint32_t pixel = 0xFF000000u | (std::uint32_t(x / 16) << 16) | (std::uint32_t(y / 12) << 8) |
                                            grain;
                std::memcpy(b.pixel(x, y), &pixel, 4);
            }
        return b;
    }();
    return picture;
}

void BM_memcpy_pass(benchmark::State& state)
{
    Tfbitmap copy(source_width, source_height);
    for (auto _ : state) {
        std::memcpy(copy.bits(), photo().bits(), photo().byte_size());
        benchmark::DoNotOptimize(copy.bits());
    }
}

// The same pass into a raster made for it, as a quarter turn must make one.
void BM_memcpy_pass_new_raster(benchmark::State& state)
{
    for (auto _ : state) {
        Tfbitmap copy(source_width, source_height);
        std::memcpy(copy.bits(), photo().bits(), photo().byte_size());
        benchmark::DoNotOptimize(copy.bits());
    }
}

void BM_turn(benchmark::State& state)
{
    const auto turn = tturn(state.range(0));
    max_worker_threads = 1;
    Tfbitmap bitmap = photo();
    for (auto _ : state) {
        turn_bitmap(bitmap, turn);
        benchmark::DoNotOptimize(bitmap.bits());
    }
    max_worker_threads = 0;
    constexpr const char* names[] = {"180", "90 cw", "90 ccw", "flip horizontal", "flip vertical"};
    state.SetLabel(names[state.range(0)]);
}

void BM_rotate_bitmap(benchmark::State& state)
{
    max_worker_threads = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Tfbitmap bitmap = photo();
        state.ResumeTiming();
        rotate_bitmap(bitmap, source_width / 2, source_height / 2, 33 * std::numbers::pi / 180, 0xEFEFEF);
        benchmark::DoNotOptimize(bitmap.bits());
    }
    max_worker_threads = 0;
}

} // namespace

BENCHMARK(BM_memcpy_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_pass_new_raster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_turn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate_bitmap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
