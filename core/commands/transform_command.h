#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// One free transformation of the current layer's selected pixels (the whole
// layer without a selection), applied at once: the frame's corners put
// where `corners` says, or the frame scaled and turned about its centre.
extern const std::span<const tcommand_param> transform_params;
void transform_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
