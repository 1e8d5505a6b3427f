#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// The Layers menu's and palette's commands as rows of the command table run
// them. Layer indexes count from 0, the background; every command refuses
// with the catalogue's message before it changes anything.

// The palette's button: a transparent layer above the current one.
extern const std::span<const tcommand_param> new_layer_params;
void new_layer_command(tdocument& doc, const tcommand_args& args);
// Layers > New Layer...: a layer on top with the dialog's name, opacity and
// blend mode, made current.
extern const std::span<const tcommand_param> new_layer_dialog_params;
void new_layer_dialog_command(tdocument& doc, const tcommand_args& args);
void duplicate_layer_command(tdocument& doc, const tcommand_args& args);
// A copy of the current layer on top of the others (dropped on the palette's
// duplicate button).
void copy_layer_on_top_command(tdocument& doc, const tcommand_args& args);
void delete_layer_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> layer_options_params;
void layer_options_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> select_layer_params;
void select_layer_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> move_layer_params;
void move_layer_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> opacity_params;
void opacity_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> blend_mode_params;
void blend_mode_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> preserve_transparency_params;
void preserve_transparency_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> visibility_params;
void visibility_command(tdocument& doc, const tcommand_args& args);
void create_mask_command(tdocument& doc, const tcommand_args& args);
// Disables an enabled mask, enables a disabled one.
void disable_mask_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> remove_mask_params;
void remove_mask_command(tdocument& doc, const tcommand_args& args);
void merge_down_command(tdocument& doc, const tcommand_args& args);
void merge_all_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
