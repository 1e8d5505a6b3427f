#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// The Select menu's commands as rows of the command table run them; each
// leaves the selection outlined.
void select_all_command(tdocument& doc, const tcommand_args& args);
void deselect_command(tdocument& doc, const tcommand_args& args);
void inverse_selection_command(tdocument& doc, const tcommand_args& args);
// The current layer's alpha becomes the selection.
void get_selection_command(tdocument& doc, const tcommand_args& args);
void save_selection_command(tdocument& doc, const tcommand_args& args);
// Combines a saved selection (index from 1) into the current one.
extern const std::span<const tcommand_param> load_selection_params;
void load_selection_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
