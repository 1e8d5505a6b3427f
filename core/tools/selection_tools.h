#pragma once

#include "core/document/document.h"
#include "core/document/kernel_set.h"
#include "core/selection/selection.h"

#include <cstdint>

namespace velmora {

// The selection tools' panels: "Anti-aliased selection" of the shapes, and
// the tile tools' choice, the first being "Select Left" or "Select Top".
struct tselection_options {
    bool antialiased = true;
    bool tile_first_choice = true;
};

// The magic wand's panel, stored under "magic_wand".
struct tmagic_wand_options {
    std::int32_t tolerance = 10; // percent, 1..100
    bool antialiased = true;
};

tmagic_wand_options read_magic_wand_preferences();
void store_magic_wand_preferences(const tmagic_wand_options& options);

// The combine mode a selection tool's press chooses from the keys held: Ctrl
// alone adds, Alt alone subtracts, neither or both replace.
void set_combine_mode(tselection_state& state, std::uint8_t modifiers);

// Turns the drag points into coverage. Added to or subtracted from a present
// selection, a polygon (more than 2 points) is drawn into the raster in
// place, white or black, the raster first grown to hold it when adding;
// otherwise a new raster of the points' box (with a margin of 3 except for
// the rectangle tool) is drawn white, black when subtracting. The rectangle
// tool fills its four corners' box edges included, or its one pixel; the
// ellipse is inscribed in the box of points 1 and 3 (right and bottom
// excluded), anti-aliased at up to 1024 pixels square reduced with the
// Mitchell filter and then combined with the selection as it was; the other
// shapes are the polygon through the points, anti-aliased by covered
// fraction or filled with their one-pixel outline. A shape whose box has no
// width or height leaves no raster. The caller outlines the result.
void rasterise_selection_shape(tdocument& doc, const tselection_state& state, bool rectangle_tool, bool antialiased);

// Selects the pixels of `layer` 4-connected to document pixel `at` whose
// blue, green, red and alpha each lie strictly within round(tolerance *
// 255 / 100) of the clicked pixel's; anti-aliased, the coverage is softened
// by the ring of its eight neighbours, and once more by the 3 x 3 box when it
// replaces the selection; added or subtracted as saved selections are. The
// outline is built. Throws velmora_error("@ch_cant_magic_select_out_of_layer")
// for a point outside the layer, changing nothing.
void magic_wand_select(tdocument& doc, const tcalque& layer, tpoint at, const tmagic_wand_options& options,
                       const tselection_state& mode, tkernel_set set = tkernel_set::best);

} // namespace velmora
