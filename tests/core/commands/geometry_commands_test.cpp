/*
 * Tests the geometry commands: right-angle turns and flips of the image and of layers, free
 * rotation, resizing and cropping, all run by name through the command table. `layered()` puts a
 * layer partly off the image and gives it a mask with its own place and size, so each command has
 * to move layer and mask offsets as well as pixels. `same_document` compares layer counts, places,
 * pixels and masks, and stops at the first difference. Commands are checked against one another:
 * four clockwise turns, or two equal flips, bring back the original. Bad arguments must throw
 * before anything changes.
 */
#include "core/commands/geometry_commands.h"

#include "../shell/settings_home.h"
#include "../test_support/raster_support.h"
#include "core/commands/command_table.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/selection/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;

// A random background, a layer partly outside the image with a mask of its
// own place and size, and a layer above it.
tdocument layered()
{
    tdocument doc = create_document("geometry");
    add_background(doc, random_raster(9, 6, 1, test::talpha::opaque), "Background");
    // A 3 x 2 layer at (-1, 2), so its first column lies left of the 9 x 6 image.
    add_layer(doc, random_raster(3, 2, 2), "Middle", 255, -1, 2, normal);
    create_layer_mask(doc);
    // The mask gets a size and place unlike its layer's: 4 x 3 starting at column 5.
    doc.layers[1]->mask->bitmap = random_raster(4, 3, 3);
    doc.layers[1]->mask->left = 5;
    add_layer(doc, random_raster(2, 5, 4), "Top", 255, 6, 0, normal);
    // Makes the middle layer the current one, the one the layer commands act on.
    set_current_layer(doc, 1);
    return doc;
}

// Builds the arguments from the pairs in order and runs the command found by name.
void run(tdocument& doc, std::string_view name, std::vector<std::pair<std::string, std::string>> values = {})
{
    tcommand_args args{std::string(name)};
    for (auto& [key, value] : values)
        args.set(std::move(key), std::move(value));
    run_command(doc, *find_command(name), args);
}

::testing::AssertionResult same_area(const tcalque& a, const tcalque& b)
{
    if (a.left != b.left || a.top != b.top)
        return ::testing::AssertionFailure()
               << "placed at " << a.left << ',' << a.top << " and " << b.left << ',' << b.top;
    return same_pixels(a.bitmap, b.bitmap);
}

::testing::AssertionResult same_document(const tdocument& a, const tdocument& b)
{
    if (a.layers.size() != b.layers.size())
        return ::testing::AssertionFailure() << "layer counts differ";
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        if (auto same = same_area(*a.layers[i], *b.layers[i]); !same)
            return same << " on layer " << i;
        if (bool(a.layers[i]->mask) != bool(b.layers[i]->mask))
            return ::testing::AssertionFailure() << "masks differ on layer " << i;
        if (a.layers[i]->mask)
            if (auto same = same_area(*a.layers[i]->mask, *b.layers[i]->mask); !same)
                return same << " on the mask of layer " << i;
    }
    return ::testing::AssertionSuccess();
}

// A fresh document after the given commands, in order and with their default values.
tdocument after(std::initializer_list<std::string_view> names)
{
    tdocument doc = layered();
    for (const std::string_view name : names)
        run(doc, name);
    return doc;
}

TEST(GeometryCommands, TurnsAndFlipsOfTheImageAndOfLayersComposeAsTheyShould)
{
    const tdocument original = layered();
    // The empty prefix gives the whole-image commands, "layer-" the current-layer ones.
    for (const std::string prefix : {"", "layer-"}) {
        const auto named = [&](const char* name) { return prefix + name; };
        const std::string cw = named("rotate-90-cw"), ccw = named("rotate-90-ccw"), half = named("rotate-180");
        const std::string horizontal = named("flip-horizontal"), vertical = named("flip-vertical");
        EXPECT_TRUE(same_document(after({cw, cw, cw, cw}), original)) << prefix;
        EXPECT_TRUE(same_document(after({horizontal, horizontal}), original)) << prefix;
        EXPECT_TRUE(same_document(after({vertical, vertical}), original)) << prefix;
        EXPECT_TRUE(same_document(after({cw, ccw}), original)) << prefix;
        EXPECT_TRUE(same_document(after({cw, cw}), after({half}))) << prefix;
        // One turn must change the document, or the identities above would prove nothing.
        EXPECT_FALSE(same_document(after({cw}), original)) << prefix;
    }
    // The whole image turns with its layers; the flips are the command line's too.
    EXPECT_TRUE(same_document(after({"rotate-180"}), after({"flip-horizontal", "flip-vertical"})));
    tdocument flipped = layered();
    // The generic "flip" with an axis must match the named command.
    run(flipped, "flip", {{"axis", "vertical"}});
    EXPECT_TRUE(same_document(flipped, after({"flip-vertical"})));
}

TEST(GeometryCommands, TheImageTurnsAroundItsLayersAndLayerCommandsLeaveTheOthers)
{
    tdocument doc = create_document("d");
    add_background(doc, 100, 50, 0xFFFFFF, "Background");
    add_layer(doc, random_raster(10, 10, 5), "Upper", 255, 5, 5, normal);
    run(doc, "rotate-180");
    // In a 100 x 50 image the 10 x 10 layer at (5, 5) goes to (100 - 5 - 10, 50 - 5 - 10) = (85,
    // 35).
    EXPECT_EQ(doc.layers[1]->left, 85);
    EXPECT_EQ(doc.layers[1]->top, 35);
    run(doc, "rotate-90-cw");
    EXPECT_EQ(doc.width(), 50);
    // A clockwise turn puts it at (height - top - size, left) = (50 - 35 - 10, 85) = (5, 85).
    EXPECT_EQ(doc.layers[1]->left, 5);
    EXPECT_EQ(doc.layers[1]->top, 85);

    const tdocument before = layered();
    tdocument changed = layered();
    run(changed, "layer-rotate-90-cw");
    EXPECT_TRUE(same_area(*changed.layers[0], *before.layers[0]));
    EXPECT_TRUE(same_area(*changed.layers[2], *before.layers[2]));
    // The 3 x 2 current layer is now 2 wide, while the background and top layer are untouched.
    EXPECT_EQ(changed.layers[1]->bitmap.width(), 2);
    EXPECT_EQ(changed.layers[1]->left, -1); // in place
    // A layer added to the selected set turns with the current one.
    changed.layers[2]->selected = 1;
    run(changed, "rotate", {{"degrees", "-90"}, {"layer", "1"}});
    // The -90 turn undoes the earlier clockwise turn of the middle layer, and the 2 x 5 top layer
    // becomes 5 wide.
    EXPECT_TRUE(same_area(*changed.layers[1], *before.layers[1]));
    EXPECT_EQ(changed.layers[2]->bitmap.width(), 5);
    EXPECT_TRUE(same_area(*changed.layers[0], *before.layers[0]));
}

TEST(GeometryCommands, FreeRotationKeepsCentresAndTheBackgroundSetsTheSize)
{
    tdocument doc = layered();
    run(doc, "layer-free-rotate", {{"degrees", "0"}});
    // Even at 0 degrees a margin of 2 pixels is added on every side, so 3 becomes 7 and the left
    // edge moves from -1 to -3.
    EXPECT_EQ(doc.layers[1]->bitmap.width(), 3 + 4);
    EXPECT_EQ(doc.layers[1]->left, -1 - 2);
    // The mask gets the same margin, moving from 5 to 3.
    EXPECT_EQ(doc.layers[1]->mask->left, 5 - 2);
    EXPECT_EQ(doc.width(), 9);
    run(doc, "layer-free-rotate", {{"degrees", "90"}});
    // The 7 x 6 layer turns to 6 x 7 and takes another margin: 10 x 11.
    EXPECT_EQ(doc.layers[1]->bitmap.width(), 6 + 4);
    EXPECT_EQ(doc.layers[1]->bitmap.height(), 7 + 4);

    tdocument image = layered();
    run(image, "free-rotate", {{"degrees", "33"}});
    const tsize extent = rotated_extent(9, 6, 33 * std::numbers::pi / 180);
    // The image grows to the turned extent of 9 x 6 plus the same 4-pixel margin, and the
    // background moves to (0, 0).
    EXPECT_EQ(image.width(), extent.width + 4);
    EXPECT_EQ(image.height(), extent.height + 4);
    EXPECT_EQ(image.layers[0]->left, 0);
    EXPECT_EQ(image.layers[0]->top, 0);
    tdocument same = layered();
    // 393 degrees is 33 plus a full turn and must give the same result.
    run(same, "rotate", {{"degrees", "393"}});
    EXPECT_TRUE(same_document(same, image));
    // The exact turns of the command line.
    tdocument turned = layered();
    // 450 degrees is 90 plus a full turn and must match the exact right-angle turn.
    run(turned, "rotate", {{"degrees", "450"}});
    EXPECT_TRUE(same_document(turned, after({"rotate-90-cw"})));
    // A full turn changes nothing.
    run(turned, "rotate", {{"degrees", "360"}});
    EXPECT_TRUE(same_document(turned, after({"rotate-90-cw"})));
}

TEST(GeometryCommands, ResizeScalesEveryLayerAndItsPlace)
{
    tdocument doc = create_document("d");
    add_background(doc, 640, 480, 0x808080, "Background");
    add_layer(doc, random_raster(64, 30, 6), "Upper", 255, 10, 21, normal);
    // Only the width is given, so the height keeps the ratio: 480 becomes 240.
    run(doc, "resize", {{"width", "320"}});
    EXPECT_EQ(doc.width(), 320);
    EXPECT_EQ(doc.height(), 240);
    EXPECT_EQ(doc.layers[1]->bitmap.width(), 32);
    EXPECT_EQ(doc.layers[1]->bitmap.height(), 15);
    // The layer's place scales too: (10, 21) becomes (5, 10.5), and 10.5 rounds to even, giving
    // 10.
    EXPECT_EQ(doc.layers[1]->left, 5);
    EXPECT_EQ(doc.layers[1]->top, 10); // 10.5 to even
    // A percentage width doubles 320 to 640, while the height is given in pixels.
    run(doc, "resize", {{"width", "200%"}, {"height", "100"}, {"filter", "lanczos3"}});
    EXPECT_EQ(doc.width(), 640);
    EXPECT_EQ(doc.height(), 100);
    // With `layer`, only the current layer's height is resized; the image stays 100 high.
    run(doc, "resize", {{"height", "50"}, {"layer", "1"}});
    EXPECT_EQ(doc.height(), 100);
    EXPECT_EQ(doc.layers[1]->bitmap.height(), 50);
    // The left edge stays at 10, where the second resize doubled it to.
    EXPECT_EQ(doc.layers[1]->left, 10);
}

// A selection of `width` x `height` at (left, top), all selected but the
// pixels `unselected` names.
void select(tdocument& doc, trect area, std::vector<tpoint> unselected = {})
{
    create_selection_mask(doc, area.width(), area.height(), false, 255, area.left, area.top);
    for (const tpoint p : unselected)
        std::memset(doc.selection.mask.pixel(p.x, p.y), 0, 3);
    build_selection_outline(doc);
}

TEST(GeometryCommands, CropCutsToTheSelectionsRectangle)
{
    tdocument doc = layered();
    // Right and bottom are exclusive: a 5 x 4 rectangle at (2, 1).
    select(doc, {2, 1, 7, 5});
    EXPECT_TRUE(selection_is_rectangle(doc));
    const tdocument before = layered();
    run(doc, "crop");
    EXPECT_EQ(doc.width(), 5);
    EXPECT_EQ(doc.height(), 4);
    // The new (0, 0) is the old image pixel (2, 1).
    EXPECT_EQ(std::memcmp(doc.layers[0]->bitmap.pixel(0, 0), before.layers[0]->bitmap.pixel(2, 1), 4), 0);
    // The middle layer lay over columns -1..1: outside, it keeps one empty pixel.
    EXPECT_EQ(doc.layers[1]->bitmap.width(), 1);
    EXPECT_EQ(doc.layers[1]->bitmap.pixel(0, 0)[alpha_byte], 0);
    // Its mask lay over columns 5..8, rows 2..4.
    EXPECT_EQ(doc.layers[1]->mask->left, 3);
    EXPECT_EQ(doc.layers[1]->mask->top, 1);
    EXPECT_EQ(doc.layers[1]->mask->bitmap.width(), 2);
    EXPECT_EQ(std::memcmp(doc.layers[1]->mask->bitmap.pixel(0, 0), before.layers[1]->mask->bitmap.pixel(0, 0), 4), 0);
    // The selection moves with the image, to the new origin.
    EXPECT_EQ(doc.selection.left, 0);
    EXPECT_TRUE(selection_is_rectangle(doc));

    // Without a selection there is nothing to crop to.
    tdocument plain = layered();
    EXPECT_THROW(run(plain, "crop"), velmora_error);
    EXPECT_TRUE(same_document(plain, layered()));
}

TEST(GeometryCommands, ACropToALooserShapeKeepsTheShape)
{
    tdocument doc = layered();
    // A corner and a hole: not a rectangle, cropped to the box around it.
    select(doc, {1, 1, 6, 5}, {{0, 0}, {2, 1}});
    EXPECT_FALSE(selection_is_rectangle(doc));
    // The crop still takes the whole box around the shape.
    EXPECT_EQ(crop_rectangle(doc), (trect{1, 1, 6, 5}));
    run(doc, "crop", {{"layer", "1"}});
    // With `layer`, only the current layer is cropped; the image stays 9 wide.
    EXPECT_EQ(doc.width(), 9); // the current layer alone
    EXPECT_EQ(doc.layers[1]->left, 1);
    // The layer covered columns -1..1; cut to columns 1..5, only column 1 is left.
    EXPECT_EQ(doc.layers[1]->bitmap.width(), 1);
    run(doc, "crop");
    EXPECT_EQ(doc.width(), 5);
    EXPECT_EQ(doc.height(), 4);
    EXPECT_EQ(selection_coverage(doc.selection, 0, 0), 0);
    // After the full crop the missing corner stays unselected and its neighbour stays selected, so
    // the shape was kept.
    EXPECT_EQ(selection_coverage(doc.selection, 1, 0), 255);
}

TEST(GeometryCommands, BadValuesAreRefusedBeforeAnythingChanges)
{
    const testing::tsettings_home home;
    tdocument doc = layered();
    const struct {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> values;
    } refused[] = {
        {"rotate", {{"degrees", "ninety"}}}, {"free-rotate", {{"degrees", "33"}, {"fill", "grey"}}},
        {"flip", {{"axis", "diagonal"}}},    {"resize", {{"width", "0"}}},
        {"resize", {{"width", "12.5"}}},     {"resize", {{"height", "abc%"}}},
        {"resize", {{"width", "100001"}}},   {"resize", {{"filter", "cubic"}}},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(run(doc, c.name, c.values), velmora_error) << c.name;
        // Each refused call is compared with a fresh document, so any partial change shows.
        EXPECT_TRUE(same_document(doc, layered())) << c.name;
    }
}

} // namespace
} // namespace velmora
