#pragma once

#include "core/document/kernel_set.h"
#include "core/document/tfbitmap.h"

#include <cstdint>

namespace velmora {

// Cosine interpolation of `source` at the real positions (xs[i], ys[i]), each
// inside the picture, for `count` pixels into out, four bytes each: each
// axis mixes its two neighbours by (1 - cos(pi f)) / 2 in single precision
// and the result is rounded. Every kernel set gives the same bytes.
void sample_cosine(const Tfbitmap& source, const double* xs, const double* ys, std::int32_t count, std::uint8_t* out,
                   tkernel_set set = tkernel_set::best);

} // namespace velmora
