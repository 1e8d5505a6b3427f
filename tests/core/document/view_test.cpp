/*
 * Checks the view arithmetic: where the canvas sits in the client and when scroll bars appear, how
 * scrolling and zooming clamp the image origin, which zoom step fits an image, the zoom caption,
 * ruler spacing and navigator size. size_view also rewrites the mapping passed to it, so the
 * layout tests read m.ox and m.oy after each call.
 */
#include "core/document/view.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(View, LayoutCases)
{
    tview_mapping m{zoom_factor(21), 5.0f, 7.0f};
    // 100 x 100 at 2000 % in 500 x 400: both bars, the view loses their thickness.
    tview_layout both = size_view(100, 100, m.z, 500, 400, 0, m);
    EXPECT_TRUE(both.horizontal_bar && both.vertical_bar);
    EXPECT_EQ(both.view_width, 484);
    EXPECT_EQ(both.view_height, 384);
    EXPECT_EQ(both.horizontal_range, 2000 - 484);
    EXPECT_EQ(m.ox, 5.0f);

    // Fits: centred, origin back to 0.
    tview_layout fits = size_view(100, 50, 1.0, 500, 400, 0, m);
    EXPECT_FALSE(fits.horizontal_bar || fits.vertical_bar);
    EXPECT_EQ(fits.view_left, 200);
    EXPECT_EQ(fits.view_top, 175);
    EXPECT_EQ(m.ox, 0.0f);
    EXPECT_EQ(m.oy, 0.0f);

    // Only the width exceeds: horizontal bar, centred vertically, oy reset.
    m = {1.0, 3.0f, 4.0f};
    // The sixth argument is kept free at the left: view_left becomes 20, and the width loses those
    // 20 plus the 16 px bar.
    tview_layout wide = size_view(800, 100, 1.0, 500, 400, 20, m);
    EXPECT_TRUE(wide.horizontal_bar);
    EXPECT_FALSE(wide.vertical_bar);
    EXPECT_EQ(wide.view_width, 500 - 20 - 16);
    EXPECT_EQ(wide.view_height, 100);
    EXPECT_EQ(wide.view_left, 20);
    EXPECT_EQ(m.ox, 3.0f);
    EXPECT_EQ(m.oy, 0.0f);
}

TEST(View, ScrollingStopsAtTheLastColumn)
{
    const double z = zoom_factor(13); // 300 %
    // The first argument is divided by the zoom and clamped to [0, 640 − 484 / 3]: 300 gives 100,
    // and 100000 stops at about 478.67.
    EXPECT_EQ(scroll_origin(100000, z, 640, 484), float(640 - 484 / z));
    EXPECT_EQ(scroll_origin(-5, z, 640, 484), 0.0f);
    EXPECT_EQ(scroll_origin(300, z, 640, 484), float(100.0));
}

TEST(View, ZoomKeepsTheFocusNearTheCentre)
{
    // Small enough to fit: no origin.
    EXPECT_EQ(zoom_origin(10, 100, 500, 100, 50, 1.0, 2.0), 0.0f);
    // 1000 px at 200 % in a 500 px client, focus at the view's middle.
    const float o = zoom_origin(0, 1000, 500, 484, 242, 1.0, 2.0);
    // The new origin is the focus at the old zoom minus half of the view width less 16 at the new
    // zoom: 242 − 117 = 125.
    EXPECT_FLOAT_EQ(o, float(242 / 1.0 - (484 - 16) / 2.0 / 2));
    // A focus far past the image end clamps to the image width minus half of the client width less
    // 16: 1000 − 242 = 758.
    EXPECT_EQ(zoom_origin(0, 1000, 500, 484, 5000, 1.0, 2.0), float(1000 - (500 - 16) / 2.0));
}

TEST(View, ZoomToFitAndCaption)
{
    // Index 11 is 100 %, so 640 × 480 fits unscaled in 1000 × 700; a huge image in a tiny client
    // gets index 1.
    EXPECT_EQ(zoom_to_fit(5000, 4000, 1000, 700), 6);
    EXPECT_EQ(zoom_to_fit(640, 480, 1000, 700), 11);
    EXPECT_EQ(zoom_to_fit(100000, 100000, 10, 10), 1);
    EXPECT_EQ(zoom_percent_text(10), "66.7");
    EXPECT_EQ(zoom_percent_text(3), "6.2");
    EXPECT_EQ(zoom_percent_text(11), "100");
    EXPECT_EQ(zoom_percent_text(21), "2000");
}

TEST(View, RulerStepTable)
{
    const struct {
        double p;
        std::int32_t pixels;
        double units;
    } cases[] = {{96 / 2.54, 76, 2}, {4, 32, 8},      {10, 40, 4},        {96, 96, 1},
                 {150, 75, 0.5},     {300, 75, 0.25}, {600, 100, 1.0 / 6}};
    for (const auto& c : cases) {
        const truler_step step = ruler_step(c.p);
        EXPECT_EQ(step.pixels, c.pixels) << c.p;
        EXPECT_DOUBLE_EQ(step.units, c.units) << c.p;
        EXPECT_EQ(step.rotated_labels, c.p >= 120) << c.p;
    }
}

TEST(View, NavigatorSize)
{
    // The image is scaled into a 120 × 110 box keeping its shape: 100 × 200 gives 55 × 110, and an
    // empty image gets the whole box.
    EXPECT_EQ(navigator_size(0, 0), (tsize{120, 110}));
    EXPECT_EQ(navigator_size(100, 200), (tsize{55, 110}));
    EXPECT_EQ(navigator_size(200, 100), (tsize{120, 60}));
    EXPECT_EQ(navigator_size(300, 300), (tsize{110, 110}));
}

} // namespace
} // namespace velmora
