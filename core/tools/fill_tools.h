#pragma once

#include "core/document/document.h"
#include "core/document/kernel_set.h"
#include "core/tools/brush.h"
#include "core/tools/gradient_rows.h"

#include <array>
#include <cstdint>
#include <optional>

namespace velmora {

// The flood fill's options panel. The tolerance and the opacity are stored
// under "floodfill"; the transparency box is not.
struct tflood_options {
    std::int32_t tolerance = 10; // percent, 1..100
    std::int32_t opacity = 100;  // percent, 1..100
    bool transparency_stops = true;
};

tflood_options read_flood_preferences();
void store_flood_preferences(const tflood_options& options);

struct tpaint_colours {
    TColor foreground = 0;
    TColor background = 0;
};

enum class tgradient_mode : std::uint8_t { foreground_to_background, foreground_to_transparency };

// The gradient options panel, not stored.
struct tgradient_options {
    tgradient_mode mode = tgradient_mode::foreground_to_background;
    std::int32_t opacity = 100; // percent, 0..100
};

// Fills the region around target-local `seed` whose pixels lie within the
// tolerance of the seed's colour (alpha too when it stops filling), moving
// each toward `colour` by the opacity times the selection's weight. Pixels
// outside the selection are crossed but keep their values. Returns the
// target-local rectangle it visited, empty when the seed lies outside.
trect flood_fill(const tpaint_target& target, tpoint seed, TColor colour, const tflood_options& options,
                 tkernel_set set = tkernel_set::best);

// The pixel work of Edit > Fill at strength 0..1: every pixel of the target
// (fill_target), or those under the selection's raster weighted by its
// coverage (fill_selection). Transparent pixels take the colour exactly.
void fill_target(const tpaint_target& target, TColor colour, float strength);
void fill_selection(const tpaint_target& target, const tselection& selection, TColor colour, float strength);

// A gradient from document point `start` to `end` over the target (within
// the selection's raster when there is one). Nothing changes when the two
// points are the same. Returns the target-local rectangle it painted.
trect draw_gradient(const tpaint_target& target, tgradient_shape shape, tpoint start, tpoint end,
                    const tpaint_colours& colours, const tgradient_options& options,
                    tkernel_set set = tkernel_set::best);

// The options panel's preview: a checkerboard inside a one-pixel border (left
// as it was), under the gradient from the foreground at the left.
void draw_gradient_preview(Tfbitmap& image, const tpaint_colours& colours, const tgradient_options& options);

// The head of the arrow a gradient shows while it is dragged from `from` to
// `to` (view pixels): the ends of its two strokes from `to`,
// to - 12 u + 6 n and to - 12 u - 6 n, with u the unit vector from `from` to
// `to` and n its perpendicular, each coordinate rounded. Nothing when the
// two points are the same.
std::optional<std::array<tpoint, 2>> drag_arrow_head(tpoint from, tpoint to);

// The document-level steps the tools and Edit > Fill share: the layer stops
// being a text layer and grows to the document unless its transparency is
// preserved; then the target as the fills see it.
tpaint_target prepare_fill_target(tdocument& doc);

// Edit > Fill on a document: the selection when there is one, else the whole
// target; in mask editing the colour is taken as its grey.
void fill_document(tdocument& doc, TColor colour, std::int32_t opacity_percent);

// Edit > Fill's dialog values, stored under "edit_fill".
enum class tfill_source : std::uint8_t { foreground, background, other };
struct tfill_dialog_values {
    std::int32_t opacity = 100; // percent, 1..100
    tfill_source source = tfill_source::foreground;
    TColor other = 0xFFFFFF;
};
tfill_dialog_values read_fill_preferences();
void store_fill_preferences(const tfill_dialog_values& values);
// The colour the dialog's choice stands for.
TColor fill_colour(const tfill_dialog_values& values, const tpaint_colours& colours);

} // namespace velmora
