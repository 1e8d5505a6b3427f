/*
 * Implements the path editing tools and the commands that stroke, convert and delete the path.
 * tpath_tool turns pointer events into hooks: a left press resets the shared tpath_tool_state and
 * calls start, moves call drag while that press is held or else refresh the hover cursor, and the
 * release calls finish and names the history step. The tools edit vertices through path_vertex,
 * where anchor k's incoming handle is vertex k - 1 and its outgoing handle vertex k + 1. Drags
 * that move things use drag_step, so only whole document pixels are applied.
 */
#include "core/tools/path_tools.h"

#include "core/document/rounding.h"
#include "core/tools/tool_registry.h"
#include "core/tools/vector_path.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The closing test against point 1, in document units on each axis.
constexpr double close_distance = 10;

tpath_point document_point(const ttool_context& context, tpoint view)
{
    // The pointer's view position in document units.
    return {context.image_x(view.x), context.image_y(view.y)};
}

tpath_point mirrored(tpath_point about, tpath_point p)
{
    // Reflects p through about: about (10, 10) and p (13, 8) give (7, 12), so an anchor's two
    // handles stay in line and equally long.
    return {2 * about.x - p.x, 2 * about.y - p.y};
}

tpoint view_size(const ttool_context& context)
{
    // Without a view raster no size limit applies: both extents are the largest int32.
    if (const Tfbitmap* bitmap = context.view.bitmap; bitmap && !bitmap->empty())
        return {bitmap->width(), bitmap->height()};
    return {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
}

void path_changed(ttool_context& context)
{
    // Asks for the path preview to be drawn again.
    context.result.preview_changed = true;
}

// The whole document pixels the pointer moved since the drag's last step;
// the part of a pixel left over waits for the next move.
tpath_point drag_step(ttool_context& context, const tpointer_event& event)
{
    tpath_tool_state& path = context.state.path;
    const double z = context.view.mapping.z;
    // Example: at zoom 2, with last.x = 100 and the pointer at 105, the step is round(2.5) = 2 and
    // last.x becomes 104, so the remaining view pixel counts toward the next move.
    const tpath_point step{double(round_half_even((event.view.x - path.last.x) / z)),
                           double(round_half_even((event.view.y - path.last.y) / z))};
    path.last.x += step.x * z;
    path.last.y += step.y * z;
    return step;
}

class tpath_tool : public ttool {
public:
    tpath_tool(std::string_view history_key, bool needs_path) : history_key_(history_key), needs_path_(needs_path) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        tpath_tool_state& path = context.state.path;
        // pressed gates drag and release, so only a drag that began with a press under this tool
        // edits the path.
        path.pressed = true;
        // Cleared so a press that hits no anchor leaves drag idle.
        path.anchor = 0;
        // last is in view pixels; drag_step measures the pointer from it.
        path.last = {double(event.view.x), double(event.view.y)};
        path.press = document_point(context, event.view);
        start(context, event);
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        tpath_tool_state& path = context.state.path;
        if (path.pressed && (event.buttons & mouse_button::left))
            drag(context, event);
        else
            path.cursor = hover_cursor(context, event.view);
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        tpath_tool_state& path = context.state.path;
        if (!path.pressed || !(event.buttons & mouse_button::left))
            return;
        path.pressed = false;
        finish(context, event);
        // The shaped anchor's highlight goes once the drag ends, which changes the preview.
        if (path.tangent_anchor != 0) {
            path.tangent_anchor = 0;
            path_changed(context);
        }
        path.anchor = 0;
        // Tools that need a path record a step only when one exists.
        if (!needs_path_ || context.doc.path_count > 0)
            context.result.history_key = history_key_;
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t modifiers) const override
    {
        // An empty path cursor falls back to the tool's default.
        return state.path.cursor.empty() ? ttool::cursor(state, modifiers) : state.path.cursor;
    }

protected:
    virtual void start(ttool_context& context, const tpointer_event& event) const = 0;
    virtual void drag(ttool_context& context, const tpointer_event& event) const = 0;
    virtual void finish(ttool_context&, const tpointer_event&) const { }
    virtual std::string_view hover_cursor(const ttool_context& context, tpoint view) const = 0;

    // 0 means no anchor there; callers use it as false.
    static std::int32_t anchor_under(const ttool_context& context, tpoint view)
    {
        return hit_anchor(context.doc, context.view.mapping, view);
    }

private:
    std::string_view history_key_;
    bool needs_path_;
};

// Tools that edit the anchor pressed on: the cursor shows over an anchor.
class tanchor_tool : public tpath_tool {
public:
    tanchor_tool(std::string_view history_key, bool needs_path, std::string_view cursor)
        : tpath_tool(history_key, needs_path), cursor_(cursor)
    {
    }

protected:
    std::string_view hover_cursor(const ttool_context& context, tpoint view) const override
    {
        return anchor_under(context, view) != 0 ? cursor_ : std::string_view();
    }

private:
    std::string_view cursor_;
};

// Each press adds an anchor joined by a straight segment, or closes the path
// near point 1; dragging pulls the new anchor's handles out, keeping them
// mirror images of each other.
class tdefine_path_tool : public tpath_tool {
public:
    tdefine_path_tool() : tpath_tool("@ch_define_vertex", false) { }

protected:
    void start(ttool_context& context, const tpointer_event&) const override
    {
        tdocument& doc = context.doc;
        tpath_tool_state& path = context.state.path;
        // A press after the path was closed starts a new one.
        if (path_closed(doc))
            doc.path_count = 0;
        path.closing = false;
        // The first press starts the path at the press point, a press near point 1 closes it, and
        // any other press appends a straight segment; adding records whether that succeeded, and
        // drag does nothing without it.
        if (doc.path_count == 0) {
            start_path(doc, path.press);
            path.adding = true;
        } else if (near_first_point(doc, path.press)) {
            path.adding = path.closing = close_path(doc);
        } else {
            path.adding = add_path_segment(doc, path.press);
        }
        path_changed(context);
    }

    void drag(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        tpath_tool_state& path = context.state.path;
        const std::int32_t count = doc.path_count;
        // Below 4 vertices there is nothing to shape.
        if (!path.adding || count < 4)
            return;
        // The pointer mirrored about the press point goes to vertex count - 1, while the pointer
        // itself becomes pending_handle at release: press (50, 50) and pointer (60, 55) put vertex
        // count - 1 at (40, 45).
        const tpath_point outgoing = mirrored(path.press, document_point(context, event.view));
        // Vertex count - 2 takes the handle left from the previous release; on a path of exactly 4
        // vertices that is not closing it stays as add_path_segment made it.
        if (path.closing || count != 4)
            path_vertex(doc, count - 2) = path.pending_handle;
        path_vertex(doc, count - 1) = outgoing;
        // Closing keeps the join at point 1 smooth.
        if (path.closing)
            path_vertex(doc, 2) = mirrored(path_vertex(doc, 1), outgoing);
        // Marks the anchor being shaped for the preview; release clears it.
        path.tangent_anchor = count;
        path_changed(context);
    }

    void finish(ttool_context& context, const tpointer_event& event) const override
    {
        tpath_tool_state& path = context.state.path;
        // After the first press the pending handle is that anchor itself; later it is the pointer
        // at release, which the next segment's drag puts at vertex count - 2.
        if (path.adding)
            path.pending_handle = context.doc.path_count == 1 ? path.press : document_point(context, event.view);
        path.adding = path.closing = false;
    }

    std::string_view hover_cursor(const ttool_context& context, tpoint view) const override
    {
        const tdocument& doc = context.doc;
        // The closing cursor shows only near point 1 of a path that has begun and is still open.
        if (doc.path_count > 0 && !path_closed(doc) && near_first_point(doc, document_point(context, view)))
            return "CLOSE_CURVE";
        return "DEGRADE";
    }

private:
    static bool near_first_point(const tdocument& doc, tpath_point p)
    {
        const tpath_point& first = path_vertex(doc, 1);
        // A square, not a circle: an offset of (9, -10) from point 1 is near, (11, 0) is not.
        return std::abs(p.x - first.x) <= close_distance && std::abs(p.y - first.y) <= close_distance;
    }
};

// A press on the curve splits its segment there; dragging shapes the new
// anchor's handles.
class tinsert_vertex_tool : public tpath_tool {
public:
    tinsert_vertex_tool() : tpath_tool("@ch_insert_vertex", true) { }

protected:
    void start(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        // Without a path the press only reports why.
        if (doc.path_count == 0) {
            context.result.message_key = "@ch_plume_plus_need_courbe";
            return;
        }
        // hit_curve gives the segment under the pointer or 0; the new anchor's index is kept for
        // drag.
        if (const std::int32_t segment = hit_curve(doc, context.view.mapping, event.view, view_size(context))) {
            context.state.path.anchor = insert_path_vertex(doc, segment, context.state.path.press);
            path_changed(context);
        }
    }

    void drag(ttool_context& context, const tpointer_event& event) const override
    {
        tpath_tool_state& path = context.state.path;
        if (path.anchor == 0)
            return;
        // The incoming handle follows the pointer and the outgoing one mirrors it about the press
        // point.
        const tpath_point m = document_point(context, event.view);
        path_vertex(context.doc, path.anchor - 1) = m;
        path_vertex(context.doc, path.anchor + 1) = mirrored(path.press, m);
        path.tangent_anchor = path.anchor;
        path_changed(context);
    }

    std::string_view hover_cursor(const ttool_context& context, tpoint view) const override
    {
        return hit_curve(context.doc, context.view.mapping, view, view_size(context)) != 0 ? "DEGRADE"
                                                                                           : std::string_view();
    }
};

class tdelete_vertex_tool : public tanchor_tool {
public:
    tdelete_vertex_tool() : tanchor_tool("@ch_delete_vertex", false, "DELETE_VERTEX") { }

protected:
    void start(ttool_context& context, const tpointer_event& event) const override
    {
        // Only a press on an anchor deletes; elsewhere nothing changes.
        if (const std::int32_t anchor = anchor_under(context, event.view)) {
            delete_path_vertex(context.doc, anchor);
            path_changed(context);
        }
    }
    void drag(ttool_context&, const tpointer_event&) const override { }
};

// Dragging turns the incoming handle of the anchor pressed on, the outgoing
// one following as its mirror image.
class tmodify_tangents_tool : public tanchor_tool {
public:
    tmodify_tangents_tool() : tanchor_tool("@ch_arrange_vertex", true, "ARRANGE_VERTEX") { }

protected:
    void start(ttool_context& context, const tpointer_event& event) const override
    {
        const tdocument& doc = context.doc;
        tpath_tool_state& path = context.state.path;
        path.anchor = anchor_under(context, event.view);
        // No anchor under the press leaves drag idle. For anchor 1 of an open path the incoming
        // handle lives in open_start, taken from the press point while the path has fewer than 4
        // vertices.
        if (path.anchor == 0)
            return;
        // Anchor 1 of an open path has no incoming control: its handle starts
        // as the mirror of the outgoing one.
        if (path.anchor == 1 && !path_closed(doc))
            path.open_start = doc.path_count >= 4 ? mirrored(path_vertex(doc, 1), path_vertex(doc, 2)) : path.press;
        // The drag starts from the handle itself, which then follows the pointer.
        const tpath_point handle = incoming_control(doc, path.anchor, path.open_start);
        // The handle is rounded to a whole document pixel and mapped to the view, so drag_step
        // measures the pointer from the handle's on-screen place.
        const tview_mapping& mapping = context.view.mapping;
        path.last = {double(mapping.view_x(std::round(handle.x))), double(mapping.view_y(std::round(handle.y)))};
    }

    void drag(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        tpath_tool_state& path = context.state.path;
        const std::int32_t k = path.anchor;
        if (k == 0)
            return;
        // Whole document pixels only; the remainder waits in path.last.
        const tpath_point step = drag_step(context, event);
        const bool closed = path_closed(doc);
        // Anchor k's incoming handle: vertex k - 1, or for anchor 1 the closed path's vertex
        // path_count - 1, or open_start on an open path.
        tpath_point& incoming = k > 1    ? path_vertex(doc, k - 1)
                                : closed ? path_vertex(doc, doc.path_count - 1)
                                         : path.open_start;
        incoming.x += step.x;
        incoming.y += step.y;
        // The outgoing handle mirrors the incoming one about the anchor: anchor (20, 20) and
        // incoming (15, 22) give (25, 18).
        const tpath_point outgoing = mirrored(path_vertex(doc, k), incoming);
        // The last anchor of an open path hands its outgoing handle to the
        // next segment the define tool adds.
        if (k < doc.path_count)
            path_vertex(doc, k + 1) = outgoing;
        else
            path.pending_handle = outgoing;
        // Marks the anchor for the preview until release.
        path.tangent_anchor = k;
        path_changed(context);
    }
};

class tmove_path_tool : public tpath_tool {
public:
    tmove_path_tool() : tpath_tool("@ch_move_curve", true) { }

protected:
    void start(ttool_context&, const tpointer_event&) const override { }

    void drag(ttool_context& context, const tpointer_event& event) const override
    {
        const tpath_point step = drag_step(context, event);
        // The whole path moves by whole document pixels; the fraction waits in path.last.
        translate_path(context.doc, step.x, step.y);
        path_changed(context);
    }

    std::string_view hover_cursor(const ttool_context& context, tpoint) const override
    {
        return context.doc.path_count > 0 ? "MOVE" : std::string_view();
    }
};

class tmove_vertex_tool : public tanchor_tool {
public:
    tmove_vertex_tool() : tanchor_tool("@ch_move_vertex", true, "MOVE_VERTEX") { }

protected:
    void start(ttool_context& context, const tpointer_event& event) const override
    {
        // 0, with no anchor under the press, leaves drag idle.
        context.state.path.anchor = anchor_under(context, event.view);
    }

    void drag(ttool_context& context, const tpointer_event& event) const override
    {
        if (context.state.path.anchor == 0)
            return;
        const tpath_point step = drag_step(context, event);
        // The anchor moves by the whole-pixel step; move_path_vertex takes the offset, not a
        // position.
        move_path_vertex(context.doc, context.state.path.anchor, step.x, step.y);
        path_changed(context);
    }
};

} // namespace

void register_path_tools(ttool_registry& registry)
{
    registry[tool_id::define_path] = std::make_unique<tdefine_path_tool>();
    registry[tool_id::insert_vertex] = std::make_unique<tinsert_vertex_tool>();
    registry[tool_id::delete_vertex] = std::make_unique<tdelete_vertex_tool>();
    registry[tool_id::modify_tangents] = std::make_unique<tmodify_tangents_tool>();
    registry[tool_id::move_path] = std::make_unique<tmove_path_tool>();
    registry[tool_id::move_vertex] = std::make_unique<tmove_vertex_tool>();
}

ttool_result stroke_path(tdocument& doc, ttool_editor& editor, std::int32_t steps)
{
    ttool_result stroked;
    // With 3 vertices or fewer, or with an unavailable stroke tool, an empty result comes back and
    // the path stays.
    if (doc.path_count <= 3 || !ttool_editor::available(editor.state.path.stroke_tool))
        return stroked;
    const std::vector<tpoint> pixels = path_polyline(doc, steps, true);
    const std::uint8_t previous_tool = editor.state.current_tool;
    const std::uint8_t tool = editor.state.path.stroke_tool;
    // The stroke tool is chosen only for the replay; the previous tool is restored afterwards.
    if (tool != previous_tool)
        editor.choose_tool(tool);
    // Document pixels are view pixels at 100 % with the view at the image's corner.
    const ttool_view view;
    const auto take = [&](const ttool_result& result) {
        stroked.dirty = unite(stroked.dirty, result.dirty);
        if (!result.message_key.empty())
            stroked.message_key = result.message_key;
    };
    // The path is replayed as a left-button press at its first pixel, moves through the rest and a
    // release at the last; dirty areas are united and the last message kept.
    take(editor.press(doc, view, {pixels.front(), mouse_button::left, 0}));
    // A message from the press counts as a refusal: no moves are sent, but the release still is,
    // so the tool closes its stroke.
    const bool refused = !stroked.message_key.empty();
    for (std::size_t i = 1; i < pixels.size() && !refused; ++i)
        take(editor.move(doc, view, {pixels[i], mouse_button::left, 0}));
    take(editor.release(doc, view, {pixels.back(), mouse_button::left, 0}));
    if (tool != previous_tool)
        editor.choose_tool(previous_tool);
    // A refused stroke keeps the path and records no history.
    if (refused)
        return stroked;
    // A stroked path is cleared.
    doc.path_count = 0;
    stroked.history_key = "@ch_stroke_path";
    stroked.preview_changed = true;
    stroked.restart_ants = true;
    return stroked;
}

ttool_result convert_path_to_selection(tdocument& doc, bool antialiased)
{
    // The whole document is marked dirty, as the new selection can lie anywhere in it.
    path_to_selection(doc, antialiased);
    ttool_result result;
    result.dirty = doc.bounds();
    result.preview_changed = true;
    result.restart_ants = true;
    result.ants_frame = true;
    result.history_key = "@ch_selection_from_path";
    return result;
}

ttool_result delete_path(tdocument& doc)
{
    // Deleting records no history step; only the preview changes.
    doc.path_count = 0;
    ttool_result result;
    result.preview_changed = true;
    return result;
}

} // namespace velmora
