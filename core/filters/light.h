#pragma once

#include "core/document/document.h"

#include <cstdint>

namespace velmora {

inline constexpr std::int32_t flare_width = 468;
inline constexpr std::int32_t flare_height = 478;

// The lens flare on black, drawn once: a white core centred at (244, 228)
// fading through pale yellow into a red glow, faint rays and a dim red ring;
// every edge pixel is black and every alpha byte 0.
const Tfbitmap& lens_flare_picture();

// Screen-blends the flare, scaled to `percent` of its size, centred on
// document pixel (x, y) of a target placed at (left, top). With `with_alpha`
// the flare's red makes the pixels it lands on more opaque. With `progress`
// the status bar follows the picture's rows.
void apply_lens_flare(Tfbitmap& target, std::int32_t left, std::int32_t top, std::int32_t x, std::int32_t y,
                      std::int32_t percent, bool with_alpha, bool progress);

// The flare dialog's picture of the document: the flattened image shrunk to
// at most 212 x 159, one pixel of frame left for the dialog to draw.
Tfbitmap lens_flare_preview_base(const tdocument& doc);
// The base with the flare where (x, y) of a document of that size lies.
Tfbitmap lens_flare_preview(const Tfbitmap& base, std::int32_t doc_width, std::int32_t doc_height, double x, double y,
                            std::int32_t intensity);
// The document pixel under a point of the preview picture.
tpoint lens_flare_point(std::int32_t px, std::int32_t py, std::int32_t preview_width, std::int32_t preview_height,
                        std::int32_t doc_width, std::int32_t doc_height);

// A star burst of n spokes of grey light t1 around (xc, yc) over the source,
// written to a destination of the same size; alpha is copied.
void render_star(Tfbitmap& destination, const Tfbitmap& source, std::int32_t t1, std::int32_t spokes,
                 std::int32_t radius, double xc, double yc, std::uint32_t seed);

} // namespace velmora
