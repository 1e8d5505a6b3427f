/*
 * Tests of the picture decoders and of load_picture and open_document_file built on them. Fixtures
 * written by other programs are decoded and compared with ImageMagick's RGBA decoding of the same
 * file. Other cases build small files byte by byte with tbyte_writer to reach layouts the fixtures
 * lack, or truncate and corrupt files to check that decoding fails with the parse key or, given a
 * tload_report, returns the part before the cut and says what is missing. decode_picture and
 * decode_png give pixels as stored, alpha included, while load_picture picks a reader by
 * lower-cased extension and draws transparency onto white.
 */
#include "core/formats/load_picture.h"
#include "core/formats/picture_codecs.h"

#include "core/document/error.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/gfx_pcx.h"
#include "core/formats/gfx_tiff.h"
#include "core/formats/open_document.h"
#include "core/formats/output_formats.h"
#include "format_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <sstream>

namespace velmora {
namespace {

using namespace velmora::test;
using bytes = std::vector<std::uint8_t>;

// ImageMagick's decoding of a fixture, written by make_codec_fixtures.sh as RGBA PAM.
Tfbitmap read_reference(const std::string& file)
{
    const bytes data = read_whole_file(file);
    const std::string text(data.begin(), data.end());
    // The text header ends at "ENDHDR\n", seven characters, which is why the pixels start at end +
    // 7.
    const std::size_t end = text.find("ENDHDR\n");
    std::istringstream header(text.substr(0, end));
    std::string key;
    int w = 0, h = 0;
    // Only WIDTH and HEIGHT are read; any other key and its value are consumed as tokens that
    // match nothing.
    while (header >> key) {
        if (key == "WIDTH")
            header >> w;
        else if (key == "HEIGHT")
            header >> h;
    }
    const std::uint8_t* s = data.data() + end + 7;
    Tfbitmap b(w, h);
    // Pixels follow as R, G, B, A bytes, top row first, copied into the named byte slots.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, s += 4) {
            std::uint8_t* p = b.pixel(x, y);
            p[red_byte] = s[0], p[green_byte] = s[1], p[blue_byte] = s[2], p[alpha_byte] = s[3];
        }
    return b;
}

// Colours count only where the reference is not fully transparent.
::testing::AssertionResult same_picture(const Tfbitmap& got, const Tfbitmap& expected, int tolerance,
                                        int colour_from_alpha = 1)
{
    // A size mismatch fails before any pixel is read, so the loop may index both pictures freely.
    if (got.width() != expected.width() || got.height() != expected.height())
        return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height() << " expected "
                                             << expected.width() << "x" << expected.height();
    for (std::int32_t y = 0; y < got.height(); ++y)
        for (std::int32_t x = 0; x < got.width(); ++x) {
            const std::uint8_t* a = got.pixel(x, y);
            const std::uint8_t* b = expected.pixel(x, y);
            // A reference pixel whose alpha is below colour_from_alpha has only byte 3 compared,
            // otherwise all four bytes. With the default 1 only fully transparent pixels skip
            // their colours; the premultiplied TIFF raises it to 64. The first byte differing by
            // more than tolerance ends the check with its position and values.
            for (int c = b[alpha_byte] < colour_from_alpha ? 3 : 0; c < 4; ++c)
                if (std::abs(int(a[c]) - int(b[c])) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") byte " << c << ": "
                                                         << int(a[c]) << " expected " << int(b[c]);
        }
    return ::testing::AssertionSuccess();
}

struct tfixture {
    const char* name;
    // Largest difference allowed per byte; 0 demands exact agreement.
    int tolerance = 0;
    int colour_from_alpha = 1; // colours below this alpha are not compared
};

// Each fixture's reference lies beside it under its name plus ".ref.pam"; the entries given a
// tolerance are those whose decoding rounds, as their notes say.
const tfixture fixtures[] = {
    {"codec_im_1bit.bmp"},
    {"codec_im_4bit.bmp"},
    {"codec_im_8bit.bmp"},
    {"codec_im_rle8.bmp"},
    {"codec_im_16bit.bmp", 1}, // 5 and 6-bit fields widened by rounding {"codec_im_32bit_alpha.bmp"},
                               // {"codec_im_os2.bmp"}, {"codec_pillow.bmp"},
    {"codec_pillow_p16.bmp"},
    {"codec_im_palette.pcx"},
    {"codec_im_mono.pcx"},
    {"codec_im_24bit.pcx"},
    {"codec_pillow.pcx"},
    {"codec_pillow_grey.pcx"},
    {"codec_im_mapped.tga"},
    {"codec_im_rle.tga"},
    {"codec_im_grey.tga"},
    {"codec_im_alpha.tga"},
    {"codec_pillow.tga"},
    {"codec_pillow_rle_alpha.tga"},
    {"codec_im_rle.sgi"},
    {"codec_im_16bit.sgi"},
    {"codec_im_grey.bw"},
    {"codec_pillow.sgi"},
    {"codec_pillow_rgba.sgi"},
    {"codec_im_plain.pbm"},
    {"codec_im_plain.pgm"},
    {"codec_im_plain.ppm"},
    {"codec_im_raw.pbm"},
    {"codec_im_raw.pgm"},
    {"codec_im_16bit.ppm"},
    {"codec_im_interlaced.gif"},
    {"codec_im_transparent.gif"},
    {"codec_im_palette.png"},
    {"codec_im_grey16.png", 1},
    {"codec_im_adam7_alpha.png"},
    {"codec_im_baseline.jpg"},
    {"codec_im_grey.jpg"},
    {"codec_im_cmyk.jpg", 2},
    {"codec_pillow_progressive.jpg"},
    {"codec_im_tiled_zip_alpha.tif", 2, 64}, // libtiff hands colours premultiplied
    {"codec_im_16bit_lzw.tif"},
};

Tfbitmap decode_fixture(const std::string& name)
{
    // The extension is lower-cased here, so the decoders always receive lower-case extensions.
    const bytes data = read_whole_file(data_file(name));
    const std::string ext = lower_extension(name);
    // PNG is compared before load_picture draws it onto white.
    return ext == ".png" ? decode_png(data) : decode_picture(data, ext);
}

TEST(PictureCodecs, FilesFromOtherWritersDecodeAsImageMagickDecodesThem)
{
    // SCOPED_TRACE names the fixture in any failure from the comparison.
    for (const tfixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(same_picture(decode_fixture(f.name), read_reference(data_file(std::string(f.name) + ".ref.pam")),
                                 f.tolerance, f.colour_from_alpha));
    }
}

TEST(PictureCodecs, DamagedFilesFailWithTheParseMessage)
{
    for (const tfixture& f : fixtures) {
        const bytes data = read_whole_file(data_file(f.name));
        const std::string ext = lower_extension(f.name);
        // Cut lengths from empty to one byte short; a length not below the file size is skipped,
        // since it would copy the whole file.
        for (std::size_t n :
             {std::size_t(0), std::size_t(5), std::size_t(20), data.size() / 3, data.size() / 2, data.size() - 1}) {
            if (n >= data.size())
                continue;
            bytes cut(data.begin(), data.begin() + std::ptrdiff_t(n));
            // Flip a byte of the header too: neither may crash or read out of bounds.
            for (bool flip : {false, true}) {
                // The flip changes the same buffer, at a quarter of its length, and only when more
                // than 12 bytes remain. A decode that returns passes too; only a thrown
                // velmora_error must carry the parse key, and any other exception fails the test.
                if (flip && cut.size() > 12)
                    cut[cut.size() / 4] ^= 0x5A;
                try {
                    decode_picture(cut, ext);
                } catch (const velmora_error& e) {
                    EXPECT_EQ(e.key(), "@ch_could_not_parse_the_file") << f.name << " cut at " << n;
                }
            }
        }
    }
}

TEST(PictureCodecs, SizesBeyondTheLimitAreRefusedBeforeAllocating)
{
    // A BMP header promising 90000 x 90000 pixels of 24 bits, and nothing behind it.
    tbyte_writer bmp(false);
    // "BM", declared file size, reserved word, pixel offset, info header size 40, width, height,
    // planes and bit count; the 24 zero bytes fill out the 40-byte info header.
    bmp.text("BM");
    bmp.u32(54);
    bmp.u32(0);
    bmp.u32(54);
    bmp.u32(40);
    bmp.s32(90000);
    bmp.s32(90000);
    bmp.u16(1);
    bmp.u16(8);
    bmp.zeros(24);
    // A binary PNM header alone, declaring the same size with a maximum of 255 and no pixel data
    // behind it.
    const bytes pnm = {'P', '6', ' ', '9', '0', '0', '0', '0', ' ', '9', '0', '0', '0', '0', ' ', '2', '5', '5', '\n'};
    // Either file must be refused with the parse key; returning a picture is an explicit failure.
    for (const auto& [data, ext] : {std::pair{bmp.buffer(), ".bmp"}, std::pair{pnm, ".ppm"}}) {
        try {
            decode_picture(data, ext);
            ADD_FAILURE() << ext << " accepted";
        } catch (const velmora_error& e) {
            EXPECT_EQ(e.key(), "@ch_could_not_parse_the_file") << ext;
        }
    }
}

TEST(PictureCodecs, HandMadeLayoutsOtherWritersRarelyProduce)
{
    // Top-down 32-bit BMP with bit fields.
    tbyte_writer bmp(false);
    bmp.text("BM");
    bmp.u32(0);
    bmp.u32(0);
    // Pixels start after the 14-byte file header, the 40-byte info header and three 4-byte masks.
    bmp.u32(14 + 40 + 12);
    bmp.u32(40);
    bmp.s32(2);
    // A negative height stores the top row first, so the first two values below are row 0.
    bmp.s32(-2);
    bmp.u16(1);
    bmp.u16(32);
    // Compression 3 means bit-field masks follow the info header; the 20 zeros finish its 40
    // bytes.
    bmp.u32(3);
    bmp.zeros(20);
    bmp.u32(0x000000FF); // red in the low byte
    bmp.u32(0x0000FF00);
    bmp.u32(0x00FF0000);
    // Through the masks: 0x0A gives red 10 at (0, 0), 0x14 red 20 at (1, 0), 0x1E0000 blue 30 at
    // (0, 1) and 0x2800 green 40 at (1, 1).
    for (std::uint32_t v : {0x0000000Au, 0x00000014u, 0x001E0000u, 0x00002800u})
        bmp.u32(v);
    const Tfbitmap b = decode_picture(bmp.buffer(), ".bmp");
    EXPECT_EQ(b.pixel(0, 0)[red_byte], 10);
    EXPECT_EQ(b.pixel(1, 0)[red_byte], 20);
    EXPECT_EQ(b.pixel(0, 1)[blue_byte], 30);
    EXPECT_EQ(b.pixel(1, 1)[green_byte], 40);

    // Animator CEL: 0x9119 header, 6-bit palette.
    const Tfbitmap c = decode_picture(test::animator_cel(63, 21, 0), ".cel");
    // A 6-bit value v becomes v × 255 / 63: 63 gives 255 and 21 gives 85.
    EXPECT_EQ(c.pixel(1, 0)[red_byte], 255);
    EXPECT_EQ(c.pixel(1, 0)[green_byte], 85);
    EXPECT_EQ(c.pixel(0, 0)[red_byte], 0);

    // A 16-bit greymap with maximum 1000: samples scaled to 8 bits and rounded.
    const std::string pgm = std::string("P5 2 1 1000\n") + char(0x01) + char(0xF4) + char(0x03) + char(0xE8);
    // Above a maximum of 255 each sample takes two bytes, high byte first: 0x01F4 is 500 and
    // 0x03E8 is 1000, the maximum, which maps to 255.
    const Tfbitmap g = decode_picture(bytes(pgm.begin(), pgm.end()), ".pgm");
    EXPECT_EQ(g.pixel(0, 0)[red_byte], 128); // 500 * 255 / 1000 = 127.5, to even
    EXPECT_EQ(g.pixel(1, 0)[red_byte], 255);
}

TEST(LoadPicture, DispatchByLowerCasedExtension)
{
    scratch_folder folder;
    // Copies a fixture into the scratch folder under a new name, so that only the extension
    // changes what load_picture does.
    const auto copy = [&](const std::string& from, const std::string& to) {
        std::filesystem::copy_file(data_file(from), folder.file(to));
        return folder.file(to);
    };
    // Upper-case extension, PNG drawn onto white.
    const Tfbitmap png = load_picture(copy("codec_im_adam7_alpha.png", "A.PNG"));
    const Tfbitmap ref = read_reference(data_file("codec_im_adam7_alpha.png.ref.pam"));
    for (std::int32_t x = 0; x < png.width(); ++x) {
        const std::uint8_t* p = png.pixel(x, 0);
        const std::uint8_t* r = ref.pixel(x, 0);
        EXPECT_EQ(p[alpha_byte], 255);
        // Drawing onto white with rounding: colour × alpha + 255 × (255 − alpha) + 127, all over
        // 255. For red 0 at alpha 128: (0 + 32385 + 127) / 255 = 127.
        EXPECT_EQ(p[red_byte], (r[red_byte] * r[alpha_byte] + 255 * (255 - r[alpha_byte]) + 127) / 255);
    }
    // Extensions of the general reader read by content of their family.
    EXPECT_EQ(load_picture(copy("codec_im_rle.tga", "b.vda")).width(), 7);
    EXPECT_EQ(load_picture(copy("codec_im_rle.sgi", "c.rgb")).width(), 7);

    const auto fails_with = [](const std::string& file, const std::string& key) {
        try {
            load_picture(file);
            ADD_FAILURE() << file << " read";
        } catch (const velmora_error& e) {
            EXPECT_EQ(e.key(), key) << file;
        }
    };
    // An extension with no reader is a format error; a known extension whose reader refuses the
    // bytes is a parse error, so a TGA named .jpg is not rescued by its content.
    fails_with(copy("codec_im_rle.tga", "d.xyz"), "@ch_error_file_format_unknown");
    fails_with(copy("codec_im_rle.tga", "e.psp"), "@ch_could_not_parse_the_file");
    fails_with(copy("codec_im_rle.tga", "f.jpg"), "@ch_could_not_parse_the_file");
    // A file that does not exist reports the unavailable key rather than a parse failure.
    fails_with(folder.file("missing.png"), "@ch_file_unavailable");
}

TEST(LoadPicture, TiffRefusedByTheGeneralReaderGoesToOurOwn)
{
    // An uncompressed strip whose byte count understates it: libtiff stops, our reader reads the rows.
    tbyte_writer t(false);
    t.text("II");
    t.u16(42);
    t.u32(8);
    // Each row is tag, type (3 short, 4 long), count and value: width 2, height 2, 8 bits, no
    // compression, photometric 1, strip offset, and a strip byte count of 1 where 2 × 2 pixels
    // need 4.
    const std::uint16_t tags[][4] = {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                     {262, 3, 1, 1}, {273, 4, 1, 0}, {279, 4, 1, 1}};
    t.u16(7);
    for (const auto& e : tags) {
        t.u16(e[0]);
        t.u16(e[1]);
        t.u32(e[2]);
        // The strip starts right after the directory: 8 header bytes, the 2-byte entry count, 7
        // entries of 12 bytes and the 4-byte next-directory offset, 98 in all.
        if (e[0] == 273)
            t.u32(8 + 2 + 7 * 12 + 4);
        else
            t.u32(e[3]);
    }
    t.u32(0);
    // Four pixel bytes, row by row; the last, 44, is pixel (1, 1) and lies past the stated byte
    // count.
    t.bytes(bytes{11, 22, 33, 44});
    scratch_folder folder;
    const std::string file = folder.file("short.tif");
    write_file_atomically(file, t.buffer());
    const Tfbitmap p = load_picture(file);
    EXPECT_EQ(p.pixel(1, 1)[red_byte], 44);
}

// Grey values of a picture row by row, "a b / c d": enough to see a turn or a mirror.
std::string grey_rows(const Tfbitmap& p)
{
    // A 2 × 1 picture with red bytes 255 and 127 gives " 255 127"; every value carries a leading
    // space and rows are joined by " /".
    std::string text;
    for (std::int32_t y = 0; y < p.height(); ++y) {
        if (y)
            text += " /";
        for (std::int32_t x = 0; x < p.width(); ++x)
            text += " " + std::to_string(p.pixel(x, y)[red_byte]);
    }
    return text;
}

// An uncompressed 8-bit grey TIFF of 3 x 2 pixels 0 1 2 / 3 4 5 under `orientation`.
bytes oriented_tiff(std::uint16_t orientation)
{
    tbyte_writer t(false);
    t.text("II");
    t.u16(42);
    t.u32(8);
    // Header 8, entry count 2, 8 entries of 12 bytes and a 4-byte next-directory offset put the
    // pixels at 110.
    const std::uint32_t pixels_at = 8 + 2 + 8 * 12 + 4;
    const std::uint32_t tags[][3] = {{256, 3, 3}, {257, 3, 2},         {258, 3, 8},           {259, 3, 1},
                                     {262, 3, 1}, {273, 4, pixels_at}, {274, 3, orientation}, {279, 4, 6}};
    t.u16(8);
    // Short values sit in the first two bytes of the 4-byte value field, padded with zero; long
    // values fill it.
    for (const auto& e : tags) {
        t.u16(std::uint16_t(e[0]));
        t.u16(std::uint16_t(e[1]));
        t.u32(1);
        if (e[1] == 3)
            t.u16(std::uint16_t(e[2])), t.u16(0);
        else
            t.u32(e[2]);
    }
    t.u32(0);
    t.bytes(bytes{0, 1, 2, 3, 4, 5});
    return t.buffer();
}

TEST(PictureCodecs, TiffOrientationsThatExchangeRowsAndColumns)
{
    // Orientations 5 to 8 exchange rows and columns, so those results are 2 wide and 3 high.
    // Orientation 6, for example, reads stored column 0 from the bottom up as the top row: 3 then
    // 0.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {1, " 0 1 2 / 3 4 5"},   {2, " 2 1 0 / 5 4 3"},   {3, " 5 4 3 / 2 1 0"},   {4, " 3 4 5 / 0 1 2"},
        {5, " 0 3 / 1 4 / 2 5"}, {6, " 3 0 / 4 1 / 5 2"}, {7, " 5 2 / 4 1 / 3 0"}, {8, " 2 5 / 1 4 / 0 3"},
    };
    for (const auto& [orientation, expected] : cases)
        EXPECT_EQ(grey_rows(decode_picture(oriented_tiff(orientation), ".tif")), expected) << orientation;
}

TEST(PictureCodecs, TgaGreyWithAlphaStoresGreyFirst)
{
    for (const std::uint8_t type : {3, 11}) {
        tbyte_writer t(false);
        // Id length 0, no colour map, image type 3 (grey) or 11 (run-length grey), then 9 zero
        // bytes for the colour-map spec and origin, then width 2 and height 1.
        t.u8(0), t.u8(0), t.u8(type);
        t.zeros(9);
        t.u16(2), t.u16(1);
        t.u8(16), t.u8(0x28); // 8 alpha bits, top row first
        if (type == 11)
            t.u8(0x01); // two literal pixels
        // Each pixel is grey then alpha: 0x40 with 0x80, then 0xC0 with 0xFF; the grey lands in
        // every colour byte, as the red and blue checks show.
        t.bytes(bytes{0x40, 0x80, 0xC0, 0xFF});
        const Tfbitmap p = decode_picture(t.buffer(), ".tga");
        EXPECT_EQ(p.pixel(0, 0)[red_byte], 0x40) << int(type);
        EXPECT_EQ(p.pixel(0, 0)[alpha_byte], 0x80) << int(type);
        EXPECT_EQ(p.pixel(1, 0)[blue_byte], 0xC0) << int(type);
        EXPECT_EQ(p.pixel(1, 0)[alpha_byte], 0xFF) << int(type);
    }
}

TEST(PictureCodecs, PlainBitmapWithoutSpacesAndThePnmExtension)
{
    scratch_folder folder;
    const std::string file = folder.file("bits.pnm");
    // The plain bitmap's digits need no spaces between them; 1 is black and 0 white, giving the
    // rows checked below.
    const std::string text = "P1\n3 2\n010\n101";
    write_file_atomically(file, bytes(text.begin(), text.end()));
    const Tfbitmap p = load_picture(file);
    EXPECT_EQ(grey_rows(p), " 255 0 255 / 0 255 0");
    // One bit short is still refused.
    const std::string short_text = "P1\n3 2\n010\n10";
    // A 3 × 2 bitmap needs six digits and only five are given.
    EXPECT_THROW(decode_picture(bytes(short_text.begin(), short_text.end()), ".pbm"), velmora_error);
}

// A 3 x 1 GIF without any colour table whose codes are `code_size` + 1 bits
// wide, holding the pixels as literal codes after a clear code.
bytes gif_without_colour_table(unsigned code_size, std::initializer_list<unsigned> pixels)
{
    tbyte_writer g(false);
    g.text("GIF89a");
    // Logical screen as wide as the pixel list and 1 high; the packed byte 0 declares no global
    // colour table, followed by background and aspect bytes.
    g.u16(std::uint16_t(pixels.size())), g.u16(1);
    g.u8(0), g.u8(0), g.u8(0);
    // Image descriptor at 0, 0 with the same size; its packed byte 0 means no local colour table
    // either, then comes the minimum code size.
    g.u8(0x2C);
    g.u16(0), g.u16(0), g.u16(std::uint16_t(pixels.size())), g.u16(1);
    g.u8(0);
    g.u8(std::uint8_t(code_size));
    // Clear is 2^code_size and end is clear + 1; every code is written code_size + 1 bits wide.
    const unsigned clear = 1u << code_size, width = code_size + 1;
    std::vector<unsigned> codes{clear};
    codes.insert(codes.end(), pixels);
    codes.push_back(clear + 1);
    bytes packed;
    std::uint32_t bits = 0;
    unsigned held = 0;
    // Codes are packed least significant bit first, and each whole byte leaves as soon as 8 bits
    // are held. With width 3, clear 4 then 3 then 1 fill 9 bits: 0x5C leaves and one bit stays
    // held.
    for (unsigned code : codes) {
        bits |= code << held;
        for (held += width; held >= 8; held -= 8, bits >>= 8)
            packed.push_back(std::uint8_t(bits));
    }
    // Leftover bits go out in a last partial byte.
    if (held)
        packed.push_back(std::uint8_t(bits));
    // All codes fit one data sub-block, led by its length, then come the block terminator 0 and
    // the trailer 0x3B.
    g.u8(std::uint8_t(packed.size()));
    g.bytes(packed);
    g.u8(0);
    g.u8(0x3B);
    return g.buffer();
}

TEST(PictureCodecs, GifWithWideCodesAndNoColourTableShowsAGreyRamp)
{
    // Without a table an index shows as grey scaled over the largest index: with code size 11 that
    // is 2047, so 1023 gives 127; with code size 2 it is 3, so 1 gives 85.
    EXPECT_EQ(grey_rows(decode_picture(gif_without_colour_table(11, {0, 1023, 2047}), ".gif")), " 0 127 255");
    EXPECT_EQ(grey_rows(decode_picture(gif_without_colour_table(2, {3, 1, 0}), ".gif")), " 255 85 0");
    // A minimum code size of 12 is refused.
    EXPECT_THROW(decode_picture(gif_without_colour_table(12, {1}), ".gif"), velmora_error);
}

// An icon directory over the given pictures, each entry's size as the directory states it.
bytes icon_file(const std::vector<std::pair<std::uint8_t, bytes>>& entries)
{
    tbyte_writer ico(false);
    // Reserved 0, type 1, then the entry count; picture data begins after the 6-byte header and
    // one 16-byte entry per picture.
    ico.u16(0), ico.u16(1), ico.u16(std::uint16_t(entries.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const auto& [side, picture] : entries) {
        // Width and height as one byte each, colour count and reserved byte 0, planes 1, 32 bits,
        // then the stated size and offset.
        ico.u8(side), ico.u8(side), ico.u8(0), ico.u8(0);
        ico.u16(1), ico.u16(32);
        ico.u32(std::uint32_t(picture.size()));
        ico.u32(offset);
        offset += std::uint32_t(picture.size());
    }
    for (const auto& entry : entries)
        ico.bytes(entry.second);
    return ico.buffer();
}

// A 2 x 2 bitmap entry: 32-bit colours with `alpha`, then an AND mask hiding the top right pixel.
bytes icon_bitmap(std::uint8_t alpha)
{
    tbyte_writer dib(false);
    // Height 4 for a 2 × 2 picture, since an icon bitmap states colours and AND mask together;
    // each mask row takes 4 bytes.
    dib.u32(40), dib.s32(2), dib.s32(4), dib.u16(1), dib.u16(32), dib.u32(0);
    dib.zeros(20);
    for (std::uint32_t bgr : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu}) // bottom row first
        dib.u32(bgr | std::uint32_t(alpha) << 24);
    dib.u32(0), dib.u32(0x40); // mask rows, bottom first: bit 1 of the top row
    return dib.buffer();
}

TEST(PictureCodecs, IconsAndCursorsShowTheirLargestPicture)
{
    // Our own icon writer: the key colour of the bottom-left pixel is transparent.
    Tfbitmap source(3, 2);
    source.fill_pixels(10, 20, 30, 255);
    source.pixel(0, 1)[red_byte] = 200;
    const bytes written = build_icon(source);
    // The same bytes are read as an icon and, wrapped by cursor_of, as a cursor; the bottom-left
    // pixel, made red 200, comes out transparent.
    for (const bytes& file : {written, test::cursor_of(written)}) {
        const Tfbitmap p = decode_picture(file, ".ico");
        ASSERT_EQ(p.width(), 3);
        EXPECT_EQ(p.pixel(0, 1)[alpha_byte], 0);
        EXPECT_EQ(p.pixel(2, 0)[alpha_byte], 255);
        EXPECT_EQ(p.pixel(2, 0)[blue_byte], 10);
    }
    // Without alpha of its own a 32-bit picture takes the AND mask; with it, its alpha.
    const Tfbitmap masked = decode_picture(icon_file({{2, icon_bitmap(0)}}), ".ico");
    EXPECT_EQ(masked.pixel(0, 0)[red_byte], 255);
    EXPECT_EQ(masked.pixel(1, 1)[green_byte], 255);
    EXPECT_EQ(masked.pixel(0, 0)[alpha_byte], 255);
    EXPECT_EQ(masked.pixel(1, 0)[alpha_byte], 0);
    EXPECT_EQ(decode_picture(icon_file({{2, icon_bitmap(77)}}), ".cur").pixel(1, 0)[alpha_byte], 77);
    // A PNG picture is chosen over a smaller bitmap, wherever it stands.
    Tfbitmap large(4, 4);
    large.fill_pixels(1, 2, 3, 128);
    const bytes png = build_png_with_alpha(large);
    // The PNG entry is larger, 4 against 2, and wins whether listed first or second; its alpha of
    // 128 survives.
    for (const bool png_first : {false, true}) {
        const auto entries = png_first ? std::vector<std::pair<std::uint8_t, bytes>>{{4, png}, {2, icon_bitmap(0)}}
                                       : std::vector<std::pair<std::uint8_t, bytes>>{{2, icon_bitmap(0)}, {4, png}};
        const Tfbitmap p = decode_picture(icon_file(entries), ".ico");
        ASSERT_EQ(p.width(), 4);
        EXPECT_EQ(p.pixel(3, 3)[red_byte], 3);
        EXPECT_EQ(p.pixel(3, 3)[alpha_byte], 128);
    }
    // A picture beyond the end of the file is refused.
    bytes cut = icon_file({{2, icon_bitmap(0)}});
    // Removing 10 bytes leaves the entry's stated size running past the end of the file.
    cut.resize(cut.size() - 10);
    EXPECT_THROW(decode_picture(cut, ".ico"), velmora_error);
}

// PackBits as literal runs alone.
bytes packbits_literals(std::span<const std::uint8_t> raw)
{
    bytes out;
    // Each run is a header n − 1 followed by n bytes, n at most 128: 300 bytes become runs of 128,
    // 128 and 44 with headers 127, 127 and 43.
    for (std::size_t i = 0; i < raw.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, raw.size() - i);
        out.push_back(std::uint8_t(n - 1));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(i), raw.begin() + std::ptrdiff_t(i + n));
    }
    return out;
}

// TIFF LZW of single-byte codes, cleared before the codes widen past 9 bits.
bytes lzw_literals(std::span<const std::uint8_t> raw)
{
    bytes out;
    std::uint32_t bits = 0, pending = 0;
    // Codes are 9 bits, most significant bit first; each full byte is taken from the top of the
    // pending bits.
    const auto put = [&](std::uint32_t code) {
        pending = pending << 9 | code;
        for (bits += 9; bits >= 8; bits -= 8)
            out.push_back(std::uint8_t(pending >> (bits - 8)));
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // 256 clears the table before the first code and then before every 200th; each literal
        // after a clear adds at most one entry from 258, so codes stay below 258 + 199 = 457 and
        // never need 10 bits.
        if (i % 200 == 0)
            put(256);
        put(raw[i]);
    }
    // 257 ends the data; remaining bits are shifted to the top of a last byte.
    put(257);
    if (bits > 0)
        out.push_back(std::uint8_t(pending << (8 - bits)));
    return out;
}

bytes zlib_stream(std::span<const std::uint8_t> raw)
{
    // compressBound gives room for the worst case; the buffer is then shrunk to what compress
    // wrote.
    uLongf size = compressBound(uLong(raw.size()));
    bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    out.resize(size);
    return out;
}

// An RGB TIFF in strips of 8 rows, or in square tiles of side `tile`, with its
// directory ahead of the pixels, so that a cut file keeps its directory.
bytes tiff_ahead(const Tfbitmap& picture, std::uint16_t compression, std::uint32_t tile = 0,
                 std::uint16_t orientation = 1)
{
    const std::uint32_t w = std::uint32_t(picture.width()), h = std::uint32_t(picture.height());
    // Strips span the full width and 8 rows; tiles are tile × tile, and bytes past the right edge
    // of the picture are written as zero.
    const std::uint32_t chunk_width = tile ? tile : w, chunk_height = tile ? tile : 8;
    std::vector<bytes> chunks;
    for (std::uint32_t top = 0; top < h; top += chunk_height)
        for (std::uint32_t left = 0; left < w; left += chunk_width) {
            bytes raw;
            for (std::uint32_t y = top; y < std::min(h, top + chunk_height); ++y)
                for (std::uint32_t x = left; x < left + chunk_width; ++x)
                    for (int c : {red_byte, green_byte, blue_byte})
                        raw.push_back(x < w ? picture.pixel(std::int32_t(x), std::int32_t(y))[c] : 0);
            // Compression 32773 is PackBits, 5 LZW and 8 zlib deflate; 1 leaves the bytes raw.
            chunks.push_back(compression == 32773 ? packbits_literals(raw)
                             : compression == 5   ? lzw_literals(raw)
                             : compression == 8   ? zlib_stream(raw)
                                                  : raw);
        }
    const auto n = std::uint32_t(chunks.size());
    // After the 8-byte header come three shorts of 8 for bits per sample at 8, chunk offsets at
    // 14, chunk byte counts after them, then the directory. With 12 strips the counts start at 62
    // and the directory at 110.
    const std::uint32_t offsets_at = 8 + 6, counts_at = offsets_at + 4 * n, directory_at = counts_at + 4 * n;
    // Values wider than four bytes are offsets: bits per sample points at 8, and the offsets and
    // counts entries at their arrays. Entries are kept in ascending tag order.
    std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 3, 8}, {259, 3, 1, compression}, {262, 3, 1, 2}};
    // Tiles use tile width, length, offsets and byte counts (322 to 325); strips use strip
    // offsets, rows per strip and strip byte counts (273, 278, 279).
    if (tile)
        entries.insert(entries.end(), {{274, 3, 1, orientation},
                                       {277, 3, 1, 3},
                                       {322, 4, 1, tile},
                                       {323, 4, 1, tile},
                                       {324, 4, n, offsets_at},
                                       {325, 4, n, counts_at}});
    else
        entries.insert(entries.end(), {{273, 4, n, offsets_at},
                                       {274, 3, 1, orientation},
                                       {277, 3, 1, 3},
                                       {278, 4, 1, chunk_height},
                                       {279, 4, n, counts_at}});
    tbyte_writer out(false);
    out.text("II");
    out.u16(42);
    out.u32(directory_at);
    for (int i = 0; i < 3; ++i)
        out.u16(8);
    // Chunk data starts after the directory: its 2-byte count, 12 bytes per entry and the 4-byte
    // next offset.
    std::uint32_t at = directory_at + 2 + 12 * std::uint32_t(entries.size()) + 4;
    for (const bytes& chunk : chunks) {
        out.u32(at);
        at += std::uint32_t(chunk.size());
    }
    for (const bytes& chunk : chunks)
        out.u32(std::uint32_t(chunk.size()));
    out.u16(std::uint16_t(entries.size()));
    for (const auto& [tag, type, count, value] : entries)
        tiff_entry(out, tag, type, count, value);
    out.u32(0);
    for (const bytes& chunk : chunks)
        out.bytes(chunk);
    return out.buffer();
}

TEST(LoadPicture, CutFilesGiveTheRowsBeforeTheCutAndSayWhatIsMissing)
{
    const Tfbitmap noise = random_raster(64, 96, 7, talpha::opaque);
    const struct {
        const char* extension;
        bytes file;
        const char* missing; // how the report begins
    } cases[] = {
        {".jpg", encode_jpeg(noise, {90, false, true}), "rows "},
        {".jpg", encode_jpeg(noise, {90, true, true}), "the later scans"},
        {".png", build_png(noise, {}), "rows "},
        {".gif", encode_gif(noise, {}), "rows "},
        {".pcx", build_pcx(noise), "rows "},
        {".tif", tiff_ahead(noise, 1), "rows "},
        {".tif", tiff_ahead(noise, 32773), "rows "},
        {".tif", tiff_ahead(noise, 5), "rows "},
        {".tif", tiff_ahead(noise, 8), "rows "},
        {".tif", tiff_ahead(noise, 1, 16), "rows "},
        {".tif", tiff_ahead(noise, 8, 16), "rows "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.missing + ", case " + std::to_string(&c - cases));
        tload_report whole_report;
        // The whole file decoded with a report must leave missing empty.
        const Tfbitmap whole = decode_picture(c.file, c.extension, {true, &whole_report});
        EXPECT_EQ(whole_report.missing, "");

        // A third of each file cuts into its pixel data; without a report the decoder must refuse
        // it with a detail mentioning damage.
        const bytes cut(c.file.begin(), c.file.begin() + std::ptrdiff_t(c.file.size() / 3));
        try {
            decode_picture(cut, c.extension);
            ADD_FAILURE() << "a cut file read without a report";
        } catch (const velmora_error& e) {
            EXPECT_EQ(e.key(), "@ch_could_not_parse_the_file");
            EXPECT_NE(e.detail().find("damaged"), std::string::npos) << e.detail();
        }
        tload_report report;
        // With a report the picture keeps its full size and missing says what is gone, starting
        // with "rows " or, for the second JPEG case, "the later scans".
        const Tfbitmap part = decode_picture(cut, c.extension, {true, &report});
        EXPECT_TRUE(report.missing.starts_with(c.missing)) << report.missing;
        ASSERT_EQ(part.width(), whole.width());
        ASSERT_EQ(part.height(), whole.height());
        if (std::string_view(c.missing) == "rows ") {
            // missing reads "rows N to 96 of 96", N being the first missing row counted from 1:
            // "rows 33 to 96 of 96" gives first_missing 32. At least one row and fewer than half
            // must survive, with row 0 exact.
            const int first_missing = std::stoi(report.missing.substr(5)) - 1;
            EXPECT_GT(first_missing, 0);
            EXPECT_LT(first_missing, whole.height() / 2);
            EXPECT_EQ(std::memcmp(part.row(0), whole.row(0), std::size_t(whole.width()) * 4), 0);
            EXPECT_TRUE(report.missing.ends_with(" to 96 of 96")) << report.missing;
        }
    }
}

// Both TIFF readers keep the whole strips before the cut and leave the rest
// transparent; a file cut within its first strip has nothing to show.
TEST(TiffReaders, CutStripsKeepTheRowsBeforeTheCut)
{
    const Tfbitmap noise = random_raster(24, 40, 5, talpha::opaque);
    using treader = Tfbitmap (*)(std::span<const std::uint8_t>, tload_report*);
    // The same cut strips go through libtiff's reader, decode_tiff, and through the program's own,
    // read_tiff.
    for (const auto& [name, reader] : {std::pair<const char*, treader>{"libtiff", decode_tiff}, {"own", read_tiff}})
        for (const std::uint16_t compression : {1, 5, 32773}) {
            SCOPED_TRACE(std::string(name) + ", compression " + std::to_string(compression));
            const bytes file = tiff_ahead(noise, compression);
            const bytes cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
            // Without a report a cut file is refused; with one the reader returns what it has.
            EXPECT_THROW(reader(cut, nullptr), velmora_error);
            tload_report report;
            const Tfbitmap part = reader(cut, &report);
            ASSERT_TRUE(report.missing.starts_with("rows ")) << report.missing;
            EXPECT_TRUE(report.missing.ends_with(" to 40 of 40")) << report.missing;
            // Rows come in whole strips of 8, so the kept count is a positive multiple of 8; rows
            // after it are transparent, checked at column 5.
            const int kept = std::stoi(report.missing.substr(5)) - 1;
            EXPECT_EQ(kept % 8, 0);
            EXPECT_GE(kept, 8);
            for (std::int32_t y = 0; y < part.height(); ++y)
                if (y < kept)
                    EXPECT_EQ(std::memcmp(part.row(y), noise.row(y), noise.stride()), 0) << "row " << y;
                else
                    EXPECT_EQ(part.pixel(5, y)[alpha_byte], 0) << "row " << y;

            // The first strip's offset is the first entry of the offsets array at byte 14. Cutting
            // 5 bytes into that strip leaves no whole strip, and even with a report the readers
            // refuse.
            tbyte_reader in(file, "@ch_error", false);
            in.seek(14);
            const std::size_t first_strip = in.u32();
            const bytes in_first_strip(file.begin(), file.begin() + std::ptrdiff_t(first_strip + 5));
            EXPECT_THROW(reader(in_first_strip, &report), velmora_error);
        }
    // Stored from the bottom up, the rows kept are the picture's last ones.
    const bytes bottom_up = tiff_ahead(noise, 1, 0, 4);
    // Orientation 4 stores rows bottom to top, and tiff_ahead writes noise row 0 first, so the
    // stored rows that survive land at the bottom of the picture.
    tload_report report;
    const Tfbitmap part = decode_tiff(std::span(bottom_up).first(bottom_up.size() / 2), &report);
    // missing reads "rows 1 to L of 40", L counting the lost top rows. If 16 rows are kept, L is
    // 24, result row 24 is noise row 15 = 39 − 24, and result row 39 is noise row 0.
    ASSERT_TRUE(report.missing.starts_with("rows 1 to ")) << report.missing;
    const int lost = std::stoi(report.missing.substr(10));
    EXPECT_GT(lost, 8);
    EXPECT_LT(lost, 40);
    EXPECT_EQ(part.pixel(0, lost - 1)[alpha_byte], 0);
    EXPECT_EQ(std::memcmp(part.row(lost), noise.row(39 - lost), noise.stride()), 0);
    EXPECT_EQ(std::memcmp(part.row(39), noise.row(0), noise.stride()), 0);
}

// Layered files cut short in their layers' pixels open with the layers
// before the cut, given a report; without one they are refused.
TEST(OpenDocument, CutLayeredFilesGiveTheLayersBeforeTheCut)
{
    tdocument doc = create_document("layers");
    add_background(doc, random_raster(64, 48, 1, talpha::opaque), "Background");
    // Background plus three layers makes the four of "of 4" below.
    for (std::uint32_t seed : {2u, 3u, 4u})
        add_layer(doc, random_raster(64, 48, seed, talpha::opaque), "layer " + std::to_string(seed), 255, 0, 0, normal);
    scratch_folder folder;
    for (const std::string extension : {".vlm", ".psd"}) {
        SCOPED_TRACE(extension);
        const std::string whole_file = folder.file("whole" + extension), cut_file = folder.file("cut" + extension);
        save_document_file(doc, whole_file);
        const bytes whole = read_whole_file(whole_file);
        // Three fifths of the file; the checks below expect the cut to fall after at least two
        // layers' pixels and before the fourth layer's end.
        write_file_atomically(cut_file, std::span(whole).first(whole.size() * 3 / 5));
        // Without a report the cut file is refused.
        EXPECT_THROW(open_document_file(cut_file), velmora_error);

        tload_report report;
        const tdocument part = open_document_file(cut_file, {true, &report});
        EXPECT_TRUE(report.missing.starts_with("layers ")) << report.missing;
        EXPECT_TRUE(report.missing.ends_with(" to 4 of 4")) << report.missing;
        ASSERT_GE(part.layers.size(), 2u);
        ASSERT_LT(part.layers.size(), 4u);
        // "layers " is 7 characters, so the digit after it is the first missing layer, one past
        // the number kept.
        EXPECT_EQ(report.missing.substr(7, 1), std::to_string(part.layers.size() + 1));
        for (std::size_t i = 0; i < part.layers.size(); ++i) {
            EXPECT_EQ(part.layers[i]->name, doc.layers[i]->name);
            EXPECT_TRUE(same_pixels(part.layers[i]->bitmap, doc.layers[i]->bitmap)) << "layer " << i;
        }
        // The current layer becomes the last one kept.
        EXPECT_EQ(part.current_layer, std::int32_t(part.layers.size()) - 1);
    }
}

TEST(LoadPicture, TransparencyOfEveryFormatIsDrawnOntoWhite)
{
    // A 32-bit BMP with an alpha mask: a red pixel fully transparent, a blue one half.
    tbyte_writer bmp(false);
    bmp.text("BM");
    bmp.u32(0), bmp.u32(0);
    // 14-byte file header plus a 56-byte info header: the usual 40 bytes and four masks, the last
    // one alpha.
    bmp.u32(14 + 56);
    bmp.u32(56);
    bmp.s32(2), bmp.s32(1);
    bmp.u16(1), bmp.u16(32);
    bmp.u32(3);
    bmp.zeros(20);
    // Red, green, blue and alpha masks, in that order.
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        bmp.u32(mask);
    // Pixel 0 is red with alpha 0, drawn as white. Pixel 1 is blue with alpha 0x80 = 128, whose
    // red becomes (0 × 128 + 255 × 127 + 127) / 255 = 127 over white.
    bmp.u32(0x00FF0000u);
    bmp.u32(0x800000FFu);
    scratch_folder folder;
    const std::string file = folder.file("alpha.bmp");
    write_file_atomically(file, bmp.buffer());
    const Tfbitmap b = load_picture(file);
    EXPECT_EQ(grey_rows(b), " 255 127");
    EXPECT_EQ(b.pixel(0, 0)[green_byte], 255);
    EXPECT_EQ(b.pixel(1, 0)[blue_byte], 255);
    EXPECT_EQ(b.pixel(1, 0)[alpha_byte], 255);

    // The transparent fixtures of the other formats, each as drawn onto white.
    for (const char* name : {"codec_im_alpha.tga", "codec_pillow_rle_alpha.tga", "codec_pillow_rgba.sgi",
                             "codec_im_tiled_zip_alpha.tif", "codec_im_transparent.gif"}) {
        SCOPED_TRACE(name);
        const Tfbitmap loaded = load_picture(data_file(name));
        // decode_picture keeps the stored alpha, so each loaded pixel can be derived from it with
        // the same rounding formula.
        const Tfbitmap decoded = decode_picture(read_whole_file(data_file(name)), lower_extension(name));
        for (std::int32_t y = 0; y < loaded.height(); ++y)
            for (std::int32_t x = 0; x < loaded.width(); ++x) {
                const std::uint8_t* l = loaded.pixel(x, y);
                const std::uint8_t* d = decoded.pixel(x, y);
                ASSERT_EQ(l[alpha_byte], 255);
                for (int c : {red_byte, green_byte, blue_byte})
                    ASSERT_EQ(l[c], (d[c] * d[alpha_byte] + 255 * (255 - d[alpha_byte]) + 127) / 255);
            }
    }
}

TEST(PictureCodecs, PhotoCdBaseImageLayoutAndOrientation)
{
    // Base image at 0x30000: per pair of rows two luma rows, then 384 C1 and 384 C2 samples.
    bytes pcd(0x30000 + 768 * 512 * 3 / 2, 0);
    std::memcpy(pcd.data() + 0x800, "PCD_IPI", 7);
    // 256 pairs make the 512 rows; each pair holds 768 × 3 bytes, two luma rows of 768 samples
    // then the two chroma lines.
    for (std::size_t pair = 0; pair < 256; ++pair) {
        std::uint8_t* p = pcd.data() + 0x30000 + pair * 768 * 3;
        std::memset(p, 100, 2 * 768);
        std::memset(p + 2 * 768, 156, 384); // neutral chroma
        std::memset(p + 2 * 768 + 384, 137, 384);
    }
    pcd[0x30000 + 2 * 768 + 384 + 383] = 187; // C2 of the last two columns of rows 0 and 1: redder
    Tfbitmap p = decode_picture(pcd, ".pcd");
    ASSERT_EQ(p.width(), 768);
    EXPECT_EQ(p.pixel(0, 0)[red_byte], 136); // 1.3584 * 100, rounded
    EXPECT_EQ(p.pixel(0, 0)[blue_byte], 136);
    EXPECT_EQ(p.pixel(767, 1)[red_byte], 227);  // 135.84 + 1.8215 * 50
    EXPECT_EQ(p.pixel(767, 1)[green_byte], 89); // 135.84 - 0.509 * 91.075
    pcd[0xE02] = 1;                             // scanned a quarter turn round: shown upright
    p = decode_picture(pcd, ".pcd");
    ASSERT_EQ(p.width(), 512);
    ASSERT_EQ(p.height(), 768);
    // After the turn the picture is 512 × 768, and the redder samples from the right end of rows 0
    // and 1 now sit in the top row, at (1, 0).
    EXPECT_EQ(p.pixel(1, 0)[red_byte], 227);
}

} // namespace
} // namespace velmora
