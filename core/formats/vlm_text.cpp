/*
 * Converts layer text between the program's UTF-8 strings and the one-byte Windows-1252 encoding
 * the native file stores, and reads and writes the fixed-size record that keeps a text layer's
 * string, font name and attributes. Writing converts with utf8_to_cp1252, cuts to the field's
 * capacity and zero-pads. Reading takes each whole field, keeps only the stored length and
 * converts back with cp1252_to_utf8. Both directions share the cp1252_high table for bytes
 * 0x80..0x9F; every other byte equals its Latin-1 code point.
 */
#include "core/formats/vlm_text.h"

#include "core/formats/vlm_format.h"

namespace velmora {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
constexpr char16_t cp1252_high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only cp1252_to_utf8 calls this, with code points no higher than 0x2122, so three bytes always
// suffice; 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ASCII and 0xA0..0xFF map to the same byte, so U+00E9 gives 0xE9. Other code points are looked up
// in cp1252_high, so U+20AC gives 0x80. C1 controls, four-byte characters and anything else
// unlisted become '?'.
char to_cp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] != 0 && cp1252_high[i] == c)
            return char(0x80 + i);
    return '?';
}

} // namespace

std::string vlm_file_text(const std::string& text, std::size_t capacity)
{
    // Conversion comes before cutting, so the capacity counts characters, and the cut can never
    // split one.
    std::string bytes = utf8_to_cp1252(text);
    if (bytes.size() > capacity)
        bytes.resize(capacity);
    return bytes;
}

void write_vlm_text_record(tbyte_writer& out, std::uint16_t layer, const ttext_layer_attributes& t)
{
    out.u16(layer);
    const std::string text = vlm_file_text(t.text, vlm_text_capacity);
    // The length is stored high byte first, then the field is zero-padded to its full capacity, so
    // every record has the same size whatever the text.
    out.u8(std::uint8_t(text.size() >> 8)); // big-endian, as the format has always stored it
    out.u8(std::uint8_t(text.size()));
    out.text(text);
    out.zeros(vlm_text_capacity - text.size());
    const std::string font = vlm_file_text(t.font_name, vlm_font_capacity);
    out.u8(std::uint8_t(font.size() >> 8));
    out.u8(std::uint8_t(font.size()));
    out.text(font);
    out.zeros(vlm_font_capacity - font.size());
    out.s16(t.size);
    out.u16(t.angle);
    out.u8(t.underline);
    out.u8(t.bold);
    out.u8(t.italic);
    out.u8(t.strikeout);
    out.u8(t.invert);
    out.u8(t.opacity);
    out.zeros(2);
    out.u32(t.colour);
}

tvlm_text_record read_vlm_text_record(std::span<const std::uint8_t> record)
{
    tbyte_reader in(record, "@ch_read_error", false);
    tvlm_text_record result;
    result.layer = in.u16();
    ttext_layer_attributes& t = result.text;
    t.is_text = 1;
    auto text_field = [&](std::size_t capacity, const char* what) {
        // Only the two length bytes are big-endian; the reader goes back to its normal order for
        // everything after.
        in.set_big_endian(true);
        const std::uint16_t length = in.u16();
        in.set_big_endian(false);
        if (length > capacity)
            in.fail(std::string(what) + " too long");
        // The whole field is consumed even when the text is shorter, so the next field starts at a
        // fixed offset.
        const auto field = in.bytes(capacity);
        return cp1252_to_utf8(std::string(field.begin(), field.begin() + length));
    };
    t.text = text_field(vlm_text_capacity, "text");
    t.font_name = text_field(vlm_font_capacity, "font name");
    t.size = in.s16();
    t.angle = in.u16();
    t.underline = in.u8();
    t.bold = in.u8();
    t.italic = in.u8();
    t.strikeout = in.u8();
    t.invert = in.u8();
    t.opacity = in.u8();
    in.skip(2);
    t.colour = in.u32();
    return result;
}

std::string utf8_to_cp1252(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 1;
        // The lead byte decides the sequence length and gives its payload bits; a stray
        // continuation byte (10xxxxxx) fails all four tests and becomes one '?'.
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string, or one with a bad continuation byte, yields
        // '?' and advances only one byte. The bytes after it are then looked at again on their
        // own. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        bool valid = i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out += to_cp1252(c);
        i += length;
    }
    return out;
}

std::string cp1252_to_utf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0)
            c = cp1252_high[b - 0x80] ? cp1252_high[b - 0x80] : U'?';
        append_utf8(out, c);
    }
    return out;
}

} // namespace velmora
