#pragma once

#include "core/tools/tool_editor.h"

namespace velmora {

// "Stroke path": the path's polyline, walked with `steps` per segment from
// its points rounded to whole pixels, is one press, moves and release of
// the path panel's tool (`editor.state.path.stroke_tool`) as if it were
// dragged along them, so every brush tool strokes as it paints. One history
// step, and the path is used up. A path without a segment or a tool not
// built does nothing; a press the tool refuses (its message in the result)
// keeps the path.
ttool_result stroke_path(tdocument& doc, ttool_editor& editor, std::int32_t steps);

// "Convert to Selection" with the panel's "Antialiased": the selection
// replaced, outlined and recorded; the path is used up.
ttool_result convert_path_to_selection(tdocument& doc, bool antialiased);

// "Delete path": no history step.
ttool_result delete_path(tdocument& doc);

} // namespace velmora
