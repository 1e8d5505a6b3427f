/*
 * Tests the five deforming warp tools. begin_warp starts a stroke that holds a displacement field.
 * warp_step deforms one disc at a point. warp_motion splits a pointer move into steps and returns
 * the rectangle they visited. sample_displacement reads the field bilinearly. The ramp bitmap lets
 * a test tell from a pixel's red and green where its content came from. The fixture at the end
 * drives the same tools through ttool_editor press, move, release and airbrush ticks, checking
 * history keys, selection bounds and the text mark.
 */
#include "core/tools/warp_tools.h"

#include "../shell/settings_home.h"
#include "core/document/layer_operations.h"
#include "core/tools/tool_editor.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <array>

namespace velmora {
namespace {

using namespace velmora::test;

// Every tool-looping test covers these five tools.
constexpr std::uint8_t deform_tools[] = {tool_id::goo_move, tool_id::grow, tool_id::shrink, tool_id::twirl_left,
                                         tool_id::twirl_right};

// Red grows along x and green along y, so where a pixel's content came from
// can be read off its value.
Tfbitmap ramp(std::int32_t width, std::int32_t height)
{
    Tfbitmap raster(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = raster.pixel(x, y);
            // Needs a width and height of at least 2, or the division is by zero. For width 64, x
            // 40 gives 161 and x 24 gives 97.
            p[red_byte] = std::uint8_t(x * 255 / (width - 1));
            p[green_byte] = std::uint8_t(y * 255 / (height - 1));
            p[blue_byte] = 128;
            p[alpha_byte] = 255;
        }
    return raster;
}

// The braces fill twarp_parameters in this order: tool, radius, amount, antialias.
twarp_parameters parameters(std::uint8_t tool, std::int32_t radius, float amount = 1, bool antialias = true)
{
    return {tool, radius, amount, antialias};
}

TEST(WarpTools, ZeroStrengthChangesNothing)
{
    for (const bool antialias : {true, false})
        for (const std::uint8_t tool : deform_tools) {
            // The tool id seeds the raster, and random alpha brings transparent pixels into the
            // check.
            Tfbitmap bitmap = random_raster(40, 30, tool, talpha::random);
            const Tfbitmap before = bitmap;
            twarp_stroke stroke = begin_warp(bitmap);
            const twarp_target target{&bitmap, 0, 0, true, nullptr};
            // With amount 0, neither a motion nor a single step may change any byte, with or
            // without antialiasing.
            warp_motion(stroke, target, parameters(tool, 12, 0, antialias), {5, 5}, {30, 20});
            warp_step(stroke, target, parameters(tool, 12, 0, antialias), 20, 15, 3, -2);
            EXPECT_TRUE(same_pixels(bitmap, before)) << int(tool) << " antialias " << antialias;
        }
}

TEST(WarpTools, GrowPushesContentOutwardAndShrinkPullsItIn)
{
    for (const std::uint8_t tool : {tool_id::grow, tool_id::shrink}) {
        Tfbitmap bitmap = ramp(64, 64);
        const Tfbitmap before = bitmap;
        twarp_stroke stroke = begin_warp(bitmap);
        // One step of radius 20 at the centre (32, 32) of a 64 by 64 ramp.
        warp_step(stroke, {&bitmap, 0, 0, true, nullptr}, parameters(tool, 20), 32, 32, 0, 0);
        // The sign flips each comparison so one set of checks serves both tools. Grow makes x 40
        // show a lower red, from nearer the centre; shrink makes it show a higher one.
        const int sign = tool == tool_id::grow ? 1 : -1;
        // Right of the centre a grown pixel shows content from nearer the centre, left of it too.
        EXPECT_LT(sign * bitmap.pixel(40, 32)[red_byte], sign * before.pixel(40, 32)[red_byte]) << int(tool);
        EXPECT_GT(sign * bitmap.pixel(24, 32)[red_byte], sign * before.pixel(24, 32)[red_byte]) << int(tool);
        EXPECT_LT(sign * bitmap.pixel(32, 40)[green_byte], sign * before.pixel(32, 40)[green_byte]) << int(tool);
        // The centre stays, and so does all outside the disc.
        EXPECT_TRUE(std::equal(before.pixel(32, 32), before.pixel(32, 32) + 4, bitmap.pixel(32, 32)));
        // The byte range runs from the start of row 0 to the start of row 11, covering rows 0 to
        // 10. All of them lie more than 20 pixels above the centre at y 32.
        EXPECT_TRUE(std::equal(before.pixel(0, 0), before.pixel(0, 11), bitmap.pixel(0, 0)));
    }
}

TEST(WarpTools, TwirlOneWayThenTheOtherReturnsCloseToTheStart)
{
    Tfbitmap bitmap = ramp(64, 64);
    const Tfbitmap before = bitmap;
    twarp_stroke stroke = begin_warp(bitmap);
    const twarp_target target{&bitmap, 0, 0, true, nullptr};
    // Five small left twirls at one centre.
    for (int i = 0; i < 5; ++i)
        warp_step(stroke, target, parameters(tool_id::twirl_left, 20, 0.2f), 32, 32, 0, 0);
    // After them, at least one channel must differ by more than the tolerance of 8.
    EXPECT_FALSE(same_pixels(bitmap, before, tcompared::bgra, 8));
    // Tool 42 turns clockwise on screen: above the centre the content comes from its left.
    EXPECT_LT(bitmap.pixel(32, 24)[red_byte], before.pixel(32, 24)[red_byte]);
    for (int i = 0; i < 5; ++i)
        warp_step(stroke, target, parameters(tool_id::twirl_right, 20, 0.2f), 32, 32, 0, 0);
    // Within a pixel's step of the ramp.
    EXPECT_TRUE(same_pixels(bitmap, before, tcompared::bgra, 4));
}

TEST(WarpTools, TheBorderNeverMoves)
{
    for (const std::uint8_t tool : deform_tools) {
        // Fully opaque, so any moved content would change a border pixel's bytes.
        Tfbitmap bitmap = random_raster(30, 20, 7, talpha::opaque);
        const Tfbitmap before = bitmap;
        twarp_stroke stroke = begin_warp(bitmap);
        const twarp_target target{&bitmap, 0, 0, true, nullptr};
        // Centres at two corners and on the top edge, each reached by a 6-pixel move from the
        // left, so every disc crosses the border.
        for (const tpoint centre : {tpoint{1, 1}, tpoint{28, 18}, tpoint{15, 0}})
            warp_motion(stroke, target, parameters(tool, 20), {centre.x - 6, centre.y}, centre);
        // Something must change, so the border checks cannot pass on an untouched bitmap.
        EXPECT_FALSE(same_pixels(bitmap, before)) << int(tool);
        for (std::int32_t x = 0; x < 30; ++x)
            for (const std::int32_t y : {0, 19})
                EXPECT_TRUE(std::equal(before.pixel(x, y), before.pixel(x, y) + 4, bitmap.pixel(x, y)))
                    << x << "," << y;
        for (std::int32_t y = 0; y < 20; ++y)
            for (const std::int32_t x : {0, 29})
                EXPECT_TRUE(std::equal(before.pixel(x, y), before.pixel(x, y) + 4, bitmap.pixel(x, y)))
                    << x << "," << y;
    }
}

TEST(WarpTools, AMotionIsEvenStepsOfAtMostHalfARadius)
{
    struct tcase {
        std::int32_t radius;
        tpoint from;
        tpoint to;
        trect visited; // the union of the steps' squares
    };
    const tcase cases[] = {
        // Six steps of 16 pixels: the remainder of 100 / 6 is dropped.
        {40, {50, 50}, {150, 50}, {66 - 40, 10, 146 + 41, 91}},
        // One step, at the end.
        {40, {50, 50}, {60, 50}, {60 - 40, 10, 60 + 41, 91}},
        // The pointer stayed: one step where it is.
        {10, {50, 50}, {50, 50}, {40, 40, 61, 61}},
    };
    for (const tcase& c : cases) {
        Tfbitmap bitmap = ramp(300, 100);
        twarp_stroke stroke = begin_warp(bitmap);
        const trect visited =
            warp_motion(stroke, {&bitmap, 0, 0, true, nullptr}, parameters(tool_id::grow, c.radius), c.from, c.to);
        EXPECT_EQ(visited.left, c.visited.left);
        EXPECT_EQ(visited.top, c.visited.top);
        EXPECT_EQ(visited.right, c.visited.right);
        EXPECT_EQ(visited.bottom, c.visited.bottom);
    }
    // With radius 1 or 2 the move tool's step rounds to nothing; with radius 1
    // no tool moves the disc's only pixel.
    for (const std::uint8_t tool : deform_tools)
        for (const std::int32_t radius : {1, 2}) {
            // Radius 2 is tried only with the move tool.
            if (radius == 2 && tool != tool_id::goo_move)
                continue;
            Tfbitmap bitmap = random_raster(20, 20, 3, talpha::opaque);
            const Tfbitmap before = bitmap;
            twarp_stroke stroke = begin_warp(bitmap);
            warp_motion(stroke, {&bitmap, 0, 0, true, nullptr}, parameters(tool, radius), {5, 5}, {12, 9});
            EXPECT_TRUE(same_pixels(bitmap, before)) << int(tool) << " radius " << radius;
        }
}

TEST(WarpTools, DisplacementIsBilinearInsideTheFieldAndZeroBeyond)
{
    // A 3 by 3 field is indexed y * 3 + x, so entries 0, 1, 3 and 4 are the corners of the
    // top-left cell.
    twarp_stroke stroke = begin_warp(Tfbitmap(3, 3));
    stroke.field[0] = {0, 4};
    stroke.field[1] = {2, 0};
    stroke.field[3] = {4, 0};
    stroke.field[4] = {6, 8};
    // At (0.5, 0.5) each corner weighs a quarter: dx is (0 + 2 + 4 + 6) / 4 = 3, and dy is (4 + 0
    // + 0 + 8) / 4 = 3.
    const tdisplacement middle = sample_displacement(stroke, 0.5f, 0.5f);
    EXPECT_DOUBLE_EQ(middle.dx, 3);
    EXPECT_DOUBLE_EQ(middle.dy, 3);
    // On the top edge at x 0.25: dx is 0.75 * 0 + 0.25 * 2 = 0.5, and dy is 0.75 * 4 + 0.25 * 0 =
    // 3.
    const tdisplacement quarter = sample_displacement(stroke, 0.25f, 0);
    EXPECT_DOUBLE_EQ(quarter.dx, 0.5);
    EXPECT_DOUBLE_EQ(quarter.dy, 3);
    // The last row and column have no neighbours to mix with.
    for (const auto& [x, y] : {std::pair{-0.5f, 0.5f}, {2.0f, 0.5f}, {0.5f, 2.0f}, {0.5f, -0.01f}}) {
        // x 2.0 is already beyond, since the last column has no cell of its own, and so is y
        // -0.01.
        const tdisplacement beyond = sample_displacement(stroke, x, y);
        EXPECT_EQ(beyond.dx, 0) << x << "," << y;
        EXPECT_EQ(beyond.dy, 0) << x << "," << y;
    }
}

TEST(WarpTools, TransparentContentLeavesPixelsAndPreservedAlphaStays)
{
    // Left half transparent red, right half opaque blue, sampled to the
    // nearest pixel so that every sample is one of the two.
    Tfbitmap before(40, 20);
    before.fill_pixels(0, 0, 255, 0);
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 20; x < 40; ++x)
            std::copy_n(std::array<std::uint8_t, 4>{255, 0, 0, 255}.data(), 4, before.pixel(x, y));
    const auto drag = [&](bool warp_alpha, tpoint from, tpoint to) {
        Tfbitmap moved = before;
        twarp_stroke stroke = begin_warp(moved);
        // antialias false, with radius 10 and amount 1.
        warp_motion(stroke, {&moved, 0, 0, warp_alpha, nullptr}, parameters(tool_id::goo_move, 10, 1, false), from, to);
        return moved;
    };
    for (const bool warp_alpha : {true, false}) {
        // Transparent content dragged over the blue carries no weight.
        EXPECT_TRUE(same_pixels(drag(warp_alpha, {16, 10}, {26, 10}), before)) << warp_alpha;
        // Blue dragged over the transparent half replaces its colour, and its
        // alpha when alpha may change.
        const Tfbitmap moved = drag(warp_alpha, {26, 10}, {16, 10});
        const std::uint8_t* pulled = moved.pixel(19, 10);
        EXPECT_EQ(pulled[blue_byte], 255);
        EXPECT_EQ(pulled[red_byte], 0);
        // Alpha follows the moved content only when the target allows alpha to change.
        EXPECT_EQ(pulled[alpha_byte], warp_alpha ? 255 : 0);
    }
}

// The tools as the image window drives them.
class warp_editor_test : public ::testing::Test {
protected:
    // Every test starts with one 64 by 48 ramp layer at full opacity.
    warp_editor_test() { add_layer(doc_, ramp(64, 48), "Layer", 255, 0, 0, normal); }

    // Presses at the first point, moves through each later point, and releases at the last one,
    // returning the results in that order.
    std::vector<ttool_result> drag(std::uint8_t tool, std::initializer_list<tpoint> points)
    {
        editor_.choose_tool(tool);
        std::vector<ttool_result> results;
        results.push_back(editor_.press(doc_, view_, {*points.begin(), mouse_button::left, 0}));
        for (auto point = points.begin() + 1; point != points.end(); ++point)
            results.push_back(editor_.move(doc_, view_, {*point, mouse_button::left, 0}));
        results.push_back(editor_.release(doc_, view_, {*(points.end() - 1), mouse_button::left, 0}));
        return results;
    }

    testing::tsettings_home home_;
    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

TEST_F(warp_editor_test, AStrokeIsOneNamedStepAndRepeatsWhileHeld)
{
    const std::pair<std::uint8_t, std::string_view> names[] = {{tool_id::goo_move, "@ch_goo_move"},
                                                               {tool_id::grow, "@ch_grow"},
                                                               {tool_id::shrink, "@ch_shrink"},
                                                               {tool_id::twirl_left, "@ch_twirl_cw"},
                                                               {tool_id::twirl_right, "@ch_twirl_ccw"}};
    for (const auto& [tool, name] : names) {
        const std::vector<ttool_result> results = drag(tool, {{20, 20}, {30, 24}, {40, 24}});
        // The press and the moves carry no history key; only the release names the stroke.
        EXPECT_TRUE(results.front().history_key.empty());
        EXPECT_TRUE(results[1].history_key.empty());
        EXPECT_EQ(results.back().history_key, name);
        // Release clears the stroke and stops the airbrush timer.
        EXPECT_FALSE(editor_.state.warp_stroke);
        EXPECT_FALSE(editor_.state.airbrush_running);
    }
    // A press that never moves records a step with nothing changed; held
    // still, the ticks keep growing the same place.
    const Tfbitmap before = doc_.layers[0]->bitmap;
    // A single-point drag is a press and a release at (32, 24).
    EXPECT_EQ(drag(tool_id::grow, {{32, 24}}).back().history_key, "@ch_grow");
    EXPECT_TRUE(same_pixels(doc_.layers[0]->bitmap, before));
    // A press without a release leaves the airbrush running, and each tick warps the held point
    // again.
    editor_.press(doc_, view_, {{32, 24}, mouse_button::left, 0});
    EXPECT_TRUE(editor_.state.airbrush_running);
    const ttool_result tick = editor_.airbrush_tick(doc_, view_);
    EXPECT_FALSE(tick.dirty.empty());
    EXPECT_FALSE(same_pixels(doc_.layers[0]->bitmap, before));
}

TEST_F(warp_editor_test, SelectionBoundsTheChangeAndMovingForgetsText)
{
    doc_.layers[0]->text.is_text = 1;
    editor_.choose_tool(tool_id::twirl_left);
    // A move with no button down is enough to clear the layer's text mark.
    editor_.move(doc_, view_, {{5, 5}, 0, 0});
    EXPECT_EQ(doc_.layers[0]->text.is_text, 0);

    doc_.has_selection = true;
    doc_.selection.left = 28;
    doc_.selection.top = 20;
    // An 8 by 8 fully set mask at (28, 20) covers x 28 to 35 and y 20 to 27.
    doc_.selection.mask = solid_raster(8, 8, 255, 255, 255);
    const Tfbitmap before = doc_.layers[0]->bitmap;
    // A twirl drag around (32, 24), the middle of the selection, whose disc would reach past the
    // mask without it.
    drag(tool_id::twirl_left, {{32, 24}, {33, 24}, {32, 24}});
    const Tfbitmap& after = doc_.layers[0]->bitmap;
    EXPECT_FALSE(same_pixels(after, before));
    for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            if (x < 28 || x >= 36 || y < 20 || y >= 28) {
                // Every pixel outside the mask's square must keep all four bytes.
                ASSERT_TRUE(std::equal(before.pixel(x, y), before.pixel(x, y) + 4, after.pixel(x, y))) << x << "," << y;
            }
}

} // namespace
} // namespace velmora
