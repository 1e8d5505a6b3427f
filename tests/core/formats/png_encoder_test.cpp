/*
 * Checks the PNG writer against its own decoder, against Pillow and ImageMagick where they are
 * installed, and against the size ImageMagick reaches on the same photograph. Two generators make
 * test pictures: a noisy gradient large enough to be compressed in several bands, and a drawing of
 * sixteen colours. A random raster with mixed alpha covers transparency. Each external check runs
 * only when its tool is found, so the tests also pass on machines without them.
 */
#include "core/formats/output_formats.h"

#include "core/formats/file_io.h"
#include "core/formats/picture_codecs.h"
#include "format_test_support.h"
#include "tests/core/test_support/raster_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora {
namespace {

using namespace velmora::test;

// Smooth light with a grain of noise, as photographs have: large enough that
// the encoder compresses it in several bands.
Tfbitmap grainy_photo(std::int32_t w, std::int32_t h)
{
    Tfbitmap b(w, h);
    std::uint32_t seed = 12345;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // A linear congruential step. Its top three bits minus 4 give a grain from -4 to 3,
            // which blue takes doubled, so neighbouring pixels differ slightly as in a photograph.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            std::uint8_t* p = b.pixel(x, y);
            p[red_byte] = std::uint8_t(std::clamp(x * 200 / w + grain + 20, 0, 255));
            p[green_byte] = std::uint8_t(std::clamp(y * 200 / h + grain + 30, 0, 255));
            p[blue_byte] = std::uint8_t(std::clamp((x + y) * 100 / (w + h) + 2 * grain + 80, 0, 255));
            p[alpha_byte] = 255;
        }
    return b;
}

Tfbitmap sixteen_colours(std::int32_t w, std::int32_t h)
{
    Tfbitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // Tiles of 7 columns by 5 rows cycle through sixteen indices. For example, pixel (14,
            // 5) has i = 2 + 1 = 3, giving red 48, green 228 and blue 9, so the whole picture
            // holds at most sixteen distinct colours.
            const int i = (x / 7 + y / 5) % 16;
            std::uint8_t* p = b.pixel(x, y);
            p[red_byte] = std::uint8_t(i * 16), p[green_byte] = std::uint8_t(255 - i * 9),
            p[blue_byte] = std::uint8_t(i * i);
            p[alpha_byte] = 255;
        }
    return b;
}

std::string pillow_rgb(const std::string& file)
{
    // Runs Python with Pillow, which converts the file to RGB and writes the raw bytes to standard
    // output, for a byte-for-byte comparison with rgb_bytes of the source picture.
    return run_command(std::string(system_python) +
                       " -c \"import sys; from PIL import Image; "
                       "sys.stdout.buffer.write(Image.open('" +
                       file + "').convert('RGB').tobytes())\"");
}

TEST(PngEncoder, EveryKindDecodesToItsPixels)
{
    const Tfbitmap photo = grainy_photo(1600, 1000);
    const Tfbitmap drawing = sixteen_colours(300, 200);
    const Tfbitmap with_alpha = random_raster(97, 61, 5, talpha::mixed);
    const struct {
        const char* name;
        const Tfbitmap& picture;
        std::vector<std::uint8_t> file;
        tcompared compared;
    } cases[] = {
        {"true colour in bands", photo, build_png(photo, {}), tcompared::bgr},
        {"exact palette", drawing, build_png(drawing, {false, false, true, 0}), tcompared::bgr},
        {"quick, with alpha", with_alpha, build_png_with_alpha(with_alpha), tcompared::bgra},
    };
    scratch_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoded bytes must first decode with our own reader; the external readers then see
        // the same bytes written to disk.
        EXPECT_TRUE(same_pixels(decode_png(c.file), c.picture, c.compared));
        const std::string file = folder.file("p.png");
        write_file_atomically(file, c.file);
        if (have_pillow()) {
            EXPECT_EQ(pillow_rgb(file), rgb_bytes(c.picture));
        }
        if (have_program(imagemagick)) {
            // Standard error is merged into the captured output, so any message from ImageMagick
            // makes the comparison fail and shows up in the failure text.
            EXPECT_EQ(run_command(std::string(imagemagick) + " '" + file + "' -depth 8 rgb:- 2>&1"),
                      rgb_bytes(c.picture));
        }
    }
}

// ImageMagick at quality 95 writes with zlib's level 9 and the adaptive row
// filters: the smallest files the usual tools make.
TEST(PngEncoder, NoLargerThanZlibsBest)
{
    if (!have_program(imagemagick))
        GTEST_SKIP() << "ImageMagick not installed";
    const Tfbitmap photo = grainy_photo(1600, 1000);
    scratch_folder folder;
    write_file_atomically(folder.file("photo.rgb"), [&] {
        const std::string rgb = rgb_bytes(photo);
        return std::vector<std::uint8_t>(rgb.begin(), rgb.end());
    }());
    // The -size must match grainy_photo's 1600 x 1000, because a raw RGB file carries no
    // dimensions of its own.
    run_command(std::string(imagemagick) + " -size 1600x1000 -depth 8 rgb:'" + folder.file("photo.rgb") +
                "' -quality 95 '" + folder.file("zlib.png") + "'");
    const auto reference = std::filesystem::file_size(folder.file("zlib.png"));
    // A zero-sized reference means the conversion produced nothing, so the size comparison below
    // would say nothing about the encoder.
    ASSERT_GT(reference, 0u);
    EXPECT_LE(build_png(photo, {}).size(), reference);
}

} // namespace
} // namespace velmora
