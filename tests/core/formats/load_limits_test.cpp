/*
 * Checks that decoding refuses headers that promise more pixels than the stored bytes could fill,
 * and does so without first allocating that memory. It also checks that the document memory budget
 * adds up every layer of a file. Each oversized file is a small encoded picture with its size
 * fields patched. It is decoded in a forked child, so a decoder that did allocate could not swell
 * the test process, and the child's peak resident size comes back through wait4. The budget test
 * changes a process-wide limit, so it must put it back before it ends.
 */
#include "core/formats/load_limits.h"

#include "core/document/document.h"
#include "core/formats/byte_io.h"
#include "core/formats/load_picture.h"
#include "core/formats/output_formats.h"
#include "core/formats/vlm_format.h"
#include "format_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using bytes = std::vector<std::uint8_t>;

// The second field of /proc/self/statm counts resident pages; scaling by the page size in
// kilobytes gives kilobytes, e.g. 4096-byte pages make each page 4 KB.
long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGE_SIZE) / 1024);
}

// Runs `work` in a child process: whether it returned true, and the child's
// peak resident memory in kilobytes.
std::pair<bool, long> run_apart(const std::function<bool()>& work)
{
    // The child reports through its exit code only: 0 when `work` returned true, 1 otherwise.
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    // Counts as success only when this child was reaped and exited normally with status 0; a child
    // killed by a signal, for instance after running out of memory, counts as a failure. On Linux
    // ru_maxrss is already in kilobytes.
    const bool ok = wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok, usage.ru_maxrss};
}

// True only for a velmora_error carrying the unparsable-file key; a successful decode or any other
// key gives false.
bool refused_as_unparsable(const bytes& data, const std::string& extension)
{
    try {
        decode_picture(data, extension);
    } catch (const velmora_error& e) {
        return e.key() == "@ch_could_not_parse_the_file";
    }
    return false;
}

// Writes the high byte first when big_endian, else the low byte first: 23000 is 0x59D8, stored as
// 59 D8 big-endian or D8 59 little-endian.
void put16(bytes& data, std::size_t at, std::uint16_t v, bool big_endian)
{
    data[at + (big_endian ? 0 : 1)] = std::uint8_t(v >> 8);
    data[at + (big_endian ? 1 : 0)] = std::uint8_t(v);
}

// A flat 16 x 16 picture, as JPEG for ".jpg" and as GIF for any other extension.
bytes small_picture_as(const std::string& extension)
{
    Tfbitmap picture(16, 16);
    picture.fill_pixels(40, 90, 160, 255);
    return extension == ".jpg" ? encode_jpeg(picture, {}) : encode_gif(picture, {});
}

// A JPEG whose frame header claims 23000 x 23000 pixels.
bytes jpeg_claiming_a_huge_frame()
{
    // A baseline frame header begins with FF C0, then a 2-byte length and a 1-byte precision, so
    // height sits 5 bytes after the marker and width 2 bytes after that, both big-endian.
    bytes data = small_picture_as(".jpg");
    const std::uint8_t baseline_frame[] = {0xFF, 0xC0};
    const auto sof = std::search(data.begin(), data.end(), std::begin(baseline_frame), std::end(baseline_frame));
    const std::size_t at = std::size_t(sof - data.begin()) + 5;
    put16(data, at, 23000, true);
    put16(data, at + 2, 23000, true);
    return data;
}

// A GIF of 16 x 16 pixels on a screen of 8752 x 55840.
bytes gif_on_a_huge_screen()
{
    // The logical screen size follows the 6-byte signature, little-endian, width at 6 and height
    // at 8; the image itself still says 16 x 16, yet the screen alone is about 489 million pixels.
    bytes data = small_picture_as(".gif");
    put16(data, 6, 8752, false);
    put16(data, 8, 55840, false);
    return data;
}

// An uncompressed grey TIFF of 20000 x 20000 whose one strip holds 100 bytes.
bytes tiff_with_a_short_strip()
{
    // Width and height 20000, 8-bit grey, no compression, one strip at offset 200 (where tiff_file
    // places `data`) holding all 20000 rows in 100 bytes against the 400,000,000 the header
    // implies.
    return test::tiff_file({{256, 4, 20000},
                            {257, 4, 20000},
                            {258, 3, 8},
                            {259, 3, 1},
                            {262, 3, 1},
                            {273, 4, 200},
                            {277, 3, 1},
                            {278, 4, 20000},
                            {279, 4, 100}},
                           bytes(100, 0));
}

TEST(LoadLimits, HeadersPromisingMoreThanTheFileHoldsAreRefusedWithoutTheMemory)
{
    const struct {
        const char* extension;
        bytes data;
    } cases[] = {
        {".jpg", jpeg_claiming_a_huge_frame()},
        {".gif", gif_on_a_huge_screen()},
        {".tif", tiff_with_a_short_strip()},
    };
    for (const auto& c : cases) {
        const long before = resident_kb();
        const auto [refused, peak] = run_apart([&] { return refused_as_unparsable(c.data, c.extension); });
        EXPECT_TRUE(refused) << c.extension;
        // The fork starts the child at about the parent's size, so 64 * 1024 KB above `before` is
        // the most a refusal may add.
        EXPECT_LT(peak, before + 64 * 1024) << c.extension;
    }
    // The same files with honest sizes still open.
    EXPECT_EQ(decode_picture(small_picture_as(".jpg"), ".jpg").width(), 16);
    EXPECT_EQ(decode_picture(small_picture_as(".gif"), ".gif").width(), 16);
}

TEST(LoadLimits, DeclaredSizesAgainstWhatStoredBytesCanHold)
{
    // The limit is the stored bytes times the expansion: with packbits 10 stored bytes may declare
    // 640 but not 641, and zero stored bytes cannot declare even one.
    EXPECT_NO_THROW(check_declared_size(64 * 10, 10, packbits_expansion, "@ch_read_error", "x"));
    EXPECT_THROW(check_declared_size(64 * 10 + 1, 10, packbits_expansion, "@ch_read_error", "x"), velmora_error);
    EXPECT_THROW(check_declared_size(1, 0, deflate_expansion, "@ch_read_error", "x"), velmora_error);
}

// A 2000 x 2000 background and a layer as large, packed with bzip2: a few
// hundred bytes that unpack to 27 MB (the opaque background at 24 bits).
bytes two_blank_layers()
{
    // Every pixel, alpha included, is zero, so bzip2 shrinks both layers to a few hundred bytes.
    Tfbitmap blank(2000, 2000);
    blank.fill_pixels(0, 0, 0, 0);
    tdocument doc = create_document("blank");
    add_background(doc, blank, "Background");
    add_layer(doc, blank, "Layer", 255, 0, 0, normal);
    tvlm_write_options options;
    options.compressed = true;
    return encode_vlm(doc, options);
}

TEST(LoadLimits, TheDocumentBudgetCountsEveryLayerOfAFile)
{
    const bytes file = two_blank_layers();
    // The file is under 8000 bytes, so its size alone cannot reveal what it unpacks to; without a
    // limit it still opens with both layers.
    ASSERT_LT(file.size(), 8000u);
    EXPECT_EQ(decode_vlm(file).layers.size(), 2u);

    // 20 << 20 is 20,971,520 bytes, which the message shows as 20 MB.
    set_memory_limit(std::uint64_t(20) << 20); // room for one layer, not both
    try {
        decode_vlm(file);
        ADD_FAILURE() << "a document beyond the memory limit was read";
    } catch (const memory_limit_error& e) {
        EXPECT_EQ(e.message(), "The file needs 27 MB, more than the memory limit of 20 MB.");
    }
    // The limit is process-wide; 0 brings back a default that is above 20 MB, as the next line
    // checks, so later tests are not constrained.
    set_memory_limit(0);
    EXPECT_GT(memory_limit(), std::uint64_t(20) << 20);
}

} // namespace
} // namespace velmora
