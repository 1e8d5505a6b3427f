#pragma once

#include "core/document/document.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

inline constexpr std::int32_t warp_radius_min = 1;
inline constexpr std::int32_t warp_radius_max = 100;
inline constexpr std::int32_t warp_amount_min = 1;
inline constexpr std::int32_t warp_amount_max = 200;

// The deform tools' options panel; not stored in the preferences.
struct twarp_options {
    std::int32_t radius = 40;  // target pixels
    std::int32_t amount = 100; // percent
    bool antialias = true;     // cosine-weighted sampling instead of the nearest pixel
};

// For every target pixel, the offset to the snapshot position it shows.
struct tdisplacement {
    double dx = 0;
    double dy = 0;
};

struct tfree_displacements {
    void operator()(tdisplacement* field) const;
};

// One deform stroke, from the press to the release. The target always shows
// the snapshot through the accumulated field, so a long stroke never
// resamples pixels it has already resampled and does not blur.
struct twarp_stroke {
    Tfbitmap snapshot; // warp_snapshot: the target at the press, never written
    // displacement_field, row by row over the snapshot. Its zeros come from
    // the system page by page as steps first touch them: a field of 16 bytes
    // per pixel written out at the press would hold up every stroke on a
    // large layer.
    std::unique_ptr<tdisplacement[], tfree_displacements> field;
    std::vector<tdisplacement> step_buffer; // one step's new offsets, (2R + 1)^2 around its centre
};

// What one step works with: the deform tool (39 to 43) and the panel's values.
struct twarp_parameters {
    std::uint8_t tool = 0;
    std::int32_t radius = 40;
    float amount = 1;
    bool antialias = true;
};

twarp_parameters warp_parameters(std::uint8_t tool, const twarp_options& options);

// The raster a stroke deforms, placed at (left, top) in the document; with a
// selection only the pixels under its raster change, by their coverage.
struct twarp_target {
    Tfbitmap* bitmap = nullptr;
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool warp_alpha = true; // false keeps every alpha byte
    const tselection* selection = nullptr;
};

// A stroke over `target`: its snapshot and a zero field.
twarp_stroke begin_warp(const Tfbitmap& target);

// The field at a real position, bilinear between its four records; zero
// where those would leave the field.
tdisplacement sample_displacement(const twarp_stroke& stroke, float x, float y);

// One deformation of the disc of radius R around target pixel (cx, cy); the
// move tool pushes along (mx, my). Returns the target pixels it visited
// (empty when the disc misses the target).
trect warp_step(twarp_stroke& stroke, const twarp_target& target, const twarp_parameters& parameters, std::int32_t cx,
                std::int32_t cy, float mx, float my);

// The steps of one pointer motion from target pixel `from` to `to`: evenly
// spaced at most half a radius apart, the remainder of the motion dropped.
// Returns the target pixels they visited.
trect warp_motion(twarp_stroke& stroke, const twarp_target& target, const twarp_parameters& parameters, tpoint from,
                  tpoint to);

// The options panel's picture of the tool: a grid after a few of its steps
// in the middle (a short drag for the move tool), the radius scaled to it.
inline constexpr std::int32_t warp_preview_width = 121;
inline constexpr std::int32_t warp_preview_height = 65;
Tfbitmap warp_preview(std::uint8_t tool, const twarp_options& options);

} // namespace velmora
