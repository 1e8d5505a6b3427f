/*
 * Guards file reading against oversized requests in two ways: check_declared_size compares a
 * header's claimed size with what its stored bytes could expand to, and check_document_memory
 * compares raster bytes with memory_limit. The limit is worked out again on each call, in this
 * order: the value stored by set_memory_limit, then the preferences' limit_mb, then half the
 * physical memory. memory_limit_error keeps both sizes as rounded-up megabyte strings so that
 * message can put them into the translated catalogue text.
 */
#include "core/formats/load_limits.h"

#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <atomic>

#include <unistd.h>

namespace velmora {

namespace {

constexpr const char* memory_limit_key = "@ch_file_beyond_memory_limit";

// Zero means nothing was chosen; the atomic lets set_memory_limit and memory_limit run on
// different threads without a data race.
std::atomic<std::uint64_t> chosen_limit{0};

std::string megabytes(std::uint64_t bytes)
{
    // Rounds up to whole megabytes: 1 byte gives "1 MB" and 1048577 bytes gives "2 MB".
    return std::to_string((bytes + (std::uint64_t(1) << 20) - 1) >> 20) + " MB";
}

} // namespace

void check_declared_size(std::uint64_t declared, std::uint64_t stored, std::uint64_t expansion, const char* key,
                         const std::string& what)
{
    // Example: 100 stored bytes with PackBits can make at most 6400, so a declared 10000 throws.
    if (declared > stored * expansion)
        throw velmora_error(key, what + " declares " + std::to_string(declared) + " bytes from " +
                                     std::to_string(stored) + " stored bytes");
}

std::uint64_t default_memory_limit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 when it cannot tell, and then the limit falls back to 2 GiB.
    if (pages <= 0 || page_size <= 0)
        return std::uint64_t(1) << 31;
    return std::uint64_t(pages) * std::uint64_t(page_size) / 2;
}

std::uint64_t memory_limit()
{
    if (const std::uint64_t chosen = chosen_limit.load())
        return chosen;
    // A zero or negative preference falls through to the machine default.
    const std::int32_t megabytes = read_int(memory_limit_section, memory_limit_key_mb, 0);
    return megabytes > 0 ? std::uint64_t(megabytes) << 20 : default_memory_limit();
}

void set_memory_limit(std::uint64_t bytes)
{
    chosen_limit.store(bytes);
}

memory_limit_error::memory_limit_error(std::uint64_t wanted, std::uint64_t limit)
    : velmora_error(memory_limit_key, megabytes(wanted) + " wanted, memory limit " + megabytes(limit)),
      wanted_(megabytes(wanted)), limit_(megabytes(limit))
{
}

std::string memory_limit_error::message() const
{
    return fill_placeholders(translate(memory_limit_key), {wanted_, limit_});
}

void check_document_memory(std::uint64_t bytes)
{
    const std::uint64_t limit = memory_limit();
    if (bytes > limit)
        throw memory_limit_error(bytes, limit);
}

} // namespace velmora
