// The free transformation: one live (nearest-pixel) render while a
// perspective handle of a 2000 x 1500 selection is dragged at 100 %, the
// view's recompositing of the changed area included, on every core as the
// editor runs it; and the full-quality render of a 4000 x 3000 layer turned
// by 33 degrees on one thread. The whole step beside `vips rotate` is timed
// by geometry_peers.sh.

#include "bench_support.h"
#include "core/document/composite.h"
#include "core/document/parallel.h"
#include "core/tools/free_transform.h"
#include "core/tools/tool_table.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

using namespace velmora;

tdocument transform_scene(std::int32_t width, std::int32_t height, tfree_transform& transform)
{
    tdocument doc = create_document("bench");
    add_background(doc, bench::photo_like(width, height), "Background");
    begin_free_transform(doc, transform, 0xFFFFFF, tool_id::move);
    return doc;
}

void BM_live_perspective_drag(benchmark::State& state)
{
    tfree_transform t;
    tdocument doc = transform_scene(2000, 1500, t);
    Tfbitmap view(2000, 1500);
    const tview_mapping mapping;
    t.handle = 3;
    t.handles_at_press = t.handles;
    double step = 0;
    for (auto _ : state) {
        step = step >= 200 ? 0 : step + 10;
        drag_handle(t, tool_id::transform_perspective, {1999 - step, step / 2}, false);
        trect dirty;
        render_transformation(doc, t, false, false, dirty);
        composite_view(doc, view, mapping, dirty);
        benchmark::DoNotOptimize(view.row(0));
    }
}
BENCHMARK(BM_live_perspective_drag)->Unit(benchmark::kMillisecond);

void BM_final_rotation_one_thread(benchmark::State& state)
{
    max_worker_threads = 1;
    tfree_transform t;
    tdocument doc = transform_scene(4000, 3000, t);
    rotate_handles(t, -33 * std::numbers::pi / 180);
    for (auto _ : state) {
        trect dirty;
        render_transformation(doc, t, true, false, dirty);
        benchmark::DoNotOptimize(doc.layers.back()->bitmap.row(0));
    }
    max_worker_threads = 0;
}
BENCHMARK(BM_final_rotation_one_thread)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
