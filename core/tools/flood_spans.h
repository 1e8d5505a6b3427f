#pragma once

#include "core/document/document.h"
#include "core/document/kernel_set.h"

#include <cstdint>
#include <functional>

namespace velmora {

// The match test of the flood fill and the magic wand: every compared byte
// within the tolerance of the seed's (strictly), and, when `excludes_fill`,
// not the fill colour itself.
struct tflood_match {
    std::uint32_t seed = 0;
    std::uint32_t fill = 0;
    std::uint32_t channels = 0xFFFFFFFFu; // the bytes compared
    std::int32_t tolerance = 0;
    bool excludes_fill = true;

    bool operator()(std::uint32_t pixel) const;
};

// The tolerance of the fill and the wand as their options give it (percent)
// on the byte scale: round(percent * 255 / 100).
std::int32_t tolerance_threshold(std::int32_t percent);

// Sets bit x of `bits` for each pixel x of the row that matches.
using tmatch_row = void (*)(const std::uint8_t* pixels, std::int32_t width, const tflood_match& match,
                            std::uint64_t* bits);

// The row test of the kernel set asked for; every set sets the same bits.
tmatch_row match_row_for(tkernel_set set);

// Called for each span of the region, its pixels left..right of row y.
using tflood_span = std::function<void(std::int32_t y, std::int32_t left, std::int32_t right)>;

// Walks the 4-connected region of matching pixels around `seed` (taken
// whatever its colour) one horizontal span at a time, each pixel once. A
// row is tested when the walk first reaches it, before any span of it is
// visited, so a visit may change the pixels of its own span. Nothing is
// visited when the seed lies outside the bitmap.
void walk_flood_spans(const Tfbitmap& bitmap, tpoint seed, const tflood_match& match, tkernel_set set,
                      const tflood_span& visit);

} // namespace velmora
