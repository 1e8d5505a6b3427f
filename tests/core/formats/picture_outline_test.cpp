#include "core/formats/picture_outline.h"

#include "core/document/bmp_stream.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/load_picture.h"
#include "core/formats/picture_writers.h"
#include "format_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace velmora {
namespace {

using namespace velmora::test;
using bytes = std::vector<std::uint8_t>;

bytes written_as(const std::string& extension, const Tfbitmap& picture)
{
    tvector_sink sink;
    find_file_format(extension)->write_picture(picture, tflat_settings{}, sink);
    return std::move(sink.data);
}

// A 3 x 2 grey TIFF whose orientation 6 (rows are the picture's columns)
// makes it 2 x 3, or with an alpha sample beside the grey.
bytes turned_tiff(bool with_alpha)
{
    std::vector<std::array<std::uint32_t, 3>> entries = {{256, 3, 3}, {257, 3, 2},   {258, 3, 8}, {259, 3, 1},
                                                         {262, 3, 1}, {273, 4, 200}, {274, 3, 6}, {277, 3, 1},
                                                         {278, 3, 2}, {279, 4, 6}};
    if (with_alpha) {
        entries[7] = {277, 3, 2};
        entries[9] = {279, 4, 12};
        entries.push_back({338, 3, 2});
    }
    return tiff_file(entries, bytes(with_alpha ? 12 : 6, 90));
}

// The start of a PNG file: its header, a chunk of `extra` type and the image data's chunk head.
bytes png_head(std::uint8_t colour_type, const std::string& extra)
{
    tbyte_writer out(true);
    out.bytes(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    const auto chunk = [&](const std::string& type, const bytes& data) {
        out.u32(std::uint32_t(data.size()));
        out.text(type);
        out.bytes(data);
        out.u32(0); // the readers here do not check sums
    };
    chunk("IHDR", {0, 0, 0, 7, 0, 0, 0, 5, 8, colour_type, 0, 0, 0});
    if (!extra.empty())
        chunk(extra, {0, 0, 0, 0, 0, 0});
    chunk("IDAT", {});
    return out.buffer();
}

bytes tga_head(std::uint8_t depth, std::uint8_t descriptor)
{
    bytes head(18, 0);
    head[2] = 2;
    head[12] = 7;
    head[14] = 5;
    head[16] = depth;
    head[17] = descriptor;
    head.resize(18 + 7 * 5 * depth / 8, 0);
    return head;
}

// A header that settles that a file holds no transparency gives its size
// without the pixels; the rest is left to the readers. Either way it agrees
// with the decoded picture.
TEST(PictureOutline, SizeFromTheHeaderAgreesWithTheDecodedPicture)
{
    const Tfbitmap opaque = random_raster(7, 5, 3, talpha::opaque);
    const struct {
        const char* extension;
        bytes file;
        bool from_header;
    } cases[] = {
        {".png", written_as(".png", opaque), true},
        {".png", png_head(6, ""), false}, // RGBA
        {".png", png_head(2, "tRNS"), false},
        {".jpg", written_as(".jpg", opaque), true},
        {".bmp", save_bmp(opaque, bmp_depth::bits24), true},
        {".bmp", save_bmp(opaque, bmp_depth::bits32), false},
        {".tif", written_as(".tif", opaque), true},
        {".tif", turned_tiff(false), true},
        {".tif", turned_tiff(true), false},
        {".tga", written_as(".tga", opaque), true},
        {".tga", tga_head(24, 0), true},
        {".tga", tga_head(32, 8), false},
        {".pcx", written_as(".pcx", opaque), true},
        {".gif", written_as(".gif", opaque), false},
    };
    scratch_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + (c.from_header ? " from its header" : " from its pixels"));
        const std::string file = folder.file(std::string("f") + c.extension);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        const std::optional<tvlm_size> size = read_opaque_picture_size(file, c.extension);
        EXPECT_EQ(size.has_value(), c.from_header);
        if (size) {
            const Tfbitmap decoded = decode_picture(c.file, c.extension);
            EXPECT_EQ(size->width, decoded.width());
            EXPECT_EQ(size->height, decoded.height());
            EXPECT_FALSE(has_transparency(decoded));
        }
    }
}

} // namespace
} // namespace velmora
