/*
 * Exercises the VLM file format end to end: the byte layouts of encode_vlm and decode_vlm,
 * write_vlm and the snapshot writer and reader on disk, the thumbnail helpers, and the refusal of
 * damaged input. Small helpers read and patch little-endian fields at fixed offsets, so each test
 * can check where the encoder puts a header field, a 100-byte layer record, a pixel stream, the
 * selection block, the path block or a text record. rich_document builds one document that fills
 * every section, and expect_same_document compares two documents field by field after a round
 * trip. File tests work inside a scratch_folder, and some fork or lower process limits to observe
 * memory use and failed writes.
 */
#include "core/formats/vlm_format.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/vlm_thumbnail.h"
#include "core/shell/progress.h"
#include "format_test_support.h"

#include "test_support/progress_recorder.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;
using test::scratch_folder;
using test::solid_raster;
using test::talpha;

// Reads two bytes at the given offset with the low byte first, so the bytes 0x03 0x00 give 3.
std::uint16_t le16(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return std::uint16_t(f[at] | f[at + 1] << 8);
}

// Assembles four bytes with the lowest first, so 0x4E 0x00 0x00 0x00 gives 78. Each byte is
// widened to 32 bits before shifting, so the top byte is not shifted inside a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return std::uint32_t(f[at]) | std::uint32_t(f[at + 1]) << 8 | std::uint32_t(f[at + 2]) << 16 |
           std::uint32_t(f[at + 3]) << 24;
}

// Overwrites four existing bytes with v, lowest first; the vector must already hold at least at +
// 4 bytes.
void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Copies n raw bytes starting at at, keeping embedded zeros, so fixed-width text fields and zero
// padding can be compared as std::string.
std::string text_at(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t n)
{
    return std::string(f.begin() + std::ptrdiff_t(at), f.begin() + std::ptrdiff_t(at + n));
}

// Gives the expected size of an uncompressed BMP stream: a 54-byte header plus h rows, each padded
// up to a multiple of four bytes. For 3 x 2 at 24 bits a row is 9 bytes, padded to 12, so the size
// is 54 + 24 = 78.
std::size_t bmp_size(std::int32_t w, std::int32_t h, int bits)
{
    return 54 + ((std::size_t(w) * std::size_t(bits / 8) + 3) & ~std::size_t(3)) * std::size_t(h);
}

// Builds the smallest useful document: one opaque random background, 3 x 2 by default, seeded with
// 7 so each call yields the same pixels.
tdocument one_layer_document(std::int32_t w = 3, std::int32_t h = 2)
{
    tdocument doc = create_document("small");
    add_background(doc, random_raster(w, h, 7, talpha::opaque), "Background");
    return doc;
}

// Returns an opaque raster with equal red, green and blue, used for selection masks and flat
// backgrounds.
Tfbitmap grey(std::int32_t w, std::int32_t h, std::uint8_t level)
{
    return solid_raster(w, h, level, level, level, 255);
}

// Everything the file can carry, with awkward values: negative positions, a
// mask placed apart from its layer, texts at their capacity, a full path.
tdocument rich_document()
{
    tdocument doc = create_document("rich");
    add_background(doc, random_raster(7, 5, 1, talpha::opaque), "Background");
    // A 62-character name is the longest the layer record keeps, as fields_at_their_capacity shows
    // when it cuts a longer name back to 62.
    tcalque& masked = add_layer(doc, random_raster(4, 3, 2), std::string(62, 'n'), 128, -2, 3, multiply);
    masked.mask = std::make_unique<tcalque>();
    masked.mask->bitmap = random_raster(5, 2, 3, talpha::opaque);
    masked.mask->left = -7;
    masked.mask->top = 9;
    masked.mask_enabled = 1;
    masked.preserve_transparency = 1;
    tcalque& text = add_layer(doc, random_raster(2, 6, 4), "Caf\xC3\xA9 \xE2\x82\xAC", 255, 40, -30, average);
    text.visible = 0;
    text.text.is_text = 1;
    // 1022 text characters and a 64-character font name fill the text record's fields exactly; the
    // negative size and the 270 degree angle check that signed and wide values survive.
    text.text.text = std::string(1022, 'x');
    text.text.font_name = std::string(64, 'F');
    text.text.size = -12;
    text.text.angle = 270;
    text.text.underline = 1;
    text.text.italic = 1;
    text.text.invert = 1;
    text.text.opacity = 77;
    text.text.colour = 0x00D06148;
    // Making layer 1 current gives the header's current-layer field a non-zero value.
    set_current_layer(doc, 1);
    doc.mask_editing = 1;
    doc.selection.left = -1;
    doc.selection.top = 2;
    // The current selection sits at left -1, which is how
    // selections_store_current_first_and_count_all recognises it as the first record.
    doc.selection.mask = grey(3, 3, 200);
    doc.has_selection = 1;
    for (int i = 0; i < 2; ++i) {
        auto saved = std::make_unique<tselection>();
        saved->left = i;
        saved->top = 10 * i;
        saved->mask = grey(2 + i, 1, std::uint8_t(50 + i));
        doc.saved_selections.push_back(std::move(saved));
    }
    // Every one of the path_capacity slots is filled, from -3 upward in x and from 1e6 downward in
    // y, so each entry of the path block carries a non-trivial pair of doubles.
    doc.path_count = path_capacity;
    for (int i = 0; i < path_capacity; ++i)
        doc.path_points[std::size_t(i)] = {i * 0.5 - 3, 1e6 / (i + 1)};
    return doc;
}

// Compares everything the file stores. The ASSERTs on layer, saved-selection and path counts stop
// the comparison before it indexes past the shorter list. Text fields are compared only on text
// layers and the selection only when has_selection is set, so values held there otherwise are not
// expected to round trip.
void expect_same_document(const tdocument& a, const tdocument& b)
{
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const tcalque& x = *a.layers[i];
        const tcalque& y = *b.layers[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.top, y.top);
        EXPECT_EQ(x.blend_mode, y.blend_mode);
        EXPECT_EQ(x.opacity, y.opacity);
        EXPECT_EQ(x.visible, y.visible);
        EXPECT_EQ(x.preserve_transparency, y.preserve_transparency);
        EXPECT_EQ(x.mask_enabled, y.mask_enabled);
        EXPECT_EQ(x.selected, y.selected);
        EXPECT_TRUE(same_pixels(x.bitmap, y.bitmap));
        ASSERT_EQ(bool(x.mask), bool(y.mask));
        if (x.mask) {
            EXPECT_EQ(x.mask->left, y.mask->left);
            EXPECT_EQ(x.mask->top, y.mask->top);
            EXPECT_TRUE(same_pixels(x.mask->bitmap, y.mask->bitmap));
        }
        EXPECT_EQ(x.text.is_text, y.text.is_text);
        if (x.text.is_text) {
            EXPECT_EQ(x.text.text, y.text.text);
            EXPECT_EQ(x.text.font_name, y.text.font_name);
            EXPECT_EQ(x.text.size, y.text.size);
            EXPECT_EQ(x.text.angle, y.text.angle);
            EXPECT_EQ(x.text.underline, y.text.underline);
            EXPECT_EQ(x.text.bold, y.text.bold);
            EXPECT_EQ(x.text.italic, y.text.italic);
            EXPECT_EQ(x.text.strikeout, y.text.strikeout);
            EXPECT_EQ(x.text.invert, y.text.invert);
            EXPECT_EQ(x.text.opacity, y.text.opacity);
            EXPECT_EQ(x.text.colour, y.text.colour);
        }
    }
    EXPECT_EQ(a.current_layer, b.current_layer);
    EXPECT_EQ(a.mask_editing, b.mask_editing);
    EXPECT_EQ(a.has_selection, b.has_selection);
    if (a.has_selection) {
        EXPECT_EQ(a.selection.left, b.selection.left);
        EXPECT_EQ(a.selection.top, b.selection.top);
        EXPECT_TRUE(same_pixels(a.selection.mask, b.selection.mask));
    }
    ASSERT_EQ(a.saved_selections.size(), b.saved_selections.size());
    for (std::size_t i = 0; i < a.saved_selections.size(); ++i) {
        EXPECT_EQ(a.saved_selections[i]->left, b.saved_selections[i]->left);
        EXPECT_EQ(a.saved_selections[i]->top, b.saved_selections[i]->top);
        EXPECT_TRUE(same_pixels(a.saved_selections[i]->mask, b.saved_selections[i]->mask));
    }
    ASSERT_EQ(a.path_count, b.path_count);
    for (int i = 0; i < a.path_count; ++i) {
        EXPECT_EQ(a.path_points[std::size_t(i)].x, b.path_points[std::size_t(i)].x);
        EXPECT_EQ(a.path_points[std::size_t(i)].y, b.path_points[std::size_t(i)].y);
    }
}

// With one layer the file is the 784-byte header, one 100-byte layer record, the raw BMP stream
// and a 4-byte selection head; for 3 x 2 at 24 bits that is 784 + 100 + 78 + 4 = 966 bytes.
TEST(vlm_layout, one_layer_document_is_header_record_stream_and_selection_head)
{
    const tdocument doc = one_layer_document();
    const auto f = encode_vlm(doc, {});
    const std::size_t stream = bmp_size(3, 2, 24);
    ASSERT_EQ(f.size(), 784 + 100 + stream + 4);

    EXPECT_EQ(text_at(f, 0, 216), std::string(vlm_identification));
    EXPECT_EQ(text_at(f, 216, 40), std::string(40, ' '));
    EXPECT_EQ(text_at(f, 256, 256), std::string(256, '\0')); // no signature
    // From 512 the header holds a marker byte, then width, height, layer count and current layer
    // as 16-bit values, then single flag bytes for selection, compression and path. The preview
    // offset at 528 is zero without a thumbnail, and byte 552 counts text records.
    EXPECT_EQ(f[512], 1);
    EXPECT_EQ(le16(f, 514), 3);
    EXPECT_EQ(le16(f, 516), 2);
    EXPECT_EQ(le16(f, 518), 1);
    EXPECT_EQ(le16(f, 520), 0);
    EXPECT_EQ(f[523], 1); // selection block always written
    EXPECT_EQ(f[524], 0);
    EXPECT_EQ(f[525], 0);
    EXPECT_EQ(le32(f, 528), 0u);
    EXPECT_EQ(le32(f, 532), 0u);
    EXPECT_EQ(f[552], 0);

    // Offsets 92 and 96 of a layer record give the byte sizes of its pixel stream and its mask
    // stream; a mask size of 0 means no mask.
    EXPECT_EQ(le32(f, 784 + 92), stream);
    EXPECT_EQ(le32(f, 784 + 96), 0u);
    EXPECT_EQ(f[784 + 84], 255); // opacity
    const std::vector<std::uint8_t> bmp = save_bmp(doc.layers[0]->bitmap, bmp_depth::bits24);
    // An opaque background is stored as the same bytes save_bmp produces at 24 bits, starting
    // right after the record at 884.
    EXPECT_TRUE(std::equal(bmp.begin(), bmp.end(), f.begin() + 884));
    const std::size_t head = 884 + stream;
    EXPECT_EQ(le16(f, head), 0); // no selection records
    EXPECT_EQ(f[head + 2], 0);   // no current selection
    EXPECT_EQ(f[head + 3], 1);   // outline visible
}

TEST(vlm_layout, compressed_streams_are_bzip2_with_block_size_9)
{
    const tdocument doc = rich_document();
    tvlm_write_options options;
    options.compressed = true;
    const auto f = encode_vlm(doc, options);
    EXPECT_EQ(f[524], 1);
    // "BZh9" is the bzip2 stream magic for block size 9.
    EXPECT_EQ(text_at(f, 884, 4), "BZh9");
    // Fed row by row, yet the same bytes as compressing the whole BMP at once.
    std::vector<std::uint8_t> bmp = save_bmp(doc.layers[0]->bitmap, bmp_depth::bits24);
    std::vector<std::uint8_t> once(bmp.size() + 1000);
    auto once_size = static_cast<unsigned int>(once.size());
    // One-shot compression with block size 9, verbosity 0 and the default work factor. The 1000
    // spare bytes leave room for output larger than its random input.
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(once.data()), &once_size,
                                       reinterpret_cast<char*>(bmp.data()), static_cast<unsigned int>(bmp.size()), 9, 0,
                                       0),
              BZ_OK);
    ASSERT_EQ(le32(f, 784 + 92), once_size);
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + once_size, f.begin() + 884));
    // The mask follows layer 1's stream.
    const std::size_t layer1 = 884 + le32(f, 784 + 92);
    // Skips layer 1's 100-byte record and its pixel stream to reach the start of its mask stream.
    const std::size_t mask = layer1 + 100 + le32(f, layer1 + 92);
    EXPECT_NE(le32(f, layer1 + 96), 0u);
    EXPECT_EQ(text_at(f, mask, 4), "BZh9");
}

TEST(vlm_layout, mask_stream_follows_its_layer_and_keeps_its_own_place)
{
    tdocument doc = rich_document();
    // A mask on the background is never written.
    doc.layers[0]->mask = std::make_unique<tcalque>();
    doc.layers[0]->mask->bitmap = grey(7, 5, 9);
    const auto f = encode_vlm(doc, {});
    // Flag byte 88 and the mask size at 96 stay zero for the background, even though it was given
    // a mask.
    EXPECT_EQ(f[784 + 88], 0);
    EXPECT_EQ(le32(f, 784 + 96), 0u);

    // Layer 1 starts after the 7 x 5 background stream: rows of 21 bytes pad to 24, so 54 + 120 =
    // 174 bytes and the record sits at 1058.
    const std::size_t layer1 = 884 + bmp_size(7, 5, 24);
    // In a layer record top is stored before left, while the mask's left comes before its top.
    EXPECT_EQ(std::int32_t(le32(f, layer1 + 0)), 3);   // top
    EXPECT_EQ(std::int32_t(le32(f, layer1 + 4)), -2);  // left
    EXPECT_EQ(std::int32_t(le32(f, layer1 + 12)), -7); // mask left
    EXPECT_EQ(std::int32_t(le32(f, layer1 + 16)), 9);  // mask top
    EXPECT_EQ(f[layer1 + 88], 1);
    // Layers above the background and their masks are stored at 32 bits, so the 4 x 3 layer takes
    // 54 + 48 = 102 bytes and the 5 x 2 mask 54 + 40 = 94.
    EXPECT_EQ(le32(f, layer1 + 92), bmp_size(4, 3, 32));
    EXPECT_EQ(le32(f, layer1 + 96), bmp_size(5, 2, 32));
    const std::size_t mask = layer1 + 100 + bmp_size(4, 3, 32);
    const std::vector<std::uint8_t> bmp = save_bmp(doc.layers[1]->mask->bitmap, bmp_depth::bits32);
    EXPECT_TRUE(std::equal(bmp.begin(), bmp.end(), f.begin() + std::ptrdiff_t(mask)));

    // Decoding leaves the background without a mask and keeps layer 1's mask at its own position,
    // apart from its layer.
    const tdocument back = decode_vlm(f);
    EXPECT_FALSE(back.layers[0]->mask);
    ASSERT_TRUE(back.layers[1]->mask);
    EXPECT_EQ(back.layers[1]->mask->left, -7);
    EXPECT_EQ(back.layers[1]->mask->top, 9);
}

// Runs each round-trip test once raw and once compressed, with the compression setting taken from
// GetParam.
class vlm_round_trip : public ::testing::TestWithParam<bool> { };

TEST_P(vlm_round_trip, rich_document_comes_back_whole)
{
    const tdocument doc = rich_document();
    tvlm_write_options options;
    options.compressed = GetParam();
    options.include_thumbnail = true;
    options.view.selection_visible = 0;
    // 1e300 checks that the path state doubles are stored at full precision.
    options.view.path_state = {-0.25, 1e300};
    const auto f = encode_vlm(doc, options);
    tvlm_view_state view;
    const tdocument back = decode_vlm(f, &view);
    expect_same_document(doc, back);
    EXPECT_EQ(view.selection_visible, 0);
    EXPECT_EQ(view.path_state[0], -0.25);
    EXPECT_EQ(view.path_state[1], 1e300);
    // é and € both exist in that code page, so the name comes back byte for byte.
    EXPECT_EQ(back.layers[2]->name, "Caf\xC3\xA9 \xE2\x82\xAC"); // through the 8-bit code page
}

INSTANTIATE_TEST_SUITE_P(compression, vlm_round_trip, ::testing::Values(false, true));

// 64-bit FNV-1a with its standard offset basis and prime, used as a compact fingerprint of a whole
// file.
std::uint64_t fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : bytes)
        hash = (hash ^ std::uint8_t(c)) * 0x100000001b3;
    return hash;
}

// Reads the whole file as a string; a file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& file_name)
{
    std::ifstream in(file_name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every way of writing gives the same bytes, and the bytes stay those of
// the files users already have.
TEST(vlm_files, writers_give_the_recorded_bytes)
{
    // The hashes pin the exact bytes for each compression setting, with thumbnail and signature
    // included, so any change to the layout or the encoder changes them.
    const struct {
        bool compressed;
        std::uint64_t hash;
    } cases[] = {{false, 13746012741949494976u}, {true, 17856496195574201443u}};
    scratch_folder folder;
    const tdocument doc = rich_document();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compressed ? "compressed" : "raw");
        tvlm_write_options options;
        options.compressed = c.compressed;
        options.include_thumbnail = true;
        options.signature = tvlm_signature{"Ann \xC3\xA9", "(c) 2026"};
        const std::vector<std::uint8_t> encoded = encode_vlm(doc, options);
        EXPECT_EQ(fnv1a({encoded.begin(), encoded.end()}), c.hash);
        // write_vlm must put the same bytes on disk that encode_vlm builds in memory.
        write_vlm(doc, folder.file("w.vlm"), options);
        EXPECT_EQ(fnv1a(file_bytes(folder.file("w.vlm"))), c.hash);
    }
    // With default options the snapshot writer matches encode_vlm byte for byte too.
    const std::vector<std::uint8_t> plain = encode_vlm(doc, {});
    write_vlm_snapshot(doc, folder.file("s.vlm"), {});
    EXPECT_EQ(file_bytes(folder.file("s.vlm")), std::string(plain.begin(), plain.end()));
}

TEST(vlm_files, rasters_without_pixels_round_trip)
{
    tdocument doc = one_layer_document();
    // Zero-width and zero-height rasters must survive encode, decode and the snapshot path in both
    // compression modes.
    add_layer(doc, Tfbitmap(0, 3), "no columns", 255, 0, 0, normal);
    add_layer(doc, Tfbitmap(5, 0), "no rows", 255, 0, 0, normal);
    for (bool compressed : {false, true}) {
        tvlm_write_options options;
        options.compressed = compressed;
        expect_same_document(doc, decode_vlm(encode_vlm(doc, options)));
    }
    scratch_folder folder;
    write_vlm_snapshot(doc, folder.file("snap"), {});
    // The target already has a layer, so read_vlm_snapshot must replace the document's contents
    // rather than add to them.
    tdocument loaded = one_layer_document();
    std::vector<Tfbitmap> spare;
    read_vlm_snapshot(loaded, folder.file("snap"), spare);
    expect_same_document(doc, loaded);
}

TEST(vlm_layout, fields_at_their_capacity)
{
    tdocument doc = rich_document();
    doc.layers[1]->name = std::string(62, 'a') + "overflow";
    doc.layers[2]->text.text = std::string(300, 't');
    tvlm_write_options options;
    // The 70-character author is too long for its 65-character field.
    options.signature = tvlm_signature{std::string(65, 'A') + "12345", "(c) us"};
    const auto f = encode_vlm(doc, options);

    EXPECT_EQ(text_at(f, 256, 7), "Author:");
    EXPECT_EQ(text_at(f, 263, 65), std::string(65, 'A'));
    EXPECT_EQ(text_at(f, 328, 16), ".Copyright info:");
    EXPECT_EQ(text_at(f, 344, 167), "(c) us" + std::string(161, ' '));
    EXPECT_EQ(f[511], '.');

    const tdocument back = decode_vlm(f);
    EXPECT_EQ(back.layers[1]->name, std::string(62, 'a'));

    // Path block of 32772 bytes, then one text record of 1108 bytes ending the file.
    const std::size_t text = f.size() - 1108;
    // 32772 is a 4-byte point count plus 2048 points of 16 bytes, each point being two doubles.
    const std::size_t path = text - 32772;
    EXPECT_EQ(le32(f, path), 2048u);
    EXPECT_EQ(f[552], 1);
    // The text length is stored as two bytes with the high byte first, unlike the header fields:
    // 300 is 0x012C.
    EXPECT_EQ(le16(f, text), 2);  // layer index
    EXPECT_EQ(f[text + 2], 0x01); // 300, high byte first
    EXPECT_EQ(f[text + 3], 0x2C);
    // The font name length sits at 1026 = 4 + 1022, so the text field has a fixed width whatever
    // the text's length.
    EXPECT_EQ(f[text + 1026], 0x00); // 64-character font name
    EXPECT_EQ(f[text + 1027], 64);
    EXPECT_EQ(back.layers[2]->text.text, std::string(300, 't'));
}

TEST(vlm_layout, selections_store_current_first_and_count_all)
{
    const tdocument doc = rich_document();
    const auto f = encode_vlm(doc, {});
    const tdocument back = decode_vlm(f);
    // Walks over the three layer records, each 100 bytes plus its pixel and mask streams, to reach
    // the selection head.
    std::size_t at = 784;
    for (int i = 0; i < 3; ++i)
        at += 100 + le32(f, at + 92) + le32(f, at + 96);
    // The count of 3 is the current selection plus two saved ones. Byte 2 marks that a current
    // selection is present, and its record comes first, with left -1 at offset 4.
    EXPECT_EQ(le16(f, at), 3);
    EXPECT_EQ(f[at + 2], 1);
    EXPECT_EQ(std::int32_t(le32(f, at + 4)), -1); // current selection first
    // Decoding splits the records back into the current selection and the saved ones, in their
    // order.
    ASSERT_EQ(back.saved_selections.size(), 2u);
    EXPECT_EQ(back.saved_selections[1]->top, 10);
}

TEST(vlm_layout, path_block_is_always_full_size)
{
    tdocument doc = one_layer_document();
    // Size without any path, so the path block's size is the difference.
    const std::size_t without = encode_vlm(doc, {}).size();
    doc.path_count = 1;
    doc.path_points[0] = {2.5, -1};
    doc.path_points[1] = {9, 9}; // beyond the count: written as zeros
    const auto f = encode_vlm(doc, {});
    // A single point still gives the full 32772-byte block, and byte 525 flags that the block is
    // present.
    ASSERT_EQ(f.size(), without + 32772);
    EXPECT_EQ(f[525], 1);
    EXPECT_EQ(le32(f, without), 1u);
    // The second point, at 4 + 16, is zeros because only path_count points are written.
    EXPECT_EQ(text_at(f, without + 4 + 16, 16), std::string(16, '\0'));
    EXPECT_EQ(decode_vlm(f).path_points[0].x, 2.5);
}

TEST(vlm_thumbnail, size_follows_the_orientation)
{
    struct tcase {
        std::int32_t w, h, tw, th;
    } cases[] = {{300, 200, 150, 100}, {200, 300, 75, 112}, {100, 100, 150, 150},
                 {1000, 1, 150, 1},    {301, 2, 150, 1},    {3, 700, 1, 112}};
    // Landscape and square pictures scale their width to 150 and portrait ones their height to
    // 112, rounding and keeping at least 1. 200 x 300 gives 112 * 200 / 300 = 74.7, so 75, and 3 x
    // 700 gives 0.48, raised to 1. A 100 x 100 picture is enlarged to 150 x 150.
    for (const tcase& c : cases) {
        const tvlm_size size = vlm_thumbnail_size(c.w, c.h);
        EXPECT_EQ(size.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.th) << c.w << "x" << c.h;
    }
}

TEST(vlm_thumbnail, stored_preview_is_read_back_and_missing_one_gives_placeholder)
{
    scratch_folder folder;
    tdocument doc = create_document("thumb");
    add_background(doc, grey(450, 300, 90), "Background");
    tvlm_write_options options;
    options.include_thumbnail = true;
    write_vlm(doc, folder.file("with.vlm"), options);
    write_vlm(doc, folder.file("without.vlm"), {});

    Tfbitmap thumbnail;
    // The 450 x 300 background gives a 150 x 100 preview whose centre stays within 1 of the grey
    // level 90.
    ASSERT_TRUE(read_vlm_thumbnail(folder.file("with.vlm"), thumbnail));
    EXPECT_EQ(thumbnail.width(), 150);
    EXPECT_EQ(thumbnail.height(), 100);
    EXPECT_NEAR(thumbnail.pixel(75, 50)[green_byte], 90, 1);

    // With no stored preview, read_vlm_thumbnail returns false and fills a 150 x 112 placeholder
    // with the given colour, whose low byte 0x30 lands in red.
    EXPECT_FALSE(read_vlm_thumbnail(folder.file("without.vlm"), thumbnail, 0x102030));
    EXPECT_EQ(thumbnail.width(), 150);
    EXPECT_EQ(thumbnail.height(), 112);
    EXPECT_EQ(thumbnail.pixel(0, 0)[red_byte], 0x30);

    // A preview offset pointing past the end also gives the placeholder.
    auto bytes = test::run_command("cat " + folder.file("with.vlm"));
    std::vector<std::uint8_t> f(bytes.begin(), bytes.end());
    // The preview offset is the 32-bit field at 528.
    put32(f, 528, std::uint32_t(f.size() - 10));
    std::ofstream(folder.file("bad.vlm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    EXPECT_FALSE(read_vlm_thumbnail(folder.file("bad.vlm"), thumbnail));
    // A file that cannot be opened throws rather than returning false.
    EXPECT_THROW(read_vlm_thumbnail(folder.file("absent.vlm"), thumbnail), velmora_error);
}

TEST(vlm_files, size_and_snapshot_background_read_only_what_they_need)
{
    scratch_folder folder;
    const tdocument doc = rich_document();
    write_vlm_snapshot(doc, folder.file("snap"), {});
    // Only the header is needed to get the 7 x 5 size.
    const tvlm_size size = read_vlm_size(folder.file("snap"));
    EXPECT_EQ(size.width, 7);
    EXPECT_EQ(size.height, 5);
    Tfbitmap background;
    // On an uncompressed file the background pixels are read directly; a compressed file is
    // refused with velmora_error further down.
    read_vlm_background(folder.file("snap"), background);
    EXPECT_TRUE(same_pixels(background, doc.layers[0]->bitmap));
    // The snapshot is the same file an uncompressed save writes.
    const std::string snapshot = test::run_command("cat " + folder.file("snap"));
    const auto encoded = encode_vlm(doc, {});
    EXPECT_EQ(snapshot, std::string(encoded.begin(), encoded.end()));
    // Large enough for the background to be packed beside the other streams.
    tdocument large = create_document("large");
    // 601 columns give 1803-byte rows padded to 1804, so row padding is covered as well.
    add_background(large, random_raster(601, 700, 8, talpha::opaque), "Background");
    add_layer(large, random_raster(300, 200, 9), "top", 255, 5, 5, normal);
    write_vlm_snapshot(large, folder.file("large"), {});
    const auto large_encoded = encode_vlm(large, {});
    EXPECT_TRUE(test::run_command("cat " + folder.file("large")) ==
                std::string(large_encoded.begin(), large_encoded.end()));
    EXPECT_TRUE(same_pixels(decode_vlm(large_encoded).layers[0]->bitmap, large.layers[0]->bitmap));
    tdocument reloaded = one_layer_document();
    std::vector<Tfbitmap> spare;
    // Reloading the large snapshot into a document with different layers must reproduce it in
    // full.
    read_vlm_snapshot(reloaded, folder.file("large"), spare);
    expect_same_document(large, reloaded);
    EXPECT_THROW(write_vlm_snapshot(doc, folder.file("snap"), {}), velmora_error); // never overwrites

    tvlm_write_options packed;
    packed.compressed = true;
    write_vlm(doc, folder.file("packed.vlm"), packed);
    EXPECT_THROW(read_vlm_background(folder.file("packed.vlm"), background), velmora_error);
}

TEST(vlm_files, snapshot_loads_into_spare_rasters_and_hands_back_the_replaced_ones)
{
    scratch_folder folder;
    const tdocument rich = rich_document();
    tvlm_view_state stored;
    stored.selection_visible = 0;
    write_vlm_snapshot(rich, folder.file("snap"), stored);

    tdocument doc = rich_document();
    // Flipping one pixel makes doc differ from the snapshot, so a successful load shows in the
    // comparison.
    doc.layers[0]->bitmap.pixel(6, 4)[red_byte] ^= 0xFF;
    std::vector<Tfbitmap> spare;
    spare.emplace_back(4, 3); // the size of layer 1
    // The spare raster's buffer and layer 0's buffer are recorded so their addresses show which
    // rasters were reused and which were handed back.
    const std::uint8_t* reused = spare.back().bits();
    const std::uint8_t* replaced = doc.layers[0]->bitmap.bits();
    const tvlm_view_state view = read_vlm_snapshot(doc, folder.file("snap"), spare);
    expect_same_document(rich, doc);
    EXPECT_EQ(view.selection_visible, 0);
    // Layer 1 takes the spare raster whose size matches instead of allocating a new one.
    EXPECT_EQ(doc.layers[1]->bitmap.bits(), reused);
    // Three layers, one mask, the current selection and two saved ones.
    ASSERT_EQ(spare.size(), 7u);
    // The background raster that was replaced is the first one handed back.
    EXPECT_EQ(spare[0].bits(), replaced);

    auto bytes = test::run_command("cat " + folder.file("snap"));
    // Dropping the last byte leaves the snapshot incomplete; the failed read must throw and keep
    // the document's layer objects and contents as they were.
    bytes.resize(bytes.size() - 1);
    std::ofstream(folder.file("cut"), std::ios::binary) << bytes;
    const tcalque* before = doc.layers[0].get();
    EXPECT_THROW(read_vlm_snapshot(doc, folder.file("cut"), spare), velmora_error);
    EXPECT_EQ(doc.layers[0].get(), before);
    expect_same_document(rich, doc);
}

// Passes only when decode_vlm throws velmora_error with the key "@ch_read_error"; an accepted file
// is reported as a failure, and any other exception type escapes and fails the test.
void expect_read_error(const std::vector<std::uint8_t>& f, const tvlm_read_limits& limits = {})
{
    try {
        decode_vlm(f, nullptr, limits);
        ADD_FAILURE() << "damaged file accepted";
    } catch (const velmora_error& error) {
        EXPECT_EQ(error.key(), "@ch_read_error") << error.what();
    }
}

TEST(vlm_damage, every_truncation_is_refused)
{
    for (bool compressed : {false, true}) {
        tvlm_write_options options;
        options.compressed = compressed;
        tdocument doc = rich_document();
        // Setting path_count to 0 drops the 32772-byte path block, so the byte-by-byte sweep stays
        // short.
        doc.path_count = 0;
        const auto f = encode_vlm(doc, options);
        // Every prefix shorter than 1200 bytes is tried, which covers the header and the first
        // records; beyond that every 97th length is tried.
        for (std::size_t n = 0; n < f.size(); n += (n < 1200 ? 1 : 97)) {
            SCOPED_TRACE(n);
            expect_read_error(std::vector<std::uint8_t>(f.begin(), f.begin() + std::ptrdiff_t(n)));
        }
    }
}

TEST(vlm_damage, lying_counts_and_sizes_are_refused)
{
    const auto good = encode_vlm(rich_document(), {});
    struct tcase {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int bytes;
    } cases[] = {
        {"layer count", 518, 65535, 2},
        {"current layer", 520, 3, 2},
        {"no layers", 518, 0, 2},
        {"header width", 514, 8, 2},
        {"not ours", 512, 0, 1},
        {"compression byte", 524, 2, 1},
        {"stream beyond the file", 784 + 92, 0xFFFFFFFF, 4},
        {"name length", 784 + 20, 63, 1},
        {"text count", 552, 2, 1},
    };
    // Each case writes value, lowest byte first, over its bytes in a fresh copy: 65535 layers,
    // current layer 3 of 3, zero layers, a width of 8 against a 7-wide background, a cleared
    // marker byte, compression 2, a stream size past the end, a name length of 63 above the 62
    // kept, and two text records where one exists.
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = good;
        for (int i = 0; i < c.bytes; ++i)
            f[c.at + std::size_t(i)] = std::uint8_t(c.value >> (8 * i));
        expect_read_error(f);
    }

    // Path count above 2048 and a text record naming a missing layer.
    auto f = good;
    // Same tail arithmetic as in fields_at_their_capacity: the text record is the last 1108 bytes
    // and the path block the 32772 bytes before it.
    const std::size_t text = f.size() - 1108;
    const std::size_t path = text - 32772;
    put32(f, path, 2049);
    expect_read_error(f);
    f = good;
    f[text] = 9;
    expect_read_error(f);
    f = good;
    // Raising the high byte of the length from 0x03 to 0x04 turns 0x03FE = 1022 into 0x04FE =
    // 1278.
    f[text + 2] = 0x04; // 1022 + 256 characters
    expect_read_error(f);
}

TEST(vlm_damage, flipped_bytes_never_crash)
{
    tdocument doc = rich_document();
    doc.path_count = 3;
    for (bool compressed : {false, true}) {
        tvlm_write_options options;
        options.compressed = compressed;
        const auto good = encode_vlm(doc, options);
        // Each compressed decode sets up a bzip2 decoder: fewer, sparser flips there.
        const std::size_t near = compressed ? 3 : 1;
        const std::size_t far = compressed ? 101 : 13;
        // Each copy with one byte XORed with 0xA5 must either decode or throw velmora_error; a
        // crash or any other exception fails the test.
        for (std::size_t at = 0; at < good.size(); at += (at < 1400 ? near : far)) {
            auto f = good;
            f[at] ^= 0xA5;
            try {
                decode_vlm(f);
            } catch (const velmora_error&) {
            }
        }
    }
}

TEST(vlm_damage, bzip2_bomb_stops_at_the_limit_before_unpacking)
{
    // A 2000 x 2000 zero picture packs into a few hundred bytes.
    Tfbitmap blank(2000, 2000);
    blank.fill_pixels(0, 0, 0, 0);
    tdocument doc = one_layer_document();
    add_layer(doc, blank, "blank", 255, 0, 0, normal);
    tvlm_write_options options;
    options.compressed = true;
    const auto f = encode_vlm(doc, options);
    // The whole file stays under 4000 bytes even though the blank layer unpacks to a 32-bit BMP of
    // 54 + 8000 * 2000 = 16,000,054 bytes.
    ASSERT_LT(f.size(), 4000u);
    tvlm_read_limits limits;
    // A 1 MiB limit per stream, and then a 1 MiB limit in total, must each refuse the file on
    // their own.
    limits.max_stream_bytes = 1 << 20;
    expect_read_error(f, limits);
    limits = {};
    limits.max_total_bytes = 1 << 20;
    expect_read_error(f, limits);
    EXPECT_EQ(decode_vlm(f).layers[1]->bitmap.width(), 2000); // within the default limits it is a fine file

    // A stream whose BMP header promises far more than the stream delivers.
    std::vector<std::uint8_t> bmp = save_bmp(Tfbitmap(1, 1), bmp_depth::bits32);
    // Offsets 18 and 22 are the width and height fields of the BMP info header, so the 1 x 1
    // picture claims 20000 x 20000, about 1.6 GB at 32 bits.
    put32(bmp, 18, 20000);
    put32(bmp, 22, 20000);
    std::vector<std::uint8_t> packed(1000);
    auto packed_size = static_cast<unsigned int>(packed.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &packed_size,
                                       reinterpret_cast<char*>(bmp.data()), static_cast<unsigned int>(bmp.size()), 9, 0,
                                       0),
              BZ_OK);
    // Splices the packed liar in place of a real background stream and sets the size field at 92
    // to its packed length.
    auto liar = encode_vlm(one_layer_document(), options);
    const std::size_t stream = le32(liar, 784 + 92);
    liar.erase(liar.begin() + 884, liar.begin() + std::ptrdiff_t(884 + stream));
    liar.insert(liar.begin() + 884, packed.begin(), packed.begin() + packed_size);
    put32(liar, 784 + 92, packed_size);
    expect_read_error(liar);
}

TEST(vlm_files, failed_read_leaves_the_open_document_alone)
{
    scratch_folder folder;
    write_vlm(rich_document(), folder.file("doc.vlm"), {});
    auto bytes = test::run_command("cat " + folder.file("doc.vlm"));
    // Cutting off the last 500 bytes makes the read fail partway through the file.
    bytes.resize(bytes.size() - 500);
    std::ofstream(folder.file("cut.vlm"), std::ios::binary) << bytes;

    tdocument doc = one_layer_document();
    doc.file_name = "kept";
    const tcalque* before = doc.layers[0].get();
    // The failed read must leave the single original layer object in place, not a partly loaded
    // document.
    EXPECT_THROW(read_vlm(doc, folder.file("cut.vlm")), velmora_error);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].get(), before);

    // modified is set before the good read to check that read_vlm leaves it as it was.
    doc.modified = 1;
    read_vlm(doc, folder.file("doc.vlm"));
    expect_same_document(rich_document(), doc);
    EXPECT_EQ(doc.file_name, "kept"); // window fields are not the file's
    EXPECT_EQ(doc.modified, 1);
}

// Returns the peak resident set size of this process so far; on Linux getrusage reports it in
// kilobytes.
long peak_resident_kb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A save streams the layers to the file: its memory stays far below the
// file's size (here 64 MB of layers).
TEST(vlm_files, saving_a_large_document_takes_little_memory)
{
    scratch_folder folder;
    const std::string target = folder.file("large.vlm");
    // The save runs in a forked child, which reports pass or fail through its exit status; _exit
    // leaves without running the test framework's cleanup in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        tdocument doc = create_document("large");
        // Four 2048 x 2048 layers at 4 bytes per pixel are 16 MiB each, 64 MiB in all.
        add_background(doc, grey(2048, 2048, 90), "Background");
        for (int i = 0; i < 3; ++i)
            add_layer(doc, solid_raster(2048, 2048, 10, 20, std::uint8_t(i), 200), "layer", 255, 0, 0, 0);
        const long before = peak_resident_kb();
        write_vlm(doc, target, {});
        ::_exit(peak_resident_kb() - before < 8 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save took 8 MB or more";
    std::ifstream file(target, std::ios::binary | std::ios::ate);
    // The written file exceeds 60 MiB, which confirms the layers actually reached the disk.
    EXPECT_GT(std::int64_t(file.tellg()), 60 * 1024 * 1024);
}

TEST(vlm_files, failed_save_keeps_the_file_it_was_replacing)
{
    scratch_folder folder;
    const std::string target = folder.file("keep.vlm");
    write_vlm(one_layer_document(), target, {});
    const std::string original = test::run_command("cat " + target);

    // The disk "fills up" after 64 KiB.
    tdocument big = create_document("big");
    add_background(big, random_raster(300, 300, 5, talpha::opaque), "Background");
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // 64 KiB is well below the 300 x 300 background's stream of 54 + 900 * 300 = 270054 bytes.
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(write_vlm(big, target, {}), velmora_error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(test::run_command("cat " + target), original);
    // ls -A also lists hidden entries, so a leftover temporary file would show up here.
    EXPECT_EQ(test::run_command("ls -A " + folder.file("")), "keep.vlm\n"); // no temporary left behind
}

TEST(vlm_files, save_and_open_show_their_progress)
{
    test::tprogress_recorder recorder;
    scratch_folder folder;
    // The recorder receives progress texts and positions until the view is set back to nullptr.
    set_progress_view(&recorder);
    tvlm_write_options options;
    options.show_progress = true;
    options.compressed = true; // opening then unpacks through the file reader's own limits
    options.progress_caption = "Saving VLM format";
    write_vlm(rich_document(), folder.file("p.vlm"), options);
    ASSERT_FALSE(recorder.texts.empty());
    // The caption is shown with two leading spaces, the last text is empty, and position 100 is
    // reported at some point.
    EXPECT_EQ(recorder.texts.front(), "  Saving VLM format");
    EXPECT_EQ(recorder.texts.back(), "");
    EXPECT_NE(std::find(recorder.positions.begin(), recorder.positions.end(), 100), recorder.positions.end());

    recorder.texts.clear();
    tdocument doc = create_document("p");
    const std::string caption = "Loading VLM format";
    // read_vlm takes its progress caption by pointer.
    read_vlm(doc, folder.file("p.vlm"), &caption);
    set_progress_view(nullptr);
    ASSERT_FALSE(recorder.texts.empty());
    EXPECT_EQ(recorder.texts.front(), "  Loading VLM format");
    expect_same_document(rich_document(), doc);
}

TEST(vlm_text, code_page_conversion)
{
    // é maps to 0xE9 and € to 0x80, and a character outside the code page becomes '?'. In the
    // other direction 0x80 maps back to € and 0x81, which has no character, becomes '?'.
    EXPECT_EQ(utf8_to_cp1252("A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD"), "A\xE9\x80?");
    EXPECT_EQ(cp1252_to_utf8("A\xE9\x80\x81"), "A\xC3\xA9\xE2\x82\xAC?");
    EXPECT_EQ(utf8_to_cp1252("\xC3"), "?"); // cut sequence
}

} // namespace
} // namespace velmora
