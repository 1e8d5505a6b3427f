// Windows icons and cursors: a directory of pictures, each a PNG file or a
// bitmap without its file header whose height counts the AND mask below it.

#include "core/formats/picture_codecs.h"

#include "core/document/error.h"
#include "core/formats/byte_io.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora {

namespace {

// Decodes a Windows icon or cursor file into one bitmap. decode_icon reads the directory and picks
// one entry. An entry that starts with the PNG signature goes to the PNG decoder; any other entry
// goes to decode_dib. decode_dib checks the bitmap header and wraps the colour data in a BMP file
// header through as_bmp_file, so that decode_bmp decodes the colours. It then sets alpha from the
// 32-bit colours or from the AND mask. Every failure here throws through refuse under parse_key.
constexpr const char* parse_key = "@ch_could_not_parse_the_file";

[[noreturn]] void refuse(const std::string& detail)
{
    throw velmora_error(parse_key, detail);
}

// One directory entry as decode_icon compares them: its area in pixels, its colour depth (0 for
// cursors), and the byte range of its picture.
struct tentry {
    std::int64_t area = 0;
    std::uint16_t bits = 0;
    std::uint32_t size = 0, offset = 0;
};

// The bitmap of an entry as a BMP file, its height without the mask, so that
// the BMP reader decodes the colours.
std::vector<std::uint8_t> as_bmp_file(std::span<const std::uint8_t> dib, std::uint32_t pixels_at, std::int32_t height)
{
    tbyte_writer out(false);
    out.text("BM");
    // The 14-byte file header holds the whole file size, a reserved zero, and the pixel offset
    // counted from the file start, hence 14 is added to pixels_at.
    out.u32(std::uint32_t(14 + dib.size()));
    out.u32(0);
    out.u32(14 + pixels_at);
    out.bytes(dib);
    std::vector<std::uint8_t> file = std::move(out.buffer());
    const auto h = std::uint32_t(height);
    // Overwrites the info header's height field, four bytes at file offset 22 (14 plus header size
    // and width), low byte first.
    for (int i = 0; i < 4; ++i)
        file[14 + 8 + std::size_t(i)] = std::uint8_t(h >> (8 * i));
    return file;
}

Tfbitmap decode_dib(std::span<const std::uint8_t> dib)
{
    tbyte_reader in(dib, parse_key, false);
    const std::uint32_t header_size = in.u32();
    const std::int32_t width = in.s32(), stored_height = in.s32();
    in.u16();
    const std::uint16_t bits = in.u16();
    const std::uint32_t compression = in.u32();
    in.skip(12);
    const std::uint32_t colours_used = in.u32();
    // The stored height counts colour rows plus mask rows, so it must be positive and even.
    if (header_size < 40 || header_size > dib.size() || width <= 0 || stored_height <= 0 || stored_height % 2)
        refuse("ICO: bad bitmap header");
    if (compression != 0)
        refuse("ICO: compressed bitmaps are not supported");
    if (bits <= 8 && colours_used > 256)
        refuse("ICO: palette larger than its depth allows");
    const std::int32_t height = stored_height / 2;
    const std::uint64_t palette = bits <= 8 ? 4 * std::uint64_t(colours_used ? colours_used : 1u << bits) : 0;
    const std::uint64_t pixels_at = header_size + palette;
    // Rows are padded to four bytes. For 32 x 32 at 4 bits with colours_used 0: palette 64,
    // pixels_at 104, colour_stride 16, mask_at 616, mask_stride 4, so the mask ends at 744.
    const std::uint64_t colour_stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t mask_at = pixels_at + colour_stride * std::uint64_t(height);
    const std::uint64_t mask_stride = (std::uint64_t(width) + 31) / 32 * 4;
    // Only the colour rows must fit; a mask that does not fit is skipped below.
    if (mask_at > dib.size())
        refuse("ICO: bitmap truncated");
    Tfbitmap picture = decode_bmp(as_bmp_file(dib, std::uint32_t(pixels_at), height));
    // 32-bit pictures carry their own alpha; the AND mask serves the others, and
    // those whose alpha is all zero, as older programs wrote them.
    const std::uint8_t* colours = dib.data() + pixels_at;
    // Rows are stored bottom-up, so picture row y comes from stored row height - 1 - y.
    const auto colour_row = [&](std::int32_t y) { return colours + std::size_t(height - 1 - y) * colour_stride; };
    bool has_alpha = false;
    // Runs only for 32-bit pictures and stops at the first nonzero alpha byte.
    for (std::int32_t y = 0; bits == 32 && y < height && !has_alpha; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            has_alpha |= colour_row(y)[4 * std::size_t(x) + 3] != 0;
    if (has_alpha) {
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                picture.pixel(x, y)[alpha_byte] = colour_row(y)[4 * std::size_t(x) + 3];
    } else if (mask_at + mask_stride * std::uint64_t(height) <= dib.size()) {
        // A set mask bit makes its pixel transparent; bits run from the most significant, eight
        // pixels per byte, so pixel 9 is bit 6 of byte 1.
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = dib.data() + mask_at + std::size_t(height - 1 - y) * mask_stride;
            for (std::int32_t x = 0; x < width; ++x)
                if ((row[x / 8] >> (7 - x % 8)) & 1)
                    picture.pixel(x, y)[alpha_byte] = 0;
        }
    }
    return picture;
}

} // namespace

Tfbitmap decode_icon(std::span<const std::uint8_t> data)
{
    tbyte_reader in(data, parse_key, false);
    if (data.size() < 6)
        refuse("ICO: file too short");
    const std::uint16_t reserved = in.u16(), type = in.u16(), count = in.u16();
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        refuse("ICO: no icon or cursor directory");
    // Each directory entry is 16 bytes, following the 6-byte header already read.
    if (std::size_t(count) * 16 > in.remaining())
        refuse("ICO: directory truncated");
    // The largest picture, of the deepest colours among those of its size.
    tentry best;
    for (std::uint16_t i = 0; i < count; ++i) {
        tentry e;
        const std::uint8_t w = in.u8(), h = in.u8();
        in.skip(4);
        // A size byte of 0 means 256, so a 0 x 0 entry has area 65536.
        e.area = std::int64_t(w ? w : 256) * (h ? h : 256);
        const std::uint16_t bits_or_hot_spot = in.u16();
        // In cursors this field holds a hot spot coordinate, so their depth counts as 0 and only
        // area decides.
        e.bits = type == 1 ? bits_or_hot_spot : 0;
        e.size = in.u32();
        e.offset = in.u32();
        // The first entry always starts as best; a tie in both area and depth keeps the earlier
        // entry.
        if (i == 0 || e.area > best.area || (e.area == best.area && e.bits > best.bits))
            best = e;
    }
    // Compares size with the room left after offset, so offset + size is never computed and cannot
    // overflow.
    if (best.offset > data.size() || best.size > data.size() - best.offset)
        refuse("ICO: picture beyond the end of the file");
    const std::span<const std::uint8_t> entry = data.subspan(best.offset, best.size);
    static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Any entry that does not start with the eight-byte PNG signature is taken as a bitmap.
    if (entry.size() >= 8 && std::memcmp(entry.data(), png_signature, 8) == 0)
        return decode_png(entry);
    return decode_dib(entry);
}

} // namespace velmora
