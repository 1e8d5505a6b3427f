#include "core/filters/distortion.h"

#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

using namespace test;

// Smooth enough that interpolation between neighbours stays near both.
Tfbitmap smooth_raster(std::int32_t width, std::int32_t height)
{
    Tfbitmap raster(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = raster.pixel(x, y);
            p[blue_byte] = std::uint8_t(x * 255 / (width - 1));
            p[green_byte] = std::uint8_t(y * 255 / (height - 1));
            p[red_byte] = std::uint8_t(128 + 100 * std::sin(x / 16.0) * std::cos(y / 12.0));
            p[alpha_byte] = 255;
        }
    return raster;
}

// The rule written out pixel by pixel, with the library's cosine.
std::uint8_t cosine_rule(const Tfbitmap& source, double x, double y, int channel)
{
    const auto weight = [](double fraction) { return (1 - std::cos(std::numbers::pi_v<float> * float(fraction))) / 2; };
    const auto x0 = std::int32_t(x);
    const auto y0 = std::int32_t(y);
    const std::int32_t x1 = std::min(x0 + 1, source.width() - 1);
    const std::int32_t y1 = std::min(y0 + 1, source.height() - 1);
    const auto mix = [](float a, float b, float d) { return a + (b - a) * d; };
    const float wx = weight(x - x0);
    const float top = mix(source.pixel(x0, y0)[channel], source.pixel(x1, y0)[channel], wx);
    const float bottom = mix(source.pixel(x0, y1)[channel], source.pixel(x1, y1)[channel], wx);
    return std::uint8_t(std::nearbyint(mix(top, bottom, weight(y - y0))));
}

// Every kernel set samples the same bytes, the rule's own at a level's
// precision (its cosine and ours part in the last place of a float), and
// whole positions, the last row and column included, give back the pixel.
TEST(Distortion, SampledRunsFollowTheCosineRule)
{
    const Tfbitmap source = random_raster(37, 23, 5);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> across(0, 36);
    std::uniform_real_distribution<double> down(0, 22);
    std::vector<double> xs;
    std::vector<double> ys;
    for (int i = 0; i < 1000; ++i) {
        xs.push_back(across(random));
        ys.push_back(down(random));
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {36, 22}, {36, 5}, {7, 22}, {12, 9}}) {
        xs.push_back(x);
        ys.push_back(y);
    }
    const auto count = std::int32_t(xs.size()); // not a whole number of runs
    std::vector<std::uint8_t> plain(4 * xs.size());
    sample_cosine(source, xs.data(), ys.data(), count, plain.data(), tkernel_set::portable);
    for (const tkernel_set set : {tkernel_set::avx2, tkernel_set::avx512}) {
        std::vector<std::uint8_t> fast(plain.size());
        sample_cosine(source, xs.data(), ys.data(), count, fast.data(), set);
        EXPECT_EQ(fast, plain) << int(set);
    }
    for (std::int32_t i = 0; i < count; ++i)
        for (int channel = 0; channel < 4; ++channel) {
            const int expected = cosine_rule(source, xs[std::size_t(i)], ys[std::size_t(i)], channel);
            const int sampled = plain[4 * std::size_t(i) + std::size_t(channel)];
            ASSERT_LE(std::abs(sampled - expected), i < 1000 ? 1 : 0)
                << xs[std::size_t(i)] << ',' << ys[std::size_t(i)];
        }
}

// The largest difference, over every byte, from the rule sampled at the
// positions `place` gives each pixel (own alpha kept, as without alpha).
template <typename Place> int largest_difference(const Tfbitmap& out, const Tfbitmap& source, Place place)
{
    int largest = 0;
    for (std::int32_t y = 0; y < source.height(); ++y)
        for (std::int32_t x = 0; x < source.width(); ++x) {
            const auto [sx, sy] = place(x, y);
            for (int channel = 0; channel < 3; ++channel)
                largest = std::max(largest, std::abs(out.pixel(x, y)[channel] - cosine_rule(source, sx, sy, channel)));
            largest = std::max(largest, std::abs(out.pixel(x, y)[alpha_byte] - source.pixel(x, y)[alpha_byte]));
        }
    return largest;
}

// The sines, cosines and powers of whole rows stay within a level of the
// formulas worked with the library's functions, twirled hard and pinched
// both ways, on a picture whose axes scale differently.
TEST(Distortion, TwirlPinchAndWavesFollowThePlainFormulas)
{
    const std::int32_t width = 61;
    const std::int32_t height = 45;
    const Tfbitmap source = random_raster(width, height, 12);
    Tfbitmap out(width, height);
    const double cx = whirl_pinch_centre(width);
    const double cy = whirl_pinch_centre(height);
    const double hw = (width - 2) / 2.0;
    const double hh = (height - 2) / 2.0;
    const double sx = 1;
    const double sy = hw / hh;
    const double rmax = hw;
    const auto wrap = [](double v, std::int32_t size) {
        if (v < 0)
            v -= 1;
        if (v >= 0 && v <= size - 1)
            return v;
        const auto r = std::int64_t(std::nearbyint(v));
        return v > size - 1 ? double(r % size) : double((size - 1) - (-r) % size);
    };
    for (const auto& [radius, pinch, angle] : {std::tuple{1.0, 0.0, 400.0}, {0.7, 0.8, 0.0}, {1.0, -0.6, -35.0}}) {
        whirl_pinch(out, source, {radius, pinch, angle, cx, cy, true, false, false});
        const int largest = largest_difference(out, source, [&](std::int32_t x, std::int32_t y) {
            double dx = sx * (x - cx);
            double dy = sy * (y - cy);
            const double d2 = dx * dx + dy * dy;
            if (d2 >= rmax * rmax * radius)
                return std::pair{double(x), double(y)};
            const double dist = std::sqrt(d2 / radius) / rmax;
            double f1 = std::sin(std::numbers::pi / 2 * dist);
            if (f1 != 0)
                f1 = std::pow(f1, -pinch);
            dx *= f1;
            dy *= f1;
            const double a = (1 - dist) * (1 - dist) * angle * std::numbers::pi / 180;
            return std::pair{wrap((dx * std::cos(a) - dy * std::sin(a)) / sx + cx, width),
                             wrap((dx * std::sin(a) + dy * std::cos(a)) / sy + cy, height)};
        });
        EXPECT_LE(largest, 1) << radius << ' ' << pinch << ' ' << angle;
    }
    const double wx = (width - 1) / 2.0;
    const double wy = (height - 1) / 2.0;
    waves(out, source, 7, 3, 2.5, false);
    const int largest = largest_difference(out, source, [&](std::int32_t x, std::int32_t y) {
        const double dx = x - wx;
        const double dy = wx / wy * (y - wy);
        const double a = 7 * std::sin(2.5 + std::hypot(dx, dy) / 6 * 2 * std::numbers::pi);
        return std::pair{std::clamp(wx + dx + a, 0.0, width - 1.0),
                         std::clamp(wy + (dy + a) / (wx / wy), 0.0, height - 1.0)};
    });
    EXPECT_LE(largest, 1) << "waves";
}

// Rectangular to polar with the arc tangents of whole rows: within a level of
// the library's, and the same pixels outside, which take the background.
TEST(Distortion, RectangularToPolarFollowsThePlainFormulas)
{
    const std::int32_t width = 58;
    const std::int32_t height = 41;
    const Tfbitmap source = random_raster(width, height, 14);
    Tfbitmap out(width, height);
    polar_coordinates(out, source, tpolar_direction::rectangular_to_polar, 0x00FFFFFF, false);
    const std::int32_t cx = width / 2;
    const std::int32_t cy = height / 2;
    const double rmax = std::min(cx, cy);
    const double pi = std::numbers::pi;
    int largest = 0;
    int outside = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            double phi = 0;
            double r = std::hypot(x - cx, y - cy);
            if (y == cy)
                phi = x >= cx ? pi / 2 : 3 * pi / 2, r = std::abs(x - cx);
            else if (x >= cx)
                phi = y > cy ? pi - std::atan(double(x - cx) / (y - cy)) : std::atan(double(x - cx) / (cy - y));
            else
                phi =
                    y < cy ? 2 * pi - std::atan(double(cx - x) / (cy - y)) : pi + std::atan(double(cx - x) / (y - cy));
            const double sx = (width - 1) - (width - 1) / (2 * pi) * phi;
            const double sy = height * r / rmax;
            const std::uint8_t* pixel = out.pixel(x, y);
            EXPECT_EQ(pixel[alpha_byte], source.pixel(x, y)[alpha_byte]);
            if (sx + 0.5 >= 1 && sx + 0.5 < width - 1 && sy + 0.5 >= 1 && sy + 0.5 < height - 1) {
                for (int channel = 0; channel < 3; ++channel)
                    largest = std::max(largest, std::abs(pixel[channel] - cosine_rule(source, sx, sy, channel)));
            } else if (x != cx) {
                ++outside;
                EXPECT_EQ(pixel[red_byte] & pixel[green_byte] & pixel[blue_byte], 255) << x << ',' << y;
            }
        }
    EXPECT_LE(largest, 1);
    EXPECT_GT(outside, 100);
}

// Fetching at exact pixel positions reproduces them: twirl, pinch and waves
// with nothing to do leave every byte as it was, also with odd sizes whose
// axes scale differently.
TEST(Distortion, NoStrengthIsTheIdentity)
{
    for (const auto& [width, height] : {std::pair{17, 11}, {9, 23}, {12, 12}}) {
        const Tfbitmap source = random_raster(width, height, 7);
        Tfbitmap out(width, height);
        const double cx = whirl_pinch_centre(width);
        const double cy = whirl_pinch_centre(height);
        for (const double radius : {1.0, 0.4}) {
            whirl_pinch(out, source, {radius, 0, 0, cx, cy, true, true});
            EXPECT_TRUE(same_pixels(out, source)) << width << 'x' << height << " radius " << radius;
        }
        waves(out, source, 0, 50, 1.3, true);
        EXPECT_TRUE(same_pixels(out, source)) << width << 'x' << height << " waves";
    }
}

// Pixels at or beyond the radius are copied whole; inside, the twirl turns.
TEST(Distortion, TwirlTurnsOnlyInsideTheRadius)
{
    const Tfbitmap source = random_raster(31, 31, 8);
    Tfbitmap out(31, 31);
    const double centre = whirl_pinch_centre(31);
    for (const bool interpolate : {true, false}) {
        whirl_pinch(out, source, {0.5, 0, 90, centre, centre, interpolate, false});
        for (const auto& [x, y] : {std::pair{0, 0}, {30, 30}, {0, 15}, {15, 3}})
            EXPECT_EQ(std::memcmp(out.pixel(x, y), source.pixel(x, y), 4), 0) << x << ',' << y;
        int changed = 0;
        for (std::int32_t y = 12; y < 19; ++y)
            for (std::int32_t x = 12; x < 19; ++x) {
                changed += std::memcmp(out.pixel(x, y), source.pixel(x, y), 3) != 0;
                EXPECT_EQ(out.pixel(x, y)[alpha_byte], source.pixel(x, y)[alpha_byte]) << "alpha kept";
            }
        EXPECT_GT(changed, 30) << interpolate;
    }
}

// Rectangular to polar undoes polar to rectangular inside the circle, away
// from the centre and from the seam where the angle wraps.
TEST(Distortion, PolarRoundTripReturnsNearTheStart)
{
    const std::int32_t side = 120;
    const Tfbitmap start = smooth_raster(side, side);
    Tfbitmap polar(side, side);
    Tfbitmap back(side, side);
    polar_coordinates(polar, start, tpolar_direction::polar_to_rectangular, 0xFFFFFF, true);
    polar_coordinates(back, polar, tpolar_direction::rectangular_to_polar, 0xFFFFFF, true);
    int checked = 0;
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x) {
            const double r = std::hypot(x - side / 2, y - side / 2);
            if (r < 15 || r > side / 2 - 12 || (y < side / 2 && std::abs(x - side / 2) < 4))
                continue;
            ++checked;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(back.pixel(x, y)[k], start.pixel(x, y)[k], 12) << x << ',' << y << " channel " << k;
        }
    EXPECT_GT(checked, 4000);
    // The corners have no source: background colour, transparent.
    EXPECT_EQ(back.pixel(0, 0)[red_byte], 255);
    EXPECT_EQ(back.pixel(0, 0)[alpha_byte], 0);
    polar_coordinates(back, polar, tpolar_direction::rectangular_to_polar, 0xFFFFFF, false);
    EXPECT_EQ(back.pixel(0, 0)[alpha_byte], polar.pixel(0, 0)[alpha_byte]);
}

TEST(Distortion, WindAndSprayLeaveWhatTheyCannotMove)
{
    const Tfbitmap uniform = solid_raster(40, 6, 10, 200, 90, 77);
    Tfbitmap out(40, 6);
    for (const twind_edge edge : {twind_edge::leading, twind_edge::trailing, twind_edge::both})
        for (const bool from_right : {false, true}) {
            wind(out, uniform, 20, edge, from_right, 0, 5);
            EXPECT_TRUE(same_pixels(out, uniform));
        }
    Tfbitmap sprayed = random_raster(20, 15, 9);
    const Tfbitmap before = sprayed;
    spray(sprayed, 1, true, 3);
    EXPECT_TRUE(same_pixels(sprayed, before));
}

// A black bar on white: the wind smears the edge it blows from along the
// row and keeps alpha; the same seed smears the same way.
TEST(Distortion, WindSmearsFromEdgesAndRepeatsWithItsSeed)
{
    Tfbitmap bar = solid_raster(60, 4, 255, 255, 255, 140);
    bar.fill_rect({20, 0, 30, 4}, 0);
    for (const bool from_right : {false, true}) {
        Tfbitmap once(60, 4);
        Tfbitmap twice(60, 4);
        wind(once, bar, 20, twind_edge::both, from_right, 10, 42);
        wind(twice, bar, 20, twind_edge::both, from_right, 10, 42);
        EXPECT_TRUE(same_pixels(once, twice));
        int darkened = 0;
        for (std::int32_t x = 0; x < 60; ++x) {
            darkened += once.pixel(x, 1)[0] < 255 && (x < 20 || x >= 30);
            EXPECT_EQ(once.pixel(x, 1)[alpha_byte], 140);
        }
        EXPECT_GT(darkened, 0) << from_right;
    }
    Tfbitmap a = random_raster(30, 30, 4);
    Tfbitmap b = a;
    Tfbitmap c = a;
    spray(a, 8, true, 11);
    spray(b, 8, true, 11);
    spray(c, 8, true, 12);
    EXPECT_TRUE(same_pixels(a, b));
    EXPECT_FALSE(same_pixels(a, c));
}

} // namespace
} // namespace velmora
