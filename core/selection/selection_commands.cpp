/*
 * Carries out the Select menu's commands on a document's selection raster and builds the Load
 * Selection dialog's preview. Most commands replace the raster through create_selection_mask, fill
 * its colour bytes, then call build_selection_outline, which also sets the selection-present flag.
 * select_all instead lists its border points itself and derives the view outline from them. The
 * preview helpers share one scale, so the preview's size and the saved raster's reduction and
 * placement agree.
 */
#include "core/selection/selection_commands.h"

#include "core/document/error.h"
#include "core/document/resample.h"
#include "core/document/rounding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace velmora {

void select_all(tdocument& doc)
{
    const std::int32_t width = doc.width();
    const std::int32_t height = doc.height();
    create_selection_mask(doc, width, height, false, 255, 0, 0);
    std::vector<tpoint>& points = doc.outline.points;
    // An upper bound on the border points; create_selection_mask has just emptied the list. A 3 x
    // 2 image gives 6 points from its two rows and none from the column loop, since y runs from 1
    // while y + 1 < height.
    points.reserve(2 * (std::size_t(width) + std::size_t(height)));
    for (const std::int32_t y : {0, height - 1}) {
        for (std::int32_t x = 0; x < width; ++x)
            points.push_back({x, y});
        // A single-row image would otherwise list its only row twice; the width == 1 test below
        // does the same for a single column.
        if (height == 1)
            break;
    }
    for (const std::int32_t x : {0, width - 1}) {
        for (std::int32_t y = 1; y + 1 < height; ++y)
            points.push_back({x, y});
        if (width == 1)
            break;
    }
    derive_view_outline(doc);
    // Set here because build_selection_outline, which sets it for the other commands, is not
    // called.
    doc.has_selection = 1;
}

void deselect(tdocument& doc)
{
    discard_selection(doc);
}

void inverse_selection(tdocument& doc)
{
    tselection old;
    // The old raster must be moved out before create_selection_mask replaces it; without a
    // selection it stays as constructed, and the fresh all-255 raster is kept.
    if (active_selection(doc))
        old = std::move(doc.selection);
    create_selection_mask(doc, doc.width(), doc.height(), false, 255, 0, 0);
    Tfbitmap& mask = doc.selection.mask;
    const trect reached =
        intersect({old.left, old.top, old.left + old.mask.width(), old.top + old.mask.height()}, mask.bounds());
    // Only where the old raster meets the image is inverted, e.g. coverage 200 becomes 55; alpha
    // stays 255 and pixels outside keep 255.
    for (std::int32_t y = reached.top; y < reached.bottom; ++y) {
        std::uint8_t* out = mask.pixel(reached.left, y);
        const std::uint8_t* in = old.mask.pixel(reached.left - old.left, y - old.top);
        for (std::int32_t x = reached.left; x < reached.right; ++x, out += 4, in += 4)
            for (const int channel : {blue_byte, green_byte, red_byte})
                out[channel] = std::uint8_t(255 - in[channel]);
    }
    build_selection_outline(doc);
}

void get_selection_from_layer(tdocument& doc, const tcalque& layer)
{
    const Tfbitmap& pixels = layer.bitmap;
    create_selection_mask(doc, pixels.width(), pixels.height(), false, 0, layer.left, layer.top);
    Tfbitmap& mask = doc.selection.mask;
    // Each colour byte takes the layer's alpha: alpha 0 gives coverage 0, alpha 255 full coverage.
    for (std::int32_t y = 0; y < mask.height(); ++y) {
        std::uint8_t* out = mask.row(y);
        const std::uint8_t* in = pixels.row(y);
        for (std::int32_t x = 0; x < mask.width(); ++x, out += 4, in += 4)
            out[blue_byte] = out[green_byte] = out[red_byte] = in[alpha_byte];
    }
    // Its false result is not checked: a fully transparent layer leaves an all-0 raster, which the
    // outline below still marks as present.
    clip_selection_to_layer(doc, layer);
    build_selection_outline(doc);
}

bool save_selection(tdocument& doc)
{
    const tselection* selection = active_selection(doc);
    if (!selection)
        return false;
    doc.saved_selections.push_back(std::make_unique<tselection>(*selection));
    return true;
}

void load_selection(tdocument& doc, std::size_t index, tcombine_operation operation)
{
    combine_saved_selection(doc, index, operation);
    // combine_saved_selection leaves the raster unoutlined.
    build_selection_outline(doc);
}

namespace {

std::int32_t preview_side(std::int32_t side)
{
    return side == 0 ? 60 : side;
}

std::int32_t scaled(std::int32_t value, double scale)
{
    // Rounds half to even in long double: 2.5 gives 2, 3.5 gives 4.
    return std::int32_t(round_half_even((long double)value * scale));
}

} // namespace

double load_preview_scale(std::int32_t width, std::int32_t height)
{
    // 400 x 200 gives 80 / 400 = 0.2 and an 80 x 40 preview; 0 x 0 gives 80 / 60.
    return double(load_preview_side) / std::max(preview_side(width), preview_side(height));
}

tsize load_preview_size(std::int32_t width, std::int32_t height)
{
    const double scale = load_preview_scale(width, height);
    // Keeps a thin picture's short side at one pixel: 4000 x 10 scales to 80 x 0, kept as 80 x 1.
    return {std::max(1, scaled(preview_side(width), scale)), std::max(1, scaled(preview_side(height), scale))};
}

Tfbitmap load_preview(const tselection& saved, std::int32_t width, std::int32_t height)
{
    const double scale = load_preview_scale(width, height);
    const tsize size = load_preview_size(width, height);
    Tfbitmap preview(size.width, size.height);
    preview.fill_pixels(0, 0, 0, 255);
    Tfbitmap reduced(scaled(saved.mask.width(), scale), scaled(saved.mask.height(), scale));
    // A raster that shrinks to no pixels leaves the preview plain black.
    if (reduced.empty())
        return preview;
    resample(saved.mask, reduced, tresample_filter::triangle);
    const std::int32_t left = scaled(saved.left, scale);
    const std::int32_t top = scaled(saved.top, scale);
    // The position uses the same scale, so left 150 at 0.2 lands at 30; what falls outside the
    // preview is clipped.
    const trect drawn = intersect({left, top, left + reduced.width(), top + reduced.height()}, preview.bounds());
    for (std::int32_t y = drawn.top; y < drawn.bottom; ++y) {
        std::uint8_t* out = preview.pixel(drawn.left, y);
        const std::uint8_t* in = reduced.pixel(drawn.left - left, y - top);
        for (std::int32_t x = drawn.left; x < drawn.right; ++x, out += 4, in += 4) {
            // Copies the blue, green and red bytes; alpha is forced to 255.
            std::memcpy(out, in, 3);
            out[alpha_byte] = 255;
        }
    }
    return preview;
}

} // namespace velmora
