#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// The move tool's drags as steps of dx, dy document pixels: the selected
// layers (the selection travels with them), the selected pixels lifted and
// dropped, or the selection outline alone.
extern const std::span<const tcommand_param> move_params;
void offset_layers_command(tdocument& doc, const tcommand_args& args);
void move_pixels_command(tdocument& doc, const tcommand_args& args);
void move_outline_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
