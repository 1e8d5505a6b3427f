#pragma once

#include "core/document/document.h"

#include <cstdint>
#include <string>

namespace velmora {

// The effects that build on the shape of a layer or of the selection: the
// object layer is the current layer, or, with a selection, a new layer just
// above it holding the selected pixels. Drop shadow and glow insert their
// effect layer directly below the object.

// The drop-shadow distance slider: positions 0..100 are pixels, then 11
// pixels a step up to 600 at 145. shadow_slider_position is its inverse for
// a dragged shadow.
std::int32_t shadow_distance(std::int32_t position);
std::int32_t shadow_slider_position(std::int32_t distance);

// Direction (degrees 0..359, counter-clockwise) and distance in pixels of a
// shadow whose corner lies (dx, dy) from the object's.
struct tshadow_offset {
    std::int32_t angle = 0;
    std::int32_t distance = 0;
};
tshadow_offset shadow_dragged(std::int32_t dx, std::int32_t dy);

struct tdrop_shadow {
    std::int32_t angle = 310;  // degrees, counter-clockwise
    std::int32_t distance = 3; // slider position, see shadow_distance
    std::int32_t opacity = 255;
    std::int32_t blur = 3; // the Gaussian's sigma
    std::string name;      // the shadow layer's
};
// A black silhouette of the object, blurred, below it, centred on the
// object's place moved by the distance toward the angle. With a selection the
// object and its shadow are merged down afterwards (everything, on a document
// of fewer than 4 layers whose background was current).
// Throws velmora_error("@ch_need_layer_or_selection") on the background
// without a selection and ("@ch_empty_selection") for a selection over no
// pixel of the layer.
void drop_shadow(tdocument& doc, const tdrop_shadow& settings);

struct tglow {
    TColor colour = 0xFFFFFF;
    std::int32_t width = 4;
    std::int32_t intensity = 255; // the glow layer's opacity
    std::string name;
};
// The object's opaque part grown by `width` pixels in a square, in the glow
// colour, blurred with sigma width / 2 + 2 and merged under the object; with
// a selection merged further down like the drop shadow. Refuses like it.
void glow(tdocument& doc, const tglow& settings);

// The current upper layer turned to `colour` seen through a new mask made of
// its own red channel, at `opacity`. Throws velmora_error
// ("@ch_already_mask_cannot_proceed") when the layer has a mask and
// ("@ch_need_layer_or_selection") on the background.
void neon_glow(tdocument& doc, TColor colour, std::int32_t opacity);

struct tbevel {
    std::int32_t smoothness = 3; // sigma of the height map's blur
    std::int32_t depth = 9;
    std::int32_t elevation = 60; // degrees
    std::int32_t azimuth = 0;    // degrees
};
// Lights the selected part of the target (at its place in the document) as
// a relief whose height is the blurred selection; B, G and R only, mixed by
// coverage. `source` holds the target's unfiltered pixels.
// Throws velmora_error("@ch_need_selection") without a selection.
void inner_bevel(tdocument& doc, tcalque& target, const Tfbitmap& source, const tbevel& settings);

// B, G and R of every pixel become the colour; alpha stays.
void recolour_layer(Tfbitmap& bitmap, TColor colour);

// Makes `effect` the object's opaque part grown by `width` pixels in every
// direction (a square dilation), in `colour`, over the object's alpha in that
// colour; the bitmap is 4 * width larger than the object's and placed 2 *
// width up and left of it, or with `room` that many transparent black pixels
// larger on every side, as a blur with alpha would grow it.
void dilate_glow(tcalque& effect, const tcalque& object, TColor colour, std::int32_t width, std::int32_t room = 0);

// Shades each pixel by the light (elevation and azimuth in degrees) falling
// on the relief whose height is the red byte of `height` (same size as the
// destination; read with clamped coordinates). With `colour` each channel of
// `source` is scaled by shade / 256, otherwise the pixel is the grey shade;
// alpha becomes 255.
void bump_light(const Tfbitmap& source, const Tfbitmap& height, Tfbitmap& destination, double depth, double elevation,
                double azimuth, bool colour);

} // namespace velmora
