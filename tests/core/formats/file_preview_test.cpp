/*
 * Tests the file-open preview. The size line rounds half to even into bytes, Kb or Mb. Pictures
 * are scaled down into the preview area by their long side. read_file_preview gives a native
 * file's stored thumbnail or another file's own picture, along with its kind key.
 */
#include "core/formats/file_preview.h"

#include "core/document/document.h"
#include "core/document/error.h"
#include "core/formats/picture_writers.h"
#include "format_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

using namespace velmora::test;

// 1536 bytes is 1.5 Kb and 2560 bytes is 2.5 Kb; both round to the even 2. 1048575 bytes is still
// below 1 Mb, so it stays in Kb as 1024. Mb is the largest unit, as 5 << 40 shows.
TEST(file_preview, size_text_rounds_to_the_unit_half_to_even)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Size: 0 bytes"},    {1023, "Size: 1023 bytes"}, {1024, "Size: 1 Kb"},
        {1536, "Size: 2 Kb"},    {2560, "Size: 2 Kb"},       {1048575, "Size: 1024 Kb"},
        {1048576, "Size: 1 Mb"}, {2621440, "Size: 2 Mb"},    {std::uint64_t(5) << 40, "Size: 5242880 Mb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_size_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(pixel_size_text({640, 480}), "640 * 480 pixels");
}

// For 4000x3000 in 150x150, the height is 150 * 3000 / 4000 = 112.5, which becomes 112. For
// 1000x1, the height falls to 0 with no minimum of one pixel.
TEST(file_preview, pictures_shrink_to_the_area_along_their_long_side)
{
    const struct {
        tvlm_size picture, expected;
    } cases[] = {
        {{100, 50}, {100, 50}},     // smaller both ways: as it is
        {{150, 20}, {150, 20}},     // as wide as the area
        {{4000, 3000}, {150, 112}}, // 112.5, rounded half to even
        {{3000, 4000}, {112, 150}}, {{500, 500}, {150, 150}}, {{1000, 1}, {150, 0}},
    };
    for (const auto& c : cases) {
        const tvlm_size size = preview_size(c.picture, {150, 150});
        EXPECT_EQ(size.width, c.expected.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(size.height, c.expected.height) << c.picture.width << "x" << c.picture.height;
    }
}

TEST(file_preview, native_files_give_their_thumbnail_and_others_their_picture)
{
    scratch_folder folder;
    tdocument doc = create_document("preview");
    add_background(doc, solid_raster(300, 200, 1, 2, 3), "Background");
    tvlm_write_options options;
    options.include_thumbnail = true;
    write_vlm(doc, folder.file("with.vlm"), options);
    write_vlm(doc, folder.file("without.vlm"), {});
    write_picture_file(solid_raster(7, 3, 1, 2, 3), folder.file("flat.png"), {});

    tfile_preview preview = read_file_preview(folder.file("with.vlm"));
    EXPECT_TRUE(preview.has_thumbnail);
    // The thumbnail is 150 wide, but size still reports the document's 300x200.
    EXPECT_EQ(preview.picture.width(), 150);
    EXPECT_EQ(preview.size.width, 300);
    EXPECT_EQ(preview.size.height, 200);
    EXPECT_EQ(preview.kind_key, "@ch_layered_image");
    EXPECT_FALSE(read_file_preview(folder.file("without.vlm")).has_thumbnail);

    preview = read_file_preview(folder.file("flat.png"));
    EXPECT_EQ(preview.size.width, 7);
    EXPECT_EQ(preview.picture.height(), 3);
    EXPECT_EQ(preview.kind_key, "@ch_flat_image");

    std::ofstream(folder.file("bad.jpg")) << "not a picture";
    // Both unreadable content and a missing file throw velmora_error.
    EXPECT_THROW(read_file_preview(folder.file("bad.jpg")), velmora_error);
    EXPECT_THROW(read_file_preview(folder.file("missing.vlm")), velmora_error);
}

} // namespace
} // namespace velmora
