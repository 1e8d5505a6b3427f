#include "core/document/composite.h"
#include "core/tools/paint_rounding.h"
#include "core/tools/tool_registry.h"

#include <algorithm>

namespace velmora {

namespace {

// What a retouch dab hands its pixel rule: the target pixel, the stroke's base
// pixel, the brush cell E, the stroke's full strength a = opacity times the
// selection weight, and c, the stroke's coverage of the pixel so far.
struct tretouch_pixel {
    std::uint8_t* pixel;
    const std::uint8_t* base;
    float cell;
    float full;
    float covered;
};

// One dab of a retouch tool over the same square as paint_dab. `rule(column,
// row, pixel)` changes one target pixel and returns false where it has no
// source (the stroke's coverage of that pixel then stays as it was).
template <typename Rule>
trect retouch_dab(const tpaint_target& target, const tbrush_shape& brush, std::int32_t opacity, float x, float y,
                  Rule rule)
{
    if (brush.empty() || !stroke_rasters_fit(target))
        return {};
    const tdab_area dab = dab_area(target, brush, x, y);
    const trect& area = dab.pixels;
    const tselection* selection = target.selection;
    const float o = float(opacity) / 255;
    for (std::int32_t row = area.top; row < area.bottom; ++row) {
        std::uint8_t* p = target.bitmap->pixel(area.left, row);
        const std::uint8_t* b = target.base->pixel(area.left, row);
        std::uint8_t* k = target.coverage->pixel(area.left, row);
        const std::uint8_t* s = selection ? selection->mask.pixel(area.left + target.left - selection->left,
                                                                  row + target.top - selection->top)
                                          : nullptr;
        for (std::int32_t column = area.left; column < area.right; ++column, p += 4, b += 4, k += 4) {
            const float e = brush.cell(column - dab.corner.x, row - dab.corner.y);
            float a = o;
            if (s) {
                a = o * (float(s[red_byte]) / 255);
                s += 4;
            }
            if (!rule(column, row, tretouch_pixel{p, b, e, a, 1 - float(k[red_byte]) / 255}))
                continue;
            const std::uint8_t remaining = round_channel((1 - e) * float(k[red_byte]));
            k[blue_byte] = k[green_byte] = k[red_byte] = remaining;
        }
    }
    return area;
}

// Each colour channel moves from the base toward `goal[channel]`: by the dab's
// strength h now, by the full strength a once the stroke has covered the pixel.
void mix_toward(const tretouch_pixel& px, const float goal[3], float h, float a)
{
    for (int channel = 0; channel < 3; ++channel) {
        const float b = px.base[channel];
        const float dab = b + (goal[channel] - b) * h;
        const float full = b + (goal[channel] - b) * a;
        px.pixel[channel] = round_channel(dab + (full - dab) * px.covered);
    }
}

bool holds(const tpointer_event& event, std::uint8_t button)
{
    return (event.buttons & button) != 0;
}

// The target-local pixel under the pointer.
tpoint local_point(const ttool_context& context, const tcalque& target, const tpoint& view_point)
{
    const tpoint point = context.image_pixel(view_point);
    return {point.x - target.left, point.y - target.top};
}

// The shared shape of the three tools: a press that starts a stroke with one
// dab at the pointer, moves that walk the brush while the stroke's button is
// held, and a release of that button that records the step.
class tretouch_tool : public ttool {
public:
    void press(ttool_context& context, const tpointer_event& event) const override
    {
        const std::uint8_t button = stroke_button(context, event);
        if (button == 0)
            return;
        ttool_state& state = context.state;
        const tcalque& target = begin_paint(context, true);
        if (state.brush_shape.empty())
            state.brush_shape = build_brush(state.brush);
        const tpoint local = local_point(context, target, event.view);
        started(context, local);
        dab(context, float(local.x), float(local.y));
        state.last_dab = {double(local.x), double(local.y)};
        state.stroke_button = button;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        const std::uint8_t button = context.state.stroke_button;
        if (button == 0 || !holds(event, button))
            return;
        stroke_to_pointer(context, event, [&](float x, float y) { dab(context, x, y); });
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        const std::uint8_t button = context.state.stroke_button;
        if (button == 0 || !holds(event, button))
            return;
        finished(context);
        end_stroke(context);
    }

protected:
    // The button a press starts a stroke with, or 0 when it starts none.
    virtual std::uint8_t stroke_button(ttool_context& context, const tpointer_event& event) const = 0;
    // The stroke's first dab is about to be laid at target-local `local`.
    virtual void started(ttool_context&, const tpoint&) const { }
    virtual void finished(ttool_context&) const { }
    virtual trect dab_at(const tpaint_target& target, const ttool_state& state, float x, float y) const = 0;

private:
    void dab(ttool_context& context, float x, float y) const
    {
        const tpaint_target paint = stroke_paint_target(context.doc);
        add_dab_dirty(context, paint, dab_at(paint, context.state, x, y));
    }
};

// The clone tool: Ctrl+click takes a copy of the target (or of the whole
// picture with "Use all layers") and the origin in it; strokes copy from the
// origin at the offset the first stroke after that click sets.
class tclone_tool : public tretouch_tool {
protected:
    std::uint8_t stroke_button(ttool_context& context, const tpointer_event& event) const override
    {
        if (!holds(event, mouse_button::left))
            return 0;
        tclone_state& clone = context.state.clone;
        if (event.modifiers & modifier_key::ctrl) {
            take_origin(context, event);
            return 0;
        }
        if (clone.source_point == tpoint{-1, -1}) {
            context.result.message_key = "@ch_no_tampon_origin";
            return 0;
        }
        return mouse_button::left;
    }

    void started(ttool_context& context, const tpoint& local) const override
    {
        tclone_state& clone = context.state.clone;
        if (clone.anchor_pending) {
            clone.anchor = local;
            clone.anchor_pending = false;
        }
    }

    // The source alpha weighs both the dab's and the stroke's strength, and
    // the alpha moves toward the source's.
    trect dab_at(const tpaint_target& target, const ttool_state& state, float x, float y) const override
    {
        const tclone_state& clone = state.clone;
        const Tfbitmap& source = clone.source;
        const std::int32_t dx = clone.source_point.x - clone.anchor.x, dy = clone.source_point.y - clone.anchor.y;
        return retouch_dab(target, state.brush_shape, state.brush.opacity, x, y,
                           [&](std::int32_t column, std::int32_t row, const tretouch_pixel& px) {
                               const std::int32_t sx = column + dx, sy = row + dy;
                               if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height())
                                   return false;
                               const std::uint8_t* s = source.pixel(sx, sy);
                               const float sa = s[alpha_byte];
                               const float a = px.full * sa / 255;
                               const float h = a * px.cell * sa / 255;
                               const float base_alpha = px.base[alpha_byte];
                               const float dab_alpha = base_alpha + (sa - base_alpha) * h;
                               const float full_alpha = base_alpha + (sa - base_alpha) * a;
                               const std::uint8_t alpha =
                                   round_channel(dab_alpha + (full_alpha - dab_alpha) * px.covered);
                               const float goal[3] = {float(s[blue_byte]), float(s[green_byte]), float(s[red_byte])};
                               if (px.pixel[alpha_byte] != 0) {
                                   mix_toward(px, goal, h, a);
                               } else if (target.alpha_allowed) {
                                   std::copy(s, s + 3, px.pixel);
                               } else {
                                   return true;
                               }
                               if (target.alpha_allowed)
                                   px.pixel[alpha_byte] = alpha;
                               return true;
                           });
    }

private:
    static void take_origin(ttool_context& context, const tpointer_event& event)
    {
        tclone_state& clone = context.state.clone;
        tdocument& doc = context.doc;
        clone.anchor_pending = true;
        if (clone.use_all_layers) {
            clone.source = flatten_image(doc);
            make_opaque(clone.source);
            clone.source_point = context.image_pixel(event.view);
        } else {
            const tcalque& target = paint_target(doc);
            clone.source = target.bitmap;
            clone.source_point = local_point(context, target, event.view);
        }
        clone.source_document = &doc;
    }
};

// Lighten/darken: the channels under the brush move toward their own value
// plus or minus the exposure; the right button works in the other mode, which
// stays chosen after the stroke.
class tlighten_tool : public tretouch_tool {
protected:
    std::uint8_t stroke_button(ttool_context& context, const tpointer_event& event) const override
    {
        if (holds(event, mouse_button::left))
            return mouse_button::left;
        if (!holds(event, mouse_button::right))
            return 0;
        context.state.lighten.darken = !context.state.lighten.darken;
        context.result.options_changed = true;
        return mouse_button::right;
    }

    // The goal is taken from the current value, so dabs within a stroke reach
    // further; transparent pixels and alpha are left alone.
    trect dab_at(const tpaint_target& target, const ttool_state& state, float x, float y) const override
    {
        const auto delta = float(state.lighten.darken ? -state.lighten.exposure : state.lighten.exposure);
        return retouch_dab(target, state.brush_shape, state.brush.opacity, x, y,
                           [&](std::int32_t, std::int32_t, const tretouch_pixel& px) {
                               if (px.pixel[alpha_byte] == 0)
                                   return true;
                               float goal[3];
                               for (int channel = 0; channel < 3; ++channel)
                                   goal[channel] = std::clamp(px.pixel[channel] + delta, 0.0f, 255.0f);
                               mix_toward(px, goal, px.full * px.cell, px.full);
                               return true;
                           });
    }
};

// The history brush: paints back, at the same target-local place, the
// background of the history state chosen in its options.
class thistory_brush_tool : public tretouch_tool {
protected:
    std::uint8_t stroke_button(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        if (!holds(event, mouse_button::left) || !state.history_source_reader)
            return 0;
        forget_target_text(context.doc);
        if (!state.history_source_reader(context.doc, state.history_source)) {
            state.history_source = {};
            return 0;
        }
        return mouse_button::left;
    }

    void finished(ttool_context& context) const override { context.state.history_source = {}; }

    // Over a transparent pixel the alpha is the stroke's coverage before this
    // dab, or with a selection o * o * w * E, whatever the opacity.
    trect dab_at(const tpaint_target& target, const ttool_state& state, float x, float y) const override
    {
        const Tfbitmap& source = state.history_source;
        const float o = float(state.brush.opacity) / 255;
        return retouch_dab(
            target, state.brush_shape, state.brush.opacity, x, y,
            [&](std::int32_t column, std::int32_t row, const tretouch_pixel& px) {
                if (column >= source.width() || row >= source.height())
                    return false;
                const std::uint8_t* s = source.pixel(column, row);
                if (px.pixel[alpha_byte] != 0) {
                    const float goal[3] = {float(s[blue_byte]), float(s[green_byte]), float(s[red_byte])};
                    mix_toward(px, goal, px.full * px.cell, px.full);
                } else if (target.alpha_allowed) {
                    std::copy(s, s + 3, px.pixel);
                    px.pixel[alpha_byte] =
                        round_channel(target.selection ? 255 * o * px.full * px.cell : 255 * px.covered);
                }
                return true;
            });
    }
};

} // namespace

std::optional<tpoint> clone_marker(const ttool_state& state)
{
    const tclone_state& clone = state.clone;
    if (state.current_tool != tool_id::clone || state.stroke_button == 0 || clone.anchor_pending)
        return std::nullopt;
    return tpoint{clone.source_point.x + std::int32_t(state.last_dab.x) - clone.anchor.x,
                  clone.source_point.y + std::int32_t(state.last_dab.y) - clone.anchor.y};
}

void register_retouch_tools(ttool_registry& registry)
{
    registry[tool_id::clone] = std::make_unique<tclone_tool>();
    registry[tool_id::lighten] = std::make_unique<tlighten_tool>();
    registry[tool_id::history_brush] = std::make_unique<thistory_brush_tool>();
}

} // namespace velmora
