#pragma once

#include "core/document/tfbitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velmora::bench {

// Times a reference program (ImageMagick, libvips, bzip2) in the benchmark's
// loop, the command exactly as given; a program that is missing or fails
// skips the case with the command in the message.
inline void run_external(benchmark::State& state, const std::string& command)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
}

// Smooth light and shade with grain, as a photograph has: a flood fill or a
// magic wand at 32 % spreads over large parts of it and stops at its darker
// bands.
inline Tfbitmap photo_like(std::int32_t width, std::int32_t height)
{
    Tfbitmap b(width, height);
    std::mt19937 random(3);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* p = b.row(y);
        for (std::int32_t x = 0; x < width; ++x, p += 4) {
            const double light = 128 + 100 * std::sin(x / 350.0) * std::cos(y / 260.0);
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(std::clamp(light + double(random() % 25) - 12 + 8 * c, 0.0, 255.0));
            p[alpha_byte] = 255;
        }
    }
    return b;
}

// Writes the colours of a raster as a binary PPM, for the reference programs to read.
inline void write_ppm(const Tfbitmap& bitmap, const std::string& path)
{
    std::ofstream ppm(path, std::ios::binary);
    ppm << "P6\n" << bitmap.width() << ' ' << bitmap.height() << "\n255\n";
    std::vector<char> row(std::size_t(bitmap.width()) * 3);
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(3 * x + c)] = char(bitmap.pixel(x, y)[red_byte - c]);
        ppm.write(row.data(), std::streamsize(row.size()));
    }
}

} // namespace velmora::bench
