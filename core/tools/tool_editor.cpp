/*
 * Builds the tool table once and drives the current tool through the editor's event methods. Each
 * press, move, release, Escape or airbrush tick passes through run, which looks up the current
 * tool, refuses to re-enter while an event is in progress and hands the tool a context of
 * document, state, view and result. Painting tools share the helpers here: they pick the layer or
 * its mask, extend it to the document, snapshot it at the first dab of a stroke, place dabs along
 * the pointer's path and mark touched areas dirty. end_stroke then re-arms the snapshot. The rest
 * reads and writes brush and shape preferences.
 */
#include "core/tools/tool_editor.h"

#include "core/document/composite.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/tools/tool_registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

const ttool_registry& registry()
{
    // The table is built on the first call and kept for the program's life; a static local is
    // initialised only once. Each family's register function fills slots of the same table.
    static const ttool_registry tools = [] {
        ttool_registry built;
        register_paint_tools(built);
        register_view_tools(built);
        register_fill_tools(built);
        register_shape_tools(built);
        register_move_tool(built);
        register_selection_tools(built);
        register_transform_tools(built);
        register_retouch_tools(built);
        register_warp_tools(built);
        register_path_tools(built);
        register_text_tools(built);
        return built;
    }();
    return tools;
}

} // namespace

const ttool* find_tool(std::uint8_t id)
{
    // Ids at or past tool_id::count give null, and so does an id whose slot no family filled;
    // available() relies on this.
    return id < tool_id::count ? registry()[id].get() : nullptr;
}

void ttool_context::add_dirty(const trect& rect)
{
    // Each rectangle is clipped to the document before it joins result.dirty, so the dirty area
    // grows across calls within one event but never leaves the document.
    result.dirty = unite(result.dirty, intersect(rect, doc.bounds()));
}

std::string_view ttool::cursor(const ttool_state& state, std::uint8_t) const
{
    // The default cursor is the table's cursor for the current tool, whatever modifiers are held.
    const ttool_info* info = find_tool_info(state.current_tool);
    return info ? info->cursor : std::string_view();
}

tcalque& paint_target(tdocument& doc)
{
    tcalque& layer = doc.current_layer_record();
    // The mask is painted only when mask editing is on and the layer has one; without a mask, mask
    // editing still paints the layer.
    return doc.mask_editing && layer.mask ? *layer.mask : layer;
}

bool alpha_allowed(const tdocument& doc, const tcalque& target)
{
    // Alpha may change only on the layer itself, and only when its transparency is not preserved.
    return !doc.mask_editing && !target.preserve_transparency;
}

tline_target line_target(ttool_context& context)
{
    tcalque& target = paint_target(context.doc);
    return {&target.bitmap,
            target.left,
            target.top,
            alpha_allowed(context.doc, target),
            split_color(context.state.foreground),
            active_selection(context.doc)};
}

void forget_target_text(tdocument& doc)
{
    // Painting on a mask leaves the layer's text attributes alone; painting on the layer calls
    // forget_text for it.
    if (!doc.mask_editing)
        forget_text(doc, doc.current_layer);
}

tcalque& prepare_paint_target(tdocument& doc)
{
    forget_target_text(doc);
    // Layers that preserve transparency are not extended. The target is looked up again
    // afterwards, so the returned reference is taken after the extension.
    if (!paint_target(doc).preserve_transparency)
        extend_layer_to_document(doc, doc.current_layer);
    return paint_target(doc);
}

tcalque& begin_paint(ttool_context& context, bool stroke)
{
    tdocument& doc = context.doc;
    tcalque& target = prepare_paint_target(doc);
    // Only the first dab of a stroke, after end_stroke has set stroke_reset_pending, copies the
    // target into stroke_base and fills stroke_coverage white and opaque at the same size. Later
    // dabs of that stroke keep both.
    if (stroke && doc.stroke_reset_pending) {
        doc.stroke_base = target.bitmap;
        doc.stroke_coverage.set_size(target.bitmap.width(), target.bitmap.height());
        doc.stroke_coverage.fill_pixels(255, 255, 255, 255);
        doc.stroke_reset_pending = 0;
    }
    context.result.stop_ants = true;
    return target;
}

tpaint_target stroke_paint_target(tdocument& doc)
{
    tcalque& target = paint_target(doc);
    return {&target.bitmap,   target.left,          target.top,           alpha_allowed(doc, target),
            &doc.stroke_base, &doc.stroke_coverage, active_selection(doc)};
}

void add_dab_dirty(ttool_context& context, const tpaint_target& target, const trect& touched)
{
    // touched is in target-local pixels: {2, 3, 10, 12} on a target at left 100, top 50 becomes
    // {102, 53, 110, 62}. An empty rectangle adds nothing.
    if (!touched.empty())
        context.add_dirty({touched.left + target.left, touched.top + target.top, touched.right + target.left,
                           touched.bottom + target.top});
}

void stroke_to_pointer(ttool_context& context, const tpointer_event& event,
                       const std::function<void(float x, float y)>& dab)
{
    forget_target_text(context.doc);
    ttool_state& state = context.state;
    const tcalque& target = paint_target(context.doc);
    // Both ends are converted from view to image pixels and then made target-local. state.last_dab
    // goes to stroke_segment together with the spacing derived from the brush shape and its
    // spacing setting.
    const tpoint from = context.image_pixel(state.previous_point);
    const tpoint to = context.image_pixel(event.view);
    stroke_segment(from.x - target.left, from.y - target.top, to.x - target.left, to.y - target.top,
                   dab_spacing(state.brush_shape, state.brush.spacing), state.last_dab, dab);
}

void end_stroke(ttool_context& context)
{
    // Sets the flag that makes the next begin_paint take a new snapshot. The history key comes
    // from the tool table's name when the tool is listed.
    context.doc.stroke_reset_pending = 1;
    context.state.stroke_button = 0;
    context.result.restart_ants = true;
    if (const ttool_info* info = find_tool_info(context.state.current_tool))
        context.result.history_key = info->name_key;
}

void ttool_editor::choose_tool(std::uint8_t id)
{
    // The old tool's stroke, airbrush run, brush shape and shape preview are dropped before the
    // new tool becomes current.
    state.brush_shape = {};
    state.current_tool = id;
    state.stroke_button = 0;
    state.airbrush_running = false;
    state.shape_preview = {};
    const ttool_info* info = find_tool_info(id);
    // Brush tools reload their stored values with from_user false, so loading never writes the
    // preferences back.
    if (info && info->brush_panel)
        set_brush(load_brush_preferences(id, state.brush), false);
    if (id == tool_id::magic_wand)
        state.wand = read_magic_wand_preferences();
}

void ttool_editor::set_brush(const tbrush_settings& settings, bool from_user)
{
    state.brush = settings;
    // The shape is rebuilt on each change. Preferences are stored under state.current_tool, so the
    // tool must be chosen before its panel's values are stored.
    state.brush_shape = build_brush(settings);
    if (from_user)
        store_brush_preferences(state.current_tool, settings);
}

bool ttool_editor::works_long() const
{
    const ttool* tool = find_tool(state.current_tool);
    return tool && tool->works_long();
}

bool ttool_editor::available(std::uint8_t id)
{
    return find_tool(id) != nullptr;
}

template <typename Step> ttool_result ttool_editor::run(tdocument& doc, const ttool_view& view, Step step)
{
    ttool_result result;
    const ttool* tool = find_tool(state.current_tool);
    // Returns an empty result, with nothing dirty, when an event is already being handled, when no
    // tool object exists for the current tool, or when the document has no valid current layer.
    if (busy_ || !tool || !doc.valid_layer(doc.current_layer))
        return result;
    // The guard's destructor clears busy_ even when the step throws, so one failing event does not
    // block all later ones.
    struct tbusy_guard {
        bool& busy;
        explicit tbusy_guard(bool& flag) : busy(flag) { busy = true; }
        ~tbusy_guard() { busy = false; }
    } guard(busy_);
    ttool_context context{doc, state, view, result};
    step(*tool, context);
    return result;
}

ttool_result ttool_editor::press(tdocument& doc, const ttool_view& view, const tpointer_event& event)
{
    return run(doc, view, [&](const ttool& tool, ttool_context& context) {
        // The press and previous points are set before the tool's press, so the tool sees the
        // press point as the start of its drag.
        state.press_point = state.previous_point = event.view;
        tool.press(context, event);
    });
}

ttool_result ttool_editor::move(tdocument& doc, const ttool_view& view, const tpointer_event& event)
{
    return run(doc, view, [&](const ttool& tool, ttool_context& context) {
        tool.move(context, event);
        // previous_point is updated after the tool's move, so during the move it still holds the
        // last position; stroke_to_pointer draws from there to the new one.
        state.previous_point = event.view;
    });
}

ttool_result ttool_editor::release(tdocument& doc, const ttool_view& view, const tpointer_event& event)
{
    // Release leaves the stored pointer points as they were.
    return run(doc, view, [&](const ttool& tool, ttool_context& context) { tool.release(context, event); });
}

ttool_result ttool_editor::begin_free_transform(tdocument& doc, std::uint8_t id)
{
    ttool_result result;
    // A new transformation starts only when none is active, the current layer is valid and the
    // start succeeds. The tool is chosen in every case, so a transformation in progress keeps its
    // frame under the new tool.
    if (!state.transform.active() && doc.valid_layer(doc.current_layer) &&
        velmora::begin_free_transform(doc, state.transform, state.background, state.current_tool)) {
        result.dirty = doc.bounds();
        result.preview_changed = true;
        result.restart_ants = true;
    }
    choose_tool(id);
    return result;
}

ttool_result ttool_editor::end_free_transform(tdocument& doc, bool apply)
{
    ttool_result result;
    // Does nothing unless the transformation in progress belongs to this document. Otherwise the
    // whole document is redrawn, whatever history key comes back.
    if (state.transform.document != &doc)
        return result;
    result.history_key = velmora::end_free_transform(doc, state.transform, apply, result.message_key);
    result.dirty = doc.bounds();
    result.preview_changed = true;
    result.restart_ants = true;
    return result;
}

void ttool_editor::forget_document(const tdocument& doc)
{
    // Only the pointer is cleared; the copied source picture and its point remain.
    if (state.clone.source_document == &doc)
        state.clone.source_document = nullptr;
}

ttool_result ttool_editor::escape(tdocument& doc, const ttool_view& view)
{
    return run(doc, view, [](const ttool& tool, ttool_context& context) { tool.escape(context); });
}

ttool_result ttool_editor::airbrush_tick(tdocument& doc, const ttool_view& view)
{
    // A tick while the airbrush is not running returns an empty result without reaching the tool.
    if (!state.airbrush_running)
        return {};
    return run(doc, view, [&](const ttool& tool, ttool_context& context) { tool.tick(context); });
}

std::string_view ttool_editor::cursor(std::uint8_t modifiers) const
{
    const ttool* tool = find_tool(state.current_tool);
    // Ids without a tool object fall back to the table's cursor.
    if (tool)
        return tool->cursor(state, modifiers);
    const ttool_info* info = find_tool_info(state.current_tool);
    return info ? info->cursor : std::string_view();
}

tbrush_settings default_brush(std::uint8_t tool)
{
    tbrush_settings settings;
    settings.size = 40;
    // The airbrush starts softer (65 against 40), lighten starts at opacity 100 instead of 255,
    // and every tool starts at size 40.
    settings.softness = tool == tool_id::airbrush ? 65 : 40;
    settings.opacity = tool == tool_id::lighten ? 100 : 255;
    return settings;
}

tbrush_settings load_brush_preferences(std::uint8_t tool, const tbrush_settings& current)
{
    const std::string_view section = brush_section(tool);
    const tbrush_settings defaults = default_brush(tool);
    tbrush_settings settings = current;
    // Each stored value, and each default, is clamped to its range. Fields other than size,
    // softness and opacity come from current.
    settings.size = std::clamp(read_int(section, "size", defaults.size), brush_size_min, brush_size_max);
    settings.softness = std::clamp(read_int(section, "blur", defaults.softness), 0, brush_softness_max);
    settings.opacity = std::clamp(read_int(section, "opacity", defaults.opacity), brush_opacity_min, brush_opacity_max);
    return settings;
}

void store_brush_preferences(std::uint8_t tool, const tbrush_settings& settings)
{
    const std::string_view section = brush_section(tool);
    write_int(section, "size", settings.size);
    write_int(section, "blur", settings.softness);
    write_int(section, "opacity", settings.opacity);
}

namespace {

constexpr std::string_view line_section = "segment";

std::string_view frame_section(std::uint8_t tool)
{
    // Any tool other than the rectangle reads and writes the ellipse's section.
    return tool == tool_id::rectangle ? "carre" : "circle";
}

tframe_options load_frame_preferences(std::uint8_t tool)
{
    const std::string_view section = frame_section(tool);
    const tframe_options defaults;
    tframe_options options;
    // Opacity is kept to 1..100 and the border width to 1..999, defaults included.
    options.opacity = std::clamp(read_int(section, "opacity", defaults.opacity), 1, 100);
    options.filled = read_bool(section, "filled", defaults.filled);
    options.border = std::clamp(read_int(section, "size", defaults.border), 1, 999);
    return options;
}

} // namespace

void load_shape_preferences(ttool_state& state)
{
    const tline_options defaults;
    tline_options& line = state.line;
    // Line width is clamped to 1..99 and opacity to 1..100; arrow proportions are clamped to
    // 0.01..100.
    line.width = std::clamp(read_int(line_section, "size", defaults.width), 1, 99);
    line.opacity = std::clamp(read_int(line_section, "opacity", defaults.opacity), 1, 100);
    line.antialiased = read_bool(line_section, "antialiased", defaults.antialiased);
    line.start_arrow = read_bool(line_section, "start", defaults.start_arrow);
    line.end_arrow = read_bool(line_section, "end", defaults.end_arrow);
    line.arrow_width = std::clamp(read_float(line_section, "arrow_larg", defaults.arrow_width), 0.01, 100.0);
    line.arrow_length = std::clamp(read_float(line_section, "arrow_long", defaults.arrow_length), 0.01, 100.0);
    state.rectangle = load_frame_preferences(tool_id::rectangle);
    state.ellipse = load_frame_preferences(tool_id::ellipse);
}

void store_line_preferences(const tline_options& options)
{
    write_int(line_section, "size", options.width);
    write_int(line_section, "opacity", options.opacity);
    write_bool(line_section, "antialiased", options.antialiased);
    write_bool(line_section, "start", options.start_arrow);
    write_bool(line_section, "end", options.end_arrow);
    write_float(line_section, "arrow_larg", options.arrow_width);
    write_float(line_section, "arrow_long", options.arrow_length);
}

void store_frame_preferences(std::uint8_t tool, const tframe_options& options)
{
    const std::string_view section = frame_section(tool);
    write_int(section, "opacity", options.opacity);
    write_bool(section, "filled", options.filled);
    write_int(section, "size", options.border);
}

std::string options_caption(std::uint8_t tool)
{
    const ttool_info* info = find_tool_info(tool);
    // A tool missing from the table leaves only the translated prefix.
    return translate("@ch_options") + (info ? translate(info->name_key) : std::string());
}

bool parse_spacing(std::string_view text, std::int32_t& spacing)
{
    // Empty text returns true without touching spacing.
    if (text.empty())
        return true;
    std::int32_t value = 0;
    // from_chars must consume all of the text: "12" gives 12 and "-3" gives -3. "12a", " 5" and
    // values beyond the int32 range return false and leave spacing unchanged.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    spacing = value;
    return true;
}

void composite_dirty(const tdocument& doc, Tfbitmap& view, const tview_mapping& mapping, const trect& dirty)
{
    // An empty rectangle or an empty view bitmap composites nothing.
    if (dirty.empty() || view.empty())
        return;
    // composite_view takes image units measured from the view's corner.
    const trect area{std::int32_t(std::floor(dirty.left - double(mapping.ox))),
                     std::int32_t(std::floor(dirty.top - double(mapping.oy))),
                     std::int32_t(std::ceil(dirty.right - double(mapping.ox))),
                     std::int32_t(std::ceil(dirty.bottom - double(mapping.oy)))};
    // Edges are rounded outward so that a partly covered pixel is composited: with ox 2.5, a dirty
    // span of 10..20 becomes 7..18.
    composite_view(doc, view, mapping, area);
}

} // namespace velmora
