#include "core/tools/coverage_rows.h"

#include "core/document/tfbitmap.h"

#include <cstring>

namespace velmora {

namespace {

// Sixteen pixels go through together, each channel in float lanes. A lane
// does mix_channel's operations in mix_channel's order (product, then sum,
// then round_even's shift), and float lanes round as scalar floats do, so the
// bytes are the scalar rule's. That holds only while no product and sum are
// fused into one step with a single rounding: this file is built with
// contraction off, whichever compiler and instruction set.
constexpr int lanes = 16;
using vbyte = std::uint8_t __attribute__((vector_size(lanes)));
using vint = std::int32_t __attribute__((vector_size(lanes * sizeof(std::int32_t))));
using vuint = std::uint32_t __attribute__((vector_size(lanes * sizeof(std::uint32_t))));
using vfloat = float __attribute__((vector_size(lanes * sizeof(float))));

// Channel byte `shift / 8` of each pixel moved toward `colour` by s, rounded.
// Vectors travel by reference: by value their calling convention would
// depend on the instruction set.
[[gnu::always_inline]] inline void mix_lanes(const vuint& pixels, int shift, float colour, const vfloat& s, vuint& out)
{
    const vfloat v = __builtin_convertvector(vint((pixels >> shift) & 255), vfloat);
    constexpr float round_shift = 12582912.0f; // round_even's 1.5 * 2^23
    const vfloat mixed = v + (colour - v) * s;
    // The mix lies in 0..255, and its sum with the shift holds it rounded in
    // the low bits.
    out = (vuint(mixed + round_shift) & 255) << shift;
}

// Paints 16 pixels; `grey` is read only when `graded`.
template <bool graded>
[[gnu::always_inline]] inline void paint_lanes(const tcoverage_paint& paint, std::uint8_t* pixels,
                                               const std::uint8_t* grey)
{
    vuint painted = vuint{} - 1;
    vfloat s = vfloat{} + paint.opacity;
    if constexpr (graded) {
        vbyte levels;
        std::memcpy(&levels, grey, sizeof levels);
        const vint level = __builtin_convertvector(levels, vint);
        painted = vuint(level != 0);
        // As opacity * float(grey) / 255.
        s = __builtin_convertvector(level, vfloat) * paint.opacity / 255.0f;
    }
    vuint p;
    std::memcpy(&p, pixels, sizeof p);
    constexpr int alpha_shift = 8 * alpha_byte;
    vuint blue, green, red;
    mix_lanes(p, 8 * blue_byte, float(paint.colour[0]), s, blue);
    mix_lanes(p, 8 * green_byte, float(paint.colour[1]), s, green);
    mix_lanes(p, 8 * red_byte, float(paint.colour[2]), s, red);
    const std::uint32_t exact = std::uint32_t(paint.colour[0]) << (8 * blue_byte) |
                                std::uint32_t(paint.colour[1]) << (8 * green_byte) |
                                std::uint32_t(paint.colour[2]) << (8 * red_byte);
    const vuint transparent = vuint((p >> alpha_shift) == 0);
    const vuint colour = (exact & transparent) | ((blue | green | red) & ~transparent);
    vuint alpha = p & (255u << alpha_shift);
    if (paint.alpha_allowed)
        mix_lanes(p, alpha_shift, 255.0f, s, alpha);
    const vuint out = ((colour | alpha) & painted) | (p & ~painted);
    std::memcpy(pixels, &out, sizeof out);
}

template <bool graded>
[[gnu::always_inline]] inline void paint_row_body(const tcoverage_paint& paint, std::uint8_t* pixels,
                                                  const std::uint8_t* grey, std::int32_t count)
{
    std::int32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        if constexpr (graded) {
            // Most of a mask's blocks are empty.
            std::uint64_t halves[2];
            std::memcpy(halves, grey + i, sizeof halves);
            if ((halves[0] | halves[1]) == 0)
                continue;
        }
        paint_lanes<graded>(paint, pixels + 4 * std::size_t(i), grey + i);
    }
    if (i == count)
        return;
    // The last few pixels go through a block of their own, its other lanes unpainted.
    const auto rest = std::size_t(count - i);
    std::uint8_t block[4 * lanes] = {}, block_grey[lanes] = {};
    std::memcpy(block, pixels + 4 * std::size_t(i), 4 * rest);
    if constexpr (graded)
        std::memcpy(block_grey, grey + i, rest);
    paint_lanes<graded>(paint, block, block_grey);
    std::memcpy(pixels + 4 * std::size_t(i), block, 4 * rest);
}

[[gnu::always_inline]] inline void paint_row(const tcoverage_paint& paint, std::uint8_t* pixels,
                                             const std::uint8_t* grey, std::int32_t count)
{
    if (grey)
        paint_row_body<true>(paint, pixels, grey, count);
    else
        paint_row_body<false>(paint, pixels, grey, count);
}

void paint_row_portable(const tcoverage_paint& paint, std::uint8_t* pixels, const std::uint8_t* grey,
                        std::int32_t count)
{
    paint_row(paint, pixels, grey, count);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void paint_row_avx2(const tcoverage_paint& paint, std::uint8_t* pixels,
                                            const std::uint8_t* grey, std::int32_t count)
{
    paint_row(paint, pixels, grey, count);
}

[[gnu::target("avx512f,avx512bw")]] void paint_row_avx512(const tcoverage_paint& paint, std::uint8_t* pixels,
                                                          const std::uint8_t* grey, std::int32_t count)
{
    paint_row(paint, pixels, grey, count);
}
#endif

} // namespace

tcoverage_row_painter coverage_row_painter(tkernel_set set)
{
#if defined(__x86_64__)
    return kernel_for(set, paint_row_portable, paint_row_avx2, paint_row_avx512);
#else
    (void)set;
    return paint_row_portable;
#endif
}

} // namespace velmora
