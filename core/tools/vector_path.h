#pragma once

#include "core/document/document.h"
#include "core/document/view.h"
#include "core/tools/tool_table.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

// The document's vector path is a chain of cubic segments: point 1 is the
// first anchor, and each segment adds its two controls and its end anchor,
// so anchors sit at 1, 4, 7, ... Points are numbered from 1 here, as the
// path tools speak of them. A path of segments is closed when its last point
// is point 1.

inline tpath_point& path_vertex(tdocument& doc, std::int32_t number)
{
    return doc.path_points.at(std::size_t(number - 1));
}
inline const tpath_point& path_vertex(const tdocument& doc, std::int32_t number)
{
    return doc.path_points.at(std::size_t(number - 1));
}

bool path_closed(const tdocument& doc);

// How finely a segment is walked at zoom factor z, on screen and when
// stroked alike: round(z * 1024) steps.
std::int32_t path_steps(double z);

// The steps + 1 points of the cubic segment through `points`, by forward
// differencing.
std::vector<tpath_point> sample_segment(const std::array<tpath_point, 4>& points, std::int32_t steps);

// The pixel a path coordinate falls on: trunc(value + 0.5).
std::int32_t path_pixel(double value);

// The path walked with `steps` per segment, from its points as they are
// (`rounded` off) or rounded to whole pixels first (as strokes take them),
// thinned to the fewest pixels that keep every pixel walked within one pixel
// of the polyline: the path as the rasteriser and the tools take it.
std::vector<tpoint> path_polyline(const tdocument& doc, std::int32_t steps, bool rounded);

// The path tools' state, for the whole program while a path tool is used.
struct tpath_tool_state {
    tpath_point press;               // document point of the press
    tpath_point pending_handle;      // the define tool's next first control
    tpath_point open_start;          // the incoming control of anchor 1 on an open path
    tpath_point last;                // view pixels where the drag's last whole step ended
    std::int32_t anchor = 0;         // the anchor being edited, 0 for none
    std::int32_t tangent_anchor = 0; // the anchor whose tangent shows, 0 for none
    bool pressed = false;            // the left button went down with a path tool
    bool adding = false;             // the define press added a point
    bool closing = false;            // ... and it closed the path
    std::string_view cursor;         // the cursor over what the pointer hovers
    // The panel: "Antialiased" and the tool the path is stroked with.
    bool antialiased = true;
    std::uint8_t stroke_tool = tool_id::paintbrush;
};

// The control before anchor `anchor`: anchor 1 of a closed path takes the
// last segment's second control, of an open path `open_start`.
tpath_point incoming_control(const tdocument& doc, std::int32_t anchor, tpath_point open_start);

// What the view shows of the path, in view pixels: the curve's pixels, the
// anchors' 5 x 5 markers, and when `tangent_anchor` is an anchor its
// incoming control and that control's mirror about it.
struct tpath_drawing {
    std::vector<tpoint> curve;
    std::vector<tpoint> markers;
    std::vector<tpoint> tangent; // empty, or the two handle centres
};
tpath_drawing draw_path(const tdocument& doc, const tview_mapping& mapping, const tpath_tool_state& state);

// The first anchor whose view position lies within 10 view pixels of
// `view` on both axes, 0 for none.
std::int32_t hit_anchor(const tdocument& doc, const tview_mapping& mapping, tpoint view);
// The start anchor of the first segment with a sample within 10 view pixels
// of `view` on both axes and inside a view of `view_size`, 0 for none.
std::int32_t hit_curve(const tdocument& doc, const tview_mapping& mapping, tpoint view, tpoint view_size);

// Edits. Each keeps the layout of 1 + 3k points; those that add points
// refuse (returning false) a path that would outgrow the 2048 points.
void start_path(tdocument& doc, tpath_point at);
// A straight segment from the last point to `to`.
bool add_path_segment(tdocument& doc, tpath_point to);
// A segment back to point 1 whose first control copies the last point and
// whose second control is point 2.
bool close_path(tdocument& doc);
// Splits segment `start` at `at`: each half keeps one old control, doubled;
// returns the new anchor's number, 0 when refused.
std::int32_t insert_path_vertex(tdocument& doc, std::int32_t start, tpath_point at);
// Removes anchor `anchor` with its two neighbouring controls (anchor 1 takes
// the first segment with it).
void delete_path_vertex(tdocument& doc, std::int32_t anchor);
void translate_path(tdocument& doc, double dx, double dy);
// Moves an anchor with its two controls; point 1 of a closed path takes the
// last point with it.
void move_path_vertex(tdocument& doc, std::int32_t anchor, double dx, double dy);

// Turns a closed path into the selection through the selection tools'
// polygon rasteriser, replacing the selection, and uses the path up.
// Throws velmora_error for an open path or one too long for the rasteriser.
void path_to_selection(tdocument& doc, bool antialiased);

} // namespace velmora
