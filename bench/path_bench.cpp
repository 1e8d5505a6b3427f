// Stroking the vector path on one core: a path of 100 curved segments
// zigzagging over a 2000 x 1500 document, stroked with a 20-pixel paintbrush
// at 100 % (1024 samples a segment). Goal: under 100 ms a stroke.
// Converting a closed path of 100 segments to an anti-aliased selection is
// timed beside it.

#include "core/document/parallel.h"
#include "core/tools/path_tools.h"
#include "core/tools/vector_path.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

constexpr std::int32_t segments = 100;

tdocument bench_document()
{
    tdocument doc = create_document("bench");
    add_background(doc, 2000, 1500, 0xFFFFFF, "Background");
    return doc;
}

// Anchors across the document, up and down, each segment bulging sideways.
void zigzag_path(tdocument& doc, bool closed)
{
    const auto anchor = [](std::int32_t i) {
        return tpath_point{100.0 + 18 * i, i % 2 == 0 ? 200.0 : 1300.0};
    };
    doc.path_count = 1 + 3 * segments;
    path_vertex(doc, 1) = anchor(0);
    for (std::int32_t s = 1; s <= segments; ++s) {
        const tpath_point from = path_vertex(doc, 3 * s - 2);
        const tpath_point to = closed && s == segments ? path_vertex(doc, 1) : anchor(s);
        path_vertex(doc, 3 * s - 1) = {from.x + 60, from.y + (to.y - from.y) / 3};
        path_vertex(doc, 3 * s) = {to.x - 60, to.y - (to.y - from.y) / 3};
        path_vertex(doc, 3 * s + 1) = to;
    }
}

void stroke_path_with_paintbrush(benchmark::State& state)
{
    max_worker_threads = 1;
    tdocument doc = bench_document();
    ttool_editor editor;
    editor.choose_tool(tool_id::paintbrush);
    editor.set_brush({20, 37, 255, tbrush_kind::round, 15}, false);
    editor.state.path.stroke_tool = tool_id::paintbrush;
    for (auto _ : state) {
        state.PauseTiming();
        zigzag_path(doc, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stroke_path(doc, editor, path_steps(1.0)));
    }
}
BENCHMARK(stroke_path_with_paintbrush)->Unit(benchmark::kMillisecond);

void convert_path_to_selection(benchmark::State& state)
{
    max_worker_threads = 1;
    tdocument doc = bench_document();
    for (auto _ : state) {
        state.PauseTiming();
        zigzag_path(doc, true);
        state.ResumeTiming();
        path_to_selection(doc, true);
    }
}
BENCHMARK(convert_path_to_selection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
