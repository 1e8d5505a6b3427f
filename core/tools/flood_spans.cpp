#include "core/tools/flood_spans.h"

#include "core/document/rounding.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

bool tflood_match::operator()(std::uint32_t pixel) const
{
    int difference = 0;
    for (int shift = 0; shift < 32; shift += 8)
        if ((channels >> shift) & 0xFF)
            difference = std::max(difference, std::abs(int((pixel >> shift) & 0xFF) - int((seed >> shift) & 0xFF)));
    return difference < tolerance && !(excludes_fill && pixel == fill);
}

std::int32_t tolerance_threshold(std::int32_t percent)
{
    return std::int32_t(round_half_even((long double)percent * 255 / 100));
}

namespace {

// Sets the bits of the matching pixels among the row's columns first..end-1.
void match_pixels(const std::uint8_t* row, std::int32_t first, std::int32_t end, const tflood_match& match,
                  std::uint64_t* bits)
{
    for (std::int32_t x = first; x < end; ++x) {
        std::uint32_t word = 0;
        std::memcpy(&word, row + 4 * std::size_t(x), 4);
        if (match(word))
            bits[x >> 6] |= std::uint64_t(1) << (x & 63);
    }
}

void match_row_portable(const std::uint8_t* pixels, std::int32_t width, const tflood_match& match, std::uint64_t* bits)
{
    match_pixels(pixels, 0, width, match, bits);
}

#if defined(__x86_64__)
// Eight pixels a step: the bytes' distances from the seed by saturated
// differences, those beyond tolerance - 1 flagged, one bit per pixel whose
// compared bytes are all within it and which is not the fill colour.
[[gnu::target("avx2")]] void match_row_avx2(const std::uint8_t* pixels, std::int32_t width, const tflood_match& match,
                                            std::uint64_t* bits)
{
    if (match.tolerance <= 0)
        return;
    const __m256i seed = _mm256_set1_epi32(std::int32_t(match.seed));
    const __m256i fill = _mm256_set1_epi32(std::int32_t(match.fill));
    const __m256i channels = _mm256_set1_epi32(std::int32_t(match.channels));
    const __m256i limit = _mm256_set1_epi8(char(match.tolerance - 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i excluded = match.excludes_fill ? _mm256_set1_epi32(-1) : zero;
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * std::size_t(x)));
        const __m256i distance = _mm256_or_si256(_mm256_subs_epu8(p, seed), _mm256_subs_epu8(seed, p));
        const __m256i beyond = _mm256_and_si256(_mm256_subs_epu8(distance, limit), channels);
        const __m256i within = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpeq_epi32(p, fill), excluded),
                                                   _mm256_cmpeq_epi32(beyond, zero));
        const auto mask = std::uint64_t(std::uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(within))));
        bits[x >> 6] |= mask << (x & 63);
    }
    // GCC leaves the upper register halves dirty across the tail call to the
    // plain code, which then slows every later SSE instruction of the program.
    _mm256_zeroupper();
    match_pixels(pixels, x, width, match, bits);
}

// Sixteen pixels a step, the same test with the pixel bits straight from mask
// registers.
[[gnu::target("avx512f,avx512bw")]] void match_row_avx512(const std::uint8_t* pixels, std::int32_t width,
                                                          const tflood_match& match, std::uint64_t* bits)
{
    if (match.tolerance <= 0)
        return;
    const __m512i seed = _mm512_set1_epi32(std::int32_t(match.seed));
    const __m512i fill = _mm512_set1_epi32(std::int32_t(match.fill));
    const __m512i channels = _mm512_set1_epi32(std::int32_t(match.channels));
    const __m512i limit = _mm512_set1_epi8(char(match.tolerance - 1));
    const __mmask16 excluded = match.excludes_fill ? 0xFFFF : 0;
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i p = _mm512_loadu_si512(pixels + 4 * std::size_t(x));
        const __m512i distance = _mm512_or_si512(_mm512_subs_epu8(p, seed), _mm512_subs_epu8(seed, p));
        const __mmask16 beyond = _mm512_test_epi32_mask(_mm512_subs_epu8(distance, limit), channels);
        const __mmask16 filled = _mm512_mask_cmpeq_epi32_mask(excluded, p, fill);
        bits[x >> 6] |= std::uint64_t(std::uint16_t(~(beyond | filled))) << (x & 63);
    }
    _mm256_zeroupper();
    match_pixels(pixels, x, width, match, bits);
}
#endif

} // namespace

tmatch_row match_row_for(tkernel_set set)
{
#if defined(__x86_64__)
    return kernel_for(set, match_row_portable, match_row_avx2, match_row_avx512);
#else
    (void)set;
    return match_row_portable;
#endif
}

namespace {

// The pixels the fill may still enter, one bit per target pixel: a row's bits
// are its match test, taken when the fill first reaches the row (before it
// paints there), and painting a span clears them, so a visited pixel is
// closed. Each row has one spare bit past its end, always clear.
class topen_pixels {
public:
    topen_pixels(const Tfbitmap& bitmap, const tflood_match& match, tmatch_row match_row)
        : bitmap_(bitmap), match_(match), match_row_(match_row), words_(std::size_t(bitmap.width()) / 64 + 1),
          bits_(words_ * std::size_t(bitmap.height()), 0), tested_(std::size_t(bitmap.height()), false)
    {
    }

    std::uint64_t* row(std::int32_t y)
    {
        std::uint64_t* bits = bits_.data() + words_ * std::size_t(y);
        if (!tested_[std::size_t(y)]) {
            tested_[std::size_t(y)] = true;
            match_row_(bitmap_.row(y), bitmap_.width(), match_, bits);
        }
        return bits;
    }

    static bool open(const std::uint64_t* bits, std::int32_t x) { return (bits[x >> 6] >> (x & 63)) & 1; }

    static void close(std::uint64_t* bits, std::int32_t left, std::int32_t right)
    {
        for (std::int32_t x = left; x <= right;) {
            const std::int32_t end = std::min(right + 1, (x | 63) + 1);
            const std::uint64_t span =
                end - x == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (end - x)) - 1) << (x & 63);
            bits[x >> 6] &= ~span;
            x = end;
        }
    }

    // The first closed pixel at or right of x (the row's spare bit at the latest).
    static std::int32_t closed_from(const std::uint64_t* bits, std::int32_t x)
    {
        std::size_t i = std::size_t(x) >> 6;
        std::uint64_t word = ~bits[i] & (~std::uint64_t(0) << (x & 63));
        while (!word)
            word = ~bits[++i];
        return std::int32_t(i * 64 + std::size_t(std::countr_zero(word)));
    }

    // The last pixel at or left of x whose bit is `value`, -1 when none.
    static std::int32_t last_at_or_before(const std::uint64_t* bits, std::int32_t x, bool value)
    {
        if (x < 0)
            return -1;
        const std::uint64_t flip = value ? 0 : ~std::uint64_t(0);
        std::size_t i = std::size_t(x) >> 6;
        std::uint64_t word = (bits[i] ^ flip) & (~std::uint64_t(0) >> (63 - (x & 63)));
        while (!word) {
            if (i == 0)
                return -1;
            word = bits[--i] ^ flip;
        }
        return std::int32_t(i * 64 + 63 - std::size_t(std::countl_zero(word)));
    }

private:
    const Tfbitmap& bitmap_;
    tflood_match match_;
    tmatch_row match_row_;
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
    std::vector<bool> tested_;
};

} // namespace

void walk_flood_spans(const Tfbitmap& bitmap, tpoint seed, const tflood_match& match, tkernel_set set,
                      const tflood_span& visit)
{
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    if (seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height)
        return;
    topen_pixels open(bitmap, match, match_row_for(set));
    std::vector<tpoint> pending;
    // A point pushed twice (from the rows above and below) is visited once.
    const auto span_at = [&](tpoint point) {
        const std::int32_t y = point.y;
        std::uint64_t* bits = open.row(y);
        const std::int32_t right = topen_pixels::closed_from(bits, point.x + 1) - 1;
        const std::int32_t left = topen_pixels::last_at_or_before(bits, point.x - 1, false) + 1;
        topen_pixels::close(bits, left, right);
        visit(y, left, right);
        // Each run of open pixels next to the span is pushed once, by its
        // rightmost pixel.
        for (const std::int32_t row : {y - 1, y + 1}) {
            if (row < 0 || row >= height)
                continue;
            const std::uint64_t* next = open.row(row);
            for (std::int32_t x = right;;) {
                const std::int32_t run_right = topen_pixels::last_at_or_before(next, x, true);
                if (run_right < left)
                    break;
                pending.push_back({run_right, row});
                x = topen_pixels::last_at_or_before(next, run_right, false);
            }
        }
    };
    span_at(seed);
    while (!pending.empty()) {
        const tpoint point = pending.back();
        pending.pop_back();
        if (topen_pixels::open(open.row(point.y), point.x))
            span_at(point);
    }
}

} // namespace velmora
