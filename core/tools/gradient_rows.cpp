#include "core/tools/gradient_rows.h"

#include "core/document/tfbitmap.h"
#include "core/tools/paint_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace velmora {

namespace {

double length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// The smoothstep of the round gradients: 1 at the centre, 0 at and beyond
// the edge at distance `edge`.
double smooth_falloff(double distance, double edge)
{
    if (distance > edge)
        return 0;
    return 2 * distance * distance * distance / (edge * edge * edge) - 3 * distance * distance / (edge * edge) + 1;
}

double diamond_distance(const tgradient_geometry& g, double dx, double dy)
{
    return std::max(std::abs(-g.sine * dx + g.cosine * dy), std::abs(g.cosine * dx + g.sine * dy));
}

// One pixel by the rule itself, at strength m and parameter t.
void paint_pixel(const tgradient_paint& paint, std::uint8_t* p, float m, double t)
{
    for (std::size_t c = 0; c < 3; ++c) {
        const float current = float(p[c]);
        float colour = 0;
        if (paint.geometry.shape == tgradient_shape::linear)
            colour = paint.to_background ? paint.back[c] + (paint.fore[c] - paint.back[c]) * float(t)
                                         : current + (paint.fore[c] - current) * float(t);
        else
            colour = paint.to_background ? float(round_even(paint.fore[c] + (paint.back[c] - paint.fore[c]) * t))
                                         : float(round_even(current + (paint.fore[c] - current) * t));
        p[c] = round_channel(current + (colour - current) * m);
    }
    if (paint.opaque)
        p[alpha_byte] = 255;
}

// Sixteen pixels go through together. The linear gradient's float parameter
// is the rule's, or its lane goes through the rule (see parameter_lanes). The
// round gradients and the angle take t in float lanes, within 6.2e-7 of the
// rule's t (the bounds below), which with the float mixing puts a colour of
// 0..255 within 1.8e-4 of the rule's: a lane whose colour lies closer than
// 2^-12 to a rounding half might round the other way, so it goes through the
// rule instead (about one pixel in two thousand per distinct channel). The
// mixing does the rule's float operations in its order, which holds only
// while no product and sum are fused into one step: this file is built with
// contraction off.
constexpr int lanes = 16;
using vbyte = std::uint8_t __attribute__((vector_size(lanes)));
using vint = std::int32_t __attribute__((vector_size(lanes * sizeof(std::int32_t))));
using vuint = std::uint32_t __attribute__((vector_size(lanes * sizeof(std::uint32_t))));
using vfloat = float __attribute__((vector_size(lanes * sizeof(float))));
using vdouble = double __attribute__((vector_size(lanes * sizeof(double))));

// |v| by its sign bit.
[[gnu::always_inline]] inline vfloat magnitude(const vfloat& v)
{
    return vfloat(vint(v) & std::numeric_limits<std::int32_t>::max());
}

constexpr vdouble lane_offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The lanes' square roots: the file is built without errno for the
// mathematical functions, so the compiler takes one vector instruction for them.
[[gnu::always_inline]] inline void sqrt_lanes(vfloat& v)
{
    for (int i = 0; i < lanes; ++i)
        v[i] = std::sqrt(v[i]);
}

[[gnu::always_inline]] inline bool any_lane(const vint& v)
{
    const vbyte bytes = __builtin_convertvector(v, vbyte);
    std::uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The smoothstep of u = distance / edge in float: u in [0, 1] carries a
// relative error e, which moves t by at most 6u^2 (1 - u) e <= 0.9 e; its
// four float steps add at most 4.2e-7. Beyond the edge t is 0, and close to
// it t is nearly 0 either way.
[[gnu::always_inline]] inline vfloat smooth_lanes(const vfloat& u)
{
    const vfloat t = 1.0f + u * u * (2.0f * u - 3.0f);
    return u > 1.0f ? vfloat{} : t;
}

// atan(a / b) for 0 <= a <= b, by Cephes' atanf polynomial, within 2.7e-8
// of atan of its float argument over every float in [0, tan(pi / 8)], as
// an exhaustive run finds; above tan(pi / 8) the argument is (a - b) / (a + b),
// a quarter of pi away, which takes the one division as well. The polynomial
// goes by powers in pairs, a shorter chain of steps than one power at a time.
// Not a number when both are 0.
[[gnu::always_inline]] inline vfloat atan_lanes(const vfloat& a, const vfloat& b)
{
    const vint reduced = a > 0.41421356f * b;
    const vfloat x = (reduced ? a - b : a) / (reduced ? a + b : b);
    const vfloat w = x * x;
    const vfloat polynomial = (x * w) * ((1.99777106478e-1f * w - 3.33329491539e-1f) +
                                         (w * w) * (8.05374449538e-2f * w - 1.38776856032e-1f)) +
                              x;
    return (reduced ? vfloat{} + 0.78539816f : vfloat{}) + polynomial;
}

// The parameter of the lanes' pixels (px + i, py); `unsure` marks lanes for
// the rule. Along a row each product of the pixel's offset from S is the row's
// first plus a multiple of the lane's place, whole numbers added exactly.
template <tgradient_shape shape>
[[gnu::always_inline]] inline void parameter_lanes(const tgradient_geometry& g, double px, double py, vfloat& t,
                                                   vint& unsure)
{
    const double dx = px - g.x0;
    const double dy = py - g.y0;
    if constexpr (shape == tgradient_shape::linear) {
        // The rule's quotient n / q is a double, then a float. The product by
        // 1 / q lies within 2.5 units of the last place of that double, so
        // it rounds to the same float unless the float changes within 8 to
        // 16 units on either side.
        const double ex = g.x1 - g.x0;
        const vdouble n = (ex * px + (g.y1 - g.y0) * py - g.p1) + ex * lane_offsets;
        const vdouble quotient = n * g.inverse_span;
        const vfloat above = __builtin_convertvector(quotient * (1 + 0x1p-49), vfloat);
        const vfloat below = __builtin_convertvector(quotient * (1 - 0x1p-49), vfloat);
        unsure |= magnitude(above - below) > 0.0f;
        // t is 1 at and before S, 0 at and beyond E.
        t = __builtin_convertvector(quotient, vfloat);
        t = t > 1.0f ? vfloat{} + 1 : t;
        t = t < 0.0f ? vfloat{} : t;
    } else if constexpr (shape == tgradient_shape::radial) {
        // r^2 is a whole number; its float and the float root are each within
        // half a unit in the last place, and so is the product by 1 / edge:
        // u is within 3.6 * 2^-24 of the rule's relative to itself.
        vfloat r = __builtin_convertvector((dx * dx + dy * dy) + (2 * dx + lane_offsets) * lane_offsets, vfloat);
        sqrt_lanes(r);
        t = smooth_lanes(r * float(g.inverse_edge));
    } else if constexpr (shape == tgradient_shape::diamond) {
        // The distances in double, scaled by 1 / edge before they are summed:
        // u within 2^-24 of the rule's relative to itself, plus 1e-12.
        const double sine = g.sine * g.inverse_edge, cosine = g.cosine * g.inverse_edge;
        const vfloat across =
            magnitude(__builtin_convertvector((cosine * dy - sine * dx) - sine * lane_offsets, vfloat));
        const vfloat along =
            magnitude(__builtin_convertvector((cosine * dx + sine * dy) + cosine * lane_offsets, vfloat));
        t = smooth_lanes(across > along ? across : along);
    } else {
        // The angle at S from the cross and dot products of S->E and S->P
        // (whole numbers, each within 2^-24 of itself as a float): atan of
        // the smaller over the larger, its argument within 4 * 2^-24 of
        // itself, so within 1.2e-7 + 2.7e-8; turned into its octant with two
        // roundings of at most 1.2e-7 and 2.4e-7, t lies within 1e-7 + 8e-8
        // of the rule's, whose own acos near 1 and -1 is within 3e-8 of the
        // angle. At P = S the lane takes the rule.
        const double ex = g.x1 - g.x0, ey = g.y1 - g.y0;
        const vdouble cross = (ex * dy - ey * dx) - ey * lane_offsets;
        const vdouble dot = (ex * dx + ey * dy) + ex * lane_offsets;
        const vfloat signed_dot = __builtin_convertvector(dot, vfloat);
        const vfloat c = magnitude(__builtin_convertvector(cross, vfloat));
        const vfloat d = magnitude(signed_dot);
        const vint steep = c > d;
        const vfloat larger = steep ? c : d;
        if (dy == 0)
            unsure |= __builtin_convertvector(lane_offsets == -dx, vint);
        const vfloat octant = atan_lanes(steep ? d : c, larger);
        const vfloat quarter = steep ? std::numbers::pi_v<float> / 2 - octant : octant;
        const vfloat angle = signed_dot < 0.0f ? std::numbers::pi_v<float> - quarter : quarter;
        t = angle * float(0.5 / std::numbers::pi) + 0.5f;
    }
}

constexpr float round_shift = 12582912.0f; // round_even's 1.5 * 2^23

// round_even of values in 0..255, as bytes: the sum with 1.5 * 2^23 holds
// the rounded value in its low mantissa bits.
[[gnu::always_inline]] inline vuint rounded_bytes(const vfloat& v)
{
    return vuint(v + round_shift) & 255;
}

[[gnu::always_inline]] inline vfloat larger(const vfloat& a, const vfloat& b)
{
    return a > b ? a : b;
}

// A round gradient's colour, rounded, and its sum with the shift, whose low
// bits are its byte; `off` keeps the largest distance of a colour from its
// rounded value. Vectors travel by reference: by value their calling
// convention would depend on the instruction set.
[[gnu::always_inline]] inline void round_colour(const vfloat& value, vfloat& shifted, vfloat& colour, vfloat& off)
{
    shifted = value + round_shift;
    colour = shifted - round_shift;
    off = larger(off, magnitude(value - colour));
}

// Channel byte c of each pixel moved toward the gradient's colour by s. With
// `colour_only` (a round gradient towards the background, s 1 everywhere) the
// byte is the colour itself, which the mixing gives exactly.
template <bool linear, bool colour_only>
[[gnu::always_inline]] inline void mix_lanes(const tgradient_paint& paint, const vuint& pixels, int c, const vfloat& t,
                                             const vfloat& s, vfloat& off, vuint& out)
{
    const int shift = 8 * c;
    vfloat shifted, colour;
    if constexpr (colour_only) {
        round_colour(paint.fore[c] + (paint.back[c] - paint.fore[c]) * t, shifted, colour, off);
        out |= (vuint(shifted) & 255) << shift;
        return;
    }
    const vfloat current = __builtin_convertvector(vint((pixels >> shift) & 255), vfloat);
    if constexpr (linear) {
        const vfloat from = paint.to_background ? vfloat{} + paint.back[c] : current;
        colour = from + (paint.fore[c] - from) * t;
    } else {
        const vfloat from = paint.to_background ? vfloat{} + paint.fore[c] : current;
        const vfloat to = vfloat{} + (paint.to_background ? paint.back[c] : paint.fore[c]);
        round_colour(from + (to - from) * t, shifted, colour, off);
    }
    out |= rounded_bytes(current + (colour - current) * s) << shift;
}

// The lanes that the estimate leaves open, by the rule, from the pixels as
// they were; out of line, so that the vector code stays free of lane moves.
[[gnu::noinline]] void paint_unsure_lanes(const tgradient_paint& paint, std::uint8_t* pixels, const vuint& original,
                                          const vint& unsure, const vfloat& s, double px, double py)
{
    for (int i = 0; i < lanes; ++i)
        if (unsure[i]) {
            std::uint8_t* p = pixels + 4 * i;
            const std::uint32_t word = original[i]; // lanes have no address of their own
            std::memcpy(p, &word, 4);
            paint_pixel(paint, p, s[i], gradient_parameter(paint.geometry, px + i, py));
        }
}

// How the lanes mix: the rule's way, the colour alone (a round gradient
// towards the background at full strength without weights), or the colour
// alone with one pair of grey ends, whose three channels take one byte.
enum class tmixing : std::uint8_t { blend, colour_only, grey_only };

// Paints 16 pixels; `weights` is read only when there are weights.
template <tgradient_shape shape, tmixing mixing>
[[gnu::always_inline]] inline void paint_lanes(const tgradient_paint& paint, std::uint8_t* pixels,
                                               const std::uint8_t* weights, double px, double py)
{
    constexpr bool linear = shape == tgradient_shape::linear;
    vuint p;
    std::memcpy(&p, pixels, sizeof p);
    vfloat s = vfloat{} + paint.opacity;
    vuint painted = vuint{} - 1;
    if (weights) {
        vbyte levels;
        std::memcpy(&levels, weights, sizeof levels);
        const vint level = __builtin_convertvector(levels, vint);
        // As opacity * float(weight) / 255.
        s = __builtin_convertvector(level, vfloat) * paint.opacity / 255.0f;
        if constexpr (!linear)
            painted = vuint(level != 0);
    }
    vfloat t;
    vint unsure{};
    parameter_lanes<shape>(paint.geometry, px, py, t, unsure);
    vfloat off{};
    vuint out{};
    constexpr bool colour_only = mixing != tmixing::blend;
    for (int c = 0; c < (mixing == tmixing::grey_only ? 1 : 3); ++c)
        mix_lanes<linear, colour_only>(paint, p, c, t, s, off, out);
    if constexpr (mixing == tmixing::grey_only)
        out *= 0x010101u;
    // A colour within 2^-12 of a rounding half.
    unsure |= off > 0.5f - 1.0f / 4096;
    constexpr std::uint32_t alpha = 255u << (8 * alpha_byte);
    out |= paint.opaque ? vuint{} + alpha : p & alpha;
    out = (out & painted) | (p & ~painted);
    unsure &= vint(painted);
    std::memcpy(pixels, &out, sizeof out);
    if (any_lane(unsure))
        paint_unsure_lanes(paint, pixels, p, unsure, s, px, py);
}

template <tgradient_shape shape, tmixing mixing>
[[gnu::always_inline]] inline void paint_row_lanes(const tgradient_paint& paint, std::uint8_t* pixels,
                                                   const std::uint8_t* weights, std::int32_t count, double px,
                                                   double py)
{
    std::int32_t i = 0;
    // The block's first point is a sum carried along the row, whole numbers
    // added exactly, so that no block waits for a conversion of its place.
    double x = px;
    for (; i + lanes <= count; i += lanes, x += lanes)
        paint_lanes<shape, mixing>(paint, pixels + 4 * std::size_t(i), weights ? weights + i : nullptr, x, py);
    if (i == count)
        return;
    // The last few pixels go through a block of their own.
    const auto rest = std::size_t(count - i);
    std::uint8_t block[4 * lanes] = {}, block_weights[lanes] = {};
    std::memcpy(block, pixels + 4 * std::size_t(i), 4 * rest);
    if (weights)
        std::memcpy(block_weights, weights + i, rest);
    paint_lanes<shape, mixing>(paint, block, weights ? block_weights : nullptr, px + i, py);
    std::memcpy(pixels + 4 * std::size_t(i), block, 4 * rest);
}

template <tgradient_shape shape>
[[gnu::always_inline]] inline void paint_row_body(const tgradient_paint& paint, std::uint8_t* pixels,
                                                  const std::uint8_t* weights, std::int32_t count, double px, double py)
{
    if constexpr (shape != tgradient_shape::linear)
        if (paint.to_background && !weights && paint.opacity == 1) {
            const auto grey = [](const float* ends) { return ends[0] == ends[1] && ends[1] == ends[2]; };
            if (grey(paint.fore) && grey(paint.back))
                return paint_row_lanes<shape, tmixing::grey_only>(paint, pixels, weights, count, px, py);
            return paint_row_lanes<shape, tmixing::colour_only>(paint, pixels, weights, count, px, py);
        }
    paint_row_lanes<shape, tmixing::blend>(paint, pixels, weights, count, px, py);
}

[[gnu::always_inline]] inline void paint_row(const tgradient_paint& paint, std::uint8_t* pixels,
                                             const std::uint8_t* weights, std::int32_t count, double px, double py)
{
    // A copy that the pixel stores cannot alias, so that its values and
    // their vectors stay in registers across the row.
    const tgradient_paint local = paint;
    switch (local.geometry.shape) {
    case tgradient_shape::linear: paint_row_body<tgradient_shape::linear>(local, pixels, weights, count, px, py); break;
    case tgradient_shape::radial: paint_row_body<tgradient_shape::radial>(local, pixels, weights, count, px, py); break;
    case tgradient_shape::diamond:
        paint_row_body<tgradient_shape::diamond>(local, pixels, weights, count, px, py);
        break;
    case tgradient_shape::angle: paint_row_body<tgradient_shape::angle>(local, pixels, weights, count, px, py); break;
    }
}

void paint_row_portable(const tgradient_paint& paint, std::uint8_t* pixels, const std::uint8_t* weights,
                        std::int32_t count, double px, double py)
{
    paint_row(paint, pixels, weights, count, px, py);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void paint_row_avx2(const tgradient_paint& paint, std::uint8_t* pixels,
                                            const std::uint8_t* weights, std::int32_t count, double px, double py)
{
    paint_row(paint, pixels, weights, count, px, py);
}

[[gnu::target("avx512f,avx512bw,avx512dq")]] void paint_row_avx512(const tgradient_paint& paint, std::uint8_t* pixels,
                                                                   const std::uint8_t* weights, std::int32_t count,
                                                                   double px, double py)
{
    paint_row(paint, pixels, weights, count, px, py);
}
#endif

} // namespace

tgradient_geometry gradient_geometry(tgradient_shape shape, double x0, double y0, double x1, double y1)
{
    tgradient_geometry g{.shape = shape, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1};
    switch (shape) {
    case tgradient_shape::linear: {
        const double dx = x1 - x0, dy = y1 - y0;
        g.p0 = dx * x0 + dy * y0;
        g.p1 = dx * x1 + dy * y1;
        g.inverse_span = 1 / (g.p0 - g.p1);
        break;
    }
    case tgradient_shape::radial:
        g.edge = length(x1 - x0, y1 - y0);
        g.inverse_edge = 1 / g.edge;
        break;
    case tgradient_shape::diamond: {
        // The square's turn: the direction of S->E from the upward vertical,
        // through the triangle it makes with a point 100 pixels above S.
        const double l = length(x1 - x0, y1 - y0);
        const double a = length(x1 - x0, y1 - (y0 - 100));
        double phi = std::acos(std::clamp((l * l + 100.0 * 100.0 - a * a) / (2 * l * 100), -1.0, 1.0));
        if (x1 < x0)
            phi = -phi;
        const double theta = phi + std::numbers::pi / 4;
        g.sine = std::sin(theta);
        g.cosine = std::cos(theta);
        g.edge = diamond_distance(g, x1 - x0, y1 - y0);
        g.inverse_edge = 1 / g.edge;
        break;
    }
    case tgradient_shape::angle:
        g.se2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
        g.se = std::sqrt(g.se2);
        break;
    }
    return g;
}

double gradient_parameter(const tgradient_geometry& g, double px, double py)
{
    switch (g.shape) {
    case tgradient_shape::linear: {
        const double p = (g.x1 - g.x0) * px + (g.y1 - g.y0) * py;
        return p <= g.p0 ? 1.0 : p >= g.p1 ? 0.0 : (p - g.p1) / (g.p0 - g.p1);
    }
    case tgradient_shape::radial: return smooth_falloff(length(px - g.x0, py - g.y0), g.edge);
    case tgradient_shape::diamond: return smooth_falloff(diamond_distance(g, px - g.x0, py - g.y0), g.edge);
    case tgradient_shape::angle: {
        const double sp2 = (px - g.x0) * (px - g.x0) + (py - g.y0) * (py - g.y0);
        if (sp2 == 0)
            return 1.0;
        const double ep2 = (px - g.x1) * (px - g.x1) + (py - g.y1) * (py - g.y1);
        const double cosine = std::clamp((g.se2 + sp2 - ep2) / (2 * g.se * std::sqrt(sp2)), -1.0, 1.0);
        return (std::acos(cosine) * 180 / std::numbers::pi + 180) / 360;
    }
    }
    return 0;
}

tgradient_row_painter gradient_row_painter(tkernel_set set)
{
#if defined(__x86_64__)
    return kernel_for(set, paint_row_portable, paint_row_avx2, paint_row_avx512);
#else
    (void)set;
    return paint_row_portable;
#endif
}

} // namespace velmora
