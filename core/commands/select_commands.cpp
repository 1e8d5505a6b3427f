/*
 * Runs the Select menu's commands by forwarding each to the selection operations. Only loading a
 * saved selection takes arguments; its index is checked against the document's list of saved
 * selections before the load.
 */
#include "core/commands/select_commands.h"

#include "core/document/error.h"
#include "core/selection/selection_commands.h"

#include <array>
#include <limits>

namespace velmora {

namespace {

// Each name's position equals the operation's value, because load_selection_command casts the
// integer 0..3 straight to tcombine_operation.
constexpr std::array<std::string_view, 4> operation_names = {"new", "add", "subtract", "intersect"};
constexpr std::array load_selection_list = {
    tcommand_param{"index", tcommand_param_kind::integer, 1, std::numeric_limits<std::int32_t>::max(), "1",
                   "the saved selection, from 1"},
    tcommand_param{"operation", tcommand_param_kind::integer, 0, 3, "new", {}, operation_names},
};

} // namespace

const std::span<const tcommand_param> load_selection_params = load_selection_list;

void select_all_command(tdocument& doc, const tcommand_args&)
{
    select_all(doc);
}

void deselect_command(tdocument& doc, const tcommand_args&)
{
    deselect(doc);
}

void inverse_selection_command(tdocument& doc, const tcommand_args&)
{
    inverse_selection(doc);
}

void get_selection_command(tdocument& doc, const tcommand_args&)
{
    get_selection_from_layer(doc, doc.current_layer_record());
}

void save_selection_command(tdocument& doc, const tcommand_args&)
{
    save_selection(doc);
}

void load_selection_command(tdocument& doc, const tcommand_args& args)
{
    const std::int32_t index = args.integer(load_selection_list[0], 1);
    const auto operation = tcombine_operation(args.integer(load_selection_list[1], 0));
    // Indexes count from 1. With two saved selections, index 3 is refused with "(2 saved)".
    if (std::size_t(index) > doc.saved_selections.size())
        throw velmora_error("@ch_error", "there is no saved selection " + std::to_string(index) + " (" +
                                             std::to_string(doc.saved_selections.size()) + " saved)");
    // Shifted to the 0-based position that load_selection takes, so index 2 loads element 1.
    load_selection(doc, std::size_t(index - 1), operation);
}

} // namespace velmora
