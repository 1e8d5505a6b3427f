#pragma once

#include "core/document/document.h"
#include "test_support/raster_support.h"

#include <cstdint>
#include <random>

namespace velmora::test {

// A selection raster with random coverage, a third of it 0 and a third 255.
inline tselection random_selection(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                                   std::uint32_t seed)
{
    tselection selection;
    selection.left = left;
    selection.top = top;
    selection.mask.set_size(width, height);
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pick = random() % 3;
            const auto c = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : random() & 255);
            std::uint8_t* p = selection.mask.pixel(x, y);
            p[0] = p[1] = p[2] = c;
            p[3] = 255;
        }
    return selection;
}

// A document with a random background and a random upper layer at (left, top).
inline tdocument two_layer_document(std::int32_t left, std::int32_t top, std::uint32_t seed)
{
    tdocument doc = create_document("test");
    add_background(doc, random_raster(24, 18, seed), "background");
    add_layer(doc, random_raster(13, 11, seed + 1), "layer", 255, left, top, normal);
    return doc;
}

} // namespace velmora::test
