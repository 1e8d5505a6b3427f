/*
 * Compresses a raster's BMP stream with bzip2 and unpacks such streams under a byte budget.
 * bzip2_bmp feeds the BMP header and then each row, bottom row first, into one bzip2 stream,
 * doubling its output buffer whenever it fills. On the reading side, tbz_decoder routes bzip2's
 * allocations through tbz_blocks, so the work memory of one stream is reused by the next stream
 * decoded with the same tunpack_budget. unpack_bmp unpacks only the BMP header first and derives
 * the full stream size from it. It checks that size against the budget, then grows its output only
 * as fast as the stream delivers data.
 */
#include "core/formats/vlm_bzip2.h"

#include "core/document/error.h"
#include "core/formats/load_limits.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>
#include <new>
#include <string>

namespace velmora {

namespace {

// Every decoding failure here throws the read-error key with a short reason.
[[noreturn]] void damaged(const std::string& why)
{
    throw velmora_error("@ch_read_error", why);
}

// Owns one bzip2 decompression stream; live is set only after a successful init, so the destructor
// ends only a stream that was started.
struct tbz_decoder {
    bz_stream stream{};
    bool live = false;
    // bzip2 calls back into `blocks` for every allocation, which lets blocks from an earlier
    // stream be reused.
    explicit tbz_decoder(tbz_blocks& blocks)
    {
        stream.bzalloc = &tbz_blocks::allocate;
        stream.bzfree = &tbz_blocks::release;
        stream.opaque = &blocks;
        const int result = BZ2_bzDecompressInit(&stream, 0, 0);
        if (result == BZ_MEM_ERROR)
            throw velmora_error("@ch_no_mem", "bzip2 decoder");
        if (result != BZ_OK)
            damaged("bzip2 decoder");
        live = true;
    }
    ~tbz_decoder()
    {
        if (live)
            BZ2_bzDecompressEnd(&stream);
    }
    tbz_decoder(const tbz_decoder&) = delete;
    tbz_decoder& operator=(const tbz_decoder&) = delete;

    // Unpacks into out[from, to); returns how far it got (short only at the
    // end of the stream).
    std::size_t fill(std::vector<std::uint8_t>& out, std::size_t from, std::size_t to)
    {
        // The loop runs until [from, to) is full or the stream ends.
        std::size_t at = from;
        while (at < to) {
            // avail_out is an unsigned int, so each call gets at most 1 GiB of room.
            const std::size_t room = std::min<std::size_t>(to - at, std::size_t(1) << 30);
            stream.next_out = reinterpret_cast<char*>(out.data() + at);
            stream.avail_out = static_cast<unsigned int>(room);
            const unsigned int in_before = stream.avail_in;
            const int result = BZ2_bzDecompress(&stream);
            const std::size_t produced = room - stream.avail_out;
            at += produced;
            if (result == BZ_STREAM_END)
                return at;
            if (result == BZ_MEM_ERROR)
                throw velmora_error("@ch_no_mem", "bzip2 decoder");
            if (result != BZ_OK)
                damaged("damaged bzip2 stream");
            // If a call neither produced output nor consumed input, the input ran out before the
            // stream's end marker; without this check the loop would spin forever.
            if (produced == 0 && stream.avail_in == in_before)
                damaged("bzip2 stream ends early");
        }
        return at;
    }
};

} // namespace

// Hands out a free block of exactly the requested size if one exists, and otherwise allocates a
// new one. Blocks are never freed while this object lives.
void* tbz_blocks::take(std::size_t size)
{
    for (tblock& block : blocks_)
        if (!block.in_use && block.size == size) {
            block.in_use = true;
            return block.data.get();
        }
    try {
        // A zero-byte request still gets a one-byte block, so the pointer is never null on
        // success.
        blocks_.push_back({size, std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1)), true});
    } catch (const std::bad_alloc&) {
        return nullptr; // the decoder reports BZ_MEM_ERROR
    }
    return blocks_.back().data.get();
}

// Marks the block free for a later take() rather than releasing its memory.
void tbz_blocks::give(void* data)
{
    for (tblock& block : blocks_)
        if (block.data.get() == data)
            block.in_use = false;
}

// The whole uncompressed stream never exists at once: the header and rows are compressed as they
// are produced. An empty bitmap yields a stream holding only the BMP header.
std::vector<std::uint8_t> bzip2_bmp(const Tfbitmap& bitmap, bmp_depth depth)
{
    struct tencoder {
        bz_stream stream{};
        bool live = false;
        ~tencoder()
        {
            if (live)
                BZ2_bzCompressEnd(&stream);
        }
    } encoder;
    // Block size 9 (the largest), no verbose output, default work factor.
    const int init = BZ2_bzCompressInit(&encoder.stream, 9, 0, 0);
    if (init != BZ_OK)
        throw velmora_error(init == BZ_MEM_ERROR ? "@ch_no_mem" : "@ch_error", "bzip2 encoder");
    encoder.live = true;

    // Starts at 64 KiB; feed doubles it whenever it is full.
    std::vector<std::uint8_t> out(std::size_t(1) << 16);
    std::size_t produced = 0;
    // With BZ_RUN, returns once bzip2 has taken all the input. With BZ_FINISH, keeps draining
    // until BZ_STREAM_END.
    auto feed = [&](const std::uint8_t* data, std::size_t size, int action) {
        bz_stream& s = encoder.stream;
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
        s.avail_in = static_cast<unsigned int>(size);
        for (;;) {
            if (produced == out.size())
                out.resize(out.size() * 2);
            const std::size_t room = std::min<std::size_t>(out.size() - produced, std::size_t(1) << 30);
            s.next_out = reinterpret_cast<char*>(out.data() + produced);
            s.avail_out = static_cast<unsigned int>(room);
            const int result = BZ2_bzCompress(&s, action);
            produced += room - s.avail_out;
            if (result == BZ_STREAM_END || (action == BZ_RUN && result == BZ_RUN_OK && s.avail_in == 0))
                return;
            if (result != BZ_RUN_OK && result != BZ_FINISH_OK)
                throw velmora_error("@ch_error", "bzip2 failed with code " + std::to_string(result));
        }
    };

    const std::vector<std::uint8_t> header = bmp_header(bitmap, depth);
    feed(header.data(), header.size(), BZ_RUN);
    const std::size_t row_size = bmp_row_size(bitmap.width(), int(depth));
    std::vector<std::uint8_t> row(depth == bmp_depth::bits24 ? row_size : 0, 0);
    // Rows go bottom row first, the order of a bottom-up BMP.
    for (std::int32_t y = bitmap.height() - 1; y >= 0 && !bitmap.empty(); --y) {
        if (depth == bmp_depth::bits32) {
            feed(bitmap.row(y), row_size, BZ_RUN);
        } else {
            pack_row_24(bitmap.row(y), row.data(), bitmap.width());
            feed(row.data(), row.size(), BZ_RUN);
        }
    }
    feed(nullptr, 0, BZ_FINISH);
    out.resize(produced);
    return out;
}

// The result is the BMP header plus whatever pixels the stream yielded, never more than the
// header's stated size.
std::vector<std::uint8_t> unpack_bmp(std::span<const std::uint8_t> packed, tunpack_budget& budget)
{
    // avail_in is an unsigned int, so larger inputs cannot be passed in one go.
    if (packed.size() > UINT_MAX)
        damaged("compressed stream too large");
    tbz_decoder decoder(budget.blocks);
    decoder.stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
    decoder.stream.avail_in = static_cast<unsigned int>(packed.size());

    // Only the header is unpacked first, to learn how large the whole stream claims to be.
    std::vector<std::uint8_t> out(bmp_header_size);
    if (decoder.fill(out, 0, bmp_header_size) < bmp_header_size)
        damaged("compressed BMP stream too short");
    const tbmp_shape shape = read_bmp_head(out);
    // A pixel offset more than 64 KiB past the header is refused.
    if (shape.offset > bmp_header_size + 65536)
        damaged("bad BMP header");
    const std::uint64_t expected = shape.stream_size();
    // The subtraction stays valid because used only grows by outputs that already passed this
    // check, so used never exceeds max_total_bytes.
    if (expected > budget.limits.max_stream_bytes || expected > budget.limits.max_total_bytes - budget.used)
        damaged("compressed stream unpacks beyond the limit");
    // Called with the total the file's streams would reach if this one unpacks fully.
    check_document_memory(budget.used + expected);

    std::size_t have = bmp_header_size;
    while (have < expected) {
        // Growth doubles from at least 64 KiB and is capped at expected. For example, with
        // expected 1,000,000 the sizes go 65536, 131072, 262144, 524288, 1000000.
        const std::size_t next =
            std::size_t(std::min<std::uint64_t>(expected, std::max<std::uint64_t>(have * 2, 1 << 16)));
        out.resize(next);
        const std::size_t got = decoder.fill(out, have, next);
        // A stream that ends early keeps what it gave; the result is cut to that length.
        if (got < next) {
            out.resize(got);
            break;
        }
        have = got;
    }
    budget.used += out.size();
    return out;
}

} // namespace velmora
