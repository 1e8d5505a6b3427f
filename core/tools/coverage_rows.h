#pragma once

#include "core/document/kernel_set.h"

#include <cstdint>

namespace velmora {

// What the shapes paint with: the colour (blue, green, red), the opacity that
// a whole coverage (255) paints at, and whether alpha may grow.
struct tcoverage_paint {
    std::uint8_t colour[3];
    float opacity;
    bool alpha_allowed;
};

// Paints `count` pixels of a row (B, G, R, A) as paint_point does without a
// selection: pixel i moves toward the colour by opacity * grey[i] / 255 and
// stays as it is where grey[i] is 0; without `grey` every pixel moves by the
// opacity itself. A transparent pixel takes the colour exactly.
using tcoverage_row_painter = void (*)(const tcoverage_paint& paint, std::uint8_t* pixels, const std::uint8_t* grey,
                                       std::int32_t count);

// The row painter of the kernel set asked for; every set paints the same bytes.
tcoverage_row_painter coverage_row_painter(tkernel_set set = tkernel_set::best);

} // namespace velmora
