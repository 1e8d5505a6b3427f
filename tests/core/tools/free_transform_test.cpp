/*
 * Exercises the free-transform tool on a two-layer document through ttool_editor.
 * begin_free_transform lifts the current layer, or the selected part of it, into a floating layer:
 * the layer count goes from 2 to 3 and transform_pending becomes 1. The frame is then reshaped by
 * drag_handle, by rotate_handles or by setting handles directly. render_transformation draws the
 * floating layer, and end_free_transform either applies it or puts everything back. The checks
 * cover pixel identity, exact quarter turns, corner placement, progress texts, checksummed
 * renders, Shift scaling and handle hit-testing.
 */
#include "core/tools/free_transform.h"

#include "../shell/settings_home.h"
#include "core/document/geometry.h"
#include "core/selection/selection.h"
#include "core/shell/progress.h"
#include "core/tools/tool_editor.h"
#include "test_support/raster_support.h"

#include "test_support/progress_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;
using test::talpha;
using test::tcompared;

// A 40 x 30 grey background and an upper layer at (5, 4), current.
struct ttransform_scene : ::testing::Test {
    // The background must be added first so that it sits at index 0. The upper layer goes to index
    // 1 at (5, 4), fully opaque with normal blending, which is the index upper() reads.
    void add_upper(const Tfbitmap& pixels)
    {
        add_background(doc, 40, 30, make_color(100, 100, 100), "Background");
        add_layer(doc, pixels, "Layer", 255, 5, 4, normal);
    }

    // Returns a reference into editor.state.transform. The tests keep using it until apply or
    // cancel ends the transform.
    tfree_transform& begin(std::uint8_t tool)
    {
        editor.begin_free_transform(doc, tool);
        EXPECT_TRUE(editor.state.transform.active());
        return editor.state.transform;
    }

    // The layer's pixels after applying, and the step's key.
    std::string_view apply()
    {
        // Passing true applies the transform. An empty message_key means nothing was refused, and
        // the returned history_key is what the tests compare with "@ch_transformation".
        const ttool_result result = editor.end_free_transform(doc, true);
        EXPECT_TRUE(result.message_key.empty());
        return result.history_key;
    }

    // A drag of handle `number` to document point `to` with the current tool.
    void drag(tfree_transform& t, std::int32_t number, tpointd to, bool shift = false)
    {
        // Choosing the handle and snapshotting handles_at_press before drag_handle makes each call
        // a fresh press. The move is therefore measured from the frame as it stood after the
        // previous drag.
        t.handle = number;
        t.handles_at_press = t.handles;
        drag_handle(t, editor.state.current_tool, to, shift);
    }

    // Index 1 is the upper layer both before begin and after apply, when the floating layer at
    // index 2 has gone.
    const tcalque& upper() const { return *doc.layers.at(1); }

    testing::tsettings_home home;
    tdocument doc = create_document("doc");
    ttool_editor editor;
};

// Index arithmetic: the 12 x 8 layer at (5, 4) gives the rect {5, 4, 17, 12}, that is left, top,
// right and bottom with the right and bottom exclusive.
TEST_F(ttransform_scene, AnUntouchedFrameGivesBackTheSamePixelsInPlace)
{
    // Partly transparent pixels too: lifting the whole layer must not weigh them twice.
    const Tfbitmap pixels = random_raster(12, 8, 3, talpha::random);
    add_upper(pixels);
    begin(tool_id::transform_scale);
    EXPECT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(doc.transform_pending, 1);
    EXPECT_EQ(apply(), "@ch_transformation");
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.transform_pending, 0);
    EXPECT_EQ(doc.current_layer, 1);
    EXPECT_FALSE(doc.has_selection); // the selection came from the layer
    // Pixels the layer had as fully transparent stay so, whatever their colour.
    Tfbitmap expected = pixels;
    Tfbitmap got = upper().bitmap;
    // Zeroing all four bytes of every fully transparent pixel, in both rasters, removes colour
    // differences that alpha 0 makes invisible.
    for (Tfbitmap* raster : {&expected, &got})
        for (std::int32_t y = 0; y < raster->height(); ++y)
            for (std::int32_t x = 0; x < raster->width(); ++x)
                if (raster->pixel(x, y)[alpha_byte] == 0)
                    std::fill_n(raster->pixel(x, y), 4, 0);
    EXPECT_EQ(upper().rect(), (trect{5, 4, 17, 12}));
    EXPECT_TRUE(same_pixels(got, expected));
}

// Each channel stays within a byte: blue reaches at most 10·15 + 5·11 = 205, green falls no lower
// than 112 and red reaches at most 145. The gradient is smooth, so a resample there and back
// should land within 2.
TEST_F(ttransform_scene, ScalingTwiceThenHalfKeepsASmoothImage)
{
    Tfbitmap smooth(16, 12);
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 16; ++x)
            smooth.pixel(x, y)[blue_byte] = std::uint8_t(10 * x + 5 * y);
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            std::uint8_t* p = smooth.pixel(x, y);
            p[green_byte] = std::uint8_t(200 - 8 * y);
            p[red_byte] = std::uint8_t(100 + 3 * x);
            p[alpha_byte] = 255;
        }
    add_upper(smooth);
    tfree_transform& t = begin(tool_id::transform_scale);
    // Handle 8 is the bottom-right corner, at (5 + 15, 4 + 11) for this 16 x 12 layer. Moving it
    // to (35, 26) doubles the 15 by 11 span, giving 2·15 + 1 = 31 columns and 2·11 + 1 = 23 rows.
    drag(t, 8, {5 + 2 * 15.0, 4 + 2 * 11.0});
    apply();
    EXPECT_EQ(upper().bitmap.width(), 31);
    tfree_transform& back = begin(tool_id::transform_scale);
    // Dragging back to (20, 15) halves the span again. The layer keeps its 31 x 23 size, so only
    // its top-left 16 x 12 part holds the picture.
    drag(back, 8, {5 + 15.0, 4 + 11.0});
    apply();
    // The layer keeps the enlarged size, transparent beyond the picture.
    ASSERT_EQ(upper().rect(), (trect{5, 4, 36, 27}));
    Tfbitmap back_again(16, 12);
    // Copies 4·16 bytes per row, the top-left 16 pixels of each of the first 12 rows, for
    // comparison with the source.
    for (std::int32_t y = 0; y < 12; ++y)
        std::copy_n(upper().bitmap.row(y), 4 * 16, back_again.row(y));
    EXPECT_TRUE(same_pixels(back_again, smooth, tcompared::bgra, 2));
    EXPECT_EQ(upper().bitmap.pixel(16, 12)[alpha_byte], 0);
}

TEST_F(ttransform_scene, AQuarterTurnOfTheFrameIsTheExactQuarterTurn)
{
    const Tfbitmap pixels = random_raster(9, 9, 5, talpha::opaque);
    add_upper(pixels);
    tfree_transform& t = begin(tool_id::transform_rotate);
    // A positive angle of π/2 is expected to equal a 90° counter-clockwise bitmap turn. The 9 x 9
    // square keeps the same rect.
    rotate_handles(t, std::numbers::pi / 2);
    apply();
    Tfbitmap expected = pixels;
    turn_bitmap(expected, tturn::rotate_90_ccw);
    EXPECT_EQ(upper().rect(), (trect{5, 4, 14, 13}));
    EXPECT_TRUE(same_pixels(upper().bitmap, expected));
}

TEST_F(ttransform_scene, ApplyingShowsItsProgress)
{
    test::tprogress_recorder recorder;
    add_upper(random_raster(9, 9, 5, talpha::opaque));
    tfree_transform& t = begin(tool_id::transform_rotate);
    // Any angle that is not a right angle suffices here; the recorder is attached after begin so
    // that only apply's progress is captured.
    rotate_handles(t, 0.3);
    set_progress_view(&recorder);
    apply();
    // Detached before the local recorder goes out of scope, so no later code reports to a
    // destroyed object.
    set_progress_view(nullptr);
    ASSERT_FALSE(recorder.texts.empty());
    EXPECT_EQ(recorder.texts.front(), "  Antialiasing transformation...");
    EXPECT_EQ(recorder.texts.back(), "");
    EXPECT_NE(std::find(recorder.positions.begin(), recorder.positions.end(), 100), recorder.positions.end());
}

TEST_F(ttransform_scene, PerspectiveAndDistortPutTheCornersWhereAsked)
{
    // Each corner gets a distinct opaque colour, yellow at the bottom-left, so each one can be
    // tracked to its target.
    Tfbitmap corners(10, 10);
    corners.fill_pixels(0, 0, 0, 255);
    corners.pixel(0, 0)[red_byte] = 255;
    corners.pixel(9, 0)[green_byte] = 255;
    corners.pixel(9, 9)[blue_byte] = 255;
    corners.pixel(0, 9)[red_byte] = corners.pixel(0, 9)[green_byte] = 255;
    add_upper(corners);
    tfree_transform& t = begin(tool_id::transform_distort);
    const tpoint targets[] = {{7, 5}, {30, 8}, {27, 24}, {6, 20}}; // handles 1, 3, 8, 6
    drag(t, 1, {7, 5});
    drag(t, 3, {30, 8});
    drag(t, 8, {27, 24});
    drag(t, 6, {6, 20});
    // Edge handle 2 sits midway between corners 1 and 3: ((7 + 30) / 2, (5 + 8) / 2) = (18.5,
    // 6.5).
    EXPECT_EQ(t[2], (tpointd{18.5, 6.5}));
    trect dirty;
    ASSERT_TRUE(render_transformation(doc, t, true, false, dirty));
    // While the transform is active the floating layer is at index 2. Its left and top are
    // subtracted to turn document targets into bitmap coordinates.
    const tcalque& floating = *doc.layers.at(2);
    const std::uint8_t* at[4];
    for (int i = 0; i < 4; ++i)
        at[i] = floating.bitmap.pixel(targets[i].x - floating.left, targets[i].y - floating.top);
    EXPECT_EQ(at[0][red_byte], 255);
    EXPECT_EQ(at[1][green_byte], 255);
    EXPECT_EQ(at[2][blue_byte], 255);
    // Yellow needs both red and green at 255, so their sum is 510.
    EXPECT_EQ(at[3][red_byte] + at[3][green_byte], 510);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(at[i][alpha_byte], 255) << i;
    // Beyond the frame the floating layer is transparent.
    EXPECT_EQ(floating.bitmap.pixel(0, floating.bitmap.height() - 1)[alpha_byte], 0);
}

// The live render's pixels for frames that stress the mapping: rotated,
// perspective, folded over, nearly flat, below one pixel and far off the
// source. The checksums are those of the plain rule, one division pair and
// one rounding per pixel, which the row-wise render must keep bit for bit.
TEST_F(ttransform_scene, TheLiveRenderKeepsThePlainRulesPixels)
{
    // The 23 x 17 layer at (5, 4) has its last pixel at (27, 20). The first frame is therefore the
    // untouched one, and the fifth swaps opposite corners, a half turn.
    add_upper(random_raster(23, 17, 11, talpha::random));
    tfree_transform& t = begin(tool_id::transform_distort);
    const struct {
        tpointd p1, p3, p8, p6;
        std::uint64_t checksum;
    } frames[] = {
        {{5, 4}, {27, 4}, {27, 20}, {5, 20}, 18056547269112600826u},
        {{9.3, 1.7}, {31.2, 9.9}, {22.6, 29.4}, {1.1, 18.5}, 13409227435934672770u},
        {{2.5, 4.5}, {38.5, 4.5}, {29.5, 20.5}, {11.5, 20.5}, 15060576380758750337u},
        {{4, 3}, {36, 8}, {30, 26}, {14.25, 15.75}, 5913940785527649385u},
        {{27, 20}, {5, 20}, {5, 4}, {27, 4}, 5262606525438523486u},
        {{5, 4}, {27, 4.2}, {27.1, 4.9}, {5, 4.5}, 14548588059661024661u},
        {{-300, -200}, {700, -150}, {90, 60}, {-50, 45}, 7097885981280009424u},
    };
    for (const auto& frame : frames) {
        t[1] = frame.p1;
        t[3] = frame.p3;
        t[8] = frame.p8;
        t[6] = frame.p6;
        // The corners were set directly, so the edge handles are recomputed from them to keep them
        // between the corners, as they are after drags.
        update_edge_handles(t.handles);
        trect dirty;
        ASSERT_TRUE(render_transformation(doc, t, false, false, dirty));
        const tcalque& floating = *doc.layers.at(2);
        // Uses the 64-bit FNV-1a offset basis and prime, mixing one value per step.
        std::uint64_t checksum = 14695981039346656037u;
        const auto mix = [&](std::uint64_t value) { checksum = (checksum ^ value) * 1099511628211u; };
        // The position is mixed first, each coordinate offset by 1000 so that negative left or top
        // values mix as non-negative halves of one 64-bit value.
        mix(std::uint64_t(floating.left + 1000) << 32 | std::uint64_t(floating.top + 1000));
        for (std::int32_t y = 0; y < floating.bitmap.height(); ++y)
            for (std::int32_t x = 0; x < 4 * floating.bitmap.width(); ++x)
                mix(floating.bitmap.row(y)[x]);
        EXPECT_EQ(checksum, frame.checksum) << frame.p1.x << "," << frame.p1.y;
    }
}

// A 6 x 5 selection at (8, 6) with level 180 exists before the transform starts.
TEST_F(ttransform_scene, CancelPutsBackTheLayerAndTheSelection)
{
    const Tfbitmap pixels = random_raster(12, 8, 9, talpha::mixed);
    add_upper(pixels);
    create_selection_mask(doc, 6, 5, false, 180, 8, 6);
    build_selection_outline(doc);
    const tselection selection = doc.selection;
    tfree_transform& t = begin(tool_id::transform_skew);
    EXPECT_FALSE(t.lifted_selection);
    drag(t, 5, {20, 16});
    trect dirty;
    render_transformation(doc, t, true, true, dirty);
    // Passing false cancels: no history step is returned, and the layer, its pixels and the
    // selection must equal the copies taken before.
    const ttool_result result = editor.end_free_transform(doc, false);
    EXPECT_TRUE(result.history_key.empty());
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.transform_pending, 0);
    EXPECT_EQ(upper().rect(), (trect{5, 4, 17, 12}));
    EXPECT_TRUE(same_pixels(upper().bitmap, pixels));
    ASSERT_TRUE(doc.has_selection);
    EXPECT_EQ(doc.selection.left, selection.left);
    EXPECT_TRUE(same_pixels(doc.selection.mask, selection.mask));
}

// A 3 x 2 selection at (1, 1) is lifted from the background layer.
TEST_F(ttransform_scene, LiftingFromTheBackgroundLeavesTheBackgroundColour)
{
    add_upper(random_raster(4, 4, 1, talpha::opaque));
    set_current_layer(doc, 0);
    create_selection_mask(doc, 3, 2, false, 255, 1, 1);
    build_selection_outline(doc);
    editor.state.background = make_color(10, 20, 30);
    begin(tool_id::transform_scale);
    // Pixel (2, 2) lies inside the selection. After the lift it is expected to hold the editor's
    // background colour, opaque.
    const std::uint8_t* left_behind = doc.layers.front()->bitmap.pixel(2, 2);
    EXPECT_EQ(left_behind[red_byte], 10);
    EXPECT_EQ(left_behind[blue_byte], 30);
    EXPECT_EQ(left_behind[alpha_byte], 255);
    // The floating layer is inserted just above the background at index 1, exactly covering the
    // selection.
    EXPECT_EQ(doc.layers.at(1)->rect(), (trect{1, 1, 4, 3}));
}

// Box arithmetic: the 11 x 11 layer puts corner 1 at (5, 4) and the opposite corner 8 at (15, 14),
// so each side spans 10.
TEST_F(ttransform_scene, ScaleCornersFollowTheSidesOrKeepTheAspect)
{
    add_upper(random_raster(11, 11, 2, talpha::opaque)); // box 5..15 x 4..14
    tfree_transform& t = begin(tool_id::transform_scale);
    const thandles start = t.handles;
    struct tcase {
        tpointd pointer;
        bool shift;
        tpointd corner1, corner3, corner6;
    };
    // With Shift the factor follows the pointer's movement across the
    // diagonal from the neighbour it picks: horizontal, then vertical.
    const tcase cases[] = {
        {{1, 3}, false, {1, 3}, {15, 3}, {1, 14}},
        {{1, 3}, true, {1, 0}, {15, 0}, {1, 14}},
        {{4, 2}, true, {3, 2}, {15, 2}, {3, 14}},
    };
    // Each case restarts from the starting frame so earlier drags do not carry over.
    for (const tcase& c : cases) {
        t.handles = start;
        // A worked example for the first Shift case: the pointer (1, 3) moves 4 left and 1 up, so
        // the width 10 → 14 gives the factor 1.4, and the height 14 puts the top at 0. In the
        // second case (4, 2) moves 1 left and 2 up, so the height 12 gives 1.2, and the width 12
        // puts the left at 3.
        drag(t, 1, c.pointer, c.shift);
        EXPECT_EQ(t[1], c.corner1) << c.pointer.x;
        EXPECT_EQ(t[3], c.corner3) << c.pointer.x;
        EXPECT_EQ(t[6], c.corner6) << c.pointer.x;
        // The corner opposite the dragged one stays anchored in every case.
        EXPECT_EQ(t[8], (tpointd{15, 14}));
    }
}

TEST_F(ttransform_scene, HandlesAreHitWithinTenViewPixels)
{
    add_upper(random_raster(11, 11, 2, talpha::opaque));
    const tfree_transform& t = begin(tool_id::transform_scale);
    tview_mapping zoomed;
    // The reach is checked per axis. (30, 26) is 10 off both handle 1 at (20, 16) and handle 4 at
    // (20, 36), so 4 wins. (31, 27) is inside the box but out of reach of every handle and gives
    // 0. Points off the box and its handles give -1.
    zoomed.z = 4; // the box spans view pixels 20..60 x 16..56
    struct tcase {
        tpoint view;
        std::int32_t hit;
    };
    // Where two handles reach, the higher number wins.
    const tcase cases[] = {{{20, 16}, 1}, {{29, 25}, 1}, {{30, 26}, 4},  {{31, 27}, 0}, {{60, 16}, 3},
                           {{50, 16}, 3}, {{40, 66}, 7}, {{80, 80}, -1}, {{5, 70}, -1}};
    for (const tcase& c : cases)
        EXPECT_EQ(hit_test_handles(doc, t, zoomed, c.view), c.hit) << c.view.x << ", " << c.view.y;
}

} // namespace
} // namespace velmora
