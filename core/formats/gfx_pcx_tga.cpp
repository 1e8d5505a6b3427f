/*
 * Encodes flat pictures as PCX and TGA files, either as bytes in memory or written atomically to a
 * file. Both encoders refuse sides above 65535 because the headers store them in 16-bit fields,
 * read only the red, green and blue bytes of each 4-byte pixel, and build the whole file in a
 * tbyte_writer that is written out in one piece.
 */
#include "core/document/error.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/gfx_pcx.h"
#include "core/formats/gfx_tga.h"

namespace velmora {

namespace {

void check_16_bit_size(const Tfbitmap& picture, const char* format)
{
    // The headers hold sides in unsigned 16-bit fields, so 65535 is the largest side either format
    // can store.
    if (picture.width() > 0xFFFF || picture.height() > 0xFFFF)
        throw velmora_error("@ch_error", std::string(format) + " files hold at most 65535 pixels a side");
}

// One plane of a row: runs of up to 63 equal bytes; a lone byte above 191
// needs a run header so it is not taken for one.
void encode_plane(std::vector<std::uint8_t>& out, const std::uint8_t* plane, std::int32_t length)
{
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t byte = plane[i];
        std::int32_t run = 1;
        while (i + run < length && plane[i + run] == byte && run < 63)
            ++run;
        if (run > 1 || byte > 191)
            out.push_back(std::uint8_t(0xC0 + run));
        out.push_back(byte);
        i += run;
    }
}

} // namespace

std::vector<std::uint8_t> build_pcx(const Tfbitmap& picture)
{
    check_16_bit_size(picture, "PCX");
    const std::int32_t w = picture.width(), h = picture.height();
    tbyte_writer out(false);
    // The reserve covers the 128-byte header, the uncompressed planes and the closing byte; worse
    // runs only grow the vector.
    out.reserve(128 + std::size_t(w) * std::size_t(h) * 3 + 1);
    out.u8(10);
    out.u8(5);
    out.u8(1);
    out.u8(8);
    out.u16(0);
    out.u16(0);
    // The window is stored as last column and last row, so a 640-pixel row gives 639.
    out.u16(std::uint16_t(w - 1));
    out.u16(std::uint16_t(h - 1));
    out.u16(std::uint16_t(w));
    out.u16(std::uint16_t(h));
    // After these 48 zero bytes and the two bytes that follow (the reserved byte and the plane
    // count of 3), the remaining fields and the 54 bytes of padding bring the header to exactly
    // 128 bytes.
    out.zeros(48);
    out.u8(0);
    out.u8(3);
    out.u16(std::uint16_t(w));
    out.u16(1);
    out.u16(0);
    out.u16(0);
    out.zeros(54);
    // One row is split into consecutive red, green and blue planes of w bytes each, and the buffer
    // is reused for every row.
    std::vector<std::uint8_t> planes(std::size_t(w) * 3);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4) {
            planes[std::size_t(x)] = p[red_byte];
            planes[std::size_t(w + x)] = p[green_byte];
            planes[std::size_t(2 * w + x)] = p[blue_byte];
        }
        // Each plane is encoded separately, so no run crosses from one plane or row into the next.
        for (int plane = 0; plane < 3; ++plane)
            encode_plane(out.buffer(), planes.data() + std::size_t(plane) * std::size_t(w), w);
    }
    out.u8(0x0C);
    return std::move(out.buffer());
}

void write_pcx(const Tfbitmap& picture, const std::string& file_name)
{
    write_file_atomically(file_name, build_pcx(picture));
}

std::vector<std::uint8_t> build_tga(const Tfbitmap& picture)
{
    check_16_bit_size(picture, "TGA");
    static constexpr std::string_view identification = "TARGA-File produced by Quorantel Velmora\x1A";
    const std::int32_t w = picture.width(), h = picture.height();
    tbyte_writer out(false);
    // The identification length goes first and the text itself comes right after the 18-byte
    // header, before the pixels.
    out.u8(std::uint8_t(identification.size()));
    out.u8(0);
    out.u8(2);
    out.u16(0);
    out.u16(0);
    out.u8(24);
    out.u16(0);
    out.u16(0);
    out.u16(std::uint16_t(w));
    out.u16(std::uint16_t(h));
    out.u8(24);
    out.u8(0x20);
    out.text(identification);
    // The whole pixel area is grown once and filled in place, three bytes per pixel in blue,
    // green, red order.
    const std::size_t at = out.grow(std::size_t(w) * std::size_t(h) * 3);
    std::uint8_t* dst = out.at(at);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < w; ++x, p += 4, dst += 3) {
            dst[0] = p[blue_byte];
            dst[1] = p[green_byte];
            dst[2] = p[red_byte];
        }
    }
    return std::move(out.buffer());
}

void write_tga(const Tfbitmap& picture, const std::string& file_name)
{
    write_file_atomically(file_name, build_tga(picture));
}

} // namespace velmora
