/*
 * Flood fill, Edit > Fill, the four gradient tools, the gradient preview and the dialogs' stored
 * preferences. Flood and Edit > Fill paint through tstrength_tables, which caches one byte-mapping
 * table per weight, while tcoverage_row turns a selection's raster into a per-column weight for
 * each target row. Gradients hand whole rows to the kernel from gradient_row_painter instead. Both
 * registered tools get their target from prepare_fill_target and mark the whole document dirty.
 * The flood tool paints at the press and names the history step at the release; the gradient tool
 * shows a drag arrow while moving and paints at the release.
 */
#include "core/tools/fill_tools.h"

#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/shell/progress.h"
#include "core/tools/flood_spans.h"
#include "core/tools/paint_rounding.h"
#include "core/tools/tool_registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// The preference sections that the flood options and the Edit > Fill dialog values are read from
// and written to.
constexpr std::string_view flood_section = "floodfill";
constexpr std::string_view fill_section = "edit_fill";

// What painting a pixel at one strength does to each byte value, per
// channel (blue, green, red, alpha), built on first use for each weight the
// pixels carry: most fills meet one or two weights, and each pixel then costs
// four look-ups instead of four roundings. Where every channel of a table
// either keeps its value or takes one value (full strength, or none), a span
// is painted a word at a time.
class tstrength_tables {
public:
    using ttable = std::array<std::uint8_t, 1024>;

    // `strength(weight)` is how far 0..1 a pixel of that weight moves.
    template <typename Strength>
    tstrength_tables(const trgb& colour, bool alpha_allowed, Strength strength) : alpha_allowed_(alpha_allowed)
    {
        // The entries line up with the tables' four channel rows, the last being alpha, which
        // always moves toward 255 (opaque).
        target_ = {float(colour.blue), float(colour.green), float(colour.red), 255.0f};
        // All 256 strengths are worked out at once, which is cheap; only the 1 KiB tables are
        // built lazily.
        for (std::size_t weight = 0; weight < strengths_.size(); ++weight)
            strengths_[weight] = strength(std::uint8_t(weight));
    }

    // Builds the table for `weight` on first use and keeps it. Example: in a flood at opacity 100,
    // weight 255 gives strength 1, so every value of a channel maps to the fill colour's byte.
    const ttable& operator[](std::uint8_t weight)
    {
        // A reference to the slot, so the table built below stays cached for later calls.
        std::unique_ptr<ttable>& table = tables_[weight];
        if (!table) {
            table = std::make_unique<ttable>();
            // Each row maps v to round_channel(v + (target - v) * d); e.g. v 100, target 200, d
            // 0.5 gives 150. The alpha row is the identity when alpha may not grow.
            const float d = strengths_[weight];
            for (int channel = 0; channel < 4; ++channel)
                for (int v = 0; v < 256; ++v)
                    (*table)[std::size_t(channel * 256 + v)] =
                        channel == alpha_byte && !alpha_allowed_
                            ? std::uint8_t(v)
                            : round_channel(float(v) + (target_[std::size_t(channel)] - float(v)) * d);
            // The word rule is derived once, when the table is made, so paint_span never rescans
            // the table.
            words_[weight] = word_rule(*table);
        }
        return *table;
    }

    // Each byte indexes its own channel's row, so a pixel costs four look-ups whatever the
    // strength.
    static void paint(std::uint8_t* p, const ttable& table)
    {
        for (int channel = 0; channel < 4; ++channel)
            p[channel] = table[std::size_t(channel * 256 + p[channel])];
    }

    // Paints `count` consecutive pixels at one weight, a word at a time when the word rule allows
    // it.
    void paint_span(std::uint8_t* p, std::int32_t count, std::uint8_t weight)
    {
        const ttable& table = (*this)[weight];
        const tword_rule& rule = words_[weight];
        // Some channel is neither kept nor constant, so each pixel goes through the table.
        if (!rule.applies) {
            for (std::int32_t x = 0; x < count; ++x, p += 4)
                paint(p, table);
            return;
        }
        // All four channels are constant, as at full strength with alpha allowed.
        if (rule.keep == 0) {
            // Every byte takes its value: the span is written without being read.
            for (std::int32_t x = 0; x < count; ++x, p += 4)
                std::memcpy(p, &rule.set, 4);
            return;
        }
        // Kept bytes are masked in and constant bytes ORed on; keep and set never share a byte, so
        // the OR cannot disturb a kept value.
        for (std::int32_t x = 0; x < count; ++x, p += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, p, 4);
            word = (word & rule.keep) | rule.set;
            std::memcpy(p, &word, 4);
        }
    }

private:
    // How a table acts on a whole 32-bit pixel, when each channel is either kept or set.
    struct tword_rule {
        bool applies = false;
        std::uint32_t keep = 0; // the bytes that keep their values
        std::uint32_t set = 0;  // the values of the others
    };

    // Classifies each channel row. Strength 0 makes every row the identity (keep all bytes, set
    // 0). Strength 1 with colour (10, 20, 30) and alpha allowed makes every row constant: keep 0,
    // set 10 | 20 << 8 | 30 << 16 | 255 << 24. Mixed cases leave applies false.
    static tword_rule word_rule(const ttable& table)
    {
        tword_rule rule{.applies = true};
        for (int channel = 0; channel < 4; ++channel) {
            const std::uint8_t* values = table.data() + channel * 256;
            bool identity = true, constant = true;
            for (int v = 0; v < 256; ++v) {
                identity = identity && values[v] == v;
                constant = constant && values[v] == values[0];
            }
            // A row cannot be both: the identity holds 256 different values.
            if (identity)
                rule.keep |= std::uint32_t(0xFF) << (8 * channel);
            else if (constant)
                rule.set |= std::uint32_t(values[0]) << (8 * channel);
            else
                rule.applies = false;
        }
        return rule;
    }

    // Fixed at construction; it decides whether the alpha row copies its input.
    bool alpha_allowed_;
    std::array<float, 4> target_{};
    std::array<float, 256> strengths_{};
    // Owned per weight and null until that weight is first asked for.
    std::array<std::unique_ptr<ttable>, 256> tables_;
    // Valid only for weights whose table has already been built.
    std::array<tword_rule, 256> words_{};
};

// The selection's coverage along one target row: coverage(x) for target
// column x, 0 off the selection's raster; 255 everywhere without a selection.
class tcoverage_row {
public:
    // Translates the target row into a row of the selection's raster. Rows outside the raster
    // leave pixels_ null, so every column then reads 0.
    tcoverage_row(const tpaint_target& target, std::int32_t y)
    {
        const tselection* selection = target.selection;
        if (!selection) {
            whole_ = true;
            return;
        }
        const std::int32_t row = y + target.top - selection->top;
        if (row < 0 || row >= selection->mask.height())
            return;
        pixels_ = selection->mask.row(row);
        // Turns a target column into a raster column. Example: target.left 10 and selection left 4
        // give 6, so target column 0 reads raster column 6.
        offset_ = target.left - selection->left;
        width_ = selection->mask.width();
    }

    std::uint8_t operator()(std::int32_t x) const
    {
        if (whole_)
            return 255;
        const std::int32_t column = x + offset_;
        // The raster keeps four bytes per pixel, and its red byte is taken as the coverage.
        return pixels_ && column >= 0 && column < width_ ? pixels_[4 * std::size_t(column) + red_byte] : 0;
    }

private:
    bool whole_ = false;
    const std::uint8_t* pixels_ = nullptr;
    std::int32_t offset_ = 0;
    std::int32_t width_ = 0;
};

// The pixels a gradient or Edit > Fill visits: the whole target, or its part
// under the selection's raster.
trect fill_area(const tpaint_target& target)
{
    // With a selection, only the part of the target under the selection's raster is visited.
    return target.selection ? selection_extent_on_target(*target.selection, *target.bitmap, target.left, target.top)
                            : target.bitmap->bounds();
}

} // namespace

// Clamping to 1..100 keeps a stored value from giving a zero or out-of-range tolerance or opacity.
tflood_options read_flood_preferences()
{
    tflood_options options;
    options.tolerance = std::clamp(read_int(flood_section, "tolerance", options.tolerance), 1, 100);
    options.opacity = std::clamp(read_int(flood_section, "opacity", options.opacity), 1, 100);
    return options;
}

void store_flood_preferences(const tflood_options& options)
{
    write_int(flood_section, "tolerance", options.tolerance);
    write_int(flood_section, "opacity", options.opacity);
}

trect flood_fill(const tpaint_target& target, tpoint seed, TColor colour, const tflood_options& options,
                 tkernel_set set)
{
    Tfbitmap& bitmap = *target.bitmap;
    const std::int32_t width = bitmap.width();
    const std::int32_t height = bitmap.height();
    // A seed outside the target paints nothing and returns an empty rectangle.
    if (seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height)
        return {};
    const trgb fill = split_color(colour);
    tflood_match match;
    // The fill colour packed as a pixel with alpha 255; the seed's own bytes are copied raw below.
    match.fill =
        std::uint32_t(fill.blue) | std::uint32_t(fill.green) << 8 | std::uint32_t(fill.red) << 16 | 0xFF000000u;
    std::memcpy(&match.seed, bitmap.pixel(seed.x, seed.y), 4);
    // Alpha joins the compared channels only when transparency_stops is set.
    match.channels = options.transparency_stops ? 0xFFFFFFFFu : 0x00FFFFFFu;
    match.tolerance = tolerance_threshold(options.tolerance);
    // Strength is opacity percent times weight / 255. Example: opacity 50 gives 0.5 at weight 255
    // and about 0.25 at weight 128.
    const float k = float(options.opacity) / 100 / 255;
    tstrength_tables tables(fill, target.alpha_allowed, [k](std::uint8_t weight) { return float(weight) * k; });
    // Starts at the seed pixel, so a seed inside the target never yields an empty result.
    trect touched{seed.x, seed.y, seed.x + 1, seed.y + 1};
    // Called once per span, with an inclusive right end.
    walk_flood_spans(bitmap, seed, match, set, [&](std::int32_t y, std::int32_t left, std::int32_t right) {
        std::uint8_t* p = bitmap.pixel(left, y);
        // Each pixel takes the table of its own selection coverage; coverage 0 has strength 0, an
        // identity table, so that pixel stays unchanged.
        if (target.selection) {
            const tcoverage_row coverage(target, y);
            for (std::int32_t x = left; x <= right; ++x, p += 4)
                tstrength_tables::paint(p, tables[coverage(x)]);
        } else {
            // Without a selection the whole span is at weight 255; at opacity 100 that table is
            // constant and the span is written without being read.
            tables.paint_span(p, right - left + 1, 255);
        }
        // right + 1 because the span's right end is inclusive and the rectangle's is exclusive.
        touched = {std::min(touched.left, left), std::min(touched.top, y), std::max(touched.right, right + 1),
                   std::max(touched.bottom, y + 1)};
    });
    return touched;
}

void fill_target(const tpaint_target& target, TColor colour, float strength)
{
    // An empty selection makes fill_selection treat the whole target as covered.
    fill_selection(target, tselection{}, colour, strength);
}

void fill_selection(const tpaint_target& target, const tselection& selection, TColor colour, float strength)
{
    // An empty mask means no selection: area_target then has none, fill_area covers the whole
    // bitmap and every coverage is 255.
    const bool whole = selection.mask.empty();
    tpaint_target area_target = target;
    area_target.selection = whole ? nullptr : &selection;
    const trgb fill = split_color(colour);
    // With a selection, coverage scales the strength; e.g. strength 0.8 at coverage 128 gives
    // about 0.4.
    tstrength_tables tables(fill, target.alpha_allowed, [whole, strength](std::uint8_t coverage) {
        return whole ? strength : strength * float(coverage) / 255;
    });
    const trect area = fill_area(area_target);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const tcoverage_row coverage(area_target, y);
        std::uint8_t* p = target.bitmap->pixel(area.left, y);
        for (std::int32_t x = area.left; x < area.right; ++x, p += 4) {
            // Transparent pixels take the colour bytes outright; alpha comes from the alpha row at
            // value 0, i.e. 255 * strength rounded when alpha may grow (0.4 gives 102), otherwise
            // 0.
            if (p[alpha_byte] == 0) {
                // A transparent pixel has no colour worth mixing with.
                p[blue_byte] = fill.blue;
                p[green_byte] = fill.green;
                p[red_byte] = fill.red;
                const auto& table = tables[coverage(x)];
                p[alpha_byte] = table[3 * 256];
            } else {
                tstrength_tables::paint(p, tables[coverage(x)]);
            }
        }
    }
}

trect draw_gradient(const tpaint_target& target, tgradient_shape shape, tpoint start, tpoint end,
                    const tpaint_colours& colours, const tgradient_options& options, tkernel_set set)
{
    // Equal endpoints define no direction, so nothing is painted and the rectangle is empty.
    if (start == end)
        return {};
    const trect area = fill_area(target);
    const trgb fg = split_color(colours.foreground);
    const trgb bg = split_color(colours.background);
    tgradient_paint paint{
        .geometry = gradient_geometry(shape, start.x, start.y, end.x, end.y),
        .fore = {float(fg.blue), float(fg.green), float(fg.red)},
        .back = {float(bg.blue), float(bg.green), float(bg.red)},
        .opacity = float(options.opacity) / 100,
        .to_background = options.mode == tgradient_mode::foreground_to_background,
    };
    // opaque is true only when alpha may grow and either the shape is linear or the mode is not
    // foreground-to-background.
    paint.opaque = target.alpha_allowed && (shape == tgradient_shape::linear || !paint.to_background);
    const tgradient_row_painter paint_row = gradient_row_painter(set);
    // Only diamond and angle report progress, one step per row.
    const bool show_progress = shape == tgradient_shape::diamond || shape == tgradient_shape::angle;
    std::optional<tprogress_scope> progress;
    if (show_progress)
        progress.emplace(translate("@ch_filling"), area.height());
    // The weights buffer exists only with a selection; it is refilled each row and null is passed
    // otherwise.
    std::vector<std::uint8_t> weights(target.selection ? std::size_t(area.width()) : 0);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        if (target.selection) {
            const tcoverage_row coverage(target, y);
            for (std::int32_t x = area.left; x < area.right; ++x)
                weights[std::size_t(x - area.left)] = coverage(x);
        }
        // The row's first pixel is given in document coordinates, where start and end were taken,
        // so the geometry lines up with the target's placement.
        paint_row(paint, target.bitmap->pixel(area.left, y), target.selection ? weights.data() : nullptr, area.width(),
                  double(area.left + target.left), double(y + target.top));
        if (show_progress)
            progress_step();
    }
    return area;
}

// Leaves a one-pixel border untouched and paints a checkerboard under the gradient, fading from
// about 1 at the left to about 0 at the right. Example: x 1 of width 100 gives f 0.99.
void draw_gradient_preview(Tfbitmap& image, const tpaint_colours& colours, const tgradient_options& options)
{
    const trgb fg = split_color(colours.foreground);
    const trgb bg = split_color(colours.background);
    const std::array<float, 3> fore{float(fg.blue), float(fg.green), float(fg.red)};
    const std::array<float, 3> back{float(bg.blue), float(bg.green), float(bg.red)};
    const float opacity = float(options.opacity) / 100;
    const float width = float(image.width());
    for (std::int32_t y = 1; y + 1 < image.height(); ++y) {
        for (std::int32_t x = 1; x + 1 < image.width(); ++x) {
            std::uint8_t* p = image.pixel(x, y);
            // Squares of four pixels alternating 255 and 192, counted from the first inner pixel.
            const std::uint8_t grey = ((x - 1) / 4 + (y - 1) / 4) % 2 == 0 ? 255 : 192;
            const float f = 1 - float(x) / width;
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = grey;
                // Foreground-to-background first blends the two colours, then lays that over the
                // checker by the opacity. Otherwise the foreground alone goes over the checker at
                // f * opacity, so the checker shows through toward the right.
                if (options.mode == tgradient_mode::foreground_to_background) {
                    const float colour = round_even(back[c] + (fore[c] - back[c]) * f);
                    p[c] = round_channel(v + (colour - v) * opacity);
                } else {
                    p[c] = round_channel(v + (fore[c] - v) * f * opacity);
                }
            }
            p[alpha_byte] = 255;
        }
    }
}

// Leaves base and coverage null; only dabs use them.
tpaint_target prepare_fill_target(tdocument& doc)
{
    tcalque& target = prepare_paint_target(doc);
    return {.bitmap = &target.bitmap,
            .left = target.left,
            .top = target.top,
            .alpha_allowed = alpha_allowed(doc, target),
            .selection = active_selection(doc)};
}

void fill_document(tdocument& doc, TColor colour, std::int32_t opacity_percent)
{
    const tpaint_target target = prepare_fill_target(doc);
    // While a mask is edited, the fill paints in grey.
    const TColor paint = doc.mask_editing ? grey_colour(colour) : colour;
    // Percent 1..100 becomes a strength of 0.01..1.
    const float strength = float(opacity_percent) / 100;
    if (target.selection)
        fill_selection(target, *target.selection, paint, strength);
    else
        fill_target(target, paint, strength);
}

tfill_dialog_values read_fill_preferences()
{
    tfill_dialog_values values;
    values.opacity = std::clamp(read_int(fill_section, "opacity", values.opacity), 1, 100);
    // "other" wins over "background"; with neither set, the source keeps its default.
    if (read_bool(fill_section, "other", false))
        values.source = tfill_source::other;
    else if (read_bool(fill_section, "background", false))
        values.source = tfill_source::background;
    // Only the low 24 bits are kept as the colour.
    values.other = TColor(read_int(fill_section, "color", std::int32_t(values.other))) & 0xFFFFFF;
    return values;
}

void store_fill_preferences(const tfill_dialog_values& values)
{
    write_int(fill_section, "opacity", values.opacity);
    write_bool(fill_section, "foreground", values.source == tfill_source::foreground);
    write_bool(fill_section, "background", values.source == tfill_source::background);
    write_bool(fill_section, "other", values.source == tfill_source::other);
    write_int(fill_section, "color", std::int32_t(values.other));
}

TColor fill_colour(const tfill_dialog_values& values, const tpaint_colours& colours)
{
    switch (values.source) {
    case tfill_source::foreground: return colours.foreground;
    case tfill_source::background: return colours.background;
    case tfill_source::other: return values.other;
    }
    // Reached only for a source value outside the three cases.
    return colours.foreground;
}

namespace {

// Fills at the press, with the foreground colour for the left button and the
// background colour for the right; the release records the step.
class tflood_fill_tool : public ttool {
public:
    bool works_long() const override { return true; }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        // Left wins when both buttons are down; neither means no fill.
        const std::uint8_t button = event.buttons & mouse_button::left    ? mouse_button::left
                                    : event.buttons & mouse_button::right ? mouse_button::right
                                                                          : 0;
        if (!button)
            return;
        const tpaint_target target = prepare_fill_target(context.doc);
        const tpoint point = context.image_pixel(event.view);
        const TColor colour = button == mouse_button::left ? context.state.foreground : context.state.background;
        // The press point is in document pixels; subtracting the target's placement makes the seed
        // target-local.
        flood_fill(target, {point.x - target.left, point.y - target.top}, colour, context.state.flood);
        // The whole document is marked dirty, not just the rectangle that flood_fill returns.
        context.add_dirty(context.doc.bounds());
        // Lets release record a step only after a press that had a button.
        context.state.stroke_button = button;
    }

    void release(ttool_context& context, const tpointer_event&) const override
    {
        if (!context.state.stroke_button)
            return;
        context.state.stroke_button = 0;
        context.result.history_key = find_tool_info(tool_id::flood_fill)->name_key;
    }
};

// Drawn from the press point to the release point of the left button; an
// arrow follows the drag.
class tgradient_tool : public ttool {
public:
    tgradient_tool(std::uint8_t id, tgradient_shape shape) : id_(id), shape_(shape) { }

    bool works_long() const override { return true; }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        forget_target_text(context.doc);
        context.state.stroke_button = mouse_button::left;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        // The arrow runs from the press point to the pointer, both in fractional document
        // coordinates.
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        const auto document_point = [&](tpoint view) {
            return tpointf{float(context.image_x(view.x)), float(context.image_y(view.y))};
        };
        state.shape_preview = {tshape_preview_kind::drag_arrow, document_point(state.press_point),
                               document_point(event.view)};
        context.result.preview_changed = true;
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        // Works only when the left-button stroke began here and the event still reports the left
        // button.
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        state.stroke_button = 0;
        // The preview flag is raised only when an arrow was actually shown.
        if (state.shape_preview.kind != tshape_preview_kind::none) {
            state.shape_preview = {};
            context.result.preview_changed = true;
        }
        const tpoint start = context.image_pixel(state.press_point);
        const tpoint end = context.image_pixel(event.view);
        // A click without a drag changes nothing, yet is a step of its own.
        if (start != end) {
            draw_gradient(prepare_fill_target(context.doc), shape_, start, end, {state.foreground, state.background},
                          state.gradient);
            context.add_dirty(context.doc.bounds());
        }
        context.result.history_key = find_tool_info(id_)->name_key;
    }

private:
    std::uint8_t id_;
    tgradient_shape shape_;
};

} // namespace

// Registers one flood fill tool and four gradient tools, each gradient with its own id and shape.
void register_fill_tools(ttool_registry& registry)
{
    registry[tool_id::flood_fill] = std::make_unique<tflood_fill_tool>();
    const std::pair<std::uint8_t, tgradient_shape> gradients[] = {
        {tool_id::linear_gradient, tgradient_shape::linear},
        {tool_id::radial_gradient, tgradient_shape::radial},
        {tool_id::diamond_gradient, tgradient_shape::diamond},
        {tool_id::angle_gradient, tgradient_shape::angle},
    };
    for (const auto& [id, shape] : gradients)
        registry[id] = std::make_unique<tgradient_tool>(id, shape);
}

// The two far ends of an arrow head at `to`: 12 pixels back along the line and 6 to either side.
// Example: (0, 0) to (100, 0) gives (88, 6) and (88, -6). Equal points return nothing.
std::optional<std::array<tpoint, 2>> drag_arrow_head(tpoint from, tpoint to)
{
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    if (length == 0)
        return std::nullopt;
    const double ux = dx / length, uy = dy / length;
    const auto end = [&](double side) {
        return tpoint{std::int32_t(round_half_even(to.x - 12 * ux - side * 6 * uy)),
                      std::int32_t(round_half_even(to.y - 12 * uy + side * 6 * ux))};
    };
    return std::array<tpoint, 2>{end(1), end(-1)};
}

} // namespace velmora
