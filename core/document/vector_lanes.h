#pragma once

#include <cstdint>

namespace velmora {

// Pixels are sampled in runs of this many: positions, weights and mixing are
// whole vectors, which the compiler maps onto the registers it has.
constexpr std::int32_t run_lanes = 16;
using vdoubles = double __attribute__((vector_size(run_lanes * sizeof(double))));
using vfloats = float __attribute__((vector_size(run_lanes * sizeof(float))));
using vints = std::int32_t __attribute__((vector_size(run_lanes * sizeof(std::int32_t))));
using vwords = std::uint32_t __attribute__((vector_size(run_lanes * sizeof(std::uint32_t))));
using vlongs = std::int64_t __attribute__((vector_size(run_lanes * sizeof(std::int64_t))));

} // namespace velmora
