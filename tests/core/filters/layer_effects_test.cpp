/*
 * Checks drop shadow, glow, neon glow and inner bevel, plus the shadow distance slider. Most tests
 * use square_document: a white background under a 10 x 10 layer whose middle 6 x 6 is opaque, at
 * opacity 200. They run an effect on the current layer, then check the stack, the positions and
 * the pixels. Drop shadow inserts its layer below the object and keeps the object current. Glow
 * ends up merged into the object layer, neon glow gives it a mask, and refusals leave stack and
 * opacity as they were. The last test drives drop shadow through tfilter_session.
 */
#include "core/filters/layer_effects.h"

#include "core/document/error.h"
#include "core/filters/blur.h"
#include "core/filters/filter_registry.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace test;

// A white background with an upper layer holding an opaque red square of
// side 6 in the middle of a transparent 10 x 10 bitmap at (20, 15).
tdocument square_document()
{
    tdocument doc = create_document("effects");
    add_background(doc, 60, 50, 0xFFFFFF, "background");
    // Fully transparent at first. The loop makes columns and rows 2..7 opaque, which is document
    // 22..27 by 17..22.
    Tfbitmap square = solid_raster(10, 10, 0, 0, 255, 0);
    for (std::int32_t y = 2; y < 8; ++y)
        for (std::int32_t x = 2; x < 8; ++x)
            square.pixel(x, y)[alpha_byte] = 255;
    add_layer(doc, square, "square", 200, 20, 15, normal);
    return doc;
}

TEST(LayerEffects, ShadowDistanceSliderAndDrag)
{
    // The slider maps to itself for small values and rises faster higher up: 120 gives 320, 145
    // gives 600.
    EXPECT_EQ(shadow_distance(3), 3);
    EXPECT_EQ(shadow_distance(120), 320);
    EXPECT_EQ(shadow_distance(145), 600);
    // The reverse mapping sends 700, beyond 600, to the top position 145. Small distances map to
    // themselves.
    EXPECT_EQ(shadow_slider_position(700), 145);
    EXPECT_EQ(shadow_slider_position(320), 120);
    EXPECT_EQ(shadow_slider_position(42), 42);
    // A drag gives the distance unclamped, even past the slider's range.
    const tshadow_offset far = shadow_dragged(700, 0);
    EXPECT_EQ(far.distance, 700);
    EXPECT_EQ(far.angle, 0);
    // Down and right of the object is the default direction's side (310).
    EXPECT_EQ(shadow_dragged(2, 2).angle, 315);
    EXPECT_EQ(shadow_dragged(0, -5).angle, 90);
    EXPECT_EQ(shadow_dragged(0, 0).angle, 0);
}

TEST(LayerEffects, DropShadowWithoutOffsetLiesUnderTheObject)
{
    tdocument doc = square_document();
    // Distance 0 centres the shadow on the object.
    drop_shadow(doc, {.angle = 310, .distance = 0, .opacity = 128, .blur = 3, .name = "Drop Shadow"});
    ASSERT_EQ(doc.layers.size(), 3u);
    const tcalque& shadow = *doc.layers[1];
    const tcalque& object = *doc.layers[2];
    EXPECT_EQ(object.name, "square");
    EXPECT_EQ(doc.current_layer, 2);
    EXPECT_EQ(shadow.name, "Drop Shadow");
    EXPECT_EQ(shadow.opacity, 128);
    // Grown by trunc(3) + 1 on each side and centred on the object.
    EXPECT_EQ(shadow.bitmap.width(), 18);
    EXPECT_EQ(shadow.left, 16);
    EXPECT_EQ(shadow.top, 11);
    // Shadow pixels are black, and alpha is symmetric under a half turn to within 1. So the shadow
    // is centred, falls off outward and is 0 at the corner.
    for (std::int32_t y = 0; y < 18; ++y)
        for (std::int32_t x = 0; x < 18; ++x) {
            const std::uint8_t* p = shadow.bitmap.pixel(x, y);
            ASSERT_EQ(p[red_byte], 0) << "black";
            ASSERT_NEAR(p[alpha_byte], shadow.bitmap.pixel(17 - x, 17 - y)[alpha_byte], 1) << x << ',' << y;
        }
    EXPECT_GT(shadow.bitmap.pixel(9, 9)[alpha_byte], shadow.bitmap.pixel(5, 9)[alpha_byte]);
    EXPECT_GT(shadow.bitmap.pixel(5, 9)[alpha_byte], shadow.bitmap.pixel(1, 9)[alpha_byte]);
    EXPECT_EQ(shadow.bitmap.pixel(0, 0)[alpha_byte], 0);
}

TEST(LayerEffects, DefaultShadowIsTwoPixelsDownAndRight)
{
    tdocument doc = square_document();
    drop_shadow(doc, {.name = "s"});
    // Offset 2 each way, less a growth of 4: left 18, top 13.
    EXPECT_EQ(doc.layers[1]->left, 20 + 2 - 4);
    EXPECT_EQ(doc.layers[1]->top, 15 + 2 - 4);
}

TEST(LayerEffects, EffectsOfASelectionAreMergedIntoItsLayer)
{
    for (const bool shadow : {true, false}) {
        SCOPED_TRACE(shadow ? "drop shadow" : "glow");
        tdocument doc = square_document();
        // A third layer above keeps the square layer from being the top one.
        add_layer(doc, solid_raster(4, 4, 0, 0, 0, 0), "top", 255, 0, 0, normal);
        set_current_layer(doc, 1);
        // A 3 x 3 selection inside the opaque square.
        doc.selection.left = 22;
        doc.selection.top = 17;
        doc.selection.mask = solid_raster(3, 3, 255, 255, 255);
        doc.has_selection = 1;
        if (shadow)
            drop_shadow(doc, {.name = "s"});
        else
            glow(doc, {.colour = 0x00FF00, .width = 2, .name = "g"});
        // Merged into the square layer, the effect adds no layer. The order and the current layer
        // stay the same.
        ASSERT_EQ(doc.layers.size(), 3u);
        EXPECT_EQ(doc.current_layer, 1);
        EXPECT_EQ(doc.layers[1]->name, "square");
        EXPECT_EQ(doc.layers[2]->name, "top");
    }
}

TEST(LayerEffects, RefusalsChangeNothing)
{
    tdocument doc = square_document();
    // The background is refused by all three effects.
    set_current_layer(doc, 0);
    EXPECT_THROW(drop_shadow(doc, {}), velmora_error);
    EXPECT_THROW(glow(doc, {}), velmora_error);
    EXPECT_THROW(neon_glow(doc, 0, 150), velmora_error);
    doc.selection.left = 0;
    doc.selection.mask = solid_raster(2, 2, 255, 255, 255);
    doc.has_selection = 1;
    set_current_layer(doc, 1); // over transparent pixels only
    // A 2 x 2 selection that misses the square is refused.
    EXPECT_THROW(drop_shadow(doc, {}), velmora_error);
    doc.has_selection = 0;
    // A layer that already has a mask is refused by neon glow with its own key.
    doc.layers[1]->mask = std::make_unique<tcalque>();
    try {
        neon_glow(doc, 0, 150);
        ADD_FAILURE();
    } catch (const velmora_error& error) {
        EXPECT_EQ(error.key(), "@ch_already_mask_cannot_proceed");
    }
    // Nothing was added, and opacity is still 200, not the 150 neon glow would set.
    EXPECT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[1]->opacity, 200);
}

TEST(LayerEffects, GlowIsTheOpaqueShapeGrownByTheWidth)
{
    tcalque object;
    // 5 x 4 at (10, 20): opaque at (1, 1), alpha 100 at (3, 3).
    object.bitmap = solid_raster(5, 4, 9, 9, 9, 0);
    object.bitmap.pixel(1, 1)[alpha_byte] = 255;
    object.bitmap.pixel(3, 3)[alpha_byte] = 100; // not opaque: copied, not grown
    object.left = 10;
    object.top = 20;
    tcalque effect;
    dilate_glow(effect, object, 0xFF0000, 2); // blue
    // Width 2 grows the bitmap by 4 on each side: 5 + 8 by 4 + 8, at (6, 16).
    ASSERT_EQ(effect.bitmap.width(), 13);
    ASSERT_EQ(effect.bitmap.height(), 12);
    EXPECT_EQ(effect.left, 6);
    EXPECT_EQ(effect.top, 16);
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 13; ++x) {
            const std::uint8_t* p = effect.bitmap.pixel(x, y);
            ASSERT_EQ(p[red_byte], 0);
            ASSERT_EQ(p[blue_byte], 255);
            // The opaque pixel lands at (5, 5) and spreads to every pixel within 2 in both
            // directions. The alpha 100 pixel lands at (7, 7) and keeps its alpha.
            const bool grown = std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2;
            const std::uint8_t expected = grown ? 255 : (x == 7 && y == 7 ? 100 : 0);
            ASSERT_EQ(p[alpha_byte], expected) << x << ',' << y;
        }
}

TEST(LayerEffects, RoomLeftByTheDilationIsTheBlursOwnGrowth)
{
    tdocument doc = square_document();
    const tcalque& object = *doc.layers[1];
    const float sigma = 3.5f;
    tcalque& grown_by_blur = add_layer(doc, solid_raster(1, 1, 0, 0, 0, 0), "a", 255, 0, 0, normal);
    // Path one: dilate, then let the layer blur grow the bitmap.
    dilate_glow(grown_by_blur, object, 0x3366CC, 3);
    gaussian_blur(doc, grown_by_blur, true, 0, sigma);
    tcalque with_room;
    // Path two: dilate with the blur's margin reserved, then blur the pixels in place. Both must
    // match in pixels and position.
    dilate_glow(with_room, object, 0x3366CC, 3, gaussian_margin(sigma));
    gaussian_blur_pixels(with_room.bitmap, true, 0, sigma);
    EXPECT_TRUE(same_pixels(with_room.bitmap, grown_by_blur.bitmap));
    EXPECT_EQ(with_room.left, grown_by_blur.left);
    EXPECT_EQ(with_room.top, grown_by_blur.top);
}

TEST(LayerEffects, GlowJoinsTheObjectLayer)
{
    tdocument doc = square_document();
    // Width 4 at full intensity, merged into the square layer.
    glow(doc, {.colour = 0x00FF00, .width = 4, .intensity = 255, .name = "Glow"});
    ASSERT_EQ(doc.layers.size(), 2u);
    const tcalque& merged = *doc.layers[1];
    EXPECT_EQ(doc.current_layer, 1);
    EXPECT_EQ(merged.name, "square");
    // The square (document columns 22..27, rows 17..22) grown by 4 and blurred: green around it, red inside.
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return merged.bitmap.pixel(x - merged.left, y - merged.top);
    };
    // Three points 3 pixels outside the square: left, above and diagonally below-right, all within
    // the width of 4.
    for (const tpoint outside : {tpoint{19, 20}, tpoint{24, 14}, tpoint{29, 24}}) {
        EXPECT_GT(at(outside.x, outside.y)[green_byte], 200);
        EXPECT_EQ(at(outside.x, outside.y)[red_byte], 0);
        EXPECT_GT(at(outside.x, outside.y)[alpha_byte], 128);
    }
    // Inside the square the object's own colour still dominates.
    EXPECT_GT(at(24, 20)[red_byte], 180);
}

TEST(LayerEffects, NeonGlowShowsTheColourThroughTheLayersRed)
{
    tdocument doc = square_document();
    // The layer's red at (5, 5) becomes the mask's value there, shown in its green byte.
    doc.layers[1]->bitmap.pixel(5, 5)[red_byte] = 90;
    neon_glow(doc, 0xCC6633, 150); // blue CC, green 66, red 33
    const tcalque& layer = *doc.layers[1];
    ASSERT_TRUE(layer.has_active_mask());
    EXPECT_EQ(layer.mask->bitmap.pixel(5, 5)[green_byte], 90);
    // Elsewhere in the square the mask is full.
    EXPECT_EQ(layer.mask->bitmap.pixel(4, 4)[blue_byte], 255);
    EXPECT_EQ(layer.opacity, 150);
    const std::uint8_t* p = layer.bitmap.pixel(4, 4);
    // Layer pixels become the given colour, opaque, while transparent pixels stay transparent.
    EXPECT_EQ(p[red_byte], 0x33);
    EXPECT_EQ(p[green_byte], 0x66);
    EXPECT_EQ(p[blue_byte], 0xCC);
    EXPECT_EQ(p[alpha_byte], 255);
    EXPECT_EQ(layer.bitmap.pixel(0, 0)[alpha_byte], 0);
}

TEST(LayerEffects, BevelDimsAFlatInteriorAndLightsItsEdges)
{
    tdocument doc = create_document("bevel");
    // Grey 200 background, 40 x 40, with a 30 x 30 selection at (5, 5).
    add_background(doc, 40, 40, 0xC8C8C8, "background");
    doc.selection.left = 5;
    doc.selection.top = 5;
    doc.selection.mask = solid_raster(30, 30, 255, 255, 255);
    doc.has_selection = 1;
    tcalque& target = *doc.layers[0];
    // A copy of the pixels before the bevel serves as its source.
    const Tfbitmap source = target.bitmap;
    inner_bevel(doc, target, source, {});
    EXPECT_EQ(target.bitmap.pixel(20, 20)[red_byte], 173); // round(200 * 221 / 256)
    EXPECT_EQ(target.bitmap.pixel(2, 2)[red_byte], 200);   // outside the selection
    // Light from azimuth 0 falls on the two sides' slopes differently.
    EXPECT_NE(target.bitmap.pixel(6, 20)[red_byte], target.bitmap.pixel(33, 20)[red_byte]);
    doc.has_selection = 0;
    // Without a selection the bevel is refused.
    EXPECT_THROW(inner_bevel(doc, target, source, {}), velmora_error);
}

// The dialog's session puts the whole stack back on cancel and keeps one
// result on commit, however many previews ran.
TEST(LayerEffects, SessionCancelRestoresTheLayers)
{
    tdocument doc = square_document();
    const Tfbitmap before = doc.layers[1]->bitmap;
    const tfilter& filter = *find_filter("drop-shadow");
    tfilter_values values = default_values(filter);
    {
        tfilter_session session(doc, filter);
        // Two previews at different distances still leave only one shadow layer.
        session.preview(values);
        set_value(filter, values, "distance", "40");
        session.preview(values);
        EXPECT_EQ(doc.layers.size(), 3u);
        session.cancel();
    }
    // Cancel puts back two layers with the square current and its pixels unchanged.
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.current_layer, 1);
    EXPECT_TRUE(same_pixels(doc.layers[1]->bitmap, before));
    tfilter_session session(doc, filter);
    session.preview(values);
    // Even after two previews, the commit keeps a single result and returns the effect's label.
    session.preview(values);
    EXPECT_EQ(session.commit(values, false), "Drop Shadow");
    EXPECT_EQ(doc.layers.size(), 3u);
    // cos 310 x 40 is about 25.7, rounded to 26, less the growth of 4.
    EXPECT_EQ(doc.layers[1]->left, 20 + 26 - 4); // round(cos 310 * 40)
}

} // namespace
} // namespace velmora
