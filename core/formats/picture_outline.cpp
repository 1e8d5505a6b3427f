/*
 * Tells, from a file's header alone and without decoding pixels, whether a flat picture is sure to
 * be opaque and how large it is. read_opaque_picture_size picks a header reader by the first
 * extension of the file's format entry, reads through a tbyte_reader over a file view, and turns
 * any read error into none. Each reader returns none as soon as the header allows transparency or
 * leaves the question open. The caller also rejects sizes outside the raster limits.
 * has_transparency answers the same question for a picture that is already decoded.
 */
#include "core/formats/picture_outline.h"

#include "core/document/error.h"
#include "core/document/tfbitmap.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"

#include <cstring>

namespace velmora {

namespace {

using tsize = std::optional<tvlm_size>;

tsize png_size(tbyte_reader& in)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::memcmp(in.bytes(8).data(), signature, 8) != 0)
        return {};
    // Skips the length of the first chunk, which must be the header.
    in.skip(4);
    if (in.tag4() != "IHDR")
        return {};
    const std::uint32_t width = in.u32(), height = in.u32();
    in.skip(1);
    const std::uint8_t colour = in.u8();
    if (colour != 0 && colour != 2 && colour != 3) // grey, RGB, palette: no alpha channel
        return {};
    // Goes back to the first chunk to walk all the chunks in order.
    in.seek(8);
    // Transparency of colours or palette entries comes before the first image data.
    for (;;) {
        const std::uint32_t length = in.u32();
        const std::string type = in.tag4();
        if (type == "tRNS")
            return {};
        // Sides past INT32_MAX are clamped, so the caller's range check rejects them.
        if (type == "IDAT")
            return tvlm_size{std::int32_t(std::min<std::uint32_t>(width, INT32_MAX)),
                             std::int32_t(std::min<std::uint32_t>(height, INT32_MAX))};
        // Each chunk is its data plus a 4-byte CRC. A file that ends first makes the reader throw,
        // which gives none.
        in.skip(std::uint64_t(length) + 4);
    }
}

tsize jpeg_size(tbyte_reader& in)
{
    // The file must open with the start-of-image marker.
    if (in.u8() != 0xFF || in.u8() != 0xD8)
        return {};
    for (;;) {
        if (in.u8() != 0xFF)
            return {};
        std::uint8_t marker = in.u8();
        while (marker == 0xFF) // fill bytes
            marker = in.u8();
        // These markers stand alone, with no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const std::uint16_t length = in.u16();
        // Start-of-frame markers are C0 to CF except C4, C8 and CC, which mark other segments.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The sample precision byte comes before the height and width.
            in.skip(1);
            const std::uint16_t height = in.u16(), width = in.u16();
            return tvlm_size{width, height};
        }
        // Reaching scan data or the end of the image before a frame means the size cannot be
        // found.
        if (length < 2 || marker == 0xDA || marker == 0xD9)
            return {};
        in.skip(length - 2u);
    }
}

tsize bmp_size(tbyte_reader& in)
{
    if (in.u8() != 'B' || in.u8() != 'M')
        return {};
    // The info header follows the 14-byte file header, and its size tells its kind.
    in.seek(14);
    const std::uint32_t header_size = in.u32();
    std::int64_t width = 0, height = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    // The OS/2 core header has 16-bit sides and no compression field.
    if (header_size == 12) {
        width = in.u16();
        height = in.s16();
        in.skip(2);
        bits = in.u16();
    } else if (header_size >= 40 && header_size <= 124) {
        width = in.s32();
        height = in.s32();
        in.skip(2);
        bits = in.u16();
        compression = in.u32();
    } else {
        return {};
    }
    // Uncompressed rows of up to 24 bits: no alpha and no pixel a run skips.
    if (compression != 0 || bits > 24)
        return {};
    // A negative height marks top-down rows; the size is its magnitude.
    return tvlm_size{std::int32_t(width), std::int32_t(height < 0 ? -height : height)};
}

tsize tiff_size(tbyte_reader& in)
{
    // The first two bytes give the byte order; the rest of the tag is ignored.
    const std::string order = in.tag4().substr(0, 2);
    if (order != "II" && order != "MM")
        return {};
    in.set_big_endian(order == "MM");
    in.seek(2);
    if (in.u16() != 42)
        return {};
    // Only the first directory is read.
    in.seek(in.u32());
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = 1;
    for (std::uint16_t n = in.u16(); n > 0; --n) {
        // Each entry is a tag, a type, a count, then a 4-byte value field. A SHORT value sits in
        // the first two bytes of that field.
        const std::uint16_t tag = in.u16(), type = in.u16();
        in.skip(4);
        const std::uint32_t value = type == 3 ? in.u16() : in.u32();
        if (type == 3)
            in.skip(2);
        if (tag == 338) // extra samples: alpha, or what the reader may take for it
            return {};
        if (tag == 256)
            width = value;
        else if (tag == 257)
            height = value;
        else if (tag == 274)
            orientation = std::uint16_t(value);
    }
    // Orientations 5 to 8 turn the rows into columns.
    if (orientation >= 5 && orientation <= 8)
        std::swap(width, height);
    return tvlm_size{std::int32_t(std::min<std::uint32_t>(width, INT32_MAX)),
                     std::int32_t(std::min<std::uint32_t>(height, INT32_MAX))};
}

tsize tga_size(tbyte_reader& in)
{
    in.skip(1);
    // Header fields in order: id length (skipped), map type, image type, map start and length
    // (skipped), map entry size, origin (skipped), then the sides, depth and descriptor.
    const std::uint8_t map_type = in.u8(), type = in.u8();
    in.skip(4);
    const std::uint8_t map_bits = in.u8();
    in.skip(4);
    const std::uint16_t width = in.u16(), height = in.u16();
    const std::uint8_t depth = in.u8(), descriptor = in.u8();
    // The low three bits fold the run-length types 9 to 11 onto 1 to 3.
    const int base = type & 7;
    // True colour counts as opaque when the descriptor reserves no alpha bits or the depth is 15
    // or 24, and grey only at 8 bits. A colour-mapped image counts as opaque when its map entries
    // are neither 32 nor 16 bits.
    const bool opaque_pixels =
        base == 2 ? (descriptor & 15) == 0 || depth == 15 || depth == 24 : base == 3 && depth == 8;
    const bool opaque_map = base == 1 && map_type == 1 && map_bits != 32 && map_bits != 16;
    if (!opaque_pixels && !opaque_map)
        return {};
    return tvlm_size{width, height};
}

tsize pcx_size(tbyte_reader& in)
{
    if (in.u8() != 10)
        return {};
    // The window fields follow the version, encoding and bit-depth bytes.
    in.seek(4);
    const std::int32_t xmin = in.u16(), ymin = in.u16(), xmax = in.u16(), ymax = in.u16();
    // Offset 65 holds the number of planes.
    in.seek(65);
    if (in.u8() == 4) // a fourth plane of 8 bits: alpha
        return {};
    // An inverted window gives a side below one, which the caller rejects.
    return tvlm_size{xmax - xmin + 1, ymax - ymin + 1};
}

} // namespace

bool has_transparency(const Tfbitmap& picture)
{
    // Stops at the first pixel whose alpha is not 255. An empty picture counts as opaque.
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x)
            if (p[4 * std::size_t(x) + alpha_byte] != 255)
                return true;
    }
    return false;
}

std::optional<tvlm_size> read_opaque_picture_size(const std::string& file_name, const std::string& extension)
{
    const tfile_format* format = find_file_format(extension);
    if (!format)
        return {};
    // The format entry's first extension names the format, so every alias of it reaches the same
    // reader.
    const std::string_view kind = format->extensions.front().name;
    tsize (*const read)(tbyte_reader&) = kind == "png"   ? png_size
                                         : kind == "jpg" ? jpeg_size
                                         : kind == "bmp" ? bmp_size
                                         : kind == "tif" ? tiff_size
                                         : kind == "tga" ? tga_size
                                         : kind == "pcx" ? pcx_size
                                                         : nullptr;
    if (!read)
        return {};
    const tfile_view file(file_name, tfile_view::tpaging::on_demand);
    // The last argument is false only for BMP, TGA and PCX, whose fields are little-endian; the
    // TIFF reader sets its own order.
    tbyte_reader in(file.bytes(), "@ch_could_not_parse_the_file", kind != "bmp" && kind != "tga" && kind != "pcx");
    tsize size;
    try {
        size = read(in);
    } catch (const velmora_error&) {
        return {}; // the picture's reader says what is wrong
    }
    // Sizes outside the raster limits give none, leaving the full reader to refuse them with its
    // own message.
    if (!size || size->width < 1 || size->height < 1 || size->width > max_raster_side ||
        size->height > max_raster_side || std::int64_t(size->width) * size->height > max_raster_pixels)
        return {};
    return size;
}

} // namespace velmora
