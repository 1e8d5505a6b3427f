/*
 * Implements the geometry commands for the Image and Layer menus (quarter turns, flips, free
 * rotation, resize and crop), plus helpers that convert a size between pixels and percent. Each
 * command reads its arguments, with parse failures thrown before any layer is touched, and then
 * applies a per-layer change through `change_layers`. That function takes its targets from
 * `target_layers`: every layer for the whole image, otherwise the selected or current layers above
 * the background. It then forgets each changed layer's text. The templated turn and free-rotate
 * commands are defined here and explicitly instantiated at the end for the table's rows.
 */
#include "core/commands/geometry_commands.h"

#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"
#include "core/shell/progress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace velmora {

namespace {

using enum tcommand_param_kind;

// Qt's window colour, which the editor's main window shows.
constexpr TColor default_fill = 0xEFEFEF;

// The position of each name is the integer the filter parameter takes, and `resize_command` casts
// that integer straight to `tresample_filter`, so this order must match that enumeration.
constexpr std::array<std::string_view, 7> filter_names = {"box",      "triangle", "hermite", "bell",
                                                          "b-spline", "lanczos3", "mitchell"};
constexpr std::array<std::string_view, 2> axis_names = {"horizontal", "vertical"};

// Degrees are read as text so that fractional and negative angles reach `parse_number`.
constexpr tcommand_param degrees_param{"degrees", text, 0, 0, "180", "clockwise; negative turns counter-clockwise"};
constexpr tcommand_param fill_param{"fill", text, 0, 0, "efefef", "rrggbb under the transparent border"};
constexpr tcommand_param layer_param{"layer", integer, 0, 1, "0", "1: the selected layers only"};
constexpr std::array free_rotate_list = {degrees_param, fill_param};
constexpr std::array rotate_list = {degrees_param, fill_param, layer_param};
// An axis of 0 means horizontal and 1 means vertical, and the names can be given in place of the
// numbers.
constexpr std::array flip_list = {tcommand_param{"axis", integer, 0, 1, "horizontal", {}, axis_names}, layer_param};
// Width and height are text so that a trailing '%' can be accepted. Their default text only
// describes the fallback, since `size_value` returns nothing when a size is absent.
constexpr std::array resize_list = {
    tcommand_param{"width", text, 0, 0, "the image's", "pixels, or percent as 50%"},
    tcommand_param{"height", text, 0, 0, "the image's", "pixels, or percent; alone, either keeps the aspect"},
    tcommand_param{"filter", integer, 0, 6, "mitchell", {}, filter_names},
    tcommand_param{"layer", integer, 0, 1, "0", "1: the current layer only"},
};
constexpr std::array crop_list = {tcommand_param{"layer", integer, 0, 1, "0", "1: the current layer only"}};

tsize document_size(const tdocument& doc)
{
    return {doc.width(), doc.height()};
}

// The layers a command changes: all of them for the Image menu, else the
// selected layers above the background.
std::vector<std::int32_t> target_layers(const tdocument& doc, bool whole_image)
{
    std::vector<std::int32_t> indexes;
    // Indexes are walked from 0 until `valid_layer` fails. Index 0 is taken only for the whole
    // image. Otherwise the current layer counts even when it is not selected: with layers 0 to 3,
    // current layer 2 and only layer 3 selected, the result is {2, 3}.
    for (std::int32_t i = 0; doc.valid_layer(i); ++i)
        if (whole_image || (i > 0 && (doc.layers[std::size_t(i)]->selected || i == doc.current_layer)))
            indexes.push_back(i);
    return indexes;
}

// Runs `change` on each target layer, then drops their text: a text layer
// turned or resized can no longer be typed again.
template <typename Fn> void change_layers(tdocument& doc, bool whole_image, Fn&& change)
{
    const std::vector<std::int32_t> indexes = target_layers(doc, whole_image);
    for (const std::int32_t index : indexes) {
        // The text is forgotten right after each layer changes, and the index list was fixed
        // before the first change.
        change(*doc.layers[std::size_t(index)]);
        forget_text(doc, index);
    }
}

double degrees_value(const tcommand_args& args)
{
    // A missing value takes the default of "180". Text that does not parse, or parses to infinity
    // or NaN, throws before any layer is touched.
    const std::string_view value = args.text(degrees_param.key).value_or(degrees_param.default_text);
    double degrees = 0;
    if (!parse_number(value, degrees) || !std::isfinite(degrees))
        throw velmora_error("@ch_error", "'" + std::string(value) + "' is not a number of degrees for '" +
                                             args.command_name() + "'");
    return degrees;
}

void free_rotate(tdocument& doc, const tcommand_args& args, double degrees, bool whole_image)
{
    // Degrees are converted to radians in long double and stored as double; for example, 90
    // becomes π/2.
    const double theta = degrees * std::numbers::pi_v<long double> / 180;
    const TColor fill = parse_colour(args, fill_param.key, default_fill);
    // The document size is read before any layer changes and is passed only for the whole image;
    // layer mode passes nothing.
    const std::optional<tsize> document = whole_image ? std::optional(document_size(doc)) : std::nullopt;
    // The step count uses the same target list as `change_layers`, so each layer advances the
    // progress by exactly one step.
    const tprogress_scope progress(translate("@ch_rotating"), std::int32_t(target_layers(doc, whole_image).size()));
    change_layers(doc, whole_image, [&](tcalque& layer) {
        rotate_layer(layer, theta, fill, document);
        progress_step();
    });
}

void turn(tdocument& doc, tturn turn, bool whole_image)
{
    const std::optional<tsize> document = whole_image ? std::optional(document_size(doc)) : std::nullopt;
    change_layers(doc, whole_image, [&](tcalque& layer) { turn_layer(layer, turn, document); });
}

// A size given as pixels or as "NN%" of `whole`; nothing when absent.
std::optional<std::int32_t> size_value(const tcommand_args& args, const tcommand_param& param, std::int32_t whole)
{
    const std::optional<std::string_view> text = args.text(param.key);
    // An absent size returns nothing, which lets `resize_command` derive it from the other size or
    // keep the original.
    if (!text)
        return std::nullopt;
    const bool percent = text->ends_with('%');
    double value = 0;
    // A pixel count must be a whole number, while a percentage may be fractional; "12.5" throws
    // but "12.5%" is accepted.
    if (!parse_number(percent ? text->substr(0, text->size() - 1) : *text, value) || !std::isfinite(value) ||
        (!percent && value != std::trunc(value)))
        throw velmora_error("@ch_error", "'" + std::string(*text) +
                                             "' is not a number of pixels or a percentage for '" +
                                             std::string(param.key) + "' of '" + args.command_name() + "'");
    // A percentage is rounded half to even, so 50% of 333 is 166.5, which becomes 166.
    const long double pixels = percent ? round_half_even(whole * (long double)value / 100) : value;
    // Any result below 1 or above `max_raster_side` throws, so "0%" and "0.1%" of a 300-pixel side
    // are refused.
    if (pixels < 1 || pixels > max_raster_side)
        throw velmora_error("@ch_error", std::string(*text) + " gives a " + std::string(param.key) + " outside 1.." +
                                             std::to_string(max_raster_side) + " for '" + args.command_name() + "'");
    return std::int32_t(pixels);
}

} // namespace

const std::span<const tcommand_param> free_rotate_params = free_rotate_list;
const std::span<const tcommand_param> rotate_params = rotate_list;
const std::span<const tcommand_param> flip_params = flip_list;
const std::span<const tcommand_param> resize_params = resize_list;
const std::span<const tcommand_param> crop_params = crop_list;

// The turn and scope are fixed by the template arguments, so the command's arguments are ignored.
template <tturn which, bool whole_image> void turn_command(tdocument& doc, const tcommand_args&)
{
    turn(doc, which, whole_image);
}

template <bool whole_image> void free_rotate_command(tdocument& doc, const tcommand_args& args)
{
    free_rotate(doc, args, degrees_value(args), whole_image);
}

void rotate_command(tdocument& doc, const tcommand_args& args)
{
    const double degrees = degrees_value(args);
    const bool whole_image = args.integer(layer_param, 0) == 0;
    // The angle is normalised into [0, 360): -90 gives fmod -90 and then 270, which is a
    // counter-clockwise quarter turn, and 450 gives 90. Any other angle goes to `free_rotate` with
    // the value as given, not the normalised one.
    double turned = std::fmod(degrees, 360.0);
    if (turned < 0)
        turned += 360.0;
    // A whole number of turns, such as 0, 360 or -720, changes nothing.
    if (turned == 0)
        return;
    if (turned == 90)
        turn(doc, tturn::rotate_90_cw, whole_image);
    else if (turned == 180)
        turn(doc, tturn::rotate_180, whole_image);
    else if (turned == 270)
        turn(doc, tturn::rotate_90_ccw, whole_image);
    else
        free_rotate(doc, args, degrees, whole_image);
}

void flip_command(tdocument& doc, const tcommand_args& args)
{
    // Only an axis of 1 flips vertically; the default of 0 flips horizontally.
    const bool vertical = args.integer(flip_list[0], 0) == 1;
    const bool whole_image = args.integer(layer_param, 0) == 0;
    turn(doc, vertical ? tturn::flip_vertical : tturn::flip_horizontal, whole_image);
}

void resize_command(tdocument& doc, const tcommand_args& args)
{
    const auto filter = tresample_filter(args.integer(resize_list[2], std::int32_t(tresample_filter::mitchell)));
    const bool whole_image = args.integer(resize_list[3], 0) == 0;
    // Sizes and percentages are measured from the background for the whole image, or from the
    // current layer in layer mode.
    const Tfbitmap& reference = whole_image ? doc.layers.front()->bitmap : doc.current_layer_record().bitmap;
    const std::int32_t w0 = reference.width(), h0 = reference.height();
    const std::optional<std::int32_t> width = size_value(args, resize_list[0], w0);
    const std::optional<std::int32_t> height = size_value(args, resize_list[1], h0);
    // One size alone keeps the aspect ratio, as the dialog does by default.
    const auto follow = [](std::int32_t size, std::int32_t from, std::int32_t to) {
        // The missing side follows the given one in proportion: for 400×300 with width=200 alone,
        // the height is 200·300/400 = 150. A result that rounds to 0 is raised to 1.
        return std::max<std::int32_t>(1, std::int32_t(round_half_even((long double)size * to / from)));
    };
    // With neither size given, both keep the reference size and the scale factors are 1.
    const std::int32_t w2 = width.value_or(height ? follow(*height, h0, w0) : w0);
    const std::int32_t h2 = height.value_or(width ? follow(*width, w0, h0) : h0);
    // The combined size is checked before the progress scope opens and before any layer changes.
    check_raster_size(w2, h2);
    const float sx = float(w2) / float(w0), sy = float(h2) / float(h0);
    const tprogress_scope progress(translate("@ch_stretching"));
    // The last argument to `resize_layer` is true for the whole image and false for the current
    // layer alone.
    if (whole_image)
        change_layers(doc, true, [&](tcalque& layer) { resize_layer(layer, sx, sy, filter, true); });
    else {
        resize_layer(doc.current_layer_record(), sx, sy, filter, false);
        forget_text(doc, doc.current_layer);
    }
}

namespace {

std::string percent_text(long double percent)
{
    char text[64];
    // Percentages are always written with two decimals, for example "50.00".
    std::snprintf(text, sizeof text, "%.2Lf", percent);
    return text;
}

std::string pixels_text(long double pixels)
{
    // Pixel counts are rounded half to even and written as integers.
    return std::to_string(round_half_even(pixels));
}

} // namespace

// Gives the text for the other side when one side's value changes, keeping the aspect ratio. For
// example, 200 pixels of a 400 width with a 300 height gives "150", or "50.00" when the other side
// is in percent; 50% gives "150" for pixels against a 300 other side, or "50.00" for percent.
std::string linked_size_text(double value, bool percent, bool other_percent, std::int32_t size, std::int32_t other_size)
{
    const long double v = value;
    if (percent)
        return other_percent ? percent_text(v) : pixels_text(v * other_size / 100);
    return other_percent ? percent_text(v / size * 100) : pixels_text(v * other_size / size);
}

std::string converted_size_text(double value, bool to_percent, std::int32_t size)
{
    const long double v = value;
    // Converts one side between units: 150 pixels of 300 gives "50.00", and 50% of 300 gives
    // "150".
    return to_percent ? percent_text(v / size * 100) : pixels_text(v * size / 100);
}

trect crop_rectangle(const tdocument& doc)
{
    const std::vector<tpoint>& points = doc.outline.points;
    // With no outline points, the crop covers the whole document.
    if (points.empty())
        return doc.bounds();
    // The box starts inverted so that the points widen it. Right and bottom are exclusive, hence
    // the +1: the points (2,3) and (5,7) give left 2, top 3, right 6, bottom 8.
    trect area{doc.width() - 1, doc.height() - 1, 0, 0};
    for (const tpoint& p : points) {
        area.left = std::min(area.left, p.x);
        area.top = std::min(area.top, p.y);
        area.right = std::max(area.right, p.x + 1);
        area.bottom = std::max(area.bottom, p.y + 1);
    }
    return area;
}

bool selection_is_rectangle(const tdocument& doc)
{
    const trect area = crop_rectangle(doc);
    // Every point must lie inside the box and on one of its edges. An empty outline passes,
    // because `all_of` over no points is true.
    return std::all_of(doc.outline.points.begin(), doc.outline.points.end(), [&](const tpoint& p) {
        const bool inside = p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
        return inside && (p.x == area.left || p.x == area.right - 1 || p.y == area.top || p.y == area.bottom - 1);
    });
}

void crop_command(tdocument& doc, const tcommand_args& args)
{
    // An outline reaching beyond the image crops to the image's part of it,
    // so that the background stays at (0, 0).
    const trect area = intersect(crop_rectangle(doc), doc.bounds());
    // Layer mode crops only the current layer and returns before the size check, the layer offsets
    // and the selection shift.
    if (args.integer(crop_list[0], 0) == 1) {
        crop_layer(doc.current_layer_record(), area);
        forget_text(doc, doc.current_layer);
        return;
    }
    // The size is checked before any layer is cropped, so a refusal leaves the document unchanged.
    check_raster_size(area.width(), area.height());
    change_layers(doc, true, [&](tcalque& layer) {
        crop_layer(layer, area);
        // Each layer and its mask are shifted by the crop origin, and the press position is set to
        // match, so the kept area's top-left becomes (0, 0).
        const auto move = [&](tcalque& part) {
            part.left = part.press_left = part.left - area.left;
            part.top = part.press_top = part.top - area.top;
        };
        move(layer);
        if (layer.mask)
            move(*layer.mask);
    });
    // The selection moves by the same offset, the drag points are cleared, and the outline is
    // rebuilt from the shifted selection.
    doc.selection.left -= area.left;
    doc.selection.top -= area.top;
    doc.drag_points.count = 0;
    refresh_selection_outline(doc);
}

// The templates are defined only in this file, so each combination the command table uses must be
// instantiated here; a new turn or scope combination needs its own line.
template void turn_command<tturn::rotate_180, true>(tdocument&, const tcommand_args&);
template void turn_command<tturn::rotate_90_cw, true>(tdocument&, const tcommand_args&);
template void turn_command<tturn::rotate_90_ccw, true>(tdocument&, const tcommand_args&);
template void turn_command<tturn::flip_horizontal, true>(tdocument&, const tcommand_args&);
template void turn_command<tturn::flip_vertical, true>(tdocument&, const tcommand_args&);
template void turn_command<tturn::rotate_180, false>(tdocument&, const tcommand_args&);
template void turn_command<tturn::rotate_90_cw, false>(tdocument&, const tcommand_args&);
template void turn_command<tturn::rotate_90_ccw, false>(tdocument&, const tcommand_args&);
template void turn_command<tturn::flip_horizontal, false>(tdocument&, const tcommand_args&);
template void turn_command<tturn::flip_vertical, false>(tdocument&, const tcommand_args&);
template void free_rotate_command<true>(tdocument&, const tcommand_args&);
template void free_rotate_command<false>(tdocument&, const tcommand_args&);

} // namespace velmora
