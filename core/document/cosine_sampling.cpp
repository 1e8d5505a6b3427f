#include "core/document/cosine_sampling.h"

#include "core/document/vector_lanes.h"

#include <array>
#include <cstring>
#include <numbers>

// AVX-512 brings fused multiply-adds, which would round the mixes
// differently from the plain single precision rule.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

namespace velmora {

namespace {

// Cosine interpolation of run_lanes pixels at real positions (0 <= x <=
// width - 1, the same for y): each axis mixes its two neighbours by
// (1 - cos(pi f)) / 2 in single precision, and the result is rounded; all
// four bytes are written.
[[gnu::always_inline]] inline void sample_cosine_lanes(const Tfbitmap& source, const double* xs, const double* ys,
                                                       std::uint8_t* out)
{
    vdoubles position[2];
    std::memcpy(&position[0], xs, sizeof position[0]);
    std::memcpy(&position[1], ys, sizeof position[1]);
    vints near[2];
    vints far[2];
    vfloats weight[2];
    const std::int32_t last[2] = {source.width() - 1, source.height() - 1};
    for (int axis = 0; axis < 2; ++axis) {
        near[axis] = __builtin_convertvector(position[axis], vints);
        far[axis] = near[axis] + 1 > last[axis] ? vints{} + last[axis] : near[axis] + 1;
        // (1 - cos(pi f)) / 2 written as (1 + sin(pi (f - 1/2))) / 2 with the
        // sine's series to the eleventh power: within a unit of the last
        // place of a float on 0..1.
        const vfloats fraction =
            __builtin_convertvector(position[axis] - __builtin_convertvector(near[axis], vdoubles), vfloats);
        const vfloats u = std::numbers::pi_v<float> * (fraction - 0.5f);
        const vfloats u2 = u * u;
        const vfloats sine =
            u * (1 + u2 * (-1 / 6.0f +
                           u2 * (1 / 120.0f + u2 * (-1 / 5040.0f + u2 * (1 / 362880.0f - u2 * (1 / 39916800.0f))))));
        weight[axis] = 0.5f + 0.5f * sine;
    }
    const vints top_row = near[1] * source.width();
    const vints bottom_row = far[1] * source.width();
    const std::uint8_t* bits = source.bits();
    vwords corner[4];
    for (int k = 0; k < run_lanes; ++k) {
        const std::int32_t index[4] = {top_row[k] + near[0][k], top_row[k] + far[0][k], bottom_row[k] + near[0][k],
                                       bottom_row[k] + far[0][k]};
        for (int c = 0; c < 4; ++c) {
            std::uint32_t word = 0;
            std::memcpy(&word, bits + 4 * std::size_t(index[c]), 4);
            corner[c][k] = word;
        }
    }
    vwords result{};
    for (unsigned shift = 0; shift < 32; shift += 8) {
        vfloats value[4];
        for (int c = 0; c < 4; ++c)
            value[c] = __builtin_convertvector((corner[c] >> shift) & 255u, vfloats);
        const vfloats top = value[0] + (value[1] - value[0]) * weight[0];
        const vfloats bottom = value[2] + (value[3] - value[2]) * weight[0];
        // Adding 1.5 * 2^23 leaves the float rounded to a whole number, halves to even.
        constexpr float whole = 0x1.8p23f;
        const vfloats rounded = (top + (bottom - top) * weight[1] + whole) - whole;
        result |= __builtin_convertvector(rounded, vwords) << shift;
    }
    std::memcpy(out, &result, sizeof result);
}

[[gnu::always_inline]] inline void sample_cosine_body(const Tfbitmap& source, const double* xs, const double* ys,
                                                      std::int32_t count, std::uint8_t* out)
{
    std::int32_t i = 0;
    for (; i + run_lanes <= count; i += run_lanes)
        sample_cosine_lanes(source, xs + i, ys + i, out + 4 * i);
    if (i == count)
        return;
    // The last few go through full lanes, the rest of them at the top left corner.
    std::array<double, run_lanes> tail_x{};
    std::array<double, run_lanes> tail_y{};
    std::array<std::uint8_t, 4 * run_lanes> tail_out;
    std::copy(xs + i, xs + count, tail_x.begin());
    std::copy(ys + i, ys + count, tail_y.begin());
    sample_cosine_lanes(source, tail_x.data(), tail_y.data(), tail_out.data());
    std::memcpy(out + 4 * i, tail_out.data(), 4 * std::size_t(count - i));
}

void sample_cosine_portable(const Tfbitmap& source, const double* xs, const double* ys, std::int32_t count,
                            std::uint8_t* out)
{
    sample_cosine_body(source, xs, ys, count, out);
}

#if defined(__x86_64__)
[[gnu::target("avx512f,avx512bw")]] void sample_cosine_avx512(const Tfbitmap& source, const double* xs,
                                                              const double* ys, std::int32_t count, std::uint8_t* out)
{
    sample_cosine_body(source, xs, ys, count, out);
}

[[gnu::target("avx2")]] void sample_cosine_avx2(const Tfbitmap& source, const double* xs, const double* ys,
                                                std::int32_t count, std::uint8_t* out)
{
    sample_cosine_body(source, xs, ys, count, out);
}
#endif

} // namespace

void sample_cosine(const Tfbitmap& source, const double* xs, const double* ys, std::int32_t count, std::uint8_t* out,
                   tkernel_set set)
{
#if defined(__x86_64__)
    kernel_for(set, sample_cosine_portable, sample_cosine_avx2, sample_cosine_avx512)(source, xs, ys, count, out);
#else
    (void)set;
    sample_cosine_portable(source, xs, ys, count, out);
#endif
}

} // namespace velmora
