#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <string_view>

namespace velmora::cli {

// One step of `apply` as written on the command line: NAME[:key=value,...].
// Throws velmora_error("@ch_error") for an unknown name or a value not
// written key=value.
tcommand_args parse_apply_step(std::string_view text);

// Runs a step by its name: a filter of the registry, or a document command
// (by alias or menu handler). Throws velmora_error with the catalogue's
// message for an unknown step or one that refuses.
void run_apply_step(tdocument& doc, const tcommand_args& step);

// Every step `apply` knows, with its parameters.
std::string describe_apply_steps();

} // namespace velmora::cli
