/*
 * Runs the Layers commands on a document. Each command reads its arguments through one of the
 * constant parameter tables here, which are published as spans for the command table, and then
 * either calls a layer operation or writes fields of the current layer's record. Rows are read by
 * their position in each array, so the order of a table's entries is part of the code. Layer
 * indexes from the command line pass through layer_index, which checks them against the document's
 * layer list. An absent argument falls back to the current layer or to the layer's present value.
 */
#include "core/commands/layer_commands.h"

#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/shell/catalogue.h"

#include <array>
#include <limits>

namespace velmora {

namespace {

using enum tcommand_param_kind;

// Left and top accept ±1073741823, half of the int32 range either way.
constexpr std::int32_t position_limit = std::numeric_limits<std::int32_t>::max() / 2;
// Indexes have no ceiling of their own here; layer_index caps them at the top layer of the
// document in hand.
constexpr std::int32_t layer_limit = std::numeric_limits<std::int32_t>::max();

// The blend modes' command-line names, by mode.
constexpr auto blend_mode_names = [] {
    // Filled at compile time so that names[i] is the name of blend_modes[i]. The blend parameters'
    // integer value is the position in this list.
    std::array<std::string_view, blend_modes.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = blend_modes[i].name;
    return names;
}();

// The default text only describes the absent case. new_layer_name substitutes the catalogue's
// translated name, not this string.
constexpr tcommand_param name_param{"name", text, 0, 0, "New Layer"};
constexpr tcommand_param blend_param{"blend", integer, 0, blend_mode_count - 1, "normal", {}, blend_mode_names};
constexpr std::array new_layer_list = {name_param};
// new_layer_dialog_command reads the opacity row as element 1, so it must stay second.
constexpr std::array new_layer_dialog_list = {name_param, tcommand_param{"opacity", integer, 0, 255, "255"},
                                              blend_param};
// layer_options_command reads rows 1 to 4 by position and the name by key. Each absent value keeps
// the layer's current one.
constexpr std::array layer_options_list = {
    tcommand_param{"name", text, 0, 0, "the layer's"},
    tcommand_param{"left", integer, -position_limit, position_limit, "the layer's"},
    tcommand_param{"top", integer, -position_limit, position_limit, "the layer's"},
    tcommand_param{"opacity", integer, 0, 255, "the layer's"},
    tcommand_param{"preserve", integer, 0, 1, "the layer's", "preserve transparency"},
};
// Index 0, the background, may be selected here, while the move and visibility rows start at 1.
constexpr std::array select_layer_list = {tcommand_param{"index", integer, 0, layer_limit, "the current layer"}};
// Row 0 is read only when 'to' is present; 'from' defaults to the current layer.
constexpr std::array move_layer_list = {
    tcommand_param{"to", integer, 1, layer_limit, "where it is"},
    tcommand_param{"from", integer, 1, layer_limit, "the current layer"},
};
constexpr std::array opacity_list = {tcommand_param{"value", integer, 0, 255, "255"}};
constexpr std::array blend_mode_list = {
    tcommand_param{"mode", integer, 0, blend_mode_count - 1, "normal", {}, blend_mode_names}};
constexpr std::array preserve_list = {tcommand_param{"value", integer, 0, 1, "1"}};
constexpr std::array visibility_list = {
    tcommand_param{"index", integer, 1, layer_limit, "the current layer"},
    tcommand_param{"visible", integer, 0, 1, "1"},
};
constexpr std::array remove_mask_list = {
    tcommand_param{"apply", integer, 0, 1, "0", "1 multiplies the layer's alpha by the mask first"}};

// The index of the top layer. It is -1 for an empty list, which makes layer_index refuse every
// index, since no parameter minimum is below 0.
std::int32_t last_layer(const tdocument& doc)
{
    return std::int32_t(doc.layers.size()) - 1;
}

// A layer index read from `param` (the current layer by default), refused
// outside the parameter's range or above the top layer.
std::int32_t layer_index(const tdocument& doc, const tcommand_args& args, const tcommand_param& param)
{
    const std::int32_t index = args.integer(param, doc.current_layer);
    // With four layers and a minimum of 1, index 0 or 4 throws, e.g. "layer 4 is not in 1..3 ...".
    if (index < param.minimum || index > last_layer(doc))
        throw velmora_error("@ch_error", "layer " + std::to_string(index) + " is not in " +
                                             std::to_string(param.minimum) + ".." + std::to_string(last_layer(doc)) +
                                             " for '" + std::string(param.key) + "' of '" + args.command_name() + "'");
    return index;
}

std::string copy_name(const tdocument& doc)
{
    return duplicate_name(doc.current_layer_record().name, translate("@ch_copy"), translate("@ch_copy_incomplet"));
}

std::string new_layer_name(const tcommand_args& args)
{
    // The name argument when given, even if empty; otherwise the catalogue's translated default.
    return std::string(args.text("name").value_or(translate("@ch_new_layer")));
}

} // namespace

const std::span<const tcommand_param> new_layer_params = new_layer_list;
const std::span<const tcommand_param> new_layer_dialog_params = new_layer_dialog_list;
const std::span<const tcommand_param> layer_options_params = layer_options_list;
const std::span<const tcommand_param> select_layer_params = select_layer_list;
const std::span<const tcommand_param> move_layer_params = move_layer_list;
const std::span<const tcommand_param> opacity_params = opacity_list;
const std::span<const tcommand_param> blend_mode_params = blend_mode_list;
const std::span<const tcommand_param> preserve_transparency_params = preserve_list;
const std::span<const tcommand_param> visibility_params = visibility_list;
const std::span<const tcommand_param> remove_mask_params = remove_mask_list;

void new_layer_command(tdocument& doc, const tcommand_args& args)
{
    add_new_layer(doc, new_layer_name(args));
}

void new_layer_dialog_command(tdocument& doc, const tcommand_args& args)
{
    // An absent opacity gives 255 and an absent blend gives the normal mode.
    const std::int32_t opacity = args.integer(new_layer_dialog_list[1], 255);
    const auto blend = std::uint8_t(args.integer(blend_param, normal));
    append_transparent_layer(doc, new_layer_name(args), opacity, blend);
    // Mask editing is switched off once the layer is appended, as select_layer_command also does.
    doc.mask_editing = 0;
}

void duplicate_layer_command(tdocument& doc, const tcommand_args&)
{
    duplicate_layer(doc, copy_name(doc));
}

void copy_layer_on_top_command(tdocument& doc, const tcommand_args&)
{
    append_layer_copy(doc, copy_name(doc));
}

void delete_layer_command(tdocument& doc, const tcommand_args&)
{
    delete_current_layer(doc);
}

void layer_options_command(tdocument& doc, const tcommand_args& args)
{
    tcalque& layer = doc.current_layer_record();
    // All four integers are read, with the layer's own values as fallbacks, before any field is
    // assigned, so each default is the value as found.
    const std::int32_t left = args.integer(layer_options_list[1], layer.left);
    const std::int32_t top = args.integer(layer_options_list[2], layer.top);
    const std::int32_t opacity = args.integer(layer_options_list[3], layer.opacity);
    const auto preserve = std::uint8_t(args.integer(layer_options_list[4], layer.preserve_transparency));
    layer.name = args.text("name").value_or(layer.name);
    // The press position is set together with the position, so both copies hold the new place.
    layer.left = layer.press_left = left;
    layer.top = layer.press_top = top;
    layer.opacity = opacity;
    layer.preserve_transparency = preserve;
}

void select_layer_command(tdocument& doc, const tcommand_args& args)
{
    const std::int32_t index = layer_index(doc, args, select_layer_list[0]);
    // Every layer's selected flag is cleared before the new current layer is set, so no layer
    // stays added from the previous selection.
    for (auto& layer : doc.layers)
        layer->selected = 0;
    doc.mask_editing = 0;
    set_current_layer(doc, index);
}

void move_layer_command(tdocument& doc, const tcommand_args& args)
{
    const std::int32_t from = layer_index(doc, args, move_layer_list[1]);
    // The presence of 'to' is tested through text, because the integer fallback would be the
    // current layer rather than 'from'. When 'to' is absent, to equals from.
    const std::int32_t to = args.text("to") ? layer_index(doc, args, move_layer_list[0]) : from;
    move_layer(doc, from, to);
}

void opacity_command(tdocument& doc, const tcommand_args& args)
{
    // An absent value restores full opacity, 255, rather than keeping the layer's value.
    doc.current_layer_record().opacity = args.integer(opacity_list[0], 255);
}

void blend_mode_command(tdocument& doc, const tcommand_args& args)
{
    doc.current_layer_record().blend_mode = std::uint8_t(args.integer(blend_mode_list[0], normal));
}

void preserve_transparency_command(tdocument& doc, const tcommand_args& args)
{
    doc.current_layer_record().preserve_transparency = std::uint8_t(args.integer(preserve_list[0], 1));
}

void visibility_command(tdocument& doc, const tcommand_args& args)
{
    const std::int32_t index = layer_index(doc, args, visibility_list[0]);
    const auto visible = std::uint8_t(args.integer(visibility_list[1], 1));
    // layer_index checks this row from 1, so the background's visibility cannot be set here.
    doc.layers[std::size_t(index)]->visible = visible;
}

void create_mask_command(tdocument& doc, const tcommand_args&)
{
    create_layer_mask(doc);
}

void disable_mask_command(tdocument& doc, const tcommand_args&)
{
    // XOR with 1 flips the low bit: 1 becomes 0 and 0 becomes 1.
    doc.current_layer_record().mask_enabled ^= 1;
}

void remove_mask_command(tdocument& doc, const tcommand_args& args)
{
    // Only apply=1 passes true; an absent value removes the mask without applying it.
    remove_layer_mask(doc, args.integer(remove_mask_list[0], 0) == 1);
}

void merge_down_command(tdocument& doc, const tcommand_args&)
{
    // merge_down reports a refusal by returning false. The catalogue key carries the message and
    // the detail is empty.
    if (!merge_down(doc))
        throw velmora_error(merge_refused_key, "");
}

void merge_all_command(tdocument& doc, const tcommand_args&)
{
    merge_all_layers(doc);
}

} // namespace velmora
