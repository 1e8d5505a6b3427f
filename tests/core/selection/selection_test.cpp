/*
 * Tests selections: a grey mask raster placed at (left, top) in image coordinates, whose red byte
 * gives each pixel's selection level. selection_weight reads that level, returns 0 outside the
 * raster and 255 when nothing is selected. Outline tests compare build_selection_outline with a
 * literal border rule, and with hand-worked points at 100, 50 and 400 percent in both image and
 * view coordinates. Other tests cover marching-ants drawing and the commands that combine, invert,
 * save, load, clip and preview masks. Small helpers build white documents, write grey levels, turn
 * rows of levels into an outlined selection, and make uniform saved rectangles.
 */
#include "core/selection/selection.h"
#include "core/selection/selection_commands.h"

#include "core/document/error.h"
#include "core/formats/vlm_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

// Zoom indexes for create_document; the outline tests below rely on them giving scales of 0.5 and
// 4.
constexpr std::int32_t zoom_50 = 9;
constexpr std::int32_t zoom_400 = 14;

// White background, so no test depends on layer colours.
tdocument make_document(std::int32_t width, std::int32_t height, std::int32_t zoom_index = zoom_index_100)
{
    tdocument doc = create_document("test", zoom_index);
    add_background(doc, width, height, 0xFFFFFF, "Background");
    return doc;
}

// Masks are grey, so the red byte alone gives the level.
std::uint8_t grey(const Tfbitmap& mask, std::int32_t x, std::int32_t y)
{
    return mask.pixel(x, y)[red_byte];
}

// Writes the same level into all three colour bytes and leaves alpha untouched.
void set_grey(Tfbitmap& mask, std::int32_t x, std::int32_t y, std::uint8_t level)
{
    std::uint8_t* p = mask.pixel(x, y);
    p[blue_byte] = p[green_byte] = p[red_byte] = level;
}

// Gives `doc` a selection of the given rows of levels at (left, top), outlined.
void select_levels(tdocument& doc, std::int32_t left, std::int32_t top,
                   const std::vector<std::vector<std::uint8_t>>& rows)
{
    // The raster's width comes from the first row, so every row must be at least as long as it.
    // Margin is off and the fill level is 0, so unset pixels stay unselected.
    create_selection_mask(doc, std::int32_t(rows[0].size()), std::int32_t(rows.size()), false, 0, left, top);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            set_grey(doc.selection.mask, std::int32_t(x), std::int32_t(y), rows[y][x]);
    // The outline is built only after the levels are written, so it reflects them.
    build_selection_outline(doc);
}

// A uniform rectangle of one level at (left, top) with an empty name, in the form kept in
// saved_selections.
tselection saved_rectangle(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                           std::uint8_t level)
{
    tselection s{left, top, "", Tfbitmap(width, height)};
    s.mask.fill_pixels(level, level, level, 255);
    return s;
}

// The border rule read literally, pixel by pixel.
std::vector<tpoint> reference_outline(const tselection& s)
{
    // A pixel is on the outline when its level is at least 128 and it either lies on the raster's
    // edge or has a 4-neighbour below 128. Points are collected row by row and shifted to image
    // coordinates. For example, in a 3 x 3 block of 255 every pixel but the centre qualifies.
    const Tfbitmap& m = s.mask;
    const auto in = [&](std::int32_t x, std::int32_t y) {
        // Pixels outside the raster count as unselected.
        return x >= 0 && y >= 0 && x < m.width() && y < m.height() && grey(m, x, y) >= 128;
    };
    std::vector<tpoint> points;
    for (std::int32_t y = 0; y < m.height(); ++y)
        for (std::int32_t x = 0; x < m.width(); ++x)
            if (in(x, y) && (x == 0 || y == 0 || x == m.width() - 1 || y == m.height() - 1 || !in(x - 1, y) ||
                             !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1)))
                points.push_back({x + s.left, y + s.top});
    return points;
}

TEST(SelectionOutline, WeightCountsEveryLevelButOutlineStartsAt128)
{
    tdocument doc = make_document(20, 20);
    EXPECT_EQ(selection_weight(doc, 3, 3), 255); // nothing selected
    // A 5 x 5 raster at (2, 1). Level 127 at image (2, 1) stays off the outline while 128 at (4,
    // 1) is on it. The 3 x 3 block of 255 at image (3..5, 3..5) adds its eight border pixels,
    // leaving out the centre (4, 4).
    select_levels(
        doc, 2, 1,
        {{127, 0, 128, 0, 0}, {0, 0, 0, 0, 0}, {0, 255, 255, 255, 0}, {0, 255, 255, 255, 0}, {0, 255, 255, 255, 0}});
    EXPECT_TRUE(doc.has_selection);
    EXPECT_EQ(selection_weight(doc, 2, 1), 127);
    EXPECT_EQ(selection_weight(doc, 4, 1), 128);
    EXPECT_EQ(selection_weight(doc, 1, 1), 0); // left of the raster
    EXPECT_EQ(selection_weight(doc, 7, 6), 0); // right of it
    // Row order: the lone pixel of the top row comes first, then the block's rows.
    const std::vector<tpoint> expected = {{4, 1}, {3, 3}, {4, 3}, {5, 3}, {3, 4}, {5, 4}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(doc.outline.points, expected);
    EXPECT_EQ(doc.outline.view_points, expected); // copied at 100 %
}

// Levels 127 and 128 sit on either side of the threshold. The raster at (-4, 6) lies partly left
// of the image, and the sizes include single rows and columns.
TEST(SelectionOutline, MatchesTheBorderRuleOnRandomRasters)
{
    // The fixed seed keeps the random rasters the same on every run.
    std::mt19937 random(7);
    const std::uint8_t levels[] = {0, 127, 128, 255};
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 5}, {3, 3}, {17, 11}, {64, 40}}) {
        tdocument doc = make_document(30, 30);
        create_selection_mask(doc, w, h, false, 0, -4, 6);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                set_grey(doc.selection.mask, x, y, levels[random() % 4]);
        build_selection_outline(doc);
        EXPECT_EQ(doc.outline.points, reference_outline(doc.selection)) << w << " x " << h;
    }
}

TEST(SelectionOutline, SinglePixelAtZoom4GivesTheFourEdgesOfItsSquare)
{
    tdocument doc = make_document(10, 10, zoom_400);
    // The selected pixel is raster (1, 1), image (5, 5). At scale 4 its square spans 20 to 24 in
    // view coordinates, and each edge lists both of its ends, so the corners (24, 20) and (20, 24)
    // appear twice.
    select_levels(doc, 4, 4, {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}});
    const std::vector<tpoint> expected = {
        {20, 20}, {21, 20}, {22, 20}, {23, 20}, {24, 20}, // above
        {20, 24}, {21, 24}, {22, 24}, {23, 24}, {24, 24}, // below
        {20, 21}, {20, 22}, {20, 23}, {20, 24},           // left
        {24, 20}, {24, 21}, {24, 22}, {24, 23},           // right
    };
    EXPECT_EQ(doc.outline.view_points, expected);
}

TEST(SelectionOutline, ClampsToTheZoomedImageOnlyWhenTheRasterLiesWithinIt)
{
    // The image's bottom-right pixel selected at 400 %: its right and lower
    // edges lie at 40, one past the zoomed image.
    for (const bool margin : {false, true}) {
        tdocument doc = make_document(10, 10, zoom_400);
        // With the margin the raster reaches past the image, so nothing is clamped and the far
        // edges reach 40. Without it the raster lies within the 10 x 10 image, and view points
        // stop at 39.
        create_selection_mask(doc, 10, 10, margin, 0, 0, 0);
        // Subtracting left and top turns image pixel (9, 9) into raster coordinates for either
        // placement.
        set_grey(doc.selection.mask, 9 - doc.selection.left, 9 - doc.selection.top, 255);
        build_selection_outline(doc);
        std::int32_t max_x = 0, max_y = 0;
        for (const tpoint& p : doc.outline.view_points) {
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
        EXPECT_EQ(max_x, margin ? 40 : 39);
        EXPECT_EQ(max_y, margin ? 40 : 39);
    }
}

TEST(SelectionOutline, BelowFullSizeDropsRepeatedPointsKeepingTheFirst)
{
    // Every order of outline points, also the select-all one that is not
    // row-major, against a plain search of the list so far.
    std::mt19937 random(3);
    for (int round = 0; round < 3; ++round) {
        tdocument doc = make_document(37, 23, zoom_50);
        if (round == 0) {
            // Round 0 uses select_all, whose point order is not row-major. Rounds 1 and 2 use
            // random masks, and round 2 adds the margin.
            select_all(doc);
        } else {
            create_selection_mask(doc, 37, 23, round == 2, 0, 0, 0);
            for (std::int32_t y = 0; y < doc.selection.mask.height(); ++y)
                for (std::int32_t x = 0; x < doc.selection.mask.width(); ++x)
                    set_grey(doc.selection.mask, x, y, random() % 3 ? 255 : 0);
            build_selection_outline(doc);
        }
        std::vector<tpoint> expected;
        for (const tpoint& p : doc.outline.points) {
            // The 0.5 scale truncates toward zero, so (3, 5) and (2, 4) both give (1, 2), and only
            // the first is kept.
            const tpoint q{std::int32_t(0.5 * p.x), std::int32_t(0.5 * p.y)};
            if (std::find(expected.begin(), expected.end(), q) == expected.end())
                expected.push_back(q);
        }
        EXPECT_EQ(doc.outline.view_points, expected) << round;
    }
}

TEST(SelectionModel, MarginRasterKeepsItsNegativePlace)
{
    tdocument doc = make_document(8, 8);
    // With the margin, an 8 x 8 request gives a 14 x 14 raster at (-3, -3), so raster pixel (3, 3)
    // is image (0, 0).
    create_selection_mask(doc, 8, 8, true, 0, 0, 0);
    EXPECT_EQ(doc.selection.left, -3);
    EXPECT_EQ(doc.selection.top, -3);
    EXPECT_EQ(doc.selection.mask.width(), 14);
    set_grey(doc.selection.mask, 3, 3, 77);
    build_selection_outline(doc);
    EXPECT_EQ(selection_weight(doc, 0, 0), 77);
    // Image (1, 0) is raster (4, 3), still at the fill level 0.
    EXPECT_EQ(selection_weight(doc, 1, 0), 0);
}

TEST(SelectionModel, DiscardingRemovesEverythingAlsoWhenNothingWasSelected)
{
    tdocument doc = make_document(8, 8);
    // deselect must also work when nothing is selected. Later it must clear the mask, both outline
    // lists and the drag points, after which selection_weight is back to the 255 of no selection.
    deselect(doc);
    EXPECT_FALSE(doc.has_selection);
    select_all(doc);
    ASSERT_TRUE(doc.drag_points.add({1, 2}));
    deselect(doc);
    EXPECT_FALSE(doc.has_selection);
    EXPECT_TRUE(doc.selection.mask.empty());
    EXPECT_TRUE(doc.outline.points.empty());
    EXPECT_TRUE(doc.outline.view_points.empty());
    EXPECT_EQ(doc.drag_points.count, 0);
    EXPECT_EQ(selection_weight(doc, 4, 4), 255);
}

TEST(SelectionModel, FullDragPointListTakesNoMorePoint)
{
    tdocument doc = make_document(2, 2);
    // Filling the list up to drag_point_capacity; the next add returns false, the count stays the
    // same, and the last point added is found at index drag_point_capacity.
    for (std::int32_t i = 1; i <= drag_point_capacity; ++i)
        ASSERT_TRUE(doc.drag_points.add({i, -i}));
    EXPECT_FALSE(doc.drag_points.add({0, 0}));
    EXPECT_EQ(doc.drag_points.count, drag_point_capacity);
    EXPECT_EQ(doc.drag_points[drag_point_capacity], (tpoint{drag_point_capacity, -drag_point_capacity}));
}

TEST(SelectionModel, MarchingAntsRunFromThePhaseAndWrap)
{
    std::vector<tpoint> points;
    for (std::int32_t i = 0; i < 30; ++i)
        points.push_back({i, 1});
    points.push_back({5, 9}); // below the view
    Tfbitmap view(20, 3);
    // Grey 100 marks untouched pixels, apart from the black 0 and white 255 that the ants paint.
    view.fill_pixels(100, 100, 100, 255);
    // Point 25 starts the first black run; the origin shifts the points 2
    // pixels left, so points 0, 1 and 22 onwards fall outside.
    const tview_mapping mapping{1.0, 2.0f, 0.0f};
    // Returns the rectangle of view pixels it painted.
    const trect painted = draw_marching_ants(points, 25, mapping, view);
    // Run position of points 0..30 from point 25: 6, 7, 8 ... 29, then 0 .. 5 for 25 .. 30.
    const std::string runs = "BBBBBBBBWWWWWWWWWBBBBBBBBBWWWWW"; // by run position
    for (std::int32_t x = 0; x < 20; ++x) {
        const std::int32_t point = x + 2;
        // For example, x = 0 shows point 2, whose run position is (2 - 25 + 31) % 31 = 8, the
        // first 'W', so it is painted white.
        const std::size_t position = std::size_t((point - 25 + 31) % 31);
        EXPECT_EQ(grey(view, x, 1), runs[position] == 'B' ? 0 : 255) << x;
        EXPECT_EQ(grey(view, x, 0), 100);
    }
    // Only row 1 was painted, across all 20 columns.
    EXPECT_EQ(painted, (trect{0, 1, 20, 2}));
    // A single point outside the view paints nothing and returns an empty rectangle.
    EXPECT_EQ(draw_marching_ants({{50, 50}}, 0, mapping, view), trect{});
}

TEST(SelectionCommands, SelectAllOutlinesTheImageBorder)
{
    tdocument doc = make_document(4, 3);
    select_all(doc);
    EXPECT_TRUE(doc.has_selection);
    EXPECT_EQ(doc.selection.mask.bounds(), (trect{0, 0, 4, 3}));
    // For a 4 x 3 image the outline lists the top row, then the bottom row, then the two ends of
    // each middle row, which is not row-major order.
    const std::vector<tpoint> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2},
                                          {1, 2}, {2, 2}, {3, 2}, {0, 1}, {3, 1}};
    EXPECT_EQ(doc.outline.points, expected);
    tdocument line = make_document(3, 1);
    select_all(line);
    // A one-row image lists each pixel once, not once for the top and again for the bottom.
    EXPECT_EQ(line.outline.points, (std::vector<tpoint>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(SelectionCommands, InverseKeepsOnlyTheImage)
{
    tdocument doc = make_document(10, 8);
    inverse_selection(doc); // nothing selected: everything becomes selected
    EXPECT_EQ(selection_weight(doc, 9, 7), 255);
    // A 6 x 6 raster of 200 at (-2, -2) covers image pixels (0..3, 0..3). Inverting clips the
    // raster to the image at (0, 0) and stores 255 minus the level: 55 inside the old square, 255
    // elsewhere, with opaque alpha.
    create_selection_mask(doc, 6, 6, false, 200, -2, -2);
    build_selection_outline(doc);
    inverse_selection(doc);
    const tselection& s = doc.selection;
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.mask.bounds(), (trect{0, 0, 10, 8}));
    EXPECT_EQ(grey(s.mask, 3, 3), 55);
    EXPECT_EQ(grey(s.mask, 4, 3), 255);
    EXPECT_EQ(grey(s.mask, 0, 4), 255);
    EXPECT_EQ(s.mask.pixel(3, 3)[alpha_byte], 255);
}

TEST(SelectionCommands, CombiningWithSavedSelections)
{
    struct tcase {
        tcombine_operation operation;
        std::uint8_t only_s, only_c, both, neither;
    };
    // S: 4 x 4 of 200 at (0, 0); C: 4 x 4 of 100 at (2, 3); both cover
    // (2..3, 3); nobody covers (5, 0) and (0, 6).
    for (const tcase& c :
         {tcase{tcombine_operation::add, 200, 100, 255, 0}, tcase{tcombine_operation::subtract, 0, 100, 0, 0},
          tcase{tcombine_operation::intersect, 0, 0, 100, 0}}) {
        // Worked values at (3, 3), where S is 200 and C is 100: add gives 255, the capped sum;
        // subtract gives 0, as S outweighs C; intersect gives 100, the smaller. Every result spans
        // the union of both rectangles, 6 x 7 from (0, 0).
        tdocument doc = make_document(20, 20);
        doc.saved_selections.push_back(std::make_unique<tselection>(saved_rectangle(0, 0, 4, 4, 200)));
        create_selection_mask(doc, 4, 4, false, 100, 2, 3);
        build_selection_outline(doc);
        // Combines saved entry 0 into the current selection by the given operation.
        load_selection(doc, 0, c.operation);
        const tselection& s = doc.selection;
        EXPECT_EQ(s.left, 0);
        EXPECT_EQ(s.top, 0);
        EXPECT_EQ(s.mask.bounds(), (trect{0, 0, 6, 7}));
        EXPECT_EQ(selection_weight(doc, 0, 0), c.only_s);
        EXPECT_EQ(selection_weight(doc, 4, 5), c.only_c);
        EXPECT_EQ(selection_weight(doc, 3, 3), c.both);
        EXPECT_EQ(selection_weight(doc, 5, 0), c.neither);
        EXPECT_EQ(selection_weight(doc, 0, 6), c.neither);
    }
}

TEST(SelectionCommands, CombiningDisjointRectangles)
{
    tdocument doc = make_document(20, 20);
    doc.saved_selections.push_back(std::make_unique<tselection>(saved_rectangle(1, 1, 2, 2, 255)));
    doc.saved_selections.push_back(std::make_unique<tselection>(saved_rectangle(6, 5, 3, 2, 255)));
    // Replace takes the saved raster as it is: 2 x 2, placed at (1, 1).
    load_selection(doc, 0, tcombine_operation::replace);
    EXPECT_EQ(doc.selection.mask.bounds(), (trect{0, 0, 2, 2}));
    // Adding the 3 x 2 rectangle at (6, 5) grows the raster to the union from (1, 1) to (9, 7), 8
    // x 6. The union's corners lie outside both rectangles and stay 0.
    load_selection(doc, 1, tcombine_operation::add);
    EXPECT_EQ((trect{doc.selection.left, doc.selection.top, 0, 0}), (trect{1, 1, 0, 0}));
    EXPECT_EQ(doc.selection.mask.bounds(), (trect{0, 0, 8, 6}));
    EXPECT_EQ(selection_weight(doc, 2, 2), 255);
    EXPECT_EQ(selection_weight(doc, 7, 5), 255);
    EXPECT_EQ(selection_weight(doc, 8, 1), 0); // top-right corner of the union
    EXPECT_EQ(selection_weight(doc, 1, 6), 0); // bottom-left corner

    // Subtracting what does not overlap changes nothing of C; the rest is 0.
    tdocument other = make_document(20, 20);
    other.saved_selections.push_back(std::make_unique<tselection>(saved_rectangle(10, 10, 2, 2, 255)));
    // C is 3 x 3 of 180 at (0, 0) and S lies apart at (10, 10); the result still spans both, 12 x
    // 12.
    create_selection_mask(other, 3, 3, false, 180, 0, 0);
    build_selection_outline(other);
    load_selection(other, 0, tcombine_operation::subtract);
    EXPECT_EQ(other.selection.mask.bounds(), (trect{0, 0, 12, 12}));
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 12; ++x)
            EXPECT_EQ(selection_weight(other, x, y), x < 3 && y < 3 ? 180 : 0) << x << ',' << y;

    // Adding without a selection starts from an empty raster of the image.
    tdocument fresh = make_document(5, 4);
    // The union of the 5 x 4 image raster and the 4 x 4 rectangle at (3, 3) is 7 x 7 from (0, 0).
    fresh.saved_selections.push_back(std::make_unique<tselection>(saved_rectangle(3, 3, 4, 4, 90)));
    load_selection(fresh, 0, tcombine_operation::add);
    EXPECT_EQ(fresh.selection.mask.bounds(), (trect{0, 0, 7, 7}));
    EXPECT_EQ(selection_weight(fresh, 0, 0), 0);
    EXPECT_EQ(selection_weight(fresh, 4, 4), 90);
    // saved_selections holds a single entry, so index 1 throws.
    EXPECT_THROW(load_selection(fresh, 1, tcombine_operation::add), velmora_error);
}

TEST(SelectionCommands, GetTheSelectionFromALayersAlpha)
{
    tdocument doc = make_document(10, 10);
    Tfbitmap pixels(6, 5);
    pixels.fill_pixels(0, 0, 0, 0);
    // The selection takes its levels from a layer's alpha, placed at the layer's offset. This
    // first layer is fully transparent.
    add_layer(doc, pixels, "Empty", 255, 2, 2, normal);
    get_selection_from_layer(doc, doc.current_layer_record());
    EXPECT_TRUE(doc.has_selection);
    // A fully transparent layer still sets has_selection, with an empty outline and weight 0
    // everywhere rather than the 255 of no selection.
    EXPECT_TRUE(doc.outline.points.empty());
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(selection_weight(doc, x, y), 0);

    pixels.pixel(1, 2)[alpha_byte] = 30;
    pixels.pixel(3, 3)[alpha_byte] = 255;
    // At offset (-1, 4), pixel (1, 2) lands on image (0, 6) with alpha 30 and pixel (3, 3) on (2,
    // 7) with 255. The raster shrinks to the 3 x 2 box around them.
    add_layer(doc, pixels, "Two pixels", 255, -1, 4, normal);
    get_selection_from_layer(doc, doc.current_layer_record());
    const tselection& s = doc.selection;
    EXPECT_EQ((trect{s.left, s.top, s.left + s.mask.width(), s.top + s.mask.height()}), (trect{0, 6, 3, 8}));
    EXPECT_EQ(selection_weight(doc, 0, 6), 30);
    EXPECT_EQ(selection_weight(doc, 2, 7), 255);
    // Only the 255 pixel reaches 128, so it alone forms the outline.
    EXPECT_EQ(doc.outline.points, (std::vector<tpoint>{{2, 7}}));
}

TEST(SelectionCommands, ClippingToALayer)
{
    tdocument doc = make_document(10, 10);
    Tfbitmap pixels(4, 4);
    pixels.fill_pixels(0, 0, 0, 255);
    pixels.pixel(0, 0)[alpha_byte] = 0;
    // An opaque 4 x 4 layer at (3, 3) whose corner pixel is transparent.
    add_layer(doc, pixels, "Layer", 255, 3, 3, normal);
    // A full-image selection of 255, clipped to the layer, becomes a 4 x 4 raster at the layer's
    // place, with 0 where the layer's alpha is 0.
    create_selection_mask(doc, 10, 10, false, 255, 0, 0);
    ASSERT_TRUE(clip_selection_to_layer(doc, doc.current_layer_record()));
    EXPECT_EQ(doc.selection.left, 3);
    EXPECT_EQ(doc.selection.mask.bounds(), (trect{0, 0, 4, 4}));
    EXPECT_EQ(grey(doc.selection.mask, 0, 0), 0);
    EXPECT_EQ(grey(doc.selection.mask, 1, 0), 255);
    // Clipping again while the raster already matches the layer must keep the same pixel buffer.
    const std::uint8_t* tight = doc.selection.mask.bits();
    ASSERT_TRUE(clip_selection_to_layer(doc, doc.current_layer_record()));
    EXPECT_EQ(doc.selection.mask.bits(), tight); // already tight: no copy
    // A 2 x 2 selection at (0, 0) misses the layer at (3, 3), so clipping returns false and leaves
    // the raster as it was.
    create_selection_mask(doc, 2, 2, false, 255, 0, 0);
    EXPECT_FALSE(clip_selection_to_layer(doc, doc.current_layer_record()));
    EXPECT_EQ(doc.selection.mask.bounds(), (trect{0, 0, 2, 2}));
}

TEST(SelectionCommands, SavingNeedsASelection)
{
    tdocument doc = make_document(5, 5);
    // Saving without a selection returns false and stores nothing. With a selection it appends a
    // copy that keeps the placement and has its own pixel buffer.
    EXPECT_FALSE(save_selection(doc));
    EXPECT_TRUE(doc.saved_selections.empty());
    create_selection_mask(doc, 2, 2, false, 255, 1, 1);
    build_selection_outline(doc);
    EXPECT_TRUE(save_selection(doc));
    ASSERT_EQ(doc.saved_selections.size(), 1u);
    EXPECT_EQ(doc.saved_selections[0]->left, 1);
    EXPECT_NE(doc.saved_selections[0]->mask.bits(), doc.selection.mask.bits());
}

TEST(SelectionCommands, LoadPreview)
{
    // The preview's longer side is 80: 160 x 80 scales by 0.5 to 80 x 40, and 90 x 200 by 0.4 to
    // 36 x 80. Zero sides are accepted: (0, 30) scales by 80 / 60 and (0, 0) gives 80 x 80.
    EXPECT_DOUBLE_EQ(load_preview_scale(160, 80), 0.5);
    EXPECT_DOUBLE_EQ(load_preview_scale(0, 30), 80.0 / 60);
    EXPECT_EQ(load_preview_size(160, 80), (tsize{80, 40}));
    EXPECT_EQ(load_preview_size(90, 200), (tsize{36, 80}));
    EXPECT_EQ(load_preview_size(0, 0), (tsize{80, 80}));
    // A white 20 x 20 raster at (41, 21) of a 160 x 80 picture: 10 x 10 at
    // (round(20.5), round(10.5)) = (20, 10).
    const Tfbitmap preview = load_preview(saved_rectangle(41, 21, 20, 20, 255), 160, 80);
    // The preview covers the whole scaled picture, not just the raster. The probes sit just inside
    // and just outside the 10 x 10 square from (20, 10) to (29, 19), and alpha is opaque.
    ASSERT_EQ(preview.bounds(), (trect{0, 0, 80, 40}));
    EXPECT_EQ(grey(preview, 19, 15), 0);
    EXPECT_EQ(grey(preview, 20, 15), 255);
    EXPECT_EQ(grey(preview, 29, 10), 255);
    EXPECT_EQ(grey(preview, 30, 15), 0);
    EXPECT_EQ(grey(preview, 25, 9), 0);
    EXPECT_EQ(preview.pixel(25, 15)[alpha_byte], 255);
}

TEST(SelectionCommands, LoadingASnapshotRebuildsTheOutline)
{
    tdocument doc = make_document(6, 6);
    // The selection is written at 100 percent and read back into a 400 percent document. The image
    // outline points must match, while the view points are rebuilt at the new zoom.
    select_levels(doc, 1, 1, {{255, 255}, {255, 255}});
    const std::string file =
        (std::filesystem::temp_directory_path() / ("velmora-selection-test-" + std::to_string(::getpid()))).string();
    write_vlm_snapshot(doc, file, {});
    tdocument loaded = make_document(6, 6, zoom_400);
    std::vector<Tfbitmap> spare;
    read_vlm_snapshot(loaded, file, spare);
    std::filesystem::remove(file);
    EXPECT_EQ(loaded.outline.points, doc.outline.points);
    EXPECT_EQ(loaded.outline.view_points.size(), 4u * (5 + 4)); // four pixels, one edge across and one down each
}

} // namespace
} // namespace velmora
