#pragma once

#include <cstdint>

namespace velmora {

// round_half_even at pixel-loop speed, for values well inside ±2^22 (floats)
// or ±2^51 (doubles): adding and taking away 1.5 times the power of two
// whose unit is 1 leaves the processor's own rounding (to nearest, ties to
// even, which nothing in the program changes) to do the work, inline and in
// vector registers, where lrint would be a library call per value.
inline float round_even(float value)
{
    constexpr float shift = 12582912.0f; // 1.5 * 2^23
    return (value + shift) - shift;
}

inline double round_even(double value)
{
    constexpr double shift = 6755399441055744.0; // 1.5 * 2^52
    return (value + shift) - shift;
}

// A channel value 0..255 from a single-precision intermediate.
inline std::uint8_t round_channel(float value)
{
    return std::uint8_t(round_even(value));
}

} // namespace velmora
