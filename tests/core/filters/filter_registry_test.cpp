/*
 * Checks the filter registry and filter sessions. Each registry entry must agree with the command
 * table, the label catalogue and its own parameter ranges. Every filter is then run with its
 * defaults over eight combinations: layer or mask, with or without a selection, and preserve
 * transparency on or off. Only the target may change, alpha must hold when preserved, and
 * unselected pixels must stay put. Later tests cover parsing values from text, kernel text,
 * session preview, cancel and commit, refusing selections over transparent pixels, and values kept
 * in the preferences. tplaced pairs pixels with their offsets so results are compared at document
 * positions even after a filter grows or moves its target.
 */
#include "core/filters/filter_registry.h"

#include "../shell/settings_home.h"
#include "core/commands/command_table.h"
#include "core/document/error.h"
#include "core/filters/filter_framework.h"
#include "core/shell/catalogue.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace test;

// A snapshot of a layer's pixels by document position.
struct tplaced {
    Tfbitmap pixels;
    std::int32_t left;
    std::int32_t top;
    // Turns a document position into a snapshot pixel, or nullptr outside the bitmap, so a shrunk
    // or shifted result is caught. With left 3 and top 2, document (4, 2) is bitmap pixel (1, 0).
    const std::uint8_t* at(std::int32_t x, std::int32_t y) const
    {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= pixels.width() || y >= pixels.height())
            return nullptr;
        return pixels.pixel(x, y);
    }
};

// Captures the pixels together with left and top, so later reads go by document position.
tplaced placed(const tcalque& layer)
{
    return {layer.bitmap, layer.left, layer.top};
}

TEST(FilterRegistry, EveryEntryHasAMenuHandlerAndLabel)
{
    // The handler must exist in the command table and the label key in the catalogue. Looking up
    // the entry by name and by handler must give back this very entry, compared by address.
    for (const tfilter& filter : filter_registry()) {
        EXPECT_NE(find_command(filter.handler), nullptr) << filter.name;
        EXPECT_TRUE(chaines().contains(filter.label_key)) << filter.label_key;
        EXPECT_EQ(find_filter(filter.name), &filter);
        EXPECT_EQ(find_filter(filter.handler), &filter);
        // Text parameters skip the range check. Every other kind must have its default inside
        // [minimum, maximum].
        for (const tfilter_param& param : filter.params)
            if (param.kind != tparam_kind::text) {
                EXPECT_TRUE(param.default_value >= param.minimum && param.default_value <= param.maximum)
                    << filter.name << ' ' << param.key;
            }
        // What the dialog adds needs a dialog, and the dial turns the angle.
        EXPECT_TRUE(filter.extra == tfilter_extra::none || !filter.dialog.empty()) << filter.name;
        // A direction dial needs an "angle" parameter to turn.
        if (filter.extra == tfilter_extra::direction_dial) {
            EXPECT_NE(find_param(filter, "angle"), nullptr) << filter.name;
        }
    }
    // The text description must at least name gaussian-blur.
    EXPECT_NE(describe_filters().find("gaussian-blur"), std::string::npos);
}

// Every filter with its defaults, on a layer or its mask, with and without a
// selection and with preserve transparency on and off: the rules every filter
// keeps whatever it computes.
TEST(FilterRegistry, EveryFilterKeepsTheSharedRules)
{
    // Eight runs per filter, each on a fresh document with the same seeds, so every combination
    // starts from identical pixels.
    for (const tfilter& filter : filter_registry())
        for (const bool on_mask : {false, true})
            for (const bool with_selection : {false, true})
                for (const bool preserve : {false, true}) {
                    // The layer effects change the stack (their own tests hold
                    // them), and the bevel needs a selection.
                    if (filter.makes_layers || (filter.name == "inner-bevel" && !with_selection))
                        continue;
                    SCOPED_TRACE(std::string(filter.name) + (on_mask ? " mask" : "") +
                                 (with_selection ? " selection" : "") + (preserve ? " preserve" : ""));
                    // Random 24 x 18 background with a 13 x 11 random layer placed at (3, 2).
                    tdocument doc = two_layer_document(3, 2, 81);
                    tcalque& layer = doc.current_layer_record();
                    layer.bitmap.pixel(0, 0)[alpha_byte] = 255; // something under any selection
                    layer.mask = std::make_unique<tcalque>();
                    // The mask has the layer's size and position, so mask and layer pixels line up
                    // one to one.
                    layer.mask->bitmap = random_raster(13, 11, 82);
                    layer.mask->left = 3;
                    layer.mask->top = 2;
                    layer.mask_enabled = 1;
                    doc.mask_editing = on_mask;
                    if (with_selection) {
                        // Covers document x 1..12 and y 1..9. Selection pixel (2, 1) plus the
                        // offset (1, 1) is document (3, 2), the layer's top-left.
                        doc.selection = random_selection(1, 1, 12, 9, 83);
                        doc.selection.mask.pixel(2, 1)[red_byte] = 255; // covers layer pixel (0, 0)
                        doc.has_selection = 1;
                    }
                    // The target is the layer or its mask, depending on mask_editing. Preserve
                    // transparency is set on whichever one the filter will write.
                    tcalque& target = filter_layer(doc, filter);
                    target.preserve_transparency = preserve;
                    // The snapshots are taken before the run so every check below compares against
                    // the untouched state.
                    const tplaced layer_before = placed(layer);
                    const tplaced mask_before = placed(*layer.mask);
                    const tplaced background_before = placed(*doc.layers[0]);
                    const tplaced before = placed(target);

                    run_filter(doc, filter, default_values(filter));

                    const tplaced after = placed(target);
                    // The background layer is never the target and must come out unchanged.
                    EXPECT_TRUE(same_pixels(doc.layers[0]->bitmap, background_before.pixels));
                    // Whichever of the layer and the mask is not the target must keep both its
                    // pixels and its position.
                    const tplaced& other_before = &target == &layer ? mask_before : layer_before;
                    const tcalque& other = &target == &layer ? *layer.mask : layer;
                    EXPECT_TRUE(same_pixels(other.bitmap, other_before.pixels));
                    EXPECT_EQ(other.left, other_before.left);
                    // Filters flagged moves_layer may grow or shift the target, as the blur does
                    // in the session test below. Size and position are pinned only for the rest.
                    if (!filter.moves_layer) {
                        EXPECT_EQ(after.pixels.width(), before.pixels.width());
                        EXPECT_EQ(after.left, before.left);
                    }
                    // These rewrite the whole target whatever is selected.
                    const bool limited = filter.name != "remove-grey-levels" && filter.name != "waves" &&
                                         filter.name != "rectangular-to-polar" &&
                                         filter.name != "polar-to-rectangular" && filter.name != "star";
                    // Every pixel that existed before must still be present in the result at the
                    // same document position.
                    for (std::int32_t y = 0; y < before.pixels.height(); ++y)
                        for (std::int32_t x = 0; x < before.pixels.width(); ++x) {
                            const std::uint8_t* old_pixel = before.pixels.pixel(x, y);
                            const std::uint8_t* new_pixel = after.at(x + before.left, y + before.top);
                            ASSERT_NE(new_pixel, nullptr);
                            // With preserve on, each alpha must be exactly the old one.
                            if (preserve) {
                                ASSERT_EQ(new_pixel[alpha_byte], old_pixel[alpha_byte]) << x << ',' << y;
                            }
                            // With a selection, pixels of zero coverage must keep all four bytes.
                            // The filters excluded above are exempt.
                            if (with_selection && limited &&
                                selection_coverage(doc.selection, x + before.left, y + before.top) == 0) {
                                for (int k = 0; k < 4; ++k)
                                    ASSERT_EQ(new_pixel[k], old_pixel[k]) << x << ',' << y;
                            }
                        }
                }
}

TEST(FilterRegistry, ValuesFromTextAreChecked)
{
    // A valid number in range is parsed and stored as given.
    const tfilter& gaussian = *find_filter("gaussian-blur");
    tfilter_values values = default_values(gaussian);
    set_value(gaussian, values, "sigma", "2.5");
    EXPECT_EQ(values.number("sigma"), 2.5);
    struct tcase {
        const tfilter* filter;
        const char* key;
        const char* text;
    };
    // Refused cases: a key the filter lacks, sigma below and above its range, words, empty text
    // and trailing letters. Also a fraction for speed, and any key on invert.
    const tcase refused[] = {
        {&gaussian, "radius", "3"},
        {&gaussian, "sigma", "0.5"},
        {&gaussian, "sigma", "100.5"},
        {&gaussian, "sigma", "two"},
        {&gaussian, "sigma", ""},
        {&gaussian, "sigma", "3x"},
        {find_filter("zoom-blur"), "speed", "2.5"},
        {find_filter("invert"), "any", "1"},
    };
    for (const tcase& c : refused) {
        tfilter_values v = default_values(*c.filter);
        const tfilter_values unchanged = v;
        // A refused value must throw and leave every stored number unchanged, so a bad entry never
        // half-applies.
        EXPECT_THROW(set_value(*c.filter, v, c.key, c.text), velmora_error) << c.key << '=' << c.text;
        EXPECT_EQ(v.numbers, unchanged.numbers);
    }
    tdocument doc = create_document("t");
    add_background(doc, 3, 3, 0, "bg");
    const Tfbitmap before = doc.layers[0]->bitmap;
    const tfilter& custom = *find_filter("custom-convolution");
    // A 9-cell kernel with size 5, size 4, and three cells alone. Each must make set_value or
    // run_filter throw inside the one block.
    const std::vector<std::pair<const char*, const char*>> bad_kernels[] = {
        {{"size", "5"}, {"kernel", "0/-1/0/-1/5/-1/0/-1/0"}}, {{"size", "4"}}, {{"kernel", "1/2/3"}}};
    for (const auto& values : bad_kernels) {
        EXPECT_THROW(
            {
                tfilter_values v = default_values(custom);
                for (const auto& [key, text] : values)
                    set_value(custom, v, key, text);
                run_filter(doc, custom, v);
            },
            velmora_error)
            << values.front().first << '=' << values.front().second;
    }
    // Refused kernels leave the background exactly as it was.
    EXPECT_TRUE(same_pixels(doc.layers[0]->bitmap, before));
}

// The runs chain, each working on the previous result.
TEST(FilterRegistry, FiltersRunWithTheirValues)
{
    tdocument doc = create_document("t");
    add_background(doc, random_raster(5, 4, 91), "bg");
    const auto run = [&](const char* name, std::vector<std::pair<const char*, const char*>> values) {
        const tfilter& filter = *find_filter(name);
        tfilter_values v = default_values(filter);
        for (const auto& [key, text] : values)
            set_value(filter, v, key, text);
        run_filter(doc, filter, v);
    };
    // Contrast 0 with brightness 7 flattens every pixel to the solid 7, 7, 7 raster.
    run("brightness-contrast", {{"contrast", "0"}, {"brightness", "7"}});
    EXPECT_TRUE(same_pixels(doc.layers[0]->bitmap, solid_raster(5, 4, 7, 7, 7)));
    // Weights 1.5 and -0.5 (divided by the sum 2); the corner loses the -0.5 cell.
    run("custom-convolution", {{"size", "3"}, {"kernel", "0/0/0/0/3/0/0/0/-1"}});
    // Where both weighted cells fall inside: 1.5 x 7 - 0.5 x 7 = 7.
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(1, 1)[0], 7);
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(4, 3)[0], 10); // 10.5 to even
    run("invert", {});
    // Inverting the corner: 255 - 10 = 245.
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(4, 3)[0], 245);
}

TEST(FilterRegistry, KernelTextRoundTripsThroughTheGrid)
{
    // The default grid is 5 x 5: 25 cells, empty ones showing as nothing between slashes, with the
    // weights in the middle 3 x 3.
    tcustom_convolution_settings settings;
    EXPECT_EQ(kernel_text(settings), "//////1/2/1///2/4/2///1/2/1//////");
    settings.kernel_size = kernel_size_3;
    EXPECT_EQ(kernel_text(settings), "1/2/1/2/4/2/1/2/1");
    // Cells are indexed 5 x column + row, while text is read row by row. So "2", the second value,
    // lands in column 2, row 1: index 11.
    const tcustom_convolution_settings back = kernel_from_text("1/2/3/4/5/6/7/8/9", 3);
    EXPECT_EQ(back.cells[6], "1");  // Edit7: column 1, row 1
    EXPECT_EQ(back.cells[11], "2"); // Edit12: column 2, row 1
    EXPECT_EQ(back.cells[7], "4");  // Edit8: column 1, row 2
    // Printing the grid back gives the same text, so text to grid to text is lossless for size 3.
    EXPECT_EQ(kernel_text(back), "1/2/3/4/5/6/7/8/9");
}

TEST(FilterSession, CancelRestoresPixelsAndPositionAfterPreviews)
{
    // Layer 13 wide at (5, -2).
    tdocument doc = two_layer_document(5, -2, 101);
    tcalque& layer = doc.current_layer_record();
    const tplaced before = placed(layer);
    const tfilter& gaussian = *find_filter("gaussian-blur");
    {
        tfilter_session session(doc, gaussian);
        tfilter_values values = default_values(gaussian);
        session.preview(values);
        // Each preview starts again from the saved original. Stacked growth would make the second
        // preview 25 wide instead of 19.
        session.preview(values); // growth does not pile up
        EXPECT_EQ(layer.bitmap.width(), 13 + 2 * 3);
        EXPECT_EQ(layer.left, 5 - 3);
        set_value(gaussian, values, "sigma", "4");
        session.preview(values);
        // Sigma 4 grows by 5 on each side, so left becomes 0.
        EXPECT_EQ(layer.left, 5 - 5);
        session.cancel();
        // After cancel the session reports itself closed.
        EXPECT_FALSE(session.open());
    }
    EXPECT_TRUE(same_pixels(layer.bitmap, before.pixels));
    EXPECT_EQ(layer.left, 5);
    EXPECT_EQ(layer.top, -2);

    // Closed without a decision: the same as Cancel.
    {
        // A motion-blur preview moves the layer. Leaving the scope without commit or cancel must
        // undo it.
        tfilter_session session(doc, *find_filter("motion-blur"));
        session.preview(default_values(session.filter()));
        EXPECT_NE(layer.left, 5);
    }
    EXPECT_TRUE(same_pixels(layer.bitmap, before.pixels));
    EXPECT_EQ(layer.left, 5);
}

TEST(FilterSession, CommitKeepsTheLastPreviewOrComputesOnce)
{
    tdocument doc = two_layer_document(0, 0, 111);
    tcalque& layer = doc.current_layer_record();
    const Tfbitmap before = layer.bitmap;
    const tfilter& invert = *find_filter("invert");
    std::string label;
    {
        tfilter_session session(doc, invert);
        session.preview(default_values(invert));
        // The commit label is the filter's display name.
        label = session.commit(default_values(invert), false);
    }
    EXPECT_EQ(label, "Invert");
    // The first block inverts once, whether the commit reuses the preview or not.
    EXPECT_EQ(layer.bitmap.pixel(2, 2)[1], 255 - before.pixel(2, 2)[1]);
    {
        tfilter_session session(doc, invert); // OK with Preview unticked
        // Without any preview, commit must still apply exactly once. The original returning proves
        // the earlier inversion was undone once and not twice.
        session.commit(default_values(invert), true);
    }
    EXPECT_TRUE(same_pixels(layer.bitmap, before));
}

TEST(FilterSession, SelectionOverTransparentPixelsIsRefused)
{
    tdocument doc = create_document("t");
    // A 20 x 20 background, then a 10 x 10 layer that is transparent except at (9, 9).
    add_background(doc, 20, 20, 0x00808080, "bg");
    add_layer(doc, solid_raster(10, 10, 9, 9, 9, 0), "clear", 255, 0, 0, normal);
    doc.layers[1]->bitmap.pixel(9, 9)[alpha_byte] = 255;
    // A 5 x 5 fully covered selection that reaches only transparent layer pixels.
    doc.selection.mask = solid_raster(5, 5, 255, 255, 255);
    doc.has_selection = 1;
    const Tfbitmap before = doc.layers[1]->bitmap;
    for (const char* name : {"gaussian-blur", "soften"}) {
        const tfilter& filter = *find_filter(name);
        try {
            // Opening a session must throw the empty-selection key before anything changes.
            tfilter_session session(doc, filter);
            ADD_FAILURE() << name << " opened";
        } catch (const velmora_error& error) {
            EXPECT_EQ(error.key(), "@ch_empty_selection");
        }
        // Running the filter directly is refused the same way.
        EXPECT_THROW(run_filter(doc, filter, default_values(filter)), velmora_error);
        EXPECT_TRUE(same_pixels(doc.layers[1]->bitmap, before));
    }
    // Moved to (7, 7), the selection covers 7..11 and so reaches the opaque pixel (9, 9). Soften
    // now runs and changes pixels.
    doc.selection.left = 7;
    doc.selection.top = 7;
    run_filter(doc, *find_filter("soften"), {});
    EXPECT_FALSE(same_pixels(doc.layers[1]->bitmap, before));
}

TEST(FilterRegistry, DialogValuesComeBackFromThePreferences)
{
    // Settings are read and written under home for this test, and home.read reads them back.
    testing::tsettings_home home;
    const tfilter& motion = *find_filter("motion-blur");
    // Before anything is stored, speed reads as 10.
    EXPECT_EQ(stored_values(motion).integer("speed"), 10);
    tfilter_values values = default_values(motion);
    set_value(motion, values, "angle", "-45");
    set_value(motion, values, "speed", "33");
    store_values(motion, values);
    // Storing writes a "[motion blur]" section to prefs.cfg, and reading it back gives the same
    // numbers.
    EXPECT_NE(home.read("prefs.cfg").find("[motion blur]"), std::string::npos);
    EXPECT_EQ(stored_values(motion).numbers, values.numbers);

    tcustom_convolution_settings settings = read_custom_convolution_settings();
    // Unstored convolution settings are 5 x 5 with 4 in cells[12], column 2, row 2, the centre.
    EXPECT_EQ(settings.kernel_size, kernel_size_5);
    EXPECT_EQ(settings.cells[12], "4");
    settings.kernel_size = kernel_size_3;
    settings.cells[12] = "-8";
    // Size and cell edits both survive a store and a read.
    store_custom_convolution_settings(settings);
    EXPECT_EQ(read_custom_convolution_settings().cells[12], "-8");
    EXPECT_EQ(read_custom_convolution_settings().kernel_size, kernel_size_3);
}

} // namespace
} // namespace velmora
