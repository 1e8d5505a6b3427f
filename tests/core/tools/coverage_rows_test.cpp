/*
 * Checks that tcoverage_painter paints a row of coverage bytes exactly as per-pixel paint_point
 * calls would, for every kernel set and a spread of opacities, colours, alpha rules and coverage
 * modes. Each test paints one copy of a raster through the painter and another through paint_span,
 * then compares the whole raster. The first test sweeps every channel byte against every coverage
 * level; the second sends random spans that cross the edges of an offset layer.
 */
#include "core/tools/line_rasterisers.h"

#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Each case runs once per set, so the portable, AVX2 and AVX-512 kernels are all held to the same
// reference bytes.
constexpr tkernel_set every_kernel_set[] = {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512};

struct tpaint_case {
    float opacity;
    bool alpha_allowed;
    bool graded; // coverage per pixel, or the opacity everywhere
    trgb colour;
};

// The cases include the extremes 0.01 and 1.0, both alpha rules and both coverage modes, with
// uniform cases reusing some graded colours.
const tpaint_case paint_cases[] = {
    {0.6f, true, true, {200, 30, 90}},  {0.01f, true, true, {0, 255, 1}},   {1.0f, false, true, {255, 0, 128}},
    {0.37f, false, true, {17, 99, 254}}, {0.6f, true, false, {200, 30, 90}}, {1.0f, true, false, {3, 4, 5}},
    {0.13f, false, false, {250, 7, 77}},
};

// Builds the failure message, so a mismatch names the case and the kernel set.
std::string describe(const tpaint_case& c, tkernel_set set)
{
    return "opacity " + std::to_string(c.opacity) + (c.graded ? " graded" : " uniform") +
           (c.alpha_allowed ? "" : ", alpha kept") + ", kernel set " + std::to_string(int(set));
}

// The span as paint_point paints it, pixel by pixel.
void paint_span(const tline_target& target, const tpaint_case& c, std::int32_t x, std::int32_t y,
                const std::vector<std::uint8_t>& grey, std::int32_t count)
{
    // In uniform mode the grey bytes are ignored and every pixel takes the opacity. In graded mode
    // a coverage of 0 paints nothing, and any other coverage is scaled by coverage_strength.
    for (std::int32_t i = 0; i < count; ++i)
        if (!c.graded)
            paint_point(target, x + i, y, c.opacity);
        else if (grey[std::size_t(i)] != 0)
            paint_point(target, x + i, y, coverage_strength(c.opacity, grey[std::size_t(i)]));
}

// Every channel byte under every coverage: row g is painted with coverage g
// over pixels whose bytes run through 0..255 (alpha too, so its first pixel is
// transparent).
TEST(CoveragePainter, EveryByteUnderEveryCoverageAsPaintPoint)
{
    // Column x holds byte x in blue and alpha, its complement in green and a scrambled value in
    // red, so each channel passes through all 256 values across a row.
    Tfbitmap before(256, 256);
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x) {
            std::uint8_t* p = before.pixel(x, y);
            p[blue_byte] = std::uint8_t(x);
            p[green_byte] = std::uint8_t(255 - x);
            p[red_byte] = std::uint8_t(x ^ 0x55);
            p[alpha_byte] = std::uint8_t(x);
        }
    for (const tpaint_case& c : paint_cases)
        for (const tkernel_set set : every_kernel_set) {
            // Both copies start from the same pixels for each case and set, so no set's result
            // leaks into the next.
            Tfbitmap expected = before, painted = before;
            const tline_target reference{&expected, 0, 0, c.alpha_allowed, c.colour, nullptr};
            const tcoverage_painter painter({&painted, 0, 0, c.alpha_allowed, c.colour, nullptr}, c.opacity, set);
            for (std::int32_t y = 0; y < 256; ++y) {
                // Every coverage byte in row y is y, so rows 0..255 cover every coverage level. A
                // null coverage pointer selects the uniform path.
                const std::vector<std::uint8_t> grey(256, std::uint8_t(y));
                painter.paint(0, y, c.graded ? grey.data() : nullptr, 256);
                paint_span(reference, c, 0, y, grey, 256);
            }
            EXPECT_TRUE(test::same_pixels(painted, expected)) << describe(c, set);
        }
}

// Spans of every length around the 16-pixel blocks, with mixed coverage,
// that start before a layer placed off the origin and end after it, and rows
// above and below it.
TEST(CoveragePainter, SpansAreClippedToTheLayer)
{
    // The layer sits at (5, 7). With x up to 11 and count up to 73, spans can start left of the
    // layer and run past its right edge at 58, and rows 6 and 47 lie just outside it.
    constexpr std::int32_t width = 53, height = 40, left = 5, top = 7;
    std::mt19937 random(11);
    std::vector<std::uint8_t> grey(width + 20);
    for (const tpaint_case& c : paint_cases) {
        const Tfbitmap before = test::random_raster(random, width, height, test::talpha::mixed);
        for (const tkernel_set set : every_kernel_set) {
            Tfbitmap expected = before, painted = before;
            const tline_target reference{&expected, left, top, c.alpha_allowed, c.colour, nullptr};
            const tcoverage_painter painter({&painted, left, top, c.alpha_allowed, c.colour, nullptr}, c.opacity, set);
            // Reseeded for each set, so every kernel set sees the same spans and coverage.
            std::mt19937 spans(3);
            for (std::int32_t y = top - 1; y <= top + height; ++y) {
                for (std::uint8_t& g : grey) {
                    const std::uint32_t r = spans();
                    // Roughly a third of the bytes are 0, a third are 255 and a third fall in
                    // between, so skipped, full and partial pixels mix within one span.
                    g = r % 3 == 0 ? 0 : r % 3 == 1 ? 255 : std::uint8_t(r >> 8);
                }
                const auto x = std::int32_t(spans() % 12);
                // Counts run from 0 to the whole buffer, so empty spans and spans of every length
                // are covered.
                const auto count = std::int32_t(spans() % std::uint32_t(grey.size() + 1));
                painter.paint(x, y, c.graded ? grey.data() : nullptr, count);
                paint_span(reference, c, x, y, grey, count);
            }
            EXPECT_TRUE(test::same_pixels(painted, expected)) << describe(c, set);
        }
    }
}

} // namespace
} // namespace velmora
