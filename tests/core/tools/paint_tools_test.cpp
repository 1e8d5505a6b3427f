/*
 * Exercises the painting tools, the colour picker, the zoom tool, the tool preferences and the
 * tool table through ttool_editor on a 64 x 48 grey document. The fixture's drag sends one press,
 * a move for each further point and a release, keeping every ttool_result. Tests can then check
 * dirty rectangles, history keys and the ant flags, and a single-point drag is a click. Expected
 * channel values are derived from opacity over 255 and rounded with round_half_even. The
 * preference checks run inside a tsettings_home and read values back with read_int.
 */
#include "core/tools/tool_editor.h"

#include "../shell/settings_home.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/history/history.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Used as the editor's background colour, which the eraser paints.
constexpr TColor white = 0xFFFFFF;

// A 64 x 48 document with a grey background, and an editor at 100 % zoom.
class paint_tools_test : public ::testing::Test {
protected:
    paint_tools_test()
    {
        // A grey of 200 under black paint lets tests follow the red channel as it falls from 200
        // towards 0.
        add_background(doc_, 64, 48, make_color(200, 200, 200), "Background");
        editor_.state.foreground = 0x000000;
        editor_.state.background = white;
    }

    void choose(std::uint8_t tool, std::int32_t size, std::int32_t softness, std::int32_t opacity)
    {
        // The tool is chosen first, so its own brush is loaded and only size, softness and opacity
        // are then overridden. The preferences test passes true instead and then finds the values
        // in the preferences.
        editor_.choose_tool(tool);
        tbrush_settings brush = editor_.state.brush;
        brush.size = size;
        brush.softness = softness;
        brush.opacity = opacity;
        editor_.set_brush(brush, false);
    }

    // Press, moves through the points and release with the left button.
    std::vector<ttool_result> drag(std::initializer_list<tpoint> points, std::uint8_t modifiers = 0)
    {
        std::vector<ttool_result> results;
        // Order of results: front() is the press, back() is the release, and results[1] is the
        // first move. With one point there is no move, only a press and a release at that point.
        results.push_back(editor_.press(doc_, view_, {*points.begin(), mouse_button::left, modifiers}));
        for (auto point = points.begin() + 1; point != points.end(); ++point)
            results.push_back(editor_.move(doc_, view_, {*point, mouse_button::left, modifiers}));
        results.push_back(editor_.release(doc_, view_, {*(points.end() - 1), mouse_button::left, modifiers}));
        return results;
    }

    tcalque& add_transparent_layer()
    {
        // The layer is white at alpha 0 and covers the whole document from (0, 0). Added to this
        // fixture, it becomes layer 1.
        Tfbitmap pixels(64, 48);
        pixels.fill_pixels(255, 255, 255, 0);
        return add_layer(doc_, pixels, "Layer", 255, 0, 0, normal);
    }

    const std::uint8_t* pixel(std::int32_t x, std::int32_t y, std::int32_t layer = 0) const
    {
        // Reads bitmap coordinates, which equal document coordinates only for layers placed at (0,
        // 0).
        return doc_.layers[std::size_t(layer)]->bitmap.pixel(x, y);
    }

    testing::tsettings_home home_;
    tdocument doc_ = create_document("doc");
    ttool_editor editor_;
    ttool_view view_;
};

TEST_F(paint_tools_test, ClickIsOneDabAndOneHistoryStep)
{
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
    std::string pattern = (fs::temp_directory_path() / "velmora-tools-test-XXXXXX").string();
    const fs::path parent = ::mkdtemp(pattern.data());
    {
        ttemp_folder folder(parent);
        thistory history(folder);
        history.record_action(doc_, "Initial State", {});
        choose(tool_id::paintbrush, 9, 0, 128);
        // One step is recorded per non-empty history key. A click must yield exactly one, giving
        // two entries with the initial state.
        for (const ttool_result& result : drag({{20, 20}})) {
            if (!result.history_key.empty())
                history.record_action(doc_, translate(result.history_key), {});
        }
        ASSERT_EQ(history.entries().size(), 2u);
        EXPECT_EQ(history.entries()[1].name, "Paintbrush");
    }
    fs::remove_all(parent);
    // One dab at opacity 128 moves the centre 128/255 of the way, once.
    EXPECT_EQ(pixel(20, 20)[red_byte], round_half_even(200 - 200 * 128 / 255.0L));
    EXPECT_EQ(pixel(25, 20)[red_byte], 200);
    EXPECT_EQ(doc_.stroke_reset_pending, 1);
}

TEST_F(paint_tools_test, PassesOfOneStrokeNeverExceedTheOpacityButANewStrokePaintsAgain)
{
    choose(tool_id::paintbrush, 9, 0, 128);
    // Spacing 0 makes the dabs overlap along the whole walk.
    editor_.state.brush.spacing = 0;
    const std::vector<ttool_result> results = drag({{10, 20}, {30, 20}, {10, 20}, {30, 20}});
    const auto once = round_half_even(200 - 200 * 128 / 255.0L);
    // After two passes back and forth, every pixel on the line still has the single-dab value.
    for (std::int32_t x = 10; x <= 30; ++x)
        EXPECT_EQ(pixel(x, 20)[red_byte], once) << x;
    EXPECT_TRUE(results.front().stop_ants);
    EXPECT_TRUE(results.back().restart_ants);
    EXPECT_EQ(results.back().history_key, "@ch_pinceau");
    // The first move's walk starts at the pressed dab and dabs from x = 11.
    EXPECT_EQ(results[1].dirty, (trect{7, 16, 35, 25}));

    drag({{20, 20}});
    // A new stroke compounds: 100 − 100·128/255 ≈ 49.8, rounded to 50.
    EXPECT_EQ(pixel(20, 20)[red_byte], round_half_even(once - once * 128 / 255.0L));
}

TEST_F(paint_tools_test, TransparentPixelsGetExactlyThePaintColour)
{
    add_transparent_layer();
    editor_.state.foreground = make_color(10, 120, 230);
    choose(tool_id::paintbrush, 20, 60, 200);
    drag({{30, 24}});
    const tbrush_shape& brush = editor_.state.brush_shape;
    int painted = 0;
    for (std::int32_t y = 0; y < 48; ++y)
        for (std::int32_t x = 0; x < 64; ++x) {
            const std::uint8_t* p = pixel(x, y, 1);
            if (p[alpha_byte] == 0)
                continue;
            ++painted;
            EXPECT_EQ(make_color(p[red_byte], p[green_byte], p[blue_byte]), make_color(10, 120, 230));
            // A size-20 dab centred at (30, 24) has its shape's origin at (20, 14), so cell() is
            // indexed relative to that.
            const float cell = brush.cell(x - 20, y - 14);
            EXPECT_EQ(p[alpha_byte], round_half_even(255 * ((200 / 255.0f) * cell)));
        }
    // Guards against a test that passes because nothing was painted.
    EXPECT_GT(painted, 100);
}

TEST_F(paint_tools_test, EraserPaintsTheBackgroundColour)
{
    choose(tool_id::eraser, 1, 0, 255);
    drag({{5, 5}});
    // On the opaque background the eraser leaves white, opaque.
    EXPECT_EQ(pixel(5, 5)[red_byte], 255);
    EXPECT_EQ(pixel(5, 5)[alpha_byte], 255);

    add_transparent_layer();
    editor_.state.background = make_color(0, 0, 90);
    choose(tool_id::eraser, 1, 0, 100);
    drag({{6, 6}});
    EXPECT_EQ(pixel(6, 6, 1)[blue_byte], 90);
    // On a transparent layer the eraser gives the background colour with alpha from the opacity:
    // 255·(100/255) rounds to 100.
    EXPECT_EQ(pixel(6, 6, 1)[alpha_byte], round_half_even(255 * (100 / 255.0f)));
}

TEST_F(paint_tools_test, AirbrushHeldStillConvergesToTheOpacity)
{
    choose(tool_id::airbrush, 9, 100, 128);
    editor_.press(doc_, view_, {{20, 20}, mouse_button::left, 0});
    EXPECT_TRUE(editor_.state.airbrush_running);
    const std::uint8_t after_press = pixel(20, 20)[red_byte];
    const auto limit = round_half_even(200 - 200 * 128 / 255.0L);
    // The press paints only part of the way, so the centre is still lighter than the one-stroke
    // limit.
    EXPECT_GT(after_press, limit);
    std::uint8_t previous = after_press;
    for (int tick = 0; tick < 60; ++tick) {
        const ttool_result result = editor_.airbrush_tick(doc_, view_);
        EXPECT_FALSE(result.dirty.empty());
        // Each tick may only darken, and never past the limit. After 60 ticks the centre must have
        // reached it.
        EXPECT_LE(pixel(20, 20)[red_byte], previous);
        EXPECT_GE(pixel(20, 20)[red_byte], limit);
        previous = pixel(20, 20)[red_byte];
    }
    EXPECT_EQ(previous, limit);
    const ttool_result released = editor_.release(doc_, view_, {{20, 20}, mouse_button::left, 0});
    EXPECT_FALSE(editor_.state.airbrush_running);
    EXPECT_EQ(released.history_key, "@ch_airbrush");
    // Once released, a tick paints nothing.
    EXPECT_TRUE(editor_.airbrush_tick(doc_, view_).dirty.empty());
}

TEST_F(paint_tools_test, PencilLinesWithAndWithoutAntiAliasing)
{
    const auto changed = [&] {
        int count = 0;
        for (std::int32_t y = 0; y < 48; ++y)
            for (std::int32_t x = 0; x < 64; ++x)
                count += pixel(x, y)[red_byte] != 200;
        return count;
    };
    editor_.choose_tool(tool_id::pencil);
    editor_.state.pencil.antialiased = false;
    const std::vector<ttool_result> results = drag({{0, 0}, {10, 4}});
    // Without antialiasing, the line from (0, 0) to (10, 4) plots one pixel per column: 11.
    EXPECT_EQ(changed(), 11);
    EXPECT_EQ(results.back().history_key, "@ch_crayon");

    // A fresh document with a new background replaces the painted one before the next case.
    add_background(doc_ = create_document("doc"), 64, 48, make_color(200, 200, 200), "Background");
    editor_.state.pencil.antialiased = true;
    drag({{0, 0}, {10, 4}});
    EXPECT_GE(changed(), 11);
    // With antialiasing at most two pixels per column change, so between 11 and 21.
    EXPECT_LE(changed(), 21);

    // A move of one pixel diagonally plots only the new pixel.
    add_background(doc_ = create_document("doc"), 64, 48, make_color(200, 200, 200), "Background");
    editor_.press(doc_, view_, {{10, 10}, mouse_button::left, 0});
    const std::uint8_t at_press = pixel(10, 10)[red_byte];
    editor_.move(doc_, view_, {{11, 11}, mouse_button::left, 0});
    EXPECT_EQ(changed(), 2);
    EXPECT_EQ(pixel(10, 10)[red_byte], at_press);
    EXPECT_EQ(pixel(11, 11)[red_byte], 0);
}

TEST_F(paint_tools_test, PencilWithAltPicksAColourAndPaintsNothing)
{
    // The picker reads the composited view, not the layer. Changing only the view's red at (3, 4)
    // to 17 shows which one was read.
    Tfbitmap view(64, 48);
    recomposite_all(doc_, view, {});
    view.pixel(3, 4)[red_byte] = 17;
    view_.bitmap = &view;
    editor_.choose_tool(tool_id::pencil);
    EXPECT_EQ(editor_.cursor(modifier_key::alt), "PIPETTE");
    EXPECT_EQ(editor_.cursor(0), "CRAYON");
    const std::vector<ttool_result> results = drag({{3, 4}}, modifier_key::alt);
    EXPECT_TRUE(results.front().foreground_changed);
    // Alt turns the pencil into a picker: the foreground takes the view's colour while the layer
    // keeps 200 and no history step is made.
    EXPECT_EQ(editor_.state.foreground, make_color(17, 200, 200));
    EXPECT_EQ(pixel(3, 4)[red_byte], 200);
    EXPECT_TRUE(results.back().history_key.empty());
}

TEST_F(paint_tools_test, PreserveTransparencyKeepsAlpha)
{
    tcalque& layer = add_transparent_layer();
    // Builds an alpha ramp 0, 4, …, 252 along row 10.
    for (std::int32_t x = 0; x < 64; ++x)
        layer.bitmap.pixel(x, 10)[alpha_byte] = std::uint8_t(x * 4);
    layer.preserve_transparency = 1;
    choose(tool_id::paintbrush, 40, 0, 255);
    editor_.state.brush.spacing = 0;
    drag({{0, 10}, {63, 10}});
    for (std::int32_t x = 0; x < 64; ++x) {
        // Alpha is kept exactly, while the colour becomes black even where alpha is 0.
        EXPECT_EQ(pixel(x, 10, 1)[alpha_byte], x * 4) << x;
        EXPECT_EQ(pixel(x, 10, 1)[red_byte], 0) << x;
    }
    // Fully transparent pixels off the stroke stay at alpha 0.
    EXPECT_EQ(pixel(5, 30, 1)[alpha_byte], 0);
}

TEST_F(paint_tools_test, PaintingGrowsASmallLayerToTheDocument)
{
    Tfbitmap pixels(20, 10);
    pixels.fill_pixels(0, 0, 255, 255);
    // The 20 x 10 layer at (20, 20) reads 255 in its red byte.
    add_layer(doc_, pixels, "Small", 255, 20, 20, normal);
    choose(tool_id::paintbrush, 1, 0, 255);
    drag({{2, 3}});
    const tcalque& layer = *doc_.layers[1];
    // Painting at (2, 3), outside the layer, grows it to the whole document. The old pixels stay
    // at their document place, for example (25, 25), and the new area is transparent.
    EXPECT_EQ(layer.rect(), (trect{0, 0, 64, 48}));
    EXPECT_EQ(layer.bitmap.pixel(25, 25)[red_byte], 255);
    EXPECT_EQ(layer.bitmap.pixel(25, 25)[alpha_byte], 255);
    EXPECT_EQ(layer.bitmap.pixel(50, 40)[alpha_byte], 0);
    EXPECT_EQ(layer.bitmap.pixel(2, 3)[alpha_byte], 255);
    EXPECT_EQ(layer.bitmap.pixel(2, 3)[red_byte], 0);
}

TEST_F(paint_tools_test, StrokesOutsideTheSelectionChangeNothing)
{
    // A fully set 32 x 48 mask at (0, 0) selects the left half of the document only.
    doc_.has_selection = 1;
    doc_.selection.left = 0;
    doc_.selection.top = 0;
    doc_.selection.mask.set_size(32, 48);
    doc_.selection.mask.fill_pixels(255, 255, 255, 255);
    const Tfbitmap before = doc_.layers[0]->bitmap;
    choose(tool_id::paintbrush, 9, 0, 255);
    // Both strokes lie entirely at x ≥ 45, outside the selection, for the paintbrush and then the
    // pencil.
    drag({{45, 10}, {60, 40}});
    editor_.choose_tool(tool_id::pencil);
    drag({{45, 10}, {60, 40}});
    EXPECT_TRUE(test::same_pixels(doc_.layers[0]->bitmap, before));

    choose(tool_id::paintbrush, 9, 0, 255);
    // The dab at x = 33 with radius 4 covers 29..37. Only columns below 32 are selected, so 31
    // turns black and 32 keeps 200.
    drag({{33, 10}});
    EXPECT_EQ(pixel(31, 10)[red_byte], 0);
    EXPECT_EQ(pixel(32, 10)[red_byte], 200);
}

TEST_F(paint_tools_test, MaskEditingPaintsGreyIntoTheMask)
{
    tcalque& layer = add_transparent_layer();
    layer.mask = std::make_unique<tcalque>();
    layer.mask->bitmap.set_size(64, 48);
    layer.mask->bitmap.fill_pixels(255, 255, 255, 255);
    layer.mask_enabled = 1;
    // With mask editing on, paint goes into the mask's bitmap as grey from the foreground, and the
    // layer's alpha stays 0.
    doc_.mask_editing = 1;
    editor_.state.foreground = make_color(64, 64, 64);
    choose(tool_id::paintbrush, 1, 0, 255);
    drag({{7, 8}});
    EXPECT_EQ(layer.mask->bitmap.pixel(7, 8)[red_byte], 64);
    EXPECT_EQ(layer.mask->bitmap.pixel(7, 8)[blue_byte], 64);
    EXPECT_EQ(layer.mask->bitmap.pixel(7, 8)[alpha_byte], 255);
    EXPECT_EQ(layer.bitmap.pixel(7, 8)[alpha_byte], 0);
    EXPECT_EQ(doc_.mask_editing, 1);
}

TEST_F(paint_tools_test, DirtyRectangleRecompositesLikeTheWholeView)
{
    add_transparent_layer();
    // A mapping with fractional values, so view and document pixels do not line up.
    const tview_mapping mapping{2.0, 3.5f, 1.0f};
    view_.mapping = mapping;
    Tfbitmap view(80, 60), reference(80, 60);
    recomposite_all(doc_, view, mapping);
    choose(tool_id::paintbrush, 7, 20, 255);
    const std::vector<ttool_result> results = drag({{20, 20}, {40, 30}});
    // Compositing only each result's dirty rect must rebuild the same view as a full recomposite.
    for (const ttool_result& result : results)
        composite_dirty(doc_, view, mapping, result.dirty);
    recomposite_all(doc_, reference, mapping);
    EXPECT_TRUE(test::same_pixels(view, reference, test::tcompared::bgr));
}

TEST(ColourPicker, AveragesCountThePointerTwiceAndTheFiveByFiveStopsShort)
{
    tdocument doc = create_document("doc");
    add_background(doc, 8, 8, 0, "Background");
    Tfbitmap view(8, 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            view.pixel(x, y)[red_byte] = std::uint8_t(10 * x + y);
    ttool_editor editor;
    editor.choose_tool(tool_id::colour_picker);
    // Uses a default mapping over the 8 x 8 view bitmap, with red = 10·x + y.
    const ttool_view picked_view{{}, &view};
    const auto pick = [&](tpicker_mode mode, tpoint at, std::uint8_t button) {
        editor.state.picker = mode;
        const ttool_result result = editor.press(doc, picked_view, {at, button, 0});
        EXPECT_TRUE(result.history_key.empty());
        // The left button sets the foreground and the right button the background. Picking never
        // makes a history step.
        return button == mouse_button::left ? editor.state.foreground : editor.state.background;
    };
    const auto red_of = [](TColor colour) { return int(split_color(colour).red); };
    // Point mode at (3, 2) reads 10·3 + 2 = 32.
    EXPECT_EQ(red_of(pick(tpicker_mode::point, {3, 2}, mouse_button::left)), 32);
    // Corner twice plus (0,1), (1,0), (1,1): (0 + 0 + 1 + 10 + 11) / 5.
    EXPECT_EQ(red_of(pick(tpicker_mode::average_3x3, {0, 0}, mouse_button::right)), round_half_even(22 / 5.0L));
    // Bottom-right corner, 5 by 5: rows and columns 5..6 only, so the corner counts once.
    const long double sum = 77 + (55 + 56 + 65 + 66);
    // Worked number: 319 / 5 = 63.8, rounded to 64.
    EXPECT_EQ(red_of(pick(tpicker_mode::average_5x5, {7, 7}, mouse_button::left)), round_half_even(sum / 5));
}

TEST(ZoomTool, StepsOneLevelWithinTheTable)
{
    tdocument doc = create_document("doc");
    add_background(doc, 8, 8, 0, "Background");
    ttool_editor editor;
    editor.choose_tool(tool_id::zoom);
    // Starting from the document's zoom index, the left button steps up one and the right button
    // steps down one. Alt with the left button zooms out too.
    EXPECT_EQ(editor.press(doc, {}, {{4, 4}, mouse_button::left, 0}).zoom_index, 12);
    EXPECT_EQ(editor.press(doc, {}, {{4, 4}, mouse_button::right, 0}).zoom_index, 10);
    EXPECT_EQ(editor.press(doc, {}, {{4, 4}, mouse_button::left, modifier_key::alt}).zoom_index, 10);
    doc.zoom_index = zoom_index_max;
    // At zoom_index_max a zoom-in, and at zoom_index_min a zoom-out, returns 0 instead of an
    // index.
    EXPECT_EQ(editor.press(doc, {}, {{4, 4}, mouse_button::left, 0}).zoom_index, 0);
    doc.zoom_index = zoom_index_min;
    EXPECT_EQ(editor.press(doc, {}, {{4, 4}, mouse_button::right, 0}).zoom_index, 0);
    EXPECT_EQ(editor.cursor(0), "ZOOMIN");
    EXPECT_EQ(editor.cursor(modifier_key::alt), "ZOOMOUT");
}

TEST(ToolPreferences, BrushValuesPerToolWithTheirDefaults)
{
    testing::tsettings_home home;
    ttool_editor editor;
    const struct {
        std::uint8_t tool;
        std::int32_t softness;
        std::int32_t opacity;
        std::int32_t percent;
    } cases[] = {
        {tool_id::paintbrush, 40, 255, 100}, {tool_id::airbrush, 65, 255, 100}, {tool_id::lighten, 40, 100, 39}};
    for (const auto& c : cases) {
        editor.choose_tool(c.tool);
        EXPECT_EQ(editor.state.brush.size, 40);
        EXPECT_EQ(editor.state.brush.softness, c.softness);
        EXPECT_EQ(editor.state.brush.opacity, c.opacity);
        EXPECT_EQ(opacity_percent(editor.state.brush.opacity), c.percent);
        // The brush shape is one larger than the brush size: 41 for 40.
        EXPECT_EQ(editor.state.brush_shape.size, 41);
    }
    // Choosing tools with their defaults writes no preferences file.
    EXPECT_FALSE(prefs_file_exists());

    editor.choose_tool(tool_id::airbrush);
    tbrush_settings changed = editor.state.brush;
    changed.size = 12;
    // With true the brush is stored under the tool's section. Softness is read back under the key
    // "blur".
    editor.set_brush(changed, true);
    EXPECT_EQ(read_int("airbrush", "size", 0), 12);
    EXPECT_EQ(read_int("airbrush", "blur", 0), 65);
    editor.choose_tool(tool_id::pencil);
    // The pencil has no brush shape and no brush section ("unknown"). Choosing the airbrush again
    // restores the stored size of 12.
    EXPECT_TRUE(editor.state.brush_shape.empty());
    editor.choose_tool(tool_id::airbrush);
    EXPECT_EQ(editor.state.brush.size, 12);
    EXPECT_EQ(brush_section(tool_id::pencil), "unknown");
    EXPECT_EQ(options_caption(tool_id::paintbrush), "Options: Paintbrush");
}

TEST(ToolTable, StartUpRestoresOnlyToolsWithTheirOwnButton)
{
    const struct {
        std::int32_t stored;
        std::uint8_t chosen;
    } cases[] = {{-1, 0}, {7, 7}, {39, 39}, {17, 0}, {18, 0}, {31, 0}, {32, 0}, {34, 0}, {38, 0}, {23, 0}, {44, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(restored_tool(c.stored), c.chosen) << c.stored;
    // Every tool of the table works.
    for (const ttool_info& tool : tool_table())
        EXPECT_TRUE(ttool_editor::available(tool.id)) << int(tool.id);
}

TEST(ToolTable, EveryToolIdOnceWithItsCaptionGroupAndButton)
{
    std::set<std::uint8_t> ids;
    std::set<std::pair<std::string_view, std::uint8_t>> places;
    for (const ttool_info& tool : tool_table()) {
        SCOPED_TRACE(int(tool.id));
        EXPECT_LT(tool.id, tool_id::count);
        // Each id appears once, lies below tool_id::count and is found by find_tool_info. It must
        // have a catalogue string and a known group, and no two tools may share a group and
        // button.
        EXPECT_TRUE(ids.insert(tool.id).second);
        EXPECT_EQ(find_tool_info(tool.id), &tool);
        EXPECT_TRUE(chaines().contains(tool.name_key)) << tool.name_key;
        EXPECT_NE(find_tool_group(tool.group), nullptr) << tool.group;
        EXPECT_TRUE(places.insert({tool.group, tool.button}).second) << tool.group << " " << int(tool.button);
    }
    // Every id below the count but the one left unused.
    for (std::uint8_t id = 0; id < tool_id::count; ++id)
        EXPECT_EQ(ids.count(id), id == 23 ? 0u : 1u) << int(id);
}

} // namespace
} // namespace velmora
