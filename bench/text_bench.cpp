// The text tool's rendering of 200 characters at size 40 (drawn at 80,
// halved with the Bell filter), level and turned by 30 degrees; the goal is
// under 10 ms level. One core.

#include "core/document/parallel.h"
#include "core/tools/text_tool.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;

ttext_style bench_style(std::int32_t angle)
{
    std::string text;
    while (text.size() < 200)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(198); // and the two spaces the tool adds
    ttext_settings settings;
    settings.text = text;
    settings.font = "DejaVu Sans";
    settings.size = 40;
    settings.angle = angle;
    return text_style_of(settings);
}

void BM_render_text(benchmark::State& state)
{
    max_worker_threads = 1;
    const ttext_style style = bench_style(std::int32_t(state.range(0)));
    for (auto _ : state) {
        const ttext_coverage coverage = render_text(style);
        benchmark::DoNotOptimize(coverage.grey.row(0));
    }
}
BENCHMARK(BM_render_text)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
