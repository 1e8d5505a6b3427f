// Our own decoders of the simpler picture formats.

#include "core/formats/picture_codecs.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/formats/byte_io.h"
#include "core/formats/load_limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace velmora {

namespace {

// The message key that every refusal in this file carries. Each tbyte_reader and
// check_declared_size also receive it, so their errors share the key.
constexpr const char* parse_key = "@ch_could_not_parse_the_file";

// Ends the decode by throwing velmora_error with the shared key and a detail that names the format
// and the problem. It never returns, so callers need no code after a refusal.
[[noreturn]] void refuse(const std::string& detail)
{
    throw velmora_error(parse_key, detail);
}

// Validates the size before allocating. Both sides must lie in 1..max_raster_side, their product
// must stay within max_raster_pixels, and check_document_memory is asked about 4 bytes per pixel.
// The sides are taken as 64-bit so callers can pass header values they have not checked yet.
Tfbitmap new_picture(std::int64_t width, std::int64_t height, const char* format)
{
    if (width <= 0 || height <= 0 || width > max_raster_side || height > max_raster_side ||
        width * height > max_raster_pixels)
        refuse(std::string(format) + ": picture size " + std::to_string(width) + " x " + std::to_string(height) +
               " beyond the limit");
    check_document_memory(std::uint64_t(width) * std::uint64_t(height) * 4);
    Tfbitmap picture{std::int32_t(width), std::int32_t(height)};
    // Every decoder starts from opaque black, so any pixel it never writes stays black with alpha
    // 255.
    picture.fill_pixels(0, 0, 0, 255);
    return picture;
}

// Writes one 4-byte pixel through the red_byte, green_byte, blue_byte and alpha_byte offsets, so
// decoders need not know the bitmap's byte order. Alpha defaults to opaque.
void put_rgb(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
{
    p[red_byte] = r;
    p[green_byte] = g;
    p[blue_byte] = b;
    p[alpha_byte] = a;
}

// Palette entry. A default-constructed one is black, and that black is used wherever an index
// falls outside its palette.
struct tcolour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// ---- BMP ----

// A channel described by a bit mask, scaled to 8 bits.
struct tmask_channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    // The shift is the count of trailing zero bits and max is the mask moved down to bit 0. For
    // example, mask 0x03E0 gives shift 5 and max 31. A zero mask leaves both at zero, and get
    // tests for that case before it divides.
    explicit tmask_channel(std::uint32_t m = 0) : mask(m)
    {
        if (mask) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint8_t get(std::uint32_t v, std::uint8_t missing = 0) const
    {
        if (!mask)
            return missing;
        const std::uint64_t raw = (v & mask) >> shift;
        // Scales raw from 0..max to 0..255, rounding to nearest. (raw*510+max)/(2*max) is
        // raw*255/max plus one half, floored. With max 31 and raw 16: (8160+31)/62 = 132, where
        // 131.6 rounds to 132. The 64-bit product keeps a full 32-bit mask from overflowing.
        return std::uint8_t((raw * 510 + max) / (2 * std::uint64_t(max)));
    }
};

// Decodes RLE8 and RLE4 pixel streams. A nonzero count draws a run of one value. A zero count
// starts an escape: end of line, end of bitmap, a jump, or a literal run. x and y count stored
// rows, and top_down maps them to bitmap rows.
Tfbitmap bmp_rle(tbyte_reader& in, std::int32_t width, std::int32_t height, bool four_bits,
                 const std::vector<tcolour>& palette, bool top_down, tload_report* report)
{
    // Pixels a run skips are left transparent, as the format intends.
    Tfbitmap picture = new_picture(width, height, "BMP");
    picture.fill_pixels(0, 0, 0, 0);
    std::int32_t x = 0, y = 0;
    // Writes one palette index at the cursor and always advances x, even past the row end. Pixels
    // right of width or below height are therefore dropped instead of wrapping. An index outside
    // the palette draws black.
    const auto plot = [&](std::uint32_t index) {
        if (x < width && y < height) {
            const tcolour c = index < palette.size() ? palette[index] : tcolour{};
            put_rgb(picture.pixel(x, top_down ? y : height - 1 - y), c.r, c.g, c.b);
        }
        ++x;
    };
    // Stops when fewer than two bytes remain for a count/value pair, or once every row has been
    // passed.
    while (in.remaining() >= 2 && y < height) {
        const std::uint8_t count = in.u8(), value = in.u8();
        if (count > 0) {
            // In 4-bit mode the run alternates the value's high and low nibble, starting with the
            // high one. Count 3 with value 0x12 plots 1, 2, 1.
            for (int i = 0; i < count; ++i)
                plot(four_bits ? (i & 1 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            // End-of-line escape. The rest of the row keeps its transparent fill.
            x = 0;
            ++y;
        } else if (value == 1) {
            // End-of-bitmap escape. Returns at once, so no damage is reported.
            return picture;
        } else if (value == 2) {
            // Delta escape: the next two bytes move the cursor right and down. x may pass width,
            // and plot then drops those pixels.
            x += in.u8();
            y += in.u8();
        } else {
            // Absolute mode: value pixels follow, two per byte in 4-bit mode, so 5 pixels take 3
            // bytes. The literal is padded to an even byte count, so an odd count is followed by
            // one skipped byte.
            const std::size_t bytes = four_bits ? (std::size_t(value) + 1) / 2 : value;
            auto literal = in.bytes(bytes);
            for (int i = 0; i < value; ++i)
                plot(four_bits ? (i & 1 ? literal[std::size_t(i / 2)] & 15 : literal[std::size_t(i / 2)] >> 4)
                               : literal[std::size_t(i)]);
            if (bytes & 1)
                in.skip(1);
        }
    }
    // Without its end-of-bitmap mark the stream may still have drawn every row.
    if (y < height && !(y == height - 1 && x >= width))
        report_damage(report, "BMP", missing_stored_rows(y, height, !top_down));
    return picture;
}

} // namespace

// Reads the 14-byte file header and either a 12-byte core info header or one of 40 to 124 bytes.
// Uncompressed 24-bit files with the longer header go to load_bmp. For the rest it builds a
// palette for depths up to 8, hands run-length data to bmp_rle, and decodes uncompressed and
// bit-field rows itself.
Tfbitmap decode_bmp(std::span<const std::uint8_t> data, tload_report* report)
{
    tbyte_reader in(data, parse_key, false);
    // 26 bytes is the 14-byte file header plus the smallest info header, which is 12 bytes.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M')
        refuse("BMP: no BMP header");
    // The pixel data offset sits at byte 10. The info header, whose first field is its own size,
    // follows at 14.
    in.seek(10);
    const std::uint32_t offset = in.u32();
    const std::uint32_t header_size = in.u32();
    std::int64_t width = 0, height = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0, colours_used = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    // The core header holds an unsigned 16-bit width and a signed 16-bit height. The plane count
    // is read and discarded.
    if (header_size == 12) {
        width = in.u16();
        height = in.s16();
        in.u16();
        bits = in.u16();
    } else if (header_size >= 40 && header_size <= 124) {
        // After the compression field, 12 bytes (image size and two resolutions) are skipped.
        // Colours used is read, then the next 4 bytes are skipped.
        width = in.s32();
        height = in.s32();
        in.u16();
        bits = in.u16();
        compression = in.u32();
        in.skip(12);
        colours_used = in.u32();
        in.skip(4);
        // Bit masks follow a 40-byte header, or are part of the longer ones.
        if (compression == 3 || compression == 6) {
            // Compression 3 stores three masks after a 40-byte header and four when the header is
            // 56 bytes or more. Compression 6 always reads four, the fourth being alpha.
            const int n = compression == 6 || header_size >= 56 ? 4 : 3;
            for (int i = 0; i < n; ++i)
                masks[i] = in.u32();
        } else if (header_size >= 56) {
            // Otherwise, headers of 56 bytes or more skip the colour masks and keep only the alpha
            // mask. An uncompressed 32-bit file can therefore keep alpha while its colour masks
            // get defaults below.
            in.skip(12);
            masks[3] = in.u32();
        }
    } else {
        refuse("BMP: unknown header size " + std::to_string(header_size));
    }
    // A negative height marks rows stored top first: height -100 gives 100 top-down rows.
    const bool top_down = height < 0;
    height = top_down ? -height : height;
    if (width <= 0 || height <= 0 || width > max_raster_side || height > max_raster_side)
        refuse("BMP: bad dimensions");
    // Uncompressed 24-bit with a long header is delegated. A velmora_error from load_bmp is
    // rethrown under this file's key with a "BMP: " prefix.
    if (compression == 0 && bits == 24 && header_size >= 40) {
        try {
            return load_bmp(data);
        } catch (const velmora_error& e) {
            refuse(std::string("BMP: ") + e.what());
        }
    }

    std::vector<tcolour> palette;
    if (bits <= 8) {
        if (bits != 1 && bits != 4 && bits != 8)
            refuse("BMP: unsupported depth");
        // Colours used of zero means the full 2^bits entries; for example, 4 bits gives 16. The
        // count is capped at 256, since indices cannot exceed 255 at 8 bits.
        std::size_t count = colours_used ? colours_used : std::size_t(1) << bits;
        count = std::min<std::size_t>(count, 256);
        // The palette follows the info header directly at 14 + header_size.
        in.seek(14 + std::uint64_t(header_size));
        // Core headers use 3-byte entries and the others use 4 with a padding byte. Each entry is
        // stored blue, green, red, hence the reversed indices.
        const std::size_t entry = header_size == 12 ? 3 : 4;
        if (count * entry > in.remaining())
            refuse("BMP: palette beyond the end of the file");
        for (std::size_t i = 0; i < count; ++i) {
            auto e = in.bytes(entry);
            palette.push_back({e[2], e[1], e[0]});
        }
    } else if (bits != 16 && bits != 24 && bits != 32) {
        refuse("BMP: unsupported depth");
    }
    // Pixel data starts at the header's offset, wherever palette reading left the reader.
    in.seek(offset);
    if (compression == 1 || compression == 2) {
        // RLE8 requires 8-bit pixels and RLE4 requires 4-bit ones.
        if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4))
            refuse("BMP: run-length data of the wrong depth");
        // Refuses a pixel count more than 510 times the remaining bytes. This bounds what
        // run-length data could describe and is checked before bmp_rle allocates.
        if (std::uint64_t(width) * std::uint64_t(height) > std::uint64_t(in.remaining()) * 255 * 2)
            refuse("BMP: run-length data too short");
        return bmp_rle(in, std::int32_t(width), std::int32_t(height), compression == 2, palette, top_down, report);
    }
    if (compression != 0 && compression != 3 && compression != 6)
        refuse("BMP: unsupported compression " + std::to_string(compression));
    // Rows are padded to a multiple of 4 bytes. Width 10 at 4 bits is 40 bits, so (40+31)/32*4 = 8
    // bytes.
    const std::uint64_t row_size = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // Checking every row here keeps the raw src pointers below within data.
    if (row_size * std::uint64_t(height) > in.remaining())
        refuse("BMP: pixel data truncated");
    Tfbitmap picture = new_picture(width, height, "BMP");
    if (compression == 0) {
        // Default masks without bit fields: 5-5-5 for 16 bits and 8 bits per channel for 32.
        // masks[3] keeps any alpha mask read above, and zero otherwise.
        if (bits == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else if (bits == 32)
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    // A zero alpha mask makes alpha.get return its 255 default, so such pixels are opaque.
    const tmask_channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (std::int64_t row = 0; row < height; ++row) {
        const std::uint8_t* src = data.data() + offset + std::size_t(row) * std::size_t(row_size);
        // Bottom-up files place stored row 0 at the bitmap's last row.
        std::uint8_t* out = picture.row(std::int32_t(top_down ? row : height - 1 - row));
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                // Pixels are packed from the most significant bits. At 4 bits, x = 3 is bit 12:
                // byte 1, shift 8-4-4 = 0, the low nibble.
                const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                const tcolour c = index < palette.size() ? palette[index] : tcolour{};
                put_rgb(out, c.r, c.g, c.b);
            } else if (bits == 24) {
                // 24-bit pixels are stored blue, green, red.
                put_rgb(out, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            } else {
                // 16- and 32-bit pixels are little-endian words split by the channel masks.
                const std::uint32_t v = bits == 16 ? std::uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                                                   : std::uint32_t(src[4 * x]) | std::uint32_t(src[4 * x + 1]) << 8 |
                                                         std::uint32_t(src[4 * x + 2]) << 16 |
                                                         std::uint32_t(src[4 * x + 3]) << 24;
                put_rgb(out, red.get(v), green.get(v), blue.get(v), alpha.get(v, 255));
            }
        }
    }
    return picture;
}

// ---- GIF ----

namespace {

// Colour table of 2^(n + 1) entries.
std::vector<tcolour> gif_colour_table(tbyte_reader& in, unsigned n)
{
    // 3 bytes times 2^(n+1) entries: n = 7 gives 256 entries in 768 bytes. The table size follows
    // the span that in.bytes actually returns.
    const auto bytes = in.bytes(3u << (n + 1));
    std::vector<tcolour> table(bytes.size() / 3);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return table;
}

// The data sub-blocks of one block, joined; a file cut amid them gives what it holds.
std::vector<std::uint8_t> gif_sub_blocks(tbyte_reader& in)
{
    // Each sub-block starts with a length byte, and a zero length ends the block. A length beyond
    // what remains is cut to what remains, so a truncated file yields a partial payload without a
    // refusal.
    std::vector<std::uint8_t> joined;
    while (!in.at_end()) {
        const std::uint8_t size = in.u8();
        if (size == 0)
            break;
        const auto block = in.bytes(std::min<std::size_t>(size, in.remaining()));
        joined.insert(joined.end(), block.begin(), block.end());
    }
    return joined;
}

// Variable-length LZW of up to 12-bit codes. Writers are free to start with
// codes wider than 9 bits, so indices above 255 may occur; a stream that ends
// early leaves the remaining pixels as they are.
std::vector<std::uint16_t> gif_lzw(std::span<const std::uint8_t> stream, unsigned minimum_size, std::size_t pixels)
{
    // Tables are indexed by code. prefix is the code a string extends, suffix is its last index
    // and first is its first index. A string is rebuilt by walking prefix links onto a stack and
    // reading it back reversed.
    constexpr unsigned max_codes = 4096;
    // clear is 2^minimum_size and end is one more, so free codes start at clear+2. Minimum size 8
    // gives clear 256, end 257, first free code 258 and 9-bit codes.
    const unsigned clear = 1u << minimum_size, end = clear + 1;
    std::vector<std::uint16_t> prefix(max_codes), suffix(max_codes), first(max_codes), stack;
    for (unsigned c = 0; c < clear; ++c)
        suffix[c] = first[c] = std::uint16_t(c);
    std::vector<std::uint16_t> out;
    // previous equal to max_codes means there is no previous string, as at the start or after a
    // clear code.
    unsigned width = minimum_size + 1, next = clear + 2, previous = max_codes;
    std::uint32_t bits = 0;
    unsigned held = 0;
    std::size_t at = 0;
    while (out.size() < pixels) {
        // Codes are packed least significant bit first. Whole bytes are added above the held bits
        // until a full code is available.
        while (held < width && at < stream.size()) {
            bits |= std::uint32_t(stream[at++]) << held;
            held += 8;
        }
        // Data ran out mid-code, so decoding stops with the indices produced so far.
        if (held < width)
            break;
        const unsigned code = bits & ((1u << width) - 1);
        bits >>= width;
        held -= width;
        if (code == clear) {
            width = minimum_size + 1;
            next = clear + 2;
            previous = max_codes;
            continue;
        }
        // Stops on the end code, on a code beyond next (not yet defined), or directly after a
        // clear on a code that is not a literal index. With no previous string, nothing can be
        // built.
        if (code == end || (previous == max_codes && code >= clear) || code > next ||
            (code == next && previous == max_codes))
            break;
        // Each code adds previous's string plus the first index of the current one. When code
        // equals next, the current string is previous's plus its own first index, hence
        // first[previous]. The table freezes at 4096 entries. Width grows when next reaches
        // 2^width, up to 12 bits: 9 becomes 10 at next 512.
        if (previous != max_codes && next < max_codes) {
            prefix[next] = std::uint16_t(previous);
            first[next] = first[previous];
            suffix[next] = code < next ? first[code] : first[previous];
            ++next;
            if (next == 1u << width && width < 12)
                ++width;
        }
        // Pushes suffixes from code down to its root literal, then the root through first[code].
        // Code 258 = 65 followed by 66 pushes 66 then 65, which is emitted as 65, 66.
        for (unsigned c = code; c >= clear; c = prefix[c])
            stack.push_back(suffix[c]);
        stack.push_back(first[code]);
        // Output is cut at the pixel count, even in the middle of a string.
        for (auto i = stack.rbegin(); i != stack.rend() && out.size() < pixels; ++i)
            out.push_back(*i);
        stack.clear();
        previous = code;
    }
    return out;
}

} // namespace

// Reads the logical screen and global colour table, then passes extension blocks while noting
// transparency. It decodes the first image descriptor only and returns a canvas the size of the
// screen, widened where the image extends past it, with everything outside the image left
// transparent white.
Tfbitmap decode_gif(std::span<const std::uint8_t> data, tload_report* report)
{
    tbyte_reader in(data, parse_key, false);
    // 13 bytes cover the 6-byte signature and the 7-byte screen descriptor.
    if (data.size() < 13 || (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0))
        refuse("GIF: no GIF signature");
    in.seek(6);
    const std::int64_t screen_width = in.u16(), screen_height = in.u16();
    const std::uint8_t screen_flags = in.u8();
    // Skips the background colour index and the aspect ratio.
    in.skip(2);
    const std::vector<tcolour> global =
        screen_flags & 0x80 ? gif_colour_table(in, screen_flags & 7u) : std::vector<tcolour>{};
    int transparent = -1;
    for (;;) {
        const std::uint8_t block = in.u8();
        // 0x21 introduces an extension: a label followed by sub-blocks.
        if (block == 0x21) {
            const std::uint8_t label = in.u8();
            const std::vector<std::uint8_t> extension = gif_sub_blocks(in);
            // In a graphic control extension, bit 0 of byte 0 enables transparency and byte 3 is
            // the transparent index. A later one replaces an earlier one.
            if (label == 0xF9 && extension.size() >= 4)
                transparent = extension[0] & 1 ? extension[3] : -1;
            continue;
        }
        // Only an image descriptor, 0x2C, may follow here. A trailer, 0x3B, before any image is
        // refused.
        if (block != 0x2C)
            refuse(block == 0x3B ? "GIF: no image" : "GIF: unknown block");
        const std::int64_t left = in.u16(), top = in.u16(), width = in.u16(), height = in.u16();
        const std::uint8_t flags = in.u8();
        // A local table replaces the global one. The table is a copy, so the grey fallback below
        // can fill it.
        std::vector<tcolour> table = flags & 0x80 ? gif_colour_table(in, flags & 7u) : global;
        const unsigned minimum_size = in.u8();
        // Code sizes 1 to 11 keep the clear code and the first free code below the 4096-entry
        // table.
        if (minimum_size < 1 || minimum_size > 11)
            refuse("GIF: LZW code size " + std::to_string(minimum_size));
        if (table.empty()) {
            // Without any colour table the indices are shades of grey.
            const std::size_t n = std::size_t(1) << minimum_size;
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = std::uint8_t((i * 510 + n - 1) / (2 * (n - 1)));
                table.push_back({v, v, v});
            }
        }
        if (width == 0 || height == 0)
            refuse("GIF: empty image");
        const std::vector<std::uint16_t> indices =
            gif_lzw(gif_sub_blocks(in), minimum_size, std::size_t(width) * std::size_t(height));
        // The canvas grows to fit an image placed past the screen edge. A 100-wide screen with an
        // image at left 90, width 20, gives width 110.
        const std::int64_t canvas_width = std::max(screen_width, left + width);
        const std::int64_t canvas_height = std::max(screen_height, top + height);
        // The screen around the image is part of the picture, so it too must be
        // something the file's bytes could have described.
        check_declared_size(std::uint64_t(canvas_width) * std::uint64_t(canvas_height), data.size(),
                            gif_pixels_per_byte, parse_key,
                            "GIF: a screen of " + std::to_string(canvas_width) + " x " + std::to_string(canvas_height));
        // Replaces new_picture's opaque black with transparent white, which stays wherever the
        // image does not draw and for transparent indices.
        Tfbitmap picture = new_picture(canvas_width, canvas_height, "GIF");
        picture.fill_pixels(255, 255, 255, 0);
        std::vector<std::int64_t> rows;
        // Flag 0x40 marks interlacing. rows[k] is the image row of the k-th stored row, taken from
        // passes starting at rows 0, 4, 2, 1 with steps 8, 8, 4, 2. Height 5 gives 0, 4, 2, 1, 3.
        if (flags & 0x40) {
            for (const auto& pass : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
                for (std::int64_t y = pass.first; y < height; y += pass.second)
                    rows.push_back(y);
        } else {
            for (std::int64_t y = 0; y < height; ++y)
                rows.push_back(y);
        }
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const unsigned index = indices[i];
            // The transparent index is skipped, leaving the transparent white fill.
            if (int(index) == transparent)
                continue;
            const std::int64_t x = left + std::int64_t(i % std::size_t(width));
            // indices.size() never exceeds width*height, so i/width stays within rows.
            const std::int64_t y = top + rows[i / std::size_t(width)];
            const tcolour c = index < table.size() ? table[index] : tcolour{};
            put_rgb(picture.pixel(std::int32_t(x), std::int32_t(y)), c.r, c.g, c.b);
        }
        // Damage is reported when indices fall short. Interlaced images report missing passes,
        // because the lost rows are spread across the image.
        if (indices.size() < rows.size() * std::size_t(width))
            report_damage(report, "GIF",
                          flags & 0x40 ? missing_passes
                                       : missing_rows(top + std::int64_t(indices.size() / std::size_t(width)),
                                                      top + height, picture.height()));
        return picture;
    }
}

// ---- PCX ----

Tfbitmap decode_pcx(std::span<const std::uint8_t> data, tload_report* report)
{
    tbyte_reader in(data, parse_key, false);
    // The first byte must be 10.
    if (data.size() < 128 || data[0] != 10)
        refuse("PCX: no PCX header");
    in.seek(1);
    const std::uint8_t version = in.u8();
    const std::uint8_t encoding = in.u8();
    const std::uint8_t bits = in.u8();
    // The window corners are inclusive: xmin 0 with xmax 639 gives width 640.
    const std::int32_t xmin = in.u16(), ymin = in.u16(), xmax = in.u16(), ymax = in.u16();
    in.seek(16);
    auto header_palette = in.bytes(48);
    in.seek(65);
    const std::uint8_t planes = in.u8();
    const std::uint16_t bytes_per_line = in.u16();
    const std::int64_t width = std::int64_t(xmax) - xmin + 1, height = std::int64_t(ymax) - ymin + 1;
    const bool mono = bits == 1 && planes == 1, ega = bits == 1 && planes >= 2 && planes <= 4,
               indexed = bits == 8 && planes == 1, nibbles = bits == 4 && planes == 1,
               true_colour = bits == 8 && (planes == 3 || planes == 4);
    if (!(mono || ega || indexed || nibbles || true_colour))
        refuse("PCX: unsupported layout " + std::to_string(bits) + " bits x " + std::to_string(planes) + " planes");
    // bytes_per_line must hold one plane's bits for the width: width 640 at 1 bit needs at least
    // 80.
    if (width <= 0 || height <= 0 || std::uint64_t(bytes_per_line) * 8 < std::uint64_t(width) * bits)
        refuse("PCX: bad dimensions");
    // A scan line holds each plane in turn, each bytes_per_line long.
    const std::size_t line = std::size_t(bytes_per_line) * planes;
    // Encoding 0 stores lines raw, so all of them must be present.
    if (encoding == 0 && std::uint64_t(line) * std::uint64_t(height) > data.size() - 128)
        refuse("PCX: pixel data truncated");
    // A bound on how many bytes the encoded data could expand to, based on the 63-byte longest
    // run, checked before allocating.
    if (std::uint64_t(line) * std::uint64_t(height) > (std::uint64_t(data.size()) - 128) * 63)
        refuse("PCX: pixel data too short");
    Tfbitmap picture = new_picture(width, height, "PCX");

    std::array<tcolour, 256> palette{};
    if (mono) {
        // Monochrome: index 0 stays black from the zeroed array and index 1 is white.
        palette[1] = {255, 255, 255};
    } else if (ega || nibbles) {
        // The 16-entry palette for EGA planes and 4-bit pixels sits in header bytes 16 to 63.
        for (std::size_t i = 0; i < 16; ++i)
            palette[i] = {header_palette[3 * i], header_palette[3 * i + 1], header_palette[3 * i + 2]};
        // Version 3 files carry no palette: the default EGA colours.
        if (version == 3)
            for (std::size_t i = 0; i < 16; ++i) {
                // Bit 3 selects the bright levels, 255 and 85, instead of 170 and 0. Bits 2, 1 and
                // 0 pick red, green and blue at the high or low level. Entry 6 gets green 85,
                // making it 170, 85, 0.
                const std::uint8_t hi = (i & 8) ? 255 : 170, lo = (i & 8) ? 85 : 0;
                palette[i] = {(i & 4) ? hi : lo, (i & 2) ? hi : lo, (i & 1) ? hi : lo};
                if (i == 6)
                    palette[i].g = 85;
            }
    } else if (indexed) {
        // An 8-bit palette is the last 769 bytes: a 0x0C marker, then 768 bytes of red, green,
        // blue.
        if (data.size() < 128 + 769 || data[data.size() - 769] != 0x0C)
            refuse("PCX: 256-colour file without its palette");
        const std::uint8_t* p = data.data() + data.size() - 768;
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    }

    in.seek(128);
    std::vector<std::uint8_t> row(line);
    std::size_t carry = 0; // a run may cross into the next line
    // carry counts the bytes left in the current run and carry_byte is its value. Both persist
    // across lines, so a run crossing a line boundary continues in the next line.
    std::uint8_t carry_byte = 0;
    // First row that ran out of data, or -1 if every row was complete.
    std::int64_t first_missing_row = -1;
    for (std::int64_t y = 0; y < height; ++y) {
        std::size_t filled = 0;
        if (encoding == 0) {
            auto raw = in.bytes(line);
            std::copy(raw.begin(), raw.end(), row.begin());
            filled = line;
        }
        while (filled < line) {
            if (carry) {
                const std::size_t n = std::min(carry, line - filled);
                std::memset(row.data() + filled, carry_byte, n);
                filled += n;
                carry -= n;
                continue;
            }
            // Out of data: the rest of this line is zeroed. Every later line meets the same end
            // and is zeroed too.
            if (in.at_end()) {
                std::fill(row.begin() + std::ptrdiff_t(filled), row.end(), 0);
                if (first_missing_row < 0)
                    first_missing_row = y;
                break;
            }
            const std::uint8_t b = in.u8();
            // A byte with both top bits set starts a run of its low six bits of the next byte, so
            // 0xC5 0x20 gives five 0x20 bytes. A count of 0 adds nothing. A run at the file's very
            // end repeats 0.
            if ((b & 0xC0) == 0xC0) {
                carry = b & 0x3F;
                carry_byte = in.at_end() ? 0 : in.u8();
            } else {
                row[filled++] = b;
            }
        }
        std::uint8_t* out = picture.row(std::int32_t(y));
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            const std::size_t xi = std::size_t(x);
            if (true_colour) {
                // True colour stores red, green, blue and optional alpha planes at offsets 0, 1, 2
                // and 3 times bytes_per_line. x picks the same position in each plane.
                put_rgb(out, row[xi], row[bytes_per_line + xi], row[2 * std::size_t(bytes_per_line) + xi],
                        planes == 4 ? row[3 * std::size_t(bytes_per_line) + xi] : 255);
                continue;
            }
            unsigned index = 0;
            if (indexed)
                index = row[xi];
            else if (nibbles)
                index = (row[xi / 2] >> (xi & 1 ? 0 : 4)) & 15;
            else
                for (unsigned p = 0; p < planes; ++p)
                    index |= ((row[p * bytes_per_line + xi / 8] >> (7 - xi % 8)) & 1u) << p;
            put_rgb(out, palette[index].r, palette[index].g, palette[index].b);
        }
    }
    // Damage is reported from the first short row through the last row.
    if (first_missing_row >= 0)
        report_damage(report, "PCX", missing_rows(first_missing_row, height, height));
    return picture;
}

// ---- TGA ----

Tfbitmap decode_tga(std::span<const std::uint8_t> data, tload_report* report)
{
    tbyte_reader in(data, parse_key, false);
    if (data.size() < 18)
        refuse("TGA: file too short");
    const std::uint8_t id_length = in.u8(), map_type = in.u8(), type = in.u8();
    const std::uint16_t map_first = in.u16(), map_length = in.u16();
    const std::uint8_t map_bits = in.u8();
    // Skips the image's x and y origin.
    in.skip(4);
    const std::int64_t width = in.u16(), height = in.u16();
    const std::uint8_t depth = in.u8(), descriptor = in.u8();
    // The low three bits choose colour-mapped (1), true colour (2) or grey (3), and bit 3 adds
    // run-length coding, so types 9, 10 and 11 are the compressed forms.
    const int base = type & 7;
    const bool rle = type & 8;
    if ((base != 1 && base != 2 && base != 3) || type > 11 || map_type > 1)
        refuse("TGA: unsupported image type " + std::to_string(type));
    if ((base == 1 && (map_type != 1 || (depth != 8 && depth != 16))) ||
        (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) ||
        (base == 3 && depth != 8 && depth != 16))
        refuse("TGA: unsupported depth " + std::to_string(depth));
    in.skip(id_length);
    std::vector<std::array<std::uint8_t, 4>> map;
    if (map_type == 1) {
        if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32)
            refuse("TGA: unsupported colour map entry size");
        // Entry bits round up to whole bytes: 15 and 16 both take 2.
        const std::size_t entry = (map_bits + 7) / 8;
        if (std::size_t(map_length) * entry > in.remaining())
            refuse("TGA: colour map beyond the end of the file");
        for (std::uint16_t i = 0; i < map_length; ++i) {
            auto e = in.bytes(entry);
            if (entry == 2) {
                // 2-byte entries hold 5 bits per channel with red highest, scaled by 255/31 with
                // truncation, so 16 gives 131.
                const unsigned v = e[0] | e[1] << 8;
                map.push_back({std::uint8_t(((v >> 10) & 31) * 255 / 31), std::uint8_t(((v >> 5) & 31) * 255 / 31),
                               std::uint8_t((v & 31) * 255 / 31), 255});
            } else {
                // 3- and 4-byte entries are blue, green, red, then alpha for 4 bytes.
                map.push_back({e[2], e[1], e[0], entry == 4 ? e[3] : std::uint8_t(255)});
            }
        }
    }
    // Depths 15 and 16 both take 2 bytes per pixel.
    const std::size_t bytes = (depth + 7) / 8;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // Raw data must all be present. For run-length data, the pixel count is bounded at 128 per
    // remaining byte before allocating.
    if (!rle && pixels * bytes > in.remaining())
        refuse("TGA: pixel data truncated");
    if (rle && pixels > std::uint64_t(in.remaining()) * 128)
        refuse("TGA: run-length data too short");
    Tfbitmap picture = new_picture(width, height, "TGA");
    // Alpha is honoured only when the descriptor's low four bits are nonzero and the depth is 16
    // or 32.
    const bool alpha = (descriptor & 15) != 0 && (depth == 32 || depth == 16);
    // Descriptor bit 5 means rows are stored top first, and bit 4 means columns run right to left.
    const bool top = descriptor & 0x20, right_to_left = descriptor & 0x10;
    const auto convert = [&](const std::uint8_t* s, std::uint8_t* out) {
        if (base == 1) {
            // The index is rebased by map_first. An index below map_first wraps to a large
            // unsigned value, fails the size test and gives opaque black.
            const unsigned index = (bytes == 2 ? unsigned(s[0] | s[1] << 8) : s[0]) - map_first;
            if (index < map.size())
                put_rgb(out, map[index][0], map[index][1], map[index][2], map[index][3]);
            else
                put_rgb(out, 0, 0, 0);
        } else if (base == 3) {
            // Grey with alpha stores the grey byte first.
            put_rgb(out, s[0], s[0], s[0], bytes == 2 ? s[1] : 255);
        } else if (bytes == 2) {
            // 16-bit true colour is 5-5-5 with the top bit as 1-bit alpha, giving 0 or 255.
            const unsigned v = s[0] | s[1] << 8;
            put_rgb(out, std::uint8_t(((v >> 10) & 31) * 255 / 31), std::uint8_t(((v >> 5) & 31) * 255 / 31),
                    std::uint8_t((v & 31) * 255 / 31), alpha ? ((v & 0x8000) ? 255 : 0) : 255);
        } else {
            put_rgb(out, s[2], s[1], s[0], bytes == 4 && alpha ? s[3] : 255);
        }
    };
    std::uint64_t done = 0;
    std::size_t run = 0;
    bool repeat = false;
    std::array<std::uint8_t, 4> value{};
    // done counts pixels across the whole image, so packets may cross row ends. run holds the
    // pixels left in the current packet.
    while (done < pixels) {
        const std::uint8_t* s;
        if (rle) {
            if (run == 0) {
                if (in.at_end())
                    break;
                const std::uint8_t header = in.u8();
                // Header 0x83 gives (0x03)+1 = 4 pixels. Bit 7 means one value repeated; otherwise
                // each pixel has its own value.
                run = (header & 0x7F) + 1u;
                repeat = header & 0x80;
                if (repeat) {
                    auto v = in.bytes(bytes);
                    std::copy(v.begin(), v.end(), value.begin());
                }
            }
            if (!repeat) {
                auto v = in.bytes(bytes);
                std::copy(v.begin(), v.end(), value.begin());
            }
            --run;
            s = value.data();
        } else {
            s = in.bytes(bytes).data();
        }
        // done is the pixel's position in stored order. Its row and column are then flipped by the
        // origin bits.
        const std::int64_t row = std::int64_t(done / std::uint64_t(width));
        const std::int64_t col = std::int64_t(done % std::uint64_t(width));
        convert(s, picture.pixel(std::int32_t(right_to_left ? width - 1 - col : col),
                                 std::int32_t(top ? row : height - 1 - row)));
        ++done;
    }
    // A short run-length stream leaves the rest black.
    if (done < pixels)
        report_damage(report, "TGA", missing_stored_rows(std::int64_t(done / std::uint64_t(width)), height, !top));
    return picture;
}

// ---- SGI ----

Tfbitmap decode_sgi(std::span<const std::uint8_t> data)
{
    tbyte_reader in(data, parse_key, true);
    // The file must reach 512 bytes and begin with the 16-bit value 474.
    if (data.size() < 512 || in.u16() != 474)
        refuse("SGI: no SGI header");
    const std::uint8_t storage = in.u8(), bpc = in.u8();
    const std::uint16_t dimension = in.u16();
    const std::int64_t width = in.u16();
    // Dimension 1 is a single row. The height field is still read and discarded, so z comes from
    // the same offset.
    const std::int64_t height = dimension == 1 ? 1 : in.u16();
    if (dimension == 1)
        in.u16();
    const std::uint16_t z_raw = in.u16();
    // Only dimension 3 takes its channel count from z.
    const int channels = dimension == 3 ? int(z_raw) : 1;
    if (storage > 1 || (bpc != 1 && bpc != 2) || dimension < 1 || dimension > 3 || channels < 1)
        refuse("SGI: unsupported layout");
    in.seek(104);
    if (in.u32() != 0)
        refuse("SGI: colour-mapped images are not supported");
    // Channels beyond four are not drawn but still count in rows, which sizes the offset tables.
    const int used = std::min(channels, 4);
    const std::uint64_t row_bytes = std::uint64_t(width) * bpc;
    const std::uint64_t rows = std::uint64_t(height) * std::uint64_t(channels);
    if (width <= 0 || height <= 0)
        refuse("SGI: bad dimensions");
    if (storage == 0 && rows * row_bytes > data.size() - 512)
        refuse("SGI: pixel data truncated");
    // Run-length files hold two tables of 4 bytes per row after the header: start offsets, then
    // lengths.
    if (storage == 1 && rows * 8 > data.size() - 512)
        refuse("SGI: run-length tables truncated");
    if (storage == 1 && std::uint64_t(width) * std::uint64_t(height) > std::uint64_t(data.size()) * 128)
        refuse("SGI: run-length data too short");
    Tfbitmap picture = new_picture(width, height, "SGI");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(row_bytes));
    const auto sample = [&](std::size_t x) -> std::uint8_t {
        // 16-bit samples are big-endian, scaled to 8 bits by (2v+257)/514, which is v/257 rounded.
        // 0x8080 gives 128 and 0xFFFF gives 255.
        return bpc == 1 ? line[x] : std::uint8_t((2 * (unsigned(line[2 * x]) << 8 | line[2 * x + 1]) + 257) / 514);
    };
    for (int c = 0; c < used; ++c) {
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint64_t index = std::uint64_t(c) * std::uint64_t(height) + std::uint64_t(y);
            if (storage == 0) {
                in.seek(512 + index * row_bytes);
                auto raw = in.bytes(row_bytes);
                std::copy(raw.begin(), raw.end(), line.begin());
            } else {
                in.seek(512 + index * 4);
                const std::uint32_t start = in.u32();
                in.seek(512 + rows * 4 + index * 4);
                const std::uint32_t length = in.u32();
                in.seek(start);
                auto packed = in.bytes(length);
                // Zeroing first means a short or broken row leaves its tail at 0.
                std::fill(line.begin(), line.end(), 0);
                std::size_t i = 0, o = 0;
                const std::size_t step = bpc;
                // Reads one unit, a byte or a big-endian 16-bit word, and returns 0 once packed is
                // exhausted.
                const auto next = [&]() -> unsigned {
                    if (i + step > packed.size())
                        return 0;
                    const unsigned v = step == 1 ? packed[i] : unsigned(packed[i] << 8 | packed[i + 1]);
                    i += step;
                    return v;
                };
                while (i + step <= packed.size()) {
                    // The low seven bits are a count, and 0 ends the row. With bit 7 set, count
                    // values follow; otherwise one value repeats count times. Writes stop at the
                    // line's end, so overlong runs are cut.
                    const unsigned header = next();
                    const unsigned count = header & 0x7F;
                    if (count == 0)
                        break;
                    if (header & 0x80) {
                        for (unsigned k = 0; k < count && o + step <= line.size(); ++k, o += step) {
                            const unsigned v = next();
                            line[o] = std::uint8_t(step == 1 ? v : v >> 8);
                            if (step == 2)
                                line[o + 1] = std::uint8_t(v);
                        }
                    } else {
                        const unsigned v = next();
                        for (unsigned k = 0; k < count && o + step <= line.size(); ++k, o += step) {
                            line[o] = std::uint8_t(step == 1 ? v : v >> 8);
                            if (step == 2)
                                line[o + 1] = std::uint8_t(v);
                        }
                    }
                }
            }
            // Rows are stored bottom first.
            std::uint8_t* out = picture.row(std::int32_t(height - 1 - y));
            for (std::int64_t x = 0; x < width; ++x, out += 4) {
                const std::uint8_t v = sample(std::size_t(x));
                // One- and two-channel images write channel 0 as grey to all three colours.
                // Channel 1 of a two-channel image and channel 3 are alpha. Channels 0, 1 and 2
                // otherwise go to red_byte, red_byte-1 and red_byte-2. Alpha not written stays at
                // new_picture's 255.
                if (channels <= 2 && c == 0)
                    out[0] = out[1] = out[2] = v;
                else if (channels == 2 || c == 3)
                    out[alpha_byte] = v;
                else
                    out[red_byte - c] = v;
            }
        }
    }
    return picture;
}

// ---- PNM ----

Tfbitmap decode_pnm(std::span<const std::uint8_t> data)
{
    // Kinds 1 and 4 are bitmaps, 2 and 5 grey, 3 and 6 RGB. Kinds 1 to 3 are plain text and 4 to 6
    // binary.
    if (data.size() < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        refuse("PNM: no P1 to P6 header");
    const int kind = data[1] - '0';
    std::size_t i = 2;
    // Skips white space and # comments, each comment running to the end of its line. The data[i]
    // != 0 test is needed because std::strchr would match a zero byte against the string's
    // terminator.
    const auto skip_space = [&] {
        while (i < data.size()) {
            if (data[i] == '#') {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
            } else if (std::strchr(" \t\r\n\v\f", data[i]) && data[i] != 0) {
                ++i;
            } else {
                break;
            }
        }
    };
    // Reads a decimal number, refusing once it passes 2^32-1, so v never overflows.
    const auto number = [&]() -> std::uint64_t {
        skip_space();
        if (i >= data.size() || data[i] < '0' || data[i] > '9')
            refuse("PNM: number expected");
        std::uint64_t v = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
            v = v * 10 + std::uint64_t(data[i++] - '0');
            if (v > 0xFFFFFFFFull)
                refuse("PNM: number too large");
        }
        return v;
    };
    const std::uint64_t width = number(), height = number();
    const bool bitmap = kind == 1 || kind == 4;
    const std::uint64_t max = bitmap ? 1 : number();
    if (max < 1 || max > 65535)
        refuse("PNM: bad maximum value");
    const int samples = (kind == 3 || kind == 6) ? 3 : 1;
    const bool binary = kind >= 4;
    // Binary kinds have exactly one white-space byte after the last header number, which number()
    // leaves unread.
    if (binary)
        ++i; // the single white-space character before the raster
    // Maxima above 255 store each sample in two big-endian bytes.
    const std::size_t sample_bytes = max > 255 ? 2 : 1;
    if (width == 0 || height == 0 || width > std::uint64_t(max_raster_side) || height > std::uint64_t(max_raster_side))
        refuse("PNM: bad dimensions");
    // Plain bitmaps may write their bits without spaces; plain numbers need a separator.
    const std::uint64_t values = width * height * std::uint64_t(samples);
    // The least raster size each kind can have. P4 rows pad to whole bytes. Plain bits may run
    // together. Plain numbers need a separator, so 3 values need at least 5 bytes, as in "1 2 3".
    const std::uint64_t needed = kind == 4   ? (width + 7) / 8 * height
                                 : binary    ? values * sample_bytes
                                 : kind == 1 ? values
                                             : 2 * values - 1;
    if (needed > data.size() - std::min(i, data.size()))
        refuse("PNM: pixel data truncated");
    Tfbitmap picture = new_picture(std::int64_t(width), std::int64_t(height), "PNM");
    // Scales a sample to 8 bits, rounding halves to even.
    const auto scale = [max](std::uint64_t v) -> std::uint8_t {
        if (v > max)
            v = max;
        // A maximum of 255 passes values through. Otherwise v*255/max is rounded half to even: max
        // 2, v 1 gives 127.5, which becomes 128. Values above max are first clamped to max.
        return max == 255 ? std::uint8_t(v) : std::uint8_t(round_half_even(static_cast<long double>(v) * 255 / max));
    };
    // P1 reads single 0 or 1 characters, because bits may be written without spaces.
    const auto ascii = [&]() -> std::uint64_t {
        if (kind != 1)
            return number();
        skip_space();
        if (i >= data.size() || (data[i] != '0' && data[i] != '1'))
            refuse("PNM: bit expected");
        return std::uint64_t(data[i++] - '0');
    };
    // Binary 8-bit grey or RGB is copied straight from the bytes, with grey copied to all three
    // channels. The size check above keeps src within data.
    if (binary && kind != 4 && max == 255) {
        // The common case, straight from the bytes.
        const std::uint8_t* src = data.data() + i;
        for (std::uint64_t y = 0; y < height; ++y) {
            std::uint8_t* out = picture.row(std::int32_t(y));
            for (std::uint64_t x = 0; x < width; ++x, out += 4, src += samples) {
                out[red_byte] = src[0];
                out[green_byte] = src[samples == 3 ? 1 : 0];
                out[blue_byte] = src[samples == 3 ? 2 : 0];
            }
        }
        return picture;
    }
    for (std::uint64_t y = 0; y < height; ++y) {
        std::uint8_t* out = picture.row(std::int32_t(y));
        const std::size_t row_start = i;
        for (std::uint64_t x = 0; x < width; ++x, out += 4) {
            std::uint8_t v[3];
            if (kind == 4) {
                // In P4 a set bit is black, read most significant bit first from the row's own
                // bytes.
                const bool black = (data[row_start + x / 8] >> (7 - x % 8)) & 1;
                v[0] = v[1] = v[2] = black ? 0 : 255;
            } else {
                for (int s = 0; s < samples; ++s) {
                    std::uint64_t raw;
                    if (!binary) {
                        raw = ascii();
                    } else if (sample_bytes == 1) {
                        raw = data[i++];
                    } else {
                        raw = std::uint64_t(data[i]) << 8 | data[i + 1];
                        i += 2;
                    }
                    // In P1, 1 means black and 0 white.
                    v[s] = kind == 1 ? (raw ? 0 : 255) : scale(raw);
                }
                if (samples == 1)
                    v[1] = v[2] = v[0];
            }
            put_rgb(out, v[0], v[1], v[2]);
        }
        // After a P4 row, i moves past its padded bytes: width 10 takes 2.
        if (kind == 4)
            i = row_start + std::size_t((width + 7) / 8);
    }
    return picture;
}

// ---- Autodesk CEL/PIC ----

Tfbitmap decode_cel(std::span<const std::uint8_t> data)
{
    tbyte_reader in(data, parse_key, false);
    if (data.size() < 32 + 768 || in.u16() != 0x9119)
        refuse("CEL: no Animator header");
    const std::int64_t width = in.u16(), height = in.u16();
    in.skip(4);
    const std::uint8_t depth = in.u8(), compression = in.u8();
    if (depth != 8 || compression != 0)
        refuse("CEL: only uncompressed 8-bit pictures are supported");
    in.seek(32);
    auto palette = in.bytes(768);
    if (std::uint64_t(width) * std::uint64_t(height) > in.remaining())
        refuse("CEL: pixel data truncated");
    Tfbitmap picture = new_picture(width, height, "CEL");
    // Palette levels are 6-bit, 0 to 63, scaled to 0 to 255 with truncation, so 32 gives 129.
    // Larger values are clamped to 63 first.
    const auto level = [](std::uint8_t v) { return std::uint8_t(std::min(63, int(v)) * 255 / 63); };
    for (std::int64_t y = 0; y < height; ++y) {
        auto row = in.bytes(std::uint64_t(width));
        std::uint8_t* out = picture.row(std::int32_t(y));
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            // An index of at most 255 keeps 3c+2 within the 768-byte palette.
            const std::size_t c = row[std::size_t(x)];
            put_rgb(out, level(palette[3 * c]), level(palette[3 * c + 1]), level(palette[3 * c + 2]));
        }
    }
    return picture;
}

// ---- Kodak Photo CD ----

Tfbitmap decode_pcd(std::span<const std::uint8_t> data)
{
    constexpr std::size_t base_offset = 0x30000;
    constexpr std::int32_t w = 768, h = 512;
    if (data.size() < 0x800 + 7 || std::memcmp(data.data() + 0x800, "PCD_IPI", 7) != 0)
        refuse("PCD: no Photo CD signature");
    // The base image takes 768*512*3/2 = 589824 bytes.
    if (data.size() < base_offset + std::size_t(w) * h * 3 / 2)
        refuse("PCD: base image truncated");
    Tfbitmap picture = new_picture(w, h, "PCD");
    // Photo YCC to RGB, as Kodak specifies it for 8-bit components.
    const auto clamp = [](double v) { return std::uint8_t(std::clamp<std::int64_t>(round_half_even(v), 0, 255)); };
    const std::uint8_t* p = data.data() + base_offset;
    // Each pair of rows spans 3*w bytes: two luma rows of w and two chroma rows of w/2.
    for (std::int32_t y = 0; y < h; y += 2, p += 3 * w) {
        const std::uint8_t* luma0 = p;
        const std::uint8_t* luma1 = p + w;
        const std::uint8_t* c1 = p + 2 * w;
        const std::uint8_t* c2 = p + 2 * w + w / 2;
        for (std::int32_t x = 0; x < w; ++x) {
            // One chroma sample serves two columns through x/2, and both rows of the pair.
            const double cb = 2.2179 * (c1[x / 2] - 156), cr = 1.8215 * (c2[x / 2] - 137);
            for (int r = 0; r < 2; ++r) {
                const double l = 1.3584 * (r ? luma1 : luma0)[x];
                put_rgb(picture.pixel(x, y + r), clamp(l + cr), clamp(l - 0.194 * cb - 0.509 * cr), clamp(l + cb));
            }
        }
    }
    // The orientation of the scan is kept in the image pack attributes.
    const int rotation = data[0xE02] & 3;
    if (rotation == 0)
        return picture;
    // Rotations 1 and 3 swap the sides, so turned is 512 wide and 768 tall.
    const bool quarter = rotation != 2;
    Tfbitmap turned = new_picture(quarter ? h : w, quarter ? w : h, "PCD");
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::int32_t tx = x, ty = y;
            // Rotation 1 maps (x, y) to (y, w-1-x), so the top-right pixel (767, 0) lands at (0,
            // 0). Rotation 3 maps (x, y) to (h-1-y, x), sending the top-left pixel to (511, 0).
            if (rotation == 1)
                tx = y, ty = w - 1 - x; // a quarter turn anticlockwise
            else if (rotation == 2)
                tx = w - 1 - x, ty = h - 1 - y;
            else
                tx = h - 1 - y, ty = x;
            // Copies each 4-byte pixel whole.
            std::memcpy(turned.pixel(tx, ty), picture.pixel(x, y), 4);
        }
    return turned;
}

} // namespace velmora
