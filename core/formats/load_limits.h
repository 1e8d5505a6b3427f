#pragma once

#include "core/document/error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The most bytes one stored byte can turn into, per compression method. A
// reader compares what a header declares with what the stored bytes can hold
// before it allocates anything.
inline constexpr std::uint64_t packbits_expansion = 64;  // two bytes repeat one byte 128 times
inline constexpr std::uint64_t deflate_expansion = 1032; // zlib's figure: 258 bytes from about two bits
inline constexpr std::uint64_t lzw_expansion =
    4096 * 8 / 9; // GIF and TIFF: a 9-bit code stands for at most 4096 values
inline constexpr std::uint64_t gif_pixels_per_byte = 4096 * 4;     // codes as narrow as two bits
inline constexpr std::uint64_t jpeg_huffman_pixels_per_byte = 512; // one bit per 8 x 8 block at the least

// Refuses with `key` when `stored` bytes expanding at most `expansion` times
// cannot make the `declared` bytes.
void check_declared_size(std::uint64_t declared, std::uint64_t stored, std::uint64_t expansion, const char* key,
                         const std::string& what);

// The memory a document's rasters may take when a file is read: what
// set_memory_limit chose (--memory-limit), else the preferences' [memory]
// limit_mb when positive, else half the machine's memory.
inline constexpr std::string_view memory_limit_section = "memory";
inline constexpr std::string_view memory_limit_key_mb = "limit_mb";
std::uint64_t default_memory_limit();
std::uint64_t memory_limit();
void set_memory_limit(std::uint64_t bytes); // 0 gives the choice back to the preferences

// A file whose rasters would take more than the memory limit.
class memory_limit_error : public velmora_error {
public:
    memory_limit_error(std::uint64_t wanted, std::uint64_t limit);

    // The catalogue's message in the active language, with both sizes.
    std::string message() const;

private:
    std::string wanted_, limit_;
};

// Throws memory_limit_error when rasters of `bytes` in all exceed the limit.
void check_document_memory(std::uint64_t bytes);

} // namespace velmora
