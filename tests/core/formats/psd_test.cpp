/*
 * Tests the PSD reader and writer: PackBits decoding, round trips of layered documents through
 * build_psd and read_psd_layers, the exact byte layout the writer produces, and files laid out by
 * other programs through the psd_fixtures.h builders. Further tests cover the outline reader,
 * which lists layers and raster sizes without pixels. They also cover the report of features the
 * layers cannot show, and the choice between the layers and the stored composite when opening a
 * file. Files the reader cannot show must fail with a velmora_error. Checks with ImageMagick,
 * Pillow and psd-tools run only when those tools are installed.
 */
#include "core/formats/psd_export.h"
#include "core/formats/psd_import.h"

#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/open_document.h"
#include "core/formats/psd_common.h"
#include "core/shell/progress.h"
#include "format_test_support.h"
#include "psd_fixtures.h"

#include <filesystem>

#include "test_support/progress_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace velmora {
namespace {

using namespace velmora::test;
using bytes = std::vector<std::uint8_t>;

TEST(UnpackBits, DecodesRunsLiteralsAndStopsAtTheEnds)
{
    struct tcase {
        bytes packed;
        std::size_t length;
        bytes expected;
    };
    const tcase cases[] = {
        {{0xFE, 0x41, 0x01, 0x42, 0x43}, 5, {0x41, 0x41, 0x41, 0x42, 0x43}},
        {{0x80, 0x00, 0x07}, 1, {0x07}},                   // 0x80 is no operation
        {{0x03, 0x01, 0x02}, 4, {0x01, 0x02, 0x00, 0x00}}, // literal cut short, rest stays zero
        {{0xF9, 0x05}, 3, {0x05, 0x05, 0x05}},             // output beyond the row is dropped
        {{0xFF}, 2, {0x00, 0x00}},                         // run without its byte
        {{}, 4, {}},                                       // no input, no row
    };
    // As these cases expect, non-empty input always yields exactly `length` bytes, zero-filled
    // where the input runs out, while empty input yields no row at all.
    for (const tcase& c : cases)
        EXPECT_EQ(unpack_bits(c.packed, c.length), c.expected);
}

// A layered document exercising everything a PSD layer can carry.
tdocument sample_document()
{
    tdocument doc = create_document("sample");
    add_background(doc, random_raster(9, 7, 1, talpha::opaque), "Arrière-plan");
    const struct {
        std::int32_t w, h, left, top;
        std::uint8_t mode;
        std::int32_t opacity;
        const char* name;
    } layers[] = {
        {4, 3, 2, 1, multiply, 128, "Calque ✓ 1"},
        {5, 5, -2, -3, screen, 255, "screen"},
        {3, 2, 6, 5, overlay, 40, "overlay"},
        {2, 2, 1, 1, hard_light, 255, ""},
        {9, 7, 0, 0, difference, 200, "diff"},
        {1, 1, 8, 6, exclusion, 255, "excl"},
        {6, 4, 10, 2, average, 77, "average, partly outside"},
    };
    // Each layer gets its own seed, 10 to 16, so no two rasters share content and a swapped layer
    // would show.
    unsigned seed = 10;
    for (const auto& l : layers)
        add_layer(doc, random_raster(l.w, l.h, seed++), l.name, l.opacity, l.left, l.top, l.mode);
    // Index 0 is the background, so here the Screen layer is hidden and the Overlay layer has
    // preserved transparency.
    doc.layers[2]->visible = 0;
    doc.layers[3]->preserve_transparency = 1;
    // An enabled mask smaller than its layer, and a disabled one.
    auto mask = std::make_unique<tcalque>();
    mask->bitmap = random_raster(3, 2, 99, talpha::opaque);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = mask->bitmap.pixel(x, y);
            // Copying the third byte into the first two makes every mask pixel grey. It then
            // survives being stored as a single mask channel and still compares equal over its
            // colour bytes.
            p[0] = p[1] = p[2];
        }
    // The 3 x 2 mask at (3, 1) is smaller than its 4 x 3 layer at (2, 1) and offset from it, so
    // mask positions are tested independently of layer positions.
    mask->left = 3;
    mask->top = 1;
    doc.layers[1]->mask = std::move(mask);
    doc.layers[1]->mask_enabled = 1;
    // The Difference layer gets a disabled copy, so mask_enabled must round-trip as 0 as well as
    // 1.
    doc.layers[5]->mask = clone_layer(*doc.layers[1]->mask);
    doc.layers[5]->mask_enabled = 0;
    return doc;
}

// With `outline`, `b` was read without pixels and its rasters' sizes are there.
void expect_same_layers(const tdocument& a, const tdocument& b, const tvlm_sizes* outline = nullptr)
{
    // In outline mode, the raster in `b` must be empty, and the map, keyed by that raster's
    // address, must hold the width and height of the matching raster in `a`. Otherwise the pixels
    // themselves are compared.
    const auto same_raster = [outline](const Tfbitmap& x, const Tfbitmap& y, tcompared compared) -> bool {
        if (!outline)
            return same_pixels(x, y, compared);
        const auto size = outline->find(&y);
        return y.empty() && size != outline->end() && size->second.width == x.width() &&
               size->second.height == x.height();
    };
    // The counts must match before pairs are indexed; ASSERT leaves this helper at once, so later
    // indices stay in range.
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const tcalque& x = *a.layers[i];
        const tcalque& y = *b.layers[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.top, y.top);
        EXPECT_EQ(int(x.blend_mode), int(y.blend_mode));
        EXPECT_EQ(x.opacity, y.opacity);
        EXPECT_EQ(int(x.visible), int(y.visible));
        EXPECT_EQ(int(x.preserve_transparency), int(y.preserve_transparency));
        EXPECT_TRUE(same_raster(x.bitmap, y.bitmap, tcompared::bgra));
        // Masks are compared only when both sides have one. Comparing colour bytes is enough
        // because the sample masks are grey.
        ASSERT_EQ(bool(x.mask), bool(y.mask));
        if (x.mask) {
            EXPECT_EQ(int(x.mask_enabled), int(y.mask_enabled));
            EXPECT_EQ(x.mask->left, y.mask->left);
            EXPECT_EQ(x.mask->top, y.mask->top);
            EXPECT_TRUE(same_raster(x.mask->bitmap, y.mask->bitmap, tcompared::bgr));
        }
    }
}

TEST(PsdRoundTrip, KeepsNamesModesOpacityVisibilityPositionsAndMasks)
{
    tdocument doc = sample_document();
    doc.layers[4]->name = "Layer 1"; // what the reader calls an unnamed first upper layer
    tdocument back = create_document("back");
    ASSERT_TRUE(read_psd_layers(back, build_psd(doc)));
    expect_same_layers(doc, back);
    // After reading, the top layer is the current one.
    EXPECT_EQ(back.current_layer, std::int32_t(back.layers.size()) - 1);
    // Flattening both documents checks that modes, opacities, visibility and masks combine to the
    // same picture, not just that each field survived.
    EXPECT_TRUE(same_pixels(flatten_image(doc), flatten_image(back), tcompared::bgr));
}

// A mode PSD has no key for is written as Normal and kept in our own block.
TEST(PsdRoundTrip, EveryBlendModeUnderItsKeyOrOurOwnBlock)
{
    for (const tblend_mode_row& mode : blend_modes) {
        SCOPED_TRACE(mode.name);
        tdocument doc = create_document("modes");
        add_background(doc, random_raster(3, 2, 1, talpha::opaque), "Background");
        add_layer(doc, random_raster(2, 2, 2), "layer", 255, 0, 0, mode.id);
        const bytes file = build_psd(doc);
        const std::string text(file.begin(), file.end());
        // Modes without a PSD key are written under Normal's key, so the search uses that key
        // instead. The 0xFF after it is the full opacity byte that follows the key in a layer
        // record, which ties the match to a record.
        const std::string_view key = mode.psd_key.empty() ? blend_mode_row(normal).psd_key : mode.psd_key;
        EXPECT_NE(text.find("8BIM" + std::string(key) + "\xFF"), std::string::npos);
        // Our own block must appear exactly when the mode has no PSD key, and the mode id must
        // come back in either case.
        EXPECT_EQ(text.find(psd::own_blend_key) != std::string::npos, mode.psd_key.empty());
        tdocument back = create_document("back");
        ASSERT_TRUE(read_psd_layers(back, file));
        ASSERT_EQ(back.layers.size(), 2u);
        EXPECT_EQ(back.layers[1]->blend_mode, mode.id);
    }
}

TEST(PsdRoundTrip, FlatReaderShowsTheCompositeOfALayeredFile)
{
    const tdocument doc = sample_document();
    // read_psd_flat gives the composite stored in the file, which must equal our own flattening of
    // the layered document.
    EXPECT_TRUE(same_pixels(read_psd_flat(build_psd(doc)), flatten_image(doc), tcompared::bgr));
}

TEST(PsdImport, ProgressFollowsTheFilePositionAndEndsOnEveryPath)
{
    test::tprogress_recorder recorder;
    // The recorder is installed as the global progress view and removed at the end, so later tests
    // do not report to it.
    set_progress_view(&recorder);
    const bytes file = build_psd(sample_document());
    tdocument doc = create_document("d");
    read_psd_layers(doc, file);
    ASSERT_FALSE(recorder.texts.empty());
    EXPECT_NE(recorder.texts.front().find("@ch_loading"), std::string::npos);
    // Positions may only rise, apart from the final entry recorded when progress ends.
    EXPECT_TRUE(std::is_sorted(recorder.positions.begin(), recorder.positions.end() - 1));
    // More than two positions strictly between 0 and 100 show that progress follows the file as it
    // is read, not only its start and end.
    EXPECT_GT(
        std::count_if(recorder.positions.begin(), recorder.positions.end(), [](int p) { return p > 0 && p < 100; }), 2);
    EXPECT_EQ(recorder.positions[recorder.positions.size() - 2], 100);
    EXPECT_EQ(recorder.texts.back(), ""); // ended
    recorder.texts.clear();
    // A file cut at 300 bytes throws, and progress must still be ended on that error path.
    EXPECT_THROW(read_psd_layers(doc, bytes(file.begin(), file.begin() + 300)), velmora_error);
    EXPECT_EQ(recorder.texts.back(), "");
    set_progress_view(nullptr);
}

TEST(PsdExport, OneLayerDocumentIsItsFlatImage)
{
    tdocument doc = create_document("one");
    add_background(doc, random_raster(5, 3, 4, talpha::opaque), "Background");
    const bytes file = build_psd(doc);
    // 26 header bytes, then the 4-byte lengths of colour mode data, resources, the layer and mask
    // section and its global mask. Then the 2-byte compression kind and 3 planes of 5 x 3 bytes:
    // 89 bytes in all.
    ASSERT_EQ(file.size(), 26u + 4 + 4 + 4 + 4 + 2 + 3 * 5 * 3);
    tbyte_reader in(file, "x");
    // Offset 34 is the layer and mask section length, after the header and the two empty length
    // fields.
    in.seek(34);
    EXPECT_EQ(in.u32(), 4u); // layer and mask length: only the global mask length follows
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_EQ(in.u16(), 0u); // raw composite
    // Planes are stored one after another, red first, from offset 44; the green plane starts 5 x 3
    // = 15 bytes later.
    EXPECT_EQ(file[44], doc.layers[0]->bitmap.pixel(0, 0)[red_byte]);
    EXPECT_EQ(file[44 + 15], doc.layers[0]->bitmap.pixel(0, 0)[green_byte]);
}

TEST(PsdExport, LayerRecordsAndLengthsAsLaidOut)
{
    tdocument doc = create_document("two");
    add_background(doc, random_raster(10, 10, 1, talpha::opaque), "Background");
    add_layer(doc, random_raster(4, 3, 2), "", 128, -3, -2, normal);
    const bytes file = build_psd(doc);
    tbyte_reader in(file, "x");
    in.seek(34);
    // The section length comes first, then the layer info length. Layer info starts with the
    // signed layer count.
    const std::uint32_t section = in.u32();
    const std::uint32_t info = in.u32();
    const std::size_t info_start = in.position();
    EXPECT_EQ(in.s16(), 2);
    EXPECT_EQ(section, info + 4 + 4); // layer info length field, layer info, global mask length
    // Record 2: the 4 x 3 layer at (-3, -2).
    in.seek(info_start + 2);
    // Both records, background then layer, list four channels in the order 0, 1, 2 and alpha, with
    // the lengths checked below.
    for (int record = 0; record < 2; ++record) {
        const std::int32_t top = in.s32(), left = in.s32(), bottom = in.s32(), right = in.s32();
        ASSERT_EQ(in.u16(), 4u);
        // Noise is stored raw; the opaque background's alpha, ten runs of
        // 255, is smaller packed: the kind, ten row lengths, ten runs.
        const std::uint32_t plane = record == 0 ? 102 : 14;
        for (std::int16_t id : {0, 1, 2, -1}) {
            EXPECT_EQ(in.s16(), id);
            EXPECT_EQ(in.u32(), record == 0 && id == -1 ? 2 + 2 * 10 + 2 * 10 : plane);
        }
        EXPECT_EQ(in.tag4(), "8BIM");
        EXPECT_EQ(in.tag4(), "norm");
        const std::uint8_t opacity = in.u8();
        in.u8();
        const std::uint8_t flags = in.u8();
        in.u8();
        // The rectangle is read as top, left, bottom, right. The 4 x 3 layer at (-3, -2) therefore
        // ends at bottom 1 and right 1, and opacity 128 is stored as 0x80.
        if (record == 1) {
            EXPECT_EQ(top, -2);
            EXPECT_EQ(left, -3);
            EXPECT_EQ(bottom, 1);
            EXPECT_EQ(right, 1);
            EXPECT_EQ(opacity, 0x80);
            EXPECT_EQ(flags, 0); // visible
        }
        // Skips the record's extra data by its stored length to reach the next record.
        in.skip(in.u32());
    }
    // Channel data: three raw planes of 102 bytes and the packed alpha of 42 for the background,
    // plus four raw planes of 14 for the layer, 404 bytes in all.
    const std::size_t channel_data = 3 * 102 + 42 + 4 * 14;
    // The layer info length counts the records, the channel data, and one pad byte when that total
    // is odd.
    EXPECT_EQ(info, (in.position() - info_start) + channel_data + ((in.position() - info_start + channel_data) % 2));
    // The flattened picture follows the layer section.
    in.seek(34 + 4 + section);
    EXPECT_EQ(in.u16(), 0u);
    // The raw composite after the compression kind holds 3 x 10 x 10 bytes and ends the file.
    EXPECT_EQ(in.remaining(), 3u * 10 * 10);
}

TEST(PsdImport, ChannelsCountsDividersAndUnknownModes)
{
    const bytes red(16, 200), green(16, 100), blue(16, 50), alpha(16, 60), mask(4, 9);
    const std::vector<tfixture_layer> layers = {
        {0, 0, 4, 4, {{0, red}, {1, green}, {2, blue}}, "norm", 0, "bottom"},
        {0, 0, 0, 0, {}, "norm", 0, "group", 1}, // folder record: skipped
        {1,
         1,
         3,
         3,
         {{-2, mask}, {0, bytes(4, 1)}, {1, bytes(4, 2)}, {2, bytes(4, 3)}, {-1, bytes(4, 4)}},
         "xxxx",
         2,
         "masked"}, // mask channel without mask data is skipped
        {0, 0, 4, 4, {{-1, alpha}, {0, red}, {1, green}, {2, blue}}, "mul ", 0, "transparent"},
        {0, 0, 0, 0, {}, "norm", 0, "</Layer group>", 3}, // divider: skipped
    };
    // A negative layer count, as some writers store it, must read exactly like the positive one.
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative count" : "positive count");
        tdocument doc = create_document("d");
        ASSERT_TRUE(read_psd_layers(doc, layered_file(layers, negative)));
        // Of the five records, the folder record and the divider make no layers, which leaves
        // bottom, masked and transparent.
        ASSERT_EQ(doc.layers.size(), 3u);
        EXPECT_EQ(doc.layers[0]->name, "bottom"); // opaque and full size: it is the background
        EXPECT_EQ(doc.layers[0]->bitmap.pixel(3, 3)[red_byte], 200);
        EXPECT_EQ(doc.layers[0]->bitmap.pixel(3, 3)[alpha_byte], 255);
        const tcalque& masked = *doc.layers[1];
        EXPECT_EQ(masked.blend_mode, normal); // unknown key
        // Flags 2 mark this record hidden. The pixel at (1, 1) of its 2 x 2 raster shows that
        // channels 2 and -1 were read after the skipped mask channel.
        EXPECT_EQ(masked.visible, 0);
        EXPECT_EQ(masked.bitmap.pixel(1, 1)[blue_byte], 3);
        EXPECT_EQ(masked.bitmap.pixel(1, 1)[alpha_byte], 4);
        EXPECT_EQ(doc.layers[2]->blend_mode, multiply);
        EXPECT_EQ(doc.layers[2]->bitmap.pixel(0, 0)[alpha_byte], 60);
    }
}

TEST(PsdImport, FilesOfEarlierVersionsShowTheirLayers)
{
    // Earlier versions wrote every layer with flags 2, no extra data and no composite image.
    tpsd_builder b;
    b.width = 2, b.height = 1;
    b.header();
    tbyte_writer& o = b.out;
    const std::size_t section = o.grow(4);
    const std::size_t info = o.grow(4);
    o.s16(2);
    for (int layer = 0; layer < 2; ++layer) {
        // Each record covers the whole 2 x 1 document: top 0, left 0, bottom 1, right 2.
        o.s32(0), o.s32(0), o.s32(1), o.s32(2);
        o.u16(4);
        // Each channel holds 4 bytes: the 2-byte compression kind and two raw samples.
        for (std::int16_t id : {0, 1, 2, -1})
            o.s16(id), o.u32(2 + 2);
        o.text("8BIMnorm");
        o.u8(layer ? 128 : 255), o.u8(0), o.u8(2), o.u8(0);
        // An extra data length of 0 leaves the records without names, so the reader supplies
        // Background and Layer 1.
        o.u32(0);
    }
    // The first pixel of each colour channel is 40 x layer + channel, the second is 9, and alpha
    // is 255 for both pixels.
    for (int layer = 0; layer < 2; ++layer)
        for (int channel = 0; channel < 4; ++channel)
            o.u16(0), o.u8(std::uint8_t(channel == 3 ? 255 : 40 * layer + channel)), o.u8(channel == 3 ? 255 : 9);
    o.patch_u32(info, std::uint32_t(o.position() - info - 4));
    o.u32(0);
    o.patch_u32(section, std::uint32_t(o.position() - section - 4));
    tdocument doc = create_document("old");
    ASSERT_TRUE(read_psd_layers(doc, o.buffer()));
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0]->name, "Background");
    EXPECT_EQ(doc.layers[1]->name, "Layer 1");
    // Although these records carry flags 2, the upper layer must still be visible.
    EXPECT_EQ(doc.layers[1]->visible, 1);
    EXPECT_EQ(doc.layers[1]->opacity, 128);
    // Without a composite image the flat reader shows the layers flattened.
    const Tfbitmap flat = read_psd_flat(o.buffer());
    EXPECT_EQ(flat.pixel(0, 0)[red_byte], (0 + 40 + 1) / 2); // 0 under 40 at opacity 128
}

TEST(PsdImport, TransparentBottomLayerGetsAWhiteBackgroundBelowIt)
{
    // The only layer covers 2 x 2 of the 4 x 4 document and stores just channel 0, so its other
    // colour channels read as 0.
    const std::vector<tfixture_layer> layers = {{1, 1, 3, 3, {{0, bytes(4, 7)}}, "norm", 0, ""}};
    tdocument doc = create_document("d");
    ASSERT_TRUE(read_psd_layers(doc, layered_file(layers)));
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0]->name, "Background");
    // The document keeps the file's 4 x 4 size, and a white background layer is added under the
    // transparent one.
    EXPECT_EQ(doc.width(), 4);
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(0, 0)[red_byte], 255);
    EXPECT_EQ(doc.layers[1]->name, "Layer 1");
    EXPECT_EQ(doc.layers[1]->left, 1);
    EXPECT_EQ(doc.layers[1]->bitmap.pixel(0, 0)[red_byte], 7);
    EXPECT_EQ(doc.layers[1]->bitmap.pixel(0, 0)[green_byte], 0);
}

TEST(PsdImport, EmptyAndInvertedLayersKeepTheirPlaceAndTheRestIsRead)
{
    // The empty (2, 2, 2, 2) and inverted (3, 3, 1, 1) records still have a compression kind per
    // channel, which must be consumed so that the top layer's data is found.
    const std::vector<tfixture_layer> layers = {
        {0, 0, 4, 4, {{0, bytes(16, 200)}, {1, bytes(16, 100)}, {2, bytes(16, 50)}}, "norm", 0, "bottom"},
        {2, 2, 2, 2, {{0, {}}, {-1, {}}}, "norm", 0, "empty"},
        {3, 3, 1, 1, {{0, {}}, {-1, {}}}, "norm", 0, "inverted"},
        {1, 1, 2, 2, {{0, bytes(1, 9)}}, "norm", 0, "top"},
    };
    tdocument doc = create_document("d");
    ASSERT_TRUE(read_psd_layers(doc, layered_file(layers)));
    ASSERT_EQ(doc.layers.size(), 4u);
    // Both odd rectangles become a 1 x 1 fully clear raster rather than being dropped.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(doc.layers[i]->bitmap.width(), 1);
        EXPECT_EQ(doc.layers[i]->bitmap.pixel(0, 0)[alpha_byte], 0);
    }
    // The inverted layer keeps its left edge from the record.
    EXPECT_EQ(doc.layers[2]->left, 3);
    EXPECT_EQ(doc.layers[3]->name, "top");
    EXPECT_EQ(doc.layers[3]->bitmap.pixel(0, 0)[red_byte], 9);
}

// The outline gives what reading the pixels gives, but the rasters' sizes:
// the background question is settled from the bottom layer's alpha channel.
TEST(PsdImport, OutlineListsTheLayersReadingNoPixels)
{
    // With one clear pixel in the bottom layer, the reader adds a white background under it: 4
    // layers instead of 3.
    const bytes opaque(16, 255);
    bytes one_clear_pixel = opaque;
    one_clear_pixel[5] = 0;
    const auto full_layer = [](const bytes& alpha) {
        return std::vector<tfixture_layer>{
            {0, 0, 4, 4, {{0, bytes(16, 200)}, {1, bytes(16, 100)}, {2, bytes(16, 50)}, {-1, alpha}}, "norm", 0, "b"},
            {2, 2, 2, 2, {{0, {}}, {-1, {}}}, "norm", 0, "empty"},
            {1, 1, 2, 2, {{0, bytes(1, 9)}}, "mul ", 0, ""},
        };
    };
    // A file with only a header and a raw composite of the default 2 x 2 size reads as a single
    // layer.
    tpsd_builder flat;
    flat.header();
    flat.composite({bytes(4, 1), bytes(4, 2), bytes(4, 3)});
    const struct {
        const char* what;
        bytes file;
        std::size_t layers;
    } cases[] = {
        {"sample", build_psd(sample_document()), sample_document().layers.size()},
        {"opaque bottom", layered_file(full_layer(opaque)), 3},
        {"bottom with a clear pixel", layered_file(full_layer(one_clear_pixel)), 4},
        {"layers beyond ours", psd_beyond_layers(), 3},
        {"no layers", flat.out.buffer(), 1},
    };
    scratch_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder.file("f.psd"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        tdocument full = create_document("full");
        // Reading with pixels gives the reference, and the outline of the same file must match it
        // layer by layer with empty rasters.
        ASSERT_TRUE(read_psd_layers(full, folder.file("f.psd")));
        EXPECT_EQ(full.layers.size(), c.layers);
        tdocument outline = create_document("outline");
        tvlm_sizes sizes;
        ASSERT_TRUE(read_psd_outline(outline, folder.file("f.psd"), sizes));
        expect_same_layers(full, outline, &sizes);
    }
    tdocument doc = create_document("d");
    tvlm_sizes sizes;
    // Text that is not a PSD makes the outline reader return false rather than throw.
    std::ofstream(folder.file("not.psd")) << "not a PSD file";
    EXPECT_FALSE(read_psd_outline(doc, folder.file("not.psd"), sizes));
}

TEST(PsdImport, AHiddenGroupHidesEverythingInside)
{
    // From the bottom up: a group's end marker, its layers, then its own record.
    const auto layer = [](const char* name, std::uint8_t flags, std::uint32_t section = 0) {
        return tfixture_layer{0, 0, 1, 1, {{0, bytes(1, 7)}}, "norm", flags, name, section};
    };
    // Records run bottom up: each group starts with its divider and ends with its own record,
    // whose section type marks the group. The hidden outer group encloses the inner group.
    const std::vector<tfixture_layer> layers = {
        layer("below", 0),
        layer("</Layer group>", 0, 3),
        layer("inside inner", 0),
        layer("</Layer group>", 0, 3),
        layer("inside outer", 0),
        layer("inner group", 0, 1),
        layer("outer group", psd::flag_hidden, 2),
        layer("</Layer group>", 0, 3),
        layer("in a shown group", 0),
        layer("shown group", 0, 1),
    };
    tdocument doc = create_document("d");
    ASSERT_TRUE(read_psd_layers(doc, layered_file(layers)));
    std::string shown;
    for (const auto& l : doc.layers)
        shown += l->name + (l->visible ? "+ " : "- ");
    // Everything between the hidden outer group's divider and its record is hidden, including the
    // inner group's layer. Dividers and group records make no layers, and a white Background is
    // added because 1 x 1 layers do not cover the document.
    EXPECT_EQ(shown, "Background+ below+ inside inner- inside outer- in a shown group+ ");
}

TEST(PsdImport, FaultyLayersFallBackToTheStoredPicture)
{
    const std::vector<tfixture_layer> layers = {{0, 0, 4, 4, {{0, bytes(16, 1)}}, "norm", 0, "only"}};
    bytes file = layered_file(layers, false, {bytes(16, 10), bytes(16, 20), bytes(16, 30)});
    // Bytes 42 and 43 hold the layer count, after the 26-byte header, the two empty lengths and
    // the section and layer info lengths. A count of 0x7FFF records cannot fit in the section.
    file[42] = 0x7F; // a layer count the section cannot hold
    file[43] = 0xFF;
    tdocument doc = create_document("d");
    // Read directly, the file throws; opened through open_document_file, it falls back to the
    // stored composite, whose green plane is 20.
    EXPECT_THROW(read_psd_layers(doc, file), velmora_error);
    scratch_folder folder;
    const std::string name = folder.file("faulty.psd");
    write_file_atomically(name, file);
    const tdocument opened = open_document_file(name);
    ASSERT_EQ(opened.layers.size(), 1u);
    EXPECT_EQ(opened.layers[0]->bitmap.pixel(3, 3)[green_byte], 20);
}

TEST(PsdFeatures, WhatTheLayersCannotShowIsNamedLayerByLayer)
{
    // The beyond-layers fixture stores a composite, so its differences are reported against that
    // picture.
    const tpsd_features features = read_psd_features(psd_beyond_layers());
    EXPECT_TRUE(features.stored_picture);
    std::string listed;
    for (const tpsd_difference& d : features.differences)
        listed += d.layer + ": " + d.feature + "; ";
    EXPECT_EQ(listed, "Screen: blend mode Screen over transparency; Levels: adjustment layer; ");

    const auto layer = [](const char* name, const char* key, std::uint8_t flags = 0, std::uint32_t section = 0,
                          std::vector<std::pair<std::string, bytes>> blocks = {}) {
        return tfixture_layer{0, 0, 4, 4, {{0, bytes(16, 7)}}, key, flags, name, section, std::move(blocks)};
    };
    bytes group_settings = {'8', 'B', 'I', 'M', 'd', 'i', 'f', 'f'};
    // Bottom up, the divider opens a group whose record comes last. That record carries an lsct
    // block with section type 1, then 8BIM and the group's blend key, so Difference applies to
    // 'effects', the only layer between them.
    const std::vector<tfixture_layer> layers = {
        layer("background", "norm"),
        layer("soft", "sLit"),
        layer("multiplied", "mul "), // one of ours over an opaque background
        layer("hidden", "lLit", psd::flag_hidden),
        layer("</Layer group>", "norm", 0, 3),
        layer("effects", "norm", 0, 0, {{"lfx2", bytes(4, 0)}, {"iOpa", bytes{128, 0, 0, 0}}}),
        layer("group", "norm", 0, 1,
              {{"lsct",
                [&] {
                    bytes b{0, 0, 0, 1};
                    b.insert(b.end(), group_settings.begin(), group_settings.end());
                    return b;
                }()}}),
    };
    listed.clear();
    for (const tpsd_difference& d : read_psd_features(layered_file(layers)).differences)
        listed += d.layer + ": " + d.feature + "; ";
    // 'multiplied' and 'hidden' are not listed. A layer's entries give its group's blend mode
    // first, then layer effects and fill opacity.
    EXPECT_EQ(listed, "soft: blend mode Soft Light; effects: group blend mode Difference; effects: layer effects; "
                      "effects: fill opacity; ");

    // Our own files show as they were written.
    EXPECT_TRUE(read_psd_features(build_psd(sample_document())).differences.empty());
}

TEST(PsdFeatures, OpeningChoosesTheLayersOrTheStoredPicture)
{
    scratch_folder folder;
    const std::string file = folder.file("beyond.psd");
    write_file_atomically(file, psd_beyond_layers());
    // The two differences are the Screen layer over transparency and the Levels adjustment layer.
    EXPECT_EQ(differences_from_stored_picture(file).size(), 2u);
    const tdocument layers = open_document_file(file);
    EXPECT_EQ(layers.layers.size(), 3u);
    EXPECT_EQ(flatten_image(layers).pixel(1, 1)[red_byte], 255); // Screen over our white
    // Opening as the stored picture gives one layer holding the file's composite: the square's
    // colour inside and white around it.
    const tdocument picture = open_document_file(file, {}, topen_as::stored_picture);
    ASSERT_EQ(picture.layers.size(), 1u);
    const std::uint8_t* p = picture.layers[0]->bitmap.pixel(1, 1);
    EXPECT_EQ(p[red_byte], 210);
    EXPECT_EQ(p[blue_byte], 60);
    EXPECT_EQ(picture.layers[0]->bitmap.pixel(0, 0)[green_byte], 255);
    // Without a stored picture there is nothing else to open.
    const std::string bare = folder.file("bare.psd");
    write_file_atomically(bare, layered_file({{1, 1, 3, 3, {{0, bytes(4, 1)}}, "scrn", 0, "Screen"}}));
    // Without a composite, no differences are reported, even for a Screen layer that would show
    // them.
    EXPECT_TRUE(differences_from_stored_picture(bare).empty());
}

TEST(PsdImport, FlatFilesInEachColourMode)
{
    struct tcase {
        const char* what;
        std::uint16_t channels, depth, mode;
        std::vector<bytes> planes;
        bytes mode_data;
        std::array<std::uint8_t, 3> rgb; // of pixel 1
    };
    bytes palette(768, 0);
    // Indexed mode data is 256 reds, then 256 greens, then 256 blues, so index 5 maps to (10, 20,
    // 30).
    palette[5] = 10, palette[256 + 5] = 20, palette[512 + 5] = 30;
    // Pixel 1 is the second sample of each plane. At 16 bits, 0xFFFF, 0x8080 and 0x0100 become
    // 255, 128 and 1. In inverted CMYK, 255 means no ink, and the case expects (128, 0, 128).
    const tcase cases[] = {
        {"grey", 1, 8, 1, {{0, 77, 0, 0}}, {}, {77, 77, 77}},
        {"grey with alpha", 2, 8, 1, {{0, 78, 0, 0}, {0, 0, 0, 0}}, {}, {78, 78, 78}},
        {"rgb", 3, 8, 3, {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 3, 0, 0}}, {}, {1, 2, 3}},
        {"rgb 16-bit",
         3,
         16,
         3,
         {{0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, {0, 0, 0x80, 0x80, 0, 0, 0, 0}, {0, 0, 0x01, 0x00, 0, 0, 0, 0}},
         {},
         {255, 128, 1}},
        {"cmyk (stored inverted)",
         4,
         8,
         4,
         {{0, 255, 0, 0}, {0, 0, 0, 0}, {0, 255, 0, 0}, {0, 128, 0, 0}},
         {},
         {128, 0, 128}},
        {"indexed", 1, 8, 2, {{0, 5, 0, 0}}, palette, {10, 20, 30}},
        {"bitmap", 1, 1, 0, {{0x40, 0x00}}, {}, {0, 0, 0}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        tpsd_builder b;
        b.channels = c.channels;
        b.depth = c.depth;
        b.mode = c.mode;
        // The bitmap case is 2 x 2 at 1 bit, with each row padded to a byte, so 0x40 sets pixel 1
        // of the first row, which reads as black. The other cases are 4 x 1, four samples a plane.
        b.height = c.mode == 0 ? 2 : 1;
        b.width = c.mode == 0 ? 2 : 4;
        b.header(c.mode_data);
        b.composite(c.planes);
        tdocument doc = create_document("flat");
        ASSERT_TRUE(read_psd_layers(doc, b.out.buffer()));
        ASSERT_EQ(doc.layers.size(), 1u);
        const std::uint8_t* p = doc.layers[0]->bitmap.pixel(1, 0);
        EXPECT_EQ(p[red_byte], c.rgb[0]);
        EXPECT_EQ(p[green_byte], c.rgb[1]);
        EXPECT_EQ(p[blue_byte], c.rgb[2]);
        // The flat reader must agree with the single layer built from the same composite.
        EXPECT_TRUE(same_pixels(read_psd_flat(b.out.buffer()), doc.layers[0]->bitmap, tcompared::bgr));
    }
}

TEST(PsdImport, RefusesWhatItCannotShowAndSaysWhy)
{
    tdocument doc = create_document("d");
    // A file without the PSD signature is declined with false rather than an error.
    EXPECT_FALSE(read_psd_layers(doc, bytes{'G', 'I', 'F', '8', '9', 'a'}));
    struct tcase {
        const char* what;
        std::uint16_t channels, depth, mode;
        std::int32_t width;
    };
    // Lab, 32-bit, multichannel, zero width and a 40000-wide picture are each refused with the
    // same message key.
    const tcase refused[] = {
        {"lab", 3, 8, 9, 2},        {"32-bit", 3, 32, 3, 2},      {"multichannel", 2, 8, 7, 2},
        {"zero width", 3, 8, 3, 0}, {"too wide", 3, 8, 3, 40000},
    };
    for (const tcase& c : refused) {
        SCOPED_TRACE(c.what);
        tpsd_builder b;
        b.channels = c.channels, b.depth = c.depth, b.mode = c.mode, b.width = c.width;
        b.header();
        b.composite({bytes(64, 0), bytes(64, 0), bytes(64, 0)});
        try {
            read_psd_layers(doc, b.out.buffer());
            ADD_FAILURE() << "accepted";
        } catch (const velmora_error& e) {
            EXPECT_EQ(e.key(), "@ch_problem_with_psd_file");
        }
    }
    // Every truncation inside the layer section fails cleanly.
    const tdocument sample = sample_document();
    const bytes good = build_psd(sample);
    // The layer section ends before the composite's 2-byte compression kind and its 3 x width x
    // height raw bytes.
    const std::size_t layers_end = good.size() - 2 - 3 * std::size_t(sample.width() * sample.height());
    // Cuts from inside the header up to one byte before the composite must all throw
    // velmora_error.
    for (std::size_t n :
         {std::size_t(10), std::size_t(30), std::size_t(60), std::size_t(200), layers_end / 2, layers_end - 1}) {
        const bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        EXPECT_THROW(read_psd_layers(doc, cut), velmora_error) << n;
    }
}

TEST(PsdImport, FileFromImageMagick)
{
    // Made with ImageMagick 6.9 (16 bits a channel; its first image is the composite, not a layer):
    // convert -size 6x4 xc:'#204080' \( -size 3x2 xc:'#ff0000' -set label red \)
    //         \( -size 2x2 xc:'#00ff00' -set label green -page +4+2 \) psd_from_imagemagick.psd
    const bytes file = read_whole_file(data_file("psd_from_imagemagick.psd"));
    tdocument doc = create_document("im");
    ASSERT_TRUE(read_psd_layers(doc, file));
    ASSERT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(doc.layers[0]->name, "Background"); // the layers do not cover the document
    const tcalque& red = *doc.layers[1];
    const tcalque& green = *doc.layers[2];
    EXPECT_EQ(red.name, "red");
    EXPECT_EQ(red.rect(), (trect{4, 2, 7, 4}));
    EXPECT_EQ(red.bitmap.pixel(0, 0)[red_byte], 255);
    EXPECT_EQ(red.bitmap.pixel(0, 0)[green_byte], 0);
    EXPECT_EQ(green.name, "green");
    EXPECT_EQ(green.rect(), (trect{4, 2, 6, 4}));
    EXPECT_EQ(green.bitmap.pixel(1, 1)[green_byte], 255);
    const Tfbitmap composite = read_psd_flat(file);
    // The composite's corner is the base colour from the command, reduced from 16 to 8 bits: green
    // 0x40 and blue 0x80.
    EXPECT_EQ(composite.pixel(0, 0)[blue_byte], 0x80);
    EXPECT_EQ(composite.pixel(0, 0)[green_byte], 0x40);
}

// Other programs' readers see our layers, names and composite.
TEST(PsdExport, OtherReadersSeeLayersNamesAndComposite)
{
    const tdocument doc = sample_document();
    scratch_folder folder;
    const std::string file = folder.file("sample.psd");
    write_psd(doc, file);
    const std::string expected_rgb = rgb_bytes(flatten_image(doc));
    if (have_program(imagemagick)) {
        // [0] selects the file's composite, and %l prints each layer's label.
        EXPECT_EQ(run_command(std::string(imagemagick) + " '" + file + "[0]' -depth 8 rgb:-"), expected_rgb);
        const std::string labels = run_command(std::string(imagemagick) + " '" + file + "' -format '%l|' info:");
        // Layers 2 and 3 are named screen and overlay, so their labels appear next to each other.
        EXPECT_NE(labels.find("screen|overlay|"), std::string::npos) << labels;
    }
    if (have_pillow()) {
        // Pillow cannot parse records with a mask channel, so it gets the same layers without masks.
        tdocument plain = sample_document();
        for (auto& layer : plain.layers)
            layer->mask.reset();
        write_psd(plain, file);
        // The layer names are printed and flushed before the raw pixel bytes, so the first line
        // can be split off at its newline.
        const std::string script =
            "from PIL import Image; im = Image.open('" + file +
            "'); print('|'.join(l[0] for l in im.layers)); "
            "import sys; sys.stdout.flush(); sys.stdout.buffer.write(im.convert('RGB').tobytes())";
        const std::string out = run_command(std::string(system_python) + " -c \"" + script + "\"");
        const std::size_t eol = out.find('\n');
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(out.substr(eol + 1), rgb_bytes(flatten_image(plain)));
        EXPECT_NE(out.substr(0, eol).find("screen|overlay|"), std::string::npos) << out.substr(0, eol);
    }
}

// Flat areas, as drawings and masks have, are packed; noise stays raw. The
// packed file reads the same here and in other programs.
TEST(PsdExport, FlatAreasArePackedAndOtherReadersReadThem)
{
    tdocument doc = create_document("flat");
    Tfbitmap background(300, 200);
    for (std::int32_t y = 0; y < 200; ++y)
        for (std::int32_t x = 0; x < 300; ++x) {
            std::uint8_t* p = background.pixel(x, y);
            // Red follows the row and green steps by 40 every 50 columns, so each row is long runs
            // that pack well.
            p[red_byte] = std::uint8_t(y), p[green_byte] = std::uint8_t(x / 50 * 40), p[blue_byte] = 200;
            p[alpha_byte] = 255;
        }
    add_background(doc, background, "Background");
    Tfbitmap sky(200, 100);
    sky.fill_pixels(0xC0, 0x80, 0x20, 255);
    sky.fill_rect({0, 50, 200, 100}, 0); // transparent lower half
    add_layer(doc, sky, "Sky", 200, 20, 10, screen);
    add_layer(doc, random_raster(40, 30, 5), "Noise", 255, 5, 5, normal);

    scratch_folder folder;
    const std::string file = folder.file("flat.psd");
    write_psd(doc, file);
    // Raw size is a 3-plane composite plus 4 planes per layer, 504800 bytes, and the packed file
    // must be under a tenth of that.
    const std::uintmax_t raw_size = 3 * 300 * 200 + 4 * (300 * 200 + 200 * 100 + 40 * 30);
    EXPECT_LT(std::filesystem::file_size(file), raw_size / 10);

    tdocument back;
    ASSERT_TRUE(read_psd_layers(back, file));
    // The packed layers must read back with the same names, positions, modes and pixels.
    expect_same_layers(doc, back);
    const std::string expected_rgb = rgb_bytes(flatten_image(doc));
    if (have_program(imagemagick)) {
        EXPECT_TRUE(run_command(std::string(imagemagick) + " '" + file + "[0]' -depth 8 rgb:-") == expected_rgb)
            << "ImageMagick reads another composite";
    }
    // Standard error is merged, so a failing import produces output instead of nothing.
    const auto python = [&](const std::string& script) {
        return run_command(std::string(system_python) + " -c \"" + script + "\" 2>&1");
    };
    if (have_pillow()) {
        EXPECT_TRUE(python("import sys; from PIL import Image; "
                           "sys.stdout.buffer.write(Image.open('" +
                           file + "').convert('RGB').tobytes())") == expected_rgb)
            << "Pillow reads another composite";
    }
    // psd-tools is used only when importing it prints nothing, that is, when the module loads.
    if (have_program(system_python) && python("import psd_tools").empty()) {
        const std::string out = python("import sys; from psd_tools import PSDImage; psd = PSDImage.open('" + file +
                                       "'); print('|'.join(l.name for l in psd)); sys.stdout.flush(); "
                                       "sys.stdout.buffer.write(psd.topil().convert('RGB').tobytes())");
        const std::size_t eol = out.find('\n');
        ASSERT_NE(eol, std::string::npos) << out.substr(0, 200);
        // psd-tools lists the layers from the bottom up by name.
        EXPECT_EQ(out.substr(0, eol), "Background|Sky|Noise");
        EXPECT_TRUE(out.substr(eol + 1) == expected_rgb) << "psd-tools reads another composite";
    }
}

} // namespace
} // namespace velmora
