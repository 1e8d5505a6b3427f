// Linked into every harness: documents are held to a small memory limit, so
// that a header claiming a picture of gigabytes is refused as the editor
// refuses one beyond its limit, and libFuzzer's -malloc_limit_mb can stay
// near what honest inputs need.

#include "core/formats/load_limits.h"

namespace {

const struct tfuzz_memory_limit {
    tfuzz_memory_limit() { velmora::set_memory_limit(std::uint64_t(64) << 20); }
} fuzz_memory_limit;

} // namespace
