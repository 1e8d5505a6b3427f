/*
 * Tests for the zoomable, pannable preview, using a 100 x 100 picture in a 100 x 100 preview. They
 * check the pan limits, zooming about a clicked point, dragging and nearest-pixel rendering.
 */
#include "core/document/preview_view.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr tsize picture{100, 100};
constexpr tsize preview{100, 100};

TEST(PreviewView, PanStaysWhereThePreviewIsFilled)
{
    // The limit is picture size less the preview size divided by the zoom, held at 0 or above: 100
    // - 150 / 2 = 25, while 100 - 150 at 1x goes negative and gives 0.
    EXPECT_EQ(preview_pan_limit(100, 2.0, 150), 25);
    EXPECT_EQ(preview_pan_limit(100, 1.0, 150), 0);
    EXPECT_EQ(preview_pan_limit(100, 1.0, 100), 0);
    // round(100 - 60 / 8) = round(92.5): the even neighbour.
    EXPECT_EQ(preview_pan_limit(100, 8.0, 60), 92);
    // Scrolling: position / z rounded half to even, then kept inside.
    EXPECT_EQ(preview_pan_from_scroll(61, 2.0, 100, 100), 30);
    EXPECT_EQ(preview_pan_from_scroll(63, 2.0, 100, 100), 32);
    EXPECT_EQ(preview_pan_from_scroll(190, 2.0, 100, 100), 50);
}

TEST(PreviewView, ZoomCentresOnTheClickedPoint)
{
    tpreview_view view;
    zoom_preview_at(view, true, 80, 20, picture, preview);
    // Index 12 behaves as 2x, since its limit is 50. The pan is the click less half the visible
    // span, 100 / (2 * 2) = 25.
    EXPECT_EQ(view.zoom_index, 12);
    EXPECT_EQ(view.pan_x, 50); // 80 - 25, kept at round(100 - 100 / 2)
    EXPECT_EQ(view.pan_y, 0);  // 20 - 25, kept at 0
    zoom_preview_at(view, true, 50, 50, picture, preview);
    EXPECT_EQ(view.zoom_index, 13);
    EXPECT_EQ(view.pan_x, 58); // (50 / 2 + 50) - 100 / 6 = 58.33
    EXPECT_EQ(view.pan_y, 8);  // 25 - 16.67
    // Zoomed out until the picture fits: the pan goes back to the corner.
    zoom_preview_at(view, false, 0, 0, picture, preview);
    zoom_preview_at(view, false, 0, 0, picture, preview);
    EXPECT_EQ(view.zoom_index, 11);
    EXPECT_EQ(view.pan_x, 0);
    EXPECT_EQ(view.pan_y, 0);

    // Indexes 1 and 21 are the ends, so zooming past them leaves the index unchanged.
    for (const auto& [index, zoom_in] : {std::pair{1, false}, std::pair{21, true}}) {
        tpreview_view end{index, 0, 0};
        zoom_preview_at(end, zoom_in, 0, 0, picture, preview);
        EXPECT_EQ(end.zoom_index, index);
    }
}

TEST(PreviewView, DraggingMovesThePictureWithThePointer)
{
    const tpreview_view pressed{12, 20, 20};
    tpreview_view view = pressed;
    // At 2x the pan moves by minus the drag over the zoom: x goes 20 - 10 / 2 = 15, and y goes 20
    // + 200 / 2 = 120, held at 50.
    drag_preview(view, pressed, 10, -200, picture, preview);
    EXPECT_EQ(view.pan_x, 15);
    EXPECT_EQ(view.pan_y, 50);
    drag_preview(view, pressed, 100, 0, picture, preview);
    EXPECT_EQ(view.pan_x, 0);
    EXPECT_EQ(view.pan_y, 20);
}

TEST(PreviewView, RendersTheNearestPixelsOpaque)
{
    Tfbitmap source(3, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = source.pixel(x, y);
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 9;
            p[3] = 0;
        }
    // Index 12 doubles the 3 x 2 source to 6 x 4, clipped to the 4 x 5 preview. With pan (1, 0),
    // output x reads source column x / 2 + 1, up to the last column 2. Alpha is forced to 255.
    const Tfbitmap shown = render_preview(source, {12, 1, 0}, {4, 5});
    ASSERT_EQ(shown.width(), 4);  // min(6, 4)
    ASSERT_EQ(shown.height(), 4); // min(4, 5)
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = shown.pixel(x, y);
            EXPECT_EQ(p[0], std::min(x / 2 + 1, 2)) << x << "," << y;
            EXPECT_EQ(p[1], y / 2);
            EXPECT_EQ(p[2], 9);
            EXPECT_EQ(p[3], 255);
        }
}

} // namespace
} // namespace velmora
