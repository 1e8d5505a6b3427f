/*
 * Tests text rendering and the text tool. render_text turns a ttext_style into a grey coverage
 * plane, and text_pixels colours that coverage. The editor's press opens the text window.
 * ttext_session previews text on a document, either as a layer or as a selection, and then accepts
 * or cancels it. Sessions run on the 200 by 100 white document from white_document and are centred
 * at its middle, (100, 50). The tests drive each session as render calls followed by accept or
 * cancel, and most hold a tsettings_home for their whole run.
 */
#include "core/filters/filter_registry.h"
#include "core/formats/vlm_format.h"
#include "core/tools/text_tool.h"
#include "core/tools/tool_editor.h"

#include "shell/settings_home.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

// Builds a document with one white background layer, 200 wide and 100 high, so index 1 is the
// first layer a text session adds.
tdocument white_document()
{
    tdocument doc = create_document("text");
    add_background(doc, 200, 100, 0xFFFFFF, "Background");
    return doc;
}

// Gives settings with the given text, a font that the fallback test checks is installed, and
// colour 0x0000FF. Every other field keeps its ttext_settings default.
ttext_settings word(std::string text)
{
    ttext_settings settings;
    settings.text = std::move(text);
    settings.font = "DejaVu Sans";
    settings.colour = 0x0000FF;
    return settings;
}

// Compares sizes first, so rows of different widths are never read past their end. Then it
// compares width bytes of each row through row().
bool same_plane(const tgrey_plane& a, const tgrey_plane& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (std::int32_t y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y)))
            return false;
    return true;
}

TEST(TextRender, SameTextDrawsTheSamePixelsAndTurnsWithTheAngle)
{
    const ttext_style style = text_style_of(word("Hello"));
    const ttext_coverage first = render_text(style);
    ASSERT_FALSE(first.grey.empty());
    EXPECT_TRUE(first.replacement_font.empty());
    // Rendering the same style twice must give identical coverage.
    EXPECT_TRUE(same_plane(first.grey, render_text(style).grey));
    // Some pixel in the middle row must exceed 200, so the letters reach near-full coverage rather
    // than only faint edges.
    EXPECT_GT(*std::max_element(first.grey.row(first.grey.height() / 2),
                                first.grey.row(first.grey.height() / 2) + first.grey.width()),
              200);

    ttext_style turned = style;
    turned.angle = -270; // normalised to 90
    const ttext_coverage upright = render_text(turned);
    // A quarter turn swaps the plane's width and height.
    EXPECT_EQ(upright.grey.width(), first.grey.height());
    EXPECT_EQ(upright.grey.height(), first.grey.width());

    ttext_style bold = style;
    bold.bold = bold.underline = true;
    // Bold with underline must change the coverage.
    EXPECT_FALSE(same_plane(first.grey, render_text(bold).grey));
}

TEST(TextRender, MissingFontFallsBackToTheDefaultAndSaysSo)
{
    ttext_style style = text_style_of(word("Hello"));
    style.font_name = "No Such Font Family";
    const ttext_coverage coverage = render_text(style);
    EXPECT_FALSE(coverage.grey.empty());
    // replacement_font names the family used instead, and it must be one of the installed
    // families.
    EXPECT_FALSE(coverage.replacement_font.empty());
    const std::vector<std::string> families = installed_font_families();
    EXPECT_NE(std::ranges::find(families, coverage.replacement_font), families.end());
    // The first test expects an empty replacement_font, which relies on this family being
    // installed.
    EXPECT_NE(std::ranges::find(families, "DejaVu Sans"), families.end());
}

TEST(TextRender, InvertMakesTheLettersTransparent)
{
    // A 2 by 1 plane in which only the left pixel is covered.
    tgrey_plane coverage(2, 1);
    coverage.row(0)[0] = 255;
    const Tfbitmap plain = text_pixels(coverage, 0x336699, false);
    const Tfbitmap inverted = text_pixels(coverage, 0x336699, true);
    EXPECT_EQ(plain.pixel(0, 0)[alpha_byte], 255);
    EXPECT_EQ(plain.pixel(1, 0)[alpha_byte], 0);
    EXPECT_EQ(inverted.pixel(0, 0)[alpha_byte], 0);
    EXPECT_EQ(inverted.pixel(1, 0)[alpha_byte], 255);
    // Colour 0x336699 puts its low byte 0x99 in red and its high byte 0x33 in blue. The uncovered
    // pixel takes the colour when inverted.
    EXPECT_EQ(inverted.pixel(1, 0)[red_byte], 0x99);
    EXPECT_EQ(inverted.pixel(1, 0)[blue_byte], 0x33);
}

TEST(TextTool, PressOpensTheWindowAtTheClickedPixel)
{
    tdocument doc = white_document();
    ttool_editor editor;
    editor.choose_tool(tool_id::text_selection);
    // A default mapping with a null second member; the click at (30, 40) is expected back
    // unchanged as the press point.
    const ttool_view view{tview_mapping{}, nullptr};
    const ttool_result result = editor.press(doc, view, {{30, 40}, mouse_button::left, 0});
    EXPECT_TRUE(result.open_text_window);
    EXPECT_EQ(editor.state.text_press.click, (tpoint{30, 40}));
    // Only text_selection is chosen here, and it leaves selection_mode set.
    EXPECT_TRUE(editor.state.text_press.selection_mode);
}

TEST(TextTool, PreviewLayerIsCentredOnTheClickAndCancelRemovesIt)
{
    testing::tsettings_home home;
    tdocument doc = white_document();
    // Both flags are false: a preview layer for new text, centred at (100, 50).
    ttext_session session(doc, {100, 50}, false, false);
    // Empty text draws nothing and adds no layer.
    EXPECT_TRUE(session.render(word("")).empty());
    EXPECT_EQ(doc.layers.size(), 1u);

    session.render(word("Hi"));
    ASSERT_EQ(doc.layers.size(), 2u);
    const tcalque& layer = doc.current_layer_record();
    // The layer name is the text wrapped in a quote and a space on each side.
    EXPECT_EQ(layer.name, "\" Hi \"");
    // Integer centre: left plus half the width must land on the click's x, and likewise for y.
    EXPECT_EQ(layer.left + layer.bitmap.width() / 2, 100);
    EXPECT_EQ(layer.top + layer.bitmap.height() / 2, 50);
    const std::int32_t narrow = layer.bitmap.width();
    session.render(word("Hi there"));
    // The same record is read again after a second render: wider text grows on both sides so its
    // centre stays at x 100.
    EXPECT_GT(layer.bitmap.width(), narrow);
    EXPECT_EQ(layer.left + layer.bitmap.width() / 2, 100);

    session.cancel();
    // Cancel removes the preview and makes the background, index 0, current again.
    EXPECT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.current_layer, 0);
}

TEST(TextTool, AcceptedTextSurvivesVlmAndEditsAgain)
{
    testing::tsettings_home home;
    tdocument doc = white_document();
    ttext_settings settings = word("Velmora\nline");
    settings.size = 300; // too large to become the next text's size
    // Read back as 330, one full turn added to -30.
    settings.angle = -30;
    settings.opacity = 180;
    settings.bold = settings.italic = settings.underline = settings.strikeout = settings.invert = true;
    ttext_session session(doc, {100, 50}, false, false);
    session.render(settings);
    // accept returns the history key for the added layer.
    EXPECT_EQ(session.accept(settings), "@ch_add_text_layer");
    store_text_preferences(settings);

    // Round-trips the document through VLM with empty options, so the text attributes must be
    // saved with the layer.
    const tdocument reopened = decode_vlm(encode_vlm(doc, {}));
    const ttext_layer_attributes& text = reopened.layers.at(1)->text;
    EXPECT_EQ(text.is_text, 1);
    const ttext_settings back = text_settings_of(text);
    EXPECT_EQ(back.text, settings.text);
    EXPECT_EQ(back.font, settings.font);
    EXPECT_EQ(back.size, 300);
    EXPECT_EQ(back.angle, 330);
    EXPECT_EQ(back.opacity, 180);
    EXPECT_TRUE(back.bold && back.italic && back.underline && back.strikeout && back.invert);
    EXPECT_EQ(back.colour, settings.colour);

    // The stored size stays the one before; the other controls are kept.
    const ttext_settings next = load_text_preferences(0x00FF00);
    EXPECT_EQ(next.size, 40);
    EXPECT_EQ(next.text, settings.text);
    EXPECT_TRUE(next.invert);
    // The colour comes from the argument, not from the stored settings.
    EXPECT_EQ(next.colour, 0x00FF00u);

    // Editing again and cancelling draws the stored text back.
    const Tfbitmap drawn = doc.layers.at(1)->bitmap;
    // No centre and the last flag set: the session edits the current layer, which is the accepted
    // text layer.
    ttext_session edit(doc, {}, false, true);
    edit.render(word("Other"));
    edit.cancel();
    EXPECT_EQ(doc.layers.size(), 2u);
    // Cancel must restore the earlier pixels exactly and keep the layer marked as text.
    EXPECT_TRUE(test::same_pixels(doc.layers.at(1)->bitmap, drawn));
    EXPECT_EQ(doc.layers.at(1)->text.is_text, 1);
}

TEST(TextTool, FilteringOrPaintingALayerForgetsItsText)
{
    testing::tsettings_home home;
    // Each half gets its own fresh document holding one accepted "Hi" text layer.
    const auto text_document = [] {
        tdocument doc = white_document();
        ttext_session session(doc, {100, 50}, false, false);
        session.render(word("Hi"));
        session.accept(word("Hi"));
        return doc;
    };
    tdocument filtered = text_document();
    ASSERT_EQ(filtered.layers.at(1)->text.is_text, 1);
    const tfilter* desaturate = find_filter("desaturate");
    ASSERT_NE(desaturate, nullptr);
    // Running desaturate with its default values must clear the text mark.
    run_filter(filtered, *desaturate, default_values(*desaturate));
    EXPECT_EQ(filtered.layers.at(1)->text.is_text, 0);

    tdocument painted = text_document();
    ttool_editor editor;
    editor.choose_tool(tool_id::pencil);
    const ttool_view view{tview_mapping{}, nullptr};
    // One pencil press and release at the text's centre must clear the mark as well.
    editor.press(painted, view, {{100, 50}, mouse_button::left, 0});
    editor.release(painted, view, {{100, 50}, mouse_button::left, 0});
    EXPECT_EQ(painted.layers.at(1)->text.is_text, 0);
}

TEST(TextTool, SelectionModeSelectsTheLetters)
{
    testing::tsettings_home home;
    tdocument doc = white_document();
    // Selection mode: the letters become a selection with an outline, and no layer is added.
    ttext_session session(doc, {100, 50}, true, false);
    session.render(word("Hi"));
    EXPECT_EQ(doc.layers.size(), 1u);
    ASSERT_TRUE(doc.has_selection);
    EXPECT_FALSE(doc.outline.points.empty());
    EXPECT_EQ(session.accept(word("Hi")), "@ch_add_text_selection");
}

} // namespace
} // namespace velmora
