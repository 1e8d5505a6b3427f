/*
 * Computes what an image information view shows: a pixel's level in one of sixteen colour planes,
 * a 256-bin histogram of those levels, its count, range, mode, mean, sample deviation and median,
 * a bar drawing of it, the distinct RGB colours with a swatch of them, and a document's byte
 * sizes. build_histogram runs every pixel through plane_level, and histogram_statistics and
 * draw_histogram both read the resulting array. draw_histogram colours each bar through
 * plane_colour and writes every pixel through put, which clips, so the drawing loops may run past
 * the bitmap's edges.
 */
#include "core/colour/image_statistics.h"

#include "core/document/rounding.h"
#include "core/filters/colour_adjust.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

// Indexed by the enum's value, so the order must stay that of tcolour_plane.
constexpr std::string_view plane_names[colour_plane_count] = {
    "RGB",
    "Red",
    "Green",
    "Blue",
    "Hue (HSV)",
    "Saturation (HSV)",
    "Value (HSV)",
    "Hue (HLS)",
    "Lightness (HLS)",
    "Saturation (HLS)",
    "Cyan",
    "Magenta",
    "Yellow",
    "Black",
    "Intensity",
    "Y (YIQ)",
};

// The HLS hue in degrees (0 where it is undefined) and saturation 0..1 of a
// colour of channels 0..1.
struct thls {
    double hue = 0;
    double saturation = 0;
};

// The hue comes from which channel is highest, at sector offsets 0, 2 and 4 of 60 degrees; for r
// 1, g 0.5, b 0 the delta is 1, the hue 0.5 x 60 = 30 and the saturation 1 / (1 + 0) = 1. A grey
// (delta 0) returns hue and saturation 0 before any division by the delta.
thls rgb_to_hls(double r, double g, double b)
{
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    const double delta = high - low;
    if (delta == 0)
        return {};
    const double lightness = (high + low) / 2;
    thls hls;
    // The divisor depends on which half of the lightness range the colour lies in, which keeps the
    // saturation within 0..1.
    hls.saturation = lightness <= 0.5 ? delta / (high + low) : delta / (2 - high - low);
    if (r == high)
        hls.hue = (g - b) / delta;
    else if (g == high)
        hls.hue = 2 + (b - r) / delta;
    else
        hls.hue = 4 + (r - g) / delta;
    hls.hue *= 60;
    // The red sector can give a negative hue: r 1, g 0, b 0.5 gives -0.5 x 60 = -30, which becomes
    // 330.
    if (hls.hue < 0)
        hls.hue += 360;
    return hls;
}

// The colour of hue `hue` (degrees) at HLS lightness 128 and saturation 255.
trgb hls_colour(std::int32_t hue)
{
    // Above one half of lightness and at full saturation the brighter bound
    // is 1; the darker one 2 L - 1.
    const double q = 1;
    // At L = 128/255, p = 256/255 - 1, so the darker channels come out as 255 p = 1, not 0.
    const double p = 2 * 128.0 / 255 - q;
    const auto channel = [&](double t) {
        // h lies in 0..1 and is shifted by at most a third, so a single wrap brings t back into
        // range.
        t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
        const double v = t < 1.0 / 6   ? p + (q - p) * 6 * t
                         : t < 0.5     ? q
                         : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6
                                       : p;
        return std::uint8_t(round_half_even(255 * v));
    };
    const double h = hue / 360.0;
    // Red and blue take the hue 120 degrees ahead and behind; for hue 0 that is red t 1/3 giving
    // 255, green t 0 and blue t 2/3 both giving 1, so {255, 1, 1}.
    return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

trgb plane_colour(tcolour_plane plane, int level)
{
    const auto i = std::uint8_t(level);
    switch (plane) {
    case tcolour_plane::red: return {i, 0, 0};
    case tcolour_plane::green: return {0, i, 0};
    case tcolour_plane::blue: return {0, 0, i};
    // A level maps back to degrees 0..359, so level 255 is hue 359.
    case tcolour_plane::hsv_hue: return hsv_to_rgb(mul_div(level, 359, 255), 255, 255);
    case tcolour_plane::hls_hue: return hls_colour(mul_div(level, 359, 255));
    case tcolour_plane::hsv_saturation:
    // The saturation planes draw their bars black.
    case tcolour_plane::hls_saturation: return {0, 0, 0};
    // The black plane's bars get darker as the level rises.
    case tcolour_plane::black: return {std::uint8_t(255 - i), std::uint8_t(255 - i), std::uint8_t(255 - i)};
    // Every other plane draws its level as grey.
    default: return {i, i, i};
    }
}

void put(Tfbitmap& picture, std::int32_t x, std::int32_t y, trgb colour)
{
    // Writes outside the bitmap are dropped; the tick and line loops rely on this.
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
        return;
    std::uint8_t* p = picture.pixel(x, y);
    p[blue_byte] = colour.blue;
    p[green_byte] = colour.green;
    p[red_byte] = colour.red;
    p[alpha_byte] = 255;
}

} // namespace

std::string_view colour_plane_name(tcolour_plane plane)
{
    // There is no range check, so the plane must be one of the enumerators.
    return plane_names[std::size_t(plane)];
}

std::uint8_t plane_level(std::uint8_t red, std::uint8_t green, std::uint8_t blue, tcolour_plane plane)
{
    const int high = std::max({red, green, blue});
    const int low = std::min({red, green, blue});
    // k is the black part, the distance of the highest channel from 255.
    const int k = 255 - high; // min(C, M, Y)
    switch (plane) {
    case tcolour_plane::rgb:
    // Integer division truncates: 255, 255 and 254 sum to 764, which gives 254.
    case tcolour_plane::intensity: return std::uint8_t((red + green + blue) / 3);
    case tcolour_plane::red: return red;
    case tcolour_plane::green: return green;
    case tcolour_plane::blue: return blue;
    case tcolour_plane::hsv_hue: {
        // 360 is the hue 0 again.
        return std::uint8_t(mul_div(rgb_to_hsv(red, green, blue).hue % 360, 255, 359));
    }
    // Black (high 0) gives 0 instead of dividing by zero.
    case tcolour_plane::hsv_saturation: return std::uint8_t(high == 0 ? 0 : mul_div(high - low, 255, high));
    case tcolour_plane::hsv_value: return std::uint8_t(high);
    case tcolour_plane::hls_hue: {
        // The HLS hue is rounded to whole degrees and scaled over 360, whereas the HSV hue above
        // is scaled over 359.
        const auto hue = std::int32_t(round_half_even(rgb_to_hls(red / 255.0, green / 255.0, blue / 255.0).hue));
        return std::uint8_t(mul_div(hue % 360, 255, 360));
    }
    case tcolour_plane::hls_lightness: return std::uint8_t((high + low) / 2);
    case tcolour_plane::hls_saturation:
        return std::uint8_t(round_half_even(255 * rgb_to_hls(red / 255.0, green / 255.0, blue / 255.0).saturation));
    // With k removed each ink is high minus the channel: red 200, green 100, blue 50 give k 55,
    // cyan 0, magenta 100, yellow 150.
    case tcolour_plane::cyan: return std::uint8_t(255 - red - k);
    case tcolour_plane::magenta: return std::uint8_t(255 - green - k);
    case tcolour_plane::yellow: return std::uint8_t(255 - blue - k);
    case tcolour_plane::black: return std::uint8_t(k);
    // The weights sum to 256, so the shift divides by 256, and white gives 255 x 256 >> 8 = 255.
    case tcolour_plane::yiq_y: return std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

thistogram build_histogram(const Tfbitmap& picture, tcolour_plane plane)
{
    thistogram histogram{};
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        // Each pixel is 4 bytes, so p steps by 4 and the alpha byte is never read.
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4)
            ++histogram[plane_level(p[red_byte], p[green_byte], p[blue_byte], plane)];
    }
    return histogram;
}

thistogram_statistics histogram_statistics(const thistogram& histogram)
{
    thistogram_statistics s;
    // An empty histogram leaves minimum 255 above maximum 0, so the second loop does not run and
    // the early return follows.
    for (int level = 0; level < 256; ++level)
        if (histogram[std::size_t(level)]) {
            s.minimum = std::min(s.minimum, level);
            s.maximum = std::max(s.maximum, level);
        }
    long double sum = 0, squares = 0;
    std::uint32_t largest = 0;
    // The strict comparison keeps the first, and so the lowest, of tied levels as the mode.
    for (int level = s.minimum; level <= s.maximum; ++level) {
        const std::uint32_t count = histogram[std::size_t(level)];
        if (count > largest) {
            largest = count;
            s.mode = level;
        }
        s.count += count;
        sum += (long double)level * count;
        squares += (long double)level * level * count;
    }
    if (s.count == 0)
        return s;
    const long double mean = sum / s.count;
    s.mean = double(mean);
    if (s.count >= 2)
        s.deviation = double(std::sqrt(std::max(0.0L, (squares - mean * mean * s.count) / (s.count - 1))));
    // Counts 1 at level 3 and 1 at level 7 give half 1, reached at level 3, so the median is 3; a
    // single pixel gives half 0 and the median is the minimum.
    const std::uint64_t half = s.count / 2;
    s.median = s.minimum;
    std::uint64_t running = 0;
    for (int level = s.minimum; level <= s.maximum; ++level) {
        running += histogram[std::size_t(level)];
        if (running >= half) {
            s.median = level;
            break;
        }
    }
    return s;
}

void draw_histogram(tcolour_plane plane, const thistogram& histogram, Tfbitmap& picture)
{
    const std::uint32_t largest = *std::max_element(histogram.begin(), histogram.end());
    const std::int32_t h = picture.height();
    // The largest count is already known here; a width other than 256 or an all-zero histogram
    // draws nothing.
    if (picture.width() != 256 || largest == 0)
        return;
    for (int level = 0; level < 256; ++level) {
        // The largest count gets the full height; with h 100 and largest 400, a count of 150 gives
        // 37.5, which rounds to 38.
        const auto length = std::int32_t(round_half_even((long double)histogram[std::size_t(level)] * h / largest));
        const trgb colour = plane_colour(plane, level);
        for (std::int32_t y = h - 1; y > h - 1 - length; --y)
            put(picture, level, y, colour);
    }
    const trgb grey{0x80, 0x80, 0x80};
    // Ticks fall at x 0, 10 ... 250; those at multiples of 50 are 8 pixels tall and the rest 4.
    for (int k = 0; k <= 25; ++k)
        for (std::int32_t y = h - 1; y > h - 1 - (k % 5 == 0 ? 8 : 4); --y)
            put(picture, 10 * k, y, grey);
    // The lines run at y = j h / 5, so 0, 20, 40, 60 and 80 for a height of 100.
    for (int j = 0; j < 5; ++j)
        for (std::int32_t x = 0; x < 256; ++x)
            put(picture, x, j * h / 5, grey);
}

tcolour_count count_colours(const Tfbitmap& picture)
{
    // One bit per colour, green then red then blue: the listing order.
    std::vector<std::uint64_t> present(std::size_t(1) << 18, 0);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4) {
            // The index packs green, red and blue into 24 bits; the top 18 bits pick the 64-bit
            // word and the low 6 bits pick the bit within it.
            const std::uint32_t index =
                std::uint32_t(p[green_byte]) << 16 | std::uint32_t(p[red_byte]) << 8 | p[blue_byte];
            present[index >> 6] |= std::uint64_t(1) << (index & 63);
        }
    }
    tcolour_count result;
    for (const std::uint64_t word : present)
        result.count += std::uint64_t(std::popcount(word));
    // The swatch is at least as large as the count; 100 colours give width 11 + 1 = 12 and height
    // 9 + 1 = 10, so 120 cells.
    const auto width = std::int32_t(std::sqrt(4.0 * double(result.count) / 3)) + 1;
    result.swatch.set_size(width, 3 * width / 4 + 1);
    // Cells beyond the last colour stay transparent black.
    result.swatch.fill_pixels(0, 0, 0, 0);
    std::int64_t next = 0;
    for (std::size_t word = 0; word < present.size(); ++word)
        for (std::uint64_t bits = present[word]; bits; bits &= bits - 1, ++next) {
            const std::uint32_t index = std::uint32_t(word * 64) + std::uint32_t(std::countr_zero(bits));
            put(result.swatch, std::int32_t(next % width), std::int32_t(next / width),
                {std::uint8_t(index >> 8), std::uint8_t(index >> 16), std::uint8_t(index)});
        }
    return result;
}

timage_sizes image_sizes(const tdocument& doc)
{
    // The flattened size counts the document's area at 3 bytes; the layered size counts each layer
    // bitmap's own area, which may differ from the document's, at 4 bytes.
    timage_sizes sizes{doc.width(), doc.height(), doc.layers.size(), 0,
                       std::uint64_t(doc.width()) * std::uint64_t(doc.height()) * 3};
    for (const auto& layer : doc.layers)
        sizes.layered_bytes += std::uint64_t(layer->bitmap.width()) * std::uint64_t(layer->bitmap.height()) * 4;
    return sizes;
}

} // namespace velmora
