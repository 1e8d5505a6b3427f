#include "core/filters/distortion.h"

#include "core/document/rounding.h"
#include "core/document/vector_lanes.h"
#include "core/filters/filter_framework.h"
#include "core/filters/filter_random.h"
#include "core/filters/row_blocks.h"
#include "core/filters/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

// AVX-512 brings fused multiply-adds, which would round the mixes and the
// positions differently from the plain double and single precision rules.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

// The series below run on whole vectors: an AVX-512 build where the
// processor has it.
#if defined(__x86_64__)
#define VELMORA_VECTOR_CLONES gnu::target_clones("arch=x86-64-v4", "default")
#else
#define VELMORA_VECTOR_CLONES
#endif

namespace velmora {

namespace {

constexpr double pi = std::numbers::pi;

// Without alpha in the filter, every pixel of a sampled row keeps its own.
void keep_own_alpha(bool with_alpha, const std::uint8_t* own, std::uint8_t* out, std::int32_t count)
{
    if (!with_alpha)
        for (std::int32_t x = 0; x < count; ++x)
            out[4 * x + alpha_byte] = own[4 * x + alpha_byte];
}

// A source coordinate brought back inside 0..size - 1 by wrapping round.
double wrap_position(double value, std::int32_t size)
{
    if (value < 0)
        value -= 1;
    if (value >= 0 && value <= size - 1)
        return value;
    const auto rounded = std::int64_t(round_half_even((long double)value));
    if (value > size - 1)
        return double(rounded % size);
    return double((size - 1) - (-rounded) % size);
}

// Row buffers of positions and angles hold whole runs; the library-free
// functions below work on them run by run.
std::size_t whole_runs(std::int32_t count)
{
    return std::size_t((count + run_lanes - 1) / run_lanes * run_lanes);
}

// a where mask is all ones, b where it is 0: written with bits, as the
// compiler takes a vector ?: or comparison of this size apart lane by lane.
// Vectors this wide go by reference: clang refuses them as values in
// functions built for processors without registers that size.
// All ones where a < b, from the sign of their difference (neither is NaN).
[[gnu::always_inline]] inline void below(const vdoubles& a, const vdoubles& b, vlongs& mask)
{
    mask = (vlongs)(a - b) >> 63;
}

[[gnu::always_inline]] inline void select(const vlongs& mask, const vdoubles& a, const vdoubles& b, vdoubles& out)
{
    out = (vdoubles)(((vlongs)a & mask) | ((vlongs)b & ~mask));
}

// Horner's rule over the coefficients, highest power first.
template <std::size_t N>
[[gnu::always_inline]] inline void polynomial(const vdoubles& x, const double (&c)[N], vdoubles& sum)
{
    sum = vdoubles{} + c[0];
    for (std::size_t i = 1; i < N; ++i)
        sum = sum * x + c[i];
}

// Sines and cosines of angles below a million radians or so, to within a
// few units of the last place of a double: the angle less its nearest
// multiple of pi / 2, taken off in three parts so that the remainder stays
// exact, into the Taylor series, whose terms past the eighteenth power are
// below 1e-19 on -pi/4..pi/4. `count` is a whole number of runs.
[[VELMORA_VECTOR_CLONES]] void sines_and_cosines(const double* angles, std::size_t count, double* sines,
                                                 double* cosines)
{
    constexpr double sine_terms[] = {1 / 355687428096000.0,
                                     -1 / 1307674368000.0,
                                     1 / 6227020800.0,
                                     -1 / 39916800.0,
                                     1 / 362880.0,
                                     -1 / 5040.0,
                                     1 / 120.0,
                                     -1 / 6.0,
                                     1};
    constexpr double cosine_terms[] = {-1 / 6402373705728000.0,
                                       1 / 20922789888000.0,
                                       -1 / 87178291200.0,
                                       1 / 479001600.0,
                                       -1 / 3628800.0,
                                       1 / 40320.0,
                                       -1 / 720.0,
                                       1 / 24.0,
                                       -1 / 2.0,
                                       1};
    for (std::size_t i = 0; i < count; i += run_lanes) {
        vdoubles x;
        std::memcpy(&x, angles + i, sizeof x);
        constexpr double whole = 0x1.8p52; // rounds a double to a whole number, halves to even
        const vdoubles quarter = (x * (2 / pi) + whole) - whole;
        const vdoubles r = ((x - quarter * 1.57079625129699707031) - quarter * 7.54978941586159635335e-8) -
                           quarter * 5.39030285815811905290e-15;
        const vdoubles r2 = r * r;
        vdoubles sine;
        vdoubles cosine;
        polynomial(r2, sine_terms, sine);
        polynomial(r2, cosine_terms, cosine);
        sine *= r;
        const vlongs turn = __builtin_convertvector(quarter, vlongs);
        const vlongs odd = -(turn & 1);
        // The quarter turn's sign lands on the sign bit.
        vdoubles sine_out;
        vdoubles cosine_out;
        select(odd, cosine, sine, sine_out);
        select(odd, sine, cosine, cosine_out);
        sine_out = (vdoubles)((vlongs)sine_out ^ ((turn & 2) << 62));
        cosine_out = (vdoubles)((vlongs)cosine_out ^ (((turn + 1) & 2) << 62));
        std::memcpy(sines + i, &sine_out, sizeof sine_out);
        std::memcpy(cosines + i, &cosine_out, sizeof cosine_out);
    }
}

// Arc tangents of non-negative ratios, to within a few units of the last
// place: ratios above 1 through their reciprocal t, then atan t = atan c +
// atan((t - c) / (1 + t c)) with c the nearest eighth, which leaves at most
// 1/16 for the series, whose terms past the 15th power are below 1e-17.
// `count` is a whole number of runs.
[[VELMORA_VECTOR_CLONES]] void arc_tangents(const double* ratios, std::size_t count, double* angles)
{
    static const std::array<double, 9> eighths = [] {
        std::array<double, 9> table{};
        for (std::size_t j = 0; j < table.size(); ++j)
            table[j] = std::atan(double(j) / 8);
        return table;
    }();
    constexpr double terms[] = {-1 / 15.0, 1 / 13.0, -1 / 11.0, 1 / 9.0, -1 / 7.0, 1 / 5.0, -1 / 3.0, 1};
    for (std::size_t i = 0; i < count; i += run_lanes) {
        vdoubles t;
        std::memcpy(&t, ratios + i, sizeof t);
        vlongs beyond;
        below(vdoubles{} + 1, t, beyond);
        select(beyond, 1 / t, t, t);
        const vlongs nearest = __builtin_convertvector(t * 8 + 0.5, vlongs);
        const vdoubles c = __builtin_convertvector(nearest, vdoubles) / 8;
        vdoubles base;
        for (int k = 0; k < run_lanes; ++k)
            base[k] = eighths[std::size_t(nearest[k])];
        const vdoubles u = (t - c) / (1 + t * c);
        vdoubles series;
        polynomial(u * u, terms, series);
        const vdoubles angle = base + u * series;
        vdoubles result;
        select(beyond, pi / 2 - angle, angle, result);
        std::memcpy(angles + i, &result, sizeof result);
    }
}

// bases[i] raised to `exponent`, in place, for bases in 0..1 (0 stays 1, a
// turn that moves nothing), to within a few units of the last place: the
// logarithm from the exponent bits and the series of 2 atanh((m - 1) / (m + 1))
// for the mantissa m, the power from its nearest power of two and the
// exponential series of the rest. `count` is a whole number of runs.
[[VELMORA_VECTOR_CLONES]] void powers(double* bases, double exponent, std::size_t count)
{
    constexpr double log_terms[] = {1 / 23.0, 1 / 21.0, 1 / 19.0, 1 / 17.0, 1 / 15.0, 1 / 13.0,
                                    1 / 11.0, 1 / 9.0,  1 / 7.0,  1 / 5.0,  1 / 3.0,  1};
    constexpr double exp_terms[] = {1 / 1307674368000.0,
                                    1 / 87178291200.0,
                                    1 / 6227020800.0,
                                    1 / 479001600.0,
                                    1 / 39916800.0,
                                    1 / 3628800.0,
                                    1 / 362880.0,
                                    1 / 40320.0,
                                    1 / 5040.0,
                                    1 / 720.0,
                                    1 / 120.0,
                                    1 / 24.0,
                                    1 / 6.0,
                                    1 / 2.0,
                                    1,
                                    1};
    // ln 2 in two parts, the first short enough to multiply exactly.
    constexpr double ln2_high = 6.93145751953125e-1;
    constexpr double ln2_low = 1.42860682030941723212e-6;
    constexpr std::int64_t mantissa_bits = (std::int64_t(1) << 52) - 1;
    constexpr std::int64_t one_bits = std::int64_t(1023) << 52;
    for (std::size_t i = 0; i < count; i += run_lanes) {
        vdoubles base;
        std::memcpy(&base, bases + i, sizeof base);
        const vlongs bits = (vlongs)base;
        vdoubles scale = __builtin_convertvector(((bits >> 52) & 0x7ff) - 1023, vdoubles);
        vdoubles mantissa = (vdoubles)((bits & mantissa_bits) | one_bits);
        vlongs high;
        below(vdoubles{} + std::numbers::sqrt2, mantissa, high);
        select(high, mantissa / 2, mantissa, mantissa);
        select(high, scale + 1, scale, scale);
        const vdoubles s = (mantissa - 1) / (mantissa + 1);
        vdoubles series;
        polynomial(s * s, log_terms, series);
        const vdoubles logarithm = scale * ln2_high + (scale * ln2_low + 2 * s * series);
        const vdoubles t = exponent * logarithm;
        constexpr double whole = 0x1.8p52;
        const vdoubles k = (t * (1 / std::numbers::ln2) + whole) - whole;
        const vdoubles r = (t - k * ln2_high) - k * ln2_low;
        const vdoubles two_to_k = (vdoubles)((__builtin_convertvector(k, vlongs) + 1023) << 52);
        vdoubles power;
        polynomial(r, exp_terms, power);
        const vlongs zero = (bits - 1) >> 63; // bases are not negative
        select(zero, vdoubles{} + 1, power * two_to_k, power);
        std::memcpy(bases + i, &power, sizeof power);
    }
}

} // namespace

double whirl_pinch_centre(std::int32_t size)
{
    return double(round_half_even((size - 1) / 2.0L));
}

void whirl_pinch(Tfbitmap& destination, const Tfbitmap& source, const twhirl_pinch& settings)
{
    const std::int32_t width = source.width();
    const std::int32_t height = source.height();
    const double hw = (width - 2) / 2.0;
    const double hh = (height - 2) / 2.0;
    if (hw <= 0 || hh <= 0) {
        destination = source; // nothing inside to turn
        return;
    }
    const double sx = hw < hh ? hh / hw : 1;
    const double sy = hw > hh ? hw / hh : 1;
    const double rmax = std::max(hw, hh);
    const double limit = rmax * rmax * settings.radius;
    const double pinch = std::clamp(settings.pinch, -1.0, 1.0);
    const double angle = settings.angle * pi / 180;
    const auto turn_rows = [&](std::int32_t first, std::int32_t last) {
        // Per pixel of the row: the bend (the sine of a quarter turn times
        // the distance, raised to -pinch) and the sine and cosine of the turn.
        const std::size_t runs = whole_runs(width);
        std::vector<double> quarter_turn(runs);
        std::vector<double> bend(runs);
        std::vector<double> turn(runs);
        std::vector<double> sine(runs);
        std::vector<double> cosine(runs);
        std::vector<double> xs(runs);
        std::vector<double> ys(runs);
        for (std::int32_t y = first; y < last; ++y) {
            const std::uint8_t* in = source.row(y);
            std::uint8_t* out = destination.row(y);
            const double dy0 = sy * (y - settings.centre_y);
            for (std::int32_t x = 0; x < width; ++x) {
                const double dx = sx * (x - settings.centre_x);
                const double d2 = dx * dx + dy0 * dy0;
                const double dist = d2 < limit ? std::sqrt(d2 / settings.radius) / rmax : 0;
                quarter_turn[std::size_t(x)] = pi / 2 * dist;
                turn[std::size_t(x)] = (1 - dist) * (1 - dist) * angle;
            }
            // The cosines land in xs, filled below.
            sines_and_cosines(quarter_turn.data(), runs, bend.data(), xs.data());
            if (pinch != 0)
                powers(bend.data(), -pinch, runs);
            sines_and_cosines(turn.data(), runs, sine.data(), cosine.data());
            for (std::int32_t x = 0; x < width; ++x) {
                const auto i = std::size_t(x);
                double dx = sx * (x - settings.centre_x);
                double dy = dy0;
                if (dx * dx + dy * dy >= limit) {
                    // Fetched where it stands: the pixel comes back whole.
                    xs[i] = x;
                    ys[i] = y;
                    continue;
                }
                // Without pinch the bend is 1; at the centre dx and dy are 0 anyway.
                const double f1 = pinch == 0 ? 1 : bend[i];
                dx *= f1;
                dy *= f1;
                xs[i] = wrap_position((dx * cosine[i] - dy * sine[i]) / sx + settings.centre_x, width);
                ys[i] = wrap_position((dx * sine[i] + dy * cosine[i]) / sy + settings.centre_y, height);
            }
            if (settings.interpolate) {
                sample_cosine(source, xs.data(), ys.data(), width, out);
            } else {
                for (std::int32_t x = 0; x < width; ++x) {
                    const auto px = std::int32_t(round_half_even_non_negative(xs[std::size_t(x)]));
                    const auto py = std::int32_t(round_half_even_non_negative(ys[std::size_t(x)]));
                    std::memcpy(out + 4 * x, source.pixel(px, py), 4);
                }
            }
            keep_own_alpha(settings.with_alpha, in, out, width);
        }
    };
    const std::int64_t work = std::int64_t(width) * height * 40;
    if (settings.progress)
        rows_with_progress(0, height, std::int64_t(width) * 40, turn_rows);
    else
        parallel_rows(0, height, work, turn_rows);
}

Tfbitmap whirl_pinch_pattern(bool grid, double radius, double pinch, double angle)
{
    constexpr std::int32_t side = 127;
    Tfbitmap pattern(side, side);
    pattern.fill_pixels(255, 255, 255, 255);
    if (grid) {
        tgrid lines;
        lines.vertical = true;
        lines.horizontal_spacing = lines.vertical_spacing = 9;
        draw_grid(pattern, lines, false);
    } else {
        const TColor black = 0;
        pattern.fill_rect({0, 0, side, 1}, black);
        pattern.fill_rect({0, side - 1, side, side}, black);
        pattern.fill_rect({0, 0, 1, side}, black);
        pattern.fill_rect({side - 1, 0, side, side}, black);
        pattern.fill_rect({side / 2, 0, side / 2 + 1, side}, black);
        pattern.fill_rect({0, side / 2, side, side / 2 + 1}, black);
    }
    Tfbitmap out(side, side);
    const double centre = whirl_pinch_centre(side);
    whirl_pinch(out, pattern, {radius, pinch, angle, centre, centre, true, false, false});
    return out;
}

void polar_coordinates(Tfbitmap& destination, const Tfbitmap& source, tpolar_direction direction, TColor background,
                       bool with_alpha)
{
    const std::int32_t width = source.width();
    const std::int32_t height = source.height();
    if (width < 2 || height < 2) {
        destination = source; // no centre to turn around
        return;
    }
    const trgb colour = split_color(background);
    const bool to_polar = direction == tpolar_direction::rectangular_to_polar;
    const std::int32_t cx = width / 2;
    const std::int32_t cy = height / 2;
    const double xm = width / 2.0;
    const double ym = height / 2.0;
    const double rmax = to_polar ? std::min(cx, cy) : std::min(xm, ym);
    // Polar to rectangular: the angle depends on the column alone, and the
    // distance on the row; the quarter's signs go with the sine and cosine.
    std::vector<double> column_x;
    std::vector<double> column_y;
    if (!to_polar)
        for (std::int32_t wx = 0; wx < width; ++wx) {
            const double phi = std::fmod(2 * pi * (width - wx) / width, 2 * pi);
            const double phi2 = phi >= 3 * pi / 2 ? 2 * pi - phi
                                : phi >= pi       ? phi - pi
                                : phi >= pi / 2   ? pi - phi
                                                  : phi;
            column_x.push_back(phi >= pi ? -std::sin(phi2) : std::sin(phi2));
            column_y.push_back(phi >= 3 * pi / 2 || phi < pi / 2 ? -std::cos(phi2) : std::cos(phi2));
        }
    rows_with_progress(0, height, std::int64_t(width) * 30, [&](std::int32_t first, std::int32_t last) {
        // Rectangular to polar: the four quarters share their arc tangents
        // and distances, by the column's distance from the centre.
        const std::size_t runs = to_polar ? whole_runs(cx + 1) : 0;
        std::vector<double> ratio(runs);
        std::vector<double> angle(runs);
        std::vector<double> distance(runs);
        std::vector<double> xs(static_cast<std::size_t>(width));
        std::vector<double> ys(xs.size());
        std::vector<std::uint8_t> inside(xs.size());
        for (std::int32_t wy = first; wy < last; ++wy) {
            std::uint8_t* out = destination.row(wy);
            const std::uint8_t* own = source.row(wy);
            if (to_polar) {
                const double ey = std::abs(wy - cy);
                if (wy != cy) {
                    for (std::int32_t k = 0; k <= cx; ++k) {
                        ratio[std::size_t(k)] = k / ey;
                        distance[std::size_t(k)] = std::sqrt(double(k) * k + ey * ey);
                    }
                    arc_tangents(ratio.data(), runs, angle.data());
                }
                for (std::int32_t wx = 0; wx < width; ++wx) {
                    const auto k = std::size_t(std::abs(wx - cx));
                    double phi = 0;
                    double r = distance[k];
                    // Each quarter's angle lies below 2 pi already.
                    if (wy == cy)
                        phi = wx >= cx ? pi / 2 : 3 * pi / 2, r = double(k);
                    else if (wx >= cx)
                        phi = wy > cy ? pi - angle[k] : angle[k];
                    else
                        phi = wy < cy ? 2 * pi - angle[k] : pi + angle[k];
                    xs[std::size_t(wx)] = (width - 1) - (width - 1) / (2 * pi) * phi;
                    ys[std::size_t(wx)] = height * r / rmax;
                }
            } else {
                const double r_row = rmax * wy / height;
                for (std::size_t wx = 0; wx < xs.size(); ++wx) {
                    xs[wx] = xm + r_row * column_x[wx];
                    ys[wx] = ym + r_row * column_y[wx];
                }
            }
            for (std::size_t wx = 0; wx < xs.size(); ++wx) {
                const double nx = xs[wx] + 0.5;
                const double ny = ys[wx] + 0.5;
                const bool in = nx >= 1 && nx < width - 1 && ny >= 1 && ny < height - 1;
                inside[wx] = in;
                // Outside, the sampler reads the top left corner, and the pixel is set below.
                xs[wx] = in ? xs[wx] : 0;
                ys[wx] = in ? ys[wx] : 0;
            }
            sample_cosine(source, xs.data(), ys.data(), width, out);
            for (std::int32_t wx = 0; wx < width; ++wx) {
                if (inside[std::size_t(wx)])
                    continue;
                std::uint8_t* pixel = out + 4 * wx;
                if (to_polar && wx == cx && wy <= height / 2) {
                    // The seam at the top of the centre column would stay empty.
                    std::memcpy(pixel, source.pixel(0, std::clamp(height - 2 * wy, 0, height - 1)), 4);
                } else {
                    pixel[blue_byte] = colour.blue;
                    pixel[green_byte] = colour.green;
                    pixel[red_byte] = colour.red;
                    pixel[alpha_byte] = 0;
                }
            }
            keep_own_alpha(with_alpha, own, out, width);
        }
    });
}

void waves(Tfbitmap& destination, const Tfbitmap& source, double amplitude, double wavelength, double phase,
           bool with_alpha)
{
    const std::int32_t width = source.width();
    const std::int32_t height = source.height();
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    // A picture one pixel thin has no second axis to scale by.
    const double sx = cx < cy && cx > 0 ? cy / cx : 1;
    const double sy = cx > cy && cy > 0 ? cx / cy : 1;
    rows_with_progress(0, height, std::int64_t(width) * 30, [&](std::int32_t first, std::int32_t last) {
        // The ripple depends on the distance alone: the right half of a row
        // takes it from the left half, mirrored about the centre.
        const auto half = std::int32_t(cx) + 1; // the columns x <= cx
        const std::size_t runs = whole_runs(half);
        std::vector<double> wave(runs);
        std::vector<double> ripple(runs);
        std::vector<double> xs(whole_runs(width));
        std::vector<double> ys(xs.size());
        for (std::int32_t y = first; y < last; ++y) {
            const double dy = sy * (y - cy);
            for (std::int32_t x = 0; x < half; ++x) {
                const double dx = sx * (x - cx);
                const double d = std::sqrt(dx * dx + dy * dy);
                wave[std::size_t(x)] = phase + d / (2 * wavelength) * 2 * pi;
            }
            // The cosines land in xs, filled below.
            sines_and_cosines(wave.data(), runs, ripple.data(), xs.data());
            for (std::int32_t x = 0; x < width; ++x) {
                const double dx = sx * (x - cx);
                const double a = amplitude * ripple[std::size_t(x <= cx ? x : width - 1 - x)];
                xs[std::size_t(x)] = std::clamp(cx + (dx + a) / sx, 0.0, double(width - 1));
                ys[std::size_t(x)] = std::clamp(cy + (dy + a) / sy, 0.0, double(height - 1));
            }
            sample_cosine(source, xs.data(), ys.data(), width, destination.row(y));
            keep_own_alpha(with_alpha, source.row(y), destination.row(y), width);
        }
    });
}

namespace {

// The edge test of the wind between pixel p and the pixel q further on.
template <twind_edge Edge> bool wind_edge(const std::uint8_t* p, const std::uint8_t* q, std::int32_t threshold)
{
    std::int32_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        const std::int32_t change = q[k] - p[k];
        sum += Edge == twind_edge::leading ? -change : Edge == twind_edge::trailing ? change : std::abs(change);
    }
    return threshold < sum / 3;
}

// Reverses the order of the colour triples of a row; alpha bytes stay put.
void reverse_colours(std::uint8_t* row, std::int32_t count)
{
    for (std::int32_t i = 0, j = count - 1; i < j; ++i, --j)
        for (int k = 0; k < 3; ++k)
            std::swap(row[4 * i + k], row[4 * j + k]);
}

} // namespace

namespace {

template <twind_edge Edge>
void wind_rows(Tfbitmap& destination, const Tfbitmap& source, std::int32_t first, std::int32_t last,
               std::int32_t strength, bool from_right, std::int32_t threshold, std::uint32_t image_seed)
{
    const std::int32_t width = source.width();
    std::uint8_t* line = nullptr; // the row being smeared, in the destination
    // Three places past the end repeat the last pixel as it was, for the look-ahead.
    std::array<std::uint8_t, 4> past_end{};
    const auto at = [&](std::int32_t i) { return i < width ? line + 4 * i : past_end.data(); };
    // Leading and trailing edges compare the sums of the colours, kept per
    // pixel: threshold < change div 3 holds from this change up.
    std::vector<std::int32_t> sums(std::size_t(width + 3));
    const std::int32_t least_change = threshold + 1 > 0 ? 3 * (threshold + 1) : 3 * (threshold + 1) - 2;
    const auto sum_at = [&](std::int32_t i) {
        const std::uint8_t* p = at(i);
        return p[0] + p[1] + p[2];
    };
    const auto edge_between = [&](std::int32_t a, std::int32_t b) {
        if constexpr (Edge == twind_edge::both) {
            return wind_edge<Edge>(at(a), at(b), threshold);
        } else {
            const std::int32_t change = sums[std::size_t(b)] - sums[std::size_t(a)];
            return (Edge == twind_edge::leading ? -change : change) >= least_change;
        }
    };
    for (std::int32_t y = first; y < last; ++y) {
        // Seeding costs more than a row without edges: only when one is found.
        std::optional<tfilter_random> row_random;
        line = destination.row(y);
        std::memcpy(line, source.row(y), 4 * std::size_t(width));
        if (from_right)
            reverse_colours(line, width);
        std::memcpy(past_end.data(), line + 4 * (width - 1), 4);
        for (std::int32_t i = 0; i < width + 3; ++i)
            sums[std::size_t(i)] = sum_at(i);
        for (std::int32_t j = 0; j < width; ++j) {
            if (!edge_between(j, j + 3))
                continue;
            const std::uint8_t* start = at(j);
            if (!row_random)
                row_random.emplace(mix_seed(image_seed, std::uint32_t(y)));
            tfilter_random& random = *row_random;
            const std::int32_t n = random.below(3) != 0 ? std::int32_t(random.real() * strength) + 1
                                                        : std::int32_t(random.real() * 4 * strength) + 1;
            double weight = 2.0 / (double(n) * n + n);
            std::int32_t running[3];
            std::int32_t step[3];
            for (int k = 0; k < 3; ++k) {
                running[k] = start[k];
                step[k] = at(j + 3)[k] - start[k];
            }
            std::int32_t countdown = n;
            for (std::int32_t k = j + 3; k < j + 3 + n && k < width; ++k) {
                std::uint8_t* pixel = at(k);
                if (!edge_between(j, k) && random.below(2) == 0)
                    break;
                for (int c = 0; c < 3; ++c) {
                    running[c] = std::clamp(running[c] + std::int32_t(countdown * step[c] * weight), 0, 255);
                    pixel[c] = std::uint8_t((2 * running[c] + pixel[c]) / 3);
                }
                sums[std::size_t(k)] = sum_at(k);
                if (wind_edge<twind_edge::both>(pixel, at(k + 3), threshold)) {
                    weight = 2.0 / (countdown + double(countdown) * countdown);
                    for (int c = 0; c < 3; ++c)
                        step[c] = at(k + 3)[c] - running[c];
                }
                --countdown;
            }
        }
        if (from_right)
            reverse_colours(line, width);
    }
}

} // namespace

void wind(Tfbitmap& destination, const Tfbitmap& source, std::int32_t strength, twind_edge edge, bool from_right,
          std::int32_t threshold, std::uint32_t seed)
{
    const std::uint32_t image_seed = resolve_seed(seed);
    const auto rows = [&](auto run) {
        rows_with_progress(0, source.height(), std::int64_t(source.width()) * 4,
                           [&](std::int32_t first, std::int32_t last) {
                               run(destination, source, first, last, strength, from_right, threshold, image_seed);
                           });
    };
    switch (edge) {
    case twind_edge::leading: rows(wind_rows<twind_edge::leading>); break;
    case twind_edge::trailing: rows(wind_rows<twind_edge::trailing>); break;
    case twind_edge::both: rows(wind_rows<twind_edge::both>); break;
    }
}

void spray(Tfbitmap& bitmap, std::int32_t amount, bool with_alpha, std::uint32_t seed)
{
    tfilter_random random(seed);
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    for (std::int32_t x = 0; x < width; ++x)
        for (std::int32_t y = 0; y < height; ++y) {
            const std::int32_t d = random.below(amount);
            const std::int32_t from_x = x + d - random.below(2 * d);
            const std::int32_t from_y = y + d - random.below(2 * d);
            if (from_x >= 0 && from_y >= 0 && from_x < width && from_y < height)
                std::memcpy(bitmap.pixel(x, y), bitmap.pixel(from_x, from_y), with_alpha ? 4 : 3);
        }
}

} // namespace velmora
