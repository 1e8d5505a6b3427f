// The selection tools on a 4000 x 3000 image, one core, against one
// read+write pass (memcpy) over the layer: the magic wand at tolerance 32 %
// from a point inside a large region of a photo-like picture, anti-aliased
// (replacing: two softening passes) and not; and rasterising an anti-aliased
// lasso of 2000 points that spans the whole image, alone and with its outline.

#include "bench_support.h"
#include "core/tools/selection_tools.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using namespace velmora;

constexpr std::int32_t width = 4000;
constexpr std::int32_t height = 3000;

tdocument& photo_document()
{
    static tdocument doc = [] {
        tdocument made = create_document("photo");
        add_background(made, velmora::bench::photo_like(width, height), "Background");
        return made;
    }();
    return doc;
}

void BM_read_write_pass(benchmark::State& state)
{
    const Tfbitmap& source = photo_document().current_layer_record().bitmap;
    Tfbitmap copy(width, height);
    for (auto _ : state) {
        std::memcpy(copy.bits(), source.bits(), source.byte_size());
        benchmark::DoNotOptimize(copy.bits());
    }
}

void BM_magic_wand_photo(benchmark::State& state)
{
    tdocument& doc = photo_document();
    const tmagic_wand_options options{32, state.range(0) != 0};
    for (auto _ : state) {
        magic_wand_select(doc, doc.current_layer_record(), {width / 2, height / 2}, options, {});
        benchmark::DoNotOptimize(doc.selection.mask.bits());
    }
    std::int64_t selected = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            selected += selection_coverage(doc.selection, x, y) >= 128;
    state.counters["selected_share"] = double(selected) / (double(width) * height);
    state.SetLabel(options.antialiased ? "anti-aliased" : "aliased");
}

// A flower of 2000 points around the image's centre, reaching its edges.
void lasso_points(tdocument& doc)
{
    doc.drag_points.count = 0;
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * std::numbers::pi * i / count;
        const double radius = 0.5 + 0.5 * std::abs(std::sin(7 * angle));
        doc.drag_points.add({std::int32_t(width / 2 + radius * (width / 2 - 1) * std::cos(angle)),
                             std::int32_t(height / 2 + radius * (height / 2 - 1) * std::sin(angle))});
    }
}

void BM_lasso_2000(benchmark::State& state)
{
    tdocument& doc = photo_document();
    lasso_points(doc);
    const bool outlined = state.range(0) != 0;
    for (auto _ : state) {
        rasterise_selection_shape(doc, {}, false, true);
        if (outlined)
            build_selection_outline(doc);
        benchmark::DoNotOptimize(doc.selection.mask.bits());
    }
    state.SetLabel(outlined ? "with outline" : "coverage only");
}

BENCHMARK(BM_read_write_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_magic_wand_photo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_lasso_2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
