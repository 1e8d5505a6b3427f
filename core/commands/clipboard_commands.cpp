/*
 * Performs the pixel work of Cut, Copy, Copy Merged, Delete and the Paste commands. Each reads the
 * active selection's mask, whose red byte is the coverage and whose top left sits at
 * selection.left, selection.top in document coordinates. Copy and Cut share copy_target, taking
 * the copy before Cut changes anything. On the background or a mask, Cut and Delete move pixels
 * toward a colour through fill_keeping_alpha, while Delete on an upper layer lowers alpha instead.
 * Pastes are placed by paste_position or at the selection's corner and become layers through
 * add_layer, except that mask editing sends the picture's grey into the mask.
 */
#include "core/commands/clipboard_commands.h"

#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/tools/fill_tools.h"
#include "core/tools/tool_registry.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {

namespace {

// The selection's coverage of document pixel (x, y), 0 off its raster.
inline std::uint8_t coverage_at(const tselection& selection, std::int32_t x, std::int32_t y)
{
    // Document coordinates are shifted by the raster's corner into mask coordinates.
    return selection.mask.pixel(x - selection.left, y - selection.top)[red_byte];
}

trect raster_rect(const tselection& selection)
{
    return {selection.left, selection.top, selection.left + selection.mask.width(),
            selection.top + selection.mask.height()};
}

void set_white_transparent(std::uint8_t* p)
{
    p[blue_byte] = p[green_byte] = p[red_byte] = 255;
    p[alpha_byte] = 0;
}

// The selection's pixels filled toward `colour` by their coverage, alpha
// kept; the background's and a mask's way of losing selected pixels.
void fill_keeping_alpha(tdocument& doc, const tselection& selection, TColor colour)
{
    // The target is passed with its offset so the fill can line the selection up with it, and
    // alpha_allowed is false.
    tcalque& target = paint_target(doc);
    const tpaint_target paint{.bitmap = &target.bitmap,
                              .left = target.left,
                              .top = target.top,
                              .alpha_allowed = false,
                              .selection = &selection};
    // While mask editing the colour is turned grey to match the mask's levels.
    fill_selection(paint, selection, doc.mask_editing ? grey_colour(colour) : colour, 1.0f);
}

constexpr std::array delete_list = {
    tcommand_param{"colour", tcommand_param_kind::text, 0, 0, "ffffff",
                   "rrggbb the background and masks take; upper layers turn transparent"},
};

// Copy's pixels once the selection is known to cover some of the layer.
Tfbitmap copy_target(tdocument& doc)
{
    // The background is made opaque even when another layer or a mask is the target.
    make_opaque(doc.layers.front()->bitmap);
    const tcalque& target = paint_target(doc);
    const tselection* selection = active_selection(doc);
    if (!selection)
        return target.bitmap;
    tselected_pixels selected = selected_pixels(target, *selection);
    if (selected.area.empty())
        throw velmora_error("@ch_cant_copy_no_pixel_selected", "the selection covers no pixel of the layer");
    return std::move(selected.pixels);
}

} // namespace

Tfbitmap copy_pixels(tdocument& doc)
{
    // Checked before copy_target, so nothing is copied when the selection misses the layer.
    if (!selection_touches_layer(doc, doc.current_layer_record()))
        throw velmora_error("@ch_cant_copy_no_pixel_selected", "the selection covers no pixel of the layer");
    return copy_target(doc);
}

Tfbitmap copy_merged_pixels(const tdocument& doc)
{
    Tfbitmap flat = flatten_image(doc);
    make_opaque(flat);
    const tselection* selection = active_selection(doc);
    if (!selection)
        return flat;
    const Tfbitmap& mask = selection->mask;
    Tfbitmap copy(mask.width(), mask.height());
    for (std::int32_t y = 0; y < copy.height(); ++y) {
        std::uint8_t* p = copy.row(y);
        const std::int32_t image_y = selection->top + y;
        for (std::int32_t x = 0; x < copy.width(); ++x, p += 4) {
            const std::int32_t image_x = selection->left + x;
            const std::uint8_t coverage = mask.pixel(x, y)[red_byte];
            // The raster may reach beyond the flattened image.
            const bool inside = image_x >= 0 && image_y >= 0 && image_x < flat.width() && image_y < flat.height();
            if (coverage == 0 || !inside) {
                set_white_transparent(p);
                continue;
            }
            std::memcpy(p, flat.pixel(image_x, image_y), 4);
            // The straight alpha is the coverage itself.
            p[alpha_byte] = coverage;
        }
    }
    return copy;
}

Tfbitmap cut_pixels(tdocument& doc, TColor background)
{
    // This runs before the check below, so it still happens when the cut then throws.
    if (!doc.mask_editing)
        forget_text(doc, doc.current_layer);
    if (!selection_touches_layer(doc, doc.current_layer_record()))
        throw velmora_error("@ch_cant_cut_no_pixel_selected", "the selection covers no pixel of the layer");
    // Copied before the fill so that the copy keeps the original pixels.
    Tfbitmap copy = copy_target(doc);
    if (const tselection* selection = active_selection(doc)) {
        fill_keeping_alpha(doc, *selection, background);
        return copy;
    }
    tcalque& target = paint_target(doc);
    // Without a selection the whole target is cleared: grey for a mask, the colour for the
    // background, and alpha 0 for an upper layer.
    if (doc.mask_editing)
        target.bitmap.fill(grey_colour(background));
    else if (doc.current_layer == 0)
        target.bitmap.fill(background);
    else {
        const trgb colour = split_color(background);
        target.bitmap.fill_pixels(colour.blue, colour.green, colour.red, 0);
    }
    return copy;
}

void delete_selected_pixels(tdocument& doc, TColor background)
{
    const tselection* selection = active_selection(doc);
    if (!doc.mask_editing)
        forget_text(doc, doc.current_layer);
    if (!selection)
        return;
    // The background and masks keep their alpha and change colour instead.
    if (doc.current_layer == 0 || doc.mask_editing) {
        fill_keeping_alpha(doc, *selection, background);
        return;
    }
    tcalque& layer = doc.current_layer_record();
    // Only the part of the raster that overlaps the layer is touched.
    const trect area = intersect(raster_rect(*selection), layer.rect());
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        // Each pixel's alpha drops by the alpha scaled by its coverage, and the colour bytes stay
        // as they were.
        std::uint8_t* p = layer.bitmap.pixel(area.left - layer.left, y - layer.top);
        for (std::int32_t x = area.left; x < area.right; ++x, p += 4)
            p[alpha_byte] = std::uint8_t(p[alpha_byte] - scale_byte(p[alpha_byte], coverage_at(*selection, x, y)));
    }
}

const std::span<const tcommand_param> delete_params = delete_list;

void delete_command(tdocument& doc, const tcommand_args& args)
{
    // Reads colour=rrggbb with white as the fallback; text that is not a colour throws.
    delete_selected_pixels(doc, parse_colour(args, delete_list[0].key, 0xFFFFFF));
}

tpoint paste_position(const tdocument& doc, std::int32_t width, std::int32_t height)
{
    // With a selection its corner is used whatever the picture's size.
    if (active_selection(doc))
        return {doc.selection.left, doc.selection.top};
    // Room 100 and side 31 give 34, leaving 34 pixels on the left and 35 on the right; a side at
    // least as large as the room gives 0.
    const auto centred = [](std::int32_t room, std::int32_t side) { return side < room ? (room - side) / 2 : 0; };
    return {centred(doc.width(), width), centred(doc.height(), height)};
}

void paste_as_new_layer(tdocument& doc, const Tfbitmap& picture, std::string name)
{
    const tpoint at = paste_position(doc, picture.width(), picture.height());
    // The picture goes into the mask only when the current layer has one.
    if (doc.mask_editing && doc.current_layer_record().mask) {
        // The layer is extended first so that the mask covers the whole document before the copy.
        extend_layer_to_document(doc, doc.current_layer);
        tcalque& mask = *doc.current_layer_record().mask;
        // Clipped to the mask so that only overlapping pixels are written.
        const trect area = intersect(mask.rect(), {at.x, at.y, at.x + picture.width(), at.y + picture.height()});
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::uint8_t* source = picture.pixel(area.left - at.x, y - at.y);
            std::uint8_t* p = mask.bitmap.pixel(area.left - mask.left, y - mask.top);
            for (std::int32_t x = area.left; x < area.right; ++x, source += 4, p += 4) {
                // The sum over 3 never ends in exactly one half.
                const auto grey = std::uint8_t((source[blue_byte] + source[green_byte] + source[red_byte] + 1) / 3);
                p[blue_byte] = p[green_byte] = p[red_byte] = grey;
            }
        }
    } else {
        add_layer(doc, picture, std::move(name), 255, at.x, at.y, normal);
    }
    // Runs on both paths, so the selection is gone after any paste as a new layer.
    discard_selection(doc);
}

void paste_in_selection(tdocument& doc, const Tfbitmap& picture, std::string name)
{
    const tselection* selection = active_selection(doc);
    if (!selection)
        return;
    const Tfbitmap& mask = selection->mask;
    // Picture and raster are both read from their own top left, over the size they share.
    Tfbitmap pixels(std::min(picture.width(), mask.width()), std::min(picture.height(), mask.height()));
    for (std::int32_t y = 0; y < pixels.height(); ++y) {
        const std::uint8_t* source = picture.row(y);
        const std::uint8_t* coverage = mask.row(y);
        std::uint8_t* p = pixels.row(y);
        for (std::int32_t x = 0; x < pixels.width(); ++x, source += 4, coverage += 4, p += 4) {
            std::memcpy(p, source, 4);
            p[alpha_byte] = scale_byte(source[alpha_byte], coverage[red_byte]);
        }
    }
    // The layer sits at the selection's corner, and the selection is left in place.
    add_layer(doc, pixels, std::move(name), 255, selection->left, selection->top, normal);
}

tdocument document_from_picture(const Tfbitmap& picture, std::string name, std::string background_name)
{
    tdocument doc = create_document(std::move(name));
    add_background(doc, picture.width(), picture.height(), 0xFFFFFF, std::move(background_name));
    add_layer(doc, picture, {}, 255, 0, 0, normal);
    // The picture becomes a layer at 0, 0 and is merged onto the white background of its own size.
    merge_down(doc);
    return doc;
}

} // namespace velmora
