#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>
#include <string>

namespace velmora {

// A text layer as the text tool's OK leaves it, centred on (x, y):
//   x, y, text, font, size, colour=rrggbb, angle, opacity,
//   bold, italic, underline, strikeout, invert (0|1)
// The layer keeps its attributes, so the editor edits it again as text.
extern const std::span<const tcommand_param> text_params;
void text_command(tdocument& doc, const tcommand_args& args);
// The catalogue's "@ch_font_replaced" with its fonts filled when the font
// that `args` asks for is not installed and another draws the text; empty
// otherwise. The command line tells it; the editor's text window shows it.
std::string text_font_notice(const tcommand_args& args);

} // namespace velmora
