#pragma once

#include "core/document/document.h"
#include "core/document/resample.h"
#include "core/document/view.h"

#include <cstdint>
#include <optional>

namespace velmora {

// The exact quarter turns and mirrors of the Rotate and Flip menus.
enum class tturn : std::uint8_t {
    rotate_180,    // new (x, y) = old (w - 1 - x, h - 1 - y)
    rotate_90_cw,  // h x w; new (x, y) = old (y, h - 1 - x)
    rotate_90_ccw, // h x w; new (x, y) = old (w - 1 - y, x)
    flip_horizontal,
    flip_vertical,
};

// The bitmap turned or mirrored, all four bytes of every pixel moved.
void turn_bitmap(Tfbitmap& bitmap, tturn turn);

// Turns or mirrors a layer's bitmap and its mask's. Given the document's size
// before the change, each keeps its place in the document as the whole image
// turns; without it, their left and top stay as they were.
void turn_layer(tcalque& layer, tturn turn, std::optional<tsize> document);

// (round(cos t * x + sin t * y), round(-sin t * x + cos t * y)).
tpoint rotate_point(double x, double y, double theta);
// The width and height of the box around a w x h rectangle turned by theta.
tsize rotated_extent(std::int32_t width, std::int32_t height, double theta);
// c + (b - c) * (1 - cos(pi * f)) / 2 in single precision: a blend of c into
// b that eases in and out.
float cosine_mix(float f, float b, float c);

// Replaces the bitmap by its rotation by `theta` radians (positive turns
// clockwise on screen) about source point (cx, cy), cosine-interpolated. The
// result is rotated_extent plus a border of 2 pixels on every side; the
// source is read as if surrounded by 2 pixels of `fill` with alpha 0, which
// softens the rotated edges, and what lies outside it is that fill too.
void rotate_bitmap(Tfbitmap& bitmap, std::int32_t cx, std::int32_t cy, double theta, TColor fill);

// Rotates a layer and its mask with rotate_bitmap about their own centres.
// Given the document's size before the rotation, each centre turns with the
// image about the document's centre (the background, which sets the new
// document size, stays at (0, 0)); without it, each keeps its centre.
void rotate_layer(tcalque& layer, double theta, TColor fill, std::optional<tsize> document);

// Resizes a layer and its mask by the factors: each bitmap becomes
// round(w * sx) x round(h * sy) (at least 1 x 1), its place (round(left * sx),
// round(top * sy)) when `scale_place`.
void resize_layer(tcalque& layer, float sx, float sy, tresample_filter filter, bool scale_place);

// Cuts a layer and its mask to the document rectangle `area`: each keeps the
// part of it inside the area, in place. One that misses the area becomes a
// single pixel at the area's corner that changes nothing: transparent on a
// layer, white on a mask.
void crop_layer(tcalque& layer, const trect& area);

} // namespace velmora
