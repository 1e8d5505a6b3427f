/*
 * Tests of the texture filters: grid lines drawn on a whole layer or through a selection mask,
 * seeded clouds and canvas, and scattered rectangles. Each case fills a small raster with the
 * shared helpers, runs one filter, then reads pixels back, mostly by the red byte and the alpha
 * byte. The grids are drawn on white, so a red byte of 0 marks a painted pixel. In the grid cases
 * the last argument keeps alpha as it was when false and makes painted pixels opaque when true.
 */
#include "core/filters/texture.h"

#include "filter_test_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace test;

// Looks only at column 0, which every horizontal line crosses, so one pixel stands for the whole
// row.
bool painted_row(const Tfbitmap& bitmap, std::int32_t y)
{
    return bitmap.pixel(0, y)[red_byte] == 0;
}

TEST(Texture, GridLinesStartAtMultiplesOfTheSpacingAndFitInside)
{
    struct tcase {
        std::int32_t size;
        std::int32_t spacing;
        const char* rows; // '#' painted, '.' untouched, rows 0..9
    };
    // Line starts are 0, spacing, 2 × spacing and so on, and a line that would run past row 9 is
    // left out rather than cut: with size 3 and spacing 2 the line at row 8 would need rows 8 to
    // 10, so row 9 stays untouched while rows 0 to 8 come from the lines at 0, 2, 4 and 6.
    for (const tcase& c :
         {tcase{3, 2, "#########."}, {4, 5, "####.####."}, {1, 2, "#.#.#.#.#."}, {10, 3, "##########"}}) {
        Tfbitmap layer = solid_raster(4, 10, 255, 255, 255, 0);
        tgrid grid;
        grid.horizontal_size = c.size;
        grid.horizontal_spacing = c.spacing;
        draw_grid(layer, grid, false);
        std::string rows;
        for (std::int32_t y = 0; y < 10; ++y)
            rows += painted_row(layer, y) ? '#' : '.';
        EXPECT_EQ(rows, c.rows) << c.size << '/' << c.spacing;
        EXPECT_EQ(layer.pixel(0, 0)[alpha_byte], 0) << "alpha kept";
    }
    // Vertical lines are clipped at the right edge; alpha becomes opaque when processed.
    Tfbitmap layer = solid_raster(7, 2, 255, 255, 255, 0);
    tgrid grid;
    grid.horizontal = false;
    grid.vertical = true;
    grid.vertical_size = 2;
    grid.vertical_spacing = 3;
    // Starts are columns 0, 3 and 6 with size 2; the line at column 6 keeps its single column,
    // unlike a horizontal line that would cross the bottom edge.
    draw_grid(layer, grid, true);
    std::string columns;
    for (std::int32_t x = 0; x < 7; ++x)
        columns += layer.pixel(x, 1)[red_byte] == 0 && layer.pixel(x, 1)[alpha_byte] == 255 ? '#' : '.';
    EXPECT_EQ(columns, "##.##.#");
}

// In a selection the lines count document rows and mix by coverage.
TEST(Texture, GridInSelectionCountsDocumentRows)
{
    Tfbitmap layer = solid_raster(6, 6, 255, 255, 255, 0);
    tselection selection;
    selection.left = 0;
    selection.top = 0;
    selection.mask = solid_raster(10, 10, 255, 255, 255);
    // The mask's red byte is the coverage. Mask pixel (3, 4) is layer pixel (1, 3), on document
    // row 4, which is no grid row, so its partial coverage must leave it white.
    selection.mask.pixel(3, 4)[red_byte] = 128;
    selection.mask.pixel(4, 5)[red_byte] = 0;
    tgrid grid;
    grid.horizontal_spacing = 3;
    draw_grid_in_selection(layer, 2, 1, selection, grid, true); // layer rows are document rows 1..6
    EXPECT_EQ(layer.pixel(0, 2)[red_byte], 0);                  // document row 3
    EXPECT_EQ(layer.pixel(0, 5)[red_byte], 0);                  // document row 6
    EXPECT_EQ(layer.pixel(0, 0)[red_byte], 255);                // document row 1
    EXPECT_EQ(layer.pixel(1, 3)[red_byte], 255);                // row 4 is not a line
    Tfbitmap half = solid_raster(6, 6, 255, 255, 255, 0);
    // Coverage 128 now on document pixel (3, 3), a grid row, which is layer pixel (1, 2): colour
    // and alpha both move 128/255 of the way toward the line, as the two checks below work out.
    selection.mask.pixel(3, 3)[red_byte] = 128;
    draw_grid_in_selection(half, 2, 1, selection, grid, true);
    EXPECT_EQ(half.pixel(1, 2)[red_byte], 127);   // 255 + (0 - 255) * 128 / 255
    EXPECT_EQ(half.pixel(1, 2)[alpha_byte], 128); // 0 + 255 * 128 / 255
}

TEST(Texture, CloudsAndCanvasRepeatWithTheirSeed)
{
    // Whatever the random start, every pixel ends opaque and its red byte lies between 0x30 and
    // 0xD0, the low bytes of the two colours.
    const auto clouds = [](std::uint32_t seed) {
        Tfbitmap target = random_raster(70, 45, 1);
        render_clouds(target, 0x102030, 0xF0E0D0, true, seed);
        return target;
    };
    const Tfbitmap first = clouds(5);
    // Both runs start from the same raster of seed 1, so only the clouds seed differs between
    // them.
    EXPECT_TRUE(same_pixels(first, clouds(5)));
    EXPECT_FALSE(same_pixels(first, clouds(6)));
    for (std::int32_t y = 0; y < first.height(); ++y)
        for (std::int32_t x = 0; x < first.width(); ++x) {
            const std::uint8_t* p = first.pixel(x, y);
            ASSERT_GE(p[red_byte], 0x30);
            ASSERT_LE(p[red_byte], 0xD0);
            ASSERT_EQ(p[alpha_byte], 255);
        }

    const auto canvas = [](std::uint32_t seed, std::int32_t direction) {
        Tfbitmap target = random_raster(150, 140, 2);
        apply_canvas(canvas_texture(seed), target, 1, direction);
        return target;
    };
    const Tfbitmap woven = canvas(1, 2);
    EXPECT_TRUE(same_pixels(woven, canvas(1, 2)));
    EXPECT_FALSE(same_pixels(woven, canvas(2, 2)));
    EXPECT_FALSE(same_pixels(woven, canvas(1, 0)));
    // The same start raster is rebuilt from seed 2 so that each pixel can be compared with its
    // value before: the canvas keeps alpha and only raises each colour byte, by at most 64.
    const Tfbitmap before = random_raster(150, 140, 2);
    for (std::int32_t y = 0; y < 140; ++y)
        for (std::int32_t x = 0; x < 150; ++x) {
            ASSERT_EQ(woven.pixel(x, y)[alpha_byte], before.pixel(x, y)[alpha_byte]);
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(woven.pixel(x, y)[k], before.pixel(x, y)[k]);
                ASSERT_LE(woven.pixel(x, y)[k], std::min(255, before.pixel(x, y)[k] + 64));
            }
        }
}

// Items of size 1 by 1 cover 2 x 2 pixels, both ends included.
TEST(Texture, RandomNoiseItemsIncludeBothEnds)
{
    Tfbitmap target = solid_raster(12, 12, 0, 0, 0, 0);
    tscatter settings;
    settings.count = 1;
    settings.min_width = settings.max_width = settings.min_height = settings.max_height = 1;
    settings.seed = 3;
    // Afterwards every pixel must be opaque, and the pixels whose red byte is not 255 are counted
    // as the item.
    scatter_rectangles(target, 0, 0, nullptr, settings, true);
    int items = 0;
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 12; ++x) {
            const std::uint8_t* p = target.pixel(x, y);
            items += p[red_byte] != 255;
            ASSERT_EQ(p[alpha_byte], 255);
        }
    // Four is one item of 1 by 1 covering 2 × 2 pixels.
    EXPECT_EQ(items, 4);
}

} // namespace
} // namespace velmora
