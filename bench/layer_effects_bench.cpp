// The layer effects on a 4000 x 3000 upper layer (a photograph-like picture
// with a transparent border), single-threaded, beside the Gaussian blur each
// of them runs: drop shadow and glow should stay within 1.5 x of it.
//
//   ninja -C build layer_effects_bench
//   ./build/bench/layer_effects_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "bench_support.h"
#include "core/document/parallel.h"
#include "core/filters/blur.h"
#include "core/filters/layer_effects.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

constexpr std::int32_t width = 4000;
constexpr std::int32_t height = 3000;

const tdocument& original()
{
    static const tdocument doc = [] {
        // Set while building and never reset, so every effect in this binary runs on one thread.
        max_worker_threads = 1;
        tdocument made = create_document("bench");
        add_background(made, width, height, 0xFFFFFF, "background");
        Tfbitmap picture = bench::photo_like(width, height);
        // Zeroes alpha in a 200-pixel frame: x below 200 or from 3800 on, y below 200 or from 2800
        // on.
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                if (x < 200 || y < 200 || x >= width - 200 || y >= height - 200)
                    picture.pixel(x, y)[alpha_byte] = 0;
        add_layer(made, picture, "object", 255, 0, 0, normal);
        return made;
    }();
    return doc;
}

// Times `run` on a fresh copy of the document each round.
template <typename Run> void measure(benchmark::State& state, Run run)
{
    // The copy is made while paused, with each layer cloned, so an effect changes only the copy
    // and every round starts from the same pixels.
    for (auto _ : state) {
        state.PauseTiming();
        tdocument doc = create_document("copy");
        for (const auto& layer : original().layers)
            doc.layers.push_back(clone_layer(*layer));
        // Index 1 is the object layer above the background.
        doc.current_layer = 1;
        // A nonzero argument adds a selection of 3800 x 2800 at (100, 100), fully white, covering
        // all but a 100-pixel frame around the image.
        if (state.range(0) != 0) {
            doc.selection.left = 100;
            doc.selection.top = 100;
            doc.selection.mask = Tfbitmap(width - 200, height - 200);
            doc.selection.mask.fill_pixels(255, 255, 255, 255);
            doc.has_selection = 1;
        }
        state.ResumeTiming();
        run(doc);
        // Makes the effect's writes count as observed so they cannot be dropped.
        benchmark::ClobberMemory();
        state.PauseTiming();
        // Freeing the copy is untimed.
        doc = {};
        state.ResumeTiming();
    }
}

void BM_gaussian_blur_sigma_3(benchmark::State& state)
{
    measure(state, [](tdocument& doc) { gaussian_blur(doc, *doc.layers[1], true, 0, 3); });
}

void BM_drop_shadow(benchmark::State& state)
{
    measure(state, [](tdocument& doc) { drop_shadow(doc, {.name = "shadow"}); });
}

void BM_gaussian_blur_sigma_4(benchmark::State& state)
{
    measure(state, [](tdocument& doc) { gaussian_blur(doc, *doc.layers[1], true, 0, 4); });
}

void BM_glow(benchmark::State& state)
{
    measure(state, [](tdocument& doc) { glow(doc, {.width = 4, .name = "glow"}); });
}

void BM_neon_glow(benchmark::State& state)
{
    measure(state, [](tdocument& doc) { neon_glow(doc, 0x00FF00, 150); });
}

void BM_inner_bevel(benchmark::State& state)
{
    measure(state, [](tdocument& doc) {
        tcalque& layer = *doc.layers[1];
        // The bitmap copy is made inside the timed part, so its cost counts toward the bevel.
        const Tfbitmap source = layer.bitmap;
        inner_bevel(doc, layer, source, {});
    });
}

} // namespace

// Argument 0 runs without a selection and 1 with it; the bevel is timed only with one.
BENCHMARK(BM_gaussian_blur_sigma_3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_drop_shadow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gaussian_blur_sigma_4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_glow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_neon_glow)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inner_bevel)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
