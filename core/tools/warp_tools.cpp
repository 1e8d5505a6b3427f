/*
 * Implements the deform tools by displacement: a stroke keeps its target's snapshot from the press
 * and a per-pixel field of offsets into it. Each step computes new offsets over a disc, composing
 * the push with the field at the pushed position, and samples the snapshot there. It blends those
 * samples into the target by alpha and selection coverage, and only then commits the offsets to
 * the field. warp_motion splits a pointer motion into steps; twarp_tool opens a stroke on press,
 * deforms on moves and ticks, and drops it on release.
 */
#include "core/tools/warp_tools.h"

#include "core/document/cosine_sampling.h"
#include "core/selection/selection.h"
#include "core/tools/paint_rounding.h"
#include "core/tools/tool_registry.h"
#include "core/tools/warp_falloff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace velmora {

namespace {

// The pixels of one row of a step's disc, with where each fetches from.
struct twarp_row {
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<std::uint8_t> samples;
};

// The local push at offset (u, v) from the centre, before the border damping.
void local_vector(const twarp_parameters& parameters, float f, std::int32_t u, std::int32_t v, float mx, float my,
                  float& ju, float& jv)
{
    // The pushes are offsets into the snapshot. Grow fetches from nearer the centre (f = 1, amount
    // 1, u = 10 gives ju = -1), which enlarges the content, and shrink fetches from further out.
    // The twirls fetch along (v, -u) or (-v, u), and every other tool fetches along (mx, my)
    // scaled by f·amount.
    const float a = parameters.amount;
    switch (parameters.tool) {
    case tool_id::grow:
        ju = -(0.1f * f * a) * float(u);
        jv = -(0.1f * f * a) * float(v);
        break;
    case tool_id::shrink:
        ju = (0.1f * f * a) * float(u);
        jv = (0.1f * f * a) * float(v);
        break;
    case tool_id::twirl_left:
        ju = (0.5f * f * a) * float(v);
        jv = -(0.5f * f * a) * float(u);
        break;
    case tool_id::twirl_right:
        ju = -(0.5f * f * a) * float(v);
        jv = (0.5f * f * a) * float(u);
        break;
    default:
        ju = (f * a) * mx;
        jv = (f * a) * my;
        break;
    }
}

// Pixels nearer the border than a fifth of the radius move less, and the
// border itself never moves.
float border_damping(std::int32_t px, std::int32_t py, std::int32_t width, std::int32_t height, float g)
{
    // Example: radius 40 gives g = 8, so a pixel 2 pixels from the left edge gets e = 0.25. The
    // smallest ratio over the four edges is kept.
    float e = 1;
    for (const std::int32_t distance : {px, py, width - 1 - px, height - 1 - py})
        if (float(distance) < g)
            e = std::min(e, float(distance) / g);
    return e;
}

// The columns -reach..reach of row v that lie inside the disc: k < 100 is
// u^2 + v^2 < R^2 * 0.995 or a little more after rounding, so the reach is
// found from the edge inwards.
std::int32_t disc_reach(std::int32_t v, std::int32_t radius, double radius_squared)
{
    // Example: R = 40, v = 0. Reach 40 gives 100·1600/1600 = 100 and is rejected; reach 39 gives
    // 95.06, rounded to 95, and is kept. A row outside the disc returns -1, so its first column
    // lies past its last.
    std::int32_t reach = radius;
    while (reach >= 0 && round_even(100.0 * double(reach * reach + v * v) / radius_squared) >= 100)
        --reach;
    return reach;
}

std::uint8_t mix(std::uint8_t target, std::uint8_t sample, float weight)
{
    // Weight 0 keeps the target byte and weight 1 takes the sample; in between, the blend is
    // linear before round_channel.
    return round_channel(float(target) + (float(sample) - float(target)) * weight);
}

} // namespace

twarp_parameters warp_parameters(std::uint8_t tool, const twarp_options& options)
{
    // Radius is clamped to 1..100 and amount to 1..200 percent, stored as a factor: 250 becomes
    // 200 and so 2.0.
    return {tool, std::clamp(options.radius, warp_radius_min, warp_radius_max),
            float(std::clamp(options.amount, warp_amount_min, warp_amount_max)) / 100, options.antialias};
}

void tfree_displacements::operator()(tdisplacement* field) const
{
    std::free(field);
}

twarp_stroke begin_warp(const Tfbitmap& target)
{
    twarp_stroke stroke;
    stroke.snapshot = target;
    // At least one record is requested, so an empty target still asks calloc for a block and a
    // null pointer can only mean failure.
    const std::size_t count = std::max<std::size_t>(std::size_t(target.width()) * std::size_t(target.height()), 1);
    stroke.field.reset(static_cast<tdisplacement*>(std::calloc(count, sizeof(tdisplacement))));
    if (!stroke.field)
        throw std::bad_alloc();
    return stroke;
}

tdisplacement sample_displacement(const twarp_stroke& stroke, float x, float y)
{
    const std::int32_t width = stroke.snapshot.width();
    const std::int32_t height = stroke.snapshot.height();
    // Positions need room for the right and lower neighbours, hence the width - 1 and height - 1
    // bounds. The negated test also turns NaN positions into zero.
    if (!(x >= 0 && x < float(width - 1) && y >= 0 && y < float(height - 1)))
        return {};
    const auto ix = std::int32_t(x);
    const auto iy = std::int32_t(y);
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const tdisplacement* top = &stroke.field[std::size_t(iy) * std::size_t(width) + std::size_t(ix)];
    const tdisplacement* bottom = top + width;
    // Bilinear interpolation in float: at fx = 0.25 the upper edge is p00 + (p10 - p00)·0.25, and
    // fy then mixes upper and lower the same way.
    const auto between = [fx, fy](double p00, double p10, double p01, double p11) {
        const float upper = float(p00) + (float(p10) - float(p00)) * fx;
        const float lower = float(p01) + (float(p11) - float(p01)) * fx;
        return double(upper + (lower - upper) * fy);
    };
    return {between(top[0].dx, top[1].dx, bottom[0].dx, bottom[1].dx),
            between(top[0].dy, top[1].dy, bottom[0].dy, bottom[1].dy)};
}

trect warp_step(twarp_stroke& stroke, const twarp_target& target, const twarp_parameters& parameters, std::int32_t cx,
                std::int32_t cy, float mx, float my)
{
    Tfbitmap& bitmap = *target.bitmap;
    const Tfbitmap& snapshot = stroke.snapshot;
    const std::int32_t width = snapshot.width();
    const std::int32_t height = snapshot.height();
    const std::int32_t radius = parameters.radius;
    // The disc's square, clipped to the target: cx = 3 and R = 10 on a 100-pixel width give
    // columns 0..13. A centre more than R outside the target gives an empty rect.
    const trect visited{cx + std::max(-radius, -cx), cy + std::max(-radius, -cy),
                        cx + std::min(radius, width - 1 - cx) + 1, cy + std::min(radius, height - 1 - cy) + 1};
    if (visited.empty() || bitmap.width() != width || bitmap.height() != height)
        return {};
    const std::int32_t span = 2 * radius + 1;
    // The buffer only grows, so a stroke reuses it across steps. Each disc row owns span records,
    // indexed by u + R.
    if (stroke.step_buffer.size() < std::size_t(span) * std::size_t(span))
        stroke.step_buffer.resize(std::size_t(span) * std::size_t(span));
    const auto& falloff = warp_falloff();
    const double radius_squared = double(radius) * double(radius);
    const float g = 0.2f * float(radius);
    // Offsets are computed over the whole disc, but pixels are written only inside this rect: the
    // selection's extent on the target, or the whole bitmap.
    const trect painted = target.selection
                              ? selection_extent_on_target(*target.selection, bitmap, target.left, target.top)
                              : bitmap.bounds();
    twarp_row row;
    row.xs.resize(std::size_t(span));
    row.ys.resize(std::size_t(span));
    row.samples.resize(4 * std::size_t(span));
    std::vector<std::int32_t> reaches(std::size_t(visited.height()));

    for (std::int32_t py = visited.top; py < visited.bottom; ++py) {
        const std::int32_t v = py - cy;
        const std::int32_t reach = disc_reach(v, radius, radius_squared);
        reaches[std::size_t(py - visited.top)] = reach;
        const std::int32_t first = std::max(cx - reach, visited.left);
        const std::int32_t last = std::min(cx + reach, visited.right - 1);
        if (first > last)
            continue;
        tdisplacement* buffered = &stroke.step_buffer[std::size_t(v + radius) * std::size_t(span)];
        for (std::int32_t px = first; px <= last; ++px) {
            const std::int32_t u = px - cx;
            // Because |u| ≤ reach, disc_reach ensures k < 100, so falloff[k] stays inside the
            // table.
            const auto k = std::size_t(round_even(100.0 * double(u * u + v * v) / radius_squared));
            float ju = 0;
            float jv = 0;
            local_vector(parameters, falloff[k], u, v, mx, my, ju, jv);
            const float e = border_damping(px, py, width, height, g);
            ju *= e;
            jv *= e;
            // The new offset is the push plus the old field at the pushed position. It is read
            // from the field, not step_buffer, so each pixel composes with the field as earlier
            // steps left it.
            const tdisplacement before = sample_displacement(stroke, float(px) + ju, float(py) + jv);
            tdisplacement d{double(ju) + before.dx, double(jv) + before.dy};
            // Clamping keeps the fetch inside the snapshot: px = 5 with dx = -8 becomes dx = -5,
            // which fetches column 0.
            d.dx = std::clamp(d.dx, double(-px), double(width - 1 - px));
            d.dy = std::clamp(d.dy, double(-py), double(height - 1 - py));
            buffered[u + radius] = d;
            row.xs[std::size_t(px - first)] = px + d.dx;
            row.ys[std::size_t(px - first)] = py + d.dy;
        }
        const std::int32_t count = last - first + 1;
        if (parameters.antialias) {
            sample_cosine(snapshot, row.xs.data(), row.ys.data(), count, row.samples.data());
        } else {
            for (std::int32_t i = 0; i < count; ++i)
                std::copy_n(snapshot.pixel(std::int32_t(round_even(row.xs[std::size_t(i)])),
                                           std::int32_t(round_even(row.ys[std::size_t(i)]))),
                            4, &row.samples[4 * std::size_t(i)]);
        }
        // Rows outside the painted rect still have their offsets buffered and committed below;
        // only their pixels stay unwritten.
        if (py < painted.top || py >= painted.bottom)
            continue;
        std::uint8_t* pixels = bitmap.row(py);
        for (std::int32_t px = std::max(first, painted.left); px <= std::min(last, painted.right - 1); ++px) {
            const std::uint8_t* s = &row.samples[4 * std::size_t(px - first)];
            float weight = float(s[alpha_byte]) / 255;
            // Coverage scales the sample's alpha. 65025 is 255·255, so alpha 255 with coverage 255
            // gives weight 1, and coverage 128 gives about 0.5.
            if (target.selection)
                weight = float(s[alpha_byte]) *
                         float(selection_coverage(*target.selection, px + target.left, py + target.top)) / 65025;
            std::uint8_t* t = pixels + 4 * std::size_t(px);
            for (int c = 0; c < 3; ++c)
                t[c] = mix(t[c], s[c], weight);
            if (target.warp_alpha)
                t[alpha_byte] = mix(t[alpha_byte], s[alpha_byte], weight);
        }
    }

    // The field changes only once the whole disc has read it as it was.
    for (std::int32_t py = visited.top; py < visited.bottom; ++py) {
        const std::int32_t reach = reaches[std::size_t(py - visited.top)];
        const std::int32_t first = std::max(cx - reach, visited.left);
        const std::int32_t last = std::min(cx + reach, visited.right - 1);
        if (first > last)
            continue;
        const tdisplacement* buffered = &stroke.step_buffer[std::size_t(py - cy + radius) * std::size_t(span)];
        // Copies the row's offsets from first to last into the field at row py: the same span the
        // first pass computed.
        std::copy(buffered + (first - cx + radius), buffered + (last - cx + radius) + 1,
                  &stroke.field[std::size_t(py) * std::size_t(width) + std::size_t(first)]);
    }
    return visited;
}

trect warp_motion(twarp_stroke& stroke, const twarp_target& target, const twarp_parameters& parameters, tpoint from,
                  tpoint to)
{
    const std::int32_t dx = to.x - from.x;
    const std::int32_t dy = to.y - from.y;
    const float distance = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    // Steps are at most half a radius apart. R = 40 and a 50-pixel move give n = 3 and sx = 16, so
    // steps land at from + 16, + 32 and + 48, and the last 2 pixels are dropped. A zero-length
    // motion gives one step at from.
    const auto n = std::int32_t(2 * distance / float(parameters.radius)) + 1;
    const std::int32_t sx = dx / n;
    const std::int32_t sy = dy / n;
    float qx = float(from.x + sx);
    float qy = float(from.y + sy);
    trect touched;
    for (std::int32_t i = 0; i < n; ++i) {
        touched = unite(
            touched, warp_step(stroke, target, parameters, std::int32_t(qx), std::int32_t(qy), float(-sx), float(-sy)));
        qx += float(sx);
        qy += float(sy);
    }
    return touched;
}

Tfbitmap warp_preview(std::uint8_t tool, const twarp_options& options)
{
    Tfbitmap grid(warp_preview_width, warp_preview_height);
    grid.fill_pixels(255, 255, 255, 255);
    for (std::int32_t y = 0; y < warp_preview_height; ++y)
        for (std::int32_t x = 0; x < warp_preview_width; ++x)
            if ((x - 60) % 8 == 0 || (y - 32) % 8 == 0)
                std::fill_n(grid.pixel(x, y), 3, std::uint8_t(0));
    twarp_parameters parameters = warp_parameters(tool, options);
    // The largest radius fills the picture's height.
    parameters.radius = std::max(1, parameters.radius * 30 / warp_radius_max);
    twarp_stroke stroke = begin_warp(grid);
    const twarp_target target{&grid, 0, 0, true, nullptr};
    const tpoint centre{warp_preview_width / 2, warp_preview_height / 2};
    // The goo move drags half its radius either side of the centre; the other tools stay at the
    // centre.
    const std::int32_t reach = tool == tool_id::goo_move ? parameters.radius / 2 : 0;
    const tpoint from{centre.x - reach, centre.y};
    const tpoint to{centre.x + reach, centre.y};
    // The first motion drags from `from` to `to`. The other three have zero length, which adds
    // nothing for the move tool but repeats each other tool's step.
    for (int step = 0; step < 4; ++step)
        warp_motion(stroke, target, parameters, step == 0 ? from : to, to);
    return grid;
}

namespace {

// Grow, shrink, move and the two twirls: a held left button pushes the
// target's pixels around, once per pointer motion and again at each tick
// while the pointer rests; one stroke is one history step.
class twarp_tool : public ttool {
public:
    explicit twarp_tool(std::uint8_t id) : id_(id) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        ttool_state& state = context.state;
        tcalque& target = begin_paint(context, false);
        state.warp_stroke = begin_warp(target.bitmap);
        state.stroke_button = mouse_button::left;
        state.airbrush_running = true;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        forget_target_text(context.doc);
        if (event.buttons & mouse_button::left)
            deform(context, context.state.previous_point, event.view);
    }

    void tick(ttool_context& context) const override
    {
        // A tick is a zero-length motion at the last point: one step there, which pushes nothing
        // for the move tool.
        deform(context, context.state.previous_point, context.state.previous_point);
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        ttool_state& state = context.state;
        // A release with no left-button stroke, or whose buttons lack the left one, leaves the
        // stroke open.
        if (state.stroke_button != mouse_button::left || !(event.buttons & mouse_button::left))
            return;
        state.warp_stroke.reset();
        state.airbrush_running = false;
        end_stroke(context);
        // The goo move's step has a name of its own; the table's is the move tool's.
        if (id_ == tool_id::goo_move)
            context.result.history_key = "@ch_goo_move";
    }

    std::string_view cursor(const ttool_state&, std::uint8_t) const override { return "MAIN"; }

    // The press copies the target and sets up a field of 16 bytes per pixel.
    bool works_long() const override { return true; }

private:
    void deform(ttool_context& context, const tpoint& from_view, const tpoint& to_view) const
    {
        ttool_state& state = context.state;
        if (state.stroke_button != mouse_button::left || !state.warp_stroke)
            return;
        tdocument& doc = context.doc;
        tcalque& layer = paint_target(doc);
        const twarp_target target{&layer.bitmap, layer.left, layer.top, alpha_allowed(doc, layer),
                                  active_selection(doc)};
        const twarp_parameters parameters = warp_parameters(id_, state.warp);
        const tpoint from = context.image_pixel(from_view);
        const tpoint to = context.image_pixel(to_view);
        warp_motion(*state.warp_stroke, target, parameters, {from.x - layer.left, from.y - layer.top},
                    {to.x - layer.left, to.y - layer.top});
        // The dirty rect is the box spanning both points in image pixels, widened by the radius.
        // This covers every disc centred between them.
        context.add_dirty(widened(
            {std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1, std::max(from.y, to.y) + 1},
            parameters.radius));
    }

    std::uint8_t id_;
};

} // namespace

void register_warp_tools(ttool_registry& registry)
{
    for (const std::uint8_t id :
         {tool_id::goo_move, tool_id::grow, tool_id::shrink, tool_id::twirl_left, tool_id::twirl_right})
        registry[id] = std::make_unique<twarp_tool>(id);
}

} // namespace velmora
