// Copy then Paste As New Layer of a 4000 x 3000 layer inside the editor:
// what runs besides handing the picture to the clipboard, which keeps it as
// it is. One core; the goal is well under 150 ms for the pair. A memcpy
// pass over the layer runs beside it for scale.

#include "core/commands/clipboard_commands.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace velmora;

tdocument bench_document()
{
    tdocument doc = create_document("bench");
    add_background(doc, 4000, 3000, 0x336699, "Background");
    Tfbitmap layer(4000, 3000);
    layer.fill_pixels(10, 20, 30, 128);
    add_layer(doc, layer, "Upper", 255, 0, 0, normal);
    return doc;
}

void BM_copy_then_paste_as_new_layer(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        tdocument doc = bench_document();
        state.ResumeTiming();
        const Tfbitmap picture = copy_pixels(doc);
        paste_as_new_layer(doc, picture, "Pasted");
        benchmark::DoNotOptimize(doc.layers.back()->bitmap.bits());
    }
}
BENCHMARK(BM_copy_then_paste_as_new_layer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_memcpy_pass(benchmark::State& state)
{
    Tfbitmap source(4000, 3000);
    source.fill_pixels(1, 2, 3, 4);
    Tfbitmap target(4000, 3000);
    for (auto _ : state) {
        std::memcpy(target.bits(), source.bits(), source.byte_size());
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_memcpy_pass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
