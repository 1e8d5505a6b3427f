/*
 * Builds layer effects (drop shadow, glow, neon glow and an inner bevel) out of the document's
 * layers. Drop shadow and glow share one path: make_object_layer picks the current layer or lifts
 * the selected pixels into a new layer, insert_effect_layer puts the effect directly beneath it,
 * and merge_selection_effect folds everything back into the source layer when the object came from
 * a selection. The shadow slider helpers convert between slider positions, typed distances and
 * dragged offsets. bump_light shades pixels from a height map, and inner_bevel gets that map by
 * blurring the selection mask.
 */
#include "core/filters/layer_effects.h"

#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/filters/blur.h"
#include "core/filters/filter_framework.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace velmora {

namespace {

// Multiplying degrees by this gives radians; dividing radians by it gives degrees.
constexpr double degrees = std::numbers::pi / 180;

// Where an effect starts: the object layer's index and, when it came from the
// selection, the index of the layer it was taken from.
struct tobject {
    std::int32_t index = 0;
    // -1 means the object is an existing layer, so merge_selection_effect leaves the layers as
    // they are.
    std::int32_t source = -1;
};

// The current upper layer, or the selected pixels of the current layer as a
// new layer just above it with its opacity and blend mode.
tobject make_object_layer(tdocument& doc)
{
    // With no selection the current layer is the object, which cannot be the background at index
    // 0.
    const tselection* selection = active_selection(doc);
    if (!selection) {
        if (doc.current_layer == 0)
            throw velmora_error("@ch_need_layer_or_selection", "needs a layer above the background or a selection");
        return {doc.current_layer};
    }
    const tcalque& active = doc.current_layer_record();
    // Both checks run before any layer is inserted, so a throw leaves the document unchanged.
    if (!selection_touches_layer(doc, active))
        throw velmora_error("@ch_empty_selection", "the selection covers no pixel of the layer");
    tselected_pixels selected = selected_pixels(active, *selection);
    auto object = std::make_unique<tcalque>();
    object->name = translate("@ch_bm_from_clipbrd");
    object->bitmap = std::move(selected.pixels);
    object->left = selected.area.left;
    object->top = selected.area.top;
    // The lifted pixels keep the source's opacity and blend mode, so they composite as they did
    // before.
    object->opacity = active.opacity;
    object->blend_mode = active.blend_mode;
    const std::int32_t source = doc.current_layer;
    // The object goes directly above its source; with the source at 2 the object is at 3 and is
    // made current.
    doc.layers.insert(doc.layers.begin() + source + 1, std::move(object));
    set_current_layer(doc, source + 1);
    return {source + 1, source};
}

// A new layer directly below the object, which moves up one index and stays current.
tcalque& insert_effect_layer(tdocument& doc, tobject& object, Tfbitmap pixels, std::string name)
{
    // The layers are held through unique_ptr, so this reference stays valid when the insert below
    // shifts the list.
    const tcalque& above = *doc.layers[std::size_t(object.index)];
    auto effect = std::make_unique<tcalque>();
    effect->name = std::move(name);
    effect->bitmap = std::move(pixels);
    effect->left = above.left;
    effect->top = above.top;
    effect->opacity = above.opacity;
    effect->blend_mode = above.blend_mode;
    doc.layers.insert(doc.layers.begin() + object.index, std::move(effect));
    doc.current_layer = object.index + 1;
    // The effect takes the object's old index and the object moves up one. With the object at 3,
    // the effect ends at 3 and object.index becomes 4, which still names the object.
    return *doc.layers[std::size_t(object.index++)];
}

// What an effect made from the selection becomes: the object and its effect
// merged into the layer the selection was taken from (the whole image when
// that was the background of a small document).
void merge_selection_effect(tdocument& doc, const tobject& object)
{
    if (object.source < 0)
        return;
    // A background source with fewer than four layers (background, effect, object) is flattened
    // into one image.
    if (object.source == 0 && doc.layers.size() < 4) {
        merge_all_layers(doc);
        return;
    }
    set_current_layer(doc, object.index);
    // Merges downward from the object while the current layer is above the source, stopping early
    // when merge_down reports failure. With the source at 2, the effect at 3 and the object at 4,
    // the loop runs until the current index reaches 2.
    while (doc.current_layer > object.source && merge_down(doc)) { }
}

} // namespace

// Positions 0..100 are the distance itself, and each position from 101 to 144 adds 11 (101 gives
// 111, 144 gives 584). 145 and above give 600.
std::int32_t shadow_distance(std::int32_t position)
{
    if (position <= 100)
        return position;
    return position < 145 ? 11 * position - 1000 : 600;
}

// Inverts shadow_distance, rounding typed values to the nearest position: 320 gives 120, 105 gives
// 100.45 and so 100, and 600 or more gives 145.
std::int32_t shadow_slider_position(std::int32_t distance)
{
    if (distance >= 600)
        return 145;
    if (distance > 100)
        return std::int32_t(round_half_even((distance - 100) / 11.0L + 100));
    return distance;
}

// Angles grow counter-clockwise, with up at 90 because screen y grows downward. For dx 3 and dy 4
// the length is 5 and acos(0.6) is 53.13, which is negated to -53.13 and becomes 306.87, then 307.
// The % 360 turns a rounded 360 into 0, and a zero drag gives angle 0.
tshadow_offset shadow_dragged(std::int32_t dx, std::int32_t dy)
{
    const double length = std::hypot(double(dx), double(dy));
    double angle = length == 0 ? 0 : std::acos(dx / length) / degrees;
    if (dy > 0)
        angle = -angle;
    if (angle < 0)
        angle += 360;
    return {std::int32_t(round_half_even(angle)) % 360, std::int32_t(round_half_even(length))};
}

// Only the colour channels are overwritten; alpha keeps the layer's shape.
void recolour_layer(Tfbitmap& bitmap, TColor colour)
{
    const trgb rgb = split_color(colour);
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::int32_t x = 0; x < bitmap.width(); ++x, p += 4) {
            p[blue_byte] = rgb.blue;
            p[green_byte] = rgb.green;
            p[red_byte] = rgb.red;
        }
    }
}

// Dilates the object's fully opaque pixels by `width` in a square, with two separable passes. The
// result is surrounded by a `room` band whose bytes are all zero. The grown picture is filled with
// the colour at alpha 0, and object pixel (0,0) lands at (margin, margin).
void dilate_glow(tcalque& effect, const tcalque& object, TColor colour, std::int32_t width, std::int32_t room)
{
    const std::int32_t w = object.bitmap.width();
    const std::int32_t h = object.bitmap.height();
    const std::int32_t margin = 2 * width + room;
    Tfbitmap grown(w + 2 * margin, h + 2 * margin);
    const trgb rgb = split_color(colour);
    grown.fill_pixels(rgb.blue, rgb.green, rgb.red, 0);
    for (std::int32_t y = 0; y < grown.height(); ++y) {
        std::uint8_t* row = grown.row(y);
        if (y < room || y >= grown.height() - room) {
            std::fill_n(row, 4 * std::size_t(grown.width()), std::uint8_t(0));
            continue;
        }
        std::fill_n(row, 4 * std::size_t(room), std::uint8_t(0));
        std::fill_n(grown.pixel(grown.width() - room, y), 4 * std::size_t(room), std::uint8_t(0));
    }
    // Rows first: each opaque pixel marks the columns within `width` of it.
    std::vector<std::uint8_t> across(std::size_t(grown.width()) * std::size_t(h));
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = object.bitmap.row(y);
        std::uint8_t* out = grown.pixel(margin, y + margin);
        std::uint8_t* marks = across.data() + std::size_t(y) * std::size_t(grown.width());
        std::int32_t reach = -1; // the last column a stamp covers so far
        for (std::int32_t x = 0; x < w; ++x) {
            out[4 * x + alpha_byte] = in[4 * x + alpha_byte];
            if (in[4 * x + alpha_byte] != 255)
                continue;
            // Starting past `reach` avoids re-marking columns that an overlapping stamp already
            // covered.
            std::fill(marks + std::max(reach + 1, x + margin - width), marks + x + margin + width + 1, std::uint8_t(1));
            reach = x + margin + width;
        }
    }
    // Then columns: a pixel is stamped when a marked row lies within `width`.
    std::vector<std::int32_t> count(std::size_t(grown.width()), 0);
    // count holds, for each column, the number of marked object rows inside the current vertical
    // window.
    const auto add_row = [&](std::int32_t row, std::int32_t sign) {
        if (row < 0 || row >= h)
            return;
        const std::uint8_t* marks = across.data() + std::size_t(row) * std::size_t(grown.width());
        for (std::size_t x = 0; x < count.size(); ++x)
            count[x] += sign * marks[x];
    };
    for (std::int32_t y = 0; y < grown.height(); ++y) {
        const std::int32_t centre = y - margin; // object row under this one
        // A sliding window over object rows centre-width..centre+width: one row enters and one
        // leaves each step. With width 2 and centre 5, rows 3..7 are counted, row 7 is added and
        // row 2 removed.
        add_row(centre + width, 1);
        add_row(centre - width - 1, -1);
        std::uint8_t* out = grown.row(y);
        for (std::size_t x = 0; x < count.size(); ++x)
            if (count[x] != 0)
                out[4 * x + alpha_byte] = 255;
    }
    effect.bitmap = std::move(grown);
    effect.left = object.left - margin;
    effect.top = object.top - margin;
}

void bump_light(const Tfbitmap& source, const Tfbitmap& height, Tfbitmap& destination, double depth, double elevation,
                double azimuth, bool colour)
{
    // The light direction is scaled to 255. Azimuth turns it in the plane and elevation tilts it
    // toward z.
    const double lx = std::cos(azimuth * degrees) * std::cos(elevation * degrees) * 255;
    const double ly = std::sin(azimuth * degrees) * std::cos(elevation * degrees) * 255;
    const double lz = std::sin(elevation * degrees) * 255;
    // nx and ny each range over ±765 (three samples minus three). A larger depth shrinks nz, so
    // slopes weigh more; depth 2 gives nz 765.
    const double nz = 1530 / depth;
    // On level ground the formula reduces to lz, so the flat shade is lz rounded; elevation 90
    // gives 255.
    const double flat = double(round_half_even(lz));
    const std::int32_t w = destination.width();
    const std::int32_t h = destination.height();
    // Height is read from the red channel. Columns are clamped here, and rows are clamped by y1
    // and y2.
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return std::int32_t(height.pixel(std::clamp(x, 0, w - 1), y)[red_byte]);
    };
    for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t y1 = std::min(y + 1, h - 1);
        const std::int32_t y2 = std::min(y + 2, h - 1);
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = destination.row(y);
        for (std::int32_t x = 0; x < w; ++x, in += 4, out += 4) {
            // The window covers columns x-1..x+1 and rows y..y+2, so nx is left minus right and ny
            // is bottom minus top.
            const std::int32_t nx =
                at(x - 1, y) + at(x - 1, y1) + at(x - 1, y2) - at(x + 1, y) - at(x + 1, y1) - at(x + 1, y2);
            const std::int32_t ny = at(x - 1, y2) + at(x, y2) + at(x + 1, y2) - at(x - 1, y) - at(x, y) - at(x + 1, y);
            double shade = flat;
            if (nx != 0 || ny != 0) {
                const double d = nx * lx + ny * ly + nz * lz;
                // Surfaces facing away from the light get shade 0.
                shade = d >= 0 ? d / std::sqrt(double(nx) * nx + double(ny) * ny + nz * nz) : 0;
            }
            for (const int channel : {blue_byte, green_byte, red_byte})
                out[channel] =
                    std::uint8_t(colour ? round_half_even(in[channel] * shade / 256) : round_half_even(shade));
            out[alpha_byte] = 255;
        }
    }
}

void drop_shadow(tdocument& doc, const tdrop_shadow& settings)
{
    tobject object = make_object_layer(doc);
    // The silhouette is a copy of the object, blackened but keeping its alpha.
    Tfbitmap silhouette = doc.layers[std::size_t(object.index)]->bitmap;
    recolour_layer(silhouette, 0x000000);
    tcalque& shadow = insert_effect_layer(doc, object, std::move(silhouette), settings.name);
    const tcalque& above = *doc.layers[std::size_t(object.index)];
    gaussian_blur(doc, shadow, true, 0, float(settings.blur));
    // The blur grew the silhouette evenly: its centre stays on the object's.
    const std::int32_t grown_x = (shadow.bitmap.width() - above.bitmap.width()) / 2;
    const std::int32_t grown_y = (shadow.bitmap.height() - above.bitmap.height()) / 2;
    // settings.distance is a slider position, converted here to pixels.
    const double distance = shadow_distance(settings.distance);
    // Angle 0 shifts the shadow right and 90 shifts it up, matching shadow_dragged. Angle 90 at
    // position 10 keeps left and raises top by 10, before the grown_x and grown_y correction.
    shadow.left = std::int32_t(round_half_even(std::cos(settings.angle * degrees) * distance + above.left)) - grown_x;
    shadow.top = std::int32_t(round_half_even(above.top - std::sin(settings.angle * degrees) * distance)) - grown_y;
    shadow.opacity = settings.opacity;
    merge_selection_effect(doc, object);
}

void glow(tdocument& doc, const tglow& settings)
{
    tobject object = make_object_layer(doc);
    tcalque& halo = insert_effect_layer(doc, object, {}, settings.name);
    // The dilation leaves the room the blur would grow the layer by: one
    // picture fewer to make and copy.
    const float sigma = float(settings.width) / 2 + 2;
    dilate_glow(halo, *doc.layers[std::size_t(object.index)], settings.colour, settings.width, gaussian_margin(sigma));
    gaussian_blur_pixels(halo.bitmap, true, 0, sigma);
    halo.opacity = settings.intensity;
    // The glow becomes part of the object, which keeps its name.
    std::string name = doc.layers[std::size_t(object.index)]->name;
    // Merges the object down into the halo. The merged layer sits one index lower, and the
    // decrement lets merge_selection_effect start from it.
    if (merge_down(doc))
        doc.layers[std::size_t(--object.index)]->name = std::move(name);
    merge_selection_effect(doc, object);
}

void neon_glow(tdocument& doc, TColor colour, std::int32_t opacity)
{
    if (doc.current_layer == 0)
        throw velmora_error("@ch_need_layer_or_selection", "needs a layer above the background");
    tcalque& layer = doc.current_layer_record();
    if (layer.mask)
        throw velmora_error("@ch_already_mask_cannot_proceed", "the layer already has a mask");
    // The mask is created and filled from the layer before recolour_layer overwrites the red
    // channel it copies. The loop walks the mask's size and reads the layer at the same
    // coordinates.
    create_layer_mask(doc);
    Tfbitmap& mask = layer.mask->bitmap;
    for (std::int32_t y = 0; y < mask.height(); ++y) {
        const std::uint8_t* in = layer.bitmap.row(y);
        std::uint8_t* out = mask.row(y);
        for (std::int32_t x = 0; x < mask.width(); ++x, in += 4, out += 4)
            out[blue_byte] = out[green_byte] = out[red_byte] = in[red_byte];
    }
    recolour_layer(layer.bitmap, colour);
    layer.opacity = opacity;
}

void inner_bevel(tdocument& doc, tcalque& target, const Tfbitmap& source, const tbevel& settings)
{
    const tselection* selection = active_selection(doc);
    if (!selection)
        throw velmora_error("@ch_need_selection", "needs a selection");
    tcalque relief;
    relief.bitmap = Tfbitmap(source.width(), source.height());
    // Outside the selection the height starts at 0 (opaque black).
    relief.bitmap.fill_pixels(0, 0, 0, 255);
    const trect inside = selection_extent_on_target(*selection, source, target.left, target.top);
    // dx and dy turn source coordinates into selection-mask coordinates.
    const std::int32_t dx = target.left - selection->left;
    const std::int32_t dy = target.top - selection->top;
    for (std::int32_t y = inside.top; y < inside.bottom; ++y)
        std::copy_n(selection->mask.pixel(inside.left + dx, y + dy), 4 * inside.width(),
                    relief.bitmap.pixel(inside.left, y));
    gaussian_blur(doc, relief, false, 0, float(settings.smoothness));
    // Only the selection stands out: the blur's spill beyond it is cut off.
    for (std::int32_t y = 0; y < relief.bitmap.height(); ++y) {
        std::uint8_t* p = relief.bitmap.row(y);
        for (std::int32_t x = 0; x < relief.bitmap.width(); ++x, p += 4) {
            const bool within = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
            const std::int32_t coverage = within ? selection->mask.pixel(x + dx, y + dy)[red_byte] : 0;
            // Scales the blurred height by the selection's own coverage: 200 under coverage 128
            // gives 100.39, rounded to 100.
            p[red_byte] = std::uint8_t(round_half_even(p[red_byte] * coverage / 255.0L));
        }
    }
    Tfbitmap lit(source.width(), source.height());
    bump_light(source, relief.bitmap, lit, settings.depth, settings.elevation, settings.azimuth, true);
    // The lit pixels replace the target's only where the selection covers it.
    blend_by_selection(target.bitmap, lit, target.left, target.top, *selection, false);
}

} // namespace velmora
