#pragma once

#include "core/formats/colour_reduction.h"

#include <cstdint>
#include <vector>

namespace velmora {

// How hard the PNG encoder works: `smallest` tries all five row filters on
// every row and compresses as tightly as the deflate library can (Save As,
// the exports); `quick` filters every row by its left neighbour and
// compresses lightly (the clipboard).
enum class png_effort : std::uint8_t { smallest, quick };

// A PNG of RGB rows (3 bytes a pixel), RGBA rows (4) or palette indexes (1).
struct tpng_image {
    std::int32_t width = 0, height = 0;
    bool paletted = false;
    bool with_alpha = false;
    std::vector<trgb> palette;
    std::vector<std::uint8_t> rows;
    const trgb* key = nullptr; // transparent colour of a true-colour image
    png_effort effort = png_effort::smallest;

    std::size_t pixel_bytes() const { return paletted ? 1 : with_alpha ? 4 : 3; }
    std::size_t stride() const { return std::size_t(width) * pixel_bytes(); }
};

// The whole file. Large images are filtered and compressed in bands on every
// core; the bands form one zlib stream, as a single-threaded encoder would.
std::vector<std::uint8_t> encode_png(const tpng_image& image);

} // namespace velmora
