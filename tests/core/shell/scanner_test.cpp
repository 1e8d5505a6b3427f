/*
 * Tests scanning through SANE's test backend. Each test constructs a tsane_test_backend whose
 * settings set up the one device, test:0, then lists sources or acquires a picture. Acquisition is
 * checked across grey and colour modes, depths 1, 8 and 16, and single- or three-pass transfer;
 * each must give the same 157 x 196 picture with known pixel values. An unknown device must raise
 * a velmora_error carrying the catalogue's key.
 */
#include "core/shell/scanner.h"

#include "core/document/error.h"
#include "test_support/sane_test_backend.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::tsane_test_backend;

// Reads the colour bytes through the named byte offsets and ignores alpha, so results compare as
// plain RGB triples.
trgb rgb_at(const Tfbitmap& picture, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = picture.pixel(x, y);
    return {p[red_byte], p[green_byte], p[blue_byte]};
}

TEST(Scanner, ListsTheConfiguredSources)
{
    const tsane_test_backend backend;
    const std::vector<tscan_source> sources = scan_sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].name, "test:0");
}

// Every layout the device may send comes out as the same picture.
TEST(Scanner, AcquiresGreyAndColourInEveryDepthAndPass)
{
    const std::string grid = "test-picture \"Grid\"\n";
    const std::string colours = "test-picture \"Color pattern\"\nmode Color\n";
    const trgb white{255, 255, 255}, black{0, 0, 0};
    for (const std::string& settings : {grid + "mode Gray\ndepth 1\n", grid + "mode Gray\ndepth 8\n",
                                        grid + "mode Gray\ndepth 16\n", grid + "mode Color\ndepth 16\n"}) {
        // Built inside the loop so that test.conf is rewritten with this iteration's mode and
        // depth before the picture is acquired.
        const tsane_test_backend backend(settings);
        const std::optional<Tfbitmap> picture = acquire_picture({});
        ASSERT_TRUE(picture) << settings;
        EXPECT_EQ(picture->width(), 157);
        EXPECT_EQ(picture->height(), 196);
        EXPECT_EQ(rgb_at(*picture, 0, 0), white) << settings;
        EXPECT_EQ(rgb_at(*picture, 20, 0), black) << settings;
        // Even a 1-bit grey scan must come out fully opaque.
        EXPECT_EQ(picture->pixel(20, 0)[alpha_byte], 255);
    }
    // Three-pass transfer sends red, green and blue as separate frames, which must merge into the
    // same pixels a single pass gives.
    for (const std::string& settings : {colours + "depth 8\n", colours + "depth 8\nthree-pass true\n"}) {
        const tsane_test_backend backend(settings);
        const std::optional<Tfbitmap> picture = acquire_picture("test:0");
        ASSERT_TRUE(picture) << settings;
        EXPECT_EQ(picture->width(), 157);
        EXPECT_EQ(picture->height(), 196);
        EXPECT_EQ(rgb_at(*picture, 0, 0), (trgb{85, 85, 85})) << settings;
        EXPECT_EQ(rgb_at(*picture, 1, 6), (trgb{255, 0, 0})) << settings;
        EXPECT_EQ(rgb_at(*picture, 1, 16), (trgb{0, 255, 0})) << settings;
        EXPECT_EQ(rgb_at(*picture, 1, 26), (trgb{0, 0, 255})) << settings;
    }
}

TEST(Scanner, FailuresCarryTheCataloguesKey)
{
    const tsane_test_backend backend;
    try {
        // Only test:0 is configured, so test:9 must throw. Returning normally, with or without a
        // picture, reaches FAIL.
        acquire_picture("test:9");
        FAIL() << "an unknown device was opened";
    } catch (const velmora_error& error) {
        EXPECT_EQ(error.key(), "@ch_scan_failed");
    }
}

} // namespace
} // namespace velmora
