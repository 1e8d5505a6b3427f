/*
 * Checks the shape tools end to end, from the geometry helpers (arrowheads, thick-line polygons,
 * 45-degree and square constraints) up to the pixels the editor paints. The per-pixel rasterisers,
 * ellipse_coverage and fill_polygon_aa, are compared with slow reference rules written here,
 * plain_ellipse_coverage and covered_share. The shape_tools_test fixture holds one document with a
 * white background, an editor painting black, and a view. Its drag helper runs one press, move and
 * release, so each tool test reads the resulting layer's red byte: 255 means untouched and lower
 * means inked.
 */
#include "core/tools/tool_editor.h"

#include "core/document/rounding.h"
#include "core/tools/shape_rasterisers.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace velmora {
namespace {

// The background's channel value, so a red byte of 255 marks a pixel that no shape touched.
constexpr std::uint8_t white = 255;

// A thousandth of a pixel of slack absorbs float rounding in the geometry, and `what` names the
// failing case in the message.
void expect_near(tpointf got, tpointf expected, const std::string& what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-3) << what;
}

// The head sits at p, the first point, and points away from q. Case one, traced: width 1 gives a
// base half-width of 5 * 1 / 2 = 2.5 across (30, 20), and an apex length of 10 * 1 = 10. That
// length is 500 thousandths of the 20-pixel line, so the apex lands at (40, 20). The expected
// values show the apex length rounded up to whole thousandths of the line: 10 / 0.003 gives 3334
// steps, or 10.002, in case three.
TEST(Arrowhead, BaseAcrossTheEndAndApexBeyondIt)
{
    struct tcase {
        tpointf p, q;
        float width;
        double width_factor, length_factor;
        tarrowhead expected;
    };
    const tcase cases[] = {
        // The default shape on a one-pixel line: base 5, apex 10 beyond the end.
        {{30, 20}, {10, 20}, 1, 5, 10, {{30, 22.5f}, {40, 20}, {30, 17.5f}}},
        // Pointing up; the apex lands exactly on a thousandth of the line.
        {{5, 5}, {5, 25}, 2, 5, 10, {{10, 5}, {5, -15}, {0, 5}}},
        // A short line: the apex steps in thousandths of 3 pixels, just past 10.
        {{3, 0}, {0, 0}, 1, 5, 10, {{3, 2.5f}, {13.002f, 0}, {3, -2.5f}}},
        // Diagonal: 849 steps of 0.01 * sqrt(2) reach 12 pixels.
        {{10, 10}, {0, 0}, 4, 2, 3, {{7.1716f, 12.8284f}, {18.49f, 18.49f}, {12.8284f, 7.1716f}}},
    };
    for (const tcase& c : cases) {
        const tarrowhead head = arrowhead(c.p, c.q, c.width, c.width_factor, c.length_factor);
        const std::string what = "from (" + std::to_string(c.q.x) + ", " + std::to_string(c.q.y) + ")";
        expect_near(head.base_left, c.expected.base_left, what);
        expect_near(head.apex, c.expected.apex, what);
        expect_near(head.base_right, c.expected.base_right, what);
    }
}

// Width 4 with the head factors these numbers imply: the base reaches 10 either side of the axis
// and the apex 40 beyond the end. The polygon runs along one edge of the band, out around the head
// at x = 30, and back along the other edge.
TEST(Arrowhead, ThickLinesSpliceTheHeadsIntoTheBand)
{
    tline_options options;
    options.width = 4;
    options.end_arrow = true;
    options.start_arrow = false;
    // Seven points: four band corners with the end's base, apex and other base between them.
    const std::vector<tpointf> end_only = thick_line_polygon({10, 20}, {30, 20}, options);
    const std::vector<tpointf> expected{{10, 22}, {30, 22}, {30, 30}, {70, 20}, {30, 10}, {30, 18}, {10, 18}};
    ASSERT_EQ(end_only.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_near(end_only[i], expected[i], "point " + std::to_string(i));

    // The start head appends three more points after the band's closing corner, mirrored through x
    // = 10, so its apex is at 10 - 40 = -30.
    options.start_arrow = true;
    const std::vector<tpointf> both = thick_line_polygon({10, 20}, {30, 20}, options);
    ASSERT_EQ(both.size(), 10u);
    expect_near(both[7], {10, 10}, "start's base");
    expect_near(both[8], {-30, 20}, "start's apex");
    expect_near(both[9], {10, 30}, "start's base");
    // A zero-length line has no direction, so no polygon is built for it.
    EXPECT_TRUE(thick_line_polygon({5, 5}, {5, 5}, options).empty());
}

// Each pair is a pointer dragged from the origin and the end point constrain_line is expected to
// return.
TEST(ShapeConstraints, LinesSnapToTheNearestEighthAndBoxesToSquaresInTheirQuadrant)
{
    const std::pair<tpointf, tpointf> lines[] = {
        {{100, -57.735f}, {57.735f, -57.735f}}, // 30 degrees up: 45
        {{100, -17.6f}, {100, 0}},              // 10 degrees: horizontal
        {{3, -100}, {0, -100}},                 // vertical
        {{-40, -30}, {-40, -40}},               // up-left
        {{-50, 50}, {-50, 50}},                 // down-left
        {{40, 45}, {40, 40}},                   // down-right
        {{-100, 10}, {-100, 0}},                // horizontal to the left
        {{0, 0}, {0, 0}},                       // no drag
    };
    for (const auto& [pointer, expected] : lines)
        expect_near(constrain_line({0, 0}, pointer), expected,
                    "pointer " + std::to_string(pointer.x) + ", " + std::to_string(pointer.y));

    // The side is the smaller of the two extents, signed towards the pointer. From (10, 10) to (0,
    // 40) the extents are -10 and 30, so the side is 10 and the corner is (0, 20).
    const std::pair<tpointf, tpointf> squares[] = {
        {{30, 15}, {15, 15}},
        {{0, 40}, {0, 20}}, // down-left stays down-left
        {{-5, -2}, {-2, -2}},
    };
    for (const auto& [pointer, expected] : squares)
        expect_near(constrain_square({10, 10}, pointer), expected, "square to " + std::to_string(pointer.x));
}

// A 64 x 48 opaque grey layer and an editor at 100 % with black paint.
class shape_tools_test : public ::testing::Test {
protected:
    // The tests below scan x below 140 and y below 80, the size given here.
    shape_tools_test()
    {
        add_background(doc_, 140, 80, make_color(white, white, white), "Background");
        editor_.state.foreground = 0x000000;
    }

    // Braced list-initialisation evaluates its elements left to right, so press, move and release
    // run in that order and fill results 0, 1 and 2.
    std::vector<ttool_result> drag(std::uint8_t tool, tpoint from, tpoint to, std::uint8_t modifiers = 0)
    {
        editor_.choose_tool(tool);
        return {editor_.press(doc_, view_, {from, mouse_button::left, modifiers}),
                editor_.move(doc_, view_, {to, mouse_button::left, modifiers}),
                editor_.release(doc_, view_, {to, mouse_button::left, modifiers})};
    }

    tline_target target() { return {&bitmap(), 0, 0, true, {}, nullptr}; }
    Tfbitmap& bitmap(std::size_t layer = 0) { return doc_.layers[layer]->bitmap; }
    // With black paint on white, this byte falls by the share of ink a pixel received.
    std::uint8_t red(std::int32_t x, std::int32_t y, std::size_t layer = 0)
    {
        return bitmap(layer).pixel(x, y)[red_byte];
    }

    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

// Press and move record no history step. Only the release records one, under the tool's label, and
// it also clears the outline preview and reports a dirty area.
TEST_F(shape_tools_test, EachShapeIsOneStepWithItsLabelAndShowsItsOutlineWhileDragged)
{
    const std::pair<std::uint8_t, std::string_view> tools[] = {
        {tool_id::line, "@ch_segment"}, {tool_id::rectangle, "@ch_draw_quad"}, {tool_id::ellipse, "@ch_draw_circle"}};
    for (const auto& [tool, label] : tools) {
        const std::vector<ttool_result> results = drag(tool, {20, 20}, {60, 40});
        EXPECT_TRUE(results[0].history_key.empty());
        EXPECT_TRUE(results[1].history_key.empty());
        EXPECT_TRUE(results[1].preview_changed);
        EXPECT_EQ(results[2].history_key, label);
        EXPECT_TRUE(results[2].preview_changed);
        EXPECT_EQ(editor_.state.shape_preview.kind, tshape_preview_kind::none);
        EXPECT_FALSE(results[2].dirty.empty());
        EXPECT_EQ(editor_.cursor(0), "PRECIS");
    }
    // Shift during the move constrains the preview, too: from (10, 10) towards (30, 15) the
    // extents are 20 and 5, so the box becomes 5 by 5.
    editor_.choose_tool(tool_id::rectangle);
    editor_.press(doc_, view_, {{10, 10}, mouse_button::left, 0});
    editor_.move(doc_, view_, {{30, 15}, mouse_button::left, modifier_key::shift});
    EXPECT_EQ(editor_.state.shape_preview, (tshape_preview{tshape_preview_kind::rectangle, {10, 10}, {15, 15}}));

    // Press and release on one view pixel: no line, no step.
    const Tfbitmap before = bitmap();
    // The release needs a distinct end point before anything is drawn.
    const std::vector<ttool_result> click = drag(tool_id::line, {30, 30}, {30, 30});
    EXPECT_TRUE(click[2].history_key.empty());
    EXPECT_TRUE(test::same_pixels(bitmap(), before));
}

// The end arrow is on by default, since nothing here turns it on.
TEST_F(shape_tools_test, OnePixelLineWithItsEndArrowhead)
{
    // The line's defaults, at full opacity and one pixel wide.
    editor_.state.line.width = 1;
    editor_.state.line.opacity = 100;
    // The line is painted solid from x = 10 to 30. Then comes the head: its base spans 17.5 to
    // 22.5 at x = 30, so column 31 is touched on rows 18 to 22 only, and its apex at x = 40 is
    // touched while x = 41 is not.
    drag(tool_id::line, {10, 20}, {30, 20});
    for (std::int32_t x = 10; x <= 30; ++x)
        EXPECT_EQ(red(x, 20), 0) << x;
    EXPECT_EQ(red(9, 20), white);
    // The apex 10 pixels beyond the end, the base 5 pixels across it.
    EXPECT_LT(red(40, 20), white);
    EXPECT_EQ(red(41, 20), white);
    for (std::int32_t y = 16; y <= 24; ++y)
        EXPECT_EQ(red(31, y) < white, y >= 18 && y <= 22) << y;
}

// Each case gives the pixels the rectangle must cover and their count. The count catches an inside
// rule that is wrong in a way that still matches the painted pixels.
TEST_F(shape_tools_test, RectanglesPaintEachPixelOnce)
{
    struct tcase {
        const char* name;
        tpoint from, to;
        tframe_options options;
        std::function<bool(std::int32_t, std::int32_t)> inside;
        int painted;
    };
    const auto in = [](std::int32_t v, std::int32_t low, std::int32_t high) { return v >= low && v <= high; };
    const auto outline = [&](std::int32_t x, std::int32_t y) {
        return in(x, 10, 20) && in(y, 10, 15) && (x == 10 || x == 20 || y == 10 || y == 15);
    };
    // Going by the case names, the options are 50 % opacity, filled or not, and the border width.
    // Counts, traced: 11 x 6 less the 9 x 4 inside is 30. 21 x 20 less the 15 x 14 hole is 210. 11
    // x 5 filled is 55. The narrow border leaves no hole, so it paints 5 x 20 = 100.
    const tcase cases[] = {
        {"border 1", {10, 10}, {20, 15}, {50, false, 1}, outline, 30},
        {"border 1, dragged backwards", {20, 15}, {10, 10}, {50, false, 1}, outline, 30},
        {"one row",
         {5, 5},
         {9, 5},
         {50, false, 1},
         [&](std::int32_t x, std::int32_t y) { return in(x, 5, 9) && y == 5; },
         5},
        // The frame's rows run from the top to the row above the bottom, as the polygon's do.
        {"border 3",
         {10, 10},
         {30, 30},
         {50, false, 3},
         [&](std::int32_t x, std::int32_t y) {
             return in(x, 10, 30) && in(y, 10, 29) && !(in(x, 13, 27) && in(y, 13, 26));
         },
         210},
        {"filled",
         {10, 10},
         {20, 15},
         {50, true, 1},
         [&](std::int32_t x, std::int32_t y) { return in(x, 10, 20) && in(y, 10, 14); },
         55},
        {"border wider than the hole",
         {10, 10},
         {14, 30},
         {50, false, 3},
         [&](std::int32_t x, std::int32_t y) { return in(x, 10, 14) && in(y, 10, 29); },
         100},
    };
    // 255 - 127.5 = 127.5, which rounds half-even to 128. A pixel painted twice at 50 % would come
    // out darker than this.
    const auto half = std::uint8_t(round_half_even(255 - 255 * 0.5L));
    for (const tcase& c : cases) {
        // Repainting white each time keeps one case's marks out of the next case's checks.
        bitmap().fill_pixels(white, white, white, 255);
        editor_.state.rectangle = c.options;
        drag(tool_id::rectangle, c.from, c.to);
        int painted = 0;
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 0; x < 140; ++x) {
                // Once at 50 %: exactly half way, never further.
                ASSERT_EQ(red(x, y), c.inside(x, y) ? half : white) << c.name << " at " << x << ", " << y;
                painted += c.inside(x, y);
            }
        EXPECT_EQ(painted, c.painted) << c.name;
    }
}

// The plane has two spare columns and rows, so (right, bottom) lies outside the box and must stay
// 0.
TEST(EllipseCoverage, IsSymmetricWholeInsideAndEmptyOutside)
{
    const trect boxes[] = {{0, 0, 7, 5}, {1, 2, 11, 12}, {0, 0, 33, 8}, {2, 1, 5, 10}, {0, 0, 200, 120}};
    for (const trect& box : boxes) {
        tgrey_plane plane(box.right + 2, box.bottom + 2);
        ellipse_coverage(plane, box.left, box.top, box.width(), box.height(), 255, true);
        const std::string what = std::to_string(box.width()) + " x " + std::to_string(box.height());
        for (std::int32_t y = box.top; y < box.bottom; ++y)
            for (std::int32_t x = box.left; x < box.right; ++x) {
                const std::uint8_t g = plane.row(y)[x];
                // The pixel is mirrored across the box's vertical and horizontal midlines.
                // Equality for every pixel means the rasteriser treats all four quarters alike.
                ASSERT_EQ(g, plane.row(y)[box.right - 1 - (x - box.left)]) << what << " at " << x << ", " << y;
                ASSERT_EQ(g, plane.row(box.bottom - 1 - (y - box.top))[x]) << what << " at " << x << ", " << y;
            }
        EXPECT_EQ(plane.row(box.top + box.height() / 2)[box.left + box.width() / 2], 255) << what;
        EXPECT_EQ(plane.row(box.bottom)[box.right], 0) << what;
        // Taking the same ellipse away leaves nothing.
        ellipse_coverage(plane, box.left, box.top, box.width(), box.height(), -255, true);
        for (std::int32_t y = 0; y < plane.height(); ++y)
            for (std::int32_t x = 0; x < plane.width(); ++x)
                ASSERT_EQ(plane.row(y)[x], 0) << what;
    }
}

// The coverage pixel by pixel, as the ellipse's rule has it.
std::int32_t plain_ellipse_coverage(double dx, double dy, double a, double b, std::int32_t value, bool antialiased)
{
    // q is the squared normalised radius: below 1 inside, 1 on the rim, above 1 outside.
    const double q = (dx / a) * (dx / a) + (dy / b) * (dy / b);
    if (!antialiased)
        return q < 1 ? value : 0;
    // Half a pixel, measured in units of the smaller semi-axis. The tiny extra keeps a pixel
    // exactly half a pixel from the rim out of the shortcuts. For a = 10 and b = 5, reach is just
    // over 0.1.
    const double reach = (0.5 + 1e-6) / std::min(a, b);
    // When reach is 1 or more the ellipse is too thin for any pixel to be sure of full coverage,
    // so -1 skips this shortcut.
    if (q < (reach < 1 ? (1 - reach) * (1 - reach) : -1))
        return value;
    if (q > (1 + reach) * (1 + reach))
        return 0;
    const double distance = std::hypot(dx, dy);
    // d is the signed distance from the rim along the ray from the centre, negative inside. The
    // centre itself gets -1 to avoid dividing 0 by 0.
    const double d = distance == 0 ? -1 : distance - distance / std::sqrt(q);
    // Coverage falls off linearly across one pixel around the rim, truncated toward zero. For a =
    // b = 10 at dx = 10, dy = 0: q = 1, d = 0, and value 200 adds 100 (value -200 takes 100 away).
    return d < -0.5 ? value : d >= 0.5 ? 0 : std::int32_t((0.5 - d) * value);
}

// Both signs are tried with and without antialiasing, on every box, including boxes that reach
// past the plane's edges.
TEST(EllipseCoverage, AddsThePlainRulesCoverageToEachPixel)
{
    // Boxes inside the plane, across its edges and beyond them, thin and wide.
    const trect boxes[] = {{0, 0, 7, 5},     {3, 2, 40, 31},   {-9, -4, 20, 12}, {25, 18, 70, 50}, {-30, 5, 90, 9},
                           {2, -50, 5, 100}, {50, 50, 60, 60}, {0, 0, 1, 1},     {-5, -5, 46, 37}, {10, 3, 11, 30}};
    for (const auto& [antialiased, value] : {std::pair{true, 200}, {true, -200}, {false, 200}, {false, -200}})
        for (const trect& box : boxes) {
            tgrey_plane plane(41, 33);
            // A varied background makes the clamp at 0 and at 255 matter, so an unclamped or
            // wrapped sum would show.
            for (std::int32_t y = 0; y < plane.height(); ++y)
                for (std::int32_t x = 0; x < plane.width(); ++x)
                    plane.row(y)[x] = std::uint8_t((x * 37 + y * 11) % 256);
            tgrey_plane expected = plane;
            const double a = box.width() / 2.0, b = box.height() / 2.0;
            for (std::int32_t y = std::max(box.top, 0); y < std::min(box.bottom, plane.height()); ++y)
                for (std::int32_t x = std::max(box.left, 0); x < std::min(box.right, plane.width()); ++x) {
                    // Offsets are taken from the box centre to the pixel centre, hence the + 0.5.
                    // Only pixels inside both the box and the plane get an expected change.
                    const std::int32_t added = plain_ellipse_coverage((x - box.left) + 0.5 - a, (y - box.top) + 0.5 - b,
                                                                      a, b, value, antialiased);
                    expected.row(y)[x] = std::uint8_t(std::clamp(expected.row(y)[x] + added, 0, 255));
                }
            ellipse_coverage(plane, box.left, box.top, box.width(), box.height(), value, antialiased);
            for (std::int32_t y = 0; y < plane.height(); ++y)
                for (std::int32_t x = 0; x < plane.width(); ++x)
                    ASSERT_EQ(plane.row(y)[x], expected.row(y)[x])
                        << box.left << "," << box.top << " " << box.width() << " x " << box.height() << " aa "
                        << antialiased << " value " << value << " at " << x << ", " << y;
        }
}

// The inked bounding box, made of pixels more than half dark, must lie within one pixel of the
// dragged box on every side.
TEST_F(shape_tools_test, EllipsesFillTheirBoxAtTheirOpacity)
{
    struct tcase {
        tpoint from, to;
    };
    // Wide, tall and round: the ellipse reaches each side of the box and no further.
    const tcase cases[] = {{{20, 10}, {120, 60}}, {{60, 2}, {80, 78}}, {{100, 40}, {40, 20}}};
    editor_.state.ellipse = {100, true, 1};
    for (const tcase& c : cases) {
        bitmap().fill_pixels(white, white, white, 255);
        drag(tool_id::ellipse, c.from, c.to);
        // Ordering the corners lets the backwards drag in case three describe the same kind of
        // box.
        const trect box{std::min(c.from.x, c.to.x), std::min(c.from.y, c.to.y), std::max(c.from.x, c.to.x),
                        std::max(c.from.y, c.to.y)};
        // Starting with left and top past the far edge, and right and bottom at 0, lets the first
        // inked pixel set all four bounds.
        trect inked{140, 80, 0, 0};
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 0; x < 140; ++x)
                if (red(x, y) < 128)
                    inked = {std::min(inked.left, x), std::min(inked.top, y), std::max(inked.right, x + 1),
                             std::max(inked.bottom, y + 1)};
        const std::string what = std::to_string(box.width()) + " x " + std::to_string(box.height());
        EXPECT_LE(std::abs(inked.left - box.left), 1) << what;
        EXPECT_LE(std::abs(inked.top - box.top), 1) << what;
        EXPECT_LE(std::abs(inked.right - box.right), 1) << what;
        EXPECT_LE(std::abs(inked.bottom - box.bottom), 1) << what;
    }

    bitmap().fill_pixels(white, white, white, 255);
    editor_.state.ellipse = {60, true, 1};
    drag(tool_id::ellipse, {20, 10}, {120, 60});
    // At 60 %, 255 - 153 = 102 in the middle, while the box's corner lies outside the ellipse.
    EXPECT_EQ(red(70, 35), round_half_even(255 - 255 * 0.6L));
    EXPECT_EQ(red(20, 10), white);

    bitmap().fill_pixels(white, white, white, 255);
    // Without fill, the middle stays white and the rim, at the middle of the top and left sides,
    // is inked.
    editor_.state.ellipse = {100, false, 1};
    drag(tool_id::ellipse, {20, 10}, {120, 60});
    EXPECT_EQ(red(70, 35), white);
    EXPECT_LT(red(70, 10), 200);
    EXPECT_LT(red(20, 35), 200);

    // A selection of full weight everywhere paints as no selection does.
    const Tfbitmap unselected = bitmap();
    bitmap().fill_pixels(white, white, white, 255);
    // A selection at 255 everywhere must scale nothing.
    doc_.has_selection = 1;
    doc_.selection.mask.set_size(140, 80);
    doc_.selection.mask.fill_pixels(255, 255, 255, 255);
    drag(tool_id::ellipse, {20, 10}, {120, 60});
    EXPECT_TRUE(test::same_pixels(bitmap(), unselected));
    doc_.has_selection = 0;

    // No width, no ellipse and no step.
    EXPECT_TRUE(drag(tool_id::ellipse, {30, 30}, {30, 60})[2].history_key.empty());
}

// The share of pixel (x, y), taken as the square of side 1 around its
// centre, that the polygon covers by the even-odd rule, from 64 x 64 samples.
double covered_share(const std::vector<tpointf>& polygon, std::int32_t px, std::int32_t py)
{
    // 64 x 64 sample points sit at the centres of equal sub-squares of the pixel, so the share
    // moves in steps of 1/4096.
    int inside = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const double x = px - 0.5 + (i + 0.5) / 64, y = py - 0.5 + (j + 0.5) / 64;
            bool odd = false;
            for (std::size_t k = 0; k < polygon.size(); ++k) {
                const tpointf a = polygon[k], b = polygon[(k + 1) % polygon.size()];
                // A ray cast right from the sample crosses an edge when the edge straddles the
                // sample's y, with its top end counted as below, and the crossing lies right of x.
                // Each crossing flips inside and outside, which is the even-odd rule.
                if ((a.y <= y) != (b.y <= y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y))
                    odd = !odd;
            }
            inside += odd;
        }
    return inside / 4096.0;
}

TEST(FillPolygonAntialiased, CoverageFollowsTheCoveredShareOfEachPixel)
{
    const std::vector<tpointf> polygons[] = {
        {{2.3f, 1.1f}, {25.7f, 6.2f}, {7.1f, 20.9f}},
        {{3, 3}, {26, 4.5f}, {25.4f, 8.25f}, {2.6f, 6.8f}},
        // A self-crossing star: the even-odd rule leaves its middle empty.
        {{14, 1}, {20.5f, 22}, {2, 8.5f}, {26, 8.5f}, {7.5f, 22}},
    };
    for (const std::vector<tpointf>& polygon : polygons) {
        Tfbitmap layer(28, 24);
        layer.fill_pixels(0, 0, 0, 0);
        // The layer starts fully transparent, so the alpha byte alone shows the coverage laid
        // down.
        fill_polygon_aa({&layer, 0, 0, true, {}, nullptr}, 1, polygon);
        double painted = 0, expected_total = 0;
        for (std::int32_t y = 0; y < 24; ++y)
            for (std::int32_t x = 0; x < 28; ++x) {
                const double expected = 255 * covered_share(polygon, x, y);
                const std::uint8_t alpha = layer.pixel(x, y)[alpha_byte];
                // A sub-row and a sub-column of 16 at most, either way.
                ASSERT_NEAR(alpha, expected, 32) << "polygon of " << polygon.size() << " at " << x << ", " << y;
                painted += alpha;
                expected_total += expected;
            }
        // Per-pixel error may be up to 32, but summed over the image it must stay within 1 % of
        // the exact area.
        EXPECT_NEAR(painted, expected_total, expected_total * 0.01) << "polygon of " << polygon.size();
    }
}

// The line, a filled rectangle and a filled ellipse, all at full opacity, are each dragged from
// (20, 20) to (120, 60).
TEST_F(shape_tools_test, ShapesStayInsideTheSelectionAndKeepPreservedTransparency)
{
    const std::pair<std::uint8_t, tframe_options> shapes[] = {
        {tool_id::line, {}}, {tool_id::rectangle, {100, true, 1}}, {tool_id::ellipse, {100, true, 1}}};
    editor_.state.line.width = 9;
    editor_.state.line.opacity = 100;
    // The left half is selected, fully up to x = 59, half as strongly from 60 to 69.
    doc_.has_selection = 1;
    // The mask is only 70 wide, so everything from x = 70 right must stay white even though every
    // shape reaches x = 120.
    doc_.selection.mask.set_size(70, 80);
    doc_.selection.mask.fill_pixels(255, 255, 255, 255);
    doc_.selection.mask.fill_rect({60, 0, 70, 80}, make_color(128, 128, 128));
    for (const auto& [tool, frame] : shapes) {
        bitmap().fill_pixels(white, white, white, 255);
        // Both frame options are set, so whichever tool runs uses this entry's options. The line
        // ignores them.
        editor_.state.rectangle = editor_.state.ellipse = frame;
        drag(tool, {20, 20}, {120, 60});
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 70; x < 140; ++x)
                ASSERT_EQ(red(x, y), white) << int(tool) << " at " << x << ", " << y;
        // Points on the line's middle, inside the rectangle and the ellipse.
        EXPECT_EQ(red(55, 34), 0) << int(tool);
        // The line passes (55, 34) and (65, 38), where y = 20 + 0.4 (x - 20), and both points also
        // fall inside the rectangle and the ellipse. At mask weight 128, 255 - 128 = 127 is
        // expected.
        EXPECT_EQ(red(65, 38), round_half_even(255 - 255 * (128 / 255.0L))) << int(tool);
    }
    doc_.has_selection = 0;

    // On a layer that preserves its transparency only the colours change.
    Tfbitmap stripes(140, 80);
    // All four bytes of a pixel take one value chosen by x % 3, so alpha alternates between 0, 255
    // and 100 across columns.
    for (std::int32_t y = 0; y < 80; ++y)
        for (std::int32_t x = 0; x < 140; ++x)
            std::fill_n(stripes.pixel(x, y), 4, std::uint8_t(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : 100));
    // The reads below use layer 1, so the shapes are painted onto this layer.
    tcalque& layer = add_layer(doc_, stripes, "Stripes", 255, 0, 0, normal);
    layer.preserve_transparency = 1;
    for (const auto& [tool, frame] : shapes) {
        editor_.state.rectangle = editor_.state.ellipse = frame;
        drag(tool, {20, 20}, {120, 60});
        for (std::int32_t y = 0; y < 80; ++y)
            for (std::int32_t x = 0; x < 140; ++x)
                ASSERT_EQ(bitmap(1).pixel(x, y)[alpha_byte], stripes.pixel(x, y)[alpha_byte]) << int(tool);
        // At x = 55, 55 % 3 = 1, so this pixel's alpha is 255 and the black ink shows fully in its
        // red byte.
        EXPECT_EQ(red(55, 34, 1), 0) << int(tool);
    }
}

} // namespace
} // namespace velmora
