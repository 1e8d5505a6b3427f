// The distortion, texture and light filters at their defaults on a
// 4000 x 3000 photograph-like picture, single-threaded, beside one plain
// read+write pass (the floor) and ImageMagick's nearest effects on one
// thread. ImageMagick runs as a process on its memory-mapped .mpc; its
// "read" row is that overhead, to subtract before taking ratios.
//
//   ninja -C build effect_filters_bench
//   ./build/bench/effect_filters_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "bench_support.h"
#include "core/document/parallel.h"
#include "core/filters/distortion.h"
#include "core/filters/light.h"
#include "core/filters/texture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>

namespace {

using namespace velmora;

// Every timed picture is this size, so one pass over it is 4000 * 3000 * 4 = 48,000,000 bytes, the
// figure each row reports as bytes processed.
constexpr std::int32_t width = 4000;
constexpr std::int32_t height = 3000;

// Built once by fixture() and shared by every row: the source picture, an output of the same size,
// a temporary folder for this process, and whether ImageMagick could make its .mpc copy.
struct tfixture {
    Tfbitmap photo = bench::photo_like(width, height);
    // The output starts as a copy of photo, so it has the right size and the in-place filters
    // begin from the picture itself; photo must stay declared first so that it exists before this
    // copy is made.
    Tfbitmap out = photo;
    std::string folder;
    bool imagemagick = false;

    tfixture()
    {
        // The library's worker limit is set to one, so each row here runs on a single thread, like
        // the one-thread ImageMagick runs.
        max_worker_threads = 1;
        // The process id in the folder name keeps two runs at the same time from writing or
        // removing each other's files.
        folder =
            (std::filesystem::temp_directory_path() / ("velmora-effects-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        bench::write_ppm(photo, folder + "/photo.ppm");
        // A zero exit status from convert counts as ImageMagick being present; any failure leaves
        // this false, and run_imagemagick then skips its rows instead of timing an error.
        imagemagick =
            std::system(("convert " + folder + "/photo.ppm " + folder + "/photo.mpc >/dev/null 2>&1").c_str()) == 0;
    }
    ~tfixture()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor at
        // exit.
        std::filesystem::remove_all(folder, ignored);
    }
};

tfixture& fixture()
{
    // The function-local static builds the picture and its files on first use, inside whichever
    // benchmark runs first, and removes them after main returns.
    static tfixture f;
    return f;
}

// Times `run(out, photo)`; filters that work in place get a fresh copy
// first, outside the figure.
template <typename Run> void measure(benchmark::State& state, bool in_place, Run run)
{
    tfixture& f = fixture();
    for (auto _ : state) {
        if (in_place) {
            state.PauseTiming();
            // Restoring the source before each run keeps every in-place filter on the same input;
            // without it, spray or grid would work on their own earlier output.
            std::memcpy(f.out.bits(), f.photo.bits(), f.photo.byte_size());
            state.ResumeTiming();
        }
        run(f.out, f.photo);
        // ClobberMemory makes the writes to out count as observable, so the compiler cannot drop
        // the filter's work.
        benchmark::ClobberMemory();
    }
    // One 4-byte pixel per position, the same count as the read+write pass, so the rates compare
    // directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * 4);
}

void BM_read_write_pass(benchmark::State& state)
{
    measure(state, false,
            [](Tfbitmap& out, const Tfbitmap& in) { std::memcpy(out.bits(), in.bits(), in.byte_size()); });
}

void BM_twirl(benchmark::State& state)
{
    measure(state, false, [](Tfbitmap& out, const Tfbitmap& in) {
        whirl_pinch(out, in, {1, 0, 30, whirl_pinch_centre(width), whirl_pinch_centre(height), true, true});
    });
}

void BM_pinch(benchmark::State& state)
{
    measure(state, false, [](Tfbitmap& out, const Tfbitmap& in) {
        whirl_pinch(out, in, {1, 0.5, 0, whirl_pinch_centre(width), whirl_pinch_centre(height), true, true});
    });
}

void BM_rectangular_to_polar(benchmark::State& state)
{
    measure(state, false, [](Tfbitmap& out, const Tfbitmap& in) {
        polar_coordinates(out, in, tpolar_direction::rectangular_to_polar, 0xFFFFFF, true);
    });
}

void BM_polar_to_rectangular(benchmark::State& state)
{
    measure(state, false, [](Tfbitmap& out, const Tfbitmap& in) {
        polar_coordinates(out, in, tpolar_direction::polar_to_rectangular, 0xFFFFFF, true);
    });
}

void BM_waves(benchmark::State& state)
{
    measure(state, false, [](Tfbitmap& out, const Tfbitmap& in) { waves(out, in, 10, 50, 0, true); });
}

void BM_wind(benchmark::State& state)
{
    measure(state, false,
            [](Tfbitmap& out, const Tfbitmap& in) { wind(out, in, 20, twind_edge::leading, false, 20, 1); });
}

void BM_spray(benchmark::State& state)
{
    // spray works on out alone and never reads the source, so it needs in_place and the untimed
    // copy.
    measure(state, true, [](Tfbitmap& out, const Tfbitmap&) { spray(out, 8, true, 1); });
}

void BM_clouds(benchmark::State& state)
{
    // render_clouds writes out without reading it, so no copy is made even though the source is
    // unused.
    measure(state, false, [](Tfbitmap& out, const Tfbitmap&) { render_clouds(out, 0, 0xFFFFFF, true, 1); });
}

void BM_grid(benchmark::State& state)
{
    measure(state, true, [](Tfbitmap& out, const Tfbitmap&) { draw_grid(out, {}, true); });
}

void BM_random_noise(benchmark::State& state)
{
    measure(state, true, [](Tfbitmap& out, const Tfbitmap&) {
        tscatter settings;
        settings.seed = 1;
        // Every other setting keeps its default; the fixed seed gives each iteration the same
        // scatter.
        scatter_rectangles(out, 0, 0, nullptr, settings, true);
    });
}

void BM_canvas(benchmark::State& state)
{
    measure(state, true, [](Tfbitmap& out, const Tfbitmap&) { apply_canvas(canvas_texture(1), out, 1, 2); });
}

void BM_lens_flare(benchmark::State& state)
{
    measure(state, true, [](Tfbitmap& out, const Tfbitmap&) {
        // width / 3 and height / 3 come to 1333 and 1000 after integer division.
        apply_lens_flare(out, 0, 0, width / 3, height / 3, 100, true, false);
    });
}

void BM_star(benchmark::State& state)
{
    measure(state, false,
            [](Tfbitmap& out, const Tfbitmap& in) { render_star(out, in, 200, 100, 25, width / 2, height / 2, 1); });
}

void run_imagemagick(benchmark::State& state, const std::string& operation)
{
    // This may be the first call to fixture(), which builds the picture and the .mpc before the
    // flag is read.
    if (!fixture().imagemagick) {
        state.SkipWithError("ImageMagick not installed");
        return;
    }
    // MAGICK_THREAD_LIMIT and -limit thread 1 both hold ImageMagick to one thread; null: throws
    // the result away, so no file write is timed.
    bench::run_external(state, "MAGICK_THREAD_LIMIT=1 convert -limit thread 1 " + operation + " >/dev/null 2>&1");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * 4);
}

std::string photo()
{
    // The trailing space separates the file name from the operation appended after it.
    return fixture().folder + "/photo.mpc ";
}

void BM_imagemagick_read(benchmark::State& s)
{
    // Only reading the .mpc: the overhead to subtract from the other ImageMagick rows.
    run_imagemagick(s, photo() + "null:");
}
void BM_imagemagick_swirl(benchmark::State& s)
{
    run_imagemagick(s, photo() + "-swirl 30 null:");
}
void BM_imagemagick_implode(benchmark::State& s)
{
    run_imagemagick(s, photo() + "-implode 0.5 null:");
}
void BM_imagemagick_wave(benchmark::State& s)
{
    run_imagemagick(s, photo() + "-wave 10x100 null:");
}
void BM_imagemagick_polar(benchmark::State& s)
{
    run_imagemagick(s, photo() + "-distort Polar 0 null:");
}
void BM_imagemagick_depolar(benchmark::State& s)
{
    run_imagemagick(s, photo() + "-distort DePolar 0 null:");
}
void BM_imagemagick_plasma(benchmark::State& s)
{
    // plasma: makes its own 4000 x 3000 picture, so this row does not read the .mpc.
    run_imagemagick(s, "-size 4000x3000 -seed 1 plasma:fractal null:");
}

} // namespace

BENCHMARK(BM_read_write_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_twirl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pinch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rectangular_to_polar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_polar_to_rectangular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_waves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clouds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_random_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lens_flare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_star)->Unit(benchmark::kMillisecond);
// Each ImageMagick run starts a process, so one iteration per repetition is timed.
BENCHMARK(BM_imagemagick_read)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_swirl)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_implode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_wave)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_polar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_depolar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_imagemagick_plasma)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
