/*
 * Converts text between UTF-8, UTF-16 and Latin-1 for PSD layer names, and maps four-character
 * blend-mode keys to display names. Two private helpers carry the UTF-8 side: next_code_point
 * decodes one code point and advances the caller's index, and append_utf8 encodes one. The public
 * converters loop over their input with these helpers, replacing what cannot be represented with
 * U+FFFD or '?'.
 */
#include "core/formats/psd_common.h"

namespace velmora::psd {

namespace {

struct tblend_key_name {
    std::string_view key, name;
};

// Keys are compared whole, including the trailing space. So "mul " matches but "mul" does not.
constexpr tblend_key_name blend_key_names[] = {
    {"pass", "Pass Through"},  {"norm", "Normal"},       {"diss", "Dissolve"},    {"dark", "Darken"},
    {"mul ", "Multiply"},      {"idiv", "Color Burn"},   {"lbrn", "Linear Burn"}, {"dkCl", "Darker Color"},
    {"lite", "Lighten"},       {"scrn", "Screen"},       {"div ", "Color Dodge"}, {"lddg", "Linear Dodge"},
    {"lgCl", "Lighter Color"}, {"over", "Overlay"},      {"sLit", "Soft Light"},  {"hLit", "Hard Light"},
    {"vLit", "Vivid Light"},   {"lLit", "Linear Light"}, {"pLit", "Pin Light"},   {"hMix", "Hard Mix"},
    {"diff", "Difference"},    {"smud", "Exclusion"},    {"fsub", "Subtract"},    {"fdiv", "Divide"},
    {"hue ", "Hue"},           {"sat ", "Saturation"},   {"colr", "Color"},       {"lum ", "Luminosity"},
};

// Decodes one code point; malformed bytes come out as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80)
        return c;
    // The lead byte gives the number of continuation bytes: 0xC0..0xDF one, 0xE0..0xEF two,
    // 0xF0..0xF7 three. A stray continuation byte (0x80..0xBF) gets -1, and 0xF8 or above is
    // rejected too.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c >= 0xF8)
        return 0xFFFD;
    // The mask keeps the lead byte's payload bits. With two extra bytes, 0x3F >> 2 is 0x0F, so
    // 0xE2 contributes 0x2.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A truncated or broken sequence returns at the first bad byte without consuming it, so
        // the caller's next call decodes that byte afresh.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = cp << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = next_code_point(text, i);
        // Code points above U+FFFF become a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one joins into one code point. A lone surrogate of
        // either kind becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    // Each byte is its own code point, so bytes of 0x80 and above take two UTF-8 bytes. For
    // example, 0xE9 becomes 0xC3 0xA9.
    for (char c : text)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        // One '?' stands for each code point, however many bytes it took. U+FFFD from malformed
        // input also becomes '?'.
        out += cp < 0x100 ? char(cp) : '?';
    }
    return out;
}

std::string_view blend_key_name(std::string_view key)
{
    // This is a linear search of the table. An unknown key falls through to an empty view.
    for (const tblend_key_name& known : blend_key_names)
        if (known.key == key)
            return known.name;
    return {};
}

} // namespace velmora::psd
