/*
 * Checks the raster type and its helpers: half-to-even rounding, colour packing and grey, the row
 * table kept in step with each resize, deep copy and emptying move, colour-only fills and
 * alpha-only helpers, size limits, and BMP writing and reading. Pixels are four bytes in blue,
 * green, red, alpha order; the fill test shows this when make_color(10, 20, 30) is stored as 30,
 * 20, 10. The BMP tests pass save_bmp output straight to load_bmp, check the 24-bit stream byte by
 * byte, and corrupt single header fields to make loading throw velmora_error.
 */
#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/document/tfbitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace velmora {
namespace {

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    // Ties sit on both signs and at 254.5 and 255.5, so rounding up or away from zero would fail
    // here; 2.4999 and 2.5001 show that only exact halves go to the even neighbour.
    const struct {
        long double value;
        std::int64_t expected;
    } cases[] = {{2.5L, 2},   {3.5L, 4},    {0.5L, 0},    {1.5L, 2},   {-0.5L, 0},    {-1.5L, -2},
                 {-2.5L, -2}, {2.4999L, 2}, {2.5001L, 3}, {-2.6L, -3}, {254.5L, 254}, {255.5L, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(round_half_even(c.value), c.expected) << double(c.value);
}

TEST(Colour, SplitAndBuild)
{
    const trgb c = split_color(13656392); // the default foreground
    // In the packed value red is the lowest byte, then green, then blue.
    EXPECT_EQ(c, (trgb{0x48, 0x61, 0xD0}));
    EXPECT_EQ(make_color(0x48, 0x61, 0xD0), 13656392u);
    EXPECT_EQ(palette_rgb(1, 2, 3), 0x02030201u);
}

TEST(Tfbitmap, RowTableFollowsEverySizeChange)
{
    Tfbitmap b(3, 2);
    // Rows are 4 bytes per pixel with no padding, row 0 first: width 3 gives a 12-byte step, and
    // after set_height(5) row 4 starts 4 × 12 = 48 bytes in.
    EXPECT_EQ(b.row(1), b.row(0) + 12);
    b.set_height(5);
    EXPECT_EQ(b.row(4), b.row(0) + 48);
    b.set_size(0, 0);
    EXPECT_TRUE(b.empty());
    // A 0 × 0 raster owns no buffer, so bits() is null rather than a zero-length block.
    EXPECT_EQ(b.bits(), nullptr);

    // No columns but rows: every row loop still works, and so does a BMP round trip.
    Tfbitmap thin(0, 3);
    make_opaque(thin);
    thin.fill(0);
    // A 0 × 3 raster has rows but no bytes; the BMP round trip must still report three rows.
    EXPECT_EQ(load_bmp(save_bmp(thin, bmp_depth::bits32)).height(), 3);
}

TEST(Tfbitmap, CopyIsDeepAndMoveEmptiesTheSource)
{
    Tfbitmap a(2, 2);
    a.fill_pixels(1, 2, 3, 4);
    // The copy must own its buffer: writing through b leaves a unchanged.
    Tfbitmap b = a;
    b.pixel(1, 1)[0] = 99;
    EXPECT_EQ(a.pixel(1, 1)[0], 1);
    Tfbitmap c = std::move(b);
    EXPECT_EQ(c.pixel(1, 1)[0], 99);
    EXPECT_TRUE(b.empty());
}

TEST(Colour, GreyIsTheRoundedMeanOfTheChannels)
{
    // Builds one colour for each channel sum from 0 to 765 by filling red, then green, then blue.
    // For example, sum 300 gives 255, 45, 0, whose grey is 100.
    for (int sum = 0; sum <= 765; ++sum) {
        const auto red = std::uint8_t(std::min(sum, 255));
        const auto green = std::uint8_t(std::min(sum - red, 255));
        const auto blue = std::uint8_t(sum - red - green);
        const auto k = std::uint8_t(round_half_even((long double)sum / 3));
        ASSERT_EQ(grey_colour(make_color(red, green, blue)), make_color(k, k, k)) << sum;
    }
    EXPECT_EQ(grey_colour(make_color(255, 0, 0)), make_color(85, 85, 85));
}

TEST(Tfbitmap, FillWritesColourOnlyAndOpacityHelpersWriteAlphaOnly)
{
    Tfbitmap b(3, 2);
    b.fill_pixels(0, 0, 0, 7);
    // The fill reaches column 2 of row 0 and not column 0, and it keeps the alpha 7 set by
    // fill_pixels.
    b.fill_rect({1, 0, 3, 1}, make_color(10, 20, 30));
    const std::uint8_t expected_filled[4] = {30, 20, 10, 7};
    EXPECT_EQ(std::memcmp(b.pixel(2, 0), expected_filled, 4), 0);
    EXPECT_EQ(b.pixel(0, 0)[red_byte], 0);
    // make_opaque writes byte 3 only: the red set by fill_rect is still 10 afterwards.
    make_opaque(b);
    EXPECT_EQ(b.pixel(2, 1)[alpha_byte], 255);
    EXPECT_EQ(b.pixel(2, 0)[red_byte], 10);
    make_transparent(b);
    EXPECT_EQ(b.pixel(0, 1)[alpha_byte], 0);

    Tfbitmap one(1, 1);
    one.fill_pixels(1, 2, 3, 4);
    make_opaque(one);
    const std::uint8_t expected_one[4] = {1, 2, 3, 255};
    EXPECT_EQ(std::memcmp(one.pixel(0, 0), expected_one, 4), 0);
    Tfbitmap nothing;
    // An empty raster also goes through make_opaque; this call has no expectation beyond
    // returning.
    make_opaque(nothing);
}

TEST(Tfbitmap, HostileSizesAreRefused)
{
    const std::int64_t big = std::numeric_limits<std::int32_t>::max();
    // Negative sides, a side at the int32 maximum, a 70000 × 70000 area and one past
    // max_raster_side must each throw, while 0 × 0 passes.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {{-1, 5},  {5, -1},        {big, 1},
                                                           {1, big}, {70000, 70000}, {max_raster_side + 1, 1}};
    for (auto [w, h] : sizes)
        EXPECT_THROW(check_raster_size(w, h), velmora_error) << w << " x " << h;
    EXPECT_THROW(Tfbitmap(-3, 4), velmora_error);
    EXPECT_NO_THROW(check_raster_size(0, 0));
}

// Each byte depends on x and y, and alpha is 200 − x instead of 255, so swapped rows, swapped
// channels or dropped alpha show up in the comparisons.
Tfbitmap gradient(std::int32_t w, std::int32_t h)
{
    Tfbitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = std::uint8_t(x * 40);
            p[1] = std::uint8_t(y * 70);
            p[2] = std::uint8_t(x + y);
            p[3] = std::uint8_t(200 - x);
        }
    return b;
}

TEST(Bmp, ThirtyTwoBitRoundTripKeepsEveryByte)
{
    const Tfbitmap b = gradient(3, 2);
    // At 32 bits alpha is stored too, so the whole buffer must come back byte for byte.
    const Tfbitmap back = load_bmp(save_bmp(b, bmp_depth::bits32));
    ASSERT_EQ(back.width(), 3);
    ASSERT_EQ(back.height(), 2);
    EXPECT_EQ(std::memcmp(back.bits(), b.bits(), b.byte_size()), 0);
}

TEST(Bmp, TwentyFourBitStreamHasThePublishedLayout)
{
    const Tfbitmap b = gradient(3, 2);
    const std::vector<std::uint8_t> bytes = save_bmp(b, bmp_depth::bits24);
    // Rows of 9 bytes padded to 12, bottom row first.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    // Offset 28 is the header's bits-per-pixel field.
    EXPECT_EQ(bytes[28], 24);
    // Storage is bottom-up: the first stored row is image row 1 and the next is row 0.
    EXPECT_EQ(std::memcmp(&bytes[54], b.pixel(0, 1), 3), 0);
    EXPECT_EQ(std::memcmp(&bytes[54 + 12], b.pixel(0, 0), 3), 0);
    const Tfbitmap back = load_bmp(bytes);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(std::memcmp(back.pixel(x, y), b.pixel(x, y), 3), 0);
            // 24-bit data carries no alpha, so every loaded pixel gets alpha 255.
            EXPECT_EQ(back.pixel(x, y)[alpha_byte], 255);
        }
}

// Rows are packed and unpacked sixteen pixels at a time where the processor
// allows, the rest one by one: every width meets both parts.
TEST(Bmp, TwentyFourBitRowsOfEveryWidthRoundTrip)
{
    // Widths 1 to 40 cover rows shorter than sixteen pixels, exactly 16 and 32, every remainder
    // after them, and each of the four row-padding amounts.
    for (std::int32_t width = 1; width <= 40; ++width) {
        const Tfbitmap b = gradient(width, 3);
        const Tfbitmap back = load_bmp(save_bmp(b, bmp_depth::bits24));
        ASSERT_EQ(back.width(), width);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(std::memcmp(back.pixel(x, y), b.pixel(x, y), 3), 0) << width << ": " << x << "," << y;
                ASSERT_EQ(back.pixel(x, y)[alpha_byte], 255);
            }
    }
}

TEST(Bmp, DamagedStreamsFailCleanly)
{
    const std::vector<std::uint8_t> good = save_bmp(gradient(3, 2), bmp_depth::bits24);
    // Returns a copy of the good stream with the four bytes at offset replaced by value in host
    // byte order. The offsets are the header fields named beside each case.
    auto with = [&](std::size_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> bad = good;
        std::memcpy(&bad[offset], &value, 4);
        return bad;
    };
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {},
        std::vector<std::uint8_t>(good.begin(), good.end() - 1), // truncated pixels
        std::vector<std::uint8_t>(good.begin(), good.begin() + 30),
        with(18, 0x7FFFFFFF), // width
        with(22, 0x80000000), // height INT32_MIN
        with(18, 100000),     // claims more rows than present
        with(10, 0xFFFFFFF0), // pixel offset beyond the stream
        with(14, 0xFFFFFFFF), // header size
        with(30, 1),          // RLE8 compression
    };
    // Every case must end in velmora_error. The list holds an empty stream, two cut streams,
    // impossible sizes, an offset past the end, a bad header size and a compressed format.
    for (std::size_t i = 0; i < damaged.size(); ++i)
        EXPECT_THROW(load_bmp(damaged[i]), velmora_error) << "case " << i;
}

} // namespace
} // namespace velmora
