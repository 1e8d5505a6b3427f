#pragma once

#include "core/document/tfbitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// Windows BMP streams as the program writes them and reads them back:
// BITMAPFILEHEADER, a BITMAPINFOHEADER, rows padded to four bytes, bottom-up.
// The raster's own files, the native format's pixel streams and the plain
// pictures of the BMP codec all go through this one reader and writer.
enum class bmp_depth { bits24 = 24, bits32 = 32 };

// The file header and the 40-byte information header we write.
inline constexpr std::size_t bmp_header_size = 54;

std::size_t bmp_row_size(std::int32_t width, int bits);
std::uint64_t bmp_stream_size(const Tfbitmap& bitmap, bmp_depth depth);

// ---- writing

// The 54 bytes in front of the rows: 96 pixels per inch, no compression.
std::vector<std::uint8_t> bmp_header(const Tfbitmap& bitmap, bmp_depth depth);
// B, G, R, A pixels to the B, G, R of a 24-bit row (its padding not written).
void pack_row_24(const std::uint8_t* source, std::uint8_t* row, std::int32_t width);
// The whole stream: 24 bits (alpha dropped) or 32 bits.
std::vector<std::uint8_t> save_bmp(const Tfbitmap& bitmap, bmp_depth depth);

// ---- reading

// Where the pixels of an uncompressed 24- or 32-bit stream are.
struct tbmp_shape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 0;
    bool top_down = false;
    std::uint32_t info_size = 0; // of the information header
    std::size_t offset = 0;      // of the first row in the stream
    std::size_t row_size = 0;

    // Bytes the stream needs up to the end of its last row.
    std::uint64_t stream_size() const { return offset + std::uint64_t(row_size) * std::uint64_t(height); }
};

// Checks what the first 54 bytes say on their own (signature, depth,
// dimensions within the raster limits, pixel offset past the headers), for a
// reader that has not got the rest of the stream yet. Throws
// velmora_error("@ch_read_error") on anything it cannot trust.
tbmp_shape read_bmp_head(std::span<const std::uint8_t> head);
// Checks a whole stream: its head, its compression (none, or bit fields
// that describe the plain 32-bit layout) and that `data` holds every row.
tbmp_shape parse_bmp(std::span<const std::uint8_t> data);
// B, G, R to B, G, R, 255.
void unpack_row_24(const std::uint8_t* row, std::uint8_t* target, std::int32_t width);
// Fills `target` (already of the stream's size) from a parsed stream; 24-bit
// pixels get alpha 255.
void copy_bmp(std::span<const std::uint8_t> data, const tbmp_shape& shape, Tfbitmap& target);
// parse_bmp and copy_bmp into a new raster.
Tfbitmap load_bmp(std::span<const std::uint8_t> data);

} // namespace velmora
