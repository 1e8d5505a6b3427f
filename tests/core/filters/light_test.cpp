/*
 * Checks lens flare and star rendering. white_core finds the flare by averaging all pure-white
 * pixels. Tests check that the flare lands on the requested document point, changes nothing
 * outside its scaled picture, and that the preview base keeps the document's proportions. The star
 * test checks the centre colour, the kept alpha, and that repeated renders agree.
 */
#include "core/filters/light.h"

#include "filter_test_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace test;

// The middle of the flare's white core, which the picture carries at
// (244, 228) of 468 x 478.
tpoint white_core(const Tfbitmap& bitmap)
{
    // Averages the coordinates of every pure-white pixel, or returns (-1, -1) when there are none.
    std::int64_t sum_x = 0, sum_y = 0, count = 0;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                sum_x += x;
                sum_y += y;
                ++count;
            }
        }
    if (count == 0)
        return {-1, -1};
    return {std::int32_t(sum_x / count), std::int32_t(sum_y / count)};
}

TEST(LensFlare, ThePictureIsCentredOnTheGivenPixel)
{
    // The second case has the layer at (40, -20). x and y are document positions, so the core is
    // shifted by the offset before comparing.
    for (const auto& [x, y, left, top] : {std::array{300, 250, 0, 0}, {330, 260, 40, -20}}) {
        Tfbitmap layer = solid_raster(600, 500, 0, 0, 0, 0);
        apply_lens_flare(layer, left, top, x, y, 100, false, false);
        const tpoint core = white_core(layer);
        // The picture is centred on the point, so its core at 244 lands 244 - flare_width / 2 away
        // from x.
        EXPECT_NEAR(core.x + left, x + 244 - flare_width / 2, 1);
        EXPECT_NEAR(core.y + top, y + 228 - flare_height / 2, 1);
        EXPECT_EQ(layer.pixel(0, 0)[alpha_byte], 0) << "alpha kept";
    }
}

// At 4 % the picture is 19 x 19: nothing changes beyond it, white stays
// white under the screen blend, and with alpha the light makes pixels opaque.
TEST(LensFlare, ChangesOnlyWhatThePictureCovers)
{
    // At 4 % the 19 x 19 picture centred on (5, 5) reaches at most 5 + 9 = 14.
    Tfbitmap layer = solid_raster(40, 40, 0, 0, 0, 0);
    layer.pixel(5, 5)[0] = layer.pixel(5, 5)[1] = layer.pixel(5, 5)[2] = 255;
    apply_lens_flare(layer, 0, 0, 5, 5, 4, true, false);
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 40; ++x)
            if (x > 5 + 9 || y > 5 + 9) {
                ASSERT_EQ(layer.pixel(x, y)[red_byte], 0) << x << ',' << y;
                ASSERT_EQ(layer.pixel(x, y)[alpha_byte], 0) << x << ',' << y;
            }
    EXPECT_EQ(layer.pixel(5, 5)[blue_byte], 255);
    EXPECT_GT(layer.pixel(6, 5)[alpha_byte], 0);
}

TEST(LensFlare, PreviewKeepsTheDocumentsShape)
{
    // Both fit a base 159 high, with width kept to the ratio: 159 x 400 / 300 = 212, and 159 x 300
    // / 400 is about 119.
    for (const auto& [width, height, pw, ph] : {std::array{400, 300, 212, 159}, {300, 400, 119, 159}}) {
        tdocument doc = create_document("t");
        add_background(doc, width, height, 0x336699, "bg");
        const Tfbitmap base = lens_flare_preview_base(doc);
        EXPECT_EQ(base.width(), pw);
        EXPECT_EQ(base.height(), ph);
        EXPECT_EQ(base.pixel(5, 5)[red_byte], 0x99);
        // Maps a click at (50, 60) in the preview to document coordinates.
        const tpoint clicked = lens_flare_point(50, 60, pw, ph, width, height);
        const Tfbitmap shown = lens_flare_preview(base, width, height, clicked.x, clicked.y, 100);
        EXPECT_FALSE(same_pixels(shown, base));
    }
}

TEST(Star, CentreIsWhiteAndFarPixelsAreTruncated)
{
    // Grey 100 with alpha 60.
    const Tfbitmap grey = solid_raster(300, 300, 100, 100, 100, 60);
    Tfbitmap out(300, 300);
    render_star(out, grey, 200, 100, 25, 150, 150, 1);
    // The centre is full white, and alpha comes from the source.
    EXPECT_EQ(out.pixel(150, 150)[red_byte], 255);
    EXPECT_EQ(out.pixel(150, 150)[alpha_byte], 60);
    // t1 = 0: cc is 0.9 / (l + 0.001) there, the spoke adds below one level.
    render_star(out, grey, 0, 100, 1, 0, 0, 1);
    EXPECT_EQ(out.pixel(299, 299)[red_byte], 99);
    // Rendering into an already used bitmap must match rendering into a fresh one, so the output
    // depends only on the inputs.
    Tfbitmap again(300, 300);
    render_star(again, grey, 200, 100, 25, 150, 150, 1);
    render_star(out, grey, 200, 100, 25, 150, 150, 1);
    EXPECT_TRUE(same_pixels(out, again));
}

} // namespace
} // namespace velmora
