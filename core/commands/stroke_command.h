#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>

namespace velmora {

// A painting stroke through the tools' own press, move and release:
//   tool=7|8|9|10|11|13|21|30|31|32, points=X/Y;X/Y;..., size, softness, opacity,
//   colour=rrggbb, background=rrggbb, spacing, shape=round|square,
//   antialias=0|1, ticks, tolerance, gradient=background|transparency,
//   filled=0|1, arrowheads=none|start|end|both, arrow-width, arrow-length,
//   source=X/Y, all-layers=0|1, darken=0|1, exposure
// Points are document pixels; the airbrush (8) sprays `ticks` times at each
// point; the pencil's (9), the fills' (15 to 19) and the shapes' (30 line,
// 31 rectangle, 32 ellipse) opacity is a percentage. The flood fill (19)
// fills from the first point with `colour`; a gradient (15 to 18) runs from
// the first point to the last, from `colour` to `background` or to
// transparency; a shape is dragged from the first point to the last. The
// clone (10) takes its origin with a Ctrl+click at `source`; the history brush
// (21) paints back the background as it was when the step began, there being
// no history on the command line.
extern const std::span<const tcommand_param> stroke_params;
void stroke_command(tdocument& doc, const tcommand_args& args);

// The document's path from anchors and, for curves, control points:
//   points=X/Y;X/Y;..., controls=X/Y;X/Y;... (two a segment)
extern const std::span<const tcommand_param> path_params;
void path_command(tdocument& doc, const tcommand_args& args);
// A closed path becomes the selection: antialias=0|1.
extern const std::span<const tcommand_param> path_to_selection_params;
void path_to_selection_command(tdocument& doc, const tcommand_args& args);
// The path stroked with a brush tool, with the options of a stroke.
extern const std::span<const tcommand_param> stroke_path_params;
void stroke_path_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
