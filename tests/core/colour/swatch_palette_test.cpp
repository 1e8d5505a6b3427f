/*
 * GoogleTest checks of swatch palettes kept as a bitmap grid with a count of used cells. The
 * default palette is 16 by 8 with 122 cells used, and the cells beyond them are white. Added
 * colours take the next free cell and then grow the grid by a white row. Palettes written to BMP
 * and read back keep every colour but count every cell as used. Broken or missing files raise
 * velmora_error with a key, and text rows are parsed into a grid.
 */
#include "core/colour/swatch_palette.h"
#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "formats/format_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

constexpr TColor white = 0x00FFFFFF;

// Writes raw bytes to a file, so malformed palette files can be made for the read tests.
void write_bytes(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(swatch_palette, default_palette_is_sixteen_by_eight_with_122_swatches)
{
    const tswatch_palette palette = default_swatch_palette();
    ASSERT_EQ(palette.columns(), 16);
    ASSERT_EQ(palette.rows(), 8);
    EXPECT_EQ(palette.used, 122);
    EXPECT_EQ(palette.colour(0, 0), make_color(0xFF, 0, 0));
    EXPECT_EQ(palette.colour(15, 1), 0u);
    EXPECT_EQ(palette.colour(15, 6), make_color(0x6D, 0x00, 0x26));
    EXPECT_EQ(palette.colour(9, 7), make_color(0x5B, 0x37, 0x14));
    // 122 = 7 * 16 + 10, so in row 7 only columns 0 to 9 are used and columns 10 to 15 hold white.
    for (std::int32_t column = 10; column < 16; ++column)
        EXPECT_EQ(palette.colour(column, 7), white);
}

TEST(swatch_palette, added_colours_fill_the_free_cells_then_a_new_row)
{
    tswatch_palette palette = default_swatch_palette();
    // The first added colour takes the first free cell, (10, 7), and raises the count to 123.
    add_swatch(palette, 0x00010203);
    EXPECT_EQ(palette.colour(10, 7), 0x00010203u);
    EXPECT_EQ(palette.used, 123);
    for (int i = 0; i < 5; ++i)
        add_swatch(palette, 0x00112233);
    EXPECT_EQ(palette.rows(), 8);
    // Five more fill row 7 up to 128; the next colour adds row 8, with its first cell set, the
    // rest white and alpha 255.
    add_swatch(palette, 0x00445566);
    ASSERT_EQ(palette.rows(), 9);
    EXPECT_EQ(palette.used, 129);
    EXPECT_EQ(palette.colour(0, 8), 0x00445566u);
    EXPECT_EQ(palette.colour(1, 8), white);
    EXPECT_EQ(palette.bitmap.pixel(15, 8)[alpha_byte], 255);
    // The rows already there are kept.
    EXPECT_EQ(palette.colour(0, 0), make_color(0xFF, 0, 0));
    EXPECT_EQ(palette.colour(15, 7), 0x00112233u);
}

TEST(swatch_palette, files_keep_every_swatch_and_count_all_their_pixels)
{
    const test::scratch_folder folder;
    tswatch_palette palette = default_swatch_palette();
    add_swatch(palette, 0x00445566);
    write_swatch_palette(palette, folder.file("mine.bmp"));
    const tswatch_palette read = read_swatch_palette(folder.file("mine.bmp"));
    ASSERT_EQ(read.columns(), 16);
    ASSERT_EQ(read.rows(), 8);
    // The file keeps only pixels, so all 16 * 8 = 128 cells count as used, not the 123 in the
    // palette that was written.
    EXPECT_EQ(read.used, 128);
    for (std::int32_t row = 0; row < 8; ++row)
        for (std::int32_t column = 0; column < 16; ++column)
            ASSERT_EQ(read.colour(column, row), palette.colour(column, row)) << column << ',' << row;
}

TEST(swatch_palette, unreadable_files_are_refused_with_a_message)
{
    const test::scratch_folder folder;
    Tfbitmap one(3, 2);
    one.fill_pixels(1, 2, 3, 255);
    const std::vector<std::uint8_t> good = save_bmp(one, bmp_depth::bits24);
    // Dropping the last 4 bytes leaves a header that promises more pixel data than follows it.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 4);
    std::vector<std::uint8_t> empty = save_bmp(Tfbitmap(), bmp_depth::bits24);
    struct tcase {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    for (const tcase& c : {tcase{"text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}},
                           {"nothing.bmp", {}},
                           {"truncated.bmp", truncated},
                           {"empty.bmp", empty}}) {
        write_bytes(folder.file(c.name), c.bytes);
        try {
            read_swatch_palette(folder.file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const velmora_error& error) {
            // Any file that exists but can't be read gives @ch_read_error, while a missing file
            // gives @ch_file_unavailable instead.
            EXPECT_EQ(error.key(), "@ch_read_error") << c.name;
        }
    }
    try {
        read_swatch_palette(folder.file("missing.bmp"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const velmora_error& error) {
        EXPECT_EQ(error.key(), "@ch_file_unavailable");
    }
}

TEST(swatch_palette, swatch_rows_refuse_anything_but_colours)
{
    // Comment and blank lines are skipped, the widest row sets the columns, and shorter rows are
    // padded with white.
    const tswatch_palette palette = parse_swatch_rows("# a comment\nFF0000 00ff00\n\n0000FF\n");
    ASSERT_EQ(palette.columns(), 2);
    ASSERT_EQ(palette.rows(), 2);
    EXPECT_EQ(palette.used, 3);
    EXPECT_EQ(palette.colour(0, 1), make_color(0, 0, 255));
    EXPECT_EQ(palette.colour(1, 1), white);
    // An empty text, one with only comments, a word that is not six hex digits, and seven digits
    // all throw.
    for (const char* refused : {"", "# only a comment\n", "FF0000 red\n", "FF00001\n"})
        EXPECT_THROW(parse_swatch_rows(refused), velmora_error) << refused;
}

} // namespace
} // namespace velmora
