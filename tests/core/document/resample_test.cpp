/*
 * Tests the separable resampler against reference_resample. That reference runs a horizontal pass
 * into a work raster of the target width and source height, then a vertical pass into the
 * destination. resample, resample_24 and the grey-plane overload are each compared with it for
 * every filter. Edge cases, zero sizes and the filter name and kernel lookups are covered as well.
 */
#include "core/document/resample.h"

#include "core/document/parallel.h"
#include "core/document/rounding.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;
using test::solid_raster;

// The passes written out pixel by pixel, column by column, as plainly as the
// rules read.
Tfbitmap reference_resample(const Tfbitmap& src, std::int32_t w2, std::int32_t h2, tresample_filter filter)
{
    const float s = resample_filter_info(filter).support;
    // One loop serves both passes: sample and store swap their coordinate order, and lines is the
    // count along the other axis.
    const auto pass = [&](std::int32_t size, std::int32_t size2, auto&& sample, auto&& store, std::int32_t lines) {
        const float scale = float(size2) / float(size);
        for (std::int32_t i = 0; i < size2; ++i) {
            // Output i maps to source i / scale with no half-pixel offset. Going from 17 to 40,
            // scale is about 2.353, so output 10 centres at 4.25.
            const float centre = float(i) / scale;
            // When shrinking, the kernel is widened by f = 1 / scale and its weights divided by f.
            // Bell, with support 1.5, going from 17 to 5 has f = 3.4 and reaches 5.1 source pixels
            // either side.
            const float reach = scale >= 1 ? s : s / scale, f = scale >= 1 ? 1.0f : 1.0f / scale;
            for (std::int32_t line = 0; line < lines; ++line) {
                float sum[4] = {};
                for (auto j = std::int32_t(std::floor(centre - reach)); j <= std::int32_t(std::ceil(centre + reach));
                     ++j) {
                    const float weight = scale >= 1 ? resample_kernel(filter, centre - float(j))
                                                    : resample_kernel(filter, (centre - float(j)) / f) / f;
                    if (weight == 0)
                        continue;
                    // Mirrored at the edges; a window wider than the source
                    // reflects once more and is then held inside.
                    std::int32_t m = j < 0 ? -j : j;
                    m = m >= size ? 2 * size - 1 - m : m;
                    m = std::clamp(m, 0, size - 1);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += weight * float(sample(m, line)[c]);
                }
                for (int c = 0; c < 4; ++c)
                    store(i, line)[c] = sum[c] > 255 ? 255 : sum[c] < 0 ? 0 : std::uint8_t(round_half_even(sum[c]));
            }
        }
    };
    // work holds the horizontal pass at the target width and source height.
    Tfbitmap work(w2, src.height()), dst(w2, h2);
    pass(
        src.width(), w2, [&](std::int32_t x, std::int32_t y) { return src.pixel(x, y); },
        [&](std::int32_t x, std::int32_t y) { return work.pixel(x, y); }, src.height());
    pass(
        src.height(), h2, [&](std::int32_t y, std::int32_t x) { return work.pixel(x, y); },
        [&](std::int32_t y, std::int32_t x) { return dst.pixel(x, y); }, w2);
    return dst;
}

TEST(Resample, MatchesTheRulesForEveryFilterUpAndDown)
{
    const Tfbitmap src = random_raster(17, 11, 5);
    // The sizes cover enlarging, shrinking, the same size, a single pixel, and one axis growing
    // while the other shrinks.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{40, 30}, {5, 4}, {17, 11}, {1, 1}, {33, 3}};
    // Filters are walked by number, 0 to 6.
    for (int f = 0; f < 7; ++f)
        for (auto [w2, h2] : sizes) {
            Tfbitmap dst(w2, h2);
            resample(src, dst, tresample_filter(f));
            const Tfbitmap expected = reference_resample(src, w2, h2, tresample_filter(f));
            ASSERT_TRUE(same_pixels(dst, expected))
                << resample_filter_info(tresample_filter(f)).name << " to " << w2 << " x " << h2;
        }
}

TEST(Resample, TallRastersMatchThePlainPassesBandByBand)
{
    // Enough rows for the kept rows of the rows pass to be replaced, and
    // three threads, each starting its band with none kept.
    max_worker_threads = 3;
    const Tfbitmap src = random_raster(61, 233, 9);
    Tfbitmap opaque = src;
    make_opaque(opaque);
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{30, 97}, {150, 500}};
    for (int f = 0; f < 7; ++f)
        for (auto [w2, h2] : sizes) {
            Tfbitmap dst(w2, h2);
            resample(src, dst, tresample_filter(f));
            EXPECT_TRUE(same_pixels(dst, reference_resample(src, w2, h2, tresample_filter(f))))
                << resample_filter_info(tresample_filter(f)).name << " to " << w2 << " x " << h2;
            // A fresh copy of src, because resample_24 changes its source.
            Tfbitmap source_24 = src, dst_24(w2, h2);
            resample_24(source_24, dst_24, tresample_filter(f));
            Tfbitmap expected_24 = reference_resample(opaque, w2, h2, tresample_filter(f));
            make_opaque(expected_24);
            EXPECT_TRUE(same_pixels(dst_24, expected_24))
                << "24-bit " << resample_filter_info(tresample_filter(f)).name << " to " << w2 << " x " << h2;
        }
    max_worker_threads = 0;
}

TEST(Resample, EdgeCases)
{
    // One pixel to 3 x 3 with Triangle: nine copies (the edges mirror back onto it).
    Tfbitmap one(1, 1);
    one.fill_pixels(10, 20, 30, 40);
    Tfbitmap nine(3, 3);
    // With a single source pixel, every tap mirrors back onto it, so all nine outputs equal it.
    resample(one, nine, tresample_filter::triangle);
    EXPECT_TRUE(same_pixels(nine, solid_raster(3, 3, 10, 20, 30, 40)));

    // Same size with Box copies.
    const Tfbitmap src = random_raster(9, 7, 1);
    Tfbitmap same(9, 7);
    // Box at the same size must copy the source exactly.
    resample(src, same, tresample_filter::box);
    EXPECT_TRUE(same_pixels(same, src));

    // Wide kernels on tiny sources stay inside the raster.
    for (int f = 0; f < 7; ++f) {
        // No result is checked here; the call must only stay inside the 1 x 1 source.
        Tfbitmap wide(50, 2);
        resample(one, wide, tresample_filter(f));
    }

    // Zero sizes: nothing read or written outside the rasters.
    Tfbitmap empty_destination;
    // An empty destination and an empty source must both be accepted. After resampling from
    // nothing, the destination's alpha reads 0.
    resample(src, empty_destination, tresample_filter::lanczos3);
    Tfbitmap from_nothing(3, 2);
    resample(Tfbitmap(), from_nothing, tresample_filter::mitchell);
    EXPECT_EQ(from_nothing.pixel(2, 1)[alpha_byte], 0);
}

TEST(Resample, TwentyFourBitsDropsAlpha)
{
    Tfbitmap src = random_raster(8, 8, 2);
    Tfbitmap dst(4, 4);
    resample_24(src, dst, tresample_filter::mitchell);
    EXPECT_EQ(src.pixel(3, 3)[alpha_byte], 255);
    EXPECT_EQ(dst.pixel(1, 2)[alpha_byte], 255);
    Tfbitmap with_alpha(4, 4);
    resample(src, with_alpha, tresample_filter::mitchell);
    // The colour bytes of the 24-bit result match those of the alpha-keeping resample.
    EXPECT_EQ(std::memcmp(with_alpha.pixel(1, 2), dst.pixel(1, 2), 3), 0);
}

TEST(Resample, GreyPlanesComeOutAsOneChannelOfTheRaster)
{
    // Mostly 0 and 255 with runs of each, as masks are, and grey between;
    // the wider source has runs of several words.
    for (const std::int32_t w : {23, 70}) {
        Tfbitmap src = random_raster(w, 9, 7);
        tgrey_plane grey(w, 9);
        for (std::int32_t y = 0; y < 9; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint8_t& g = src.pixel(x, y)[green_byte];
                // Green is reshaped to look like a mask: 0 in the right sixth, 255 in an inner
                // block, values above 200 raised to 255, values below 90 dropped to 0, and others
                // kept.
                g = x >= w * 5 / 6 ? 0 : (x > 4 && x < w * 2 / 3 && y > 1 && y < 7) || g > 200 ? 255 : g < 90 ? 0 : g;
                grey.row(y)[x] = g;
            }
        const std::pair<std::int32_t, std::int32_t> sizes[] = {{70, 31}, {6, 4}, {1, 1}};
        for (int f = 0; f < 7; ++f)
            for (auto [w2, h2] : sizes) {
                Tfbitmap dst(w2, h2);
                resample(src, dst, tresample_filter(f));
                tgrey_plane grey_dst(w2, h2);
                // The grey overload must equal the green channel of the full raster resample,
                // pixel by pixel.
                resample(grey, grey_dst, tresample_filter(f));
                for (std::int32_t y = 0; y < h2; ++y)
                    for (std::int32_t x = 0; x < w2; ++x)
                        ASSERT_EQ(grey_dst.row(y)[x], dst.pixel(x, y)[green_byte])
                            << resample_filter_info(tresample_filter(f)).name << " from " << w << " at " << x << ", "
                            << y;
            }
    }
    tgrey_plane from_nothing(3, 2);
    resample(tgrey_plane(), from_nothing, tresample_filter::mitchell);
    EXPECT_EQ(from_nothing.row(1)[2], 0);
}

TEST(Resample, FilterNames)
{
    tresample_filter filter{};
    ASSERT_TRUE(find_resample_filter("Lanczos3", &filter));
    EXPECT_EQ(filter, tresample_filter::lanczos3);
    EXPECT_FLOAT_EQ(resample_filter_info(tresample_filter::bell).support, 1.5f);
    // An unknown name with a null output gives a null result.
    EXPECT_EQ(find_resample_filter("Cubic", nullptr), nullptr);
    // Mitchell at 0 is 16 / 3 / 6, about 0.889.
    EXPECT_FLOAT_EQ(resample_kernel(tresample_filter::mitchell, 0), 16.0f / 3 / 6);
    // Box takes +0.5 and leaves out -0.5, so a tap exactly halfway is counted once.
    EXPECT_EQ(resample_kernel(tresample_filter::box, -0.5f), 0.0f);
    EXPECT_EQ(resample_kernel(tresample_filter::box, 0.5f), 1.0f);
}

} // namespace
} // namespace velmora
