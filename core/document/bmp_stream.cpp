/*
 * Writes rasters as uncompressed BMP streams and reads such streams back. Writing builds the
 * 54-byte header with bmp_header, then save_bmp fills the rows bottom-up, copying 32-bit rows
 * whole or packing them to 24 bits. Reading checks the header alone with read_bmp_head, then the
 * whole stream with parse_bmp (compression, enough bytes for every row), and copy_bmp turns the
 * rows into raster pixels; load_bmp chains the three. On x86, packing and unpacking hand whole
 * groups of sixteen pixels to an SSSE3 routine when the processor has it, and a plain loop
 * finishes the rest. Malformed input throws through bad_bmp.
 */
#include "core/document/bmp_stream.h"

#include "core/document/error.h"

#include <climits>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <string>

namespace velmora {

namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size = 40;
constexpr std::uint32_t pixels_per_metre = 3780; // 96 pixels per inch

// Header fields are little-endian, low byte first, whatever the host's byte order.
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

[[noreturn]] void bad_bmp(const std::string& why)
{
    throw velmora_error("@ch_read_error", "BMP stream: " + why);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels per step with byte shuffles: several times faster than the
// plain loop, which would otherwise cost as much as writing the rest of an
// undo snapshot.
__attribute__((target("ssse3"))) std::int32_t pack_row_24_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                                std::int32_t width)
{
    // Index -1 zeroes a byte, so each shuffle leaves four pixels' B, G, R in bytes 0 to 11 and
    // zeros above.
    const __m128i drop_alpha = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16, src += 64, dst += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), drop_alpha);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), drop_alpha);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)), drop_alpha);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), drop_alpha);
        // Four 12-byte results are spliced into three 16-byte stores: a plus b's first 4 bytes,
        // b's other 8 plus c's first 8, then c's last 4 plus d.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    // The number of pixels done, a multiple of sixteen. Only full groups are read, 64 source bytes
    // per group, so nothing past the row is touched.
    return x;
}

__attribute__((target("ssse3"))) std::int32_t unpack_row_24_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                                  std::int32_t width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t x = 0;
    for (; x + 16 <= width; x += 16, src += 48, dst += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        // Groups of four pixels start at bytes 0, 12, 24 and 36 of the 48 loaded; spread gives
        // each pixel a 4-byte slot with a zero alpha byte, which `opaque` then sets to 255.
        const __m128i groups[4] = {a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8), _mm_srli_si128(c, 4)};
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                             _mm_or_si128(_mm_shuffle_epi8(groups[k], spread), opaque));
    }
    return x;
}

bool have_ssse3()
{
    // The static caches the processor query at the first call.
    static const bool present = __builtin_cpu_supports("ssse3");
    return present;
}
#endif

} // namespace

std::size_t bmp_row_size(std::int32_t width, int bits)
{
    // Rounds up to four bytes: width 5 at 24 bits is 15 bytes, (15 + 3) & ~3 = 16; at 32 bits it
    // is 20, already aligned.
    return (std::size_t(width) * std::size_t(bits / 8) + 3) & ~std::size_t(3);
}

std::uint64_t bmp_stream_size(const Tfbitmap& bitmap, bmp_depth depth)
{
    return bmp_header_size + std::uint64_t(bmp_row_size(bitmap.width(), int(depth))) * std::uint64_t(bitmap.height());
}

std::vector<std::uint8_t> bmp_header(const Tfbitmap& bitmap, bmp_depth depth)
{
    const std::uint64_t total = bmp_stream_size(bitmap, depth);
    std::vector<std::uint8_t> out(bmp_header_size, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, std::uint32_t(total));
    put32(h + 10, std::uint32_t(bmp_header_size));
    std::uint8_t* info = h + file_header_size;
    put32(info + 0, std::uint32_t(info_header_size));
    put32(info + 4, std::uint32_t(bitmap.width()));
    // A positive height marks bottom-up rows, the order save_bmp writes.
    put32(info + 8, std::uint32_t(bitmap.height()));
    put16(info + 12, 1);
    put16(info + 14, std::uint16_t(int(depth)));
    put32(info + 16, 0); // BI_RGB
    // The image size field counts the row bytes only, padding included.
    put32(info + 20, std::uint32_t(total - bmp_header_size));
    put32(info + 24, pixels_per_metre);
    put32(info + 28, pixels_per_metre);
    return out;
}

void pack_row_24(const std::uint8_t* source, std::uint8_t* row, std::int32_t width)
{
    std::int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The SSSE3 routine returns how far it got and both pointers move past that; width 37 gives 32
    // pixels there and 5 in the loop.
    if (have_ssse3()) {
        x = pack_row_24_ssse3(source, row, width);
        source += 4 * std::size_t(x);
        row += 3 * std::size_t(x);
    }
#endif
    for (; x < width; ++x, source += 4, row += 3) {
        row[0] = source[0];
        row[1] = source[1];
        row[2] = source[2];
    }
}

std::vector<std::uint8_t> save_bmp(const Tfbitmap& bitmap, bmp_depth depth)
{
    std::vector<std::uint8_t> out = bmp_header(bitmap, depth);
    // Zero fill leaves the padding bytes after each 24-bit row at zero, since pack_row_24 writes
    // only the pixels.
    out.resize(std::size_t(bmp_stream_size(bitmap, depth)), 0);
    // A raster without pixels (0 wide or 0 high) has no rows to visit.
    if (bitmap.empty())
        return out;
    const std::size_t row_size = bmp_row_size(bitmap.width(), int(depth));
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        // Raster row 0 goes to the last row of the stream: with height 3, y = 0 lands in stream
        // row 2.
        std::uint8_t* row = out.data() + bmp_header_size + std::size_t(bitmap.height() - 1 - y) * row_size;
        // A 32-bit row, width times four bytes, needs no padding and is copied as it is.
        if (depth == bmp_depth::bits32)
            std::memcpy(row, bitmap.row(y), bitmap.stride());
        else
            pack_row_24(bitmap.row(y), row, bitmap.width());
    }
    return out;
}

tbmp_shape read_bmp_head(std::span<const std::uint8_t> head)
{
    if (head.size() < bmp_header_size || head[0] != 'B' || head[1] != 'M')
        bad_bmp("no BMP header");
    const std::uint8_t* info = head.data() + file_header_size;
    tbmp_shape shape;
    // Larger information headers are accepted; only the fields of the 40-byte one are read here.
    shape.info_size = get32(info);
    if (shape.info_size < info_header_size)
        bad_bmp("bad information header size");
    shape.width = std::int32_t(get32(info + 4));
    const auto raw_height = std::int32_t(get32(info + 8));
    // INT32_MIN is refused because its negation below would not fit.
    if (shape.width < 0 || raw_height == INT32_MIN)
        bad_bmp("bad dimensions");
    // A negative height means top-down rows: -100 gives top_down and height 100.
    shape.top_down = raw_height < 0;
    shape.height = shape.top_down ? -raw_height : raw_height;
    shape.bits = get16(info + 14);
    if (shape.bits != 24 && shape.bits != 32)
        bad_bmp("unsupported depth " + std::to_string(shape.bits));
    // The size check's own error becomes a BMP read error, so a reader sees one kind of failure.
    try {
        check_raster_size(shape.width, shape.height);
    } catch (const velmora_error&) {
        bad_bmp("dimensions beyond the limit");
    }
    shape.offset = get32(head.data() + 10);
    if (shape.offset < file_header_size + shape.info_size)
        bad_bmp("pixel data overlaps the headers");
    shape.row_size = bmp_row_size(shape.width, shape.bits);
    return shape;
}

tbmp_shape parse_bmp(std::span<const std::uint8_t> data)
{
    const tbmp_shape shape = read_bmp_head(data);
    // Bit fields are read at offsets 40 to 51, so the whole information header must lie in data;
    // read_bmp_head already ensured at least 54 bytes, so the subtraction cannot wrap.
    if (shape.info_size > data.size() - file_header_size)
        bad_bmp("bad information header size");
    const std::uint8_t* info = data.data() + file_header_size;
    // Bit fields are accepted for 32 bits only when they describe the plain B, G, R, A layout.
    const std::uint32_t compression = get32(info + 16);
    // Compression 3 is bit fields; info_size of at least 52 keeps the red, green and blue masks
    // inside the header.
    if (compression != 0 &&
        !(compression == 3 && shape.bits == 32 && shape.info_size >= 52 && get32(info + 40) == 0x00FF0000 &&
          get32(info + 44) == 0x0000FF00 && get32(info + 48) == 0x000000FF))
        bad_bmp("unsupported compression");
    // Rows are counted by division rather than multiplied out: 1000 bytes after the offset and
    // 16-byte rows hold 62 rows. Width 0 gives row size 0 and no rows to check.
    if (shape.offset > data.size() ||
        (shape.row_size != 0 && (data.size() - shape.offset) / shape.row_size < std::size_t(shape.height)))
        bad_bmp("pixel data truncated");
    return shape;
}

void unpack_row_24(const std::uint8_t* row, std::uint8_t* target, std::int32_t width)
{
    std::int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Same split as in pack_row_24: whole groups of sixteen first, the remainder in the plain
    // loop.
    if (have_ssse3()) {
        x = unpack_row_24_ssse3(row, target, width);
        row += 3 * std::size_t(x);
        target += 4 * std::size_t(x);
    }
#endif
    for (; x < width; ++x, row += 3, target += 4) {
        target[0] = row[0];
        target[1] = row[1];
        target[2] = row[2];
        target[3] = 255;
    }
}

void copy_bmp(std::span<const std::uint8_t> data, const tbmp_shape& shape, Tfbitmap& target)
{
    // A raster without pixels has no rows to fill.
    if (target.empty())
        return;
    for (std::int32_t y = 0; y < shape.height; ++y) {
        // Bottom-up streams store raster row y in stream row height - 1 - y; top-down ones in row
        // y.
        const std::int32_t file_row = shape.top_down ? y : shape.height - 1 - y;
        const std::uint8_t* row = data.data() + shape.offset + std::size_t(file_row) * shape.row_size;
        if (shape.bits == 32)
            std::memcpy(target.row(y), row, target.stride());
        else
            unpack_row_24(row, target.row(y), shape.width);
    }
}

Tfbitmap load_bmp(std::span<const std::uint8_t> data)
{
    const tbmp_shape shape = parse_bmp(data);
    // The raster takes the header's dimensions, the size copy_bmp expects of its target.
    Tfbitmap bitmap(shape.width, shape.height);
    copy_bmp(data, shape, bitmap);
    return bitmap;
}

} // namespace velmora
