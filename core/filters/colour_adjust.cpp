/*
 * Colour adjustments on 32-bit pixels: brightness and contrast, channel shifts and colour balance,
 * HSV offsets, invert, desaturate, grey removal, and a hue preview strip. The integer routines
 * mul_div, rgb_to_hsv and hsv_to_rgb define the results. Lane-based row functions (GCC vectors,
 * AVX2, AVX-512) are picked at run time and compute the same integers for whole bitmaps, split by
 * parallel_rows. With a selection, map_pixels visits only the selection's extent on the target and
 * mixes each mapped colour with the original by the mask's coverage. Most mappings change only the
 * three colour bytes and leave alpha as read.
 */
#include "core/filters/colour_adjust.h"

#include "core/document/parallel.h"
#include "core/document/rounding.h"
#include "core/filters/filter_framework.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

// Rounds a * b / c to the nearest integer, halves away from zero, using a 64-bit product so 32-bit
// inputs cannot overflow the multiplication.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c)
{
    const std::int64_t product = std::int64_t(a) * b;
    // floor(|p| / |c| + 1/2) computed in integers; e.g. a = 5, b = 1, c = 2 gives (10 + 2) / 4 =
    // 3, and a = -5 gives -3 through the sign test below.
    const std::int64_t magnitude = (2 * std::llabs(product) + std::llabs(c)) / (2 * std::llabs(std::int64_t(c)));
    return std::int32_t((product < 0) != (c < 0) ? -magnitude : magnitude);
}

// Integer HSV with hue 0..359, saturation and value 0..255; saturation is round(delta * 255 / max)
// and hue is computed in 60-degree steps from the maximal channel.
thsv rgb_to_hsv(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    const std::int32_t value = std::max({red, green, blue});
    const std::int32_t delta = value - std::min({red, green, blue});
    thsv hsv{0, value > 0 ? mul_div(delta, 255, value) : 0, value};
    // Saturation is 0 only when delta is 0, so returning here also keeps the divisions by delta
    // below from seeing zero.
    if (hsv.saturation == 0)
        return hsv;
    // On ties red wins over green and green over blue, which decides the sector for colours such
    // as pure yellow (red = green = 255, hue 60).
    if (value == red)
        hsv.hue = mul_div(green - blue, 60, delta);
    else if (value == green)
        hsv.hue = mul_div(blue - red, 60, delta) + 120;
    else
        hsv.hue = mul_div(red - green, 60, delta) + 240;
    // e.g. (255, 0, 128): hue = mul_div(-128, 60, 255) = -30, stored as 330.
    if (hsv.hue < 0)
        hsv.hue += 360;
    return hsv;
}

// Inverse of rgb_to_hsv with truncating divisions; 15300 is 255 * 60, so q and t take the
// fractional position f / 60 within the sector into account.
trgb hsv_to_rgb(std::int32_t hue, std::int32_t saturation, std::int32_t value)
{
    const auto rgb = [](std::int32_t r, std::int32_t g, std::int32_t b) {
        return trgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
    };
    if (saturation == 0)
        return rgb(value, value, value);
    if (hue == 360)
        hue = 0;
    const std::int32_t f = hue % 60;
    // e.g. hue 30, saturation 255, value 255: f = 30, p = 0, t = 255 - 1950750 / 15300 = 255 - 127
    // = 128, and sector 0 gives (255, 128, 0).
    const std::int32_t p = value - saturation * value / 255;
    const std::int32_t q = value - saturation * value * f / 15300;
    const std::int32_t t = value - saturation * value * (60 - f) / 15300;
    switch (hue / 60) {
    case 0: return rgb(value, t, p);
    case 1: return rgb(q, value, p);
    case 2: return rgb(p, value, t);
    case 3: return rgb(p, q, value);
    case 4: return rgb(t, p, value);
    case 5: return rgb(value, p, q);
    // A hue outside 0..359 gives black; callers clamp to 0..360 and 360 was folded to 0 above.
    default: return rgb(0, 0, 0);
    }
}

// Each level becomes i * contrast / 100 + brightness, rounded with round_half_even and clamped;
// e.g. contrast 150, brightness -10 maps 100 to 140 and 200 to 290, clamped to 255.
tlevel_table contrast_table(std::int32_t contrast, std::int32_t brightness)
{
    tlevel_table table{};
    for (int i = 0; i < 256; ++i) {
        const std::int64_t level = round_half_even((long double)(i)*contrast / 100 + brightness);
        table[std::size_t(i)] = std::uint8_t(std::clamp<std::int64_t>(level, 0, 255));
    }
    return table;
}

namespace {

// Eight pixels at a time in float lanes. Every division here has a numerator
// below 2^24 and a quotient below 256, so the float quotient lies within
// 2e-5 of the true one while a non-integral quotient is at least 1/15300 from
// an integer and a non-half one at least 1/510 from a half: truncating or
// rounding it gives exactly the integer routines' results (the tests check
// every colour).
using vi8 = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
using vf8 = float __attribute__((vector_size(8 * sizeof(float))));

[[gnu::always_inline]] inline vf8 as_float(const vi8& v)
{
    return __builtin_convertvector(v, vf8);
}

// floor(a / b) for a >= 0, b > 0.
[[gnu::always_inline]] inline vi8 quotient(const vi8& a, const vi8& b)
{
    // Float-to-int conversion truncates toward zero, which is floor for the non-negative quotients
    // used here.
    return __builtin_convertvector(as_float(a) / as_float(b), vi8);
}

// mul_div(a, b, c) for c > 0: halves away from zero.
[[gnu::always_inline]] inline vi8 mul_div_lanes(const vi8& a, std::int32_t b, const vi8& c)
{
    const vi8 product = a * b;
    const vi8 magnitude = product < 0 ? -product : product;
    // Adding 0.5 before truncating rounds halves up on the magnitude, and the sign is restored
    // afterwards, matching mul_div for positive c.
    const vi8 rounded = __builtin_convertvector(as_float(magnitude) / as_float(c) + 0.5f, vi8);
    return product < 0 ? -rounded : rounded;
}

[[gnu::always_inline]] inline vi8 clamp_lanes(const vi8& v, std::int32_t low, std::int32_t high)
{
    // Adding a scalar to an empty vector broadcasts it to all eight lanes.
    const vi8 lo = v < low ? low + vi8{} : v;
    return lo > high ? high + vi8{} : lo;
}

// Takes each 32-bit pixel with blue in the low byte, then green, then red, and alpha in the top
// byte, which is carried over unchanged.
[[gnu::always_inline]] inline void hsv_lanes(const std::uint8_t* in, std::uint8_t* out, std::int32_t dh,
                                             std::int32_t ds, std::int32_t dv)
{
    vi8 pixels;
    std::memcpy(&pixels, in, sizeof pixels);
    const vi8 b = pixels & 255;
    const vi8 g = (pixels >> 8) & 255;
    const vi8 r = (pixels >> 16) & 255;
    const vi8 gb_max = g > b ? g : b;
    const vi8 v = r > gb_max ? r : gb_max;
    const vi8 gb_min = g < b ? g : b;
    const vi8 delta = v - (r < gb_min ? r : gb_min);
    const vi8 one = vi8{} + 1;
    // Saturation is 0 exactly when delta is (delta * 255 / v < 0.5 needs delta = 0).
    const vi8 s = mul_div_lanes(delta, 255, v > 0 ? v : one);
    const vi8 safe_delta = delta > 0 ? delta : one;
    // The same red, then green, then blue priority as rgb_to_hsv, so ties pick the same sector.
    vi8 h = v == r ? mul_div_lanes(g - b, 60, safe_delta)
                   : (v == g ? mul_div_lanes(b - r, 60, safe_delta) + 120 : mul_div_lanes(r - g, 60, safe_delta) + 240);
    h = s == 0 ? vi8{} : h;
    h = h < 0 ? h + 360 : h;

    // Clamping to 0..360 and then folding 360 to 0 matches the scalar path, which clamps and lets
    // hsv_to_rgb fold.
    vi8 hue = clamp_lanes(h + dh, 0, 360);
    const vi8 sat = clamp_lanes(s + ds, 0, 255);
    const vi8 val = clamp_lanes(v + dv, 0, 255);
    hue = hue == 360 ? vi8{} : hue;
    const vi8 sector = quotient(hue, vi8{} + 60);
    const vi8 f = hue - 60 * sector;
    // sv is at most 65025 and f at most 59, so sv * f stays below 2^24 and is exact in float.
    const vi8 sv = sat * val;
    const vi8 p = val - quotient(sv, vi8{} + 255);
    const vi8 q = val - quotient(sv * f, vi8{} + 15300);
    const vi8 t = val - quotient(sv * (60 - f), vi8{} + 15300);
    // Lanes pick their channel by sector exactly as the switch in hsv_to_rgb; sector 5 falls to
    // the last alternative.
    vi8 red = sector == 0 ? val : sector == 1 ? q : sector == 2 ? p : sector == 3 ? p : sector == 4 ? t : val;
    vi8 green = sector == 0 ? t : sector == 1 ? val : sector == 2 ? val : sector == 3 ? q : p;
    vi8 blue = sector == 0 ? p : sector == 1 ? p : sector == 2 ? t : sector == 3 ? val : sector == 4 ? val : q;
    // A grey result takes the value in every channel, as hsv_to_rgb does when saturation is 0.
    red = sat == 0 ? val : red;
    green = sat == 0 ? val : green;
    blue = sat == 0 ? val : blue;
    const vi8 result = (pixels & ~0xFFFFFF) | (red << 16) | (green << 8) | blue;
    std::memcpy(out, &result, sizeof result);
}

// Whole groups of eight go through the lanes; the remaining zero to seven pixels use the scalar
// routines, so no read or write passes the row's end.
[[gnu::always_inline]] inline void hsv_row_body(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                                                std::int32_t dh, std::int32_t ds, std::int32_t dv)
{
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8)
        hsv_lanes(in + 4 * x, out + 4 * x, dh, ds, dv);
    for (; x < width; ++x) {
        const std::uint8_t* p = in + 4 * x;
        const thsv hsv = rgb_to_hsv(p[red_byte], p[green_byte], p[blue_byte]);
        const trgb rgb = hsv_to_rgb(std::clamp(hsv.hue + dh, 0, 360), std::clamp(hsv.saturation + ds, 0, 255),
                                    std::clamp(hsv.value + dv, 0, 255));
        std::uint8_t* q = out + 4 * x;
        q[red_byte] = rgb.red;
        q[green_byte] = rgb.green;
        q[blue_byte] = rgb.blue;
        q[alpha_byte] = p[alpha_byte];
    }
}

// Both this and the AVX2 version inline the same body; only the instruction set it is compiled for
// differs.
void hsv_row_portable(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::int32_t dh, std::int32_t ds,
                      std::int32_t dv)
{
    hsv_row_body(in, out, width, dh, ds, dv);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void hsv_row_avx2(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                                          std::int32_t dh, std::int32_t ds, std::int32_t dv)
{
    hsv_row_body(in, out, width, dh, ds, dv);
}

// Thirty-two pixels per step in 16-bit lanes, every division exact in
// integers. Divisions by V and by delta (1..255) multiply by floor(65535 / d)
// from a table: the high half of the product is the quotient or one less,
// and the remainder tells which. Constant divisions multiply by rounded-up
// reciprocals that are exact over their ranges. S V f / 15300 needs 22 bits:
// with S V = 255 P + b and P f = 60 A + B it is A plus one when
// 255 B + b f >= 15300 (that sum stays below 30600).
#define VELMORA_AVX512_HSV gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline

// Entry d is floor(65535 / d); entry 0 stays 0 because divisors are raised to at least 1 before
// lookup.
constexpr auto reciprocal_table = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t d = 1; d < table.size(); ++d)
        table[d] = std::uint16_t(65535 / d);
    return table;
}();

// By sector, where V and the middle value go: bits 0 and 1 for red, 2 and 3
// for green, 4 and 5 for blue; the third channel takes p.
constexpr std::array<std::uint16_t, 32> sector_roles = {1 | 8, 4 | 2, 4 | 32, 16 | 8, 16 | 2, 1 | 32};

// Byte c of each of 32 pixels into the low byte of a 16-bit lane.
template <int c>
constexpr auto channel_index = [] {
    // Only even output bytes are kept (mask 0x5555...), so lane j gets byte 4 j + c: pixels 0..15
    // come from the first register and 16..31 from the second.
    std::array<std::uint8_t, 64> index{};
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = std::uint8_t(4 * (i / 2) + c);
    return index;
}();

// Back again: blue and green from the bytes of one vector, red from the
// other (alpha positions are not used).
constexpr auto pixel_index = [] {
    std::array<std::uint8_t, 64> index{};
    // Red bytes index the second source (offset 64); blue and green read the low and high bytes of
    // each blue_green lane; entries at alpha positions are masked off by the caller.
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = std::uint8_t(i % 4 == 2 ? 64 + 2 * (i / 4) : 2 * (i / 4) + i % 4);
    return index;
}();

// Constant registers loaded once per row: the 256-entry reciprocal table split into eight 32-word
// registers, and the sector roles.
struct thsv_tables {
    __m512i reciprocal[8];
    __m512i roles;
};

[[VELMORA_AVX512_HSV]] inline __m512i words(std::uint16_t v)
{
    return _mm512_set1_epi16(std::int16_t(v));
}

// Each two-register permute covers 64 entries by the index's low six bits; bits 6 and 7 then
// choose among the four results, e.g. d = 200 has bit 7 set and bit 6 set, so q3 (entries
// 192..255) supplies it.
[[VELMORA_AVX512_HSV]] inline __m512i reciprocal_of(__m512i d, const thsv_tables& t)
{
    const __mmask32 bit6 = _mm512_test_epi16_mask(d, words(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(d, words(128));
    const __m512i q0 = _mm512_permutex2var_epi16(t.reciprocal[0], d, t.reciprocal[1]);
    const __m512i q1 = _mm512_permutex2var_epi16(t.reciprocal[2], d, t.reciprocal[3]);
    const __m512i q2 = _mm512_permutex2var_epi16(t.reciprocal[4], d, t.reciprocal[5]);
    const __m512i q3 = _mm512_permutex2var_epi16(t.reciprocal[6], d, t.reciprocal[7]);
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, q0, q1), _mm512_mask_blend_epi16(bit6, q2, q3));
}

// floor(n / d) for d in 1..255.
[[VELMORA_AVX512_HSV]] inline __m512i divide(__m512i n, __m512i d, const thsv_tables& t)
{
    // The reciprocal is rounded down, so q can be one short: n = 6, d = 3 gives 6 * 21845 >> 16 =
    // 1, remainder 3 >= 3, and the result becomes 2.
    const __m512i q = _mm512_mulhi_epu16(n, reciprocal_of(d, t));
    const __m512i r = _mm512_sub_epi16(n, _mm512_mullo_epi16(q, d));
    return _mm512_mask_add_epi16(q, _mm512_cmpge_epu16_mask(r, d), q, words(1));
}

[[VELMORA_AVX512_HSV]] inline __m512i clamp_byte(__m512i v)
{
    // Signed 16-bit min and max, so a negative sum after adding an offset becomes 0.
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), words(255));
}

template <int c> [[VELMORA_AVX512_HSV]] inline __m512i channel_words(__m512i low, __m512i high)
{
    return _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, low, _mm512_loadu_si512(channel_index<c>.data()),
                                          high);
}

// The channel whose role bits start at `shift`.
[[VELMORA_AVX512_HSV]] inline __m512i place(__m512i roles, int shift, __m512i v, __m512i middle, __m512i p)
{
    // Starts from p and overwrites with V or the middle value where this channel's role bits are
    // set.
    const __mmask32 gets_v = _mm512_test_epi16_mask(roles, words(std::uint16_t(1 << shift)));
    const __mmask32 gets_middle = _mm512_test_epi16_mask(roles, words(std::uint16_t(2 << shift)));
    return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(p, gets_v, v), gets_middle, middle);
}

// Computes rgb_to_hsv, the offsets and hsv_to_rgb for 32 pixels held in two registers, writing
// colour bytes back in place and keeping alpha.
[[VELMORA_AVX512_HSV]] inline void hsv_step(__m512i& low, __m512i& high, __m512i dh, __m512i ds, __m512i dv,
                                            const thsv_tables& t)
{
    const __m512i one = words(1);
    const __m512i b = channel_words<blue_byte>(low, high);
    const __m512i g = channel_words<green_byte>(low, high);
    const __m512i r = channel_words<red_byte>(low, high);

    const __m512i v = _mm512_max_epu16(r, _mm512_max_epu16(g, b));
    const __m512i delta = _mm512_sub_epi16(v, _mm512_min_epu16(r, _mm512_min_epu16(g, b)));
    const __mmask32 red_max = _mm512_cmpeq_epi16_mask(v, r);
    // Green counts as maximal only where red does not, keeping the scalar tie order.
    const __mmask32 green_max = _kandn_mask32(red_max, _mm512_cmpeq_epi16_mask(v, g));
    // Picks g - b where red is maximal, b - r where green is, and r - g otherwise.
    const __m512i diff = _mm512_mask_blend_epi16(
        red_max, _mm512_mask_blend_epi16(green_max, _mm512_sub_epi16(r, g), _mm512_sub_epi16(b, r)),
        _mm512_sub_epi16(g, b));
    // Halves away from zero: round(x / d) = floor((x + floor(d / 2)) / d) for x >= 0.
    // A grey pixel has delta 0 and so a turn of 0 from red: hue 0.
    const __m512i turn =
        divide(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_abs_epi16(diff), words(60)), _mm512_srli_epi16(delta, 1)),
               _mm512_max_epu16(delta, one), t);
    // delta * 255 + v / 2 is at most 65152, which still fits the unsigned 16-bit dividend.
    const __m512i saturation = divide(_mm512_add_epi16(_mm512_mullo_epi16(delta, words(255)), _mm512_srli_epi16(v, 1)),
                                      _mm512_max_epu16(v, one), t);
    // Base hue 0 for red maximum, 120 for green and 240 for blue.
    const __m512i base =
        _mm512_maskz_mov_epi16(_knot_mask32(red_max), _mm512_mask_blend_epi16(green_max, words(240), words(120)));
    // The turn is rounded on its magnitude and then added or subtracted by the sign of diff, as
    // mul_div does.
    __m512i hue = _mm512_mask_sub_epi16(_mm512_add_epi16(base, turn), _mm512_movepi16_mask(diff), base, turn);
    // A negative hue looks huge as unsigned, so hue + 360 wins the minimum; e.g. -30 becomes 330,
    // while hues 0..359 stay.
    hue = _mm512_min_epu16(hue, _mm512_add_epi16(hue, words(360)));

    // Clamped to 0..360 where 360 is 0: whatever leaves 0..359 becomes 0.
    hue = _mm512_add_epi16(hue, dh);
    hue = _mm512_maskz_mov_epi16(_mm512_cmplt_epu16_mask(hue, words(360)), hue);
    const __m512i sat = clamp_byte(_mm512_add_epi16(saturation, ds));
    const __m512i val = clamp_byte(_mm512_add_epi16(v, dv));

    // 1093 is 65536 / 60 rounded up; e.g. 359 * 1093 >> 16 = 5 and 60 * 1093 >> 16 = 1.
    const __m512i sector = _mm512_mulhi_epu16(hue, words(1093));
    const __m512i f = _mm512_sub_epi16(hue, _mm512_mullo_epi16(sector, words(60)));
    // The middle channel is q (with f) in odd sectors, t (with 60 - f) in even ones.
    const __m512i weight =
        _mm512_mask_blend_epi16(_mm512_test_epi16_mask(sector, one), _mm512_sub_epi16(words(60), f), f);
    const __m512i sv = _mm512_mullo_epi16(sat, val);
    // floor(sv / 255) by multiplying with 0x8081 and shifting 23 bits; e.g. sv = 65025 gives 255.
    const __m512i p_term = _mm512_srli_epi16(_mm512_mulhi_epu16(sv, words(0x8081)), 7);
    const __m512i rest = _mm512_sub_epi16(sv, _mm512_mullo_epi16(p_term, words(255)));
    const __m512i pw = _mm512_mullo_epi16(p_term, weight);
    // floor(pw / 60) via 34953 / 2^21; pw is at most 255 * 60 = 15300.
    const __m512i sixtieths = _mm512_srli_epi16(_mm512_mulhi_epu16(pw, words(34953)), 5);
    const __m512i left = _mm512_sub_epi16(pw, _mm512_mullo_epi16(sixtieths, words(60)));
    // e.g. saturation 200, value 200, hue 30: sv 40000, P 156, rest 220, P * 30 = 4680 gives A =
    // 78, B = 0, carry 6600 < 15300, so t = 200 - 78 = 122, as hsv_to_rgb gives.
    const __m512i carry = _mm512_add_epi16(_mm512_mullo_epi16(left, words(255)), _mm512_mullo_epi16(rest, weight));
    const __m512i middle_term =
        _mm512_mask_add_epi16(sixtieths, _mm512_cmpge_epu16_mask(carry, words(15300)), sixtieths, one);
    const __m512i middle = _mm512_sub_epi16(val, middle_term);
    const __m512i p = _mm512_sub_epi16(val, p_term);

    // Sector is at most 5 here, so only the first six role entries are read.
    const __m512i roles = _mm512_permutexvar_epi16(sector, t.roles);
    const __m512i red = place(roles, 0, val, middle, p);
    const __m512i green = place(roles, 2, val, middle, p);
    // Blue in the low byte and green in the high byte of each lane, ready for the byte permute.
    const __m512i blue_green = _mm512_or_si512(place(roles, 4, val, middle, p), _mm512_slli_epi16(green, 8));
    const __m512i spread = _mm512_loadu_si512(pixel_index.data());
    const __m512i spread_high = _mm512_add_epi8(spread, _mm512_set1_epi8(32));
    // Bytes 0, 1 and 2 of every pixel; byte 3 keeps the original alpha.
    constexpr __mmask64 colour = 0x7777777777777777ull;
    low = _mm512_mask_blend_epi8(colour, low, _mm512_permutex2var_epi8(blue_green, spread, red));
    high = _mm512_mask_blend_epi8(colour, high, _mm512_permutex2var_epi8(blue_green, spread_high, red));
}

// Handles 32 pixels per step, then up to 31 leftovers with masked loads and stores so nothing
// beyond the row is touched.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void hsv_row_avx512(const std::uint8_t* in, std::uint8_t* out,
                                                                   std::int32_t width, std::int32_t dh, std::int32_t ds,
                                                                   std::int32_t dv)
{
    thsv_tables t;
    for (std::size_t k = 0; k < 8; ++k)
        t.reciprocal[k] = _mm512_loadu_si512(reciprocal_table.data() + 32 * k);
    t.roles = _mm512_loadu_si512(sector_roles.data());
    const __m512i hue_offset = _mm512_set1_epi16(std::int16_t(dh));
    const __m512i saturation_offset = _mm512_set1_epi16(std::int16_t(ds));
    const __m512i value_offset = _mm512_set1_epi16(std::int16_t(dv));
    std::int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m512i low = _mm512_loadu_si512(in + 4 * x);
        __m512i high = _mm512_loadu_si512(in + 4 * x + 64);
        hsv_step(low, high, hue_offset, saturation_offset, value_offset, t);
        _mm512_storeu_si512(out + 4 * x, low);
        _mm512_storeu_si512(out + 4 * x + 64, high);
    }
    if (x < width) {
        const std::int32_t n = width - x;
        // Separate masks for the first and second sixteen pixels; the n >= 16 test keeps the shift
        // below 32.
        const auto low_lanes = __mmask16(n >= 16 ? 0xFFFF : (1u << n) - 1);
        const auto high_lanes = __mmask16(n > 16 ? (1u << (n - 16)) - 1 : 0);
        // Masked-off lanes load as zero; they are computed but never stored.
        __m512i low = _mm512_maskz_loadu_epi32(low_lanes, in + 4 * x);
        __m512i high = _mm512_maskz_loadu_epi32(high_lanes, in + 4 * x + 64);
        hsv_step(low, high, hue_offset, saturation_offset, value_offset, t);
        _mm512_mask_storeu_epi32(out + 4 * x, low_lanes, low);
        _mm512_mask_storeu_epi32(out + 4 * x + 64, high_lanes, high);
    }
}
#undef VELMORA_AVX512_HSV
#endif

// Eight pixels per step, each channel in its own vector of lanes, for the
// mappings of Color Balance, Invert and Desaturate; alpha passes through.
struct tshift_lanes {
    // Per-channel offsets; note the blue, green, red order when constructing.
    std::int32_t blue, green, red;
    [[gnu::always_inline]] void operator()(vi8& b, vi8& g, vi8& r) const
    {
        b = clamp_lanes(b + blue, 0, 255);
        g = clamp_lanes(g + green, 0, 255);
        r = clamp_lanes(r + red, 0, 255);
    }
};

struct tinvert_lanes {
    [[gnu::always_inline]] void operator()(vi8& b, vi8& g, vi8& r) const
    {
        b = 255 - b;
        g = 255 - g;
        r = 255 - r;
    }
};

struct tgrey_lanes {
    // round(sum / 3) = (2 sum + 3) / 6 = ((2 sum + 3) * 10923) >> 16 for sums up to 765.
    [[gnu::always_inline]] void operator()(vi8& b, vi8& g, vi8& r) const
    {
        // e.g. sum 5: 13 * 10923 >> 16 = 2 = round(5 / 3); sum 765 gives 255.
        b = g = r = ((2 * (b + g + r) + 3) * 10923) >> 16;
    }
};

// Splits eight pixels into channel vectors with the same byte layout as hsv_lanes, applies op, and
// reassembles with the source alpha.
template <typename Op>
[[gnu::always_inline]] inline void channel_step(const std::uint8_t* from, std::uint8_t* to, const Op& op)
{
    vi8 pixels;
    std::memcpy(&pixels, from, sizeof pixels);
    vi8 b = pixels & 255;
    vi8 g = (pixels >> 8) & 255;
    vi8 r = (pixels >> 16) & 255;
    op(b, g, r);
    const vi8 result = (pixels & ~0xFFFFFF) | (r << 16) | (g << 8) | b;
    std::memcpy(to, &result, sizeof result);
}

template <typename Op>
[[gnu::always_inline]] inline void channel_row_body(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                                                    const Op& op)
{
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8)
        channel_step(in + 4 * x, out + 4 * x, op);
    // The tail is copied into a zeroed buffer so the eight-lane step never reads or writes past
    // the row; only width - x pixels are copied back.
    if (x < width) {
        std::uint8_t last[32] = {};
        std::memcpy(last, in + 4 * x, 4 * std::size_t(width - x));
        channel_step(last, last, op);
        std::memcpy(out + 4 * x, last, 4 * std::size_t(width - x));
    }
}

template <typename Op>
void channel_row_portable(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const Op& op)
{
    channel_row_body(in, out, width, op);
}

#if defined(__x86_64__)
template <typename Op>
[[gnu::target("avx2")]] void channel_row_avx2(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                                              const Op& op)
{
    channel_row_body(in, out, width, op);
}
#endif

// Chooses the AVX2 build of the row loop when the CPU reports AVX2, then runs it over all rows
// with parallel_rows.
template <typename Op> void map_channel_lanes(Tfbitmap& destination, const Tfbitmap& source, const Op& op)
{
    auto row = channel_row_portable<Op>;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        row = channel_row_avx2<Op>;
#endif
    // The third argument is the bitmap's pixel count; hsv_adjust passes eight times that.
    parallel_rows(0, destination.height(), std::int64_t(destination.width()) * destination.height(),
                  [&](std::int32_t first, std::int32_t last) {
                      for (std::int32_t y = first; y < last; ++y)
                          row(source.row(y), destination.row(y), destination.width(), op);
                  });
}

// Table look-ups row by row; `tables` lists blue, green and red.
void level_rows_portable(const std::uint8_t* in, std::uint8_t* out, std::int32_t width,
                         const tlevel_table* const* tables)
{
    const tlevel_table& blue = *tables[0];
    const tlevel_table& green = *tables[1];
    const tlevel_table& red = *tables[2];
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + 4 * x, 4);
        // Alpha keeps the top byte; each colour byte indexes its own table.
        pixel = (pixel & 0xFF000000u) | std::uint32_t(red[(pixel >> 16) & 255]) << 16 |
                std::uint32_t(green[(pixel >> 8) & 255]) << 8 | blue[pixel & 255];
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}

#if defined(__x86_64__)
// Sixteen pixels per step: each 256-byte table sits in four registers, two
// byte permutes pick from its lower and upper halves by the low seven bits
// of every byte, the top bit chooses between them.
[[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline __m512i
look_up_levels(__m512i pixels, const __m512i (&quarters)[3][4])
{
    // Byte 0, 1 and 2 of every pixel, taking tables 0 (blue), 1 (green) and 2 (red).
    constexpr __mmask64 channel[3] = {0x1111111111111111ull, 0x2222222222222222ull, 0x4444444444444444ull};
    // The sign bit of each byte is its top bit, selecting entries 128..255.
    const __mmask64 upper = _mm512_movepi8_mask(pixels);
    __m512i result = pixels;
    for (int k = 0; k < 3; ++k) {
        // Each permute uses the low seven bits, reaching 128 table bytes across two registers.
        const __m512i low = _mm512_permutex2var_epi8(quarters[k][0], pixels, quarters[k][1]);
        const __m512i high = _mm512_permutex2var_epi8(quarters[k][2], pixels, quarters[k][3]);
        result = _mm512_mask_mov_epi8(result, channel[k] & ~upper, low);
        result = _mm512_mask_mov_epi8(result, channel[k] & upper, high);
    }
    return result;
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void
level_rows_vbmi(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const tlevel_table* const* tables)
{
    __m512i quarters[3][4];
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q)
            quarters[k][q] = _mm512_loadu_si512(tables[k]->data() + 64 * q);
    const std::size_t bytes = 4 * std::size_t(width);
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64)
        _mm512_storeu_si512(out + i, look_up_levels(_mm512_loadu_si512(in + i), quarters));
    if (i < bytes) {
        // bytes - i is below 64 here, so the shift is in range and covers just the remaining
        // bytes.
        const __mmask64 inside = (__mmask64{1} << (bytes - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, inside, look_up_levels(_mm512_maskz_loadu_epi8(inside, in + i), quarters));
    }
}
#endif

} // namespace

// Applies three 256-entry tables to every pixel of the bitmap; `portable` forces the scalar loop
// even when AVX-512 VBMI is present.
void map_levels(Tfbitmap& destination, const Tfbitmap& source, const tlevel_table& blue, const tlevel_table& green,
                const tlevel_table& red, bool portable)
{
    auto row = level_rows_portable;
#if defined(__x86_64__)
    if (!portable && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        row = level_rows_vbmi;
#endif
    const tlevel_table* const tables[3] = {&blue, &green, &red};
    parallel_rows(0, destination.height(), std::int64_t(destination.width()) * destination.height(),
                  [&](std::int32_t first, std::int32_t last) {
                      for (std::int32_t y = first; y < last; ++y)
                          row(source.row(y), destination.row(y), destination.width(), tables);
                  });
}

namespace {

// Runs map(in, out) over the pixels an adjustment visits; `map` writes
// blue, green and red of `out`, the mix by coverage follows.
template <typename Map>
void map_pixels(Tfbitmap& destination, const Tfbitmap& source, const tadjust_area& area, Map map)
{
    // The selection's extent on the target, placed through area.left and area.top, limits the rows
    // and columns visited.
    const trect visited = area.selection ? selection_extent_on_target(*area.selection, destination, area.left, area.top)
                                         : destination.bounds();
    parallel_rows(visited.top, visited.bottom, std::int64_t(visited.width()) * visited.height(),
                  [&](std::int32_t first, std::int32_t last) {
                      for (std::int32_t y = first; y < last; ++y) {
                          const std::uint8_t* in = source.row(y);
                          std::uint8_t* out = destination.row(y);
                          if (!area.selection) {
                              for (std::int32_t x = visited.left; x < visited.right; ++x)
                                  map(in + 4 * x, out + 4 * x);
                              continue;
                          }
                          const tselection& selection = *area.selection;
                          // The mask is addressed in selection coordinates: target position plus
                          // the area offset minus the selection's origin.
                          const std::uint8_t* coverage = selection.mask.row(y + area.top - selection.top);
                          for (std::int32_t x = visited.left; x < visited.right; ++x) {
                              const int c = coverage[4 * (x + area.left - selection.left) + red_byte];
                              // Uncovered pixels are left untouched in the destination.
                              if (c == 0)
                                  continue;
                              std::uint8_t mapped[4];
                              map(in + 4 * x, mapped);
                              // Only bytes 0..2 are mixed; the fourth byte is alpha.
                              for (int k = 0; k < 3; ++k)
                                  out[4 * x + k] = mix_by_coverage(in[4 * x + k], mapped[k], c);
                          }
                      }
                  });
}

void apply_tables(Tfbitmap& destination, const Tfbitmap& source, const tlevel_table& blue, const tlevel_table& green,
                  const tlevel_table& red, const tadjust_area& area)
{
    map_pixels(destination, source, area, [&](const std::uint8_t* in, std::uint8_t* out) {
        out[blue_byte] = blue[in[blue_byte]];
        out[green_byte] = green[in[green_byte]];
        out[red_byte] = red[in[red_byte]];
    });
}

} // namespace

// Builds one table for all three channels; without a selection it takes the vectorised map_levels,
// with one the coverage mix.
void brightness_contrast(Tfbitmap& destination, const Tfbitmap& source, std::int32_t contrast, std::int32_t brightness,
                         const tadjust_area& area)
{
    const tlevel_table table = contrast_table(contrast, brightness);
    if (!area.selection)
        map_levels(destination, source, table, table, table);
    else
        apply_tables(destination, source, table, table, table, area);
}

namespace {

// Adds the shift with clamping; e.g. shift 40 maps 230 to 255 and shift -40 maps 30 to 0.
tlevel_table shift_table(std::int32_t shift)
{
    tlevel_table table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = std::uint8_t(std::clamp(i + shift, 0, 255));
    return table;
}

} // namespace

// Forwards to colour_balance with the shift on the chosen channel and 0 on the others.
void channel_shift(Tfbitmap& destination, const Tfbitmap& source, tchannel channel, std::int32_t shift,
                   const tadjust_area& area)
{
    colour_balance(destination, source, channel == tchannel::red ? shift : 0, channel == tchannel::green ? shift : 0,
                   channel == tchannel::blue ? shift : 0, area);
}

void colour_balance(Tfbitmap& destination, const Tfbitmap& source, std::int32_t red_shift, std::int32_t green_shift,
                    std::int32_t blue_shift, const tadjust_area& area)
{
    if (!area.selection) {
        // Whole-bitmap shifts use clamped adds in lanes; a selection needs per-channel tables for
        // the coverage path.
        map_channel_lanes(destination, source, tshift_lanes{blue_shift, green_shift, red_shift});
        return;
    }
    apply_tables(destination, source, shift_table(blue_shift), shift_table(green_shift), shift_table(red_shift), area);
}

void hsv_adjust(Tfbitmap& destination, const Tfbitmap& source, std::int32_t hue_offset, std::int32_t saturation_offset,
                std::int32_t value_offset, const tadjust_area& area, tkernel_set kernels)
{
    if (!area.selection) {
        auto row = hsv_row_portable;
#if defined(__x86_64__)
        if (avx512_allowed(kernels))
            row = hsv_row_avx512;
        else if (avx2_allowed(kernels))
            row = hsv_row_avx2;
#else
        (void)kernels;
#endif
        // AVX-512 is preferred over AVX2 when the kernel set allows it; every row runs the chosen
        // routine on all its pixels.
        parallel_rows(0, destination.height(), std::int64_t(destination.width()) * destination.height() * 8,
                      [&](std::int32_t first, std::int32_t last) {
                          for (std::int32_t y = first; y < last; ++y)
                              row(source.row(y), destination.row(y), destination.width(), hue_offset, saturation_offset,
                                  value_offset);
                      });
        return;
    }
    // With a selection every covered pixel goes through the scalar conversion, then is mixed by
    // coverage.
    map_pixels(destination, source, area, [&](const std::uint8_t* in, std::uint8_t* out) {
        const thsv hsv = rgb_to_hsv(in[red_byte], in[green_byte], in[blue_byte]);
        const trgb rgb =
            hsv_to_rgb(std::clamp(hsv.hue + hue_offset, 0, 360), std::clamp(hsv.saturation + saturation_offset, 0, 255),
                       std::clamp(hsv.value + value_offset, 0, 255));
        out[red_byte] = rgb.red;
        out[green_byte] = rgb.green;
        out[blue_byte] = rgb.blue;
    });
}

void invert_colours(Tfbitmap& bitmap, const tadjust_area& area)
{
    if (!area.selection) {
        // Source and destination are the same bitmap; each pixel is read before it is written.
        map_channel_lanes(bitmap, bitmap, tinvert_lanes{});
        return;
    }
    map_pixels(bitmap, bitmap, area, [](const std::uint8_t* in, std::uint8_t* out) {
        for (int k = 0; k < 3; ++k)
            out[k] = std::uint8_t(255 - in[k]);
    });
}

void desaturate(Tfbitmap& bitmap, const tadjust_area& area)
{
    // round(sum / 3): a third is never a half, so (2 sum + 3) / 6 is exact.
    if (!area.selection) {
        map_channel_lanes(bitmap, bitmap, tgrey_lanes{});
        return;
    }
    // Each channel moves toward the unrounded mean: round((sum / 3 - c) * m + c),
    // again never a half (765 is odd).
    const trect visited = selection_extent_on_target(*area.selection, bitmap, area.left, area.top);
    const tselection& selection = *area.selection;
    for (std::int32_t y = visited.top; y < visited.bottom; ++y) {
        std::uint8_t* row = bitmap.row(y);
        const std::uint8_t* coverage = selection.mask.row(y + area.top - selection.top);
        for (std::int32_t x = visited.left; x < visited.right; ++x) {
            const int m = coverage[4 * (x + area.left - selection.left) + red_byte];
            if (m == 0)
                continue;
            std::uint8_t* p = row + 4 * x;
            // The sum is taken before the loop, so later channels still move toward the original
            // mean.
            const int sum = p[0] + p[1] + p[2];
            for (int k = 0; k < 3; ++k) {
                // n is 765 times the exact target, and (2 n + 765) / 1530 rounds it; e.g. (30, 90,
                // 150) with m = 128 gives n = 45990 for the first channel and a result of 60.
                const int n = (sum - 3 * p[k]) * m + 765 * p[k];
                p[k] = std::uint8_t((2 * n + 765) / 1530);
            }
        }
    }
}

// Sets to white every pixel whose three colour bytes all exceed the threshold, except, with
// keep_dark_shapes, those next to a pixel whose bytes are all below it.
void remove_grey(Tfbitmap& destination, const Tfbitmap& source, std::int32_t threshold, bool keep_dark_shapes,
                 bool with_alpha)
{
    // A byte equal to the threshold makes a pixel neither light nor dark.
    const auto light = [threshold](const std::uint8_t* p) {
        return p[0] > threshold && p[1] > threshold && p[2] > threshold;
    };
    const auto dark = [threshold](const std::uint8_t* p) {
        return p[0] < threshold && p[1] < threshold && p[2] < threshold;
    };
    const std::int32_t w = source.width();
    const std::int32_t h = source.height();
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* out = destination.row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = source.pixel(x, y);
            bool whiten = light(p);
            if (whiten && keep_dark_shapes) {
                // Checks the up to eight neighbours clipped at the bitmap's edges; the break
                // leaves the inner loop and the whiten test ends the outer one.
                for (std::int32_t ny = std::max(y - 1, 0); whiten && ny <= std::min(y + 1, h - 1); ++ny)
                    for (std::int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
                        if ((nx != x || ny != y) && dark(source.pixel(nx, ny))) {
                            whiten = false;
                            break;
                        }
            }
            std::uint8_t* q = out + 4 * x;
            if (whiten) {
                q[0] = q[1] = q[2] = 255;
            } else {
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            }
            // With with_alpha every written pixel becomes opaque.
            q[alpha_byte] = with_alpha ? 255 : p[alpha_byte];
        }
    }
}

// Builds a 362 by 15 preview with a one-pixel black border: rows 1..6 show each hue at full
// saturation and value, rows 8..13 the same hue after the offsets.
Tfbitmap hue_strip(std::int32_t hue_offset, std::int32_t saturation_offset, std::int32_t value_offset)
{
    Tfbitmap strip(362, 15);
    // Row 7 is skipped below and keeps this opaque black as a divider.
    strip.fill_pixels(0, 0, 0, 255);
    const std::int32_t saturation = std::clamp(255 + saturation_offset, 0, 255);
    const std::int32_t value = std::clamp(255 + value_offset, 0, 255);
    for (std::int32_t j = 1; j <= 360; ++j) {
        // Hue 360 folds to 0 inside hsv_to_rgb, so column 360 shows red like column 0 would.
        const trgb reference = hsv_to_rgb(j, 255, 255);
        // Unlike hsv_adjust, the hue offset wraps around instead of clamping; e.g. offset -30
        // turns hue 10 into 340.
        const trgb adjusted = hsv_to_rgb((j + hue_offset + 360) % 360, saturation, value);
        for (std::int32_t y = 1; y <= 13; ++y) {
            if (y == 7)
                continue;
            const trgb& c = y < 7 ? reference : adjusted;
            std::uint8_t* p = strip.pixel(j, y);
            p[red_byte] = c.red;
            p[green_byte] = c.green;
            p[blue_byte] = c.blue;
        }
    }
    return strip;
}

} // namespace velmora
