#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// When a menu command can be used, judged as its menu opens.
enum class tcommand_rule : std::uint8_t {
    always,
    image,                    // an image window is open
    several_images,           // more than one
    modified,                 // the active document has unsaved changes
    selection,                // the active document has a selection
    saved_selections,         // ... has saved selections
    not_mask_editing,         // an image, and its layer mask is not being painted
    several_layers,           // an image with more than one layer
    upper_layer,              // the current layer is above the background
    upper_layer_without_mask, // ... and has no mask
    upper_layer_with_mask,    // ... and has one
    text_layer,               // the current layer keeps its text
    layer_or_selection,       // an upper layer or a selection, the layer itself being edited
    can_undo,
    can_redo,
    several_history_entries,
    zoom_in,            // an image below the largest zoom
    zoom_out,           // an image above the smallest zoom
    clipboard_picture,  // the clipboard holds a picture
    paste_as_layer,     // ... and an image is open
    paste_in_selection, // ... which has a selection and no mask being edited
};

// What the rules look at.
struct tcommand_state {
    int image_windows = 0;
    bool modified = false;
    bool has_selection = false;
    bool has_saved_selections = false;
    int layer_count = 0;
    int current_layer = 0;
    bool current_layer_has_mask = false;
    bool current_layer_is_text = false;
    bool mask_editing = false;
    int zoom_index = 11;
    bool can_undo = false;
    bool can_redo = false;
    int history_entries = 0;
    bool clipboard_picture = false;
};

bool command_allowed(tcommand_rule rule, const tcommand_state& state);
// What a rule asks for, as the command line explains a refusal: "needs a
// current layer above the background".
std::string_view rule_requirement(tcommand_rule rule);
// The state of one open document, as its window would report it (history
// aside: the document does not hold it).
tcommand_state document_command_state(const tdocument& doc);

// Runs on a document without any window; throws velmora_error with the
// catalogue's message when it refuses, having changed nothing.
using tcommand_run = void (*)(tdocument& doc, const tcommand_args& args);

// One command: `component` names its menu item (its caption comes from the
// main window's translation table under that name; empty for commands only
// palettes and the command line offer), `parent` the menu it sits in (empty
// for the top menus), `handler` the command it runs (empty for a submenu),
// `alias` its command-line name, `shortcut` in the portable text form
// ("Ctrl+Shift+S"; more than one separated by "; ", the first shown in the
// menu), `label_key` the history step it records (empty: none).
// A document command has `run`; the editor's own commands (windows,
// palettes, files, history) have none and are handled by the main window;
// filters are rows of the filter registry under the same handler.
struct tcommand {
    std::string_view component = {};
    std::string_view parent = {};
    std::string_view handler = {};
    std::string_view alias = {};
    std::string_view shortcut = {};
    tcommand_rule rule = tcommand_rule::always;
    bool checkable = false;
    std::string_view label_key = {};
    std::span<const tcommand_param> params = {};
    tcommand_run run = nullptr;
};

// Every command, menus in menu order (a parent before its children), then
// those outside the menus.
std::span<const tcommand> command_table();

// The entry with this handler or alias, or none.
const tcommand* find_command(std::string_view handler_or_alias);
// The readable name: the alias, or the handler for a row without one.
std::string_view command_name(const tcommand& command);

// Runs a document command: refuses, changing nothing, a row without `run`,
// a parameter it does not declare, and a document its rule does not allow
// (the message says what the rule needs). Records nothing: the caller
// records `label_key` when it keeps history.
void run_command(tdocument& doc, const tcommand& command, const tcommand_args& args);

// One block per document command for the command line's list: name,
// handler, caption, then each parameter with its range and default.
std::string describe_commands();

} // namespace velmora
