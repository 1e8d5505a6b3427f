#pragma once

#include "core/document/document.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

// What Image > Information shows of a document: the histogram of one colour
// plane of the flattened image with its statistics, the distinct colours,
// and the sizes.

// The colour planes in the order of the "Channel:" list.
enum class tcolour_plane : std::uint8_t {
    rgb,
    red,
    green,
    blue,
    hsv_hue,
    hsv_saturation,
    hsv_value,
    hls_hue,
    hls_lightness,
    hls_saturation,
    cyan,
    magenta,
    yellow,
    black,
    intensity,
    yiq_y,
};
inline constexpr int colour_plane_count = 16;
// The list's English item ("Hue (HSV)").
std::string_view colour_plane_name(tcolour_plane plane);

// A pixel's level 0..255 in `plane`.
std::uint8_t plane_level(std::uint8_t red, std::uint8_t green, std::uint8_t blue, tcolour_plane plane);

using thistogram = std::array<std::uint32_t, 256>;
// The levels of every pixel of `picture` (alpha left out) in `plane`.
thistogram build_histogram(const Tfbitmap& picture, tcolour_plane plane);

struct thistogram_statistics {
    std::uint64_t count = 0; // N
    int minimum = 255;       // lowest level present, 255 for none
    int maximum = 0;         // highest level present, 0 for none
    int mode = 0;            // the most frequent level, the lowest on ties
    double mean = 0;
    double deviation = 0; // sample standard deviation, 0 below two pixels
    int median = 0;       // lowest level where the running count reaches N div 2
};
thistogram_statistics histogram_statistics(const thistogram& histogram);

// Draws the histogram onto `picture` (exactly 256 wide, already cleared):
// one column per level in the plane's colour, scaled so that the largest
// counter fills the height, then the grey ticks every 10 levels and the five
// grey lines across. Nothing for another width or an empty histogram. The
// caption "Max = " + largest counter is the window's to write.
void draw_histogram(tcolour_plane plane, const thistogram& histogram, Tfbitmap& picture);

// The distinct colours of `picture` (alpha left out), and a swatch of them
// about 4 : 3, row by row in the order green, red, blue ascending.
struct tcolour_count {
    std::uint64_t count = 0;
    Tfbitmap swatch;
};
tcolour_count count_colours(const Tfbitmap& picture);

// The Size Information page's figures.
struct timage_sizes {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t layers = 0;
    std::uint64_t layered_bytes = 0;   // every layer's bitmap at 4 bytes a pixel
    std::uint64_t flattened_bytes = 0; // the image at 3 bytes a pixel
};
timage_sizes image_sizes(const tdocument& doc);

} // namespace velmora
