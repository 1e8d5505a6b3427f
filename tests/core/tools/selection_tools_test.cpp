#include "core/tools/selection_tools.h"

#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/selection/selection_commands.h"
#include "core/tools/tool_editor.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr std::uint8_t ctrl = modifier_key::ctrl;
constexpr std::uint8_t alt = modifier_key::alt;
constexpr std::uint8_t shift = modifier_key::shift;

// A document of w x h white pixels and a selection tool driven at 100 %.
class SelectionTools : public ::testing::Test {
protected:
    void open(std::int32_t w, std::int32_t h)
    {
        doc_ = create_document("doc");
        add_background(doc_, w, h, 0xFFFFFF, "Background");
    }

    ttool_result press(std::uint8_t tool, tpoint at, std::uint8_t keys = 0)
    {
        editor_.state.current_tool = tool;
        return editor_.press(doc_, view_, {at, mouse_button::left, keys});
    }
    ttool_result move(tpoint at, std::uint8_t keys = 0)
    {
        return editor_.move(doc_, view_, {at, mouse_button::left, keys});
    }
    ttool_result release(tpoint at, std::uint8_t keys = 0)
    {
        return editor_.release(doc_, view_, {at, mouse_button::left, keys});
    }
    ttool_result drag(std::uint8_t tool, const std::vector<tpoint>& points, std::uint8_t keys = 0)
    {
        press(tool, points.front(), keys);
        for (std::size_t i = 1; i < points.size(); ++i)
            move(points[i], keys);
        return release(points.back(), keys);
    }
    ttool_result click(std::uint8_t tool, tpoint at, std::uint8_t keys = 0)
    {
        press(tool, at, keys);
        return release(at, keys);
    }

    std::uint8_t weight(std::int32_t x, std::int32_t y) const { return selection_weight(doc_, x, y); }

    // The document pixels selected at 128 or more, as a picture of the image.
    std::string selected_rows() const
    {
        std::string rows;
        for (std::int32_t y = 0; y < doc_.height(); ++y) {
            for (std::int32_t x = 0; x < doc_.width(); ++x)
                rows += active_selection(doc_) && weight(x, y) >= 128 ? '#' : '.';
            rows += '\n';
        }
        return rows;
    }

    // Whether exactly the pixels of `box` are selected, fully, and no other.
    ::testing::AssertionResult selects_exactly(const trect& box) const
    {
        if (!active_selection(doc_))
            return ::testing::AssertionFailure() << "nothing is selected";
        for (std::int32_t y = -5; y < doc_.height() + 5; ++y)
            for (std::int32_t x = -5; x < doc_.width() + 5; ++x) {
                const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                if (selection_coverage(doc_.selection, x, y) != (inside ? 255 : 0))
                    return ::testing::AssertionFailure()
                           << "(" << x << ", " << y << ") has " << int(selection_coverage(doc_.selection, x, y));
            }
        return ::testing::AssertionSuccess();
    }

    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

TEST_F(SelectionTools, RectangleSelectsTheHalfOpenRangeAndAddsExactlyIt)
{
    open(40, 30);
    ttool_result result = drag(tool_id::rectangle_select, {{10, 10}, {20, 15}});
    EXPECT_TRUE(selects_exactly({10, 10, 20, 15}));
    EXPECT_EQ(result.history_key, "@ch_rectangle_select");
    EXPECT_TRUE(result.restart_ants);
    EXPECT_FALSE(doc_.outline.view_points.empty());

    // Ctrl over the selection adds exactly the dragged pixels.
    drag(tool_id::rectangle_select, {{18, 14}, {25, 20}}, ctrl);
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            const bool first = x >= 10 && x < 20 && y >= 10 && y < 15;
            const bool second = x >= 18 && x < 25 && y >= 14 && y < 20;
            ASSERT_EQ(weight(x, y), first || second ? 255 : 0) << x << ", " << y;
        }
}

TEST_F(SelectionTools, RectangleEdgesClampsAndConstraints)
{
    open(40, 30);
    // Released beyond the image: the last column and row are selected.
    drag(tool_id::rectangle_select, {{30, 20}, {90, 90}});
    EXPECT_TRUE(selects_exactly({30, 20, 40, 30}));
    // SHIFT up and to the left keeps the more negative offset on both axes.
    drag(tool_id::rectangle_select, {{20, 20}, {15, 8}}, shift);
    EXPECT_TRUE(selects_exactly({8, 8, 20, 20}));
    // A one-pixel rectangle added to a selection covers that one pixel.
    drag(tool_id::rectangle_select, {{2, 3}, {3, 4}}, ctrl);
    EXPECT_EQ(weight(2, 3), 255);
    EXPECT_EQ(weight(3, 3), 0);
    EXPECT_EQ(weight(2, 4), 0);
}

TEST_F(SelectionTools, ClicksKeepOrDropTheSelection)
{
    open(40, 30);
    drag(tool_id::rectangle_select, {{10, 10}, {20, 15}});
    // A rectangle click with Ctrl keeps it, without a history step.
    EXPECT_EQ(click(tool_id::rectangle_select, {5, 5}, ctrl).history_key, "");
    EXPECT_TRUE(selects_exactly({10, 10, 20, 15}));
    // An ellipse click with Ctrl drops it.
    EXPECT_EQ(click(tool_id::ellipse_select, {5, 5}, ctrl).history_key, "@ch_drop_selection");
    EXPECT_FALSE(active_selection(doc_));
    // Nothing was selected: dropping again is no step.
    EXPECT_EQ(click(tool_id::rectangle_select, {5, 5}).history_key, "");
}

TEST_F(SelectionTools, CombineModesOnEveryTool)
{
    struct tcase {
        const char* name;
        std::uint8_t keys;
        bool first_kept;  // the pixel of the first selection only
        bool second_kept; // the pixel of the new shape only
        bool both_kept;   // the pixel of both
    };
    const tcase cases[] = {
        {"replace", 0, false, true, true},
        {"add", ctrl, true, true, true},
        {"subtract", alt, true, false, false},
        {"both keys replace", ctrl | alt, false, true, true},
    };
    const std::uint8_t tools[] = {tool_id::rectangle_select, tool_id::ellipse_select, tool_id::lasso};
    for (const std::uint8_t tool : tools)
        for (const tcase& c : cases) {
            open(60, 40);
            drag(tool_id::rectangle_select, {{5, 5}, {30, 30}});
            // A shape around (35, 20), overlapping the first at (27, 20).
            if (tool == tool_id::lasso)
                drag(tool, {{22, 12}, {48, 12}, {48, 28}, {22, 28}}, c.keys);
            else
                drag(tool, {{20, 10}, {50, 30}}, c.keys);
            const std::string what = std::string(c.name) + " with tool " + std::to_string(tool);
            // The anti-aliased ellipse is reduced with the Mitchell filter: 254 is whole.
            EXPECT_EQ(weight(8, 8) >= 254, c.first_kept) << what;
            EXPECT_EQ(weight(40, 20) >= 254, c.second_kept) << what;
            EXPECT_EQ(weight(27, 20) >= 254, c.both_kept) << what;
            EXPECT_EQ(weight(55, 38), 0) << what;
        }
}

TEST_F(SelectionTools, SubtractingFromNothingLeavesAnEmptySelection)
{
    open(30, 20);
    drag(tool_id::rectangle_select, {{2, 2}, {10, 10}}, alt);
    EXPECT_EQ(weight(5, 5), 0);
    EXPECT_TRUE(doc_.outline.points.empty());
}

TEST_F(SelectionTools, AnEllipseOfNoWidthAddsNothing)
{
    open(40, 30);
    drag(tool_id::rectangle_select, {{10, 10}, {20, 15}});
    // At 200 % view columns 3 and 4 are document columns 1 and 2 truncated,
    // yet both round to 2: the box has no width.
    view_.mapping.z = 2;
    drag(tool_id::ellipse_select, {{3, 2}, {4, 40}}, ctrl);
    view_.mapping.z = 1;
    EXPECT_TRUE(selects_exactly({10, 10, 20, 15}));
}

TEST_F(SelectionTools, EllipseMayReachBeyondTheImage)
{
    open(40, 30);
    drag(tool_id::ellipse_select, {{-10, -6}, {20, 14}});
    ASSERT_TRUE(active_selection(doc_));
    EXPECT_LT(doc_.selection.left, 0);
    EXPECT_LT(doc_.selection.top, 0);
    EXPECT_GE(weight(5, 4), 254); // the centre
    EXPECT_EQ(weight(19, 13), 0); // the box's corner
    EXPECT_EQ(weight(25, 20), 0);
    // Not anti-aliased: every pixel in or out.
    editor_.state.selection_options.antialiased = false;
    drag(tool_id::ellipse_select, {{0, 0}, {20, 10}});
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x)
            ASSERT_TRUE(weight(x, y) == 0 || weight(x, y) == 255);
    EXPECT_EQ(weight(10, 5), 255);
    EXPECT_EQ(weight(0, 0), 0);
}

// The exact share of pixel (x, y) inside a simple polygon: the polygon
// clipped to the pixel's square, then its area.
double exact_coverage(const std::vector<tpointf>& polygon, std::int32_t x, std::int32_t y)
{
    // The pixel's centre is its document position; its square reaches half a pixel around.
    std::vector<std::pair<double, double>> shape;
    for (const tpointf& p : polygon)
        shape.push_back({p.x, p.y});
    const auto clip = [&](auto inside, auto cross) {
        std::vector<std::pair<double, double>> out;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const auto a = shape[i], b = shape[(i + 1) % shape.size()];
            if (inside(b)) {
                if (!inside(a))
                    out.push_back(cross(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cross(a, b));
            }
        }
        shape = out;
    };
    const double edges[4] = {x - 0.5, x + 0.5, y - 0.5, y + 0.5};
    for (int side = 0; side < 4; ++side) {
        const bool vertical = side < 2, low = side % 2 == 0;
        const double at = edges[side];
        clip(
            [&](std::pair<double, double> p) {
                const double v = vertical ? p.first : p.second;
                return low ? v >= at : v <= at;
            },
            [&](std::pair<double, double> a, std::pair<double, double> b) {
                const double t =
                    vertical ? (at - a.first) / (b.first - a.first) : (at - a.second) / (b.second - a.second);
                return std::pair<double, double>{a.first + t * (b.first - a.first),
                                                 a.second + t * (b.second - a.second)};
            });
    }
    double area = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const auto a = shape[i], b = shape[(i + 1) % shape.size()];
        area += a.first * b.second - b.first * a.second;
    }
    return std::abs(area) / 2;
}

TEST_F(SelectionTools, AntialiasedPolygonEdgesFollowTheCoveredArea)
{
    const std::vector<std::vector<tpointf>> polygons = {
        {{5, 5}, {35, 8}, {28, 30}},            // a slanted triangle
        {{3, 20}, {20, 2}, {37, 20}, {20, 37}}, // a diamond
        {{4, 4}, {36, 4}, {36, 36}, {4, 36}},   // a square on pixel centres
    };
    for (const auto& polygon : polygons) {
        open(40, 40);
        doc_.drag_points.count = 0;
        for (const tpointf& p : polygon)
            doc_.drag_points.add({std::int32_t(p.x), std::int32_t(p.y)});
        rasterise_selection_shape(doc_, {}, false, true);
        build_selection_outline(doc_);
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x) {
                // 16 x 16 samples a pixel, the grid half a sample off the centre:
                // a straight edge miscounts at most one sample a row and half a
                // row more, 24 of 256.
                const double expected = 255 * exact_coverage(polygon, x, y);
                ASSERT_NEAR(weight(x, y), expected, 255.0 * 24 / 256 + 1) << x << ", " << y;
            }
    }
}

TEST_F(SelectionTools, AFreshRasterTakesWhatPaintingTheCoverageGives)
{
    open(40, 40);
    for (const tpoint p : {tpoint{3, 4}, tpoint{36, 9}, tpoint{30, 37}, tpoint{12, 20}})
        doc_.drag_points.add(p);
    rasterise_selection_shape(doc_, {}, false, true);
    const tselection fresh = doc_.selection;
    // A raster of the same size serves again: nothing it held shows.
    doc_.selection.mask.fill_pixels(255, 255, 255, 0);
    rasterise_selection_shape(doc_, {}, false, true);
    EXPECT_TRUE(test::same_pixels(doc_.selection.mask, fresh.mask));
    // The same raster emptied, and the shape painted into it in place.
    doc_.selection.mask.fill_pixels(0, 0, 0, 255);
    build_selection_outline(doc_);
    tselection_state add;
    add.add = true;
    rasterise_selection_shape(doc_, add, false, true);
    EXPECT_EQ(doc_.selection.left, fresh.left);
    EXPECT_EQ(doc_.selection.top, fresh.top);
    EXPECT_TRUE(test::same_pixels(doc_.selection.mask, fresh.mask));
}

TEST_F(SelectionTools, DegenerateAndCrossedPolygons)
{
    open(40, 40);
    // A lasso of 0, 1 or 2 points drops the selection.
    for (std::size_t count = 1; count <= 2; ++count) {
        drag(tool_id::rectangle_select, {{1, 1}, {5, 5}});
        const ttool_result result =
            drag(tool_id::lasso, count == 1 ? std::vector<tpoint>{{10, 10}} : std::vector<tpoint>{{10, 10}, {20, 20}});
        EXPECT_FALSE(active_selection(doc_)) << count;
        EXPECT_EQ(result.history_key, "@ch_drop_selection");
    }
    // Three points on one line select nothing and do not fail.
    for (const bool antialiased : {true, false}) {
        editor_.state.selection_options.antialiased = antialiased;
        drag(tool_id::lasso, {{5, 5}, {15, 15}, {25, 25}});
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_LT(weight(x, y), antialiased ? 128 : 256);
    }
    // A crossed polygon fills by the even-odd rule: the pentagram's centre stays out.
    for (const bool antialiased : {true, false}) {
        editor_.state.selection_options.antialiased = antialiased;
        drag(tool_id::lasso, {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}, {20, 2}});
        EXPECT_EQ(weight(20, 20), 0) << antialiased;
        EXPECT_EQ(weight(20, 8), 255) << antialiased;
        EXPECT_EQ(weight(8, 15), 255) << antialiased;
    }
}

TEST_F(SelectionTools, AliasedLassoTakesItsOutline)
{
    open(20, 20);
    editor_.state.selection_options.antialiased = false;
    drag(tool_id::lasso, {{2, 2}, {12, 2}, {12, 9}, {2, 9}});
    EXPECT_TRUE(selects_exactly({2, 2, 13, 10}));
}

TEST_F(SelectionTools, PolygonalLassoClosesNearItsFirstVertex)
{
    open(60, 60);
    click(tool_id::polygonal_lasso, {10, 10});
    EXPECT_FALSE(doc_.polygon_ready);
    // A double click puts one vertex.
    click(tool_id::polygonal_lasso, {10, 10});
    EXPECT_EQ(doc_.drag_points.count, 1);
    // The first vertex again, before any other: not closed.
    EXPECT_EQ(click(tool_id::polygonal_lasso, {12, 12}).history_key, "");
    click(tool_id::polygonal_lasso, {50, 10});
    click(tool_id::polygonal_lasso, {50, 50});
    // 10 pixels away on one axis is too far.
    EXPECT_EQ(click(tool_id::polygonal_lasso, {20, 15}).history_key, "");
    EXPECT_FALSE(doc_.polygon_ready);
    const ttool_result closed = click(tool_id::polygonal_lasso, {19, 19});
    EXPECT_EQ(closed.history_key, "@ch_lasso_polygonal");
    EXPECT_TRUE(doc_.polygon_ready);
    EXPECT_EQ(weight(40, 20), 255);
    EXPECT_EQ(weight(5, 50), 0);

    // Escape abandons a polygon under way and drops the selection.
    click(tool_id::polygonal_lasso, {30, 30}, ctrl);
    click(tool_id::polygonal_lasso, {40, 30}, ctrl);
    EXPECT_TRUE(active_selection(doc_));
    EXPECT_EQ(editor_.escape(doc_, view_).history_key, "@ch_drop_selection");
    EXPECT_TRUE(doc_.polygon_ready);
    EXPECT_FALSE(active_selection(doc_));
}

TEST_F(SelectionTools, LassoPointsStopAtTheLimit)
{
    open(30, 30);
    press(tool_id::lasso, {1, 1});
    for (std::int32_t i = 0; i < drag_point_capacity + 50; ++i)
        move({1 + i % 28, 1 + (i / 28) % 28});
    EXPECT_EQ(doc_.drag_points.count, drag_point_capacity);
    EXPECT_EQ(release({1, 28}).history_key, "@ch_lasso_select");
}

TEST_F(SelectionTools, TilesSplitAtWholePixels)
{
    struct tcase {
        std::uint8_t tool;
        bool first;
        std::int32_t at;
        trect selected; // empty: no selection
    };
    const tcase cases[] = {
        {tool_id::vertical_select, true, 12, {0, 0, 12, 20}}, {tool_id::vertical_select, false, 12, {12, 0, 30, 20}},
        {tool_id::vertical_select, false, 0, {0, 0, 30, 20}}, {tool_id::vertical_select, false, 30, {}},
        {tool_id::horizontal_select, true, 7, {0, 0, 30, 7}}, {tool_id::horizontal_select, false, 7, {0, 7, 30, 20}},
    };
    for (const tcase& c : cases) {
        open(30, 20);
        editor_.state.selection_options.tile_first_choice = c.first;
        const tpoint at = c.tool == tool_id::vertical_select ? tpoint{c.at, 5} : tpoint{5, c.at};
        const ttool_result result = drag(c.tool, {at, at});
        EXPECT_EQ(result.history_key,
                  c.tool == tool_id::vertical_select ? "@ch_vertical_select" : "@ch_horizontal_select");
        if (c.selected.empty())
            EXPECT_FALSE(active_selection(doc_)) << c.at;
        else
            EXPECT_TRUE(selects_exactly(c.selected)) << c.at;
    }
}

// A layer of `grey` with a few pixels set, for the wand.
Tfbitmap grey_raster(std::int32_t w, std::int32_t h, std::uint8_t grey)
{
    return test::solid_raster(w, h, grey, grey, grey);
}

void set_grey(Tfbitmap& raster, std::int32_t x, std::int32_t y, std::uint8_t grey, std::uint8_t alpha = 255)
{
    std::uint8_t* p = raster.pixel(x, y);
    p[blue_byte] = p[green_byte] = p[red_byte] = grey;
    p[alpha_byte] = alpha;
}

TEST(MagicWand, ToleranceBoundaryOnBothSides)
{
    struct tcase {
        std::int32_t tolerance;
        std::uint8_t seed;
        std::int32_t within; // the largest difference taken
    };
    // Tolerance 30 gives round(76.5) = 76, the half to even.
    const tcase cases[] = {{1, 100, 2}, {10, 100, 25}, {30, 128, 75}};
    for (const tcase& c : cases) {
        // A row: below by `within`, below by one more, the seed, above by one more, above by `within`.
        tdocument doc = create_document("doc");
        Tfbitmap row = grey_raster(9, 1, c.seed);
        const auto below = [&](std::int32_t d) { return std::uint8_t(std::max(0, c.seed - d)); };
        const auto above = [&](std::int32_t d) { return std::uint8_t(std::min(255, c.seed + d)); };
        set_grey(row, 1, 0, below(c.within + 1));
        set_grey(row, 3, 0, below(c.within));
        set_grey(row, 5, 0, above(c.within));
        set_grey(row, 7, 0, above(c.within + 1));
        add_background(doc, row, "Background");
        magic_wand_select(doc, doc.current_layer_record(), {4, 0}, {c.tolerance, false}, {});
        const std::string taken = [&] {
            std::string s;
            for (std::int32_t x = 0; x < 9; ++x)
                s += selection_weight(doc, x, 0) == 255 ? '#' : '.';
            return s;
        }();
        EXPECT_EQ(taken, "..#####..") << c.tolerance;
    }
    // Tolerance 100: a transparent pixel beside an opaque seed differs by 255.
    tdocument doc = create_document("doc");
    Tfbitmap raster = grey_raster(3, 1, 0);
    set_grey(raster, 0, 0, 255);
    set_grey(raster, 2, 0, 0, 0);
    add_background(doc, raster, "Background");
    add_layer(doc, raster, "Layer", 255, 0, 0, 0);
    magic_wand_select(doc, doc.current_layer_record(), {1, 0}, {100, false}, {});
    EXPECT_EQ(selection_weight(doc, 0, 0), 0);
    EXPECT_EQ(selection_weight(doc, 1, 0), 255);
    EXPECT_EQ(selection_weight(doc, 2, 0), 0);
}

TEST(MagicWand, FourConnectedOnTheLayerAtItsPlace)
{
    tdocument doc = create_document("doc");
    add_background(doc, 20, 20, 0x000000, "Background");
    // A white square with a white pixel touching it only at a corner.
    Tfbitmap pixels = grey_raster(8, 6, 0);
    for (std::int32_t y = 1; y < 4; ++y)
        for (std::int32_t x = 1; x < 4; ++x)
            set_grey(pixels, x, y, 255);
    set_grey(pixels, 4, 4, 255);
    add_layer(doc, pixels, "Layer", 255, 5, 7, 0);
    magic_wand_select(doc, doc.current_layer_record(), {7, 9}, {10, false}, {});
    EXPECT_EQ(doc.selection.left, 5);
    EXPECT_EQ(doc.selection.top, 7);
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 20; ++x) {
            const bool square = x >= 6 && x < 9 && y >= 8 && y < 11;
            ASSERT_EQ(selection_weight(doc, x, y), square ? 255 : 0) << x << ", " << y;
        }
}

TEST(MagicWand, OutsideTheLayerIsRefusedAndChangesNothing)
{
    tdocument doc = create_document("doc");
    add_background(doc, 20, 20, 0xFFFFFF, "Background");
    add_layer(doc, grey_raster(5, 5, 0), "Layer", 255, 10, 10, 0);
    select_all(doc);
    const Tfbitmap before = doc.selection.mask;
    for (const tpoint at : {tpoint{9, 12}, tpoint{15, 12}, tpoint{12, 15}, tpoint{12, 9}}) {
        try {
            magic_wand_select(doc, doc.current_layer_record(), at, {}, {});
            ADD_FAILURE() << at.x << ", " << at.y << " was taken";
        } catch (const velmora_error& error) {
            EXPECT_EQ(error.key(), "@ch_cant_magic_select_out_of_layer");
        }
    }
    EXPECT_TRUE(test::same_pixels(doc.selection.mask, before));

    // The tool still records its step at the release.
    ttool_editor editor;
    editor.state.current_tool = tool_id::magic_wand;
    EXPECT_THROW(editor.press(doc, {}, {{2, 2}, mouse_button::left, 0}), velmora_error);
    EXPECT_EQ(editor.release(doc, {}, {{2, 2}, mouse_button::left, 0}).history_key, "@ch_magic_wand");
}

TEST(MagicWand, SoftenedEdgesOnceWhenCombinedTwiceWhenReplacing)
{
    // White columns 0..9, black 10..19: a long straight edge.
    tdocument doc = create_document("doc");
    Tfbitmap pixels = grey_raster(20, 5, 0);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            set_grey(pixels, x, y, 255);
    add_background(doc, pixels, "Background");
    const auto levels = [&] {
        std::vector<int> row;
        for (std::int32_t x = 6; x < 14; ++x)
            row.push_back(selection_weight(doc, x, 2));
        return row;
    };
    magic_wand_select(doc, doc.current_layer_record(), {2, 2}, {}, {});
    EXPECT_EQ(levels(), (std::vector<int>{255, 255, 223, 170, 85, 32, 0, 0}));
    tselection_state add;
    add.add = true;
    discard_selection(doc);
    magic_wand_select(doc, doc.current_layer_record(), {2, 2}, {}, add);
    EXPECT_EQ(levels(), (std::vector<int>{255, 255, 255, 159, 96, 0, 0, 0}));
}

// The wand as written out plainly: the 4-connected region by a queue, then
// each softening with its sums divided and rounded half to even.
std::vector<int> plain_wand(const Tfbitmap& pixels, tpoint seed, int threshold, int passes)
{
    const int w = pixels.width(), h = pixels.height();
    std::vector<int> level(std::size_t(w * h), 0);
    const auto matches = [&](int x, int y) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(pixels.pixel(x, y)[c] - pixels.pixel(seed.x, seed.y)[c]) >= threshold)
                return false;
        return true;
    };
    std::vector<tpoint> queue{seed};
    level[std::size_t(seed.y * w + seed.x)] = 255;
    while (!queue.empty()) {
        const tpoint p = queue.back();
        queue.pop_back();
        for (const tpoint d : {tpoint{1, 0}, tpoint{-1, 0}, tpoint{0, 1}, tpoint{0, -1}}) {
            const int x = p.x + d.x, y = p.y + d.y;
            if (x >= 0 && y >= 0 && x < w && y < h && level[std::size_t(y * w + x)] == 0 && matches(x, y)) {
                level[std::size_t(y * w + x)] = 255;
                queue.push_back({x, y});
            }
        }
    }
    for (int pass = 0; pass < passes; ++pass) {
        const std::vector<int> before = level;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (pass == 1 || dx != 0 || dy != 0)
                            sum += before[std::size_t(std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1))];
                level[std::size_t(y * w + x)] = int(round_half_even((long double)sum / (pass == 1 ? 9 : 8)));
            }
    }
    return level;
}

TEST(MagicWand, MatchesThePlainRule)
{
    std::mt19937 random(11);
    Tfbitmap pixels(37, 23);
    for (std::int32_t y = 0; y < pixels.height(); ++y)
        for (std::int32_t x = 0; x < pixels.width(); ++x)
            set_grey(pixels, x, y, std::uint8_t(random() % 3 == 0 ? 200 : 40 + random() % 20));
    set_grey(pixels, 18, 11, 50);
    for (const bool replace : {true, false}) {
        tdocument doc = create_document("doc");
        add_background(doc, pixels, "Background");
        tselection_state mode;
        mode.add = !replace;
        magic_wand_select(doc, doc.current_layer_record(), {18, 11}, {10, true}, mode);
        const std::vector<int> expected = plain_wand(pixels, {18, 11}, 26, replace ? 2 : 1);
        for (std::int32_t y = 0; y < pixels.height(); ++y)
            for (std::int32_t x = 0; x < pixels.width(); ++x)
                ASSERT_EQ(selection_weight(doc, x, y), expected[std::size_t(y * pixels.width() + x)])
                    << x << ", " << y << (replace ? " replacing" : " adding");
        // Replacing, the outline is built as the raster's rows are written.
        const std::vector<tpoint> outline = doc.outline.points;
        build_selection_outline(doc);
        EXPECT_EQ(outline, doc.outline.points) << (replace ? "replacing" : "adding");
    }
}

TEST(MagicWand, KernelSetsSelectAlike)
{
    std::mt19937 random(7);
    tdocument doc = create_document("doc");
    // Few grey levels, so that regions form.
    Tfbitmap pixels(203, 61);
    for (std::int32_t y = 0; y < pixels.height(); ++y)
        for (std::int32_t x = 0; x < pixels.width(); ++x)
            set_grey(pixels, x, y, std::uint8_t(random() % 4 * 20), random() % 8 == 0 ? 128 : 255);
    add_background(doc, pixels, "Background");
    tdocument other = create_document("other");
    add_background(other, pixels, "Background");
    for (const tkernel_set set : {tkernel_set::avx2, tkernel_set::avx512}) {
        magic_wand_select(doc, doc.current_layer_record(), {100, 30}, {20, true}, {}, tkernel_set::portable);
        magic_wand_select(other, other.current_layer_record(), {100, 30}, {20, true}, {}, set);
        EXPECT_TRUE(test::same_pixels(doc.selection.mask, other.selection.mask));
    }
}

} // namespace
} // namespace velmora
