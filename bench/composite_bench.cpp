// Compositing speed on a 4000 x 3000 document with 10 full-size layers (every
// blend mode, partial alpha, two enabled masks), against a plain memcpy pass
// over the same bytes as the bandwidth floor. One thread, like the memcpy.
// The view sweep composites 1600 x 1000 at every zoom and reports the worst
// and the median, against one memcpy of the image area each layer shows;
// painting at 25 % stamps brush dabs, each followed by its dirty recomposite.

#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/parallel.h"
#include "core/tools/tool_editor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace velmora;

constexpr std::int32_t doc_width = 4000;
constexpr std::int32_t doc_height = 3000;

Tfbitmap noise(std::mt19937& random, std::int32_t w, std::int32_t h, bool partial_alpha)
{
    Tfbitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* p = b.row(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4) {
            const std::uint32_t r = random();
            std::memcpy(p, &r, 3);
            // Soft-edged strokes: a band of opaque pixels fading out, the rest empty.
            const int phase = (x + 3 * y) % 256;
            p[alpha_byte] = partial_alpha ? std::uint8_t(phase < 96    ? 255
                                                         : phase < 192 ? 255 - (phase - 96) * 2
                                                                       : 0)
                                          : 255;
        }
    }
    return b;
}

tdocument& bench_document()
{
    static tdocument doc = [] {
        max_worker_threads = 1;
        std::mt19937 random(1);
        tdocument d = create_document("bench");
        add_background(d, noise(random, doc_width, doc_height, false), "Background");
        for (int i = 0; i < 10; ++i) {
            tcalque& layer = add_layer(d, noise(random, doc_width, doc_height, i % 3 != 0), "layer", 128 + 12 * i, 0, 0,
                                       std::uint8_t(i % blend_mode_count));
            if (i == 4 || i == 7) {
                layer.mask = std::make_unique<tcalque>();
                layer.mask->bitmap = noise(random, doc_width, doc_height, false);
                layer.mask_enabled = 1;
            }
        }
        return d;
    }();
    return doc;
}

void BM_flatten_image(benchmark::State& state)
{
    const tdocument& doc = bench_document();
    for (auto _ : state) {
        Tfbitmap flat = flatten_image(doc);
        benchmark::DoNotOptimize(flat.bits());
    }
}
BENCHMARK(BM_flatten_image)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The floor: one memcpy of every layer's bytes and of the output.
void BM_memcpy_all_layer_bytes(benchmark::State& state)
{
    const tdocument& doc = bench_document();
    std::vector<std::uint8_t> sink(doc.layers[0]->bitmap.byte_size());
    for (auto _ : state) {
        for (const auto& layer : doc.layers)
            std::memcpy(sink.data(), layer->bitmap.bits(), layer->bitmap.byte_size());
        std::memcpy(sink.data(), doc.layers[0]->bitmap.bits(), sink.size());
        benchmark::DoNotOptimize(sink.data());
    }
}
BENCHMARK(BM_memcpy_all_layer_bytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_composite_view(benchmark::State& state)
{
    const tdocument& doc = bench_document();
    const int zoom_index = int(state.range(0));
    Tfbitmap view(std::int32_t(state.range(1)), std::int32_t(state.range(2)));
    const tview_mapping mapping{zoom_factor(zoom_index), 0.0f, 0.0f};
    for (auto _ : state) {
        recomposite_all(doc, view, mapping);
        benchmark::DoNotOptimize(view.bits());
    }
}
// Zoom index (8 is 33 %), view width and height.
BENCHMARK(BM_composite_view)
    ->Args({zoom_index_100, 1024, 768})
    ->Args({8, 1024, 768})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr std::int32_t sweep_width = 1600;
constexpr std::int32_t sweep_height = 1000;

// The best of a few runs of fn, in milliseconds.
template <typename Fn> double best_ms(Fn&& fn)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// One memcpy of the rows of the image area each visible layer shows in the view.
void copy_visible_bytes(const tdocument& doc, const tview_mapping& m, std::vector<std::uint8_t>& sink)
{
    const trect shown{std::int32_t(m.ox), std::int32_t(m.oy), std::int32_t(std::ceil(m.image_x(sweep_width))),
                      std::int32_t(std::ceil(m.image_y(sweep_height)))};
    for (const auto& layer : doc.layers) {
        if (!layer->visible)
            continue;
        const trect r = intersect(intersect(shown, doc.bounds()), layer->rect());
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(sink.data(), layer->bitmap.pixel(r.left - layer->left, y - layer->top),
                        4 * std::size_t(r.width()));
    }
    benchmark::DoNotOptimize(sink.data());
}

// Every zoom at a 1600 x 1000 view from the image's corner and from inside
// it; counters give the worst and the median over the zooms, in ms and as
// ratios to the memcpy of the visible layers' bytes.
void BM_composite_view_every_zoom(benchmark::State& state)
{
    const tdocument& doc = bench_document();
    Tfbitmap view(sweep_width, sweep_height);
    std::vector<std::uint8_t> sink(4 * std::size_t(doc_width));
    std::vector<double> ms, ratios;
    for (auto _ : state) {
        ms.clear();
        ratios.clear();
        for (int zoom = zoom_index_min; zoom <= zoom_index_max; ++zoom) {
            const double z = zoom_factor(zoom);
            double worst = 0, worst_ratio = 0;
            for (const float origin : {0.0f, 333.3f}) {
                const tview_mapping m{z, origin, origin};
                const double composite = best_ms([&] { recomposite_all(doc, view, m); });
                const double floor = best_ms([&] { copy_visible_bytes(doc, m, sink); });
                worst = std::max(worst, composite);
                worst_ratio = std::max(worst_ratio, composite / floor);
            }
            ms.push_back(worst);
            ratios.push_back(worst_ratio);
            state.counters["ms_zoom_" + std::to_string(zoom)] = worst;
        }
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["median_ms"] = median(ms);
    state.counters["worst_ratio"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = median(ratios);
}
BENCHMARK(BM_composite_view_every_zoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Brush dabs on the top layer at 25 %, each followed by the recomposite of
// its dirty rectangle into the 1600 x 1000 view. Runs last: it paints.
void BM_paint_at_25_percent(benchmark::State& state)
{
    tdocument& doc = bench_document();
    set_current_layer(doc, std::int32_t(doc.layers.size()) - 1);
    ttool_view tool_view;
    tool_view.mapping = {zoom_factor(7), 0.0f, 0.0f};
    Tfbitmap view(sweep_width, sweep_height);
    recomposite_all(doc, view, tool_view.mapping);
    ttool_editor editor;
    editor.state.current_tool = tool_id::paintbrush;
    tbrush_settings brush;
    brush.size = 200;
    brush.softness = 40;
    brush.opacity = 200;
    editor.set_brush(brush, false);
    // One dab per move, back and forth: eight view pixels are 32 image
    // pixels, over the spacing of 15 % of the brush.
    std::int32_t x = 10, step = 8;
    const std::int32_t y = 300;
    editor.press(doc, tool_view, {{x, y}, mouse_button::left, 0});
    std::int64_t dabs = 0;
    for (auto _ : state) {
        if (x + step < 10 || x + step > 990)
            step = -step;
        x += step;
        composite_dirty(doc, view, tool_view.mapping,
                        editor.move(doc, tool_view, {{x, y}, mouse_button::left, 0}).dirty);
        benchmark::DoNotOptimize(view.bits());
        ++dabs;
    }
    editor.release(doc, tool_view, {{x, y}, mouse_button::left, 0});
    state.counters["dabs_per_s"] = benchmark::Counter(double(dabs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_paint_at_25_percent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
