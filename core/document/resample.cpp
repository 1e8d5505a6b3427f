#include "core/document/resample.h"

#include "core/document/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <type_traits>
#include <vector>

namespace velmora {

namespace {

constexpr std::array<tresample_filter_info, 7> filters = {{
    {"Box", 0.5f},
    {"Triangle", 1.0f},
    {"Hermite", 1.0f},
    {"Bell", 1.5f},
    {"B-Spline", 2.0f},
    {"Lanczos3", 3.0f},
    {"Mitchell", 2.0f},
}};

float sinc(float t)
{
    if (t == 0.0f)
        return 1.0f;
    const float x = std::numbers::pi_v<float> * t;
    return std::sin(x) / x;
}

// Source indices and weights that make one destination pixel.
struct tcontributors {
    std::vector<std::int32_t> index;
    std::vector<float> weight;
    std::vector<std::size_t> first;    // per destination pixel, into index/weight; one extra at the end
    std::vector<std::int32_t> lowest;  // per destination pixel, its smallest source index
    std::vector<std::int32_t> highest; // and its largest
};

// Reflects an index that falls outside 0..size-1 back inside: -j before the
// start, 2 * size - 1 - j after the end. Windows wider than the source (a
// few pixels scaled with a wide kernel) can reflect past the other edge;
// those are held at it rather than read outside the raster.
std::int32_t mirror(std::int32_t j, std::int32_t size)
{
    if (j < 0)
        j = -j;
    if (j >= size)
        j = 2 * size - 1 - j;
    return std::clamp(j, 0, size - 1);
}

tcontributors contributors(std::int32_t source_size, std::int32_t destination_size, tresample_filter filter)
{
    const float support = resample_filter_info(filter).support;
    const float scale = float(destination_size) / float(source_size);
    tcontributors c;
    c.first.reserve(std::size_t(destination_size) + 1);
    c.lowest.reserve(std::size_t(destination_size));
    c.highest.reserve(std::size_t(destination_size));
    const float widest_reach = scale >= 1.0f ? support : support / scale;
    const auto taps = std::size_t(destination_size) * std::size_t(2 * std::ceil(widest_reach) + 2);
    c.index.reserve(taps);
    c.weight.reserve(taps);
    for (std::int32_t i = 0; i < destination_size; ++i) {
        c.first.push_back(c.index.size());
        const float centre = float(i) / scale;
        const float reach = scale >= 1.0f ? support : support / scale;
        const float stretch = scale >= 1.0f ? 1.0f : 1.0f / scale;
        const auto left = std::int32_t(std::floor(centre - reach));
        const auto right = std::int32_t(std::ceil(centre + reach));
        for (std::int32_t j = left; j <= right; ++j) {
            const float weight = scale >= 1.0f ? resample_kernel(filter, centre - float(j))
                                               : resample_kernel(filter, (centre - float(j)) / stretch) / stretch;
            if (weight == 0.0f)
                continue;
            c.index.push_back(mirror(j, source_size));
            c.weight.push_back(weight);
        }
        const auto window = std::minmax_element(c.index.begin() + std::ptrdiff_t(c.first.back()), c.index.end());
        c.lowest.push_back(window.first == c.index.end() ? 0 : *window.first);
        c.highest.push_back(window.second == c.index.end() ? -1 : *window.second);
    }
    c.first.push_back(c.index.size());
    return c;
}

// Four channels of one pixel, in single precision.
using tpixel4 = float __attribute__((vector_size(16)));

tpixel4 load_pixel(const std::uint8_t* p)
{
    return tpixel4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}

// Clamps to 0..255 and rounds halves to even: adding and taking away 2^23
// rounds a float below 2^22 to an integer, halves to even.
void store_pixel(const tpixel4& sum, std::uint8_t* out, int channels)
{
    const tpixel4 clamped = sum > 255.0f ? 255.0f : (sum < 0.0f ? 0.0f : sum);
    const tpixel4 rounded = (clamped + 8388608.0f) - 8388608.0f;
    for (int c = 0; c < channels; ++c)
        out[c] = std::uint8_t(rounded[c]);
}

// What the two passes need of a raster's pixels: the sums they add in
// single precision, loading a pixel and storing a sum.
struct tbgra_pixels {
    using raster = Tfbitmap;
    using sum = tpixel4;
    int channels; // 4, or 3 to leave alpha alone

    static sum load(const std::uint8_t* row, std::size_t x) { return load_pixel(row + 4 * x); }
    void store(const sum& value, std::uint8_t* row, std::size_t x) const { store_pixel(value, row + 4 * x, channels); }
};

struct tgrey_pixels {
    using raster = tgrey_plane;
    using sum = float;

    static sum load(const std::uint8_t* row, std::size_t x) { return float(row[x]); }
    // As store_pixel does for one channel.
    static void store(float value, std::uint8_t* row, std::size_t x)
    {
        const float clamped = value > 255.0f ? 255.0f : (value < 0.0f ? 0.0f : value);
        row[x] = std::uint8_t((clamped + 8388608.0f) - 8388608.0f);
    }
};

// Where a row of a mask is 0 and where 255: all 0 outside [nonzero_first,
// nonzero_last], all 255 in [full_first, full_last] (the row's first run of
// 255, empty when full_first > full_last).
struct tmask_row {
    std::int32_t nonzero_first;
    std::int32_t nonzero_last;
    std::int32_t full_first;
    std::int32_t full_last;
};

// The end of the run of `value` that starts at `from`: the first index at or
// after it holding another value, or `size`. Eight values at a time, since the
// runs of a mask are long.
std::int32_t run_end(const std::uint8_t* values, std::int32_t from, std::int32_t size, std::uint8_t value)
{
    const std::uint64_t eight = 0x0101010101010101u * value;
    std::int32_t i = from;
    for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, values + i, sizeof word);
        if (word != eight)
            break;
    }
    while (i < size && values[i] == value)
        ++i;
    return i;
}

// The start of the run of `value` that ends just before `end`.
std::int32_t run_start(const std::uint8_t* values, std::int32_t end, std::uint8_t value)
{
    const std::uint64_t eight = 0x0101010101010101u * value;
    std::int32_t i = end;
    for (std::uint64_t word; i >= 8; i -= 8) {
        std::memcpy(&word, values + i - 8, sizeof word);
        if (word != eight)
            break;
    }
    while (i > 0 && values[i - 1] == value)
        --i;
    return i;
}

tmask_row mask_row(const std::uint8_t* values, std::int32_t size)
{
    tmask_row row{};
    row.nonzero_first = run_end(values, 0, size, 0);
    row.nonzero_last = run_start(values, size, 0) - 1;
    row.full_first = std::int32_t(std::find(values + row.nonzero_first, values + size, std::uint8_t(255)) - values);
    row.full_last = run_end(values, row.full_first, size, 255) - 1;
    return row;
}

// What each destination pixel of a window becomes when every source pixel in
// it is 255, summed in the window's order as the passes sum.
std::vector<std::uint8_t> full_results(const tcontributors& c)
{
    std::vector<std::uint8_t> results(c.lowest.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        float total = 0;
        for (std::size_t k = c.first[i]; k < c.first[i + 1]; ++k)
            total += c.weight[k] * 255.0f;
        tgrey_pixels::store(total, results.data(), i);
    }
    return results;
}

// The rows pass on one source row: w pixels into w2. Each scratch belongs to
// one thread.
template <typename Pixels> class trow_filter {
public:
    using sum = typename Pixels::sum;

    trow_filter(const tcontributors& across, const Pixels& pixels, std::int32_t source_width)
        : across_(across), pixels_(pixels), loaded_(std::size_t(source_width)), summed_(across.lowest.size())
    {
        std::iota(summed_.begin(), summed_.end(), 0);
        if constexpr (masks)
            full_ = full_results(across);
    }

    void operator()(const std::uint8_t* src, std::uint8_t* out)
    {
        for (std::size_t x = 0; x < loaded_.size(); ++x)
            loaded_[x] = pixels_.load(src, x);
        std::size_t sums = summed_.size();
        if constexpr (masks) {
            // A window that sees only 0 or only 255 needs no sum: such
            // pixels are written here, without a branch, and the others
            // listed. Every bound is a local, which the byte stores cannot alias.
            const tmask_row runs = mask_row(src, std::int32_t(loaded_.size()));
            const std::int32_t* const lowest = across_.lowest.data();
            const std::int32_t* const highest = across_.highest.data();
            const std::uint8_t* const full = full_.data();
            std::int32_t* const listed = summed_.data();
            const auto count = std::int32_t(summed_.size());
            sums = 0;
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t low = lowest[i], high = highest[i];
                const bool empty = (high < runs.nonzero_first) | (low > runs.nonzero_last);
                const bool whole = (low >= runs.full_first) & (high <= runs.full_last);
                out[i] = whole ? full[i] : 0;
                listed[sums] = i;
                sums += !(empty | whole);
            }
        }
        for (std::size_t n = 0; n < sums; ++n) {
            const auto i = std::size_t(summed_[n]);
            sum total{};
            for (std::size_t k = across_.first[i]; k < across_.first[i + 1]; ++k)
                total += across_.weight[k] * loaded_[std::size_t(across_.index[k])];
            pixels_.store(total, out, i);
        }
    }

private:
    // Masks are mostly 0 and 255, which the windows can skip.
    static constexpr bool masks = std::is_same_v<typename Pixels::raster, tgrey_plane>;

    const tcontributors& across_;
    const Pixels& pixels_;
    std::vector<sum> loaded_;
    std::vector<std::int32_t> summed_; // the destination pixels of a row that need a sum, in order
    std::vector<std::uint8_t> full_;   // masks only: each pixel of a window that sees only 255
};

// The rows of the rows pass that the columns pass reads, as sums, made when
// first asked for: a band of destination rows needs only the few its windows
// cover, so the w2 x h result of the rows pass never exists whole. Each row is
// read by several destination rows and made once while it stays among the
// `count` kept last.
class tfiltered_rows {
public:
    tfiltered_rows(const Tfbitmap& source, const tcontributors& across, const tbgra_pixels& pixels, std::size_t count)
        : source_(source), filter_(across, pixels, source.width()), filtered_(across.lowest.size() * 4),
          rows_(count, std::vector<tpixel4>(across.lowest.size())), index_(count, -1), used_(count)
    {
        // Alpha, when it is left alone, comes out opaque.
        for (std::size_t alpha = 3; alpha < filtered_.size(); alpha += 4)
            filtered_[alpha] = pixels.channels == 3 ? 255 : 0;
    }

    const tpixel4* row(std::int32_t y)
    {
        ++tick_;
        std::size_t slot = 0;
        for (std::size_t i = 0; i < index_.size(); ++i) {
            if (index_[i] == y) {
                used_[i] = tick_;
                return rows_[i].data();
            }
            if (used_[i] < used_[slot])
                slot = i;
        }
        filter_(source_.row(y), filtered_.data());
        std::vector<tpixel4>& loaded = rows_[slot];
        for (std::size_t x = 0; x < loaded.size(); ++x)
            loaded[x] = tbgra_pixels::load(filtered_.data(), x);
        index_[slot] = y;
        used_[slot] = tick_;
        return loaded.data();
    }

private:
    const Tfbitmap& source_;
    trow_filter<tbgra_pixels> filter_;
    std::vector<std::uint8_t> filtered_; // one row as the rows pass stores it
    std::vector<std::vector<tpixel4>> rows_;
    std::vector<std::int32_t> index_; // the source row each holds, -1 for none yet
    std::vector<std::uint64_t> used_; // when each was last asked for
    std::uint64_t tick_ = 0;
};

// The two passes on a colour raster, the rows pass made band by band as the
// columns pass reaches it.
void resample_colour(const Tfbitmap& source, Tfbitmap& destination, tresample_filter filter, const tbgra_pixels& pixels)
{
    const std::int32_t w = source.width(), h = source.height();
    const std::int32_t w2 = destination.width(), h2 = destination.height();
    if (destination.empty())
        return;
    if (source.empty()) {
        destination.fill_pixels(0, 0, 0, 0);
        return;
    }
    const tcontributors across = contributors(w, w2, filter);
    const tcontributors down = contributors(h, h2, filter);
    std::size_t widest_window = 0;
    for (std::size_t y = 0; y + 1 < down.first.size(); ++y)
        widest_window = std::max(widest_window, down.first[y + 1] - down.first[y]);
    // Each destination row adds its source rows in window order, so every
    // pixel sums in the same order as a column-by-column pass would.
    parallel_rows(0, h2, std::int64_t(w2) * (h + h2) * 8, [&](std::int32_t first, std::int32_t last) {
        std::vector<tpixel4> sums(static_cast<std::size_t>(w2));
        tfiltered_rows filtered(source, across, pixels, widest_window + 1);
        for (std::int32_t y = first; y < last; ++y) {
            std::fill(sums.begin(), sums.end(), tpixel4{});
            for (std::size_t k = down.first[std::size_t(y)]; k < down.first[std::size_t(y) + 1]; ++k) {
                const tpixel4* src = filtered.row(down.index[k]);
                const float weight = down.weight[k];
                for (std::size_t x = 0; x < std::size_t(w2); ++x)
                    sums[x] += weight * src[x];
            }
            std::uint8_t* out = destination.row(y);
            for (std::size_t x = 0; x < std::size_t(w2); ++x)
                pixels.store(sums[x], out, x);
        }
    });
}

// The same on masks, through a whole rows pass in `work`: the columns pass
// skips what each window sees as only 0 or only 255, which it learns from
// whole rows.
void resample_mask(const tgrey_plane& source, tgrey_plane& destination, tresample_filter filter, tgrey_plane& work)
{
    const std::int32_t w = source.width(), h = source.height();
    const std::int32_t w2 = destination.width(), h2 = destination.height();
    if (destination.empty())
        return;
    if (source.empty()) {
        destination = tgrey_plane(w2, h2);
        return;
    }
    const tgrey_pixels pixels;

    // Rows: source w x h into work w2 x h.
    const tcontributors across = contributors(w, w2, filter);
    work.reset(w2, h);
    parallel_rows(0, h, std::int64_t(w2) * h * 8, [&](std::int32_t first, std::int32_t last) {
        trow_filter<tgrey_pixels> filter_row(across, pixels, w);
        for (std::int32_t y = first; y < last; ++y)
            filter_row(source.row(y), work.row(y));
    });

    // Columns: work w2 x h into destination w2 x h2, in the order resample_colour sums.
    const tcontributors down = contributors(h, h2, filter);
    std::vector<tmask_row> work_rows;
    for (std::int32_t y = 0; y < h; ++y)
        work_rows.push_back(mask_row(work.row(y), w2));
    const std::vector<std::uint8_t> full_down = full_results(down);
    parallel_rows(0, h2, std::int64_t(w2) * h2 * 8, [&](std::int32_t first, std::int32_t last) {
        std::vector<float> sums(static_cast<std::size_t>(w2));
        for (std::int32_t y = first; y < last; ++y) {
            const std::size_t taps = down.first[std::size_t(y)], taps_end = down.first[std::size_t(y) + 1];
            std::uint8_t* out = destination.row(y);
            // Sums the columns [from, to).
            const auto add_columns = [&](std::int32_t from, std::int32_t to) {
                std::fill(sums.begin() + from, sums.begin() + std::max(from, to), 0.0f);
                for (std::size_t k = taps; k < taps_end; ++k) {
                    const std::uint8_t* src = work.row(down.index[k]);
                    const float weight = down.weight[k];
                    for (auto x = std::size_t(from); x < std::size_t(std::max(from, to)); ++x)
                        sums[x] += weight * pixels.load(src, x);
                }
                for (std::int32_t x = from; x < to; ++x)
                    pixels.store(sums[std::size_t(x)], out, std::size_t(x));
            };
            // Columns where every row of the window is 0, or every one 255, need no sum.
            tmask_row seen{w2, -1, 0, w2 - 1};
            for (std::size_t k = taps; k < taps_end; ++k) {
                const tmask_row& row = work_rows[std::size_t(down.index[k])];
                seen = {std::min(seen.nonzero_first, row.nonzero_first), std::max(seen.nonzero_last, row.nonzero_last),
                        std::max(seen.full_first, row.full_first), std::min(seen.full_last, row.full_last)};
            }
            const std::int32_t nonzero_end = std::max(seen.nonzero_first, seen.nonzero_last + 1);
            std::fill(out, out + std::min(seen.nonzero_first, w2), std::uint8_t(0));
            std::fill(out + std::min(nonzero_end, w2), out + w2, std::uint8_t(0));
            if (seen.full_first > seen.full_last || taps == taps_end) {
                add_columns(seen.nonzero_first, nonzero_end);
                continue;
            }
            add_columns(seen.nonzero_first, seen.full_first);
            std::fill(out + seen.full_first, out + seen.full_last + 1, full_down[std::size_t(y)]);
            add_columns(seen.full_last + 1, nonzero_end);
        }
    });
}

} // namespace

const tresample_filter_info& resample_filter_info(tresample_filter filter)
{
    return filters[std::size_t(filter)];
}

const tresample_filter_info* find_resample_filter(std::string_view name, tresample_filter* filter)
{
    for (std::size_t i = 0; i < filters.size(); ++i)
        if (filters[i].name == name) {
            if (filter)
                *filter = tresample_filter(i);
            return &filters[i];
        }
    return nullptr;
}

float resample_kernel(tresample_filter filter, float x)
{
    const float a = std::fabs(x);
    switch (filter) {
    case tresample_filter::box: return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
    case tresample_filter::triangle: return a < 1.0f ? 1.0f - a : 0.0f;
    case tresample_filter::hermite: return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
    case tresample_filter::bell:
        if (a < 0.5f)
            return 0.75f - a * a;
        if (a < 1.5f)
            return 0.5f * (a - 1.5f) * (a - 1.5f);
        return 0.0f;
    case tresample_filter::b_spline:
        if (a < 1.0f)
            return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
        if (a < 2.0f)
            return (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
        return 0.0f;
    case tresample_filter::lanczos3: return a < 3.0f ? sinc(a) * sinc(a / 3.0f) : 0.0f;
    case tresample_filter::mitchell:
        if (a < 1.0f)
            return (7.0f * a * a * a - 12.0f * a * a + 16.0f / 3.0f) / 6.0f;
        if (a < 2.0f)
            return (-(7.0f / 3.0f) * a * a * a + 12.0f * a * a - 20.0f * a + 32.0f / 3.0f) / 6.0f;
        return 0.0f;
    }
    return 0.0f;
}

void resample(const Tfbitmap& source, Tfbitmap& destination, tresample_filter filter)
{
    resample_colour(source, destination, filter, tbgra_pixels{4});
}

void resample_24(Tfbitmap& source, Tfbitmap& destination, tresample_filter filter)
{
    make_opaque(source);
    resample_colour(source, destination, filter, tbgra_pixels{3});
    make_opaque(destination);
}

void resample(const tgrey_plane& source, tgrey_plane& destination, tresample_filter filter, tgrey_plane& work)
{
    resample_mask(source, destination, filter, work);
}

void resample(const tgrey_plane& source, tgrey_plane& destination, tresample_filter filter)
{
    tgrey_plane work;
    resample(source, destination, filter, work);
}

} // namespace velmora
