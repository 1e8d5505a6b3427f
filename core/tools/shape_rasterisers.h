#pragma once

#include "core/document/resample.h"
#include "core/tools/line_rasterisers.h"

#include <cstdint>
#include <vector>

namespace velmora {

// The line tool's values (preferences section "segment"); the arrowheads'
// factors multiply the line's width.
struct tline_options {
    std::int32_t width = 4;    // 1..99
    std::int32_t opacity = 60; // percent
    bool antialiased = true;
    bool start_arrow = false;
    bool end_arrow = true;
    double arrow_width = 5;   // "arrow_larg"
    double arrow_length = 10; // "arrow_long"
};

// The rectangle's ("carre") and the ellipse's ("circle") values.
struct tframe_options {
    std::int32_t opacity = 60; // percent
    bool filled = false;
    std::int32_t border = 1; // 1..999
};

// The arrowhead at end `p` of a line from `q`: its base across the line at
// `p`, half as wide as width times the width factor, and its apex on the
// line's continuation, width times the length factor beyond `p` or a little
// more. `base_left` is on the side of the line's normal.
struct tarrowhead {
    tpointf base_left;
    tpointf apex;
    tpointf base_right;
};
tarrowhead arrowhead(tpointf p, tpointf q, float width, double width_factor, double length_factor);

// The line tool's polygon for a line wider than one pixel: the band of the
// given width around s -> e with the arrowheads spliced in at the ends asked
// for. Empty when s and e are the same point.
std::vector<tpointf> thick_line_polygon(tpointf s, tpointf e, const tline_options& options);

// Draws the line tool's line from s to e (whole document pixels).
void draw_line_shape(const tline_target& target, tpointf s, tpointf e, const tline_options& options);

// SHIFT on the line tool: the end snaps to the nearest of 0, 45 and 90
// degrees around the start (document coordinates, y down).
tpointf constrain_line(tpointf start, tpointf pointer);

// SHIFT on the rectangle and the ellipse: the end moves to make a square in
// the quadrant of the drag, as large as the shorter side.
tpointf constrain_square(tpointf start, tpointf pointer);

// Draws the rectangle tool's frame or filled rectangle between two corners
// (document pixels, either order).
void draw_rectangle_shape(const tline_target& target, tpoint corner, tpoint other, const tframe_options& options);

// Adds `value` (-255..255) times the coverage of the ellipse inscribed in the
// box to the plane, each result kept within 0..255; with `antialiased` off
// the pixels whose centres lie inside take the whole value.
void ellipse_coverage(tgrey_plane& plane, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                      std::int32_t value, bool antialiased);

// The ellipse tool's coverage of a box of width x height pixels, with a
// margin of 10 pixels on every side: drawn at up to 1024 pixels square and
// resampled with the Mitchell filter.
tgrey_plane ellipse_mask(std::int32_t width, std::int32_t height, const tframe_options& options);

// Draws the ellipse inscribed in the box between two corners (document
// pixels, either order); returns the document pixels it may have changed.
trect draw_ellipse_shape(const tline_target& target, tpoint corner, tpoint other, const tframe_options& options);

} // namespace velmora
