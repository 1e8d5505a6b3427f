/*
 * Drives the move tool's drag from press to release. The press picks a mode, and begin_move
 * records where the selected layers and the selection stood, lifting the selected pixels into a
 * floating layer for a contents move. Each move event hands apply_move the whole offset since the
 * press, so positions are recomputed from the press and never accumulated. The release calls
 * end_move, which merges any floating layer back and names the history step. The tmove_state kept
 * in the tool state carries the mode, the floating layer's index and the last offset between these
 * calls.
 */
#include "core/tools/move_tool.h"

#include "core/document/composite.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/tools/tool_editor.h"
#include "core/tools/tool_registry.h"

#include <algorithm>

namespace velmora {

namespace {

// The selection raster's box in document pixels, or a default trect without a selection;
// apply_move unites it into the dirty area before and after the shift.
trect selection_rect(const tdocument& doc)
{
    const tselection& s = doc.selection;
    return doc.has_selection ? trect{s.left, s.top, s.left + s.mask.width(), s.top + s.mask.height()} : trect{};
}

// Whether document pixel `at` lies on a selected pixel of the raster.
bool on_selected_pixel(const tdocument& doc, tpoint at)
{
    const tselection* selection = active_selection(doc);
    // A pixel counts only where its coverage is non-zero; with no active selection nothing counts
    // as selected.
    return selection && selection_coverage(*selection, at.x, at.y) != 0;
}

// The outline and raster travel by `step`; the outline lists follow the
// raster exactly, so they never drift from it at any zoom.
void shift_selection(tdocument& doc, const tmove_state& move, tpoint offset)
{
    if (!doc.has_selection)
        return;
    // The corner is set absolutely from the press origin, but the outline points move by the
    // difference from the previous offset, so move.offset must still hold that previous offset
    // here. Example: origin (10, 10), previous offset (3, 0), new offset (5, 1): the corner
    // becomes (15, 11) and each outline point moves by (2, 1).
    const tpoint step{offset.x - move.offset.x, offset.y - move.offset.y};
    doc.selection.left = move.selection_origin.x + offset.x;
    doc.selection.top = move.selection_origin.y + offset.y;
    // An unchanged offset leaves the outline where it is, so the view outline is not derived
    // again.
    if (step == tpoint{})
        return;
    for (tpoint& point : doc.outline.points) {
        point.x += step.x;
        point.y += step.y;
    }
    derive_view_outline(doc);
}

} // namespace

std::int32_t lift_selection(tdocument& doc)
{
    tcalque& target = paint_target(doc);
    // False means nothing stays selected once the selection is limited to the target; -1 tells
    // begin_move to go idle.
    if (!clip_selection_to_layer(doc, target))
        return -1;
    // The outline is rebuilt from the clipped raster so the ants follow what is actually lifted.
    build_selection_outline(doc);
    const tselection& selection = doc.selection;
    auto floating = std::make_unique<tcalque>();
    tcalque_clear(*floating);
    floating->bitmap.set_size(selection.mask.width(), selection.mask.height());
    // The press position is set here because this layer did not exist when begin_move recorded
    // press positions, and apply_move places the floating layer from it.
    floating->left = floating->press_left = selection.left;
    floating->top = floating->press_top = selection.top;
    floating->visible = 1;
    floating->blend_mode = normal;
    floating->opacity = target.opacity;
    floating->preserve_transparency = 0;
    // Only the background layer (index 0) keeps its alpha where pixels are lifted out of it.
    const bool keeps_alpha = doc.current_layer == 0;
    for (std::int32_t y = 0; y < selection.mask.height(); ++y) {
        const std::uint8_t* coverage = selection.mask.row(y);
        std::uint8_t* lifted = floating->bitmap.row(y);
        // The target pixel under the mask's first column on row y; from there the mask's columns
        // map one to one onto the target's pixels.
        std::uint8_t* left_behind = target.bitmap.pixel(selection.left - target.left, selection.top + y - target.top);
        for (std::int32_t x = 0; x < selection.mask.width(); ++x, coverage += 4, lifted += 4, left_behind += 4) {
            // round((1 - m / 255) c + m) is round((255 - m) c / 255) + m: m is whole.
            const unsigned m = coverage[red_byte];
            // Worked: m = 255 moves the pixel whole, so the floating copy keeps its alpha and the
            // target is left white (and, above the background, with alpha 0); m = 0 gives the copy
            // alpha 0 and leaves the target pixel unchanged.
            const unsigned alpha = left_behind[alpha_byte];
            for (int c = 0; c < 3; ++c) {
                // The colour is copied unweighted; the coverage weights only the floating copy's
                // alpha below.
                lifted[c] = left_behind[c];
                left_behind[c] = std::uint8_t(scale_byte(255 - m, left_behind[c]) + m);
            }
            lifted[alpha_byte] = scale_byte(alpha, m);
            if (!keeps_alpha)
                left_behind[alpha_byte] = scale_byte(255 - m, alpha);
        }
    }
    // The floating layer goes just above the current layer, which keeps its index, so it lies over
    // the pixels it came from and end_move can merge it into index - 1.
    const std::int32_t index = doc.current_layer + 1;
    doc.layers.insert(doc.layers.begin() + index, std::move(floating));
    return index;
}

tmove_state begin_move(tdocument& doc, tmove_mode mode)
{
    tmove_state move;
    // While editing the mask a contents move becomes an outline move, so no layer is lifted.
    move.mode = mode == tmove_mode::contents && doc.mask_editing ? tmove_mode::outline : mode;
    move.selection_origin = {doc.selection.left, doc.selection.top};
    // Press positions are recorded for every selected layer whatever the mode; apply_move places
    // layers from them.
    for (const std::unique_ptr<tcalque>& layer : doc.layers)
        if (layer->selected) {
            layer->press_left = layer->left;
            layer->press_top = layer->top;
        }
    if (move.mode == tmove_mode::contents) {
        move.floating_index = lift_selection(doc);
        // A failed lift leaves the drag idle, which press reports as an empty selection.
        if (move.floating_index < 0)
            move.mode = tmove_mode::idle;
    }
    return move;
}

trect apply_move(tdocument& doc, tmove_state& move, tpoint offset)
{
    trect dirty;
    // Each placed layer adds its rectangle before and after the move, both grown by one pixel, so
    // the uncovered and the newly covered areas are both composited again.
    const auto place = [&](tcalque& layer) {
        dirty = unite(dirty, widened(layer.rect(), 1));
        layer.left = layer.press_left + offset.x;
        layer.top = layer.press_top + offset.y;
        dirty = unite(dirty, widened(layer.rect(), 1));
    };
    // A contents move places only the floating layer; in layers mode nothing moves while the
    // background is current, and index 0 is skipped even when selected.
    if (move.mode == tmove_mode::contents)
        place(*doc.layers.at(std::size_t(move.floating_index)));
    else if (move.mode == tmove_mode::layers && doc.current_layer > 0)
        for (std::size_t i = 1; i < doc.layers.size(); ++i)
            if (doc.layers[i]->selected)
                place(*doc.layers[i]);
    // The ants' old place is composited away, their new one drawn over it.
    dirty = unite(dirty, widened(selection_rect(doc), 1));
    // Must run before move.offset is updated below, since shift_selection steps the outline by the
    // difference from the old offset.
    shift_selection(doc, move, offset);
    dirty = unite(dirty, widened(selection_rect(doc), 1));
    move.offset = offset;
    // Clipped to the document, since a moved layer or the ants can stand partly outside it.
    return intersect(dirty, doc.bounds());
}

std::string_view end_move(tdocument& doc, tmove_state& move, std::string_view& refusal)
{
    if (move.mode == tmove_mode::contents) {
        // The floating layer is made current and merged into the layer below it, the one it was
        // lifted from, which becomes current again on success.
        doc.current_layer = move.floating_index;
        if (merge_layers(doc, move.floating_index - 1))
            doc.current_layer = move.floating_index - 1;
        else
            refusal = merge_refused_key;
    }
    move.mode = tmove_mode::idle;
    move.floating_index = -1;
    // With any selection the step is named for the selection, even when layers moved with it.
    if (doc.has_selection)
        return "@ch_move_selection";
    return doc.current_layer > 0 ? "@ch_move_layer" : std::string_view();
}

namespace {

// Drags layers, the selection outline, or the selected pixels. Ctrl moves
// the outline alone; a press on a selected pixel lifts the selection's
// contents; anywhere else the selected layers move.
class tmove_tool : public ttool {
public:
    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        tdocument& doc = context.doc;
        // The marching ants stop for the drag; release and the empty-selection case below ask for
        // them back.
        context.result.stop_ants = true;
        tmove_mode mode = tmove_mode::layers;
        // Ctrl wins over a press on a selected pixel.
        if (event.modifiers & modifier_key::ctrl)
            mode = tmove_mode::outline;
        else if (on_selected_pixel(doc, context.image_pixel(event.view)))
            mode = tmove_mode::contents;
        tmove_state& move = context.state.move;
        move = begin_move(doc, mode);
        // Asking for contents and getting idle means the lift found nothing selected.
        if (mode == tmove_mode::contents && move.mode == tmove_mode::idle) {
            context.result.message_key = "@ch_move_empty_selection";
            context.result.restart_ants = true;
            return;
        }
        // The lift changed the target's pixels and added a layer, so the whole document is
        // composited again.
        if (move.mode == tmove_mode::contents)
            context.add_dirty(doc.bounds());
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        tdocument& doc = context.doc;
        tmove_state& move = context.state.move;
        // The hover cursor is refreshed on every move, even when no drag is under way.
        move.cursor = hover_cursor(doc, context.image_pixel(event.view));
        if (move.mode == tmove_mode::idle || !(event.buttons & mouse_button::left))
            return;
        const double z = context.view.mapping.z;
        const tpoint& press = context.state.press_point;
        // The offset is measured from the press each time and rounded half to even, so rounding
        // never accumulates: at zoom 2, a pointer 5 view pixels right of the press gives 2.5,
        // which rounds to 2.
        const tpoint offset{std::int32_t(round_half_even((event.view.x - press.x) / z)),
                            std::int32_t(round_half_even((event.view.y - press.y) / z))};
        context.add_dirty(apply_move(doc, move, offset));
        context.result.ants_frame = true;
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        tmove_state& move = context.state.move;
        if (!(event.buttons & mouse_button::left) || move.mode == tmove_mode::idle)
            return;
        // Read before end_move, which sets the mode back to idle.
        const bool merged = move.mode == tmove_mode::contents;
        std::string_view refusal;
        context.result.history_key = end_move(context.doc, move, refusal);
        // The refusal stays empty when the merge succeeds or nothing was lifted.
        context.result.message_key = refusal;
        context.result.restart_ants = true;
        // After a merge the whole document is composited again.
        if (merged)
            context.add_dirty(context.doc.bounds());
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t modifiers) const override
    {
        // While Ctrl is held the cursor shows the outline move a press would start; otherwise the
        // one the last move chose.
        return modifiers & modifier_key::ctrl ? "DEPLACE_SELECTION" : state.move.cursor;
    }

private:
    // Over a selected pixel the contents would move; elsewhere in a
    // selection of a single-layer image the outline; otherwise the layers.
    // Over the background without a selection nothing moves: the platform's
    // own arrow.
    static std::string_view hover_cursor(const tdocument& doc, tpoint at)
    {
        if (!doc.has_selection)
            return doc.current_layer == 0 ? std::string_view() : "DEPLACE";
        if (on_selected_pixel(doc, at))
            return "DEPLACE_CONTENU";
        return doc.layers.size() < 2 ? "DEPLACE_SELECTION" : "DEPLACE";
    }
};

} // namespace

void register_move_tool(ttool_registry& registry)
{
    registry[tool_id::move] = std::make_unique<tmove_tool>();
}

} // namespace velmora
