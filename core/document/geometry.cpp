#include "core/document/geometry.h"

#include "core/document/parallel.h"
#include "core/document/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

namespace {

// Pixels move as whole 32-bit words.
std::uint32_t* pixel_words(Tfbitmap& bitmap, std::int32_t y)
{
    return reinterpret_cast<std::uint32_t*>(bitmap.row(y));
}
const std::uint32_t* pixel_words(const Tfbitmap& bitmap, std::int32_t y)
{
    return reinterpret_cast<const std::uint32_t*>(bitmap.row(y));
}

// The quarter turns walk the source in square tiles, so that the rows a tile
// writes stay in the cache while it is read, and move 4 x 4 blocks of
// pixels through registers. Tiles of 256 give each turned row a kilobyte, a
// run of whole cache lines, at a time; smaller ones were measurably slower.
constexpr std::int32_t tile = 256;

// Writes source pixel (x, y) of a w x h raster to its place in the turned one.
void turn_pixel(const Tfbitmap& source, Tfbitmap& turned, std::int32_t x, std::int32_t y, bool clockwise)
{
    const std::int32_t w = source.width(), h = source.height();
    if (clockwise)
        pixel_words(turned, x)[h - 1 - y] = pixel_words(source, y)[x];
    else
        pixel_words(turned, w - 1 - x)[y] = pixel_words(source, y)[x];
}

// Turns the 4 x 4 block at (x, y): its columns become rows of the result.
void turn_block(const Tfbitmap& source, Tfbitmap& turned, std::int32_t x, std::int32_t y, bool clockwise)
{
    const std::int32_t w = source.width(), h = source.height();
#if defined(__x86_64__)
    __m128 r0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_words(source, y) + x)));
    __m128 r1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_words(source, y + 1) + x)));
    __m128 r2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_words(source, y + 2) + x)));
    __m128 r3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_words(source, y + 3) + x)));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 columns[4] = {r0, r1, r2, r3};
    for (std::int32_t c = 0; c < 4; ++c) {
        if (clockwise)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel_words(turned, x + c) + (h - 4 - y)),
                             _mm_shuffle_epi32(_mm_castps_si128(columns[c]), 0x1B));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel_words(turned, w - 1 - x - c) + y),
                             _mm_castps_si128(columns[c]));
    }
#else
    for (std::int32_t r = 0; r < 4; ++r)
        for (std::int32_t c = 0; c < 4; ++c)
            turn_pixel(source, turned, x + c, y + r, clockwise);
#endif
}

Tfbitmap quarter_turn(const Tfbitmap& source, bool clockwise)
{
    const std::int32_t w = source.width(), h = source.height();
    Tfbitmap turned(h, w);
    parallel_rows(0, (h + tile - 1) / tile, std::int64_t(w) * h, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y0 = first * tile; y0 < std::min(h, last * tile); y0 += tile)
            for (std::int32_t x0 = 0; x0 < w; x0 += tile) {
                const std::int32_t y1 = std::min(h, y0 + tile), x1 = std::min(w, x0 + tile);
                // Whole blocks, then the rows and columns left over at the edges.
                const std::int32_t block_y1 = y0 + (y1 - y0) / 4 * 4, block_x1 = x0 + (x1 - x0) / 4 * 4;
                for (std::int32_t y = y0; y < block_y1; y += 4)
                    for (std::int32_t x = x0; x < block_x1; x += 4)
                        turn_block(source, turned, x, y, clockwise);
                for (std::int32_t y = y0; y < y1; ++y)
                    for (std::int32_t x = y < block_y1 ? block_x1 : x0; x < x1; ++x)
                        turn_pixel(source, turned, x, y, clockwise);
            }
    });
    return turned;
}

void mirror_rows(Tfbitmap& bitmap)
{
    const std::int32_t w = bitmap.width();
    parallel_rows(0, bitmap.height(), bitmap.byte_size(), [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y)
            std::reverse(pixel_words(bitmap, y), pixel_words(bitmap, y) + w);
    });
}

// Row y trades places with row h - 1 - y, each mirrored too when `mirror`:
// the half turn in one pass.
void swap_rows(Tfbitmap& bitmap, bool mirror)
{
    const std::int32_t w = bitmap.width(), h = bitmap.height();
    for (std::int32_t y = 0; y < h / 2; ++y) {
        std::uint32_t* top = pixel_words(bitmap, y);
        std::uint32_t* bottom = pixel_words(bitmap, h - 1 - y);
        if (mirror)
            for (std::int32_t x = 0; x < w; ++x)
                std::swap(top[x], bottom[w - 1 - x]);
        else
            std::swap_ranges(top, top + w, bottom);
    }
    if (mirror && h % 2 == 1)
        std::reverse(pixel_words(bitmap, h / 2), pixel_words(bitmap, h / 2) + w);
}

// Where a w x h area at (left, top) of a document of `size` lies after the turn.
void turn_place(tcalque& area, tturn turn, tsize size)
{
    const std::int32_t w = area.bitmap.width(), h = area.bitmap.height();
    const std::int32_t left = area.left, top = area.top;
    switch (turn) {
    case tturn::rotate_180:
        area.left = size.width - w - left;
        area.top = size.height - h - top;
        break;
    case tturn::rotate_90_cw:
        area.left = size.height - h - top;
        area.top = left;
        break;
    case tturn::rotate_90_ccw:
        area.left = top;
        area.top = size.width - w - left;
        break;
    case tturn::flip_horizontal: area.left = size.width - w - left; break;
    case tturn::flip_vertical: area.top = size.height - h - top; break;
    }
}

void turn_area(tcalque& area, tturn turn, std::optional<tsize> document)
{
    if (document)
        turn_place(area, turn, *document);
    turn_bitmap(area.bitmap, turn);
    area.press_left = area.left;
    area.press_top = area.top;
}

// Calls `fn` on the layer and on its mask when it has one.
template <typename Fn> void each_area(tcalque& layer, Fn&& fn)
{
    fn(layer);
    if (layer.mask)
        fn(*layer.mask);
}

} // namespace

void turn_bitmap(Tfbitmap& bitmap, tturn turn)
{
    if (bitmap.empty())
        return;
    switch (turn) {
    case tturn::rotate_180: swap_rows(bitmap, true); break;
    case tturn::rotate_90_cw: bitmap = quarter_turn(bitmap, true); break;
    case tturn::rotate_90_ccw: bitmap = quarter_turn(bitmap, false); break;
    case tturn::flip_horizontal: mirror_rows(bitmap); break;
    case tturn::flip_vertical: swap_rows(bitmap, false); break;
    }
}

void turn_layer(tcalque& layer, tturn turn, std::optional<tsize> document)
{
    each_area(layer, [&](tcalque& area) { turn_area(area, turn, document); });
}

tpoint rotate_point(double x, double y, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    return {std::int32_t(round_half_even((long double)(c * x + s * y))),
            std::int32_t(round_half_even((long double)(-s * x + c * y)))};
}

tsize rotated_extent(std::int32_t width, std::int32_t height, double theta)
{
    const tpoint corners[] = {rotate_point(width, height, theta), rotate_point(0, height, theta),
                              rotate_point(width, 0, theta), rotate_point(0, 0, theta)};
    const auto [min_x, max_x] = std::minmax({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    const auto [min_y, max_y] = std::minmax({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    return {max_x - min_x, max_y - min_y};
}

namespace {

// Four lanes, which GCC and Clang map onto the processor's vector registers.
using tfloat4 = float __attribute__((vector_size(16)));
using tdouble4 = double __attribute__((vector_size(32)));
using tint4 = std::int32_t __attribute__((vector_size(16)));

// 1 / (k (k + 1)) for k = 2, 4 ... 20: the ratios of the sine series' terms.
constexpr auto sine_steps = [] {
    std::array<double, 10> steps{};
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = 1.0 / double((2 * i + 2) * (2 * i + 3));
    return steps;
}();

// cos(x) for x in [0, pi], rounded to single precision from the sine series
// about pi / 2 in double precision (cos x = -sin(x - pi / 2)), whose error
// lies far below a float's step. The free rotation needs two a pixel; the
// library's call, lane by lane, would cost more than all the rest.
template <typename T> T cosine_lanes(T x)
{
    using tdouble = std::conditional_t<std::is_same_v<T, float>, double, tdouble4>;
    tdouble y;
    if constexpr (std::is_same_v<T, float>)
        y = double(x);
    else
        y = __builtin_convertvector(x, tdouble4);
    y = y - std::numbers::pi / 2;
    const tdouble y2 = y * y;
    tdouble series = y2 * 0.0 + 1.0; // 1 in every lane
    for (int k = 20; k >= 2; k -= 2)
        series = 1.0 - y2 * sine_steps[std::size_t(k / 2 - 1)] * series;
    const tdouble sine = y * series;
    if constexpr (std::is_same_v<T, float>)
        return float(-sine);
    else
        return -__builtin_convertvector(sine, tfloat4);
}

// The weight cosine_mix gives b: (1 - cos(pi * f)) / 2. Halving is exact, so
// c + (b - c) * weight is cosine_mix to the last bit.
template <typename T> T cosine_weight(T f)
{
    return (1.0f - cosine_lanes<T>(3.1415927f * f)) / 2.0f;
}

// Where one output row reads the bordered source: per pixel the column and
// row of its top-left neighbour (-1: outside, the fill stays) and the
// weights of the right and lower neighbours.
struct tsource_row {
    std::vector<std::int32_t> column, row;
    std::vector<float> weight_x, weight_y;
};

struct trotation {
    float cos_t, sin_t;
    float half_w, half_h;     // the output's centre
    float centre_x, centre_y; // the centre of the turn in the source
    float last_x, last_y;     // its last column and row
};

void locate_row(const trotation& r, std::int32_t y, std::int32_t width, tsource_row& out)
{
    const float o = float(y) - r.half_h;
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const tfloat4 m = tfloat4{float(x), float(x + 1), float(x + 2), float(x + 3)} - r.half_w;
        const tfloat4 sx = m * r.cos_t + o * r.sin_t + r.centre_x + 2.0f;
        const tfloat4 sy = -m * r.sin_t + o * r.cos_t + r.centre_y + 2.0f;
        const tint4 inside = (sx >= 0.0f) & (sx <= r.last_x) & (sy >= 0.0f) & (sy <= r.last_y);
        const tint4 ix = __builtin_convertvector(sx, tint4), iy = __builtin_convertvector(sy, tint4);
        const tfloat4 wx = cosine_weight(sx - __builtin_convertvector(ix, tfloat4));
        const tfloat4 wy = cosine_weight(sy - __builtin_convertvector(iy, tfloat4));
        const tint4 column = inside ? ix : -1;
        std::memcpy(&out.column[std::size_t(x)], &column, sizeof column);
        std::memcpy(&out.row[std::size_t(x)], &iy, sizeof iy);
        std::memcpy(&out.weight_x[std::size_t(x)], &wx, sizeof wx);
        std::memcpy(&out.weight_y[std::size_t(x)], &wy, sizeof wy);
    }
    for (; x < width; ++x) {
        const float m = float(x) - r.half_w;
        const float sx = m * r.cos_t + o * r.sin_t + r.centre_x + 2.0f;
        const float sy = -m * r.sin_t + o * r.cos_t + r.centre_y + 2.0f;
        const bool inside = sx >= 0.0f && sx <= r.last_x && sy >= 0.0f && sy <= r.last_y;
        const auto ix = std::int32_t(sx), iy = std::int32_t(sy);
        out.column[std::size_t(x)] = inside ? ix : -1;
        out.row[std::size_t(x)] = iy;
        out.weight_x[std::size_t(x)] = cosine_weight(sx - float(ix));
        out.weight_y[std::size_t(x)] = cosine_weight(sy - float(iy));
    }
}

using tbyte4 = std::uint8_t __attribute__((vector_size(4)));

tfloat4 load_pixel(const std::uint8_t* p)
{
    tbyte4 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return __builtin_convertvector(bytes, tfloat4);
}

// Adding and taking away 2^23 rounds halves to even.
void store_pixel(const tfloat4& value, std::uint8_t* p)
{
    const tbyte4 bytes = __builtin_convertvector((value + 8388608.0f) - 8388608.0f, tbyte4);
    std::memcpy(p, &bytes, sizeof bytes);
}

} // namespace

float cosine_mix(float f, float b, float c)
{
    return c + (b - c) * (1.0f - cosine_lanes(3.1415927f * f)) / 2.0f;
}

void rotate_bitmap(Tfbitmap& bitmap, std::int32_t cx, std::int32_t cy, double theta, TColor fill)
{
    const std::int32_t w = bitmap.width(), h = bitmap.height();
    const trgb colour = split_color(fill);
    const tsize extent = rotated_extent(w, h, theta);
    check_raster_size(std::int64_t(extent.width) + 4, std::int64_t(extent.height) + 4);
    Tfbitmap rotated(extent.width + 4, extent.height + 4);

    // The source is read as if it lay 2 pixels inside a border of the fill:
    // column and row j of the bordered source are the source's j - 2.
    const tfloat4 border{float(colour.blue), float(colour.green), float(colour.red), 0.0f};
    const auto bordered = [&](std::int32_t x, std::int32_t y) {
        return x >= 2 && x < w + 2 && y >= 2 && y < h + 2 ? load_pixel(bitmap.pixel(x - 2, y - 2)) : border;
    };
    const trotation turn{float(std::cos(theta)),
                         float(std::sin(theta)),
                         float(rotated.width()) / 2.0f,
                         float(rotated.height()) / 2.0f,
                         float(cx),
                         float(cy),
                         float(w + 3),
                         float(h + 3)};
    const std::int32_t width = rotated.width();
    parallel_rows(0, rotated.height(), std::int64_t(width) * rotated.height() * 16,
                  [&](std::int32_t first, std::int32_t last) {
                      tsource_row source{std::vector<std::int32_t>(std::size_t(width)),
                                         std::vector<std::int32_t>(std::size_t(width)),
                                         std::vector<float>(std::size_t(width)), std::vector<float>(std::size_t(width))};
                      for (std::int32_t y = first; y < last; ++y) {
                          locate_row(turn, y, width, source);
                          std::uint8_t* out = rotated.row(y);
                          for (std::int32_t x = 0; x < width; ++x) {
                              const std::int32_t ix = source.column[std::size_t(x)];
                              if (ix < 0) {
                                  store_pixel(border, out + 4 * std::size_t(x));
                                  continue;
                              }
                              const std::int32_t iy = source.row[std::size_t(x)];
                              const std::int32_t ix2 = std::min(ix + 1, w + 3), iy2 = std::min(iy + 1, h + 3);
                              tfloat4 a0, a1, b0, b1;
                              if (ix >= 2 && ix2 < w + 2 && iy >= 2 && iy2 < h + 2) {
                                  const std::uint8_t* row_a = bitmap.pixel(ix - 2, iy - 2);
                                  const std::uint8_t* row_b = bitmap.pixel(ix - 2, iy2 - 2);
                                  const std::size_t next = 4 * std::size_t(ix2 - ix);
                                  a0 = load_pixel(row_a);
                                  a1 = load_pixel(row_a + next);
                                  b0 = load_pixel(row_b);
                                  b1 = load_pixel(row_b + next);
                              } else {
                                  a0 = bordered(ix, iy);
                                  a1 = bordered(ix2, iy);
                                  b0 = bordered(ix, iy2);
                                  b1 = bordered(ix2, iy2);
                              }
                              const float wx = source.weight_x[std::size_t(x)];
                              const tfloat4 top = a0 + (a1 - a0) * wx;
                              const tfloat4 bottom = b0 + (b1 - b0) * wx;
                              store_pixel(top + (bottom - top) * source.weight_y[std::size_t(x)],
                                          out + 4 * std::size_t(x));
                          }
                      }
                  });
    bitmap = std::move(rotated);
}

void rotate_layer(tcalque& layer, double theta, TColor fill, std::optional<tsize> document)
{
    // Offsets from the centre turn as the picture does: (dx cos - dy sin, dx sin + dy cos).
    const long double c = std::cos(theta), s = std::sin(theta);
    each_area(layer, [&](tcalque& area) {
        const std::int32_t w = area.bitmap.width(), h = area.bitmap.height();
        long double centre_x = area.left + w / 2.0L, centre_y = area.top + h / 2.0L;
        if (document) {
            const tsize extent = rotated_extent(document->width, document->height, theta);
            const long double dx = centre_x - document->width / 2.0L, dy = centre_y - document->height / 2.0L;
            centre_x = (extent.width + 4) / 2.0L + dx * c - dy * s;
            centre_y = (extent.height + 4) / 2.0L + dx * s + dy * c;
        }
        rotate_bitmap(area.bitmap, w / 2, h / 2, theta, fill);
        area.left = area.press_left = std::int32_t(round_half_even(centre_x - area.bitmap.width() / 2.0L));
        area.top = area.press_top = std::int32_t(round_half_even(centre_y - area.bitmap.height() / 2.0L));
    });
}

void resize_layer(tcalque& layer, float sx, float sy, tresample_filter filter, bool scale_place)
{
    each_area(layer, [&](tcalque& area) {
        const auto scaled = [](std::int32_t value, float factor) {
            return std::int32_t(round_half_even((long double)(float(value) * factor)));
        };
        const std::int32_t w = std::max(1, scaled(area.bitmap.width(), sx));
        const std::int32_t h = std::max(1, scaled(area.bitmap.height(), sy));
        check_raster_size(w, h);
        const Tfbitmap source = std::move(area.bitmap);
        area.bitmap = Tfbitmap(w, h);
        resample(source, area.bitmap, filter);
        if (scale_place) {
            area.left = area.press_left = scaled(area.left, sx);
            area.top = area.press_top = scaled(area.top, sy);
        }
    });
}

void crop_layer(tcalque& layer, const trect& area)
{
    const auto crop = [&](tcalque& part, bool is_mask) {
        const trect kept = intersect(part.rect(), area);
        Tfbitmap cut;
        if (kept.empty()) {
            cut = Tfbitmap(1, 1);
            if (is_mask)
                cut.fill_pixels(255, 255, 255, 255);
            else
                cut.fill_pixels(0, 0, 0, 0);
            part.left = area.left;
            part.top = area.top;
        } else {
            cut = Tfbitmap(kept.width(), kept.height());
            for (std::int32_t y = kept.top; y < kept.bottom; ++y)
                std::memcpy(cut.row(y - kept.top), part.bitmap.pixel(kept.left - part.left, y - part.top),
                            cut.stride());
            part.left = kept.left;
            part.top = kept.top;
        }
        part.bitmap = std::move(cut);
        part.press_left = part.left;
        part.press_top = part.top;
    };
    crop(layer, false);
    if (layer.mask)
        crop(*layer.mask, true);
}

} // namespace velmora
