/*
 * GoogleTest checks of image statistics: the level a pixel has in each colour plane, histogram
 * figures, colour counting with its swatch, drawing a histogram, and the byte sizes of a document.
 * Histograms come from build_histogram or are filled by hand and then passed to
 * histogram_statistics.
 */
#include "core/colour/image_statistics.h"

#include "test_support/raster_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::solid_raster;

TEST(ImageStatistics, PlaneLevels)
{
    struct tcase {
        std::uint8_t red, green, blue;
        tcolour_plane plane;
        int level;
    };
    // For (200, 100, 50) black is 255 - 200 = 55, and the other CMY levels have it removed: cyan
    // 255 - 200 - 55 = 0, magenta 100, yellow 150. Pure blue's hue scales 240 of 360 degrees to
    // 170, HSV saturation is (200 - 50) / 200 * 255 = 191, and HLS lightness is (200 + 50) / 2 =
    // 125.
    const tcase cases[] = {
        {10, 20, 31, tcolour_plane::rgb, 20},
        {200, 100, 50, tcolour_plane::cyan, 0},
        {200, 100, 50, tcolour_plane::magenta, 100},
        {200, 100, 50, tcolour_plane::yellow, 150},
        {200, 100, 50, tcolour_plane::black, 55},
        {255, 0, 0, tcolour_plane::hsv_hue, 0},
        {0, 0, 255, tcolour_plane::hsv_hue, 170},
        {0, 0, 255, tcolour_plane::hls_hue, 170},
        {200, 100, 50, tcolour_plane::hsv_saturation, 191},
        {200, 100, 50, tcolour_plane::hls_lightness, 125},
        {255, 255, 255, tcolour_plane::yiq_y, 255},
        {0, 0, 0, tcolour_plane::hls_saturation, 0},
        {255, 0, 0, tcolour_plane::hls_saturation, 255},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(plane_level(c.red, c.green, c.blue, c.plane), c.level)
            << colour_plane_name(c.plane) << " of " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
}

TEST(ImageStatistics, OnePixelAndOneFlatColour)
{
    // A single flat colour gives one count per pixel, every figure 100 and a deviation of 0, for a
    // single pixel as for 7 by 5.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{7, 5}}) {
        const Tfbitmap picture = solid_raster(width, height, 100, 100, 100);
        const thistogram_statistics s = histogram_statistics(build_histogram(picture, tcolour_plane::rgb));
        EXPECT_EQ(s.count, std::uint64_t(width * height));
        EXPECT_EQ(s.median, 100);
        EXPECT_EQ(s.mean, 100);
        EXPECT_EQ(s.deviation, 0);
        EXPECT_EQ(s.minimum, 100);
        EXPECT_EQ(s.maximum, 100);
    }
    const tcolour_count colours = count_colours(solid_raster(1, 1, 1, 2, 3));
    EXPECT_EQ(colours.count, 1u);
    // One colour gives a count of 1 and a 2 by 2 swatch.
    EXPECT_EQ(colours.swatch.width(), 2);
    EXPECT_EQ(colours.swatch.height(), 2);
}

TEST(ImageStatistics, FiguresOfASpreadHistogram)
{
    thistogram histogram{};
    histogram[10] = 1;
    histogram[20] = 3;
    histogram[30] = 3;
    const thistogram_statistics s = histogram_statistics(histogram);
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.mode, 20); // the lower level on a tie
    EXPECT_NEAR(s.mean, 160.0 / 7, 1e-9);
    // Sample deviation: the sum of squares 100 + 1200 + 2700 minus 160 squared over 7, divided by
    // 7 - 1, then square root.
    EXPECT_NEAR(s.deviation, std::sqrt((100 + 3 * 400 + 3 * 900 - 160.0 * 160 / 7) / 6), 1e-9);
    EXPECT_EQ(s.median, 20); // the running count reaches 7 div 2 there
    // With no counts the minimum and maximum keep their starting extremes, 255 and 0, and the mean
    // is 0.
    const thistogram_statistics empty = histogram_statistics(thistogram{});
    EXPECT_EQ(empty.minimum, 255);
    EXPECT_EQ(empty.maximum, 0);
    EXPECT_EQ(empty.mean, 0);
}

TEST(ImageStatistics, ColoursAreListedGreenThenRedThenBlue)
{
    Tfbitmap picture = solid_raster(3, 1, 0, 0, 0);
    picture.pixel(0, 0)[green_byte] = 9; // green 9 comes last
    picture.pixel(1, 0)[red_byte] = 5;   // then red 5 after red 0
    const tcolour_count colours = count_colours(picture);
    ASSERT_EQ(colours.count, 3u);
    // The swatch lists colours row by row, so index i is at column i mod width and row i div
    // width.
    const auto at = [&](int i) { return colours.swatch.pixel(i % colours.swatch.width(), i / colours.swatch.width()); };
    EXPECT_EQ(at(0)[red_byte], 0);
    EXPECT_EQ(at(1)[red_byte], 5);
    EXPECT_EQ(at(2)[green_byte], 9);
}

TEST(ImageStatistics, HistogramPictureAndSizes)
{
    thistogram histogram{};
    histogram[100] = 4;
    histogram[200] = 2;
    Tfbitmap picture = solid_raster(256, 100, 255, 255, 255);
    draw_histogram(tcolour_plane::red, histogram, picture);
    // Column 100, the largest count, is drawn from row 1 down, in red equal to its level; column
    // 200, with half the count, starts at row 50 with white above it.
    EXPECT_EQ(picture.pixel(100, 1)[red_byte], 100); // the largest counter fills the column (row 0 is a grey line)
    EXPECT_EQ(picture.pixel(100, 1)[green_byte], 0);
    EXPECT_EQ(picture.pixel(200, 49)[green_byte], 255); // half as high
    EXPECT_EQ(picture.pixel(200, 50)[red_byte], 200);
    // Bottom rows hold tick marks in 0x80, with row 91 above a long tick still white.
    EXPECT_EQ(picture.pixel(50, 99)[red_byte], 0x80); // a long tick
    EXPECT_EQ(picture.pixel(50, 91)[red_byte], 255);

    tdocument doc = create_document("sizes");
    add_background(doc, 10, 5, 0, "Background");
    add_layer(doc, solid_raster(20, 3, 0, 0, 0), "Wide", 255, -5, 0, normal);
    const timage_sizes sizes = image_sizes(doc);
    EXPECT_EQ(sizes.layers, 2u);
    // Each layer counts 4 bytes per pixel of its whole bitmap, including the part of Wide to the
    // left of the canvas, while the flattened size is 3 bytes per canvas pixel, 10 by 5.
    EXPECT_EQ(sizes.layered_bytes, 10u * 5 * 4 + 20u * 3 * 4);
    EXPECT_EQ(sizes.flattened_bytes, 10u * 5 * 3);
}

} // namespace
} // namespace velmora
