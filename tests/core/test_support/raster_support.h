#pragma once

// Rasters for the tests: random ones from a seed, solid ones, and the one
// comparison of pixels, which says where and how much two rasters differ.

#include "core/document/tfbitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace velmora::test {

enum class talpha : std::uint8_t {
    random, // any byte
    opaque, // 255
    mixed,  // a third 0, a third 255 and a third any byte: the cases compositing tells apart
};

// Draws from `random`, so that several rasters can come from one stream.
inline Tfbitmap random_raster(std::mt19937& random, std::int32_t width, std::int32_t height,
                              talpha alpha = talpha::random)
{
    Tfbitmap raster(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t bits = random();
            std::uint8_t* p = raster.pixel(x, y);
            p[blue_byte] = std::uint8_t(bits);
            p[green_byte] = std::uint8_t(bits >> 8);
            p[red_byte] = std::uint8_t(bits >> 16);
            p[alpha_byte] = std::uint8_t(bits >> 24);
            if (alpha == talpha::opaque)
                p[alpha_byte] = 255;
            else if (alpha == talpha::mixed && p[alpha_byte] % 3 != 2)
                p[alpha_byte] = p[alpha_byte] % 3 == 0 ? 0 : 255;
        }
    return raster;
}

inline Tfbitmap random_raster(std::int32_t width, std::int32_t height, std::uint32_t seed,
                              talpha alpha = talpha::random)
{
    std::mt19937 random(seed);
    return random_raster(random, width, height, alpha);
}

inline Tfbitmap solid_raster(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint8_t green,
                             std::uint8_t red, std::uint8_t alpha = 255)
{
    Tfbitmap raster(width, height);
    raster.fill_pixels(blue, green, red, alpha);
    return raster;
}

enum class tcompared : std::uint8_t {
    bgra,
    bgr, // alpha left out
};

// Equal sizes and, at every pixel, compared bytes no further apart than
// `tolerance`. A failure names the first differing pixel with both values
// and how many pixels differ.
inline ::testing::AssertionResult same_pixels(const Tfbitmap& a, const Tfbitmap& b,
                                              tcompared compared = tcompared::bgra, int tolerance = 0)
{
    if (a.width() != b.width() || a.height() != b.height())
        return ::testing::AssertionFailure()
               << "sizes differ: " << a.width() << "x" << a.height() << " vs " << b.width() << "x" << b.height();
    const int bytes = compared == tcompared::bgra ? 4 : 3;
    std::int64_t differing = 0;
    std::int32_t first_x = 0, first_y = 0;
    for (std::int32_t y = 0; y < a.height(); ++y)
        for (std::int32_t x = 0; x < a.width(); ++x)
            for (int c = 0; c < bytes; ++c) {
                const int difference = int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]);
                if (difference > tolerance || difference < -tolerance) {
                    if (differing++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                    break;
                }
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const auto bgra = [](const std::uint8_t* p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    };
    return ::testing::AssertionFailure() << differing << " of " << std::int64_t(a.width()) * a.height()
                                         << " pixels differ; the first at (" << first_x << ", " << first_y << "): BGRA "
                                         << bgra(a.pixel(first_x, first_y)) << " vs "
                                         << bgra(b.pixel(first_x, first_y));
}

} // namespace velmora::test
