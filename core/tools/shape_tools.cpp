#include "core/tools/tool_registry.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The line, the rectangle and the ellipse: the press keeps the start, the
// drag shows the outline, the release draws the shape and records it.
class tshape_tool : public ttool {
public:
    explicit tshape_tool(std::uint8_t id) : id_(id) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        begin_paint(context, false);
        context.state.stroke_button = mouse_button::left;
        context.state.shape_start = pointer(context, event.view);
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        forget_target_text(context.doc);
        state.shape_preview = {preview_kind(), state.shape_start, end(context, event)};
        context.result.preview_changed = true;
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        if (state.shape_preview.kind != tshape_preview_kind::none) {
            state.shape_preview = {};
            context.result.preview_changed = true;
        }
        state.stroke_button = 0;
        context.result.restart_ants = true;
        // A line needs two view pixels.
        if (id_ == tool_id::line && event.view == state.press_point)
            return;
        const tpointf start = state.shape_start, stop = end(context, event);
        const tpoint s{std::int32_t(start.x), std::int32_t(start.y)}, e{std::int32_t(stop.x), std::int32_t(stop.y)};
        const trect touched = draw(context, s, e);
        if (touched.empty())
            return;
        context.add_dirty(touched);
        end_stroke(context);
    }

private:
    tshape_preview_kind preview_kind() const
    {
        return id_ == tool_id::line        ? tshape_preview_kind::line
               : id_ == tool_id::rectangle ? tshape_preview_kind::rectangle
                                           : tshape_preview_kind::ellipse;
    }

    // The line starts where the pointer is; the rectangle and the ellipse at
    // the document pixel under it.
    tpointf pointer(const ttool_context& context, const tpoint& view) const
    {
        if (id_ == tool_id::line)
            return {float(context.image_x(view.x)), float(context.image_y(view.y))};
        const tpoint pixel = context.image_pixel(view);
        return {float(pixel.x), float(pixel.y)};
    }

    // The end of the shape for a pointer event, SHIFT's constraint applied.
    tpointf end(const ttool_context& context, const tpointer_event& event) const
    {
        const tpointf at = pointer(context, event.view);
        if (!(event.modifiers & modifier_key::shift))
            return at;
        return id_ == tool_id::line ? constrain_line(context.state.shape_start, at)
                                    : constrain_square(context.state.shape_start, at);
    }

    // Draws the shape between whole document pixels s and e; returns what it
    // may have changed, empty when it drew nothing.
    trect draw(ttool_context& context, tpoint s, tpoint e) const
    {
        const tline_target target = line_target(context);
        const ttool_state& state = context.state;
        const trect box{std::min(s.x, e.x), std::min(s.y, e.y), std::max(s.x, e.x) + 1, std::max(s.y, e.y) + 1};
        if (id_ == tool_id::line) {
            if (s == e)
                return {};
            const tline_options& line = state.line;
            draw_line_shape(target, {float(s.x), float(s.y)}, {float(e.x), float(e.y)}, line);
            const bool arrows = line.start_arrow || line.end_arrow;
            const auto reach = std::int32_t(std::ceil(
                line.width * (0.5 + (arrows ? std::max(line.arrow_width / 2, line.arrow_length) + 1 : 0)) + 2));
            return {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
        }
        if (id_ == tool_id::rectangle) {
            draw_rectangle_shape(target, s, e, state.rectangle);
            return {box.left - 2, box.top - 2, box.right + 2, box.bottom + 2};
        }
        return draw_ellipse_shape(target, s, e, state.ellipse);
    }

    std::uint8_t id_;
};

} // namespace

void register_shape_tools(ttool_registry& registry)
{
    for (const std::uint8_t id : {tool_id::line, tool_id::rectangle, tool_id::ellipse})
        registry[id] = std::make_unique<tshape_tool>(id);
}

} // namespace velmora
