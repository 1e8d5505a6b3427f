/*
 * Tests the fill tools: flood fill, filling a target or a selection, the four gradient shapes, the
 * editor's fill and gradient tools, the drag arrow, the fill commands and the stored fill
 * preferences. reference_flood and gradient_by_rule restate the flood and gradient rules pixel by
 * pixel. Randomized tests compare them byte for byte with flood_fill and draw_gradient under every
 * kernel set. The fixture tests drive a headless ttool_editor with press and release events on a
 * small document and check the pixels and the history key they produce.
 */
#include "core/tools/fill_tools.h"

#include "../shell/settings_home.h"
#include "core/commands/command_table.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/tools/tool_editor.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

namespace velmora {
namespace {

using test::same_pixels;
using test::solid_raster;

// Moves value toward target by strength and rounds with lrint, which rounds ties to even under the
// default rounding mode. For example, towards(0, 255, 0.5f) is 127.5, which becomes 128.
std::uint8_t towards(std::uint8_t value, std::uint8_t target, float strength)
{
    return std::uint8_t(std::lrint(float(value) + (float(target) - float(value)) * strength));
}

// Wraps a bitmap as a paint target at the document origin with no selection, leaving the other
// fields at their defaults.
tpaint_target whole(Tfbitmap& bitmap, bool alpha_allowed = true)
{
    return {.bitmap = &bitmap, .alpha_allowed = alpha_allowed};
}

// A selection raster of `levels` in one row at (left, top).
tselection selection_row(std::int32_t left, std::int32_t top, std::initializer_list<std::uint8_t> levels)
{
    tselection selection;
    selection.left = left;
    selection.top = top;
    selection.mask.set_size(std::int32_t(levels.size()), 1);
    std::int32_t x = 0;
    for (const std::uint8_t level : levels)
        std::fill_n(selection.mask.pixel(x++, 0), 4, level);
    return selection;
}

// The seed at (0, 0) and its neighbour start identical, then one channel of the neighbour is
// shifted. Only the red byte is checked, because a filled pixel takes red 10 and an unfilled one
// keeps its own red.
TEST(FloodFill, ANeighbourWithinTheToleranceIsFilledAndOneAtItIsNot)
{
    const struct {
        std::int32_t tolerance;
        int channel;
        int difference;
        bool transparency_stops;
        bool filled;
    } cases[] = {
        // 10 % is 25.5, rounded to 26: 25 passes, 26 stops.
        {10, red_byte, 25, true, true},
        {10, red_byte, 26, true, false},
        {10, blue_byte, -26, true, false},
        // 1 % is 3: channels may differ by 2.
        {1, green_byte, 2, true, true},
        {1, green_byte, 3, true, false},
        {10, alpha_byte, -100, true, false},
        {10, alpha_byte, -100, false, true},
        // 100 % is 255: only a full swing stops it.
        {100, red_byte, 254, true, true},
        {100, red_byte, 255, true, false},
    };
    for (const auto& c : cases) {
        Tfbitmap bitmap = solid_raster(3, 1, 100, 100, 0, 255);
        std::uint8_t* neighbour = bitmap.pixel(1, 0);
        std::copy_n(bitmap.pixel(0, 0), 4, neighbour);
        // The byte wraps for negative differences, so -26 on blue and -100 on alpha lower those
        // channels.
        neighbour[c.channel] = std::uint8_t(neighbour[c.channel] + c.difference);
        const Tfbitmap before = bitmap;
        tflood_options options;
        options.tolerance = c.tolerance;
        options.transparency_stops = c.transparency_stops;
        flood_fill(whole(bitmap), {0, 0}, make_color(10, 20, 30), options);
        const std::uint8_t expected = c.filled ? 10 : before.pixel(1, 0)[red_byte];
        EXPECT_EQ(bitmap.pixel(1, 0)[red_byte], expected)
            << c.tolerance << "% channel " << c.channel << " differing by " << c.difference;
        // The seed pixel is filled in every case, whatever happens to its neighbour.
        EXPECT_EQ(bitmap.pixel(0, 0)[red_byte], 10);
    }
}

// The region already has the fill colour, so the fill never spreads past the seed. The returned
// rectangle holds just the clicked pixel, and its pixels are unchanged.
TEST(FloodFill, ARegionAlreadyInTheColourPaintsOnlyTheClickedPixel)
{
    Tfbitmap bitmap = solid_raster(4, 3, 30, 20, 10, 255);
    const trect touched = flood_fill(whole(bitmap), {2, 1}, make_color(10, 20, 30), {});
    EXPECT_EQ(touched, (trect{2, 1, 3, 2}));
    EXPECT_TRUE(same_pixels(bitmap, solid_raster(4, 3, 30, 20, 10, 255)));
    // A seed at x = 4 lies outside a 4-pixel-wide bitmap, so nothing is touched and the rectangle
    // is empty.
    EXPECT_EQ(flood_fill(whole(bitmap), {4, 0}, 0, {}), trect{});
}

// The plain rule: a four-connected region of pixels within the tolerance of
// the seed, each moved once toward the colour.
Tfbitmap reference_flood(const Tfbitmap& source, tpoint seed, TColor colour, const tflood_options& options,
                         bool alpha_allowed)
{
    Tfbitmap result = source;
    const trgb fill = split_color(colour);
    const std::uint8_t* s = source.pixel(seed.x, seed.y);
    // Converts the percentage to a byte distance: 10 % gives lrint(25.5) = 26, and a neighbour
    // must differ by less than that on every compared channel.
    const auto tolerance = std::lrint(options.tolerance * 255 / 100.0);
    const auto inside = [&](std::int32_t x, std::int32_t y) {
        const std::uint8_t* p = source.pixel(x, y);
        int difference = 0;
        // Alpha is compared only when transparency stops the fill. Otherwise just the three colour
        // bytes count.
        for (int c = 0; c < (options.transparency_stops ? 4 : 3); ++c)
            difference = std::max(difference, std::abs(p[c] - s[c]));
        // Pixels that already have the fill colour and are opaque are left out, which keeps the
        // fill from spreading over them. The bytes are read in blue, green, red, alpha order.
        const bool fill_coloured = p[0] == fill.blue && p[1] == fill.green && p[2] == fill.red && p[3] == 255;
        return difference < tolerance && !fill_coloured;
    };
    std::vector<bool> seen(std::size_t(source.width() * source.height()));
    std::deque<tpoint> queue{seed};
    // The seed is painted without the inside check, so it is always painted once, even if it
    // already has the fill colour.
    seen[std::size_t(seed.y * source.width() + seed.x)] = true;
    const float strength = float(options.opacity) / 100;
    while (!queue.empty()) {
        const tpoint p = queue.front();
        queue.pop_front();
        std::uint8_t* out = result.pixel(p.x, p.y);
        out[blue_byte] = towards(out[blue_byte], fill.blue, strength);
        out[green_byte] = towards(out[green_byte], fill.green, strength);
        out[red_byte] = towards(out[red_byte], fill.red, strength);
        if (alpha_allowed)
            out[alpha_byte] = towards(out[alpha_byte], 255, strength);
        for (const tpoint next :
             {tpoint{p.x + 1, p.y}, tpoint{p.x - 1, p.y}, tpoint{p.x, p.y + 1}, tpoint{p.x, p.y - 1}}) {
            if (next.x < 0 || next.y < 0 || next.x >= source.width() || next.y >= source.height())
                continue;
            // On std::vector<bool>, auto yields a reference proxy, so the assignment below writes
            // into seen. Marking pixels when they are queued means each pixel is queued and
            // painted only once.
            auto flag = seen[std::size_t(next.y * source.width() + next.x)];
            // Neighbours are compared against the seed's source bytes, not the partly painted
            // result, so the order of painting cannot change the region.
            if (!flag && inside(next.x, next.y)) {
                flag = true;
                queue.push_back(next);
            }
        }
    }
    return result;
}

TEST(FloodFill, MazesFillLikeThePlainRuleWithEveryPixelPaintedOnce)
{
    std::mt19937 random(7);
    for (const bool alpha_allowed : {true, false}) {
        for (int round = 0; round < 30; ++round) {
            // Walls and open cells with a little noise, a half-opaque fill:
            // a pixel painted twice would show. Widths around the 64 pixels
            // of one word of visited flags, narrower than one vector too.
            const std::int32_t width = std::array{37, 64, 131, 5}[std::size_t(round % 4)];
            Tfbitmap maze(width, 23);
            for (std::int32_t y = 0; y < maze.height(); ++y)
                for (std::int32_t x = 0; x < maze.width(); ++x) {
                    // About 38 % of pixels are walls. Wall and open values differ by at least 173
                    // in blue and green, while noise is at most 7, below the tolerance of 13 that
                    // 5 % gives.
                    const bool wall = random() % 100 < 38;
                    const auto noise = std::uint8_t(random() % 8);
                    std::uint8_t* p = maze.pixel(x, y);
                    p[blue_byte] = p[green_byte] = std::uint8_t(wall ? 20 + noise : 200 + noise);
                    p[red_byte] = std::uint8_t(120 + noise);
                    // A quarter of the pixels are half transparent, an alpha gap of 127 that stops
                    // the fill only in rounds where transparency stops it.
                    p[alpha_byte] = std::uint8_t(random() % 4 == 0 ? 128 : 255);
                }
            const tpoint seed{std::int32_t(random() % std::uint32_t(width)), std::int32_t(random() % 23)};
            tflood_options options;
            options.tolerance = 5;
            // Two rounds in three use 50 % opacity, so any pixel painted twice would come out
            // wrong.
            options.opacity = round % 3 == 0 ? 100 : 50;
            options.transparency_stops = round % 2 == 0;
            const Tfbitmap expected = reference_flood(maze, seed, 0x0000FF, options, alpha_allowed);
            for (const tkernel_set set : {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512}) {
                Tfbitmap filled = maze;
                flood_fill(whole(filled, alpha_allowed), seed, 0x0000FF, options, set);
                // ASSERT stops at the first set that differs, which keeps one bad kernel from
                // flooding the log.
                ASSERT_TRUE(same_pixels(filled, expected)) << "round " << round << ", set " << int(set);
            }
        }
    }
}

TEST(FloodFill, SpreadsUnderTheSelectionButPaintsByItsCoverage)
{
    Tfbitmap bitmap = solid_raster(6, 2, 0, 0, 0, 255);
    // The target sits at (10, 5); the selection covers its first row.
    const tselection selection = selection_row(10, 5, {255, 255, 0, 0, 128, 255});
    flood_fill({.bitmap = &bitmap, .left = 10, .top = 5, .selection = &selection}, {0, 0}, 0xFFFFFF, {});
    // towards(0, 255, 128/255) gives 128.
    const std::uint8_t expected[] = {255, 255, 0, 0, towards(0, 255, 128 / 255.0f), 255};
    for (std::int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(bitmap.pixel(x, 0)[green_byte], expected[x]) << x;
        EXPECT_EQ(bitmap.pixel(x, 1)[green_byte], 0) << x;
    }
}

TEST(FillSelection, TransparentPixelsTakeTheColourAndAlphaFollowsPreserveTransparency)
{
    // The selection starts at column 1, so pixel 0 lies outside it and keeps its bytes.
    const tselection selection = selection_row(1, 0, {255, 51, 0});
    const struct {
        bool alpha_allowed;
        bool selected;
        std::array<std::uint8_t, 4> expected_alpha;
        std::array<std::uint8_t, 4> expected_red;
    } cases[] = {
        // Pixels: opaque red 0, transparent, half-opaque red 100, opaque red 200; fill red 250 at 50 %.
        {true, false, {255, 128, 192, 255}, {125, 250, 175, 225}},
        {false, false, {255, 0, 128, 255}, {125, 250, 175, 225}},
        // Coverage 255, 51 and 0 from column 1.
        {true,
         true,
         {255, 128, towards(128, 255, 0.5f * 51 / 255), 255},
         {0, 250, towards(100, 250, 0.5f * 51 / 255), 200}},
    };
    for (const auto& c : cases) {
        Tfbitmap bitmap(4, 1);
        const std::uint8_t pixels[4][4] = {{0, 0, 0, 255}, {9, 9, 9, 0}, {0, 0, 100, 128}, {0, 0, 200, 255}};
        for (std::int32_t x = 0; x < 4; ++x)
            std::copy_n(pixels[x], 4, bitmap.pixel(x, 0));
        if (c.selected)
            fill_selection(whole(bitmap, c.alpha_allowed), selection, make_color(250, 0, 0), 0.5f);
        else
            fill_target(whole(bitmap, c.alpha_allowed), make_color(250, 0, 0), 0.5f);
        for (std::int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(bitmap.pixel(x, 0)[alpha_byte], c.expected_alpha[std::size_t(x)]) << x;
            EXPECT_EQ(bitmap.pixel(x, 0)[red_byte], c.expected_red[std::size_t(x)]) << x;
        }
    }
}

// A transparent grey target at the document's corner and gradients from
// black to white.
class gradient_test : public ::testing::Test {
protected:
    std::uint8_t red(std::int32_t x, std::int32_t y) const { return bitmap_.pixel(x, y)[red_byte]; }
    void draw(tgradient_shape shape, tpoint start, tpoint end)
    {
        draw_gradient(whole(bitmap_), shape, start, end, {0x000000, 0xFFFFFF}, options_);
    }

    // 121 by 41 pixels of grey 50 with alpha 0, so a test can see both the colour and whether
    // alpha was set.
    Tfbitmap bitmap_ = solid_raster(121, 41, 50, 50, 50, 0);
    tgradient_options options_;
};

TEST_F(gradient_test, LinearEndsAreTheTwoColoursAndTheMiddleTheirAverage)
{
    draw(tgradient_shape::linear, {10, 20}, {110, 20});
    for (std::int32_t y : {0, 20, 40}) {
        // Left of the start everything is black, right of the end everything is white, and each of
        // rows 0, 20 and 40 gives the same values.
        EXPECT_EQ(red(0, y), 0);
        EXPECT_EQ(red(10, y), 0);
        // One pixel past the start the red byte is towards(255, 0, 0.99) = 2.55, which rounds to
        // 3.
        EXPECT_EQ(red(11, y), towards(255, 0, 0.99f));
        EXPECT_EQ(red(60, y), 128); // 127.5 to even
        EXPECT_EQ(red(109, y), towards(255, 0, 0.01f));
        EXPECT_EQ(red(110, y), 255);
        EXPECT_EQ(red(120, y), 255);
    }
    // In the default mode a linear gradient makes the pixels opaque.
    EXPECT_EQ(bitmap_.pixel(0, 0)[alpha_byte], 255);
}

TEST_F(gradient_test, RoundGradientsHaveTheBackgroundAtTheCentreAndTheForegroundFromTheirEdge)
{
    const struct {
        tgradient_shape shape;
        tpoint inside;  // just inside the edge through E = (80, 20)
        tpoint outside; // beyond it
    } cases[] = {
        {tgradient_shape::radial, {70, 20}, {75, 40}},
        // The square through E turned by 45 degrees: a diamond whose corners point along the axes.
        {tgradient_shape::diamond, {60, 30}, {65, 40}},
    };
    for (const auto& c : cases) {
        // An alpha of 77 makes it visible whether the round shapes write alpha.
        bitmap_ = solid_raster(121, 41, 50, 50, 50, 77);
        draw(c.shape, {40, 20}, {80, 20});
        EXPECT_EQ(red(40, 20), 255) << int(c.shape);
        EXPECT_EQ(red(80, 20), 0) << int(c.shape);
        EXPECT_EQ(red(120, 20), 0) << int(c.shape);
        EXPECT_EQ(red(0, 0), 0) << int(c.shape);
        EXPECT_GT(red(c.inside.x, c.inside.y), 0) << int(c.shape);
        EXPECT_EQ(red(c.outside.x, c.outside.y), 0) << int(c.shape);
        // Symmetric around the centre, and alpha left alone in this mode.
        EXPECT_EQ(red(30, 14), red(50, 26)) << int(c.shape);
        EXPECT_EQ(bitmap_.pixel(40, 20)[alpha_byte], 77);
    }
}

TEST_F(gradient_test, AngleRunsFromHalfwayAheadToTheBackgroundBehindWithoutASeam)
{
    draw(tgradient_shape::angle, {60, 20}, {100, 20});
    EXPECT_EQ(red(60, 20), 255);                   // t = 1 at S
    EXPECT_EQ(red(61, 20), 128);                   // ahead: t = 0.5, 127.5 to even
    EXPECT_EQ(red(110, 20), 128);                  // beyond E as well
    EXPECT_EQ(red(0, 20), 255);                    // straight behind: t = 1
    // Straight up from S, t = 0.75 gives 191.25, which rounds to 191.
    EXPECT_EQ(red(60, 0), std::lrint(255 * 0.75)); // square to the direction
    // Rows above and below the line behind S mirror each other: no seam.
    for (std::int32_t x = 0; x < 60; ++x)
        for (std::int32_t d = 1; d <= 20; ++d)
            ASSERT_EQ(red(x, 20 - d), red(x, 20 + d)) << x << ", " << d;
}

// In this mode the pixel itself takes the place of the background colour, and any shape sets alpha
// to 255 when alpha is allowed.
TEST_F(gradient_test, ToTransparencyMixesWithThePixelsAndMakesThemOpaque)
{
    options_.mode = tgradient_mode::foreground_to_transparency;
    draw(tgradient_shape::radial, {40, 20}, {80, 20});
    EXPECT_EQ(red(40, 20), 0);   // the foreground at the centre
    EXPECT_EQ(red(100, 20), 50); // the pixel itself beyond the circle
    EXPECT_EQ(bitmap_.pixel(100, 20)[alpha_byte], 255);
    Tfbitmap locked = solid_raster(10, 1, 50, 50, 50, 0);
    // With alpha kept, the start pixel takes the foreground's red, but its alpha stays 0.
    draw_gradient(whole(locked, false), tgradient_shape::linear, {0, 0}, {9, 0}, {0, 0xFFFFFF}, options_);
    EXPECT_EQ(locked.pixel(0, 0)[red_byte], 0);
    EXPECT_EQ(locked.pixel(0, 0)[alpha_byte], 0);
}

TEST_F(gradient_test, SelectionLimitsTheGradientAndTheSameTwoPointsChangeNothing)
{
    const Tfbitmap before = bitmap_;
    // Start and end are the same point, which leaves the pixels unchanged.
    draw(tgradient_shape::linear, {5, 5}, {5, 5});
    EXPECT_TRUE(same_pixels(bitmap_, before));

    // The selection covers columns 2 to 4 of row 20, with coverage 255, 0 and 255.
    const tselection selection = selection_row(2, 20, {255, 0, 255});
    for (const tgradient_shape shape : {tgradient_shape::linear, tgradient_shape::radial}) {
        bitmap_ = before;
        draw_gradient({.bitmap = &bitmap_, .selection = &selection}, shape, {0, 20}, {3, 20}, {0x000000, 0x0000FF},
                      options_);
        Tfbitmap expected = before;
        const bool linear = shape == tgradient_shape::linear;
        for (std::int32_t x : {2, 4}) {
            std::copy_n(bitmap_.pixel(x, 20), 4, expected.pixel(x, 20));
            EXPECT_NE(red(x, 20), 50) << x;
        }
        // Coverage 0 inside the selection's rectangle: the linear gradient still makes it opaque.
        expected.pixel(3, 20)[alpha_byte] = linear ? 255 : 0;
        EXPECT_TRUE(same_pixels(bitmap_, expected)) << int(shape);
    }
}

// The gradients' rule one pixel at a time, in double and float as it reads,
// on a target at (left, top) of the document.
Tfbitmap gradient_by_rule(const tpaint_target& target, tgradient_shape shape, tpoint start, tpoint end,
                          const tpaint_colours& colours, const tgradient_options& options)
{
    Tfbitmap result = *target.bitmap;
    const tgradient_geometry geometry = gradient_geometry(shape, start.x, start.y, end.x, end.y);
    const trgb fg = split_color(colours.foreground), bg = split_color(colours.background);
    const float fore[3] = {float(fg.blue), float(fg.green), float(fg.red)};
    const float back[3] = {float(bg.blue), float(bg.green), float(bg.red)};
    const float opacity = float(options.opacity) / 100;
    const bool linear = shape == tgradient_shape::linear;
    const bool to_background = options.mode == tgradient_mode::foreground_to_background;
    const tselection* selection = target.selection;
    for (std::int32_t y = 0; y < result.height(); ++y)
        for (std::int32_t x = 0; x < result.width(); ++x) {
            // The blend weight m is the opacity, scaled below by the selection coverage.
            float m = opacity;
            if (selection) {
                // The selection is placed in document space, so the pixel is shifted by the
                // target's offset before the selection's offset is taken off.
                const std::int32_t sx = x + target.left - selection->left, sy = y + target.top - selection->top;
                // Pixels outside the selection's rectangle are never touched, not even their
                // alpha.
                if (sx < 0 || sy < 0 || sx >= selection->mask.width() || sy >= selection->mask.height())
                    continue;
                const std::uint8_t weight = selection->mask.pixel(sx, sy)[red_byte];
                // Round shapes skip zero coverage. A linear gradient goes on with m = 0, so only
                // its alpha write below still happens.
                if (!linear && weight == 0)
                    continue;
                m = opacity * float(weight) / 255;
            }
            // The parameter is taken at document coordinates, so an offset target still lines up
            // with the two points.
            const double t = gradient_parameter(geometry, x + target.left, y + target.top);
            std::uint8_t* p = result.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const float v = p[c];
                // A linear gradient keeps the gradient colour in float. Other shapes round it to a
                // whole byte, half to even, before blending. The fore and back arrays follow byte
                // indices 0..2 in blue, green, red order.
                const float colour =
                    linear ? (to_background ? back[c] + (fore[c] - back[c]) * float(t) : v + (fore[c] - v) * float(t))
                           : float(round_half_even(to_background ? fore[c] + (back[c] - fore[c]) * t
                                                                 : v + (fore[c] - v) * t));
                // Blends the pixel toward the gradient colour by m and rounds half to even.
                p[c] = std::uint8_t(round_half_even(v + (colour - v) * m));
            }
            // Alpha becomes 255 only when alpha is allowed and the shape is linear or the mode
            // mixes toward the pixel itself.
            if (target.alpha_allowed && (linear || !to_background))
                p[alpha_byte] = 255;
        }
    return result;
}

// Every kernel set paints what the rule paints, whatever the two points
// (near, far, the same row or column), colours, mode, opacity and selection;
// black to white puts many colours exactly on a rounding half.
TEST(Gradient, EveryKernelSetPaintsTheRulesBytes)
{
    std::mt19937 random(11);
    // Returns an integer in [-range, range].
    const auto coordinate = [&](std::int32_t range) { return std::int32_t(random() % (2 * range + 1)) - range; };
    for (int round = 0; round < 150; ++round) {
        const Tfbitmap source = test::random_raster(random, 37, 23);
        tselection selection;
        selection.left = coordinate(8);
        selection.top = coordinate(8);
        selection.mask = test::random_raster(random, 30, 20);
        const tpaint_target target{.bitmap = nullptr,
                                   .left = coordinate(5),
                                   .top = coordinate(5),
                                   .alpha_allowed = random() % 2 == 0,
                                   .selection = round % 3 == 0 ? &selection : nullptr};
        // One round in five uses points up to 5000 away, far outside the 37 by 23 raster. One in
        // seven forces a horizontal gradient.
        const std::int32_t range = round % 5 == 0 ? 5000 : 40;
        const tpoint start{coordinate(range), coordinate(range)};
        tpoint end{coordinate(range), coordinate(range)};
        if (round % 7 == 0)
            end.y = start.y;
        // Equal points are covered by the selection test, so they are skipped here.
        if (start == end)
            continue;
        // Even rounds use black to white, which puts many bytes exactly on a rounding half. Odd
        // rounds use random colours.
        const tpaint_colours colours = round % 2 == 0
                                           ? tpaint_colours{0x000000, 0xFFFFFF}
                                           : tpaint_colours{TColor(random() & 0xFFFFFF), TColor(random() & 0xFFFFFF)};
        // Opacity is random in 0..100 one round in four and 100 otherwise. The mode is drawn from
        // the values 0 and 1.
        const tgradient_options options{.mode = tgradient_mode(random() % 2),
                                        .opacity = round % 4 == 0 ? std::int32_t(random() % 101) : 100};
        for (const tgradient_shape shape :
             {tgradient_shape::linear, tgradient_shape::radial, tgradient_shape::diamond, tgradient_shape::angle}) {
            Tfbitmap expected = source;
            tpaint_target expected_target = target;
            expected_target.bitmap = &expected;
            // gradient_by_rule copies the bitmap before changing it, so passing expected as both
            // target and result is sound.
            expected = gradient_by_rule(expected_target, shape, start, end, colours, options);
            for (const tkernel_set set : {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512}) {
                Tfbitmap painted = source;
                tpaint_target painted_target = target;
                painted_target.bitmap = &painted;
                draw_gradient(painted_target, shape, start, end, colours, options, set);
                ASSERT_TRUE(same_pixels(painted, expected))
                    << "shape " << int(shape) << " set " << int(set) << " round " << round << " from " << start.x << ","
                    << start.y << " to " << end.x << "," << end.y;
            }
        }
    }
}

// The tools on a document through the headless editor.
class fill_tools_test : public ::testing::Test {
protected:
    fill_tools_test()
    {
        // A 20 by 10 grey background layer, with red as the foreground and blue as the background.
        add_background(doc_, 20, 10, make_color(200, 200, 200), "Background");
        editor_.state.foreground = make_color(255, 0, 0);
        editor_.state.background = make_color(0, 0, 255);
    }

    // A press and release at the same point. The release's result is returned, since that is where
    // a step is reported.
    ttool_result click(std::uint8_t button, tpoint at)
    {
        editor_.press(doc_, view_, {at, button, 0});
        return editor_.release(doc_, view_, {at, button, 0});
    }

    testing::tsettings_home home_;
    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

TEST_F(fill_tools_test, FloodFillUsesTheButtonsColourAndMakesOneStep)
{
    editor_.choose_tool(tool_id::flood_fill);
    EXPECT_EQ(editor_.cursor(0), "FILL");
    const ttool_result right = click(mouse_button::right, {3, 3});
    EXPECT_EQ(right.history_key, "@ch_fill");
    // The right button fills with the background colour, and the uniform layer fills right to its
    // far corner.
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(19, 9)[blue_byte], 255);
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(19, 9)[red_byte], 0);
    click(mouse_button::left, {3, 3});
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(0, 0)[red_byte], 255);
    // A release with no press before it produces no history step.
    EXPECT_TRUE(editor_.release(doc_, view_, {{3, 3}, mouse_button::left, 0}).history_key.empty());
}

TEST_F(fill_tools_test, PreserveTransparencyKeepsTheLayersAlphaAndItsSize)
{
    // A 6 by 4 transparent layer with one opaque pixel at (1, 1).
    Tfbitmap pixels = solid_raster(6, 4, 0, 0, 0, 0);
    pixels.pixel(1, 1)[alpha_byte] = 255;
    for (const bool preserve : {false, true}) {
        // Each pass adds a new layer at (2, 3), so the click at (4, 4) lands on layer pixel (2,
        // 1), a transparent one.
        tcalque& layer = add_layer(doc_, pixels, "Layer", 255, 2, 3, normal);
        layer.preserve_transparency = preserve;
        editor_.choose_tool(tool_id::flood_fill);
        click(mouse_button::left, {4, 4});
        const tcalque& filled = *doc_.layers.back();
        if (preserve) {
            EXPECT_EQ(filled.bitmap.width(), 6);
            EXPECT_EQ(filled.bitmap.pixel(0, 0)[alpha_byte], 0);
            EXPECT_EQ(filled.bitmap.pixel(0, 0)[red_byte], 255);
            // In layer coordinates the opaque pixel is still (1, 1).
            EXPECT_EQ(filled.bitmap.pixel(1, 1)[red_byte], 0); // the opaque pixel differs from the seed
        } else {
            // Grown to the document first, then filled around the clicked pixel.
            EXPECT_EQ(filled.rect(), doc_.bounds());
            EXPECT_EQ(filled.bitmap.pixel(0, 0)[alpha_byte], 255);
            EXPECT_EQ(filled.bitmap.pixel(5, 5)[red_byte], 255);
            // After growing, the old (1, 1) sits at (3, 4) in document coordinates.
            EXPECT_EQ(filled.bitmap.pixel(3, 4)[red_byte], 0); // the opaque pixel differs from the seed
        }
    }
}

TEST_F(fill_tools_test, GradientIsDrawnAtTheReleaseAndAClickIsAnEmptyStep)
{
    editor_.choose_tool(tool_id::linear_gradient);
    EXPECT_TRUE(editor_.works_long()); // the window shows the hourglass
    const Tfbitmap before = doc_.layers[0]->bitmap;
    // A click with no drag still reports the gradient's history key, but it draws nothing.
    const ttool_result clicked = click(mouse_button::left, {5, 5});
    EXPECT_EQ(clicked.history_key, "@ch_degrade_linear");
    EXPECT_TRUE(same_pixels(doc_.layers[0]->bitmap, before));

    editor_.press(doc_, view_, {{0, 5}, mouse_button::left, 0});
    // Moving only updates the preview. The layer is painted at the release.
    EXPECT_TRUE(editor_.move(doc_, view_, {{10, 5}, mouse_button::left, 0}).preview_changed);
    EXPECT_TRUE(same_pixels(doc_.layers[0]->bitmap, before));
    // The drag shows an arrow from the press point to the pointer.
    const tshape_preview arrow = editor_.state.shape_preview;
    EXPECT_EQ(arrow.kind, tshape_preview_kind::drag_arrow);
    EXPECT_EQ(arrow.from.x, 0);
    EXPECT_EQ(arrow.to.x, 10);
    const ttool_result result = editor_.release(doc_, view_, {{19, 5}, mouse_button::left, 0});
    EXPECT_EQ(editor_.state.shape_preview.kind, tshape_preview_kind::none);
    EXPECT_TRUE(result.preview_changed);
    EXPECT_EQ(result.history_key, "@ch_degrade_linear");
    EXPECT_EQ(result.dirty, doc_.bounds());
    // The left edge takes the foreground red and the right edge the background blue.
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(0, 9)[red_byte], 255);
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(19, 0)[blue_byte], 255);
}

TEST(DragArrow, HeadStrokesAreTwelveBackAndSixAcrossRounded)
{
    const struct {
        tpoint from, to, first, second;
    } cases[] = {
        {{0, 0}, {20, 0}, {8, 6}, {8, -6}},
        {{0, 0}, {0, 20}, {-6, 8}, {6, 8}},
        {{0, 0}, {10, 10}, {-3, 6}, {6, -3}},
        {{20, 0}, {0, 0}, {12, -6}, {12, 6}},
    };
    for (const auto& c : cases) {
        const auto head = drag_arrow_head(c.from, c.to);
        ASSERT_TRUE(head) << c.to.x << ',' << c.to.y;
        EXPECT_EQ((*head)[0], c.first) << c.to.x << ',' << c.to.y;
        EXPECT_EQ((*head)[1], c.second) << c.to.x << ',' << c.to.y;
    }
    // With equal points there is no direction, so no head is returned.
    EXPECT_FALSE(drag_arrow_head({4, 4}, {4, 4}));
}

// Builds the arguments from the command name and the key/value pairs, then runs the command looked
// up under that name.
void run(tdocument& doc, std::string_view name, std::vector<std::pair<std::string, std::string>> values)
{
    tcommand_args args{std::string(name)};
    for (auto& [key, value] : values)
        args.set(std::move(key), std::move(value));
    run_command(doc, *find_command(name), args);
}

TEST_F(fill_tools_test, StrokesAndEditFillRunFromTheCommandTable)
{
    // On the uniform background layer the fill from (2, 2) reaches the far corner (19, 9).
    run(doc_, "stroke", {{"tool", "19"}, {"points", "2/2"}, {"colour", "00ff00"}, {"tolerance", "32"}});
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(19, 9)[green_byte], 255);
    run(doc_, "stroke", {{"tool", "16"}, {"points", "10/5;15/5"}, {"colour", "000000"}, {"background", "ffffff"}});
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(10, 5)[red_byte], 255);
    EXPECT_EQ(doc_.layers[0]->bitmap.pixel(0, 0)[red_byte], 0);
    // A tolerance of 0 is rejected with velmora_error, as is an opacity of 0 further down.
    EXPECT_THROW(run(doc_, "stroke", {{"tool", "19"}, {"points", "1/1"}, {"tolerance", "0"}}), velmora_error);

    // In mask editing the fill takes the colour's grey: (255, 0, 0) gives 85.
    Tfbitmap pixels = solid_raster(4, 4, 0, 0, 0, 255);
    add_layer(doc_, pixels, "Layer", 255, 0, 0, normal);
    create_layer_mask(doc_);
    doc_.mask_editing = 1;
    run(doc_, "fill", {{"colour", "ff0000"}});
    const std::uint8_t* mask = doc_.current_layer_record().mask->bitmap.pixel(1, 1);
    // The mask gets the grey in each colour byte and full alpha.
    EXPECT_EQ(mask[red_byte], 85);
    EXPECT_EQ(mask[blue_byte], 85);
    EXPECT_EQ(mask[alpha_byte], 255);
    EXPECT_THROW(run(doc_, "fill", {{"opacity", "0"}}), velmora_error);
}

TEST(FillPreferences, DialogValuesComeBackAndChooseTheColour)
{
    const testing::tsettings_home home;
    // Before anything is stored, the source defaults to the foreground and the other colour to
    // white.
    EXPECT_EQ(read_fill_preferences().source, tfill_source::foreground);
    EXPECT_EQ(read_fill_preferences().other, TColor(0xFFFFFF));
    store_fill_preferences({40, tfill_source::other, 0x123456});
    const tfill_dialog_values values = read_fill_preferences();
    EXPECT_EQ(values.opacity, 40);
    EXPECT_EQ(fill_colour(values, {1, 2}), TColor(0x123456));
    // With the background source, fill_colour picks the second colour of the pair, 2.
    EXPECT_EQ(fill_colour({40, tfill_source::background, 0}, {1, 2}), TColor(2));
    // The flood preferences round-trip their tolerance and opacity the same way.
    store_flood_preferences({32, 60, false});
    EXPECT_EQ(read_flood_preferences().tolerance, 32);
    EXPECT_EQ(read_flood_preferences().opacity, 60);
}

} // namespace
} // namespace velmora
