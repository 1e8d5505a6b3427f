#include "core/formats/png_encoder.h"

#include "core/document/error.h"
#include "core/document/parallel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include <libdeflate.h>
#include <zlib.h>

namespace velmora {

namespace {

[[noreturn]] void png_failure(const std::string& detail)
{
    throw velmora_error("@ch_error", "PNG: " + detail);
}

// ---- Row filters ----

enum row_filter : std::uint8_t { filter_none, filter_sub, filter_up, filter_average, filter_paeth };

std::uint8_t paeth_predictor(int left, int up, int up_left)
{
    const int to_left = std::abs(up - up_left);
    const int to_up = std::abs(left - up_left);
    const int to_up_left = std::abs(left + up - 2 * up_left);
    if (to_left <= to_up && to_left <= to_up_left)
        return std::uint8_t(left);
    return std::uint8_t(to_up <= to_up_left ? up : up_left);
}

// Writes `row` filtered by `filter` into `out` and returns the sum of the
// filtered bytes read as signed numbers, the measure by which the smallest
// effort picks a row's filter. `previous` is all zeros for the first row.
std::uint32_t filter_row(row_filter filter, const std::uint8_t* row, const std::uint8_t* previous, std::size_t size,
                         std::size_t pixel, std::uint8_t* out)
{
    std::size_t i = 0;
    switch (filter) {
    case filter_none: std::copy_n(row, size, out); break;
    case filter_sub:
        for (; i < pixel; ++i)
            out[i] = row[i];
        for (; i < size; ++i)
            out[i] = std::uint8_t(row[i] - row[i - pixel]);
        break;
    case filter_up:
        for (; i < size; ++i)
            out[i] = std::uint8_t(row[i] - previous[i]);
        break;
    case filter_average:
        for (; i < pixel; ++i)
            out[i] = std::uint8_t(row[i] - (previous[i] >> 1));
        for (; i < size; ++i)
            out[i] = std::uint8_t(row[i] - ((row[i - pixel] + previous[i]) >> 1));
        break;
    case filter_paeth:
        for (; i < pixel; ++i)
            out[i] = std::uint8_t(row[i] - previous[i]);
        for (; i < size; ++i)
            out[i] = std::uint8_t(row[i] - paeth_predictor(row[i - pixel], previous[i], previous[i - pixel]));
        break;
    }
    std::uint32_t sum = 0;
    for (i = 0; i < size; ++i)
        sum += std::uint32_t(std::abs(int(std::int8_t(out[i]))));
    return sum;
}

// Rows [first, last) as the zlib stream holds them: each row's filter byte,
// then its filtered bytes.
void filter_rows(const tpng_image& image, std::int32_t first, std::int32_t last, std::uint8_t* out)
{
    const std::size_t size = image.stride();
    const std::size_t pixel = image.pixel_bytes();
    const std::vector<std::uint8_t> zeros(image.effort == png_effort::smallest ? size : 0);
    std::vector<std::uint8_t> trial(image.effort == png_effort::smallest ? size : 0);
    for (std::int32_t y = first; y < last; ++y, out += size + 1) {
        const std::uint8_t* row = image.rows.data() + std::size_t(y) * size;
        if (image.effort == png_effort::quick) {
            out[0] = filter_sub;
            filter_row(filter_sub, row, nullptr, size, pixel, out + 1);
            continue;
        }
        const std::uint8_t* previous = y > 0 ? row - size : zeros.data();
        out[0] = filter_none;
        std::uint32_t best = filter_row(filter_none, row, previous, size, pixel, out + 1);
        for (const row_filter filter : {filter_sub, filter_up, filter_average, filter_paeth}) {
            const std::uint32_t sum = filter_row(filter, row, previous, size, pixel, trial.data());
            if (sum < best) {
                best = sum;
                out[0] = filter;
                std::copy(trial.begin(), trial.end(), out + 1);
            }
        }
    }
}

// ---- Deflate in bands ----

struct tcompressor_deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One band's raw deflate stream.
std::vector<std::uint8_t> deflate_band(std::span<const std::uint8_t> data, int level)
{
    const std::unique_ptr<libdeflate_compressor, tcompressor_deleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        throw std::bad_alloc();
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    if (size == 0)
        png_failure("the compressor failed");
    out.resize(size);
    return out;
}

// Lets another raw deflate stream follow `stream`: the final-block flag of its
// last block is cleared, and an empty stored block brings the stream to a
// byte boundary. Only a walk through the blocks finds where the last one
// starts; zlib's inflate stops at each block boundary for that.
void make_continuable(std::vector<std::uint8_t>& stream)
{
    z_stream walk{};
    if (inflateInit2(&walk, -15) != Z_OK)
        throw std::bad_alloc();
    std::array<std::uint8_t, 1 << 15> discard{};
    walk.next_in = stream.data();
    walk.avail_in = uInt(stream.size());
    std::size_t last_block_bit = 0;
    int unused_bits = 0; // padding after the last block
    int status = Z_OK;
    while (status == Z_OK) {
        walk.next_out = discard.data();
        walk.avail_out = uInt(discard.size());
        status = inflate(&walk, Z_BLOCK);
        const bool between_blocks = (walk.data_type & 128) != 0;
        const bool after_last_block = (walk.data_type & 64) != 0;
        if (status == Z_OK && between_blocks) {
            if (after_last_block)
                unused_bits = walk.data_type & 7;
            else
                last_block_bit = std::size_t(walk.total_in) * 8 - std::size_t(walk.data_type & 7);
        }
    }
    inflateEnd(&walk);
    if (status != Z_STREAM_END)
        png_failure("the compressed band does not decode");
    stream[last_block_bit / 8] &= std::uint8_t(~(1u << (last_block_bit % 8)));
    if (unused_bits == 0)
        return;
    // The padding bits after the last block hold the stored block's three
    // header bits when there are enough of them.
    stream.back() &= std::uint8_t((1u << (8 - unused_bits)) - 1);
    if (unused_bits < 3)
        stream.push_back(0);
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

// Bands of about this many filtered bytes are compressed on their own. Their
// number follows from the image's size alone, so every machine writes the
// same file; each band costs the first 32 KB of its rows the earlier rows'
// matches, a loss far below one percent at this size.
constexpr std::size_t band_bytes = std::size_t(2) << 20;

// The zlib stream of the filtered rows: bands of rows filtered and
// compressed on every core, then joined.
std::vector<std::uint8_t> compressed_rows(const tpng_image& image, int level)
{
    const std::size_t row_bytes = image.stride() + 1;
    const std::size_t total = row_bytes * std::size_t(image.height);
    std::vector<std::uint8_t> filtered(total);
    const auto bands = std::int32_t(std::clamp<std::size_t>(total / band_bytes, 1, std::size_t(image.height)));
    std::vector<std::vector<std::uint8_t>> streams(static_cast<std::size_t>(bands));
    parallel_tasks(bands, [&](std::int32_t band) {
        const std::int32_t first = std::int32_t(std::int64_t(image.height) * band / bands);
        const std::int32_t last = std::int32_t(std::int64_t(image.height) * (band + 1) / bands);
        std::uint8_t* out = filtered.data() + row_bytes * std::size_t(first);
        filter_rows(image, first, last, out);
        auto& stream = streams[std::size_t(band)];
        stream = deflate_band({out, row_bytes * std::size_t(last - first)}, level);
        if (band + 1 < bands)
            make_continuable(stream);
    });

    // Deflate with a 32 KB window; the second byte names the level, for information.
    std::vector<std::uint8_t> zlib{0x78, std::uint8_t(level > 1 ? 0xDA : 0x01)};
    std::size_t size = zlib.size() + 4;
    for (const auto& stream : streams)
        size += stream.size();
    zlib.reserve(size);
    for (const auto& stream : streams)
        zlib.insert(zlib.end(), stream.begin(), stream.end());
    const std::uint32_t adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    for (const int shift : {24, 16, 8, 0})
        zlib.push_back(std::uint8_t(adler >> shift));
    return zlib;
}

// ---- Chunks ----

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(value >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data)
{
    put_u32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// Level 10 is the deflate library's first with optimal parsing: the lowest
// whose files of photographs stay no larger than zlib's level 9 made them.
int deflate_level(png_effort effort)
{
    return effort == png_effort::quick ? 1 : 10;
}

} // namespace

std::vector<std::uint8_t> encode_png(const tpng_image& image)
{
    if (image.width <= 0 || image.height <= 0 || image.width > 0x7FFFFFFF / 4 ||
        image.rows.size() != image.stride() * std::size_t(image.height))
        png_failure("not a picture");
    std::vector<std::uint8_t> header;
    put_u32(header, std::uint32_t(image.width));
    put_u32(header, std::uint32_t(image.height));
    const std::uint8_t colour_type = image.paletted ? 3 : image.with_alpha ? 6 : 2;
    header.insert(header.end(), {8, colour_type, 0, 0, 0}); // 8 bits, deflate, adaptive filters, not interlaced

    const std::vector<std::uint8_t> zlib = compressed_rows(image, deflate_level(image.effort));
    // Chunks of a megabyte suit readers that stream.
    constexpr std::size_t idat_bytes = std::size_t(1) << 20;
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(zlib.size() + (zlib.size() / idat_bytes + 1) * 12 + 1024);
    put_chunk(out, "IHDR", header);
    if (image.paletted) {
        if (image.palette.empty() || image.palette.size() > 256)
            png_failure("a palette holds 1 to 256 colours");
        std::vector<std::uint8_t> palette;
        for (const trgb& c : image.palette)
            palette.insert(palette.end(), {c.red, c.green, c.blue});
        put_chunk(out, "PLTE", palette);
    }
    if (image.key && !image.paletted && !image.with_alpha)
        put_chunk(out, "tRNS", std::array<std::uint8_t, 6>{0, image.key->red, 0, image.key->green, 0, image.key->blue});

    for (std::size_t at = 0; at < zlib.size(); at += idat_bytes)
        put_chunk(out, "IDAT", std::span(zlib).subspan(at, std::min(idat_bytes, zlib.size() - at)));
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace velmora
