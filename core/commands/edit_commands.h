#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// Edit > Fill: colour=rrggbb, opacity=1..100 over the selection, or the
// whole target without one.
extern const std::span<const tcommand_param> fill_params;
void fill_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
