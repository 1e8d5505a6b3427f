/*
 * Turns a dx, dy pair into one complete move-tool drag on the document. move_by opens a move in
 * the chosen mode, applies the whole offset in a single step, and ends the move, in that order.
 * The three commands differ only in the mode, and moving pixels first checks that there is
 * something to lift.
 */
#include "core/commands/move_commands.h"

#include "core/document/error.h"
#include "core/selection/selection.h"
#include "core/tools/move_tool.h"
#include "core/tools/tool_registry.h"

#include <array>

namespace velmora {

namespace {

// Each offset stays within one raster side in either direction.
constexpr std::array move_list = {
    tcommand_param{"dx", tcommand_param_kind::integer, -max_raster_side, max_raster_side, "0", "pixels to the right"},
    tcommand_param{"dy", tcommand_param_kind::integer, -max_raster_side, max_raster_side, "0", "pixels down"},
};

// One drag from press to release, `mode` chosen as the tool would.
void move_by(tdocument& doc, tmove_mode mode, const tcommand_args& args)
{
    const tpoint offset{args.integer(move_list[0], 0), args.integer(move_list[1], 0)};
    tmove_state move = begin_move(doc, mode);
    apply_move(doc, move, offset);
    std::string_view refusal;
    end_move(doc, move, refusal);
}

} // namespace

const std::span<const tcommand_param> move_params = move_list;

void offset_layers_command(tdocument& doc, const tcommand_args& args)
{
    move_by(doc, tmove_mode::layers, args);
}

void move_pixels_command(tdocument& doc, const tcommand_args& args)
{
    // Checked before begin_move, so a selection that misses the layer is refused with nothing
    // lifted.
    if (!selection_touches_layer(doc, paint_target(doc)))
        throw velmora_error("@ch_move_empty_selection", "the selection covers no pixel of the layer");
    move_by(doc, tmove_mode::contents, args);
}

void move_outline_command(tdocument& doc, const tcommand_args& args)
{
    move_by(doc, tmove_mode::outline, args);
}

} // namespace velmora
