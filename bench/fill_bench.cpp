// The fill tools on a 4000 x 3000 layer, one core: the flood fill of a
// uniform layer and of a noisy photo-like picture at tolerance 32 %, and each
// gradient over the whole layer, against one read+write pass (memcpy) over
// the same bytes and against ImageMagick on one thread: `-draw 'color X,Y
// floodfill'` with -fuzz 32 % on the same picture (memory-mapped .mpc, so
// reading it costs little; its bare read is timed too) and `gradient:` /
// `radial-gradient:` of the same size.

#include "bench_support.h"
#include "core/tools/fill_tools.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace velmora;

constexpr std::int32_t width = 4000;
constexpr std::int32_t height = 3000;

// Filled once by fixture(): a flat grey layer, the photo-like picture, the temporary folder, and
// whether convert could make the .mpc.
struct tfixture {
    Tfbitmap uniform;
    Tfbitmap photo;
    std::string folder;
    bool imagemagick = false;
};

tfixture& fixture()
{
    // The lambda runs only on the first call and fills the static that every later call returns.
    static tfixture f = [] {
        tfixture made;
        made.uniform.set_size(width, height);
        // Every pixel has the same value, so a flood fill from any point reaches the whole layer.
        made.uniform.fill_pixels(200, 200, 200, 255);
        made.photo = velmora::bench::photo_like(width, height);
        made.folder = (std::filesystem::temp_directory_path() / "velmora-fill-bench").string();
        std::filesystem::create_directories(made.folder);
        {
            std::ofstream ppm(made.folder + "/photo.ppm", std::ios::binary);
            // A binary PPM holds three bytes per pixel, so the loop below writes red_byte,
            // green_byte and blue_byte from each 4-byte pixel in that order and drops alpha.
            ppm << "P6\n" << width << ' ' << height << "\n255\n";
            for (std::int32_t y = 0; y < height; ++y)
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = made.photo.pixel(x, y);
                    const char rgb[3] = {char(p[red_byte]), char(p[green_byte]), char(p[blue_byte])};
                    ppm.write(rgb, 3);
                }
        }
        // The exit status of convert decides whether the ImageMagick rows run or are skipped.
        made.imagemagick =
            std::system(
                ("convert " + made.folder + "/photo.ppm " + made.folder + "/photo.mpc >/dev/null 2>&1").c_str()) == 0;
        return made;
    }();
    return f;
}

// The centre of the layer, (2000, 1500); the ImageMagick rows use the same point through at.
constexpr tpoint seed{width / 2, height / 2};

void BM_read_write_pass(benchmark::State& state)
{
    const Tfbitmap& source = fixture().uniform;
    // The copy is allocated before the loop, so allocation stays out of the timing.
    Tfbitmap copy(width, height);
    for (auto _ : state) {
        std::memcpy(copy.bits(), source.bits(), source.byte_size());
        benchmark::DoNotOptimize(copy.bits());
    }
}

// Alternates two colours, so that every fill covers the whole layer again.
void BM_flood_fill_uniform(benchmark::State& state)
{
    // A local copy, so the shared uniform layer is never changed.
    Tfbitmap layer = fixture().uniform;
    tflood_options options;
    options.tolerance = 32;
    bool red = true;
    for (auto _ : state) {
        // Only the bitmap field is set; every other field of the target keeps its default.
        flood_fill({.bitmap = &layer}, seed, red ? 0x0000FF : 0xFF0000, options);
        red = !red;
        benchmark::DoNotOptimize(layer.bits());
    }
}

void BM_flood_fill_photo(benchmark::State& state)
{
    Tfbitmap layer;
    tflood_options options;
    options.tolerance = 32;
    std::int64_t area = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each fill starts from the untouched photo, untimed; a filled picture would change the
        // pixels that the next fill tests against.
        layer = fixture().photo;
        state.ResumeTiming();
        const trect touched = flood_fill({.bitmap = &layer}, seed, 0x0000FF, options);
        // touched is the bounding box of the change, so this is the box's area, not the number of
        // filled pixels.
        area = std::int64_t(touched.width()) * touched.height();
        benchmark::DoNotOptimize(layer.bits());
    }
    // Only the last iteration's box is reported; for example, a 2000 x 1500 box gives 3,000,000 /
    // 12,000,000 = 0.25.
    state.counters["box_share"] = double(area) / (double(width) * height);
}

void BM_gradient(benchmark::State& state)
{
    Tfbitmap layer = fixture().uniform;
    // Arguments 0 to 3 come from DenseRange(0, 3) and select the shape; the label array below
    // lists the same four in the same order.
    const auto shape = tgradient_shape(state.range(0));
    for (auto _ : state) {
        draw_gradient({.bitmap = &layer}, shape, {500, 700}, {3100, 2200}, {0x000000, 0xFFFFFF}, {});
        benchmark::DoNotOptimize(layer.bits());
    }
    state.SetLabel(std::array{"linear", "radial", "diamond", "angle"}[std::size_t(state.range(0))]);
}

const std::string im = "MAGICK_THREAD_LIMIT=1 convert ";

void run_imagemagick(benchmark::State& state, const std::string& arguments)
{
    if (!fixture().imagemagick) {
        state.SkipWithError("ImageMagick's convert is missing");
        return;
    }
    velmora::bench::run_external(state, im + arguments + " >/dev/null 2>&1");
}

// With the sizes above, size is "4000x3000" and at is "2000,1500".
const std::string size = std::to_string(width) + "x" + std::to_string(height);
const std::string at = std::to_string(seed.x) + "," + std::to_string(seed.y);

void BM_imagemagick_read(benchmark::State& state)
{
    run_imagemagick(state, fixture().folder + "/photo.mpc null:");
}

void BM_imagemagick_flood_fill_uniform(benchmark::State& state)
{
    // The canvas is grey #c8c8c8, which is 200 in each channel, the same colour as the uniform
    // layer.
    run_imagemagick(state,
                    "-size " + size + " xc:'#c8c8c8' -fuzz 32% -fill red -draw 'color " + at + " floodfill' null:");
}

void BM_imagemagick_flood_fill_photo(benchmark::State& state)
{
    run_imagemagick(state,
                    fixture().folder + "/photo.mpc -fuzz 32% -fill red -draw 'color " + at + " floodfill' null:");
}

void BM_imagemagick_blank(benchmark::State& state)
{
    // Only making the grey canvas: the cost to subtract from the uniform flood fill row.
    run_imagemagick(state, "-size " + size + " xc:'#c8c8c8' null:");
}

void BM_imagemagick_gradient(benchmark::State& state)
{
    // Argument 0 gives a linear gradient and 1 a radial one, matching the label below.
    run_imagemagick(state, "-size " + size +
                               (state.range(0) == 0 ? " gradient:black-white" : " radial-gradient:white-black") +
                               " null:");
    state.SetLabel(state.range(0) == 0 ? "linear" : "radial");
}

// MinTime(1.0) keeps each in-process row running for at least a second.
BENCHMARK(BM_read_write_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_flood_fill_uniform)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_flood_fill_photo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_gradient)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Each external run starts a process, so three iterations are timed, not a minimum time.
BENCHMARK(BM_imagemagick_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_imagemagick_blank)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_imagemagick_flood_fill_uniform)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_imagemagick_flood_fill_photo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_imagemagick_gradient)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
