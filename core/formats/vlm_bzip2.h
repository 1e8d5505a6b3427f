#pragma once

#include "core/document/bmp_stream.h"
#include "core/formats/vlm_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmora {

// The native format's compressed pixel streams: each a whole BMP stream
// packed with bzip2.

// A raster's BMP stream compressed with bzip2 at block size 9, fed row by row
// so that the whole uncompressed picture never sits in memory.
std::vector<std::uint8_t> bzip2_bmp(const Tfbitmap& bitmap, bmp_depth depth);

// The bzip2 decoder's work memory (3.6 MB at block size 9), kept for the
// next stream of the same file instead of being given back and faulted in
// again for every layer.
class tbz_blocks {
public:
    static void* allocate(void* self, int items, int size)
    {
        return static_cast<tbz_blocks*>(self)->take(std::size_t(items) * std::size_t(size));
    }
    static void release(void* self, void* block) { static_cast<tbz_blocks*>(self)->give(block); }

private:
    struct tblock {
        std::size_t size;
        std::unique_ptr<char[]> data;
        bool in_use;
    };

    void* take(std::size_t size);
    void give(void* data);

    std::vector<tblock> blocks_;
};

// How much the bzip2 streams of one file may still unpack to, and the
// decoder memory they share.
struct tunpack_budget {
    tvlm_read_limits limits;
    std::uint64_t used = 0;
    tbz_blocks blocks{};
};

// A compressed pixel stream unpacked, never past what its BMP header says the
// picture needs, and growing only as the stream really yields data: a small
// stream that claims a huge picture costs no memory until it delivers it.
// Throws velmora_error("@ch_read_error") on a damaged stream or one that
// unpacks beyond the budget.
std::vector<std::uint8_t> unpack_bmp(std::span<const std::uint8_t> packed, tunpack_budget& budget);

} // namespace velmora
