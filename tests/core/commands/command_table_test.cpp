/*
 * Checks the command table as a whole. It tests the shape of the entries: captions, parents listed
 * before children, no repeated component or handler, and lookup by handler or alias. It tests that
 * document commands have unique aliases and are described, and that each rule maps document states
 * to allow or refuse. It then runs every document command on three fixture documents.
 * `fingerprint` turns a document into a string of everything a command may change, so one string
 * comparison before and after catches any side effect. Later tests check refusals of bad
 * arguments, combining saved selections and strokes.
 */
#include "core/commands/command_table.h"

#include "../shell/settings_home.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/filters/filter_registry.h"
#include "core/selection/selection.h"
#include "core/selection/selection_commands.h"
#include "core/shell/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace velmora {
namespace {

TEST(CommandTable, EveryEntryHasACaptionAndParentsComeFirst)
{
    // Every entry that names a component must have a caption row in this window table.
    const twindow_table* captions = window_table("Form1");
    ASSERT_NE(captions, nullptr);
    std::set<std::string_view> seen, handlers;
    for (const tcommand& command : command_table()) {
        // Entries without a component may have no parent or shortcut; they take no part in the
        // ordering checks.
        if (command.component.empty()) {
            EXPECT_TRUE(command.parent.empty() && command.shortcut.empty()) << command.alias;
            continue;
        }
        // A parent must already have been seen, so the table lists parents before their children.
        EXPECT_TRUE(command.parent.empty() || seen.count(command.parent)) << command.component;
        // `insert` returns false for a repeat, so any component named twice fails here.
        EXPECT_TRUE(seen.insert(command.component).second) << "twice: " << command.component;
        if (!command.handler.empty()) {
            EXPECT_TRUE(handlers.insert(command.handler).second) << "twice: " << command.handler;
        }
        bool has_caption = false;
        // A plain scan of the caption rows for this component.
        for (const auto& row : captions->rows())
            has_caption |= row.component == command.component;
        EXPECT_TRUE(has_caption) << command.component;
    }
    EXPECT_EQ(find_command("Quittr1Click")->shortcut, "Ctrl+Q");
    EXPECT_EQ(find_command("mergedownClick")->shortcut, "Ctrl+E");
    // Lookup by alias and by handler must give the very same entry.
    EXPECT_EQ(find_command("merge-down"), find_command("mergedownClick"));
    EXPECT_EQ(find_command("NoSuchClick"), nullptr);
}

TEST(CommandTable, DocumentCommandsAreNamedOnceAndDescribed)
{
    std::set<std::string_view> aliases;
    const std::string list = describe_commands();
    for (const tcommand& command : command_table()) {
        // Entries without a run function are not document commands and must have no alias or
        // parameters.
        if (!command.run) {
            EXPECT_TRUE(command.alias.empty() && command.params.empty()) << command.handler;
            continue;
        }
        EXPECT_FALSE(command.alias.empty()) << command.handler;
        EXPECT_TRUE(aliases.insert(command.alias).second) << "twice: " << command.alias;
        // An alias may not clash with a filter name, since both are looked up by name.
        EXPECT_EQ(find_filter(command.alias), nullptr) << "a filter has the name " << command.alias;
        // The description lists each command as its alias, two spaces and a parenthesis, and each
        // parameter as four spaces, its key and "=".
        EXPECT_NE(list.find(std::string(command.alias) + "  ("), std::string::npos) << command.alias;
        for (const tcommand_param& param : command.params)
            EXPECT_NE(list.find("    " + std::string(param.key) + "="), std::string::npos) << param.key;
        if (!command.label_key.empty()) {
            // A key that translates to itself counts as untranslated.
            EXPECT_NE(translate(command.label_key), command.label_key) << "untranslated " << command.label_key;
        }
    }
}

TEST(CommandTable, RulesFollowTheDocumentState)
{
    // A default state, used where a rule needs no open image.
    const tcommand_state none;
    tcommand_state one;
    one.image_windows = 1;
    one.layer_count = 1;
    tcommand_state two = one;
    two.image_windows = 2;
    tcommand_state upper = one;
    upper.layer_count = 2;
    upper.current_layer = 1;
    tcommand_state masked = upper;
    masked.current_layer_has_mask = true;
    masked.mask_editing = true;
    tcommand_state edge = one;
    // The cases expect zoom_in refused and zoom_out allowed at zoom index 21.
    edge.zoom_index = 21;
    tcommand_state text = upper;
    text.current_layer_is_text = true;

    const struct {
        tcommand_rule rule;
        // Held by reference; the states are locals that outlive the array.
        const tcommand_state& state;
        bool allowed;
    } cases[] = {
        {tcommand_rule::always, none, true},
        {tcommand_rule::image, none, false},
        {tcommand_rule::image, one, true},
        {tcommand_rule::several_images, one, false},
        {tcommand_rule::several_images, two, true},
        {tcommand_rule::modified, one, false},
        {tcommand_rule::selection, one, false},
        {tcommand_rule::several_layers, one, false},
        {tcommand_rule::several_layers, upper, true},
        {tcommand_rule::upper_layer, one, false},
        {tcommand_rule::upper_layer, upper, true},
        {tcommand_rule::upper_layer_without_mask, upper, true},
        {tcommand_rule::upper_layer_without_mask, masked, false},
        {tcommand_rule::upper_layer_with_mask, masked, true},
        {tcommand_rule::text_layer, upper, false},
        {tcommand_rule::text_layer, text, true},
        {tcommand_rule::not_mask_editing, masked, false},
        {tcommand_rule::not_mask_editing, upper, true},
        {tcommand_rule::zoom_in, one, true},
        {tcommand_rule::zoom_in, edge, false},
        {tcommand_rule::zoom_out, edge, true},
        {tcommand_rule::zoom_out, none, false},
        {tcommand_rule::can_undo, one, false},
        {tcommand_rule::several_history_entries, one, false},
    };
    // `modified`, `selection`, `can_undo` and `several_history_entries` are refused on `one`
    // because those fields stay at their defaults there.
    for (const auto& c : cases)
        EXPECT_EQ(command_allowed(c.rule, c.state), c.allowed) << int(c.rule);
}

// Everything a command may change, written out, so that two documents
// compare by what a user could see or save.
std::string fingerprint(const tdocument& doc)
{
    // The layout only has to be the same for two equal documents; it is compared and never read
    // back.
    std::ostringstream out;
    // Writes the size, then each row from its first pixel, four bytes per pixel, so only the
    // pixels themselves enter the string.
    const auto pixels = [&](const Tfbitmap& bitmap) {
        out << bitmap.width() << 'x' << bitmap.height() << ':';
        for (std::int32_t y = 0; y < bitmap.height(); ++y)
            out.write(reinterpret_cast<const char*>(bitmap.pixel(0, y)), std::streamsize(bitmap.width()) * 4);
    };
    // Name, place, opacity, blend mode and flags, then pixels and any mask, for each layer in
    // order.
    for (const auto& layer : doc.layers) {
        out << layer->name << '|' << layer->left << ',' << layer->top << '|' << layer->opacity << '|'
            << int(layer->blend_mode) << int(layer->visible) << int(layer->preserve_transparency)
            << int(layer->mask_enabled) << int(layer->selected) << '|';
        pixels(layer->bitmap);
        if (layer->mask)
            pixels(layer->mask->bitmap);
    }
    // The document's own state: current layer, mask editing, the live selection with its place and
    // mask, and the saved selections.
    out << doc.current_layer << int(doc.mask_editing) << int(doc.has_selection) << doc.selection.left << ','
        << doc.selection.top;
    pixels(doc.selection.mask);
    for (const auto& saved : doc.saved_selections)
        pixels(saved->mask);
    out << '|' << doc.path_count;
    // Only the first `path_count` points are part of the path.
    for (std::int32_t i = 0; i < doc.path_count; ++i)
        out << ' ' << doc.path_points[std::size_t(i)].x << ',' << doc.path_points[std::size_t(i)].y;
    return out.str();
}

// A bitmap of one colour, with channels given in blue, green, red, alpha order.
Tfbitmap filled(std::int32_t width, std::int32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    Tfbitmap bitmap(width, height);
    bitmap.fill_pixels(b, g, r, a);
    return bitmap;
}

// A lone background, nothing selected.
tdocument plain_document()
{
    tdocument doc = create_document("plain");
    add_background(doc, 6, 4, 0x336699, "Background");
    return doc;
}

// A Normal layer over the background, current, without a mask.
tdocument two_layer_document()
{
    tdocument doc = create_document("two layers");
    add_background(doc, 6, 4, 0x336699, "Background");
    add_layer(doc, filled(3, 2, 0, 0, 255, 255), "Red", 200, 1, 1, normal);
    return doc;
}

// Three layers, the top one (Multiply) current with a mask; a saved selection and a
// smaller live one.
tdocument layered_document()
{
    // Built to let as many commands as possible act: three layers, a mask, a saved selection, a
    // live selection and a path.
    tdocument doc = create_document("layered");
    add_background(doc, 6, 4, 0x336699, "Background");
    add_layer(doc, filled(3, 2, 0, 0, 255, 255), "Red", 200, 1, 1, normal);
    add_layer(doc, filled(4, 3, 40, 200, 90, 160), "Green", 128, 2, 0, multiply);
    // Makes the layer's pixels unequal, so turning or flipping it changes the fingerprint.
    doc.layers[2]->bitmap.pixel(0, 0)[blue_byte] = 0; // so that turns and flips show
    // The mask goes on the current layer, the top one.
    create_layer_mask(doc);
    select_all(doc);
    // Saves the whole-image selection, so saved selection 1 exists before the live one is
    // narrowed.
    save_selection(doc);
    // The live selection becomes the red layer's pixels, smaller than the image.
    get_selection_from_layer(doc, *doc.layers[1]);
    // A closed triangle, for the path's conversions.
    doc.path_count = 10;
    const tpath_point corners[] = {{0, 0}, {5, 0}, {5, 3}, {0, 0}};
    for (std::size_t i = 0; i < 10; ++i)
        doc.path_points[i] = corners[(i + 1) / 3];
    return doc;
}

// Values for commands whose defaults would leave these documents as they are.
const std::map<std::string_view, std::vector<std::pair<std::string, std::string>>> example_values = {
    {"select-layer", {{"index", "0"}}},
    {"move-layer", {{"to", "1"}}},
    {"offset-layers", {{"dx", "1"}}},
    {"move-pixels", {{"dy", "-1"}}},
    {"move-outline", {{"dx", "1"}}},
    {"opacity", {{"value", "10"}}},
    {"blend-mode", {{"mode", "screen"}}},
    {"visibility", {{"visible", "0"}}},
    {"layer-options", {{"name", "Renamed"}, {"left", "-2"}}},
    {"load-selection", {{"index", "1"}, {"operation", "subtract"}}},
    {"stroke", {{"points", "1/1;4/2"}, {"colour", "00ff00"}, {"size", "2"}}},
    {"path", {{"points", "1/1;4/1;4/3;1/1"}}},
    {"stroke-path", {{"colour", "000000"}, {"size", "2"}}},
    {"resize", {{"width", "3"}}},
    {"transform", {{"angle", "90"}}},
    {"text", {{"text", "Hi"}}},
};

TEST(CommandTable, EveryDocumentCommandRunsWhereItsRuleAllowsAndOnlyThere)
{
    const testing::tsettings_home home;
    // Each fixture is a function, so every command starts on a fresh document.
    constexpr tdocument (*fixtures[])() = {plain_document, two_layer_document, layered_document};
    for (const tcommand& command : command_table()) {
        if (!command.run)
            continue;
        const std::string name(command.alias);
        tcommand_args args(name);
        if (const auto values = example_values.find(command.alias); values != example_values.end())
            for (const auto& [key, value] : values->second)
                args.set(key, value);
        bool allowed_somewhere = false;
        bool changed_somewhere = false;
        for (const auto fixture : fixtures) {
            tdocument doc = fixture();
            const std::string before = fingerprint(doc);
            // The state is taken from the document itself, so the rule is judged as the program
            // would judge it.
            if (command_allowed(command.rule, document_command_state(doc))) {
                allowed_somewhere = true;
                try {
                    run_command(doc, command, args);
                    // A command only has to change something on one fixture where it is allowed.
                    changed_somewhere |= fingerprint(doc) != before;
                } catch (const velmora_error& error) {
                    // Allowed by its rule but refused by its own check, as merging into
                    // Multiply is: still nothing may change.
                    EXPECT_EQ(fingerprint(doc), before)
                        << name << " refused (" << error.what() << ") but changed " << doc.file_name;
                }
            } else {
                // Where the rule refuses, the command must throw, and its message must contain the
                // rule's requirement text.
                try {
                    run_command(doc, command, args);
                    ADD_FAILURE() << name << " ran on " << doc.file_name << " against its rule";
                } catch (const velmora_error& error) {
                    EXPECT_NE(std::string(error.what()).find(rule_requirement(command.rule)), std::string::npos)
                        << name << ": " << error.what();
                }
                // Checked whether or not the command threw.
                EXPECT_EQ(fingerprint(doc), before) << name << " changed " << doc.file_name << " while refusing";
            }
        }
        EXPECT_TRUE(allowed_somewhere) << name << " is allowed on no fixture";
        EXPECT_TRUE(changed_somewhere) << name << " changed nothing";
    }
}

// Throws `std::logic_error` for an unknown name, so an `EXPECT_THROW` for `velmora_error` can't
// pass on a misspelt command.
void run(tdocument& doc, std::string_view name, std::vector<std::pair<std::string, std::string>> values = {})
{
    const tcommand* command = find_command(name);
    if (!command)
        throw std::logic_error("no command " + std::string(name));
    tcommand_args args{std::string(name)};
    for (auto& [key, value] : values)
        args.set(std::move(key), std::move(value));
    run_command(doc, *command, args);
}

TEST(CommandTable, RefusalsChangeNothing)
{
    const testing::tsettings_home home;
    tdocument doc = layered_document();
    // One document serves every case, so a change left by any refusal would also break the checks
    // after it.
    const std::string before = fingerprint(doc);
    const struct {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> values;
    } refused[] = {
        {"opacity", {{"value", "300"}}},
        {"layer-options", {{"colour", "1"}}},
        {"layer-options", {{"name", "X"}, {"opacity", "-1"}}},
        {"blend-mode", {{"mode", "dodge"}}},
        {"select-layer", {{"index", "3"}}},
        {"move-layer", {{"from", "0"}}},
        {"visibility", {{"index", "0"}}},
        {"load-selection", {{"index", "2"}}},
        {"load-selection", {{"operation", "xor"}}},
        {"load-selection", {{"operation", "4"}}},
        {"select-all", {{"size", "2"}}},
        {"stroke", {{"tool", "7"}, {"points", "1/1"}, {"size", "500"}}},
        {"stroke", {{"tool", "10"}, {"points", "1/1"}}},
        {"stroke", {{"points", "1/1"}, {"colour", "red"}}},
        {"stroke", {{"points", "1;1"}}},
        {"stroke", {{"points", "1/1"}, {"shape", "star"}}},
        {"stroke", {}},
        {"stroke", {{"points", "1/1"}, {"pressure", "3"}}},
        {"Soften1Click", {}}, // a filter: the filter registry runs it
        {"Tile1Click", {}},   // the editor's own
    };
    for (const auto& c : refused) {
        // Each bad value must throw and leave the fingerprint as it was.
        EXPECT_THROW(run(doc, c.name, c.values), velmora_error) << c.name;
        EXPECT_EQ(fingerprint(doc), before) << c.name;
    }
    // Merging into a layer that is not Normal would change the picture.
    run(doc, "select-layer", {{"index", "1"}});
    run(doc, "blend-mode", {{"mode", "multiply"}});
    // The green layer is Multiply too, so only the layer below decides the refusal.
    run(doc, "select-layer", {{"index", "2"}});
    try {
        run(doc, "merge-down");
        ADD_FAILURE() << "merged into a Multiply layer";
    } catch (const velmora_error& error) {
        // The refusal is told apart from others by its error key.
        EXPECT_EQ(error.key(), "@ch_merge_2_layers_imply_normal_blend_mode");
    }
    // The merge left all three layers.
    EXPECT_EQ(doc.layers.size(), 3u);
}

TEST(CommandTable, SelectCommandsCombineSavedSelections)
{
    tdocument doc = plain_document();
    // Select all, save it as selection 1, then drop the live selection.
    run(doc, "select-all");
    run(doc, "Savetheselection1Click");
    run(doc, "Deselect1Click");
    EXPECT_FALSE(doc.has_selection);
    // Intersecting with no live selection leaves a selection that covers nothing.
    run(doc, "load-selection", {{"index", "1"}, {"operation", "intersect"}});
    EXPECT_TRUE(doc.has_selection); // nothing intersected with the whole image: nothing
    EXPECT_EQ(selection_weight(doc, 3, 3), 0);
    run(doc, "Invert2Click");
    EXPECT_EQ(selection_weight(doc, 3, 3), 255);
    // Loads saved selection 1 with operation 2; from a full live selection this leaves pixel (3,
    // 3) unselected.
    run(doc, "Loadtheselection1Click", {{"operation", "2"}});
    EXPECT_EQ(selection_weight(doc, 3, 3), 0);
    run(doc, "get-selection");
    // The selection comes from the current layer's pixels, and the background is opaque
    // everywhere.
    EXPECT_EQ(selection_weight(doc, 3, 3), 255); // the opaque background
}

TEST(CommandTable, AFilterAfterGetSelectionStaysInside)
{
    tdocument doc = create_document("t");
    add_background(doc, 6, 6, 0xFFFFFF, "Background");
    // A black 2 x 3 layer at (1, 2), which becomes current.
    add_layer(doc, filled(2, 3, 0, 0, 0, 255), "Shape", 255, 1, 2, normal);
    // Selects the shape's pixels, then moves to the background, so the filter runs on a layer
    // other than the one the selection came from.
    run(doc, "get-selection");
    run(doc, "select-layer", {{"index", "0"}});
    run_filter(doc, *find_filter("invert"), default_values(*find_filter("invert")));
    const Tfbitmap& background = doc.layers[0]->bitmap;
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(background.pixel(x, y)[red_byte], x >= 1 && x < 3 && y >= 2 && y < 5 ? 0 : 255) << x << ',' << y;
}

TEST(CommandTable, StrokesPaintThroughTheTools)
{
    tdocument doc = create_document("doc");
    add_background(doc, 32, 32, 0xFFFFFF, "Background");
    run(doc, "stroke", {{"tool", "7"}, {"points", "4/4;28/4"}, {"size", "3"}, {"softness", "0"}, {"colour", "ff0000"}});
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(16, 4)[red_byte], 255);
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(16, 4)[green_byte], 0);
    run(doc, "stroke", {{"tool", "9"}, {"points", "0/10;31/10"}, {"antialias", "0"}});
    // A second tool across row 10 without antialiasing leaves green at 0 at x 20.
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(20, 10)[green_byte], 0);
}

} // namespace
} // namespace velmora
