#pragma once

#include "core/document/kernel_set.h"

#include <cstdint>

namespace velmora {

enum class tgradient_shape : std::uint8_t { linear, radial, diamond, angle };

// What a gradient from S = (x0, y0) to E = (x1, y1) (document pixels, not the
// same point) needs of its two points, worked out once.
struct tgradient_geometry {
    tgradient_shape shape = tgradient_shape::linear;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double p0 = 0, p1 = 0;       // linear: the projections of S and E on S->E
    double inverse_span = 0;     // linear: 1 / (p0 - p1)
    double edge = 0;             // radial: |E - S|; diamond: the distance of E
    double inverse_edge = 0;     // 1 / edge
    double sine = 0, cosine = 0; // diamond: the square's turn
    double se2 = 0, se = 0;      // angle: |E - S| squared and itself
};
tgradient_geometry gradient_geometry(tgradient_shape shape, double x0, double y0, double x1, double y1);

// The gradient parameter t of the document pixel (px, py), in double
// precision as the gradient's rule computes it.
double gradient_parameter(const tgradient_geometry& geometry, double px, double py);

// A gradient's colours (blue, green, red) and how it mixes. The linear
// gradient mixes its colour as it stands and makes every visited pixel opaque
// when alpha is allowed; the others round their colour first, leave pixels of
// weight 0 alone, and make pixels opaque only towards transparency.
struct tgradient_paint {
    tgradient_geometry geometry;
    float fore[3] = {};
    float back[3] = {};
    float opacity = 1;
    bool to_background = true;
    bool opaque = false;
};

// Paints `count` pixels (B, G, R, A) of one row, the first at document point
// (px, py): each channel moves toward the gradient's colour by the opacity,
// times weights[i] / 255 when there are weights (the selection's coverage).
using tgradient_row_painter = void (*)(const tgradient_paint& paint, std::uint8_t* pixels, const std::uint8_t* weights,
                                       std::int32_t count, double px, double py);

// The row painter of the kernel set asked for; every set paints the bytes of
// gradient_parameter's rule.
tgradient_row_painter gradient_row_painter(tkernel_set set = tkernel_set::best);

} // namespace velmora
