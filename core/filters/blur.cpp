/*
 * Blurs rasters four ways. The Gaussian blur is separable: every row is blurred in place through
 * planes of doubles, then bands of columns go through a ring of converted rows, each pass run by
 * the function pair chosen for the instruction set. Motion, zoom and radial blurs read `source`
 * and write `destination`, averaging samples taken along a fixed walk, a series of scales or a fan
 * of rotations about a centre. for_blur_pixels visits the processed rectangle and skips uncovered
 * selection pixels, and write_average rounds the mean and mixes it by coverage. Radial positions
 * are computed in double and the ones near a bound or rounding tie are redone in long double.
 */
#include "core/filters/blur.h"

#include "core/document/rounding.h"
#include "core/filters/filter_framework.h"
#include "core/filters/row_blocks.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace velmora {

// Sets weights for offsets -100..100 normalised to sum 1, then trims the tails and normalises what
// is left again.
tgaussian_kernel gaussian_kernel(float sigma)
{
    tgaussian_kernel kernel;
    double sum = 0;
    for (std::int32_t i = -100; i <= 100; ++i) {
        const double t = double(i) / double(sigma);
        kernel.weights[std::size_t(i + 100)] = float(std::exp(-t * t / 2));
        sum += kernel.weights[std::size_t(i + 100)];
    }
    for (float& w : kernel.weights)
        w = float(w / sum);
    // Taps come off both ends while the removed weight stays below 1/510; the pair whose weight
    // crosses it goes too. Example: sigma 1 leaves radius 2, five taps, since the pair at ±3 alone
    // outweighs 1/510.
    std::int32_t radius = 100;
    double tail = 0;
    while (tail < 1.0 / 510 && radius > 1) {
        tail += 2.0 * kernel.weight(radius);
        --radius;
    }
    // The radius is at most 100, so it fits in a byte.
    kernel.radius = std::uint8_t(radius);
    double kept = 0;
    for (std::int32_t i = -radius; i <= radius; ++i)
        kept += kernel.weight(i);
    for (std::int32_t i = -radius; i <= radius; ++i)
        kernel.weights[std::size_t(i + 100)] = float(kernel.weight(i) / kept);
    return kernel;
}

namespace {

using vdouble = double __attribute__((vector_size(4 * sizeof(double))));
using vint = std::int32_t __attribute__((vector_size(4 * sizeof(std::int32_t))));

// The copy allows reading from any address, aligned or not.
[[gnu::always_inline]] inline vdouble load_quad(const double* p)
{
    vdouble v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The Gaussian's lines are held as planes of doubles, one per channel
// processed (blue, green, red, and alpha only when it is), so a vector holds
// neighbouring pixels of one channel and no work is spent on an alpha that
// stays as it was. Each sum is built over the taps in order, as a scalar
// loop would. Vector types lose their alignment as template arguments, so
// the planes are read without alignment.
struct tline_scratch {
    // line: one row's planes with its border copies; ring: a band's rows as planes; rows: one
    // pointer per tap into either.
    std::vector<double> line;
    std::vector<double> ring;
    std::vector<const double*> rows;
};

using voctet = double __attribute__((vector_size(8 * sizeof(double))));

// Doubles per vector: 4 for vdouble, 8 for voctet, so a block is 8 or 16 pixels.
template <typename V> constexpr std::int32_t lanes = std::int32_t(sizeof(V) / sizeof(double));
// Two vectors per channel keep six or eight independent sums in flight.
template <typename V> constexpr std::int32_t block_pixels = 2 * lanes<V>;

// The integers a vector of doubles truncates into.
template <typename V> struct tvector_traits;
template <> struct tvector_traits<vdouble> {
    using ints = vint;
};
template <> struct tvector_traits<voctet> {
    using ints = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
};

template <typename V> [[gnu::always_inline]] inline V load_vector(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Channel c of n pixels into plane c (planes `plane` doubles apart).
template <std::int32_t channels>
[[gnu::always_inline]] inline void to_planes(const std::uint8_t* pixels, std::int32_t n, double* planes,
                                             std::size_t plane)
{
    // Turns interleaved blue, green, red, alpha into one run per channel; with three channels
    // alpha is never read.
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            planes[std::size_t(c) * plane + std::size_t(i)] = pixels[4 * i + c];
}

// 0 below 0, 255 from 255 up, truncated between.
[[gnu::always_inline]] inline std::uint8_t truncated_byte(double s)
{
    // Truncation here matches the vector path: clamping then converting drops the fraction, so
    // 254.9 gives 254.
    return s < 0 ? 0 : s > 255 ? 255 : std::uint8_t(s);
}

// sums[c][j]: channel c of the block's pixels j * lanes onward, the sum over
// t of taps[t] times plane c of rows[t], from `offset` on.
template <typename V, std::int32_t channels>
[[gnu::always_inline]] inline void sum_block(const double* taps, std::int32_t count, const double* const* rows,
                                             std::size_t plane, std::size_t offset, V (&sums)[channels][2])
{
#pragma GCC unroll 4
    for (std::int32_t c = 0; c < channels; ++c)
        sums[c][0] = sums[c][1] = V{} + 0.0;
    for (std::int32_t t = 0; t < count; ++t) {
        const V weight = V{} + taps[t];
        const double* at = rows[t] + offset;
#pragma GCC unroll 4
        for (std::int32_t c = 0; c < channels; ++c) {
            sums[c][0] += weight * load_vector<V>(at + std::size_t(c) * plane);
            sums[c][1] += weight * load_vector<V>(at + std::size_t(c) * plane + lanes<V>);
        }
    }
}

template <typename V, std::int32_t channels>
[[gnu::always_inline]] inline void store_block(V (&sums)[channels][2], std::uint8_t* out)
{
    using ints = typename tvector_traits<V>::ints;
    const V zero = V{} + 0.0;
    const V top = V{} + 255.0;
#pragma GCC unroll 4
    for (std::int32_t c = 0; c < channels; ++c)
        for (std::int32_t j = 0; j < 2; ++j) {
            V s = sums[c][j];
            // Clamp first: converting an out-of-range double to int32 would not saturate at 0 and
            // 255.
            s = s < zero ? zero : s;
            s = s > top ? top : s;
            const ints v = __builtin_convertvector(s, ints);
            // Writes back only the processed channels, so alpha stays untouched with three.
            for (std::int32_t l = 0; l < lanes<V>; ++l)
                out[4 * (j * lanes<V> + l) + c] = std::uint8_t(v[l]);
        }
}

// One pixel the plain way, for the few left over after the blocks.
template <std::int32_t channels>
[[gnu::always_inline]] inline void sum_pixel(const double* taps, std::int32_t count, const double* const* rows,
                                             std::size_t plane, std::size_t offset, std::uint8_t* out)
{
    for (std::int32_t c = 0; c < channels; ++c) {
        double s = 0;
        for (std::int32_t t = 0; t < count; ++t)
            s += taps[t] * rows[t][offset + std::size_t(c) * plane];
        out[c] = truncated_byte(s);
    }
}

// Output pixels [0, n) from the rows of taps, planes `plane` doubles apart.
template <typename V, std::int32_t channels>
[[gnu::always_inline]] inline void sum_line(const double* taps, std::int32_t count, const double* const* rows,
                                            std::size_t plane, std::int32_t n, std::uint8_t* out)
{
    std::int32_t p = 0;
    // Example: n = 21 with vdouble: blocks cover pixels 0-15, and pixels 16-20 go one at a time.
    for (; p + block_pixels<V> <= n; p += block_pixels<V>) {
        V sums[channels][2];
        sum_block<V, channels>(taps, count, rows, plane, std::size_t(p), sums);
        store_block<V, channels>(sums, out + 4 * p);
    }
    for (; p < n; ++p)
        sum_pixel<channels>(taps, count, rows, plane, std::size_t(p), out + 4 * p);
}

// A row: its planes with the border pixel repeated r times at each end, so
// that the taps never leave the line. taps[t] is w[t - r] and output p sums
// taps[t] * in[p + r - t]: tap t reads the line shifted by 2r - t.
template <typename V, std::int32_t channels>
[[gnu::always_inline]] inline void gaussian_row_body(const double* taps, std::int32_t radius, std::uint8_t* pixels,
                                                     std::int32_t n, tline_scratch& scratch)
{
    const std::int32_t span = 2 * radius;
    // Each plane holds the n pixels plus r border copies on each side; one pixel at least must be
    // present, since the right border copies pixel n - 1.
    const std::size_t plane = std::size_t(n + span);
    scratch.line.resize(channels * plane);
    double* line = scratch.line.data();
    // The pixels start at offset r, after the left border.
    to_planes<channels>(pixels, n, line + radius, plane);
    for (std::int32_t c = 0; c < channels; ++c) {
        double* at = line + std::size_t(c) * plane;
        std::fill_n(at, radius, at[radius]);
        std::fill_n(at + radius + n, radius, at[radius + n - 1]);
    }
    scratch.rows.resize(std::size_t(span + 1));
    // Example: r = 2, tap 0 points four doubles in, so output p reads in[p + 2], the far right
    // neighbour.
    for (std::int32_t t = 0; t <= span; ++t)
        scratch.rows[std::size_t(t)] = line + (span - t);
    // The planes are a copy, so the sums can be written straight over the input pixels.
    sum_line<V, channels>(taps, span + 1, scratch.rows.data(), plane, n, pixels);
}

// Columns [x0, x1) of every row. The rows of the band are turned into planes
// once each, into a ring of 2r + 1 rows, ahead of the output row that first
// needs them; an output row only overwrites rows already read in. The border
// rows repeat through the table of row pointers, not in the sums.
template <typename V, std::int32_t channels>
[[gnu::always_inline]] inline void gaussian_band_body(const double* taps, std::int32_t radius, Tfbitmap& bitmap,
                                                      std::int32_t x0, std::int32_t x1, tline_scratch& scratch)
{
    const std::int32_t w = x1 - x0;
    const std::int32_t h = bitmap.height();
    const std::int32_t span = 2 * radius;
    // 2r + 1 rows are exactly the rows one output row needs.
    const std::int32_t ring_rows = span + 1;
    const auto plane = std::size_t(w);
    scratch.ring.resize(std::size_t(ring_rows) * channels * plane);
    scratch.rows.resize(std::size_t(ring_rows));
    // Row y lives in slot y mod (2r + 1).
    const auto ring_row = [&](std::int32_t y) {
        return scratch.ring.data() + std::size_t(y % ring_rows) * channels * plane;
    };
    std::int32_t converted = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        // Converts rows up to y + r before output row y. Row y + r takes the slot of row y - r -
        // 1, which no output from y on needs; and row y is converted before being overwritten, so
        // blurred rows never feed the sums.
        for (; converted <= std::min(y + radius, h - 1); ++converted)
            to_planes<channels>(bitmap.pixel(x0, converted), w, ring_row(converted), plane);
        for (std::int32_t t = 0; t <= span; ++t)
            scratch.rows[std::size_t(t)] = ring_row(std::clamp(y + radius - t, 0, h - 1));
        sum_line<V, channels>(taps, span + 1, scratch.rows.data(), plane, w, bitmap.pixel(x0, y));
    }
}

template <typename V>
[[gnu::always_inline]] inline void gaussian_row_of(const double* taps, std::int32_t radius, std::uint8_t* pixels,
                                                   std::int32_t n, bool with_alpha, tline_scratch& scratch)
{
    // Without alpha only three planes are built and summed.
    if (with_alpha)
        gaussian_row_body<V, 4>(taps, radius, pixels, n, scratch);
    else
        gaussian_row_body<V, 3>(taps, radius, pixels, n, scratch);
}

template <typename V>
[[gnu::always_inline]] inline void gaussian_band_of(const double* taps, std::int32_t radius, Tfbitmap& bitmap,
                                                    std::int32_t x0, std::int32_t x1, bool with_alpha,
                                                    tline_scratch& scratch)
{
    if (with_alpha)
        gaussian_band_body<V, 4>(taps, radius, bitmap, x0, x1, scratch);
    else
        gaussian_band_body<V, 3>(taps, radius, bitmap, x0, x1, scratch);
}

// The row and column pass of one instruction set, called through pointers so the choice is made
// once per blur.
struct tgaussian_passes {
    void (*row)(const double*, std::int32_t, std::uint8_t*, std::int32_t, bool, tline_scratch&);
    void (*band)(const double*, std::int32_t, Tfbitmap&, std::int32_t, std::int32_t, bool, tline_scratch&);
};

void gaussian_row_portable(const double* taps, std::int32_t radius, std::uint8_t* pixels, std::int32_t n,
                           bool with_alpha, tline_scratch& scratch)
{
    gaussian_row_of<vdouble>(taps, radius, pixels, n, with_alpha, scratch);
}

void gaussian_band_portable(const double* taps, std::int32_t radius, Tfbitmap& bitmap, std::int32_t x0, std::int32_t x1,
                            bool with_alpha, tline_scratch& scratch)
{
    gaussian_band_of<vdouble>(taps, radius, bitmap, x0, x1, with_alpha, scratch);
}

#if defined(__x86_64__)
// Target attributes compile these copies with wider instructions inside this file; they run only
// when chosen at run time.
#define VELMORA_BLUR_AVX2 gnu::target("avx2")
#define VELMORA_BLUR_AVX512 gnu::target("avx512f")

[[VELMORA_BLUR_AVX2]] void gaussian_row_avx2(const double* taps, std::int32_t radius, std::uint8_t* pixels,
                                             std::int32_t n, bool with_alpha, tline_scratch& scratch)
{
    gaussian_row_of<vdouble>(taps, radius, pixels, n, with_alpha, scratch);
}

[[VELMORA_BLUR_AVX2]] void gaussian_band_avx2(const double* taps, std::int32_t radius, Tfbitmap& bitmap,
                                              std::int32_t x0, std::int32_t x1, bool with_alpha, tline_scratch& scratch)
{
    gaussian_band_of<vdouble>(taps, radius, bitmap, x0, x1, with_alpha, scratch);
}

[[VELMORA_BLUR_AVX512]] void gaussian_row_avx512(const double* taps, std::int32_t radius, std::uint8_t* pixels,
                                                 std::int32_t n, bool with_alpha, tline_scratch& scratch)
{
    // The 512-bit version works on eight doubles per vector instead of four.
    gaussian_row_of<voctet>(taps, radius, pixels, n, with_alpha, scratch);
}

[[VELMORA_BLUR_AVX512]] void gaussian_band_avx512(const double* taps, std::int32_t radius, Tfbitmap& bitmap,
                                                  std::int32_t x0, std::int32_t x1, bool with_alpha,
                                                  tline_scratch& scratch)
{
    gaussian_band_of<voctet>(taps, radius, bitmap, x0, x1, with_alpha, scratch);
}

tgaussian_passes gaussian_passes(tkernel_set set)
{
    // kernel_for picks one of the three pairs by `set`.
    return kernel_for(set, tgaussian_passes{gaussian_row_portable, gaussian_band_portable},
                      tgaussian_passes{gaussian_row_avx2, gaussian_band_avx2},
                      tgaussian_passes{gaussian_row_avx512, gaussian_band_avx512});
}

bool use_avx2()
{
    // Asks the processor once, on the first call, and keeps the answer.
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#else
tgaussian_passes gaussian_passes(tkernel_set)
{
    // Other architectures always get the portable pair.
    return {gaussian_row_portable, gaussian_band_portable};
}

bool use_avx2()
{
    return false;
}
#endif

std::vector<double> kernel_taps(const tgaussian_kernel& kernel)
{
    std::vector<double> taps;
    // 2r + 1 doubles in offset order -r..r.
    for (std::int32_t k = -kernel.radius; k <= kernel.radius; ++k)
        taps.push_back(kernel.weight(k));
    return taps;
}

} // namespace

void gaussian_line(const tgaussian_kernel& kernel, std::uint8_t* pixels, std::int32_t n, std::ptrdiff_t stride,
                   bool with_alpha)
{
    const std::vector<double> taps = kernel_taps(kernel);
    // Copies a line spaced `stride` bytes apart, a row or a column, into contiguous pixels so the
    // row pass can run on it, then copies the result back.
    std::vector<std::uint8_t> line(std::size_t(n) * 4);
    for (std::int32_t p = 0; p < n; ++p)
        std::memcpy(line.data() + 4 * p, pixels + p * stride, 4);
    tline_scratch scratch;
    gaussian_row_portable(taps.data(), kernel.radius, line.data(), n, with_alpha, scratch);
    for (std::int32_t p = 0; p < n; ++p)
        std::memcpy(pixels + p * stride, line.data() + 4 * p, 4);
}

void gaussian_blur(tdocument& doc, tcalque& target, bool with_alpha, std::int32_t extra_progress, float sigma,
                   tkernel_set set)
{
    if (with_alpha) {
        // Only a blur that spreads alpha grows the layer, by this margin on both axes, before
        // blurring.
        const std::int32_t margin = gaussian_margin(sigma);
        grow_layer(doc, target, margin, margin, target.left, target.top);
    }
    gaussian_blur_pixels(target.bitmap, with_alpha, extra_progress, sigma, set);
}

std::int32_t gaussian_margin(float sigma)
{
    // Truncated sigma plus one: sigma 2.5 gives 3.
    return std::int32_t(sigma) + 1;
}

void gaussian_blur_pixels(Tfbitmap& bitmap, bool with_alpha, std::int32_t extra_progress, float sigma, tkernel_set set)
{
    const tgaussian_kernel kernel = gaussian_kernel(sigma);
    const std::vector<double> taps = kernel_taps(kernel);
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    // Progress counts rows of the first pass and columns of the second; the scope opens even for
    // an empty bitmap.
    tprogress_scope progress(translate("@ch_rendering"), height + width + extra_progress);
    if (bitmap.empty())
        return;
    const tgaussian_passes passes = gaussian_passes(set);
    const std::int64_t taps_count = std::int64_t(taps.size());
    // The row pass runs over ranges of rows, each with its own scratch; the work estimate per row
    // is width times taps.
    rows_with_progress(0, height, std::int64_t(width) * taps_count, [&](std::int32_t first, std::int32_t last) {
        tline_scratch scratch;
        for (std::int32_t y = first; y < last; ++y)
            passes.row(taps.data(), kernel.radius, bitmap.row(y), width, with_alpha, scratch);
    });
    // Bands of columns narrow enough that their ring of rows stays in cache.
    constexpr std::int32_t band = 64;
    // Each step handles 16 bands, 1024 columns, then reports them. Example: width 2500 is 40
    // bands, reported as 1024, 1024 and 452 columns.
    constexpr std::int32_t bands_per_step = 16;
    const std::int32_t bands = (width + band - 1) / band;
    // The column pass reads the rows the row pass wrote, so it comes after it.
    for (std::int32_t first_band = 0; first_band < bands; first_band += bands_per_step) {
        const std::int32_t last_band = std::min(bands, first_band + bands_per_step);
        parallel_rows(first_band, last_band, std::int64_t(last_band - first_band) * band * height * taps_count,
                      [&](std::int32_t first, std::int32_t last) {
                          tline_scratch scratch;
                          for (std::int32_t b = first; b < last; ++b)
                              passes.band(taps.data(), kernel.radius, bitmap, b * band, std::min(width, (b + 1) * band),
                                          with_alpha, scratch);
                      });
        progress_step(std::min(width, last_band * band) - first_band * band);
    }
}

trect blur_rectangle(const Tfbitmap& target, const tadjust_area& area)
{
    // With a selection only its extent on the target is processed; otherwise all of it.
    return area.selection ? selection_extent_on_target(*area.selection, target, area.left, area.top) : target.bounds();
}

namespace {

// The blur's centre in target coordinates: the target's middle, or the
// middle of the selection's raster.
void blur_centre(std::int32_t width, std::int32_t height, const tadjust_area& area, std::int32_t& cx, std::int32_t& cy)
{
    if (area.selection) {
        // The area offset turns selection coordinates into target ones.
        cx = area.selection->left + area.selection->mask.width() / 2 - area.left;
        cy = area.selection->top + area.selection->mask.height() / 2 - area.top;
    } else {
        cx = width / 2;
        cy = height / 2;
    }
}

// Writes round(sum / count) to each channel, or with a selection the value
// mixed with the pixel's own by coverage.
template <typename Sum>
void write_average(const Sum* sums, std::int64_t count, const std::uint8_t* before, std::uint8_t* out, int coverage,
                   bool with_alpha)
{
    // Without alpha the alpha byte of `out` is left as it was.
    const int channels = with_alpha ? 4 : 3;
    for (int k = 0; k < channels; ++k) {
        std::int64_t v;
        if (coverage < 0) {
            // round(sum / count) in integers: the sums are whole numbers.
            const auto sum = static_cast<std::int64_t>(sums[k]);
            const std::int64_t q = sum / count;
            const std::int64_t twice_rest = 2 * (sum - q * count);
            // Round half to even without floating point. Example: sum 5, count 2: q 2 is even,
            // stays 2; sum 7, count 2: q 3 is odd, becomes 4.
            v = q + ((twice_rest > count || (twice_rest == count && (q & 1) != 0)) ? 1 : 0);
        } else {
            const long double mean = static_cast<long double>(sums[k]) / count;
            // The mean moves the pixel's own byte toward it by coverage / 255, rounded half to
            // even.
            v = round_half_even((mean - before[k]) * (coverage / 255.0L) + before[k]);
        }
        out[k] = std::uint8_t(std::clamp<std::int64_t>(v, 0, 255));
    }
}

// Runs pixel(x, y, coverage) over the processed rectangle; coverage is -1
// without a selection, pixels with coverage 0 are skipped.
template <typename Pixel>
void for_blur_pixels(const Tfbitmap& target, const tadjust_area& area, std::int64_t work_per_pixel, Pixel pixel)
{
    const trect rect = blur_rectangle(target, area);
    tprogress_scope progress(translate("@ch_rendering"), rect.height());
    rows_with_progress(rect.top, rect.bottom, std::int64_t(rect.width()) * work_per_pixel,
                       [&](std::int32_t first, std::int32_t last) {
                           for (std::int32_t y = first; y < last; ++y)
                               for (std::int32_t x = rect.left; x < rect.right; ++x) {
                                   int coverage = -1;
                                   if (area.selection) {
                                       // Coverage is looked up in selection coordinates, hence the
                                       // area offset.
                                       coverage = selection_coverage(*area.selection, x + area.left, y + area.top);
                                       if (coverage == 0)
                                           continue;
                                   }
                                   pixel(x, y, coverage);
                               }
                       });
}

} // namespace

void motion_blur(Tfbitmap& destination, const Tfbitmap& source, std::int32_t speed, std::int32_t angle, bool with_alpha,
                 const tadjust_area& area)
{
    // Speeds below 1 act as 1, so the walk has at least one entry.
    speed = std::max(speed, 1);
    const double radians = angle * std::numbers::pi / 180.0;
    // The walk aims along (-cos, sin) times speed, with y growing downward: angle 0 runs toward
    // smaller x.
    const auto dxl = std::int32_t(round_half_even(-std::cos(radians) * speed));
    const auto dyl = std::int32_t(round_half_even(std::sin(radians) * speed));
    // The walk is the same from every pixel: list its offsets once. Its
    // values are small integers, exact in any precision.
    const bool y_major = std::abs(dxl) < std::abs(dyl);
    const std::int32_t major = std::max(std::abs(dxl), std::abs(dyl));
    const std::int32_t minor = std::min(std::abs(dxl), std::abs(dyl));
    const std::int32_t step_x = (dxl > 0) - (dxl < 0);
    const std::int32_t step_y = (dyl > 0) - (dyl < 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> walk;
    // A line walk over the major axis with an error term stepping the minor axis. Example: angle
    // 27, speed 5 gives dxl -4, dyl 2 and the walk (0,0), (-1,1), (-2,1), (-3,2), (-4,2).
    std::int32_t wx = 0, wy = 0, error = 2 * minor - major;
    // Exactly `speed` offsets, the first always (0,0).
    for (std::int32_t i = 0; i < speed; ++i) {
        walk.emplace_back(wx, wy);
        while (error >= 0 && major > 0) {
            (y_major ? wx : wy) += y_major ? step_x : step_y;
            error -= 2 * major;
        }
        (y_major ? wy : wx) += y_major ? step_y : step_x;
        error += 2 * minor;
    }
    const trect rect = blur_rectangle(destination, area);
    for_blur_pixels(destination, area, speed, [&](std::int32_t x, std::int32_t y, int coverage) {
        std::int64_t sums[4] = {0, 0, 0, 0};
        std::int64_t count = 0;
        for (const auto& [ox, oy] : walk) {
            const std::int32_t sx = x + ox;
            const std::int32_t sy = y + oy;
            // The walk stops at the first sample outside the rectangle, so pixels near the edge
            // average fewer samples.
            if (sx < rect.left || sx >= rect.right || sy < rect.top || sy >= rect.bottom)
                break;
            const std::uint8_t* p = source.pixel(sx, sy);
            for (int k = 0; k < 4; ++k)
                sums[k] += p[k];
            ++count;
        }
        // The first offset (0,0) lies inside the rectangle, so count is at least 1 here.
        write_average(sums, count, source.pixel(x, y), destination.pixel(x, y), coverage, with_alpha);
    });
}

void zoom_blur(Tfbitmap& destination, const Tfbitmap& source, std::int32_t samples, bool with_alpha,
               const tadjust_area& area)
{
    std::int32_t cx = 0, cy = 0;
    blur_centre(destination.width(), destination.height(), area, cx, cy);
    const trect rect = blur_rectangle(destination, area);
    const double dw = rect.width() - 1;
    const double dh = rect.height() - 1;
    // Half the diagonal divided by 50000. Example: a 1001 x 1001 rectangle gives about 0.01414, so
    // ten samples reach scale 1.127.
    const auto step = float(std::sqrt(dh * dh + dw * dw) / 2 / 50000);
    std::vector<double> scales;
    for (std::int32_t v = 0; v < samples; ++v)
        scales.push_back(double(1.0f + float(v) * step));
    for_blur_pixels(destination, area, samples, [&](std::int32_t x, std::int32_t y, int coverage) {
        std::int64_t sums[4] = {0, 0, 0, 0};
        std::int64_t count = 0;
        for (const double s : scales) {
            // Scaling the offset from the centre samples outward along the line through it.
            const double sx = (x - cx) * s + cx;
            const double sy = (y - cy) * s + cy;
            // Out-of-range samples are skipped, not ended on: later scales may not come back in,
            // but nothing assumes so.
            if (sx < rect.left || sx > rect.right - 1 || sy < rect.top || sy > rect.bottom - 1)
                continue;
            const std::uint8_t* p = source.pixel(round_half_even_non_negative(sx), round_half_even_non_negative(sy));
            for (int k = 0; k < 4; ++k)
                sums[k] += p[k];
            ++count;
        }
        // Without samples (samples of 0 or less) the destination pixel is left as it was.
        if (count > 0)
            write_average(sums, count, source.pixel(x, y), destination.pixel(x, y), coverage, with_alpha);
    });
}

namespace {

struct tradial_setup {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::int32_t samples = 0;
};

tradial_setup radial_setup(std::int32_t width, std::int32_t height, const tadjust_area& area, std::int32_t angle)
{
    tradial_setup setup;
    blur_centre(width, height, area, setup.cx, setup.cy);
    // The larger distance from the centre to either edge on each axis, so r0 reaches the farthest
    // corner.
    const double mx = std::max(width - setup.cx, setup.cx);
    const double my = std::max(height - setup.cy, setup.cy);
    const double r0 = std::sqrt(mx * mx + my * my);
    const double radians = angle * std::numbers::pi / 180.0;
    // Example: 800 x 600 without a selection at 10 degrees: r0 500, 4 x 22.36 x 0.1745 + 2 gives
    // 17.61, so 18 samples.
    setup.samples = std::int32_t(round_half_even(std::sqrt(r0) * 4 * radians + 2));
    return setup;
}

} // namespace

std::int32_t radial_blur_samples(std::int32_t width, std::int32_t height, const tadjust_area& area, std::int32_t angle)
{
    return radial_setup(width, height, area, angle).samples;
}

namespace {

// Rotation tables in both precisions, the number of angles, the centre and the rectangle samples
// must fall inside.
struct tradial_tables {
    const double* cosines;
    const double* sines;
    const long double* cosines_extended;
    const long double* sines_extended;
    std::int32_t n;
    std::int32_t cx;
    std::int32_t cy;
    trect rect;
};

// Sample positions are first computed in double precision. They stray from
// the extended ones by far less than 1e-9, so only a position that close to
// a whole number (a bound) or a half (a rounding tie) can decide otherwise;
// those few are computed again as written, in extended precision.
constexpr double position_margin = 1e-7;
// Exact for magnitudes below 2^51, where the sum has a unit step.
constexpr double round_shift = 0x1.8p52; // adding it rounds to nearest, ties to even

[[gnu::always_inline]] inline void add_sample(const Tfbitmap& source, std::int32_t px, std::int32_t py,
                                              std::int64_t* sums, std::int64_t& count)
{
    const std::uint8_t* p = source.pixel(px, py);
    for (int c = 0; c < 4; ++c)
        sums[c] += p[c];
    ++count;
}

[[gnu::always_inline]] inline void radial_sample(const tradial_tables& t, const Tfbitmap& source, std::int32_t x,
                                                 std::int32_t y, std::int32_t k, std::int64_t* sums,
                                                 std::int64_t& count)
{
    // Bounds are whole numbers and ties lie at halves, so only positions within the margin of
    // either can be decided differently by the extended computation.
    const auto risky = [](double v, double& nearest) {
        nearest = (v + round_shift) - round_shift;
        const double distance = std::fabs(v - nearest);
        return distance < position_margin || std::fabs(distance - 0.5) < position_margin;
    };
    const double dxd = x - t.cx;
    const double dyd = y - t.cy;
    // Rotates the offset from the centre by the table's angle and adds the centre back.
    const double xd = dxd * t.cosines[k] + dyd * t.sines[k] + t.cx;
    const double yd = t.cy - dxd * t.sines[k] + dyd * t.cosines[k];
    double rx, ry;
    if (!risky(xd, rx) && !risky(yd, ry)) {
        if (xd < t.rect.left || xd > t.rect.right - 1 || yd < t.rect.top || yd > t.rect.bottom - 1)
            return;
        // Safe positions use the double rounding already computed.
        add_sample(source, std::int32_t(rx), std::int32_t(ry), sums, count);
        return;
    }
    const long double dx = x - t.cx;
    const long double dy = y - t.cy;
    // The same rotation, with the long double tables.
    const long double sx = dx * t.cosines_extended[k] + dy * t.sines_extended[k] + t.cx;
    const long double sy = t.cy - dx * t.sines_extended[k] + dy * t.cosines_extended[k];
    if (sx < t.rect.left || sx > t.rect.right - 1 || sy < t.rect.top || sy > t.rect.bottom - 1)
        return;
    add_sample(source, round_half_even_non_negative(sx), round_half_even_non_negative(sy), sums, count);
}

// Four angles at a time; a group with any position near a bound or a tie
// goes through the one-at-a-time path.
[[gnu::always_inline]] inline void radial_sums_body(const tradial_tables& t, const Tfbitmap& source, std::int32_t x,
                                                    std::int32_t y, std::int64_t* sums, std::int64_t& count)
{
    const double dxd = x - t.cx;
    const double dyd = y - t.cy;
    const vdouble dxv = vdouble{} + dxd, dyv = vdouble{} + dyd;
    const vdouble cxv = vdouble{} + double(t.cx), cyv = vdouble{} + double(t.cy);
    const vdouble left = vdouble{} + double(t.rect.left), right = vdouble{} + double(t.rect.right - 1);
    const vdouble top = vdouble{} + double(t.rect.top), bottom = vdouble{} + double(t.rect.bottom - 1);
    std::int32_t k = 0;
    for (; k + 4 <= t.n; k += 4) {
        const vdouble c = load_quad(t.cosines + k);
        const vdouble s = load_quad(t.sines + k);
        const vdouble xd = dxv * c + dyv * s + cxv;
        const vdouble yd = cyv - dxv * s + dyv * c;
        const vdouble rx = (xd + round_shift) - round_shift;
        // Rounds all four positions to nearest, ties to even, as risky does.
        const vdouble ry = (yd + round_shift) - round_shift;
        vdouble ex = xd - rx, ey = yd - ry;
        ex = ex < 0 ? -ex : ex;
        ey = ey < 0 ? -ey : ey;
        const vdouble hx = ex - 0.5, hy = ey - 0.5;
        using vmask = std::int64_t __attribute__((vector_size(4 * sizeof(std::int64_t))));
        // Vector comparisons give all-ones lanes for true, so or-ing them flags any lane near a
        // bound or tie.
        const vmask risky = (ex < position_margin) | (ey < position_margin) |
                            ((hx < position_margin) & (hx > -position_margin)) |
                            ((hy < position_margin) & (hy > -position_margin));
        // A flagged group goes entirely through the careful path; the sums are integers, so order
        // does not matter.
        if ((risky[0] | risky[1] | risky[2] | risky[3]) != 0) {
            for (std::int32_t j = k; j < k + 4; ++j)
                radial_sample(t, source, x, y, j, sums, count);
            continue;
        }
        // Only in-range lanes add a sample, in lane order.
        const vmask inside = (xd >= left) & (xd <= right) & (yd >= top) & (yd <= bottom);
        for (int lane = 0; lane < 4; ++lane)
            if (inside[lane])
                add_sample(source, std::int32_t(rx[lane]), std::int32_t(ry[lane]), sums, count);
    }
    // The angles left when n is not a multiple of four.
    for (; k < t.n; ++k)
        radial_sample(t, source, x, y, k, sums, count);
}

void radial_sums_portable(const tradial_tables& t, const Tfbitmap& source, std::int32_t x, std::int32_t y,
                          std::int64_t* sums, std::int64_t& count)
{
    radial_sums_body(t, source, x, y, sums, count);
}

#if defined(__x86_64__)
// The same body compiled for AVX2, picked by use_avx2.
[[gnu::target("avx2")]] void radial_sums_avx2(const tradial_tables& t, const Tfbitmap& source, std::int32_t x,
                                              std::int32_t y, std::int64_t* sums, std::int64_t& count)
{
    radial_sums_body(t, source, x, y, sums, count);
}
#else
// Elsewhere use_avx2 returns false, so this copy is never picked.
void radial_sums_avx2(const tradial_tables& t, const Tfbitmap& source, std::int32_t x, std::int32_t y,
                      std::int64_t* sums, std::int64_t& count)
{
    radial_sums_body(t, source, x, y, sums, count);
}
#endif

} // namespace

void radial_blur(Tfbitmap& destination, const Tfbitmap& source, std::int32_t angle, bool with_alpha,
                 const tadjust_area& area)
{
    const tradial_setup setup = radial_setup(destination.width(), destination.height(), area, angle);
    // At least two angles, so n - 1 is never zero.
    const std::int32_t n = std::max(setup.samples, 2);
    const long double radians = angle * std::numbers::pi_v<long double> / 180;
    const long double d = radians / (n - 1);
    std::vector<long double> cosines, sines;
    for (std::int32_t k = 0; k < n; ++k) {
        // Angles spread evenly, symmetric around 0. Example: n = 18 at 10 degrees runs from -5 to
        // +5 degrees in steps of 10/17.
        const long double phi = k * d - (n - 1) * d / 2;
        cosines.push_back(std::cos(phi));
        sines.push_back(std::sin(phi));
    }
    // Double copies for the fast path; the long double tables stay for rechecks.
    const std::vector<double> cosines_d(cosines.begin(), cosines.end());
    const std::vector<double> sines_d(sines.begin(), sines.end());
    const tradial_tables tables{cosines_d.data(),
                                sines_d.data(),
                                cosines.data(),
                                sines.data(),
                                n,
                                setup.cx,
                                setup.cy,
                                blur_rectangle(destination, area)};
    // The sampling routine is chosen once per blur, not per pixel.
    const auto sums_of = use_avx2() ? radial_sums_avx2 : radial_sums_portable;
    for_blur_pixels(destination, area, n, [&](std::int32_t x, std::int32_t y, int coverage) {
        // Sums of bytes are whole numbers: exact in integers as in extended precision.
        std::int64_t sums[4] = {0, 0, 0, 0};
        std::int64_t count = 0;
        sums_of(tables, source, x, y, sums, count);
        // A pixel whose every sample falls outside keeps its destination value.
        if (count > 0)
            write_average(sums, count, source.pixel(x, y), destination.pixel(x, y), coverage, with_alpha);
    });
}

std::int32_t motion_dial_angle(double dx, double dy)
{
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0)
        return 0;
    // The clamp keeps rounding in dx / length from leaving acos's domain; the sign of dy then
    // picks the half.
    double degrees = std::acos(std::clamp(dx / length, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    if (dy > 0)
        degrees = -degrees;
    auto angle = std::int32_t(round_half_even(degrees));
    // Negative angles wrap, so results run from 0 to 359. Example: (0, 1) gives -90, then 270.
    if (angle < 0)
        angle += 360;
    return angle;
}

} // namespace velmora
