/*
 * Holds the table of every menu item and document command, and decides when each one may be used.
 * A row is built by `submenu` or `item`, and `runs` or `unlisted` turn it into a document command
 * with an alias, a history label, a run function and its parameters. `command_allowed` tests a
 * row's rule against a `tcommand_state`, and `document_command_state` builds that state from a
 * single document. `run_command` checks in order that the row has a run function, that the
 * parameter keys are declared, and that the rule allows the document; only then does it call the
 * row's function. `find_command` and `describe_commands` scan the same static array, the second
 * one writing the command-line listing with captions from the "Form1" window table.
 */
#include "core/commands/command_table.h"

#include "core/commands/clipboard_commands.h"
#include "core/commands/edit_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/commands/layer_commands.h"
#include "core/commands/move_commands.h"
#include "core/commands/transform_command.h"
#include "core/commands/select_commands.h"
#include "core/commands/stroke_command.h"
#include "core/commands/text_command.h"
#include "core/document/error.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>

namespace velmora {

bool command_allowed(tcommand_rule rule, const tcommand_state& s)
{
    // Every rule except always, several_images and clipboard_picture requires this, and
    // several_images implies it because more than one window means at least one.
    const bool image = s.image_windows > 0;
    // Layer index 0 is the background, so a current index above 0 means an upper layer; with no
    // image open this stays false whatever current_layer holds.
    const bool upper = image && s.current_layer > 0;
    switch (rule) {
    case tcommand_rule::always: return true;
    case tcommand_rule::image: return image;
    case tcommand_rule::several_images: return s.image_windows > 1;
    case tcommand_rule::modified: return image && s.modified;
    case tcommand_rule::selection: return image && s.has_selection;
    case tcommand_rule::saved_selections: return image && s.has_saved_selections;
    case tcommand_rule::not_mask_editing: return image && !s.mask_editing;
    case tcommand_rule::several_layers: return image && s.layer_count > 1;
    case tcommand_rule::upper_layer: return upper;
    case tcommand_rule::upper_layer_without_mask: return upper && !s.current_layer_has_mask;
    case tcommand_rule::upper_layer_with_mask: return upper && s.current_layer_has_mask;
    case tcommand_rule::text_layer: return image && s.current_layer_is_text;
    // Mask editing refuses this rule even when a selection exists. For example, an upper current
    // layer with mask_editing true gives (true || …) && false, which is false.
    case tcommand_rule::layer_or_selection: return (upper || (image && s.has_selection)) && !s.mask_editing;
    case tcommand_rule::can_undo: return image && s.can_undo;
    case tcommand_rule::can_redo: return image && s.can_redo;
    case tcommand_rule::several_history_entries: return image && s.history_entries > 1;
    // Zoom-in is allowed up to and including index 20, and zoom-out needs an index above 1. With
    // the state's default index of 11, both are allowed; an index of 21 refuses zoom-in and an
    // index of 1 refuses zoom-out.
    case tcommand_rule::zoom_in: return image && s.zoom_index <= 20;
    case tcommand_rule::zoom_out: return image && s.zoom_index > 1;
    // This rule needs no image, so pasting as a new image works with no window open, while
    // paste_as_layer adds the image requirement.
    case tcommand_rule::clipboard_picture: return s.clipboard_picture;
    case tcommand_rule::paste_as_layer: return image && s.clipboard_picture;
    case tcommand_rule::paste_in_selection: return image && s.clipboard_picture && s.has_selection && !s.mask_editing;
    }
    // This is reached only for a value outside the enumerators, which then refuses the command.
    return false;
}

// Each text completes the refusal that `run_command` builds after the quoted name, for example
// "'crop' needs a selection". Keep every text in step with the matching case of `command_allowed`.
std::string_view rule_requirement(tcommand_rule rule)
{
    switch (rule) {
    case tcommand_rule::always: return "runs at any time";
    case tcommand_rule::image: return "needs an image";
    case tcommand_rule::several_images: return "needs more than one image";
    case tcommand_rule::modified: return "needs unsaved changes";
    case tcommand_rule::selection: return "needs a selection";
    case tcommand_rule::saved_selections: return "needs a saved selection";
    case tcommand_rule::not_mask_editing: return "needs the layer itself, not its mask, being edited";
    case tcommand_rule::several_layers: return "needs more than one layer";
    case tcommand_rule::upper_layer: return "needs a current layer above the background";
    case tcommand_rule::upper_layer_without_mask: return "needs a current layer above the background without a mask";
    case tcommand_rule::upper_layer_with_mask: return "needs a current layer above the background with a mask";
    case tcommand_rule::text_layer: return "needs a current text layer";
    case tcommand_rule::layer_or_selection:
        return "needs a current layer above the background or a selection, and no mask being edited";
    case tcommand_rule::can_undo: return "needs a step to undo";
    case tcommand_rule::can_redo: return "needs a step to redo";
    case tcommand_rule::several_history_entries: return "needs more than one step in the history";
    case tcommand_rule::zoom_in: return "needs a zoom below the largest";
    case tcommand_rule::zoom_out: return "needs a zoom above the smallest";
    case tcommand_rule::clipboard_picture: return "needs a picture on the clipboard";
    case tcommand_rule::paste_as_layer: return "needs an image and a picture on the clipboard";
    case tcommand_rule::paste_in_selection:
        return "needs a selection, no mask being edited and a picture on the clipboard";
    }
    // An unknown rule gives an empty text, so the refusal message ends right after the quoted
    // command name.
    return {};
}

tcommand_state document_command_state(const tdocument& doc)
{
    // The undo, redo, history and clipboard fields keep their false or zero defaults because the
    // document does not hold them. Any rule built on them therefore refuses when judged from a
    // document alone.
    tcommand_state state;
    // The document being judged counts as one open image window, so rules that need an image pass,
    // while several_images never does here.
    state.image_windows = 1;
    state.modified = doc.modified;
    state.has_selection = doc.has_selection;
    state.has_saved_selections = !doc.saved_selections.empty();
    state.layer_count = int(doc.layers.size());
    state.current_layer = doc.current_layer;
    // `valid_layer` is tested first so that `&&` skips `current_layer_record` for an out-of-range
    // index, which then reports no mask.
    state.current_layer_has_mask = doc.valid_layer(doc.current_layer) && doc.current_layer_record().mask;
    state.current_layer_is_text = doc.valid_layer(doc.current_layer) && doc.current_layer_record().text.is_text;
    state.mask_editing = doc.mask_editing;
    state.zoom_index = doc.zoom_index;
    return state;
}

namespace {

using enum tcommand_rule;

// A submenu row has no handler and no run function, and its rule applies to the submenu as a
// whole.
constexpr tcommand submenu(std::string_view component, std::string_view parent, tcommand_rule rule = always)
{
    return {.component = component, .parent = parent, .rule = rule};
}

// A menu item; the editor's own command unless `runs` makes it a document command.
constexpr tcommand item(std::string_view component, std::string_view parent, std::string_view handler,
                        std::string_view shortcut = {}, tcommand_rule rule = always, bool checkable = false)
{
    // A plain item has no alias and no run function, so `describe_commands` skips it and
    // `run_command` refuses it as an editor-window command.
    return {.component = component,
            .parent = parent,
            .handler = handler,
            .shortcut = shortcut,
            .rule = rule,
            .checkable = checkable};
}

// A document command: what runs it, under which command-line name, and the
// history step it makes.
tcommand runs(tcommand row, std::string_view alias, std::string_view label_key, tcommand_run run,
              std::span<const tcommand_param> params = {})
{
    // The row is taken by value and returned with the four fields filled in. `params` is kept as a
    // span, so the parameter arrays it views must outlive the table.
    row.alias = alias;
    row.label_key = label_key;
    row.run = run;
    row.params = params;
    return row;
}

// A document command the palettes and the command line offer outside the menus.
tcommand unlisted(std::string_view handler, std::string_view alias, tcommand_rule rule, std::string_view label_key,
                  tcommand_run run, std::span<const tcommand_param> params = {})
{
    // Component and parent are empty, so no caption is found by component and `describe_commands`
    // falls back to the translated label key. When the handler is also empty, `command_name` uses
    // the alias.
    return runs(item({}, {}, handler, {}, rule), alias, label_key, run, params);
}

// Menus are listed in menu order with a parent before its children, followed by the rows outside
// the menus. `find_command` returns the first row whose handler or alias matches, so a repeated
// name reaches only the earlier row.
const std::array commands = {
    // File
    submenu("Fichier1", {}),
    item("Nouvelleimage1", "Fichier1", "Nouvelleimage1Click", "Ctrl+N"),
    item("Ouvirr1", "Fichier1", "Ouvirr1Click", "Ctrl+O"),
    submenu("N1", "Fichier1"),
    submenu("Import1", "Fichier1"),
    item("Slectionnerlasource1", "Import1", "Slectionnerlasource1Click"),
    item("TWAIN1", "Import1", "TWAIN1Click"),
    item("Enregistrer1", "Fichier1", "Enregistrer1Click", "Ctrl+S", modified),
    item("Exporteren1", "Fichier1", "Exporteren1Click", "Ctrl+Shift+S", image),
    item("SavefortheaWeb1", "Fichier1", "SavefortheaWeb1Click", "Ctrl+Shift+W", image),
    submenu("Export1", "Fichier1", image),
    item("ExportTransparentGIF1", "Export1", "ExportTransparentGIF1Click", {}, image),
    item("WindowsIcon1", "Export1", "WindowsIcon1Click", {}, image),
    item("TransparentPNG1", "Export1", "TransparentPNG1Click", {}, image),
    item("Fermer1", "Fichier1", "Fermer1Click", "Ctrl+W", image),
    item("Fermertout1", "Fichier1", "Fermertout1Click", {}, several_images),
    item("Batchconvert1", "Fichier1", "Batchconvert1Click"),
    item("Print1", "Fichier1", "Print1Click", "Ctrl+P", image),
    submenu("Preferences1", "Fichier1"),
    item("Interface1", "Preferences1", "Interface1Click"),
    item("LanguageUnits1", "Preferences1", "LanguageUnits1Click"),
    item("FileAssociations1", "Preferences1", "FileAssociations1Click"),
    item("UndoRedo1", "Preferences1", "UndoRedo1Click"),
    item("Fonts1", "Preferences1", "Fonts1Click"),
    item("VLMSignature1", "Preferences1", "VLMSignature1Click"),
    item("AdvancedSettings1", "Preferences1", "AdvancedSettings1Click"),
    item("Quittr1", "Fichier1", "Quittr1Click", "Ctrl+Q"),
    // Edit
    submenu("Edition1", {}),
    item("Undo1", "Edition1", "Undo1Click", "Ctrl+Z", can_undo),
    item("Redo1", "Edition1", "Redo1Click", "Ctrl+Shift+Z", can_redo),
    item("History1", "Edition1", "History1Click", {}, several_history_entries),
    item("Cut1", "Edition1", "Cut1Click", "Ctrl+X", image),
    item("Copy1", "Edition1", "Copy1Click", "Ctrl+C", image),
    item("CopyMerged1", "Edition1", "CopyMerged1Click", "Ctrl+Shift+C", not_mask_editing),
    submenu("Paste1", "Edition1", clipboard_picture),
    item("Asnewlayer1", "Paste1", "Asnewlayer1Click", "Ctrl+V", paste_as_layer),
    item("Asnewimage1", "Paste1", "Asnewimage1Click", "Ctrl+Shift+V", clipboard_picture),
    item("Inselection1", "Paste1", "Inselection1Click", {}, paste_in_selection),
    runs(item("N1Delete1", "Edition1", "N1Delete1Click", {}, selection), "delete", "@ch_delete_selection",
         delete_command, delete_params),
    runs(item("Fill1", "Edition1", "Fill1Click", {}, image), "fill", "@ch_fill", fill_command, fill_params),
    // Image
    submenu("Imageuiiu1", {}),
    submenu("Adjust1", "Imageuiiu1", image),
    item("Luminosit1", "Adjust1", "Luminosit1Click", {}, image),
    item("Teintes1", "Adjust1", "Teintes1Click", {}, not_mask_editing),
    item("HueSaturationandLightness1", "Adjust1", "HueSaturationandLightness1Click", {}, not_mask_editing),
    item("Desaturate1", "Adjust1", "Desaturate1Click", {}, not_mask_editing),
    item("Invert1", "Adjust1", "Invert1Click", "Ctrl+I", image),
    runs(item("Taille1", "Imageuiiu1", "Taille1Click", {}, image), "resize", "@ch_resize", resize_command,
         resize_params),
    runs(item("Crop1", "Imageuiiu1", "Crop1Click", {}, selection), "crop", "@ch_crop", crop_command, crop_params),
    submenu("Rotate1", "Imageuiiu1", image),
    runs(item("N90horaire1", "Rotate1", "N90horaire1Click", {}, image), "rotate-180", "@ch_rotation180",
         turn_command<tturn::rotate_180, true>),
    runs(item("N90horaire2", "Rotate1", "N90horaire2Click", {}, image), "rotate-90-cw", "@ch_rotation90cw",
         turn_command<tturn::rotate_90_cw, true>),
    runs(item("N90horaire3", "Rotate1", "N90horaire3Click", {}, image), "rotate-90-ccw", "@ch_rotation90ccw",
         turn_command<tturn::rotate_90_ccw, true>),
    runs(item("Libre1", "Rotate1", "Libre1Click", {}, image), "free-rotate", "@ch_free_rotation",
         free_rotate_command<true>, free_rotate_params),
    submenu("Flip1", "Imageuiiu1", image),
    runs(item("Axehorizontal1", "Flip1", "Axehorizontal1Click", {}, image), "flip-horizontal", "@ch_flip_horizontal",
         turn_command<tturn::flip_horizontal, true>),
    runs(item("Axevertical1", "Flip1", "Axevertical1Click", {}, image), "flip-vertical", "@ch_flip_vertical",
         turn_command<tturn::flip_vertical, true>),
    item("Informations1", "Imageuiiu1", "Informations1Click", {}, image),
    // Layers
    submenu("Layer1", {}),
    runs(item("NewLayer1", "Layer1", "NewLayer1Click", {}, image), "new-layer-dialog", "@ch_new_layer",
         new_layer_dialog_command, new_layer_dialog_params),
    runs(item("DuplicateLayer1", "Layer1", "ToolbarButton9712Click", {}, image), "duplicate-layer",
         "@ch_duplicate_layer", duplicate_layer_command),
    runs(item("DeleteLayer1", "Layer1", "ToolbarButton9711Click", {}, upper_layer), "delete-layer", "@ch_delete_layer",
         delete_layer_command),
    item("Editlayertext1", "Layer1", "Editlayertext1Click", {}, text_layer),
    runs(item("LayerOptions1", "Layer1", "LayerOptions1Click", {}, upper_layer), "layer-options", "@ch_layer_options",
         layer_options_command, layer_options_params),
    submenu("Rotate2", "Layer1", upper_layer),
    runs(item("N1801", "Rotate2", "N1801Click", {}, upper_layer), "layer-rotate-180", "@ch_rotation180",
         turn_command<tturn::rotate_180, false>),
    runs(item("N90CW1", "Rotate2", "N90CW1Click", {}, upper_layer), "layer-rotate-90-cw", "@ch_rotation90cw",
         turn_command<tturn::rotate_90_cw, false>),
    runs(item("N90CCW1", "Rotate2", "N90CCW1Click", {}, upper_layer), "layer-rotate-90-ccw", "@ch_rotation90ccw",
         turn_command<tturn::rotate_90_ccw, false>),
    runs(item("Other1", "Rotate2", "Other1Click", {}, upper_layer), "layer-free-rotate", "@ch_free_rotation",
         free_rotate_command<false>, free_rotate_params),
    submenu("Flip2", "Layer1", upper_layer),
    runs(item("Horizontal1", "Flip2", "Horizontal1Click", {}, upper_layer), "layer-flip-horizontal",
         "@ch_flip_horizontal", turn_command<tturn::flip_horizontal, false>),
    runs(item("Vertical1", "Flip2", "Vertical1Click", {}, upper_layer), "layer-flip-vertical", "@ch_flip_vertical",
         turn_command<tturn::flip_vertical, false>),
    runs(item("CreateLayerMask1", "Layer1", "CreateLayerMask1Click", {}, upper_layer_without_mask), "create-mask",
         "@ch_create_layer_mask", create_mask_command),
    runs(item("DisableLayerMask3", "Layer1", "DisableLayerMask3Click", {}, upper_layer_with_mask), "disable-mask", {},
         disable_mask_command),
    runs(item("RemoveLayerMask2", "Layer1", "RemoveLayerMask2Click", {}, upper_layer_with_mask), "remove-mask",
         "@ch_remove_layer_mask", remove_mask_command, remove_mask_params),
    runs(item("Mergelayers1", "Layer1", "Mergelayers1Click", {}, several_layers), "merge-all", "@ch_merge_all_layers",
         merge_all_command),
    runs(item("mergedown", "Layer1", "mergedownClick", "Ctrl+E", upper_layer), "merge-down", "@ch_merge_down",
         merge_down_command),
    // Select
    submenu("Slection1", {}),
    runs(item("SelectAll1", "Slection1", "SelectAll1Click", "Ctrl+A", image), "select-all", "@ch_select_all",
         select_all_command),
    runs(item("Deselect1", "Slection1", "Deselect1Click", "Ctrl+D", image), "deselect", "@ch_deselect",
         deselect_command),
    runs(item("Invert2", "Slection1", "Invert2Click", "Ctrl+Shift+I", image), "inverse", "@ch_inverse_selection",
         inverse_selection_command),
    item("ColorRange1", "Slection1", "ColorRange1Click", {}, image),
    runs(item("Gettheselection1", "Slection1", "Gettheselection1Click", "Ctrl+G", image), "get-selection",
         "@ch_get_selection", get_selection_command),
    runs(item("Savetheselection1", "Slection1", "Savetheselection1Click", {}, selection), "save-selection", {},
         save_selection_command),
    runs(item("Loadtheselection1", "Slection1", "Loadtheselection1Click", {}, saved_selections), "load-selection",
         "@ch_load_selection", load_selection_command, load_selection_params),
    item("Hideshow1", "Slection1", "Hideshow1Click", "Ctrl+H", image, true),
    // Filter
    submenu("Filtres1", {}),
    submenu("Blur1", "Filtres1", image),
    item("Soften1", "Blur1", "Soften1Click", {}, image),
    item("GaussianBlur1", "Blur1", "GaussianBlur1Click", {}, image),
    item("Pagecurl1", "Blur1", "Button4Click", {}, image),
    item("RadialBlur1", "Blur1", "RadialBlur1Click", {}, image),
    item("ZoomBlur1", "Blur1", "ZoomBlur1Click", {}, image),
    submenu("Render1", "Filtres1", image),
    item("DropshadowII1", "Render1", "DropshadowII1Click", {}, layer_or_selection),
    item("Glow1", "Render1", "Glow1Click", {}, layer_or_selection),
    item("InnerBevel1", "Render1", "InnerBevel1Click", {}, image),
    submenu("Distort1", "Filtres1", image),
    item("whirl1", "Distort1", "whirl1Click", {}, image),
    item("pinch1", "Distort1", "pinch1Click", {}, image),
    item("wave1", "Distort1", "wave1Click", {}, image),
    submenu("PolarCoordinates1", "Distort1", image),
    item("RectangulartoPolarCoordinates1", "PolarCoordinates1", "RectangulartoPolarCoordinates1Click", {}, image),
    item("PolartoRectangularCoordinates1", "PolarCoordinates1", "PolartoRectangularCoordinates1Click", {}, image),
    submenu("Texture1", "Filtres1", image),
    item("Clouds1", "Texture1", "Clouds1Click", {}, image),
    item("canvas1", "Texture1", "canvas1Click", {}, image),
    item("Nightvision1", "Texture1", "Nightvision1Click", {}, image),
    item("RandomRectangles1", "Texture1", "RandomRectangles1Click", {}, image),
    submenu("Sharpen1", "Filtres1", image),
    item("Sharpen2", "Sharpen1", "Sharpen2Click", {}, image),
    item("EdgeEnhancement1", "Sharpen1", "EdgeEnhancement1Click", {}, image),
    item("Edgedetection1", "Sharpen1", "Edgedetection1Click", {}, image),
    submenu("LightEffects1", "Filtres1", image),
    item("lensflare1", "LightEffects1", "lensflare1Click", {}, not_mask_editing),
    item("Neonglow1", "LightEffects1", "Neonglow1Click", {}, upper_layer),
    item("supernovae1", "LightEffects1", "supernovae1Click", {}, image),
    submenu("Stylize1", "Filtres1", image),
    item("Wind1", "Stylize1", "Wind1Click", {}, image),
    item("t1", "Stylize1", "t1Click", {}, image),
    submenu("Advanced1", "Filtres1", image),
    item("CustomConvolution1", "Advanced1", "CustomConvolution1Click", {}, image),
    item("suppressgreylevel1", "Advanced1", "suppressgreylevel1Click", {}, image),
    // View
    submenu("Fentre1", {}),
    item("Tile1", "Fentre1", "Tile1Click", {}, image),
    item("Cascade1", "Fentre1", "Cascade1Click", {}, image),
    item("Showtoolbar1", "Fentre1", "Showtoolbar1Click", "F7", always, true),
    submenu("Windows1", "Fentre1"),
    item("showColor1", "Windows1", "showColor1Click", "F8", always, true),
    item("Showsize1", "Windows1", "Showsize1Click", "F9", always, true),
    item("Showlayers1", "Windows1", "Showlayers1Click", "F11", always, true),
    item("Showselection1", "Windows1", "Showselection1Click", "F12", always, true),
    item("Zoomin1", "Fentre1", "Zoomin1Click", "Ctrl+Up; Ctrl++; Ctrl+=", zoom_in),
    item("Zoomout1", "Fentre1", "Zoomout1Click", "Ctrl+Down; Ctrl+-", zoom_out),
    item("Viewat1001", "Fentre1", "Viewat1001Click", "F2", image),
    item("Fitonscreen1", "Fentre1", "Fitonscreen1Click", "Ctrl+0", image),
    item("Showruler1", "Fentre1", "Showruler1Click", "Ctrl+R", always, true),
    item("Options1", "Fentre1", "Options1Click"),
    // Help
    submenu("Aide1", {}),
    item("Index1", "Aide1", "Index1Click", "F1"),
    submenu("Tutorials1", "Aide1"),
    item("Tipoftheday1", "Aide1", "Tipoftheday1Click"),
    item("About2", "Aide1", "About2Click"),
    // Outside the menus: the Layers palette's own controls, and strokes
    unlisted("ToolbarButton971Click", "new-layer", image, "@ch_add_layer", new_layer_command, new_layer_params),
    unlisted({}, "copy-layer-on-top", image, "@ch_duplicate_layer", copy_layer_on_top_command),
    unlisted({}, "select-layer", image, {}, select_layer_command, select_layer_params),
    unlisted({}, "move-layer", several_layers, "@ch_exchange_layers", move_layer_command, move_layer_params),
    unlisted({}, "offset-layers", upper_layer, "@ch_move_layer", offset_layers_command, move_params),
    unlisted({}, "move-pixels", selection, "@ch_move_selection", move_pixels_command, move_params),
    unlisted({}, "move-outline", selection, "@ch_move_selection", move_outline_command, move_params),
    unlisted({}, "opacity", upper_layer, "@ch_opacite_change", opacity_command, opacity_params),
    unlisted({}, "blend-mode", upper_layer, "@ch_change_blend_mode", blend_mode_command, blend_mode_params),
    unlisted({}, "preserve-transparency", upper_layer, "@ch_layer_options", preserve_transparency_command,
             preserve_transparency_params),
    unlisted({}, "visibility", several_layers, {}, visibility_command, visibility_params),
    unlisted({}, "stroke", image, {}, stroke_command, stroke_params),
    unlisted({}, "path", image, "@ch_define_vertex", path_command, path_params),
    unlisted("SpeedButton4Click", "path-to-selection", image, "@ch_selection_from_path", path_to_selection_command,
             path_to_selection_params),
    unlisted("SpeedButton5Click", "stroke-path", image, "@ch_stroke_path", stroke_path_command, stroke_path_params),
    unlisted({}, "text", image, "@ch_add_text_layer", text_command, text_params),
    unlisted({}, "rotate", image, {}, rotate_command, rotate_params),
    unlisted({}, "flip", image, {}, flip_command, flip_params),
    unlisted({}, "transform", image, "@ch_transformation", transform_command, transform_params),
};

} // namespace

std::span<const tcommand> command_table()
{
    // The span covers the whole static array, including submenus and rows without a run function,
    // and stays valid for the life of the program.
    return commands;
}

const tcommand* find_command(std::string_view handler_or_alias)
{
    // Many rows have an empty handler or alias, so an empty name would otherwise match the first
    // such row, the "Fichier1" submenu.
    if (handler_or_alias.empty())
        return nullptr;
    // This is a linear scan in table order that compares the handler and the alias with the same
    // name.
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const tcommand& command) {
        return command.handler == handler_or_alias || command.alias == handler_or_alias;
    });
    // The pointer points into the static array and never needs freeing.
    return found == commands.end() ? nullptr : &*found;
}

std::string_view command_name(const tcommand& command)
{
    // A submenu has both fields empty and so gets an empty name.
    return command.alias.empty() ? command.handler : command.alias;
}

void run_command(tdocument& doc, const tcommand& command, const tcommand_args& args)
{
    // The name is copied into a std::string so it can be joined into the error messages below.
    const std::string name(command_name(command));
    // Rows without a run function, such as submenus and the editor's own items, are refused first,
    // before their arguments are looked at.
    if (!command.run)
        throw velmora_error("@ch_error", "'" + name + "' works only in the editor's windows");
    // Unknown keys are reported before the rule is checked, so a bad parameter is named even when
    // the document would also be refused.
    args.check_keys(command.params);
    // The state is rebuilt from the document on every call, so a refusal reflects the document as
    // it is now, and nothing has been changed when it throws.
    if (!command_allowed(command.rule, document_command_state(doc)))
        throw velmora_error("@ch_error", "'" + name + "' " + std::string(rule_requirement(command.rule)));
    // The run function may itself throw. No history step is recorded here, because the caller
    // records `label_key`.
    command.run(doc, args);
}

std::string describe_commands()
{
    // The table may be missing, in which case every caption comes from the row's label key.
    const twindow_table* captions = window_table("Form1");
    // The caption is the first table row whose component equals the command's component. Rows with
    // an empty component never match, so they never pick up a table row that also has an empty
    // component.
    const auto caption = [captions](const tcommand& command) {
        if (captions)
            for (const auto& row : captions->rows())
                if (!command.component.empty() && row.component == command.component) {
                    std::string text = row.text[0];
                    // Every '&' is stripped from the caption text, so for example "&Crop" becomes
                    // "Crop".
                    std::erase(text, '&');
                    return text;
                }
        // With no matching table row, the caption is the translated label key, or empty when there
        // is no label key, and an empty caption is left out of the listing.
        return command.label_key.empty() ? std::string() : translate(command.label_key);
    };
    std::ostringstream out;
    for (const tcommand& command : commands) {
        // Only document commands are listed, so submenus and editor-only items never appear.
        if (!command.run)
            continue;
        // Each head line takes the form `name  (handler, "caption", requirement)`; for the crop
        // row that is `crop  (Crop1Click, "<caption>", needs a selection)`, with the handler or
        // caption left out when empty.
        out << command_name(command) << "  (";
        if (!command.handler.empty())
            out << command.handler << ", ";
        if (const std::string text = caption(command); !text.empty())
            out << '"' << text << "\", ";
        out << rule_requirement(command.rule) << ")\n";
        // Each parameter gets its own line, indented four spaces, with its key and default text,
        // such as `    layer=0`.
        for (const tcommand_param& param : command.params) {
            out << "    " << param.key << '=' << param.default_text;
            if (param.kind == tcommand_param_kind::integer) {
                out << "  [" << param.minimum << "..";
                // A maximum equal to the int32 maximum counts as unbounded and is left out, which
                // prints for example "[1..]".
                if (param.maximum < std::numeric_limits<std::int32_t>::max())
                    out << param.maximum;
                // The first choice is preceded by ", or " and the rest by "|". The flip axis
                // parameter (0..1 with horizontal and vertical) therefore prints as "[0..1, or
                // horizontal|vertical]".
                for (const std::string_view choice : param.choices)
                    out << (choice == param.choices.front() ? ", or " : "|") << choice;
                out << ']';
            }
            // The help text follows on the same line after two spaces.
            if (!param.help.empty())
                out << "  " << param.help;
            out << '\n';
        }
    }
    return out.str();
}

} // namespace velmora
