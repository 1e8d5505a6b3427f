/*
 * Tests the clipboard commands on small documents: copying the current layer with and without a
 * selection, merged copies, cut and delete, where pastes land, pasting into a selection or a mask,
 * and making a document from a picture. Each test rebuilds its document from `layered()`, so one
 * test's edits never reach another. Expected pixels are written as four-byte arrays read through
 * `bgra` and derived from the values the helpers put in.
 */
#include "core/commands/clipboard_commands.h"

#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/selection/selection.h"
#include "tests/core/test_support/raster_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::same_pixels;
using test::solid_raster;

// Returns the four bytes of a pixel in memory order as ints, so arrays compare and print as
// numbers; the expectations treat them as blue, green, red, alpha.
std::array<int, 4> bgra(const Tfbitmap& bitmap, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = bitmap.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A 10 x 8 background with one upper layer at (2, 1), current: pixel (0, 0)
// of the layer is transparent with a colour, (1, 0) half transparent, the rest
// opaque blue-green.
tdocument layered()
{
    tdocument doc = create_document("clip");
    add_background(doc, 10, 8, 0x808080, "Background");
    // Arguments run blue, green, red, alpha, as the later expectation {200, 100, 0, 128} for pixel
    // (1, 0) shows.
    Tfbitmap pixels = solid_raster(4, 3, 200, 100, 0, 255);
    std::uint8_t* clear = pixels.pixel(0, 0);
    // Red is changed on a pixel whose alpha is 0, so a copy can prove it keeps the colour hidden
    // under full transparency.
    clear[red_byte] = 50;
    clear[alpha_byte] = 0;
    pixels.pixel(1, 0)[alpha_byte] = 128;
    add_layer(doc, pixels, "Upper", 255, 2, 1, normal);
    return doc;
}

// Selects a width x height block at (left, top), every pixel at `level`.
void select_block(tdocument& doc, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                  std::uint8_t level)
{
    // The mask is exactly the selected block, placed at (left, top), with one coverage level
    // everywhere; the outline is then built from that mask.
    create_selection_mask(doc, width, height, false, level, left, top);
    build_selection_outline(doc);
}

TEST(ClipboardCommands, CopyKeepsTransparentColoursUnlessASelectionCutsThem)
{
    tdocument doc = layered();
    // Without a selection the copy is the whole current layer, byte for byte.
    const Tfbitmap whole = copy_pixels(doc);
    EXPECT_TRUE(same_pixels(whole, doc.current_layer_record().bitmap));
    EXPECT_EQ(bgra(whole, 0, 0), (std::array{200, 100, 50, 0}));

    // Through a soft selection: alpha scaled by the coverage, a pixel that
    // ends transparent turns white.
    select_block(doc, 2, 1, 2, 1, 100);
    // The block at (2, 1) over the layer at (2, 1) covers layer pixels (0, 0) and (1, 0). The
    // first keeps alpha 0 and turns white; the second gets alpha (128 * 100 + 127) / 255 = 50.
    const Tfbitmap through = copy_pixels(doc);
    // The copy is the size of the selection, not of the layer.
    ASSERT_EQ(through.width(), 2);
    ASSERT_EQ(through.height(), 1);
    EXPECT_EQ(bgra(through, 0, 0), (std::array{255, 255, 255, 0}));
    EXPECT_EQ(bgra(through, 1, 0), (std::array{200, 100, 0, (128 * 100 + 127) / 255}));
}

TEST(ClipboardCommands, CopyAndPasteRoundTripAHalfTransparentPixel)
{
    tdocument doc = layered();
    const Tfbitmap copy = copy_pixels(doc);
    // The copy is of the whole layer, since nothing is selected.
    paste_as_new_layer(doc, copy, "Pasted");
    const tcalque& pasted = doc.current_layer_record();
    EXPECT_EQ(pasted.name, "Pasted");
    EXPECT_EQ(bgra(pasted.bitmap, 1, 0), (std::array{200, 100, 0, 128}));
    // Layer 1 is the original upper layer, so the pasted pixels must match it exactly.
    EXPECT_TRUE(same_pixels(pasted.bitmap, doc.layers[1]->bitmap));
}

TEST(ClipboardCommands, CopyAndCutRefuseASelectionOverNoPixel)
{
    tdocument doc = layered();
    // This pixel lies over layer pixel (0, 0), whose alpha is 0, so the selection covers no
    // visible pixel.
    select_block(doc, 2, 1, 1, 1, 255); // the layer's transparent corner
    // The raw bytes are kept as a string so the test can show that the refused cut changed
    // nothing.
    const std::string before(reinterpret_cast<const char*>(doc.current_layer_record().bitmap.bits()),
                             doc.current_layer_record().bitmap.byte_size());
    EXPECT_THROW(copy_pixels(doc), velmora_error);
    EXPECT_THROW(cut_pixels(doc, 0x00FF00), velmora_error);
    EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(doc.current_layer_record().bitmap.bits()),
                                  doc.current_layer_record().bitmap.byte_size()));
}

TEST(ClipboardCommands, CopyMergedThroughASelectionBeyondTheImage)
{
    tdocument doc = layered();
    // The block covers x -1..1 and y 6..9 of a 10 x 8 image, so column -1 and rows 8 and 9 lie
    // outside it.
    select_block(doc, -1, 6, 3, 4, 255); // reaches left of and below the image
    const Tfbitmap copy = copy_merged_pixels(doc);
    ASSERT_EQ(copy.width(), 3);
    ASSERT_EQ(copy.height(), 4);
    EXPECT_EQ(bgra(copy, 0, 0), (std::array{255, 255, 255, 0})); // left of the image
    // Copy pixel (1, 1) is image pixel (0, 7), plain background grey 0x808080.
    EXPECT_EQ(bgra(copy, 1, 1), (std::array{128, 128, 128, 255}));
    EXPECT_EQ(bgra(copy, 1, 2), (std::array{255, 255, 255, 0})); // below it
    discard_selection(doc);
    const Tfbitmap flat = copy_merged_pixels(doc);
    EXPECT_EQ(flat.width(), 10);
    // With no selection the merged copy is the whole image; pixel (3, 2) is upper layer pixel (1,
    // 1), opaque.
    EXPECT_EQ(bgra(flat, 3, 2), (std::array{200, 100, 0, 255}));
}

TEST(ClipboardCommands, CutAndDeleteOnUpperLayersAndTheBackground)
{
    // Cut through a selection: the background colour, alpha kept.
    tdocument doc = layered();
    // The block covers layer pixels x 1..2, y 0..1, including the half-transparent one at (1, 0).
    select_block(doc, 3, 1, 2, 2, 255);
    cut_pixels(doc, 0x00FF00);
    // The colour replaces blue, green and red, while alpha stays 128.
    EXPECT_EQ(bgra(doc.current_layer_record().bitmap, 1, 0), (std::array{0, 255, 0, 128}));
    EXPECT_EQ(bgra(doc.current_layer_record().bitmap, 2, 1), (std::array{0, 255, 0, 255}));

    // Cut without one: the upper layer turns transparent, the background takes the colour.
    doc = layered();
    cut_pixels(doc, 0x00FF00);
    for (std::int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(doc.current_layer_record().bitmap.pixel(x, 2)[alpha_byte], 0);
    set_current_layer(doc, 0);
    cut_pixels(doc, 0x00FF00);
    // On the background the cut paints the colour in, so the last pixel becomes opaque green.
    EXPECT_EQ(bgra(doc.layers[0]->bitmap, 9, 7), (std::array{0, 255, 0, 255}));

    // Delete with a soft edge: alpha loses its coverage share on an upper
    // layer, the background moves toward the colour instead.
    doc = layered();
    // The whole image at coverage 100, so every pixel is affected by the same share.
    select_block(doc, 0, 0, 10, 8, 100);
    delete_selected_pixels(doc, 0xFFFFFF);
    // The alpha loses (128 * 100 + 127) / 255 = 50, leaving 78.
    EXPECT_EQ(doc.current_layer_record().bitmap.pixel(1, 0)[alpha_byte], 128 - (128 * 100 + 127) / 255);
    EXPECT_EQ(doc.current_layer_record().bitmap.pixel(2, 2)[alpha_byte], 255 - 100);
    // Deleting on an upper layer lowers alpha but leaves the colour, so blue stays 200.
    EXPECT_EQ(doc.current_layer_record().bitmap.pixel(2, 2)[blue_byte], 200);
    set_current_layer(doc, 0);
    delete_selected_pixels(doc, 0xFFFFFF);
    const std::array<int, 4> lightened = bgra(doc.layers[0]->bitmap, 0, 0);
    // The background's grey 128 moves toward white rather than losing alpha.
    EXPECT_GT(lightened[0], 128);
    EXPECT_EQ(lightened[3], 255);
}

TEST(ClipboardCommands, PastePositions)
{
    tdocument doc = layered(); // 10 x 8
    struct tcase {
        std::int32_t width, height;
        tpoint expected;
    };
    // In the 10 x 8 image a 3 x 3 picture is centred at ((10 - 3) / 2, (8 - 3) / 2) = (3, 2); a
    // side larger than the image gives 0 rather than a negative offset, as 12 x 2 and 10 x 9 show.
    for (const tcase& c : {tcase{3, 3, {3, 2}}, tcase{12, 2, {0, 3}}, tcase{10, 9, {0, 0}}})
        EXPECT_EQ(paste_position(doc, c.width, c.height), c.expected) << c.width << "x" << c.height;
    select_block(doc, 5, 4, 2, 2, 255);
    // With a selection the paste goes to the selection's corner, whatever the picture's size.
    EXPECT_EQ(paste_position(doc, 12, 12), (tpoint{5, 4}));
}

TEST(ClipboardCommands, PasteAsLayerDropsTheSelectionPasteInSelectionKeepsIt)
{
    const Tfbitmap picture = solid_raster(5, 5, 10, 20, 30, 200);
    tdocument doc = layered();
    // Coverage 51 over a 3 x 2 block at (1, 2).
    select_block(doc, 1, 2, 3, 2, 51);
    paste_in_selection(doc, picture, "In");
    const tcalque& inside = doc.current_layer_record();
    // The pasted layer is cut to the selection: right and bottom are exclusive, so 3 x 2.
    EXPECT_EQ(inside.rect(), (trect{1, 2, 4, 4}));
    // Alpha is scaled by the coverage: (200 * 51 + 127) / 255 = 40.
    EXPECT_EQ(bgra(inside.bitmap, 2, 1), (std::array{10, 20, 30, (200 * 51 + 127) / 255}));
    EXPECT_TRUE(doc.has_selection);

    paste_as_new_layer(doc, picture, "New");
    // The whole 5 x 5 picture lands at the selection's corner, uncut.
    EXPECT_EQ(doc.current_layer_record().rect(), (trect{1, 2, 6, 7}));
    EXPECT_FALSE(doc.has_selection);
    // Background, upper layer, "In" and "New".
    EXPECT_EQ(doc.layers.size(), 4u);
}

TEST(ClipboardCommands, PasteIntoAMaskWritesTheGrey)
{
    tdocument doc = layered();
    create_layer_mask(doc);
    // With mask editing on, the paste goes into the current layer's mask, so no layer is added and
    // the name is not used.
    doc.mask_editing = 1;
    paste_as_new_layer(doc, solid_raster(2, 2, 30, 60, 91), "unused");
    EXPECT_EQ(doc.layers.size(), 2u);
    const tcalque& mask = *doc.current_layer_record().mask;
    // The mask has its own offset, so image coordinates are turned into mask coordinates; a 2 x 2
    // paste in a 10 x 8 image is centred at (4, 3).
    const std::uint8_t* grey = mask.bitmap.pixel(4 - mask.left, 3 - mask.top); // centred at (4, 3)
    // Grey is the average of the three channels rounded up: (30 + 60 + 91 + 1) / 3 = 60.
    EXPECT_EQ(grey[red_byte], (30 + 60 + 91 + 1) / 3);
    EXPECT_EQ(grey[blue_byte], grey[red_byte]);
}

TEST(ClipboardCommands, APastedImageShowsWhiteWhereTransparent)
{
    Tfbitmap picture = solid_raster(3, 2, 0, 0, 255, 255);
    picture.pixel(2, 1)[alpha_byte] = 0;
    const tdocument doc = document_from_picture(picture, "New Image", "Background");
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0]->name, "Background");
    EXPECT_EQ(bgra(doc.layers[0]->bitmap, 0, 0), (std::array{0, 0, 255, 255}));
    // The background is opaque, so the transparent pixel shows as opaque white.
    EXPECT_EQ(bgra(doc.layers[0]->bitmap, 2, 1), (std::array{255, 255, 255, 255}));
}

} // namespace
} // namespace velmora
