/*
 * Tests the brush tool and line drawing: channel rounding, the shape tables of round and square
 * brushes, the brush preview and opacity percentage, painting dabs onto a layer that has a stroke
 * base, coverage and an optional selection, dab spacing along stroke segments, the zoomed realtime
 * preview, and the plain and Wu line rasterisers with plot_pixel. The helpers brush_of,
 * tsingle_pixel and painted_by build the settings and targets these tests share.
 */
#include "core/tools/brush.h"

#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/tools/line_rasterisers.h"
#include "core/tools/paint_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velmora {
namespace {

TEST(PaintRounding, MatchesRoundHalfEvenOnHalvesTheirNeighboursAndRandomValues)
{
    // Twice 0 to 510 gives every half step from 0 to 255, each checked along with the floats just
    // below and above it, where a fast rounding is most likely to part from round_half_even.
    for (int twice = 0; twice <= 510; ++twice) {
        const float half = float(twice) / 2;
        for (const float v : {half, std::nextafter(half, -1.0f), std::nextafter(half, 256.0f)})
            ASSERT_EQ(round_channel(v), round_half_even(v)) << v;
    }
    // A fixed seed keeps the million random values the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    for (int i = 0; i < 1000000; ++i) {
        const float v = value(random);
        ASSERT_EQ(round_channel(v), round_half_even(v)) << v;
    }
}

// Sets only size, softness and kind; the other settings keep their defaults.
tbrush_settings brush_of(std::int32_t size, std::int32_t softness, tbrush_kind kind = tbrush_kind::round)
{
    tbrush_settings settings;
    settings.size = size;
    settings.softness = softness;
    settings.kind = kind;
    return settings;
}

TEST(BuildBrush, SizeOneIsOneFullCellAtAnySoftness)
{
    for (const auto kind : {tbrush_kind::round, tbrush_kind::square})
        for (const std::int32_t softness : {0, 37, 100}) {
            const tbrush_shape brush = build_brush(brush_of(1, softness, kind));
            ASSERT_EQ(brush.size, 1);
            EXPECT_EQ(brush.cell(0, 0), 1.0f);
        }
}

TEST(BuildBrush, RoundBrushIsFullInsideTheInnerRadiusAndEmptyBeyondTheRadius)
{
    // r = 20, s = 0.74: inner radius 0.9 * 20 * 0.26 = 4.68.
    const tbrush_shape brush = build_brush(brush_of(40, 37));
    // An even size of 40 gives a 41-cell side with the centre at cell 20.
    ASSERT_EQ(brush.size, 41);
    for (std::int32_t j = 0; j < 41; ++j)
        for (std::int32_t i = 0; i < 41; ++i) {
            const double d = std::hypot(i - 20, j - 20);
            const float value = brush.cell(i, j);
            // Three bands: full within the inner radius, empty beyond radius 20, and a falloff in
            // [0, 1) between them.
            if (d <= 4.68)
                EXPECT_EQ(value, 1.0f) << i << "," << j;
            else if (d > 20)
                EXPECT_EQ(value, 0.0f) << i << "," << j;
            else
                EXPECT_TRUE(value >= 0.0f && value < 1.0f) << i << "," << j << " " << value;
        }
}

TEST(BuildBrush, FullSoftnessLeavesEvenTheCentreBelowOne)
{
    // Radius 10, inner radius -9: the centre is the smoothstep at t = 9/19.
    const tbrush_shape brush = build_brush(brush_of(20, 100));
    const double t = 9.0 / 19;
    // 1 − 3t² + 2t³ at t = 9/19 is about 0.540.
    EXPECT_NEAR(brush.cell(10, 10), 1 - 3 * t * t + 2 * t * t * t, 1e-5);
    EXPECT_NEAR(brush.cell(10, 10), 0.540, 1e-3);
    const tbrush_shape square = build_brush(brush_of(20, 100, tbrush_kind::square));
    // At full softness no cell of the square brush reaches 1 either.
    for (const float value : square.table)
        EXPECT_LT(value, 1.0f);
}

TEST(BuildBrush, SquareBrushFallsOffByTheLargerAxisDistance)
{
    const tbrush_shape brush = build_brush(brush_of(10, 25, tbrush_kind::square)); // r = 5, inner 2.5
    // With the centre at 5, the value depends on max(|i − 5|, |j − 5|): (0, 5) and (0, 0) are both
    // at 5; (3, 7) is at 2, inside 2.5, so it is full; (1, 1) is at 4, farther than (2, 2) at 3,
    // so it is lower; (1, 8) is also at 4.
    EXPECT_EQ(brush.cell(0, 5), brush.cell(0, 0));
    EXPECT_EQ(brush.cell(3, 7), 1.0f);
    EXPECT_GT(brush.cell(1, 1), 0.0f);
    EXPECT_LT(brush.cell(1, 1), brush.cell(2, 2));
    EXPECT_EQ(brush.cell(1, 1), brush.cell(1, 8));
}

TEST(BrushPreview, SideAndRatioFollowTheSize)
{
    const struct {
        std::int32_t size;
        std::int32_t side;
        const char* ratio;
    } cases[] = {{40, 41, "1:1"}, {49, 49, "1:1"}, {60, 31, "1:2"}, {120, 31, "1:4"}, {200, 51, "1:4"}};
    for (const auto& c : cases) {
        const tbrush_preview preview = build_brush_preview(brush_of(c.size, 0));
        EXPECT_EQ(preview.shape.size, c.side) << c.size;
        EXPECT_EQ(preview.ratio, c.ratio) << c.size;
    }
}

TEST(BrushPreview, DrawsTheCentredTableScaledByTheOpacity)
{
    Tfbitmap image(45, 45);
    image.fill_pixels(255, 255, 255, 255);
    const tbrush_preview preview = build_brush_preview(brush_of(40, 0));
    draw_brush_preview(image, preview, 128, 0x000000);
    // Full cells drop by 128/255 of the way to black: 255 - 128 = 127.
    EXPECT_EQ(image.pixel(22, 22)[red_byte], 127);
    // The 41-cell table sits centred in the 45-pixel image, two pixels in from each edge, so the
    // corner is untouched.
    EXPECT_EQ(image.pixel(0, 0)[red_byte], 255);
    EXPECT_EQ(opacity_percent(255), 100);
    // 100 of 255 is 39.2 %, which rounds to 39.
    EXPECT_EQ(opacity_percent(100), 39);
}

// A one-pixel target with its stroke rasters, painted with a one-cell brush.
struct tsingle_pixel {
    Tfbitmap bitmap{1, 1};
    Tfbitmap base;
    Tfbitmap coverage{1, 1};
    tbrush_shape brush = build_brush(brush_of(1, 0));

    explicit tsingle_pixel(std::uint8_t grey, std::uint8_t alpha)
    {
        bitmap.fill_pixels(grey, grey, grey, alpha);
        // The base keeps the pixel as it was before the stroke, and full coverage leaves the dab
        // unclipped.
        base = bitmap;
        coverage.fill_pixels(255, 255, 255, 255);
        brush.set_colour(0x000000);
    }
    const std::uint8_t* dab(std::int32_t opacity)
    {
        paint_dab({&bitmap, 0, 0, true, &base, &coverage, nullptr}, brush, opacity, 0, 0);
        return bitmap.pixel(0, 0);
    }
};

TEST(PaintDab, RepeatedDabsOfOneStrokeStopAtTheOpacity)
{
    tsingle_pixel target(200, 255);
    EXPECT_EQ(target.dab(128)[red_byte], round_half_even(200 - 200 * 128 / 255.0L));
    // The first dab gives 200 − 200 × 128 / 255 = 99.6, so 100. A second dab of the same stroke
    // works from the base again and stays at 100, so repeated dabs do not darken past the opacity.
    EXPECT_EQ(target.dab(128)[red_byte], 100);
    EXPECT_EQ(target.dab(128)[alpha_byte], 255);
}

TEST(PaintDab, TransparentPixelTakesTheColourExactly)
{
    tsingle_pixel target(200, 0);
    target.brush.set_colour(make_color(10, 20, 30));
    const std::uint8_t* p = target.dab(100);
    EXPECT_EQ(p[red_byte], 10);
    EXPECT_EQ(p[green_byte], 20);
    EXPECT_EQ(p[blue_byte], 30);
    // Alpha becomes 255 × 100/255 = 100.
    EXPECT_EQ(p[alpha_byte], round_half_even(255 * (100 / 255.0f)));
}

TEST(PaintDab, PartlyTransparentPixelShowsThePaintAfterOneDab)
{
    tsingle_pixel full(200, 128);
    const std::uint8_t* p = full.dab(255);
    EXPECT_EQ(p[red_byte], 0);
    EXPECT_EQ(p[alpha_byte], 255);
    // Half the paint over a half-covered pixel: alpha 128 + 127 / 2, the
    // colour weighted by what each brings to it.
    tsingle_pixel half(200, 128);
    p = half.dab(128);
    const long double reach = 128 / 255.0L;
    const long double kept = 128 * (1 - reach);
    // Alpha 128 + 127 × 128/255 = 191.75, so 192. The kept part is 128 × 127/255 ≈ 63.75 against
    // 128 of paint, so red ≈ 200 × 63.75 / 191.75 ≈ 66.5, within 1.
    EXPECT_EQ(p[alpha_byte], round_half_even(128 + 127 * reach));
    EXPECT_NEAR(p[red_byte], 200 * kept / (kept + 255 * reach), 1.0);
}

TEST(PaintDab, SkipsPixelsOutsideTheSelectionRasterAndWeightsThoseInside)
{
    Tfbitmap bitmap(4, 1);
    bitmap.fill_pixels(200, 200, 200, 255);
    Tfbitmap base = bitmap, coverage(4, 1);
    coverage.fill_pixels(255, 255, 255, 255);
    tselection selection;
    selection.left = 1; // covers document columns 1 and 2
    selection.mask.set_size(2, 1);
    selection.mask.fill_pixels(255, 255, 255, 255);
    // The mask's second pixel, document column 2, is switched off.
    selection.mask.pixel(1, 0)[red_byte] = 0;
    tbrush_shape brush = build_brush(brush_of(4, 0, tbrush_kind::square)); // 5 x 5, all 1
    brush.set_colour(0x000000);
    // The 5 x 5 dab centred on column 1 reaches columns −1 to 3. Only column 1 is painted: column
    // 0 lies left of the selection, column 2 has a zero mask value, and column 3 lies past the
    // 2-pixel-wide mask.
    const trect touched = paint_dab({&bitmap, 0, 0, true, &base, &coverage, &selection}, brush, 255, 1, 0);
    EXPECT_EQ(touched, (trect{1, 0, 3, 1}));
    EXPECT_EQ(bitmap.pixel(0, 0)[red_byte], 200);
    EXPECT_EQ(bitmap.pixel(1, 0)[red_byte], 0);
    EXPECT_EQ(bitmap.pixel(2, 0)[red_byte], 200);
    EXPECT_EQ(bitmap.pixel(3, 0)[red_byte], 200);
}

TEST(StrokeSegment, SpacesDabsAlongTheWholeWalk)
{
    const tbrush_shape brush = build_brush(brush_of(40, 0));
    const double spacing = dab_spacing(brush, 15);
    // The spacing is the 41-cell side times 15 %: 6.15.
    EXPECT_DOUBLE_EQ(spacing, 41 * 0.15);
    tdab_point last{0, 0};
    std::vector<tdab_point> dabs;
    const auto record = [&](float x, float y) { dabs.push_back({x, y}); };
    stroke_segment(0, 0, 20, 10, spacing, last, record);
    // Both segments share `last`, so the spacing carries across the join rather than restarting at
    // (20, 10).
    stroke_segment(20, 10, 40, 0, spacing, last, record);
    ASSERT_GE(dabs.size(), 5u);
    tdab_point previous{0, 0};
    for (const tdab_point& dab : dabs) {
        // Every dab lies more than the spacing from the one before; the first is measured from the
        // start point.
        EXPECT_GT(std::hypot(dab.x - previous.x, dab.y - previous.y), spacing);
        previous = dab;
    }
    EXPECT_EQ(last.x, dabs.back().x);
    // Without spacing every sample that moved is dabbed: 11 columns, the first is the last dab.
    tdab_point start{0, 0};
    dabs.clear();
    stroke_segment(0, 0, 10, 0, 0, start, record);
    // Sampling 0 to 10 gives 11 columns; column 0 is where `start` already lies, so 10 dabs.
    EXPECT_EQ(dabs.size(), 10u);
}

TEST(RealtimePreview, DrawsTheZoomedDabIntoTheViewOnly)
{
    Tfbitmap view(40, 40);
    view.fill_pixels(255, 255, 255, 255);
    tbrush_shape brush = build_brush(brush_of(4, 0, tbrush_kind::square));
    const trect changed = draw_realtime_preview(view, brush, 255, 0x000000, 2, 2, 4.0);
    // At zoom 4 the 5-cell brush gives a preview radius of 10.
    EXPECT_EQ(classic_preview_radius(brush, 4.0), 10);
    EXPECT_EQ(changed, (trect{0, 0, 13, 13}));
    EXPECT_EQ(view.pixel(12, 12)[red_byte], 0);
    // The change stops at the returned rectangle: (12, 12) is painted and (13, 13) is not.
    EXPECT_EQ(view.pixel(13, 13)[red_byte], 255);
}

// Changed pixels of a white 16 x 16 raster after a line is drawn on it.
template <typename Draw> std::vector<std::pair<int, int>> painted_by(Draw draw)
{
    Tfbitmap bitmap(16, 16);
    bitmap.fill_pixels(255, 255, 255, 255);
    draw(tline_target{&bitmap, 0, 0, true, trgb{}, nullptr});
    std::vector<std::pair<int, int>> painted;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (bitmap.pixel(x, y)[red_byte] != 255)
                painted.emplace_back(x, y);
    return painted;
}

TEST(Lines, PlainLinePaintsBothEnds)
{
    const auto painted = painted_by([](const tline_target& t) { plain_line(t, 1.0f, 0, 0, 10, 4); });
    // The x run of 10 is the longer, so one pixel per column gives 11 pixels from (0, 0) to (10,
    // 4).
    EXPECT_EQ(painted.size(), 11u);
    EXPECT_NE(std::find(painted.begin(), painted.end(), std::pair(0, 0)), painted.end());
    EXPECT_NE(std::find(painted.begin(), painted.end(), std::pair(10, 4)), painted.end());
    // An end far outside the raster keeps the slope: only the part inside is painted.
    const auto long_line = painted_by([](const tline_target& t) { plain_line(t, 1.0f, 0, 0, 1000, 500); });
    // At slope 1/2 the line passes through all 16 columns of the raster, among them (10, 5).
    EXPECT_EQ(long_line.size(), 16u);
    EXPECT_NE(std::find(long_line.begin(), long_line.end(), std::pair(10, 5)), long_line.end());
}

TEST(Lines, WuLinePaintsTheStartThenOnePairPerStep)
{
    Tfbitmap bitmap(16, 16);
    bitmap.fill_pixels(255, 255, 255, 255);
    const tline_target target{&bitmap, 0, 0, true, trgb{}, nullptr};
    wu_line(target, 1.0f, true, 0, 0, 10, 4);
    int touched = 0;
    for (int x = 1; x <= 10; ++x) {
        // Column x holds the pixel on the line and its neighbour below, and their weights add up to about one.
        int in_column = 0, darkness = 0;
        for (int y = 0; y < 16; ++y)
            if (bitmap.pixel(x, y)[red_byte] != 255) {
                ++in_column;
                darkness += 255 - bitmap.pixel(x, y)[red_byte];
            }
        EXPECT_LE(in_column, 2) << x;
        // Two shares that add up to about one full pixel give a darkness near 255; more than 180
        // allows for the gamma and rounding.
        EXPECT_GT(darkness, 180) << x;
        touched += in_column;
    }
    EXPECT_EQ(bitmap.pixel(0, 0)[red_byte], 0);
    EXPECT_GE(touched, 10);

    EXPECT_EQ(wu_gamma()[255], 1.0f);
    EXPECT_EQ(wu_gamma()[0], 0.0f);
    const auto diagonal = painted_by([](const tline_target& t) { wu_line(t, 1.0f, true, 2, 2, 9, 9); });
    // An exact diagonal splits no weight, so 2 to 9 gives exactly 8 pixels, all on x = y.
    EXPECT_EQ(diagonal.size(), 8u);
    for (const auto& [x, y] : diagonal)
        EXPECT_EQ(x, y);
    const auto short_end = painted_by([](const tline_target& t) { wu_line(t, 1.0f, false, 2, 2, 9, 9); });
    // With the flag false one end pixel is left out: 7 pixels instead of 8.
    EXPECT_EQ(short_end.size(), 7u);
}

TEST(Lines, PlotPixelMixesByStrengthAndRaisesAlpha)
{
    Tfbitmap bitmap(2, 1);
    bitmap.fill_pixels(200, 200, 200, 100);
    tline_target target{&bitmap, 0, 0, true, trgb{}, nullptr};
    plot_pixel(target, 0, 0, 0.5f);
    plot_pixel(target, 5, 0, 0.5f); // outside: nothing
    // Strength 0.5 moves 200 halfway to black: 100. Alpha rises halfway to 255: 100 + 77.5 =
    // 177.5, which rounds to 178.
    EXPECT_EQ(bitmap.pixel(0, 0)[red_byte], 100);
    EXPECT_EQ(bitmap.pixel(0, 0)[alpha_byte], round_half_even(100 + 155 * 0.5L));
    target.alpha_allowed = false;
    plot_pixel(target, 1, 0, 0.5f);
    // With alpha not allowed the colour still changes, but alpha stays at 100.
    EXPECT_EQ(bitmap.pixel(1, 0)[alpha_byte], 100);
}

} // namespace
} // namespace velmora
