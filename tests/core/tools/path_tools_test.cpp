/*
 * Tests the path tools by driving a ttool_editor with press, move and release on a fresh white 120
 * x 90 document at 100 % zoom, then reading back path_points up to path_count. A path is stored as
 * a first anchor followed by three points per segment: outgoing control, incoming control, next
 * anchor. The tests cover the cubic sampler, building and closing paths with define clicks and
 * drags, inserting, deleting and moving points, converting the path to a selection, stroking it
 * with a paint tool, and saving it to a vlm file.
 */
#include "core/tools/path_tools.h"

#include "core/document/error.h"
#include "core/formats/vlm_format.h"
#include "core/selection/selection.h"
#include "core/tools/selection_tools.h"
#include "core/tools/vector_path.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace velmora {
namespace {

using test::same_pixels;
using points = std::vector<tpath_point>;

// A white document and the path tools driven at 100 % (document pixels are
// view pixels).
class PathTools : public ::testing::Test {
protected:
    PathTools() : doc_(white_document()) { }

    static tdocument white_document()
    {
        tdocument doc = create_document("doc");
        add_background(doc, 120, 90, 0xFFFFFF, "Background");
        return doc;
    }

    // The tool is chosen on every press, so one test can switch between define, insert, delete and
    // move tools from stroke to stroke.
    ttool_result press(std::uint8_t tool, tpoint at)
    {
        editor_.choose_tool(tool);
        return editor_.press(doc_, view_, {at, mouse_button::left, 0});
    }
    ttool_result move(tpoint at) { return editor_.move(doc_, view_, {at, mouse_button::left, 0}); }
    ttool_result release(tpoint at) { return editor_.release(doc_, view_, {at, mouse_button::left, 0}); }
    ttool_result click(std::uint8_t tool, tpoint at)
    {
        press(tool, at);
        return release(at);
    }
    ttool_result drag(std::uint8_t tool, tpoint from, tpoint to)
    {
        press(tool, from);
        move(to);
        return release(to);
    }
    // Clicks the define tool at each point.
    void define(std::initializer_list<tpoint> anchors)
    {
        for (const tpoint& p : anchors)
            click(tool_id::define_path, p);
    }

    // Only the first path_count entries of path_points are meaningful, so the copy stops there.
    points path() const { return points(doc_.path_points.begin(), doc_.path_points.begin() + doc_.path_count); }

    tdocument doc_;
    ttool_editor editor_;
    ttool_view view_;
};

void expect_points(const points& actual, const points& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x) << "point " << i + 1;
        EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y) << "point " << i + 1;
    }
}

TEST(vector_path, forward_differences_follow_the_cubic)
{
    const std::array<tpath_point, 4> g{{{0, 0}, {10, 40}, {50, -20}, {60, 30}}};
    // Eight divisions give nine samples, both end points included; each sample is checked against
    // the Bernstein form of the cubic at t = i / 8.
    const std::vector<tpath_point> samples = sample_segment(g, 8);
    ASSERT_EQ(samples.size(), 9u);
    for (std::size_t i = 0; i <= 8; ++i) {
        const double t = double(i) / 8, u = 1 - t;
        EXPECT_NEAR(samples[i].x, u * u * u * 0 + 3 * u * u * t * 10 + 3 * u * t * t * 50 + t * t * t * 60, 1e-9);
        EXPECT_NEAR(samples[i].y, 3 * u * u * t * 40 + 3 * u * t * t * -20 + t * t * t * 30, 1e-9);
    }
    // The step count scales with the argument: 2.0 gives 2048 and 0.5 gives 512.
    EXPECT_EQ(path_steps(2.0), 2048);
    EXPECT_EQ(path_steps(0.5), 512);
}

TEST_F(PathTools, define_clicks_add_straight_segments_and_close_near_point_one)
{
    define({{10, 10}, {60, 10}});
    // One click stores one anchor, and each later click adds three points. A straight segment has
    // both controls equal to its own end anchors.
    expect_points(path(), {{10, 10}, {10, 10}, {60, 10}, {60, 10}});
    EXPECT_FALSE(path_closed(doc_));
    // Within 10 units of point 1 on both axes closes, P[2] copied.
    const ttool_result closing = click(tool_id::define_path, {18, 3});
    EXPECT_EQ(closing.history_key, "@ch_define_vertex");
    // The click at (18, 3) is not stored. The closing segment runs from (60, 10) back to point 1
    // itself, so path_count goes from 4 to 7.
    expect_points(path(), {{10, 10}, {10, 10}, {60, 10}, {60, 10}, {60, 10}, {10, 10}, {10, 10}});
    EXPECT_TRUE(path_closed(doc_));
    // The next press starts afresh.
    click(tool_id::define_path, {100, 80});
    expect_points(path(), {{100, 80}});
}

TEST_F(PathTools, second_press_near_point_one_closes_a_one_segment_path)
{
    define({{10, 10}, {15, 12}});
    // The second click is itself within 10 of (10, 10), so the only segment closes onto point 1
    // and all four points equal it.
    expect_points(path(), {{10, 10}, {10, 10}, {10, 10}, {10, 10}});
    EXPECT_TRUE(path_closed(doc_));
}

TEST_F(PathTools, dragging_keeps_handles_mirrored)
{
    define({{10, 10}});
    // The press places the anchor at (60, 10) and the release sets the handle at (70, 30). The
    // incoming control is its mirror, (2*60 - 70, 2*10 - 30) = (50, -10).
    drag(tool_id::define_path, {60, 10}, {70, 30});
    // The first segment keeps its first control; the second is the drag's mirror.
    expect_points(path(), {{10, 10}, {10, 10}, {50, -10}, {60, 10}});
    drag(tool_id::define_path, {60, 60}, {50, 70});
    EXPECT_DOUBLE_EQ(path()[4].x, 70); // the pending handle: the last release
    EXPECT_DOUBLE_EQ(path()[4].y, 30);
    // Closing by a drag keeps P[2] and P[count - 1] mirror images about point 1.
    drag(tool_id::define_path, {12, 8}, {30, 0});
    const points p = path();
    ASSERT_TRUE(path_closed(doc_));
    // Index size - 2 is the closing segment's incoming control.
    EXPECT_DOUBLE_EQ(p[1].x + p[p.size() - 2].x, 2 * p[0].x);
    EXPECT_DOUBLE_EQ(p[1].y + p[p.size() - 2].y, 2 * p[0].y);
}

TEST_F(PathTools, insert_splits_the_segment_under_the_pointer)
{
    EXPECT_EQ(press(tool_id::insert_vertex, {5, 5}).message_key, "@ch_plume_plus_need_courbe");
    EXPECT_TRUE(release({5, 5}).history_key.empty());
    define({{10, 10}, {60, 10}, {60, 60}});
    // These two assignments bend the first segment, so the insert works on a real curve rather
    // than a line.
    doc_.path_points[1] = {20, 0}; // the first segment's controls
    doc_.path_points[2] = {50, 0};
    EXPECT_EQ(click(tool_id::insert_vertex, {35, 12}).history_key, "@ch_insert_vertex");
    // The curve's midpoint is (35, 2.5), yet the new anchor is the pointer itself at (35, 12). The
    // old controls (20, 0) and (50, 0) each serve both halves, and path_count grows from 7 to 10.
    expect_points(path(),
                  {{10, 10}, {20, 0}, {20, 0}, {35, 12}, {50, 0}, {50, 0}, {60, 10}, {60, 10}, {60, 60}, {60, 60}});
    // Far from the curve nothing changes, but the step is still recorded.
    EXPECT_EQ(click(tool_id::insert_vertex, {100, 85}).history_key, "@ch_insert_vertex");
    EXPECT_EQ(doc_.path_count, 10);
}

TEST_F(PathTools, deleting_anchors)
{
    // The click at (12, 12) closes the path, giving 10 points: three segments plus point 1.
    define({{10, 10}, {60, 10}, {60, 60}, {12, 12}});
    ASSERT_TRUE(path_closed(doc_));
    // Anchor 1 of a closed path goes with its segment: the path opens and
    // ends at the old point 1.
    EXPECT_EQ(click(tool_id::delete_vertex, {10, 10}).history_key, "@ch_delete_vertex");
    expect_points(path(), {{60, 10}, {60, 10}, {60, 60}, {60, 60}, {60, 60}, {10, 10}, {10, 10}});
    EXPECT_FALSE(path_closed(doc_));
    // Removing a middle anchor drops its three points and joins its neighbours, taking the count
    // from 7 to 4.
    click(tool_id::delete_vertex, {60, 60}); // a middle anchor
    expect_points(path(), {{60, 10}, {60, 10}, {10, 10}, {10, 10}});
    click(tool_id::delete_vertex, {10, 10}); // the last one
    expect_points(path(), {{60, 10}});
    click(tool_id::delete_vertex, {60, 10});
    EXPECT_EQ(doc_.path_count, 0);
}

TEST_F(PathTools, moving_vertices_tangents_and_the_whole_path)
{
    define({{10, 10}, {60, 10}, {60, 60}, {12, 12}});
    // Moving anchor 1 by (4, -3) carries its outgoing control (10, 10) with it to (14, 7).
    EXPECT_EQ(drag(tool_id::move_vertex, {10, 10}, {14, 7}).history_key, "@ch_move_vertex");
    points p = path();
    EXPECT_DOUBLE_EQ(p[0].x, 14);
    EXPECT_DOUBLE_EQ(p[1].y, 7);
    EXPECT_TRUE(path_closed(doc_)); // the last point follows point 1

    // The incoming control follows the pointer; the outgoing one mirrors it.
    EXPECT_EQ(drag(tool_id::modify_tangents, {60, 10}, {50, 0}).history_key, "@ch_arrange_vertex");
    p = path();
    EXPECT_DOUBLE_EQ(p[2].x, 50);
    EXPECT_DOUBLE_EQ(p[2].y, 0);
    // The outgoing control mirrors the dragged incoming one about anchor (60, 10): (2*60 - 50,
    // 2*10 - 0) = (70, 20).
    EXPECT_DOUBLE_EQ(p[4].x, 70);
    EXPECT_DOUBLE_EQ(p[4].y, 20);

    const points before = path();
    // The press at (0, 0) is nowhere near the path, yet every point moves by the drag's offset.
    EXPECT_EQ(drag(tool_id::move_path, {0, 0}, {5, -3}).history_key, "@ch_move_curve");
    p = path();
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_DOUBLE_EQ(p[i].x, before[i].x + 5);
        EXPECT_DOUBLE_EQ(p[i].y, before[i].y - 3);
    }
}

TEST_F(PathTools, drags_at_high_zoom_keep_their_partial_pixels)
{
    view_.mapping.z = 4;
    define({{40, 40}, {240, 40}});
    press(tool_id::move_path, {0, 0});
    // At 400 % each one-pixel move is a quarter of a document pixel, and the path starts at x = 40
    // / 4 = 10. It reaches 12 only if the quarters add up rather than being rounded away on each
    // move.
    for (std::int32_t x = 1; x <= 8; ++x)
        move({x, 0});
    release({8, 0});
    EXPECT_DOUBLE_EQ(path()[0].x, 12); // 8 view pixels at 400 %
}

TEST_F(PathTools, conversion_is_the_selection_rasterisers_polygon)
{
    // Every segment is straight and (11, 9) closes onto (10, 10), so the path is the polygon the
    // expected document builds from drag points.
    define({{10, 10}, {70, 20}, {40, 60}, {11, 9}});
    for (const bool antialiased : {true, false}) {
        tdocument expected = white_document();
        for (const tpoint& p : {tpoint{10, 10}, tpoint{70, 20}, tpoint{40, 60}, tpoint{10, 10}})
            expected.drag_points.add(p);
        rasterise_selection_shape(expected, {}, false, antialiased);

        tdocument converted = white_document();
        // The path is copied into a fresh document so that each pass of the loop converts the same
        // path.
        converted.path_count = doc_.path_count;
        converted.path_points = doc_.path_points;
        const ttool_result result = convert_path_to_selection(converted, antialiased);
        EXPECT_EQ(result.history_key, "@ch_selection_from_path");
        EXPECT_EQ(converted.path_count, 0);
        ASSERT_TRUE(converted.has_selection);
        EXPECT_EQ(converted.selection.left, expected.selection.left);
        EXPECT_EQ(converted.selection.top, expected.selection.top);
        EXPECT_TRUE(same_pixels(converted.selection.mask, expected.selection.mask));
    }
    click(tool_id::define_path, {100, 80});
    // The single click starts a new, open path, and converting an open path throws.
    EXPECT_THROW(path_to_selection(doc_, true), velmora_error); // open
}

TEST_F(PathTools, stroke_along_a_straight_path_is_the_tools_line)
{
    // For each tool, a line drawn by a press-move-release drag must match stroking a straight
    // two-anchor path between the same end points with the same brush and colour.
    for (const std::uint8_t tool : {tool_id::paintbrush, tool_id::pencil, tool_id::eraser}) {
        ttool_editor line;
        line.state.foreground = 0x2040C0;
        line.choose_tool(tool);
        line.set_brush({12, 30, 200, tbrush_kind::round, 15}, false);
        tdocument drawn = white_document();
        line.press(drawn, view_, {{10, 20}, mouse_button::left, 0});
        line.move(drawn, view_, {{90, 50}, mouse_button::left, 0});
        line.release(drawn, view_, {{90, 50}, mouse_button::left, 0});

        ttool_editor stroker;
        stroker.state.foreground = line.state.foreground;
        stroker.state.path.stroke_tool = tool;
        tdocument stroked = white_document();
        stroked.path_count = 4;
        // The start is off (10, 20) by less than half a pixel on each axis, and the stroke must
        // still give the same pixels as the drawn line.
        stroked.path_points[0] = stroked.path_points[1] = {10.2, 19.6};
        stroked.path_points[2] = stroked.path_points[3] = {90, 50};
        stroker.choose_tool(tool);
        stroker.set_brush(line.state.brush, false);
        const ttool_result result = stroke_path(stroked, stroker, path_steps(1.0));
        EXPECT_EQ(result.history_key, "@ch_stroke_path");
        EXPECT_EQ(stroked.path_count, 0);
        EXPECT_TRUE(same_pixels(stroked.layers[0]->bitmap, drawn.layers[0]->bitmap)) << int(tool);
    }
}

TEST_F(PathTools, path_survives_saving_and_reopening)
{
    define({{10, 10}, {60, 10}});
    drag(tool_id::define_path, {60, 60}, {70, 80});
    // The file goes in the system temp folder and is removed straight after reading, before the
    // assertions, so a failed check does not leave it behind.
    const std::string file = (std::filesystem::temp_directory_path() / "velmora_path_test.vlm").string();
    write_vlm(doc_, file, {});
    tdocument reopened = create_document("reopened");
    read_vlm(reopened, file);
    std::filesystem::remove(file);
    ASSERT_EQ(reopened.path_count, doc_.path_count);
    expect_points(points(reopened.path_points.begin(), reopened.path_points.begin() + reopened.path_count), path());
}

} // namespace
} // namespace velmora
