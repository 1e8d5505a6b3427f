/*
 * Tests the retouch tools by pressing, moving and releasing a ttool_editor over a two-layer
 * document: opaque noise below, and noise with mixed alpha above. The tools covered are clone,
 * lighten/darken and the history brush. choose sets a hard square brush so that each covered pixel
 * takes full strength, and a Ctrl click with the clone tool sets the clone origin. Clone strokes
 * depend on that origin and on the offset the first later stroke fixes. Pixel checks go through
 * layer(), which reads layer 1 unless given another index.
 */
#include "core/tools/tool_editor.h"

#include "core/history/history.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora {
namespace {

using namespace test;

// A 64 x 48 document whose background is random opaque noise and whose upper
// layer is random with transparent, opaque and partial pixels; the editor
// works at 100 % zoom.
class retouch_tools_test : public ::testing::Test {
protected:
    retouch_tools_test()
    {
        add_background(doc_, random_raster(64, 48, 1, talpha::opaque), "Background");
        add_layer(doc_, random_raster(64, 48, 2, talpha::mixed), "Layer", 255, 0, 0, normal);
    }

    // A brush whose every cell is 1 (square, no softness), so each pixel it
    // covers takes the full strength at once.
    void choose(std::uint8_t tool, std::int32_t size, std::int32_t opacity = 255)
    {
        editor_.choose_tool(tool);
        tbrush_settings brush = editor_.state.brush;
        brush.size = size;
        brush.softness = 0;
        brush.opacity = opacity;
        brush.kind = tbrush_kind::square;
        editor_.set_brush(brush, false);
    }

    // A list of one point is a single click. Otherwise the points between the first and last
    // become moves, and the release happens at the last point.
    ttool_result drag(tdocument& doc, std::initializer_list<tpoint> points, std::uint8_t button = mouse_button::left,
                      std::uint8_t modifiers = 0)
    {
        editor_.press(doc, view_, {*points.begin(), button, modifiers});
        for (auto point = points.begin() + 1; point != points.end(); ++point)
            editor_.move(doc, view_, {*point, button, modifiers});
        return editor_.release(doc, view_, {*(points.end() - 1), button, modifiers});
    }

    void set_origin(tdocument& doc, tpoint at)
    {
        editor_.press(doc, view_, {at, mouse_button::left, modifier_key::ctrl});
        editor_.release(doc, view_, {at, mouse_button::left, modifier_key::ctrl});
    }

    // Index 1 is the upper, partly transparent layer. Tests that paint the background set
    // current_layer to 0 and read layer(0).
    const Tfbitmap& layer(std::size_t index = 1) const { return doc_.layers[index]->bitmap; }

    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

TEST_F(retouch_tools_test, CloningAPlaceOntoItselfChangesNothing)
{
    choose(tool_id::clone, 21);
    const Tfbitmap before = layer();
    // The origin equals the first stroke's start, so the offset is zero and every pixel is copied
    // onto itself.
    set_origin(doc_, {20, 20});
    EXPECT_TRUE(same_pixels(layer(), before)); // the origin click paints nothing
    const ttool_result result = drag(doc_, {{20, 20}, {50, 30}, {5, 40}});
    EXPECT_TRUE(same_pixels(layer(), before));
    EXPECT_EQ(result.history_key, "@ch_tampon");
}

TEST_F(retouch_tools_test, TheFirstStrokeAfterAnOriginSetsTheOffsetLaterStrokesKeep)
{
    choose(tool_id::clone, 1);
    doc_.current_layer = 0;
    const Tfbitmap source = layer(0);
    set_origin(doc_, {10, 10});
    // The origin (10, 10) meets this first stroke at (40, 10), fixing an offset of (-30, 0).
    drag(doc_, {{40, 10}});
    // This stroke keeps that offset rather than restarting from the origin, so (50, 30) copies
    // (20, 30).
    drag(doc_, {{50, 30}});
    for (const auto& [at, from] :
         {std::pair{tpoint{40, 10}, tpoint{10, 10}}, std::pair{tpoint{50, 30}, tpoint{20, 30}}})
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(layer(0).pixel(at.x, at.y)[channel], source.pixel(from.x, from.y)[channel]);
}

TEST_F(retouch_tools_test, ClonesFromAnotherDocumentAfterItsWindowIsGone)
{
    choose(tool_id::clone, 9);
    doc_.current_layer = 0;
    tdocument other = create_document("other");
    add_background(other, random_raster(16, 16, 3, talpha::opaque), "Background");
    set_origin(other, {5, 5});
    // The origin records which document it came from, even when that is not the document being
    // painted.
    EXPECT_EQ(editor_.state.clone.source_document, &other);
    editor_.forget_document(other);
    const Tfbitmap copied = other.layers.front()->bitmap;
    // Overwriting other means any later read of its old pixels would fail the comparison. The
    // clone still matches the copy taken before forget_document.
    other = create_document("closed");
    EXPECT_EQ(editor_.state.clone.source_document, nullptr);

    // A 9-pixel brush at (30, 20) covers x 26..34 and y 16..24. With the origin (5, 5) mapped to
    // (30, 20), document pixel (x, y) reads source (x - 25, y - 15).
    drag(doc_, {{30, 20}});
    for (std::int32_t y = 16; y <= 24; ++y)
        for (std::int32_t x = 26; x <= 34; ++x)
            for (int channel = 0; channel < 4; ++channel)
                ASSERT_EQ(layer(0).pixel(x, y)[channel], copied.pixel(x - 25, y - 15)[channel]) << x << "," << y;
}

TEST_F(retouch_tools_test, ClonePressWithoutOriginAsksForOneAndPaintsNothing)
{
    choose(tool_id::clone, 9);
    const Tfbitmap before = layer();
    const ttool_result press = editor_.press(doc_, view_, {{20, 20}, mouse_button::left, 0});
    const ttool_result release = editor_.release(doc_, view_, {{20, 20}, mouse_button::left, 0});
    EXPECT_EQ(press.message_key, "@ch_no_tampon_origin");
    // Without an origin the stroke leaves no history step as well as no pixels.
    EXPECT_TRUE(release.history_key.empty());
    EXPECT_TRUE(same_pixels(layer(), before));
}

TEST_F(retouch_tools_test, LightenThenDarkenComesBackWithinRounding)
{
    // One dab of a soft brush: every strength from 0 to 1. (Dabs of one stroke
    // that overlap reach further, each from the value the last one left.)
    editor_.choose_tool(tool_id::lighten);
    editor_.state.lighten.exposure = 30;
    tbrush_settings brush = editor_.state.brush;
    brush.size = 15;
    brush.opacity = 255;
    editor_.set_brush(brush, false);
    doc_.current_layer = 0;
    Tfbitmap mid(64, 48);
    // Exposure 30 keeps 60 + 30 and 190 - 30 inside 0..255 in both directions.
    mid.fill_pixels(60, 128, 190, 255); // far enough from 0 and 255 that nothing clamps
    doc_.layers[0]->bitmap = mid;

    EXPECT_EQ(drag(doc_, {{30, 22}}).history_key, "@ch_eclaircit");
    // At the dab's centre the strength is 1, so blue 60 gains the full exposure 30.
    EXPECT_EQ(layer(0).pixel(30, 22)[blue_byte], 90);
    // The right button darkens from lighten mode, and the mode stays switched.
    drag(doc_, {{30, 22}}, mouse_button::right);
    EXPECT_TRUE(editor_.state.lighten.darken);
    // Darkening the same dab takes away what lightening added, to within 1 per channel.
    EXPECT_TRUE(same_pixels(layer(0), mid, tcompared::bgra, 1));
}

TEST_F(retouch_tools_test, LightenClampsAndLeavesTransparentPixelsAlone)
{
    choose(tool_id::lighten, 1, 255);
    editor_.state.lighten.exposure = 50;
    Tfbitmap pixels(64, 48);
    pixels.fill_pixels(230, 230, 230, 200);
    pixels.pixel(30, 10)[alpha_byte] = 0;
    doc_.layers[1]->bitmap = pixels;
    // With a 1-pixel brush the stroke covers only row 10, from x 10 to x 30.
    drag(doc_, {{10, 10}, {30, 10}});
    // 230 + 50 clamps to 255, and alpha stays at 200.
    EXPECT_EQ(layer().pixel(20, 10)[red_byte], 255);
    EXPECT_EQ(layer().pixel(20, 10)[alpha_byte], 200);
    const std::uint8_t* transparent = layer().pixel(30, 10);
    EXPECT_EQ(transparent[red_byte], 230);
    EXPECT_EQ(transparent[alpha_byte], 0);
}

TEST_F(retouch_tools_test, HistoryBrushPaintsBackTheSnapshotExactly)
{
    ttemp_folder folder(std::filesystem::temp_directory_path());
    thistory history(folder);
    doc_.current_layer = 0;
    const Tfbitmap initial = layer(0);
    // Two recorded states: the original background, then the same layer filled black.
    ASSERT_TRUE(history.record_action(doc_, "Initial State", {}));
    doc_.layers[0]->bitmap.fill_pixels(0, 0, 0, 255);
    ASSERT_TRUE(history.record_action(doc_, "Fill", {}));

    // The first entry, as the options' list would name it.
    editor_.state.history_source_reader = [&](const tdocument&, Tfbitmap& source) {
        read_snapshot_background(source, history.entries().front().file);
        return true;
    };
    choose(tool_id::history_brush, 11);
    EXPECT_EQ(drag(doc_, {{10, 10}, {50, 10}}).history_key, "@ch_history_brush");
    for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 64; ++x) {
            // An 11-pixel square reaches 5 pixels either side of the stroke from (10, 10) to (50,
            // 10), so it covers x 5..55 and y 5..15.
            const bool under = x >= 5 && x <= 55 && y >= 5 && y <= 15;
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(layer(0).pixel(x, y)[channel], under ? initial.pixel(x, y)[channel] : 0) << x << "," << y;
        }
    // The source is cleared once the stroke ends.
    EXPECT_TRUE(editor_.state.history_source.empty());
}

TEST_F(retouch_tools_test, HistoryBrushWithoutAStateRecordsNothing)
{
    choose(tool_id::history_brush, 11);
    const Tfbitmap before = layer();
    for (const bool has_reader : {false, true}) {
        if (has_reader)
            editor_.state.history_source_reader = [](const tdocument&, Tfbitmap&) { return false; };
        // Neither a missing reader nor one that returns false leads to painting or a history step.
        EXPECT_TRUE(drag(doc_, {{10, 10}, {50, 10}}).history_key.empty());
        EXPECT_TRUE(same_pixels(layer(), before));
    }
}

} // namespace
} // namespace velmora
