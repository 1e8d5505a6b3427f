/*
 * Tests for the raster geometry helpers. turn_bitmap's quarter turns and mirrors must compose into
 * the expected identities and move pixels to exact places. rotate_point, rotated_extent and
 * cosine_mix are checked at fixed values. rotate_bitmap is checked for its output size, its fill
 * border and where a single bright pixel lands. Rasters come from random_raster or solid_raster,
 * and results are compared with same_pixels or with memcmp over the four bytes of a pixel.
 */
#include "core/document/geometry.h"

#include "../test_support/raster_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;
using test::solid_raster;

// Takes the bitmap by value and applies the turns in order to that copy, so one source can feed
// several expected and actual results.
Tfbitmap turned(Tfbitmap bitmap, std::initializer_list<tturn> turns)
{
    for (const tturn turn : turns)
        turn_bitmap(bitmap, turn);
    return bitmap;
}

TEST(Geometry, QuarterTurnsAndMirrorsComposeAsTheyShould)
{
    // Odd sizes and sizes past one tile of the quarter turns.
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{1, 7}, std::pair{37, 70}, std::pair{261, 517}}) {
        // The seed w * h gives each size its own raster: 6, 7, 2590 and 134937.
        const Tfbitmap source = random_raster(w, h, std::uint32_t(w * h));
        using enum tturn;
        // Four clockwise quarter turns, or any mirror applied twice, must give back the source
        // unchanged.
        EXPECT_TRUE(same_pixels(turned(source, {rotate_90_cw, rotate_90_cw, rotate_90_cw, rotate_90_cw}), source));
        EXPECT_TRUE(same_pixels(turned(source, {flip_horizontal, flip_horizontal}), source));
        EXPECT_TRUE(same_pixels(turned(source, {flip_vertical, flip_vertical}), source));
        EXPECT_TRUE(same_pixels(turned(source, {rotate_90_cw, rotate_90_cw}), turned(source, {rotate_180})));
        // A counter-clockwise quarter turn equals a half turn followed by a clockwise quarter
        // turn.
        EXPECT_TRUE(same_pixels(turned(source, {rotate_90_ccw}), turned(source, {rotate_180, rotate_90_cw})));
        EXPECT_TRUE(same_pixels(turned(source, {flip_horizontal, flip_vertical}), turned(source, {rotate_180})));
    }
}

TEST(Geometry, AQuarterTurnClockwiseReadsColumnsFromTheBottomUp)
{
    // A 3 x 2 source, so both quarter turns produce a 2 x 3 raster.
    const Tfbitmap source = random_raster(3, 2, 7);
    const Tfbitmap cw = turned(source, {tturn::rotate_90_cw});
    const Tfbitmap ccw = turned(source, {tturn::rotate_90_ccw});
    ASSERT_EQ(cw.width(), 2);
    ASSERT_EQ(cw.height(), 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 2; ++x) {
            // Clockwise output (x, y) reads source (y, 1 - x), so output (0, 0) comes from source
            // (0, 1), the bottom of the first column. Counter-clockwise output (0, 0) reads source
            // (2, 0), the top right.
            EXPECT_EQ(std::memcmp(cw.pixel(x, y), source.pixel(y, 1 - x), 4), 0) << x << ',' << y;
            EXPECT_EQ(std::memcmp(ccw.pixel(x, y), source.pixel(2 - y, x), 4), 0) << x << ',' << y;
        }
}

TEST(Geometry, RotatedExtentAndCosineMix)
{
    // A positive angle turns the x axis toward negative y.
    EXPECT_EQ(rotate_point(10, 0, std::numbers::pi / 2), (tpoint{0, -10}));
    EXPECT_EQ(rotated_extent(40, 30, 0), (tsize{40, 30}));
    EXPECT_EQ(rotated_extent(40, 30, std::numbers::pi / 2), (tsize{30, 40}));
    // At 33 degrees, 40 cos + 30 sin = 33.55 + 16.34 = 49.89 and 40 sin + 30 cos = 21.78 + 25.16 =
    // 46.94, which give 50 x 47.
    EXPECT_EQ(rotated_extent(40, 30, 33 * std::numbers::pi / 180), (tsize{50, 47}));
    // At 0 the result is the third argument and at 1 the second. Halfway it is their mean, and at
    // a quarter it stays below the straight-line value of 125.
    EXPECT_EQ(cosine_mix(0, 200, 100), 100.0f);
    EXPECT_EQ(cosine_mix(1, 200, 100), 200.0f);
    EXPECT_FLOAT_EQ(cosine_mix(0.5f, 200, 100), 150.0f);
    EXPECT_LT(cosine_mix(0.25f, 200, 100), 125.0f); // eases in
}

TEST(Geometry, RotatingByZeroAddsATransparentBorderOfTheFillColour)
{
    const Tfbitmap source = random_raster(6, 4, 3);
    Tfbitmap rotated = source;
    // A zero angle about (3, 2) still adds two pixels on every side, so 6 x 4 becomes 10 x 8. The
    // fill 0x102030 puts 0x30 in red and 0x10 in blue, with alpha 0.
    rotate_bitmap(rotated, 3, 2, 0, 0x102030);
    ASSERT_EQ(rotated.width(), 10);
    ASSERT_EQ(rotated.height(), 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 10; ++x) {
            const std::uint8_t* p = rotated.pixel(x, y);
            // The inner 6 x 4 block is the source shifted by (2, 2).
            if (x >= 2 && x < 8 && y >= 2 && y < 6)
                EXPECT_EQ(std::memcmp(p, source.pixel(x - 2, y - 2), 4), 0) << x << ',' << y;
            else
                EXPECT_TRUE(p[blue_byte] == 0x10 && p[green_byte] == 0x20 && p[red_byte] == 0x30 && p[alpha_byte] == 0)
                    << x << ',' << y;
        }
}

TEST(Geometry, ABrightPixelLandsWhereRotatePointSays)
{
    // The odd width makes w / 2 truncate to 20, so the centre is (20, 15).
    const std::int32_t w = 41, h = 30;
    const tpoint bright{29, 7};
    for (const double degrees : {15.0, 33.0, 90.0, 137.0, -60.0, 250.0}) {
        Tfbitmap bitmap = solid_raster(w, h, 0, 0, 0);
        // Setting all four bytes to 255 makes one opaque white pixel on black.
        std::memset(bitmap.pixel(bright.x, bright.y), 255, 4);
        const double theta = degrees * std::numbers::pi / 180;
        rotate_bitmap(bitmap, w / 2, h / 2, theta, 0);
        const tsize extent = rotated_extent(w, h, theta);
        // Same two-pixel border on each side as at zero angle, whatever the angle.
        ASSERT_EQ(bitmap.width(), extent.width + 4) << degrees;
        ASSERT_EQ(bitmap.height(), extent.height + 4) << degrees;
        // The output point whose source is the bright pixel's centre.
        const tpoint offset = rotate_point(bright.x - w / 2, bright.y - h / 2, -theta);
        const double expected_x = bitmap.width() / 2.0 + offset.x, expected_y = bitmap.height() / 2.0 + offset.y;
        // The scan starts at (0, 0) and keeps the first pixel with the strictly highest red.
        tpoint brightest{};
        for (std::int32_t y = 0; y < bitmap.height(); ++y)
            for (std::int32_t x = 0; x < bitmap.width(); ++x)
                if (bitmap.pixel(x, y)[red_byte] > bitmap.pixel(brightest.x, brightest.y)[red_byte])
                    brightest = {x, y};
        // A tolerance of one pixel in each axis, with at least 64 of 255 left at that spot, allows
        // the bright value to be shared with its neighbours.
        EXPECT_LE(std::abs(brightest.x - expected_x), 1.0) << degrees;
        EXPECT_LE(std::abs(brightest.y - expected_y), 1.0) << degrees;
        EXPECT_GE(bitmap.pixel(brightest.x, brightest.y)[red_byte], 64) << degrees;
        // The corners lie outside the turned picture: the fill, transparent.
        EXPECT_EQ(bitmap.pixel(0, 0)[alpha_byte], 0) << degrees;
    }
}

} // namespace
} // namespace velmora
