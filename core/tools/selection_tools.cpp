#include "core/tools/selection_tools.h"

#include "core/document/error.h"
#include "core/document/resample.h"
#include "core/document/rounding.h"
#include "core/shell/preferences.h"
#include "core/tools/flood_spans.h"
#include "core/tools/line_rasterisers.h"
#include "core/tools/shape_rasterisers.h"
#include "core/tools/tool_registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

namespace {

constexpr std::string_view wand_section = "magic_wand";

// The points' box as the shapes measure it: the minimum starts from the
// image's last pixel and the maximum from (0, 0), so the box always reaches
// them; no points give the whole image.
trect drag_box(const tdocument& doc)
{
    const tdrag_points& points = doc.drag_points;
    if (points.count == 0)
        return {0, 0, doc.width() - 1, doc.height() - 1};
    trect box{doc.width() - 1, doc.height() - 1, 0, 0};
    for (std::int32_t i = 1; i <= points.count; ++i) {
        box.left = std::min(box.left, points[i].x);
        box.top = std::min(box.top, points[i].y);
        box.right = std::max(box.right, points[i].x);
        box.bottom = std::max(box.bottom, points[i].y);
    }
    return box;
}

// Draws into the selection's raster in one grey, positions in raster pixels.
tline_target raster_target(tdocument& doc, std::uint8_t grey)
{
    return {&doc.selection.mask, 0, 0, false, {grey, grey, grey}, nullptr};
}

// Grows the raster so that it holds `box` (document pixels, right and bottom
// included) with a margin of 3, the old coverage kept in place.
void grow_raster_to(tdocument& doc, const trect& box)
{
    const tselection old = doc.selection;
    const std::int32_t right = old.left + old.mask.width(), bottom = old.top + old.mask.height();
    // The box's right column and bottom row are pixels too: a raster that
    // ends just at them does not hold them.
    if (old.left <= box.left && old.top <= box.top && right > box.right && bottom > box.bottom)
        return;
    const std::int32_t left = std::min(box.left, old.left), top = std::min(box.top, old.top);
    create_selection_mask(doc, std::max(box.right, right) - left, std::max(box.bottom, bottom) - top, true, 0, left,
                          top);
    tselection& grown = doc.selection;
    for (std::int32_t y = 0; y < old.mask.height(); ++y)
        std::memcpy(grown.mask.pixel(old.left - grown.left, old.top - grown.top + y), old.mask.row(y),
                    old.mask.stride());
}

// Paints coverage rows (0..255, one byte a pixel) into the raster toward `grey`.
void paint_plane(tdocument& doc, const tgrey_plane& plane, std::int32_t left, std::int32_t top, std::uint8_t grey)
{
    const tcoverage_painter painter(raster_target(doc, grey), 1.0f);
    for (std::int32_t y = 0; y < plane.height(); ++y)
        painter.paint(left, top + y, plane.row(y), plane.width());
}

// The anti-aliased ellipse filling a new raster: drawn on a square of at most
// 1024 pixels a side and reduced with the Mitchell filter.
void draw_antialiased_ellipse(tdocument& doc, const trect& box)
{
    const Tfbitmap& mask = doc.selection.mask;
    const std::int32_t side = std::min(1024, 2 * std::max(box.width(), box.height()));
    const double s = double(side) / mask.width(), t = double(side) / mask.height();
    const auto round = [](double value) { return std::int32_t(round_half_even(value)); };
    tgrey_plane drawing(side, side);
    ellipse_coverage(drawing, round(2 * s), round(2 * t), round(side - 5 * s), round(side - 5 * t), 255, true);
    tgrey_plane coverage(mask.width(), mask.height());
    resample(drawing, coverage, tresample_filter::mitchell);
    paint_plane(doc, coverage, 0, 0, 255);
}

// Points 1 and 3 are the box's corners; its right and bottom edges are out.
void draw_aliased_ellipse(tdocument& doc, const std::vector<tpoint>& points, std::uint8_t grey)
{
    const tpoint corner = points[0], other = points[2];
    tgrey_plane coverage(std::max(0, other.x - corner.x), std::max(0, other.y - corner.y));
    ellipse_coverage(coverage, 0, 0, coverage.width(), coverage.height(), 255, false);
    paint_plane(doc, coverage, corner.x, corner.y, grey);
}

void draw_box(tdocument& doc, const std::vector<tpoint>& points, std::uint8_t grey)
{
    const auto [low_x, high_x] = std::minmax({points[0].x, points[1].x, points[2].x, points[3].x});
    const auto [low_y, high_y] = std::minmax({points[0].y, points[1].y, points[2].y, points[3].y});
    const tcoverage_painter painter(raster_target(doc, grey), 1.0f);
    for (std::int32_t y = low_y; y <= high_y; ++y)
        painter.paint(low_x, y, nullptr, high_x - low_x + 1);
}

// Grey levels as the pixels of a selection's raster.
void write_grey_row(const std::uint8_t* grey, std::int32_t count, std::uint8_t* out)
{
    for (std::int32_t x = 0; x < count; ++x) {
        const std::uint32_t word = grey[x] * 0x010101u | 0xFF000000u;
        std::memcpy(out + 4 * std::size_t(x), &word, 4);
    }
}

// 1 for each grey level inside the outline, 0 for the others.
void inside_flags(const std::uint8_t* grey, std::int32_t count, std::uint8_t* inside)
{
    static_assert(outline_threshold == 128);
    for (std::int32_t x = 0; x < count; ++x)
        inside[x] = std::uint8_t(grey[x] >> 7);
}

// The lassos' polygon through the points. A fresh raster drawn white in
// anti-aliased coverage (`sets_every_pixel`) takes the coverage itself,
// which is what painting it on 0 gives, and 0 around it.
void draw_polygon(tdocument& doc, const std::vector<tpoint>& points, std::uint8_t grey, bool antialiased,
                  bool sets_every_pixel)
{
    std::vector<tpointf> polygon;
    polygon.reserve(points.size());
    for (const tpoint& p : points)
        polygon.push_back({float(p.x), float(p.y)});
    const tline_target target = raster_target(doc, grey);
    if (sets_every_pixel) {
        Tfbitmap& mask = doc.selection.mask;
        const auto clear = [&mask](std::int32_t y, std::int32_t from, std::int32_t to) {
            std::uint8_t* out = mask.pixel(from, y);
            const std::uint32_t unselected = 0xFF000000u;
            for (std::int32_t x = 0; x < to - from; ++x)
                std::memcpy(out + 4 * std::size_t(x), &unselected, 4);
        };
        std::int32_t next_row = 0;
        polygon_coverage(polygon, mask.bounds(),
                         [&](std::int32_t y, std::int32_t x, const std::uint8_t* coverage, std::int32_t count) {
                             for (; next_row < y; ++next_row)
                                 clear(next_row, 0, mask.width());
                             clear(y, 0, x);
                             write_grey_row(coverage, count, mask.pixel(x, y));
                             clear(y, x + count, mask.width());
                             next_row = y + 1;
                         });
        for (; next_row < mask.height(); ++next_row)
            clear(next_row, 0, mask.width());
    } else if (antialiased) {
        fill_polygon_aa(target, 1.0f, polygon);
    } else {
        fill_polygon(target, 1.0f, polygon);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const tpoint& a = points[i];
            const tpoint& b = points[(i + 1) % points.size()];
            plain_line(target, 1.0f, a.x, a.y, b.x, b.y);
        }
    }
}

} // namespace

tmagic_wand_options read_magic_wand_preferences()
{
    tmagic_wand_options options;
    options.tolerance = std::clamp(read_int(wand_section, "tolerance", options.tolerance), 1, 100);
    options.antialiased = read_bool(wand_section, "antialiased", options.antialiased);
    return options;
}

void store_magic_wand_preferences(const tmagic_wand_options& options)
{
    write_int(wand_section, "tolerance", options.tolerance);
    write_bool(wand_section, "antialiased", options.antialiased);
}

void set_combine_mode(tselection_state& state, std::uint8_t modifiers)
{
    const bool ctrl = (modifiers & modifier_key::ctrl) != 0, alt = (modifiers & modifier_key::alt) != 0;
    state.add = ctrl && !alt;
    state.subtract = alt && !ctrl;
}

void rasterise_selection_shape(tdocument& doc, const tselection_state& state, bool rectangle_tool, bool antialiased)
{
    const trect box = drag_box(doc);
    const std::int32_t count = doc.drag_points.count;
    const bool combined = state.add || state.subtract;
    const bool smooth_ellipse = state.ellipse && antialiased;
    const std::uint8_t grey = selection_shape_grey(state);
    tselection previous;
    const bool in_place = !smooth_ellipse && active_selection(doc) && combined && count > 2;
    // The shapes below in their order: what is not an ellipse, a single
    // pixel or a box is a polygon.
    const bool polygon = count > 2 && !state.ellipse && !(rectangle_tool && (state.single_pixel || count == 4));
    const bool sets_every_pixel = polygon && antialiased && !in_place && grey == 255;
    if (in_place) {
        if (state.add)
            grow_raster_to(doc, box);
    } else {
        if (smooth_ellipse && combined && active_selection(doc))
            previous = doc.selection;
        if (sets_every_pixel)
            size_selection_mask(doc, box.width(), box.height(), !rectangle_tool, box.left, box.top);
        else
            create_selection_mask(doc, box.width(), box.height(), !rectangle_tool, 0, box.left, box.top);
        if (doc.selection.mask.empty()) {
            // A shape of no width or height adds or subtracts nothing.
            if (!previous.mask.empty())
                doc.selection = std::move(previous);
            return;
        }
    }
    std::vector<tpoint> points;
    points.reserve(std::size_t(count));
    for (std::int32_t i = 1; i <= count; ++i)
        points.push_back({doc.drag_points[i].x - doc.selection.left, doc.drag_points[i].y - doc.selection.top});

    if (smooth_ellipse) {
        draw_antialiased_ellipse(doc, box);
        if (combined) {
            const tselection ellipse = std::exchange(doc.selection, previous);
            combine_selection(doc, ellipse, state.add ? tcombine_operation::add : tcombine_operation::subtract);
        }
    } else if (state.ellipse && count >= 3) {
        draw_aliased_ellipse(doc, points, grey);
    } else if (rectangle_tool && state.single_pixel && count >= 1) {
        const tcoverage_painter painter(raster_target(doc, grey), 1.0f);
        painter.paint(points[0].x, points[0].y, nullptr, 1);
    } else if (rectangle_tool && count == 4) {
        draw_box(doc, points, grey);
    } else if (polygon) {
        draw_polygon(doc, points, grey, antialiased, sets_every_pixel);
    }
}

namespace {

// Rows of a coverage plane asked for top to bottom; a row stays valid while
// the two after it are asked for.
using tcoverage_source = std::function<const std::uint8_t*(std::int32_t y)>;

// The walked region as coverage rows, 255 inside and 0 outside, kept as
// spans and drawn into a ring of three rows as they are asked for.
class tregion_rows {
public:
    tregion_rows(std::int32_t width, std::int32_t height)
        : width_(std::size_t(width)), spans_(std::size_t(height)), rows_(3 * width_)
    {
    }

    void add(std::int32_t y, std::int32_t left, std::int32_t right) { spans_[std::size_t(y)].push_back({left, right}); }

    // Row y, for y from 0 up.
    const std::uint8_t* row(std::int32_t y)
    {
        std::uint8_t* out = rows_.data() + std::size_t(y % 3) * width_;
        if (drawn_ < y) {
            drawn_ = y;
            std::memset(out, 0, width_);
            for (const auto& [left, right] : spans_[std::size_t(y)])
                std::memset(out + left, 255, std::size_t(right - left + 1));
        }
        return out;
    }

private:
    std::size_t width_;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> spans_;
    std::vector<std::uint8_t> rows_;
    std::int32_t drawn_ = -1;
};

// One softened row from the rows above, at and below it: each pixel becomes
// the rounded mean of its eight neighbours (the ring), or of the 3 x 3 box
// with itself; the edge columns repeat. `padded` holds width + 2 sums.
template <bool with_centre>
[[gnu::always_inline]] inline void soften_row(const std::uint8_t* up, const std::uint8_t* middle,
                                              const std::uint8_t* below, std::int32_t width, std::uint16_t* padded,
                                              std::uint8_t* out)
{
    const auto w = std::size_t(width);
    // Column sums of three rows, the edge columns repeated on either side.
    std::uint16_t* columns = padded + 1;
    for (std::size_t x = 0; x < w; ++x)
        columns[x] = std::uint16_t(up[x] + middle[x] + below[x]);
    padded[0] = columns[0];
    padded[w + 1] = columns[w - 1];
    if constexpr (with_centre) {
        // A ninth is never a half: (2 box + 9) / 18 rounds it, and below
        // 4608 a division by 18 is a product by 3641 shifted by 16.
        for (std::size_t x = 0; x < w; ++x) {
            const auto twice = std::uint16_t(2 * (columns[x - 1] + columns[x] + columns[x + 1]) + 9);
            out[x] = std::uint8_t(std::uint32_t(twice) * 3641 >> 16);
        }
    } else {
        // An eighth, halves to even.
        for (std::size_t x = 0; x < w; ++x) {
            const auto ring = std::uint16_t(columns[x - 1] + columns[x] + columns[x + 1] - middle[x]);
            const auto q = std::uint16_t(ring >> 3), r = std::uint16_t(ring & 7);
            out[x] = std::uint8_t(q + ((r > 4) | ((r == 4) & q)));
        }
    }
}

using tsoften_row = void (*)(const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* below,
                             std::int32_t width, std::uint16_t* padded, std::uint8_t* out);

// The same row compiled for each kernel set; the compiler widens the loops.
template <bool with_centre>
void soften_row_portable(const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* below,
                         std::int32_t width, std::uint16_t* padded, std::uint8_t* out)
{
    soften_row<with_centre>(up, middle, below, width, padded, out);
}

#if defined(__x86_64__)
template <bool with_centre>
[[gnu::target("avx2")]] void soften_row_avx2(const std::uint8_t* up, const std::uint8_t* middle,
                                             const std::uint8_t* below, std::int32_t width, std::uint16_t* padded,
                                             std::uint8_t* out)
{
    soften_row<with_centre>(up, middle, below, width, padded, out);
    _mm256_zeroupper();
}

template <bool with_centre>
[[gnu::target("avx512f,avx512bw")]] void soften_row_avx512(const std::uint8_t* up, const std::uint8_t* middle,
                                                           const std::uint8_t* below, std::int32_t width,
                                                           std::uint16_t* padded, std::uint8_t* out)
{
    soften_row<with_centre>(up, middle, below, width, padded, out);
    _mm256_zeroupper();
}
#endif

template <bool with_centre> tsoften_row soften_row_for(tkernel_set set)
{
#if defined(__x86_64__)
    return kernel_for(set, soften_row_portable<with_centre>, soften_row_avx2<with_centre>,
                      soften_row_avx512<with_centre>);
#else
    (void)set;
    return soften_row_portable<with_centre>;
#endif
}

// One softening pass streamed row by row, neighbours beyond the edge
// repeating the edge. Each input row is asked for once it is needed, so
// passes chain without a plane between them.
class tsoftening {
public:
    tsoftening(std::int32_t width, std::int32_t height, bool with_centre, tkernel_set set, tcoverage_source input)
        : width_(width), height_(height),
          soften_row_(with_centre ? soften_row_for<true>(set) : soften_row_for<false>(set)), input_(std::move(input)),
          rows_(3 * std::size_t(width)), padded_(std::size_t(width) + 2)
    {
    }

    // Softened row y, for y from 0 up.
    const std::uint8_t* row(std::int32_t y)
    {
        while (done_ < y) {
            ++done_;
            // Asked in order: the rows above first.
            const std::uint8_t* up = input_(std::max(done_ - 1, 0));
            const std::uint8_t* middle = input_(done_);
            const std::uint8_t* below = input_(std::min(done_ + 1, height_ - 1));
            soften_row_(up, middle, below, width_, padded_.data(), slot(done_));
        }
        return slot(y);
    }

private:
    std::uint8_t* slot(std::int32_t y) { return rows_.data() + std::size_t(y % 3) * std::size_t(width_); }

    std::int32_t width_, height_;
    tsoften_row soften_row_;
    tcoverage_source input_;
    std::int32_t done_ = -1;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint16_t> padded_;
};

} // namespace

void magic_wand_select(tdocument& doc, const tcalque& layer, tpoint at, const tmagic_wand_options& options,
                       const tselection_state& mode, tkernel_set set)
{
    const Tfbitmap& pixels = layer.bitmap;
    const std::int64_t x = std::int64_t(at.x) - layer.left, y = std::int64_t(at.y) - layer.top;
    if (x < 0 || y < 0 || x >= pixels.width() || y >= pixels.height())
        throw velmora_error("@ch_cant_magic_select_out_of_layer",
                            "(" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") is outside the layer");
    const tpoint seed{std::int32_t(x), std::int32_t(y)};
    tflood_match match;
    std::memcpy(&match.seed, pixels.pixel(seed.x, seed.y), 4);
    match.tolerance = tolerance_threshold(options.tolerance);
    match.excludes_fill = false;
    const std::int32_t width = pixels.width(), height = pixels.height();
    tregion_rows region(width, height);
    walk_flood_spans(pixels, seed, match, set, [&region](std::int32_t row, std::int32_t left, std::int32_t right) {
        region.add(row, left, right);
    });
    const bool replace = !mode.add && !mode.subtract;
    // Anti-aliased, the region is softened once, and once more when it
    // replaces the selection; the rows stream through both passes.
    tcoverage_source coverage = [&region](std::int32_t row) { return region.row(row); };
    std::optional<tsoftening> ring, box;
    if (options.antialiased) {
        ring.emplace(width, height, false, set, coverage);
        coverage = [&ring](std::int32_t row) { return ring->row(row); };
        if (replace) {
            box.emplace(width, height, true, set, coverage);
            coverage = [&box](std::int32_t row) { return box->row(row); };
        }
    }
    if (replace) {
        // The coverage goes straight into the selection's raster as the
        // outline asks for its rows.
        Tfbitmap& mask = reset_selection_raster(doc, width, height, layer.left, layer.top);
        build_selection_outline(doc, [&](std::int32_t row, std::uint8_t* inside) {
            const std::uint8_t* grey = coverage(row);
            write_grey_row(grey, width, mask.row(row));
            inside_flags(grey, width, inside);
        });
        return;
    }
    tselection combined{layer.left, layer.top, {}, Tfbitmap(width, height)};
    for (std::int32_t row = 0; row < height; ++row)
        write_grey_row(coverage(row), width, combined.mask.row(row));
    combine_selection(doc, combined, mode.add ? tcombine_operation::add : tcombine_operation::subtract);
    build_selection_outline(doc);
}

namespace {

// The document pixel under view point `view`, truncated.
tpoint truncated_pixel(const ttool_context& context, const tpoint& view)
{
    return context.image_pixel(view);
}

// The document pixel nearest view point `view`, halves to even.
tpoint rounded_pixel(const ttool_context& context, const tpoint& view)
{
    return {std::int32_t(round_half_even(context.image_x(view.x))),
            std::int32_t(round_half_even(context.image_y(view.y)))};
}

tpoint clamped(tpoint p, std::int32_t max_x, std::int32_t max_y)
{
    return {std::clamp(p.x, 0, max_x), std::clamp(p.y, 0, max_y)};
}

// Where a document pixel shows in the view, within the view bitmap.
tpoint view_point(const ttool_context& context, const tpoint& document)
{
    const tview_mapping& mapping = context.view.mapping;
    tpoint view{mapping.view_x(document.x), mapping.view_y(document.y)};
    if (const Tfbitmap* bitmap = context.view.bitmap; bitmap && !bitmap->empty())
        view = {std::min(view.x, bitmap->width() - 1), std::min(view.y, bitmap->height() - 1)};
    return view;
}

tpointf document_point(const ttool_context& context, const tpoint& view)
{
    return {float(context.image_x(view.x)), float(context.image_y(view.y))};
}

tpointf as_float(const tpoint& p)
{
    return {float(p.x), float(p.y)};
}

void show_preview(ttool_context& context, const tshape_preview& preview)
{
    if (context.state.shape_preview == preview)
        return;
    context.state.shape_preview = preview;
    context.result.preview_changed = true;
}

// The start of every selection gesture: what was selected, the ants stopped,
// the combine mode from the keys.
void begin_selection(ttool_context& context, const tpointer_event& event)
{
    context.state.selection_at_press = active_selection(context.doc) != nullptr;
    context.result.stop_ants = true;
    set_combine_mode(context.state.selection, event.modifiers);
}

// The start of a dragged shape at document point `first`.
void begin_drag(ttool_context& context, const tpointer_event& event, tpoint first, bool ellipse)
{
    begin_selection(context, event);
    context.state.stroke_button = mouse_button::left;
    context.state.selection.ellipse = ellipse;
    context.doc.drag_points.count = 0;
    context.doc.drag_points.add(first);
}

// The selection changed: the view shows it again and the ants march.
void show_selection_change(ttool_context& context, std::string_view history_key)
{
    show_preview(context, {});
    context.add_dirty(context.doc.bounds());
    context.result.restart_ants = true;
    context.result.history_key = history_key;
}

// Outlines the raster the tool made, or forgets a shape that made none.
void outline_selection(ttool_context& context, std::string_view history_key)
{
    tdocument& doc = context.doc;
    if (doc.selection.mask.empty())
        discard_selection(doc);
    else
        build_selection_outline(doc);
    show_selection_change(context, history_key);
}

void finish_shape(ttool_context& context, bool rectangle_tool, std::string_view history_key)
{
    rasterise_selection_shape(context.doc, context.state.selection, rectangle_tool,
                              context.state.selection_options.antialiased);
    outline_selection(context, history_key);
}

// A gesture that selects nothing drops the selection; the step is recorded
// only when something was selected.
void drop_selection(ttool_context& context)
{
    discard_selection(context.doc);
    show_selection_change(context, context.state.selection_at_press ? "@ch_drop_selection" : "");
}

void set_drag_points(tdocument& doc, std::initializer_list<tpoint> points)
{
    doc.drag_points.count = 0;
    for (const tpoint& p : points)
        doc.drag_points.add(p);
}

std::string_view history_name(std::uint8_t id)
{
    return find_tool_info(id)->name_key;
}

// The cursors of the shape tools: the tool's own, or its add or subtract
// variant for the keys held.
class tselection_cursor_tool : public ttool {
public:
    tselection_cursor_tool(std::string_view plain, std::string_view plus, std::string_view minus)
        : plain_(plain), plus_(plus), minus_(minus)
    {
    }

    std::string_view cursor(const ttool_state&, std::uint8_t modifiers) const override
    {
        tselection_state keys;
        set_combine_mode(keys, modifiers);
        return keys.subtract ? minus_ : keys.add ? plus_ : plain_;
    }

private:
    std::string_view plain_, plus_, minus_;
};

// The rectangle (from pixel to pixel, clamped to the image) and the ellipse
// (from view point to view point): dragged with the left button, SHIFT makes
// a square.
class tbox_selection_tool : public tselection_cursor_tool {
public:
    explicit tbox_selection_tool(std::uint8_t id)
        : tselection_cursor_tool("SELECT", "SELECT_PLUS", "SELECT_MOINS"), id_(id)
    {
    }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        tdocument& doc = context.doc;
        begin_drag(context, event, clamped(truncated_pixel(context, event.view), doc.width() - 1, doc.height() - 1),
                   id_ == tool_id::ellipse_select);
        if (!context.state.selection.add && !context.state.selection.subtract)
            context.add_dirty(doc.bounds());
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        tshape_preview preview;
        if (id_ == tool_id::rectangle_select) {
            const tpoint corner = rectangle_corner(context, event);
            context.doc.drag_points.count = 1;
            context.doc.drag_points.add(corner);
            preview = {tshape_preview_kind::rectangle, as_float(context.doc.drag_points[1]), as_float(corner)};
        } else {
            preview = {tshape_preview_kind::ellipse, document_point(context, context.state.press_point),
                       document_point(context, ellipse_corner(context, event))};
        }
        show_preview(context, preview);
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        state.stroke_button = 0;
        tdocument& doc = context.doc;
        const tpoint start =
            view_point(context, clamped(truncated_pixel(context, state.press_point), doc.width(), doc.height()));
        const tpoint end =
            view_point(context, clamped(truncated_pixel(context, event.view), doc.width(), doc.height()));
        const bool combined = state.selection.add || state.selection.subtract;
        if (std::abs(end.x - start.x) < 1 || std::abs(end.y - start.y) < 1) {
            // A click: adding or subtracting nothing keeps the selection.
            if (combined && id_ == tool_id::rectangle_select)
                show_selection_change(context, "");
            else
                drop_selection(context);
            return;
        }
        trect box;
        if (id_ == tool_id::rectangle_select) {
            const tpoint first = doc.drag_points[1], corner = rectangle_corner(context, event);
            box = {std::min(first.x, corner.x), std::min(first.y, corner.y), std::max(first.x, corner.x),
                   std::max(first.y, corner.y)};
            state.selection.single_pixel = false;
            if (combined && state.selection_at_press) {
                state.selection.single_pixel = box.width() == 1 && box.height() == 1;
                --box.right;
                --box.bottom;
            }
        } else {
            const tpoint corner = ellipse_corner(context, event);
            const tpoint a = rounded_pixel(context, state.press_point), b = rounded_pixel(context, corner);
            box = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        }
        set_drag_points(doc,
                        {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}});
        finish_shape(context, id_ == tool_id::rectangle_select, history_name(id_));
    }

private:
    // The pixel under the pointer, clamped to the image's far edges so that
    // the last column and row can be selected; SHIFT takes the smaller
    // signed offset on both axes.
    static tpoint rectangle_corner(const ttool_context& context, const tpointer_event& event)
    {
        const tpoint first = context.doc.drag_points[1];
        tpoint corner = clamped(truncated_pixel(context, event.view), context.doc.width(), context.doc.height());
        if (event.modifiers & modifier_key::shift) {
            const std::int32_t m = std::min(corner.x - first.x, corner.y - first.y);
            corner = {first.x + m, first.y + m};
        }
        return corner;
    }

    // The pointer, or with SHIFT the corner of the square towards it.
    static tpoint ellipse_corner(const ttool_context& context, const tpointer_event& event)
    {
        const tpoint start = context.state.press_point;
        if (!(event.modifiers & modifier_key::shift))
            return event.view;
        const std::int32_t dx = event.view.x - start.x, dy = event.view.y - start.y;
        const std::int32_t d = std::min(std::abs(dx), std::abs(dy));
        return {start.x + (dx < 0 ? -d : d), start.y + (dy < 0 ? -d : d)};
    }

    std::uint8_t id_;
};

// The lasso follows the pointer while the left button is held; the release
// closes the shape.
class tlasso_tool : public tselection_cursor_tool {
public:
    tlasso_tool() : tselection_cursor_tool("LASSO", "LASSO_PLUS", "LASSO_MOINS") { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        tdocument& doc = context.doc;
        begin_drag(context, event, truncated_pixel(context, event.view), false);
        if (!context.state.selection.add && !context.state.selection.subtract && context.state.selection_at_press)
            context.add_dirty(doc.bounds());
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        tdocument& doc = context.doc;
        const double x = std::clamp(context.image_x(event.view.x), 0.0, double(doc.width() - 1));
        const double y = std::clamp(context.image_y(event.view.y), 0.0, double(doc.height() - 1));
        // A full list takes no further point: the shape closes from there.
        doc.drag_points.add({std::int32_t(x), std::int32_t(y)});
        show_preview(context, {tshape_preview_kind::polyline, {}, as_float(doc.drag_points[doc.drag_points.count])});
    }

    void release(ttool_context& context, const tpointer_event&) const override
    {
        ttool_state& state = context.state;
        if (!state.stroke_button)
            return;
        state.stroke_button = 0;
        if (context.doc.drag_points.count > 2) {
            finish_shape(context, false, history_name(tool_id::lasso));
            return;
        }
        state.selection.add = state.selection.subtract = false;
        drop_selection(context);
    }
};

// The polygonal lasso puts a vertex at each release and closes on a release
// near its first vertex; Escape abandons it.
class tpolygonal_lasso_tool : public tselection_cursor_tool {
public:
    tpolygonal_lasso_tool() : tselection_cursor_tool("LASSO_POLYGONAL", "LASSO_POLYGONAL_PLUS", "LASSO_POLYGONAL_MOINS")
    {
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t modifiers) const override
    {
        return state.near_first_vertex ? "LASSO_POLYGONAL_CLOSE" : tselection_cursor_tool::cursor(state, modifiers);
    }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        if (!(event.buttons & mouse_button::left) || !doc.polygon_ready)
            return;
        begin_selection(context, event);
        context.state.selection.ellipse = false;
        if (!context.state.selection.add && !context.state.selection.subtract) {
            discard_selection(doc);
            context.add_dirty(doc.bounds());
        } else {
            doc.outline.points.clear();
            doc.outline.view_points.clear();
            doc.drag_points.count = 0;
        }
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        const tdocument& doc = context.doc;
        context.state.near_first_vertex = false;
        if (doc.polygon_ready || doc.drag_points.count == 0)
            return;
        context.state.near_first_vertex = near_first_vertex(context, event.view);
        show_preview(context, {tshape_preview_kind::polyline, {}, document_point(context, event.view)});
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        if (!(event.buttons & mouse_button::left))
            return;
        // A double click's second release, or a click on the last vertex, adds
        // nothing; beyond the drag-point limit the polygon takes no vertex but
        // can still close.
        const tpoint vertex = rounded_pixel(context, event.view);
        if (doc.drag_points.count == 0 || doc.drag_points[doc.drag_points.count] != vertex)
            doc.drag_points.add(vertex);
        doc.polygon_ready = 0;
        // Closing takes a vertex besides the first and the closing one.
        if (doc.drag_points.count >= 3 && near_first_vertex(context, event.view)) {
            doc.polygon_ready = 1;
            context.state.near_first_vertex = false;
            finish_shape(context, false, history_name(tool_id::polygonal_lasso));
            return;
        }
        show_preview(context, {tshape_preview_kind::polyline, {}, as_float(doc.drag_points[doc.drag_points.count])});
    }

    void escape(ttool_context& context) const override
    {
        tdocument& doc = context.doc;
        context.state.selection_at_press = active_selection(doc) != nullptr;
        doc.polygon_ready = 1;
        context.state.near_first_vertex = false;
        drop_selection(context);
    }

private:
    // Less than 10 view pixels from the first vertex on both axes.
    static bool near_first_vertex(const ttool_context& context, const tpoint& view)
    {
        const tview_mapping& mapping = context.view.mapping;
        const tpoint first = context.doc.drag_points[1];
        const auto first_x = std::int64_t(round_half_even(((long double)first.x - mapping.ox) * mapping.z));
        const auto first_y = std::int64_t(round_half_even(((long double)first.y - mapping.oy) * mapping.z));
        return std::abs(view.x - first_x) < 10 && std::abs(view.y - first_y) < 10;
    }
};

// The vertical and horizontal tile tools split the image at whole pixels and
// select one side; they always replace the selection.
class ttile_selection_tool : public ttool {
public:
    explicit ttile_selection_tool(std::uint8_t id) : id_(id) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (event.buttons & mouse_button::left)
            context.state.stroke_button = mouse_button::left;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        const tdocument& doc = context.doc;
        const auto s = float(split(context, event.view));
        show_preview(context, vertical() ? tshape_preview{tshape_preview_kind::line, {s, 0}, {s, float(doc.height())}}
                                         : tshape_preview{tshape_preview_kind::line, {0, s}, {float(doc.width()), s}});
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        if (!context.state.stroke_button)
            return;
        context.state.stroke_button = 0;
        tdocument& doc = context.doc;
        const std::int32_t s = split(context, event.view);
        const bool first = context.state.selection_options.tile_first_choice;
        const std::int32_t w = doc.width(), h = doc.height();
        if (vertical())
            create_selection_mask(doc, first ? s : w - s, h, false, 255, first ? 0 : s, 0);
        else
            create_selection_mask(doc, w, first ? s : h - s, false, 255, 0, first ? 0 : s);
        outline_selection(context, history_name(id_));
    }

private:
    bool vertical() const { return id_ == tool_id::vertical_select; }

    // The whole pixel under the pointer along the split's axis, within the image.
    std::int32_t split(const ttool_context& context, const tpoint& view) const
    {
        const tpoint pixel = truncated_pixel(context, view);
        return vertical() ? std::clamp(pixel.x, 0, context.doc.width()) : std::clamp(pixel.y, 0, context.doc.height());
    }

    std::uint8_t id_;
};

// The wand selects at the press; the release records the step, even after a
// click outside the layer was refused.
class tmagic_wand_tool : public tselection_cursor_tool {
public:
    tmagic_wand_tool() : tselection_cursor_tool("MAGICWAND", "MAGICWAND", "MAGICWAND") { }

    bool works_long() const override { return true; }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        ttool_state& state = context.state;
        state.stroke_button = mouse_button::left;
        set_combine_mode(state.selection, event.modifiers);
        magic_wand_select(context.doc, paint_target(context.doc), rounded_pixel(context, event.view), state.wand,
                          state.selection);
        context.result.stop_ants = true;
        show_selection_change(context, "");
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        context.state.stroke_button = 0;
        context.result.history_key = history_name(tool_id::magic_wand);
    }
};

} // namespace

void register_selection_tools(ttool_registry& registry)
{
    registry[tool_id::rectangle_select] = std::make_unique<tbox_selection_tool>(tool_id::rectangle_select);
    registry[tool_id::ellipse_select] = std::make_unique<tbox_selection_tool>(tool_id::ellipse_select);
    registry[tool_id::lasso] = std::make_unique<tlasso_tool>();
    registry[tool_id::polygonal_lasso] = std::make_unique<tpolygonal_lasso_tool>();
    registry[tool_id::vertical_select] = std::make_unique<ttile_selection_tool>(tool_id::vertical_select);
    registry[tool_id::horizontal_select] = std::make_unique<ttile_selection_tool>(tool_id::horizontal_select);
    registry[tool_id::magic_wand] = std::make_unique<tmagic_wand_tool>();
}

} // namespace velmora
