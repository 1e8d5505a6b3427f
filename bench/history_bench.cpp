// Undo snapshots and compressed native files, each beside its floor:
// - record_action on a 2000 x 2000 document with three layers and a mask,
//   against one plain write of as many bytes into the same folder;
// - undo (reload + recomposite) against a plain read of the snapshot plus the
//   same recomposite;
// - a compressed save and open of a 12-megapixel photo against `bzip2 -9` and
//   `bunzip2` on the same BMP bytes.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and compare medians.

#include "bench_support.h"
#include "core/document/bmp_stream.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/formats/vlm_format.h"
#include "core/formats/vlm_thumbnail.h"
#include "core/history/history.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

using namespace velmora;

// Smooth shapes with a little grain, compressing about as a photograph does.
Tfbitmap photo_like(std::int32_t w, std::int32_t h, unsigned seed, bool with_alpha)
{
    // The generator is seeded, so every call with the same seed yields the same picture and runs
    // stay comparable; seeds 1 to 5 below give five different pictures.
    std::mt19937 random(seed);
    // Each channel gets noise in -6..6, enough to keep the compressor from seeing perfectly smooth
    // runs.
    std::uniform_int_distribution<int> grain(-6, 6);
    Tfbitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* p = b.row(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4) {
            const double u = x / double(w);
            const double v = y / double(h);
            // u and v run from 0 to just under 1 across the picture, so each channel is a slow
            // wave; at x = y = 0 the bases are 120, 170 and 128 before grain.
            const int base[3] = {int(120 + 100 * std::sin(6 * u + 2 * v)), int(90 + 80 * std::cos(4 * v - 3 * u)),
                                 int(128 + 90 * std::sin(9 * u * v))};
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(std::clamp(base[c] + grain(random), 0, 255));
            // With alpha, opacity ramps from left to right: at x = 0 it is 0 plus grain, clamped
            // into 0..6; near the right edge it nears 255. Grain is drawn a fourth time only here,
            // so the two modes use the random stream differently.
            p[3] = with_alpha ? std::uint8_t(std::clamp(int(255 * u) + grain(random), 0, 255)) : 255;
        }
    }
    return b;
}

// A background and two 2000 x 2000 layers above it, the middle one in multiply mode with an
// enabled mask, the top one in normal mode, so undo and recomposite have blending and masking to
// do.
tdocument layered_document()
{
    tdocument doc = create_document("bench");
    add_background(doc, photo_like(2000, 2000, 1, false), "Background");
    tcalque& masked = add_layer(doc, photo_like(2000, 2000, 2, true), "Masked", 200, 0, 0, multiply);
    // The mask is a separate layer record owned through unique_ptr; its picture is drawn without
    // alpha, so every mask pixel is opaque.
    masked.mask = std::make_unique<tcalque>();
    masked.mask->bitmap = photo_like(2000, 2000, 3, false);
    masked.mask_enabled = 1;
    add_layer(doc, photo_like(2000, 2000, 4, true), "Top", 128, 0, 0, normal);
    return doc;
}

// Members initialise in declaration order, so folder comes first: the path strings below call
// folder.path() and would break if moved above it.
struct tfixture {
    ttemp_folder folder{ttemp_folder::default_parent()};
    tdocument doc = layered_document();
    tdocument photo = [] {
        tdocument d = create_document("photo");
        add_background(d, photo_like(4000, 3000, 5, false), "Background");
        return d;
    }();
    std::string snapshot = (folder.path() / "reference-snapshot").string();
    std::size_t snapshot_size = 0;
    std::string photo_bmp = (folder.path() / "photo.bmp").string();
    std::string photo_vlm = (folder.path() / "photo.vlm").string();

    // Prepares every file the benchmarks read: the reference snapshot, the photo as a 24-bit BMP,
    // its compressed native file and the BMP's bzip2 copy.
    tfixture()
    {
        write_vlm_snapshot(doc, snapshot, {});
        // This size sets the byte count of the plain write and plain read floors and the
        // bytes-processed rate of record_action.
        snapshot_size = std::filesystem::file_size(snapshot);
        const std::vector<std::uint8_t> bmp = save_bmp(photo.layers[0]->bitmap, bmp_depth::bits24);
        std::ofstream(photo_bmp, std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
        tvlm_write_options options;
        options.compressed = true;
        write_vlm(photo, photo_vlm, options);
        // -k keeps photo.bmp for the bzip2 benchmark and -f overwrites an earlier .bz2; a failing
        // command aborts so nothing is timed against a missing file.
        if (std::system(("bzip2 -9 -k -f " + photo_bmp).c_str()) != 0)
            std::abort();
    }
};

tfixture& fixture()
{
    // Built on the first call, which each benchmark makes before its timed loop, so the setup is
    // never timed and all benchmarks share one folder and one set of files.
    static tfixture f;
    return f;
}

void bm_record_action(benchmark::State& state)
{
    tfixture& f = fixture();
    thistory history(f.folder);
    for (auto _ : state) {
        history.record_action(f.doc, "step", {});
        // Clearing is untimed so every round records into an empty history rather than a growing
        // one.
        state.PauseTiming();
        history.clear_history();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.snapshot_size));
}
BENCHMARK(bm_record_action)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_plain_write_same_bytes(benchmark::State& state)
{
    tfixture& f = fixture();
    std::vector<std::uint8_t> bytes(f.snapshot_size, 0x5A);
    const std::string name = (f.folder.path() / "plain").string();
    for (auto _ : state) {
        // O_EXCL makes open fail if the file is still there, which is why each round unlinks it; a
        // failed open gives -1, the write then fails and the run aborts.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // A short write just loops for the rest; an error or zero return aborts.
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
        ::close(fd);
        state.PauseTiming();
        ::unlink(name.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.snapshot_size));
}
BENCHMARK(bm_plain_write_same_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_undo_and_recomposite(benchmark::State& state)
{
    tfixture& f = fixture();
    thistory history(f.folder);
    // A document of its own, so go_to_entry acts on it and not on the fixture's shared one.
    tdocument doc = layered_document();
    history.record_action(doc, "Initial State", {});
    history.record_action(doc, "step", {});
    Tfbitmap view(doc.width(), doc.height());
    for (auto _ : state) {
        // Going back to entry 0, the first recorded state, reloads that snapshot each round.
        history.go_to_entry(doc, 0);
        recomposite_all(doc, view, {});
        benchmark::DoNotOptimize(view.bits());
    }
}
BENCHMARK(bm_undo_and_recomposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_plain_read_and_recomposite(benchmark::State& state)
{
    tfixture& f = fixture();
    std::vector<std::uint8_t> buffer(f.snapshot_size);
    Tfbitmap view(f.doc.width(), f.doc.height());
    for (auto _ : state) {
        const int fd = ::open(f.snapshot.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
            // Reaching end of file before snapshot_size bytes, or an error, aborts.
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
        ::close(fd);
        // Recomposites the same layers as the undo benchmark, so the difference between the two is
        // the snapshot's parsing cost over a raw read.
        recomposite_all(f.doc, view, {});
        benchmark::DoNotOptimize(view.bits());
    }
}
BENCHMARK(bm_plain_read_and_recomposite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recomposite alone; subtracting it from the two above leaves the reload part.
void bm_recomposite_only(benchmark::State& state)
{
    tfixture& f = fixture();
    Tfbitmap view(f.doc.width(), f.doc.height());
    for (auto _ : state) {
        recomposite_all(f.doc, view, {});
        benchmark::DoNotOptimize(view.bits());
    }
}
BENCHMARK(bm_recomposite_only)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_vlm_write_compressed_12mp(benchmark::State& state)
{
    tfixture& f = fixture();
    tvlm_write_options options;
    options.compressed = true;
    const std::string name = (f.folder.path() / "out.vlm").string();
    for (auto _ : state)
        write_vlm(f.photo, name, options);
}
// Each save overwrites the same file; the iteration count is fixed because one round is long.
BENCHMARK(bm_vlm_write_compressed_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void bm_bzip2_cli_12mp(benchmark::State& state)
{
    tfixture& f = fixture();
    bench::run_external(state, "bzip2 -9 -c " + f.photo_bmp + " > " + (f.folder.path() / "out.bz2").string());
}
BENCHMARK(bm_bzip2_cli_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void bm_vlm_read_compressed_12mp(benchmark::State& state)
{
    tfixture& f = fixture();
    tdocument doc = create_document("read");
    for (auto _ : state)
        read_vlm(doc, f.photo_vlm);
}
BENCHMARK(bm_vlm_read_compressed_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void bm_bunzip2_cli_12mp(benchmark::State& state)
{
    tfixture& f = fixture();
    // Reads the .bz2 that the fixture constructor left beside the BMP and discards the output.
    bench::run_external(state, "bunzip2 -c " + f.photo_bmp + ".bz2 > /dev/null");
}
BENCHMARK(bm_bunzip2_cli_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void bm_preview_12mp(benchmark::State& state)
{
    tfixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(make_vlm_thumbnail(f.photo).bits());
}
BENCHMARK(bm_preview_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
