/*
 * Provides the brush tools and the pencil. Each stroke begins with a left press that stores the
 * left button in stroke_button; move and release act only while that stroke is held, and release
 * closes it with end_stroke. The brush tools paint through the brush engine in target-local
 * coordinates, and the airbrush keeps dabbing from tick at the last pointer position, which is
 * kept in the document. The pencil paints single pixels or lines between successive pointer
 * positions, and turns into a colour picker while ALT is held.
 */
#include "core/tools/line_rasterisers.h"
#include "core/tools/tool_registry.h"

#include <cstdlib>

namespace velmora {

namespace {

// True when any bit of `button` is down in the event.
bool holds(const tpointer_event& event, std::uint8_t button)
{
    return (event.buttons & button) != 0;
}

// The paintbrush, the airbrush and the eraser: the brush engine with the
// foreground colour, or the background colour for the eraser.
class tbrush_tool : public ttool {
public:
    // id_ chooses the colour (the background colour for the eraser) and whether tick dabs.
    explicit tbrush_tool(std::uint8_t id) : id_(id) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!holds(event, mouse_button::left))
            return;
        ttool_state& state = context.state;
        tcalque& target = begin_paint(context, true);
        // The brush shape is built once, while empty, and then reused; its colour is set on every
        // press so a change of foreground or background colour takes effect with the next stroke.
        if (state.brush_shape.empty())
            state.brush_shape = build_brush(state.brush);
        state.brush_shape.set_colour(id_ == tool_id::eraser ? state.background : state.foreground);
        const tpoint point = context.image_pixel(event.view);
        // Dabs use the target's own pixels: a press at document (40, 30) on a layer placed at (10,
        // 10) dabs at (30, 20).
        const tpoint local{point.x - target.left, point.y - target.top};
        dab(context, float(local.x), float(local.y));
        // The press dab becomes last_dab, in the same target-local units.
        state.last_dab = {double(local.x), double(local.y)};
        state.stroke_button = mouse_button::left;
        remember_pointer(context, event);
        if (id_ == tool_id::airbrush)
            state.airbrush_running = true;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        // Stored before the button test so the airbrush's tick uses the latest pointer position.
        remember_pointer(context, event);
        ttool_state& state = context.state;
        if (state.stroke_button != mouse_button::left || !holds(event, mouse_button::left))
            return;
        stroke_to_pointer(context, event, [&](float x, float y) { dab(context, x, y); });
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button != mouse_button::left || !holds(event, mouse_button::left))
            return;
        context.state.airbrush_running = false;
        end_stroke(context);
    }

    void tick(ttool_context& context) const override
    {
        // Only the airbrush dabs on ticks, and only during a left-button stroke, so a pointer held
        // still keeps painting at one place.
        if (id_ != tool_id::airbrush || context.state.stroke_button != mouse_button::left)
            return;
        const tcalque& target = paint_target(context.doc);
        // The remembered view position becomes document pixels and then the target's own, the
        // target looked up again on each tick.
        const tpoint point = context.image_pixel({context.doc.airbrush_x, context.doc.airbrush_y});
        dab(context, float(point.x - target.left), float(point.y - target.top));
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t modifiers) const override
    {
        // With classic_preview the tool shows no cursor of its own.
        return state.classic_preview ? std::string_view() : ttool::cursor(state, modifiers);
    }

private:
    static void remember_pointer(ttool_context& context, const tpointer_event& event)
    {
        context.doc.airbrush_x = event.view.x;
        context.doc.airbrush_y = event.view.y;
    }

    static void dab(ttool_context& context, float x, float y)
    {
        // The paint target is taken afresh for each dab, and the rectangle paint_dab returns is
        // passed on as dirty.
        const tpaint_target paint = stroke_paint_target(context.doc);
        add_dab_dirty(context, paint, paint_dab(paint, context.state.brush_shape, context.state.brush.opacity, x, y));
    }

    std::uint8_t id_;
};

// The pencil: one-pixel lines, hard or anti-aliased, without the brush; a
// colour picker while ALT is held.
class tpencil_tool : public ttool {
public:
    void press(ttool_context& context, const tpointer_event& event) const override
    {
        // ALT picks a colour on a press of any button, before the left-button test.
        if (event.modifiers & modifier_key::alt) {
            pick_colour(context, event);
            return;
        }
        if (!holds(event, mouse_button::left))
            return;
        const tcalque& target = begin_paint(context, false);
        const tpoint point = context.image_pixel(event.view);
        // plot_pixel takes target-local coordinates, hence the target's corner is subtracted; the
        // dirty rectangle is that one document pixel.
        plot_pixel(line_target(context), point.x - target.left, point.y - target.top, strength(context));
        context.add_dirty({point.x, point.y, point.x + 1, point.y + 1});
        context.state.stroke_button = mouse_button::left;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        if (event.modifiers & modifier_key::alt) {
            // With ALT, dragging with the left or right button keeps picking colours and nothing
            // is painted.
            if (event.buttons & (mouse_button::left | mouse_button::right))
                pick_colour(context, event);
            return;
        }
        if (context.state.stroke_button != mouse_button::left || !holds(event, mouse_button::left))
            return;
        forget_target_text(context.doc);
        const tline_target line = line_target(context);
        const tpoint from = context.image_pixel(context.state.previous_point);
        const tpoint to = context.image_pixel(event.view);
        // A pointer that moved more than one pixel on either axis gets a line from the previous
        // position; otherwise only the new pixel is plotted. Example: (5, 5) to (6, 6) plots one
        // pixel, (5, 5) to (8, 6) draws a line. The line functions take document coordinates,
        // plot_pixel target-local ones.
        if (std::abs(to.x - from.x) > 1 || std::abs(to.y - from.y) > 1) {
            if (context.state.pencil.antialiased)
                wu_line(line, strength(context), true, from.x, from.y, to.x, to.y);
            else
                plain_line(line, strength(context), from.x, from.y, to.x, to.y);
        } else {
            plot_pixel(line, to.x - line.left, to.y - line.top, strength(context));
        }
        // The box of both ends grown by two pixels on each side (right and bottom exclusive)
        // covers the line's anti-aliased spill: (5, 5) to (8, 6) gives (3, 3) to (11, 9).
        context.add_dirty({std::min(from.x, to.x) - 2, std::min(from.y, to.y) - 2, std::max(from.x, to.x) + 3,
                           std::max(from.y, to.y) + 3});
    }

    // A stroke that painted is recorded even when ALT went down meanwhile.
    void release(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.stroke_button == mouse_button::left && holds(event, mouse_button::left))
            end_stroke(context);
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t modifiers) const override
    {
        return modifiers & modifier_key::alt ? "PIPETTE" : ttool::cursor(state, modifiers);
    }

private:
    // Opacity in percent becomes 0..1: 40 gives 0.4.
    static float strength(const ttool_context& context) { return float(context.state.pencil.opacity) / 100; }
};

} // namespace

void register_paint_tools(ttool_registry& registry)
{
    // Each brush tool gets its own instance holding its id.
    for (const std::uint8_t id : {tool_id::paintbrush, tool_id::airbrush, tool_id::eraser})
        registry[id] = std::make_unique<tbrush_tool>(id);
    registry[tool_id::pencil] = std::make_unique<tpencil_tool>();
}

} // namespace velmora
