#pragma once

#include <chrono>
#include <cstdint>

namespace velmora {

// Seed 0 asks for a fresh picture each run: it is replaced by one from the clock.
inline std::uint32_t resolve_seed(std::uint32_t seed)
{
    if (seed != 0)
        return seed;
    const auto ticks = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::uint32_t(ticks ^ (ticks >> 32)) | 1u;
}

// SplitMix64's output function: spreads any change of z over all 64 bits.
inline std::uint64_t split_mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A seed made of a seed and a second number (a row), spread over all bits.
inline std::uint32_t mix_seed(std::uint32_t seed, std::uint32_t salt)
{
    return std::uint32_t(split_mix((std::uint64_t(seed) << 32 | salt) + 0x9E3779B97F4A7C15ull));
}

// The random numbers of the texture, distortion and light filters: SplitMix64,
// fixed here so that a given seed gives the same picture on every machine,
// and cheap enough to seed once per row.
class tfilter_random {
public:
    explicit tfilter_random(std::uint32_t seed) : state_(resolve_seed(seed)) { }

    // 0 <= r < k; 0 for k <= 0.
    std::int32_t below(std::int32_t k)
    {
        return k <= 0 ? 0 : std::int32_t((std::uint64_t(next()) * std::uint64_t(k)) >> 32);
    }
    // [0, 1).
    double real() { return next() * 0x1p-32; }

private:
    std::uint32_t next() { return std::uint32_t(split_mix(state_ += 0x9E3779B97F4A7C15ull) >> 32); }

    std::uint64_t state_;
};

} // namespace velmora
