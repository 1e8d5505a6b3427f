#pragma once

#include "core/document/tfbitmap.h"
#include "core/document/view.h"

#include <cstdint>

namespace velmora {

// The compression previews' view of a decoded picture: its own zoom index
// and a pan, the picture pixel shown at the preview's top-left corner. The
// preview shows the picture's pixels nearest to each of its own; the pan
// always stays where the preview is filled.
struct tpreview_view {
    int zoom_index = 11;
    std::int32_t pan_x = 0;
    std::int32_t pan_y = 0;

    double z() const { return zoom_factor(zoom_index); }
};

// The largest pan on one axis: round(size - preview / z), 0 when the zoomed
// picture fits the preview.
std::int32_t preview_pan_limit(std::int32_t size, double z, std::int32_t preview_size);

// One step of zoom, in (up to index 21) or out (down to 1), at the preview
// point (x, y): the pan is centred on the picture point that was under it.
void zoom_preview_at(tpreview_view& view, bool zoom_in, double x, double y, tsize picture, tsize preview);

// The pan once the pointer has moved by (dx, dy) preview pixels since it
// was pressed over the view `pressed`: the picture follows the pointer.
void drag_preview(tpreview_view& view, const tpreview_view& pressed, double dx, double dy, tsize picture,
                  tsize preview);

// The pan on one axis for a scroll bar at `position` (zoomed pixels).
std::int32_t preview_pan_from_scroll(std::int32_t position, double z, std::int32_t size, std::int32_t preview_size);

// What the preview shows: min(trunc(width * z), preview width) x the same for
// the height, pixel (x, y) taking the picture's (trunc(x / z + pan x),
// trunc(y / z + pan y)), opaque.
Tfbitmap render_preview(const Tfbitmap& picture, const tpreview_view& view, tsize preview);

} // namespace velmora
