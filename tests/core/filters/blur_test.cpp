/*
 * Checks the blur filters against slow references built in this file: the separable Gaussian pass
 * by pass, and the motion, zoom and radial blurs pixel by pixel from their formulas.
 * reference_gaussian blurs a copy row by row, then column by column. grown_by adds the transparent
 * margin that an upper layer gets when alpha is blurred, so together they predict the layer after
 * gaussian_blur or after the registered filter runs. reference_sampling_blur gives each pixel's
 * exact result, selection mixing included, for the fast blurs to match. Other tests pin the kernel
 * radius, the dial angle, and the behaviour at the centre and at the edges.
 */
#include "core/filters/blur.h"

#include "core/filters/filter_framework.h"
#include "core/filters/filter_registry.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include "core/document/rounding.h"
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {
namespace {

using namespace test;

TEST(GaussianBlur, KernelRadiusIsCutAtHalfAGreyLevel)
{
    struct tcase {
        float sigma;
        int radius;
    };
    // Sigma 1, 2 and 10 give radius 2, 5 and 30; sigma 50 and 100 both stop at 99. At each size
    // the weights must sum to 1 and be symmetric.
    for (const tcase c : {tcase{1.0f, 2}, {2.0f, 5}, {10.0f, 30}, {50.0f, 99}, {100.0f, 99}}) {
        const tgaussian_kernel kernel = gaussian_kernel(c.sigma);
        EXPECT_EQ(kernel.radius, c.radius) << c.sigma;
        double sum = 0;
        for (int i = -kernel.radius; i <= kernel.radius; ++i)
            sum += kernel.weight(i);
        EXPECT_NEAR(sum, 1.0, 1e-6);
        EXPECT_EQ(kernel.weight(-1), kernel.weight(1));
    }
}

// Both passes the plain way: double sums over the taps in order, border
// pixel repeated, truncated, rows before columns.
Tfbitmap reference_gaussian(const Tfbitmap& source, float sigma, bool with_alpha)
{
    const tgaussian_kernel kernel = gaussian_kernel(sigma);
    const int r = kernel.radius;
    Tfbitmap rows = source;
    // Blurs one line of n pixels, reading through value_at and writing through write, so the same
    // code serves rows and columns. Results collect in out first, so later taps still read
    // unblurred values of this line.
    const auto line = [&](auto value_at, auto write, std::int32_t n) {
        std::vector<std::uint8_t> out(std::size_t(n) * 4);
        for (std::int32_t p = 0; p < n; ++p)
            for (int k = 0; k < 4; ++k) {
                double s = 0;
                for (int t = -r; t <= r; ++t)
                    s += double(kernel.weight(t)) * value_at(std::clamp(p - t, 0, n - 1), k);
                out[std::size_t(4 * p + k)] = s < 0 ? 0 : s >= 255 ? 255 : std::uint8_t(s);
            }
        for (std::int32_t p = 0; p < n; ++p)
            for (int k = 0; k < (with_alpha ? 4 : 3); ++k)
                write(p, k, out[std::size_t(4 * p + k)]);
    };
    for (std::int32_t y = 0; y < source.height(); ++y)
        line([&](std::int32_t x, int k) { return rows.pixel(x, y)[k]; },
             [&](std::int32_t x, int k, std::uint8_t v) { rows.pixel(x, y)[k] = v; }, source.width());
    // The column pass reads the row-blurred copy, which makes the result separable.
    for (std::int32_t x = 0; x < source.width(); ++x)
        line([&](std::int32_t y, int k) { return rows.pixel(x, y)[k]; },
             [&](std::int32_t y, int k, std::uint8_t v) { rows.pixel(x, y)[k] = v; }, source.height());
    return rows;
}

// Grown by m transparent pixels on each side, as an upper layer is before its blur.
Tfbitmap grown_by(const Tfbitmap& pixels, std::int32_t m)
{
    // Starts fully transparent and copies each source row m pixels down and right.
    Tfbitmap grown = solid_raster(pixels.width() + 2 * m, pixels.height() + 2 * m, 0, 0, 0, 0);
    for (std::int32_t y = 0; y < pixels.height(); ++y)
        std::copy_n(pixels.row(y), 4 * pixels.width(), grown.pixel(m, y + m));
    return grown;
}

TEST(GaussianBlur, MatchesThePlainPassesAndGrowsUpperLayers)
{
    // Wider than one band of columns so the band seams are covered; taller
    // than the smaller kernels and shorter than the larger ones.
    const Tfbitmap pixels = random_raster(300, 41, 51);
    for (const tkernel_set set : {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512})
        for (const float sigma : {1.0f, 2.5f, 7.0f, 20.0f})
            for (const bool with_alpha : {false, true}) {
                tdocument doc = create_document("t");
                add_background(doc, 8, 8, 0, "bg");
                tcalque& layer = add_layer(doc, pixels, "l", 255, 4, -3, normal);
                gaussian_blur(doc, layer, with_alpha, 0, sigma, set);
                // With alpha blurred, the layer grows on each side by sigma truncated plus one (8
                // for sigma 7.0) and its position moves back by that much; without alpha it keeps
                // its size and place.
                const std::int32_t m = with_alpha ? std::int32_t(sigma) + 1 : 0;
                EXPECT_EQ(layer.left, 4 - m);
                EXPECT_EQ(layer.top, -3 - m);
                // The reference blurs the grown copy, so the transparent margin takes part in the
                // sums.
                EXPECT_TRUE(same_pixels(layer.bitmap, reference_gaussian(grown_by(pixels, m), sigma, with_alpha)))
                    << int(set) << ' ' << sigma << ' ' << with_alpha;
            }
}

TEST(GaussianBlur, WithASelectionTheBlurIsMixedInByCoverage)
{
    for (const bool background : {false, true}) {
        tdocument doc = two_layer_document(5, -2, 61);
        set_current_layer(doc, background ? 0 : 1);
        doc.selection = random_selection(3, 1, 15, 12, 62);
        doc.has_selection = 1;
        tcalque& target = doc.current_layer_record();
        const std::unique_ptr<tcalque> before = clone_layer(target);
        run_filter(doc, *find_filter("gaussian-blur"), default_values(*find_filter("gaussian-blur")));
        // The expected result uses sigma 2, so an upper layer grows by 3. The background is not
        // grown and its alpha is not blurred.
        const std::int32_t m = background ? 0 : 3;
        Tfbitmap expected = grown_by(before->bitmap, m);
        const Tfbitmap blurred = reference_gaussian(expected, 2.0f, !background);
        // Outside the selection the old pixels stay. Inside, the blurred pixels are mixed in by
        // coverage, measured at the grown layer's document position.
        blend_by_selection(expected, blurred, before->left - m, before->top - m, doc.selection, process_alpha(*before));
        EXPECT_EQ(target.left, before->left - m);
        EXPECT_TRUE(same_pixels(target.bitmap, expected)) << background;
    }
}

TEST(GaussianBlur, TheBackgroundNeverGrows)
{
    tdocument doc = create_document("t");
    add_background(doc, random_raster(9, 6, 3), "bg");
    // Even with alpha blurred, the background keeps width 9 and left 0.
    gaussian_blur(doc, *doc.layers[0], true, 0, 3.0f);
    EXPECT_EQ(doc.layers[0]->bitmap.width(), 9);
    EXPECT_EQ(doc.layers[0]->left, 0);
}

TEST(MotionBlur, AveragesAlongTheWalkAndStopsAtTheEdge)
{
    Tfbitmap row(5, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x)
            row.pixel(x, y)[0] = row.pixel(x, y)[1] = row.pixel(x, y)[2] = row.pixel(x, y)[3] =
                std::uint8_t(30 * x + 50 * y);
    Tfbitmap out = row;
    motion_blur(out, row, 3, 0, false); // angle 0: toward decreasing x
    EXPECT_EQ(out.pixel(4, 0)[0], 90);  // (120 + 90 + 60) / 3
    // The walk divides by the samples it took: from x = 1, only x = 1 and x = 0 lie inside the
    // layer.
    EXPECT_EQ(out.pixel(1, 0)[0], 15);  // (30 + 0) / 2: the walk left the layer
    EXPECT_EQ(out.pixel(0, 0)[0], 0);
    // With the last argument false alpha is copied, so it keeps 30 × 4 = 120.
    EXPECT_EQ(out.pixel(4, 0)[3], 120); // alpha untouched
    motion_blur(out, row, 3, 90, true); // angle 90: the pixels below
    EXPECT_EQ(out.pixel(2, 0)[0], 110); // (60 + 110 + 160) / 3
    EXPECT_EQ(out.pixel(2, 0)[3], 110);
    EXPECT_EQ(out.pixel(2, 1)[0], 135); // (110 + 160) / 2
}

// The three sampling blurs the plain way, pixel by pixel, straight from
// their formulas (the walk with its float error term, the scales in single
// precision, the arc in extended precision).
Tfbitmap reference_sampling_blur(const Tfbitmap& source, int kind, int setting, const tadjust_area& area)
{
    Tfbitmap out = source;
    const trect rect = blur_rectangle(source, area);
    std::int32_t cx = source.width() / 2, cy = source.height() / 2;
    if (area.selection) {
        cx = area.selection->left + area.selection->mask.width() / 2 - area.left;
        cy = area.selection->top + area.selection->mask.height() / 2 - area.top;
    }
    const auto inside = [&](long double x, long double y) {
        return x >= rect.left && x <= rect.right - 1 && y >= rect.top && y <= rect.bottom - 1;
    };
    for (std::int32_t y = rect.top; y < rect.bottom; ++y)
        for (std::int32_t x = rect.left; x < rect.right; ++x) {
            const int coverage =
                area.selection ? selection_coverage(*area.selection, x + area.left, y + area.top) : 255;
            if (coverage == 0)
                continue;
            long double sums[4] = {0, 0, 0, 0};
            int count = 0;
            const auto add = [&](std::int32_t sx, std::int32_t sy) {
                for (int k = 0; k < 4; ++k)
                    sums[k] += source.pixel(sx, sy)[k];
                ++count;
            };
            // A line walk with a float error term. For setting 9, dxl = round(−cos 30° × 9) = −8
            // and dyl = round(sin 30° × 9) = 4, so x is the major axis. The error starts at 0, and
            // y grows by one every two x steps.
            if (kind == 0) { // motion, speed `setting`, angle 30
                const double a = 30 * std::numbers::pi / 180;
                const auto dxl = std::int32_t(round_half_even(-std::cos(a) * setting));
                const auto dyl = std::int32_t(round_half_even(std::sin(a) * setting));
                const bool y_major = std::abs(dxl) < std::abs(dyl);
                const int major = std::max(std::abs(dxl), std::abs(dyl));
                const int minor = std::min(std::abs(dxl), std::abs(dyl));
                float error = 2.0f * minor - major;
                std::int32_t wx = x, wy = y;
                // Sampling stops after setting pixels or when the walk leaves the blur rectangle,
                // whichever comes first.
                while (wx >= rect.left && wx < rect.right && wy >= rect.top && wy < rect.bottom && count < setting) {
                    add(wx, wy);
                    while (error >= 0) {
                        (y_major ? wx : wy) += y_major ? (dxl > 0) - (dxl < 0) : (dyl > 0) - (dyl < 0);
                        error -= 2.0f * major;
                    }
                    (y_major ? wy : wx) += y_major ? (dyl > 0) - (dyl < 0) : (dxl > 0) - (dxl < 0);
                    error += 2.0f * minor;
                }
            } else if (kind == 1) { // zoom, `setting` samples
                const double dw = rect.width() - 1, dh = rect.height() - 1;
                // k is half the rectangle diagonal divided by 50000. Sample v scales the offset
                // from the centre by 1 + v·k in single precision, and samples that land outside
                // the rectangle are dropped.
                const auto k = float(std::sqrt(dh * dh + dw * dw) / 2 / 50000);
                for (int v = 0; v < setting; ++v) {
                    const float scale = 1 + float(v) * k;
                    const double sx = (x - cx) * double(scale) + cx, sy = (y - cy) * double(scale) + cy;
                    if (inside(sx, sy))
                        add(std::int32_t(round_half_even(sx)), std::int32_t(round_half_even(sy)));
                }
            } else { // radial, `setting` degrees
                const int n = radial_blur_samples(source.width(), source.height(), area, setting);
                // The n angles are spread evenly over setting degrees and centred on zero; with n
                // = 3 over 50° they would be −25°, 0° and 25°.
                const long double a = setting * std::numbers::pi_v<long double> / 180, d = a / (n - 1);
                for (int k = 0; k < n; ++k) {
                    const long double phi = k * d - (n - 1) * d / 2;
                    const long double c = std::cos(phi), s = std::sin(phi);
                    const long double sx = (x - cx) * c + (y - cy) * s + cx, sy = cy - (x - cx) * s + (y - cy) * c;
                    if (inside(sx, sy))
                        add(std::int32_t(round_half_even(sx)), std::int32_t(round_half_even(sy)));
                }
            }
            // A pixel with no sample inside the rectangle keeps its source value.
            if (count == 0)
                continue;
            for (int k = 0; k < 4; ++k) {
                const long double mean = sums[k] / count, u = source.pixel(x, y)[k];
                out.pixel(x, y)[k] =
                    std::uint8_t(round_half_even(area.selection ? (mean - u) * (coverage / 255.0L) + u : mean));
            }
        }
    return out;
}

TEST(SamplingBlurs, MatchTheirPlainFormulas)
{
    const Tfbitmap source = random_raster(37, 29, 131);
    const tselection selection = random_selection(3, -2, 30, 25, 132);
    for (const bool with_selection : {false, true}) {
        // The layer sits at (2, 1), so selection coverage and the selection centre are taken
        // relative to that offset.
        const tadjust_area area{with_selection ? &selection : nullptr, 2, 1};
        Tfbitmap out = source;
        motion_blur(out, source, 9, 30, true, area);
        EXPECT_TRUE(same_pixels(out, reference_sampling_blur(source, 0, 9, area))) << "motion " << with_selection;
        out = source;
        // 2 × 60 + 5 = 125 is the number of samples the reference takes.
        zoom_blur(out, source, 2 * 60 + 5, true, area);
        EXPECT_TRUE(same_pixels(out, reference_sampling_blur(source, 1, 125, area))) << "zoom " << with_selection;
        out = source;
        radial_blur(out, source, 50, true, area);
        EXPECT_TRUE(same_pixels(out, reference_sampling_blur(source, 2, 50, area))) << "radial " << with_selection;
    }
}

TEST(MotionBlur, DialAngle)
{
    struct tcase {
        double dx, dy;
        int angle;
    };
    // Angles are counterclockwise degrees from +x with y pointing down: (0, −10) is 90 and (10,
    // 10) is 315. A zero vector gives 0, and a slight downward tilt gives 359.
    for (const tcase c : {tcase{0, 0, 0},
                          {10, 0, 0},
                          {0, -10, 90},
                          {-10, 0, 180},
                          {0, 10, 270},
                          {10, 10, 315},
                          {-3, -3, 135},
                          {10, 0.1, 359}})
        EXPECT_EQ(motion_dial_angle(c.dx, c.dy), c.angle) << c.dx << ',' << c.dy;
}

TEST(ZoomAndRadialBlur, CentreStaysAndUniformStaysUniform)
{
    const Tfbitmap source = random_raster(31, 21, 61);
    for (const bool radial : {false, true}) {
        Tfbitmap out = source;
        if (radial)
            radial_blur(out, source, 40, true);
        else
            zoom_blur(out, source, 2 * 50 + 5, true);
        // Width 31 and height 21 put the centre at (15, 10), where every scale and rotation maps
        // the pixel onto itself.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out.pixel(15, 10)[k], source.pixel(15, 10)[k]) << radial;
        EXPECT_FALSE(same_pixels(out, source));
        // A flat raster, alpha included, must stay flat even at 360° or 205 samples.
        const Tfbitmap flat = solid_raster(31, 21, 77, 77, 77, 33);
        out = flat;
        if (radial)
            radial_blur(out, flat, 360, true);
        else
            zoom_blur(out, flat, 205, true);
        EXPECT_TRUE(same_pixels(out, flat)) << radial;
    }
    // With no selection, a 100 × 100 raster at 15° takes 11 samples.
    EXPECT_EQ(radial_blur_samples(100, 100, {}, 15), 11);
}

TEST(ZoomAndRadialBlur, SelectionLimitsTheRectangleAndMovesTheCentre)
{
    const Tfbitmap source = random_raster(30, 20, 71);
    tselection selection;
    selection.left = 10; // document coordinates; the layer sits at (4, 2)
    selection.top = 5;
    // A fully covered 9 × 7 mask at (10, 5) covers layer columns 6..14 and rows 3..9 once the
    // layer offset (4, 2) is taken off.
    selection.mask = solid_raster(9, 7, 255, 255, 255);
    for (const bool radial : {false, true}) {
        Tfbitmap out = source;
        const tadjust_area area{&selection, 4, 2};
        if (radial)
            radial_blur(out, source, 90, false, area);
        else
            zoom_blur(out, source, 105, false, area);
        for (std::int32_t y = 0; y < 20; ++y)
            for (std::int32_t x = 0; x < 30; ++x) {
                const bool inside = x >= 6 && x < 15 && y >= 3 && y < 10;
                if (!inside || (x == 10 && y == 6)) { // outside, or the centre (10 + 4, 5 + 3) - (4, 2)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(out.pixel(x, y)[k], source.pixel(x, y)[k]) << x << ',' << y;
                }
            }
    }
}

} // namespace
} // namespace velmora
