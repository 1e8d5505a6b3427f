#pragma once

#include "core/document/document.h"
#include "core/document/navigator.h"
#include "core/document/view.h"
#include "core/history/history.h"

#include <QMdiSubWindow>
#include <QTimer>

#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QWheelEvent;

namespace velmora {

class ttool_editor;
struct ttool_result;
class tview_canvas;

// An image window: owns one document, its history and its view, and shows the
// document at one of the zoom levels with scroll bars, rulers and frame lines.
class image_window : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit image_window(tdocument document, QWidget* parent = nullptr);
    ~image_window() override;

    // Saves the document when the close question is answered Yes; true
    // when it was saved (the window then closes).
    std::function<bool(image_window&)> save_before_closing;

    tdocument& document() { return document_; }
    const tdocument& document() const { return document_; }
    thistory& history() { return history_; }
    const thistory& history() const { return history_; }
    const tview_mapping& mapping() const { return mapping_; }
    const tview_layout& layout() const { return layout_; }
    const Tfbitmap& view_bitmap() const { return view_; }

    // The caption: file name without folder, " at ", the zoom and "%".
    QString caption() const;

    // Applies `zoom_index`, keeping the image point under `focus` (view
    // pixels) near the view's centre.
    void set_zoom(int zoom_index, QPointF focus);
    void set_zoom(int zoom_index);
    // Applies `zoom_index` keeping the image point under `pointer` (view
    // pixels) under it.
    void zoom_at(int zoom_index, QPointF pointer);
    // The largest zoom up to 100 % that shows the whole image in the window.
    void fit_to_window();
    // Applies `zoom_index` with the view centred on the image, as the
    // navigator's slider does.
    void set_zoom_centred(int zoom_index);
    // Centres the view on navigator point `at` (navigator pixels).
    void navigate_to(QPoint at);
    // The view's zoom, layout and scroll positions, for the navigator.
    tnavigator_view navigator_view() const;
    void set_rulers_visible(bool visible);
    bool rulers_visible() const { return ruler_ > 0; }

    // Records one completed change under `name` with the stored undo settings.
    void record(const std::string& name);
    // Whether the stored undo settings let this image's changes be recorded.
    bool recording() const;
    // Steps through the history; a snapshot that cannot be read is reported
    // and leaves the document as it was.
    void undo();
    void redo();
    void go_to(std::int32_t entry);

    // Paints one frame of the selection's marching ants into the view.
    void draw_ants(std::int32_t phase);

    // Recomputes the view pixels that show `area` (document pixels) and
    // repaints them.
    void recomposite(const trect& area);
    void recomposite_all();
    // Lays the view out again for a document whose size changed, then recomposites.
    void relayout();

    // Shows a dotted frame around document rectangle `area` over the view, in
    // not-XOR, until it is called with none (Crop's question).
    void show_frame(std::optional<trect> area);

    // Client size that shows the whole image at the current zoom, when it fits.
    QSize zoomed_client_size() const;
    // What the window adds around the view: its frame and the rulers.
    QSize chrome_size() const;

    // The view as it is on screen, for the canvas.
    QImage view_image() const;

    // Composites, records and signals what a tool reported outside the
    // pointer's events (a transformation begun or ended).
    void show_tool_change(const ttool_result& result) { show_tool_result(result, {}); }

    // The main window's tools, which the view's mouse events drive.
    void set_tool_editor(ttool_editor* editor) { tools_ = editor; }
    // The history brush's choices: the labels of the history entries whose
    // snapshot is still there, newest first, each with its entry's index.
    std::vector<std::pair<QString, std::int32_t>> history_brush_states() const;
    // Reads the background of history entry `entry` into `source`; false when
    // there is no such entry or its snapshot cannot be read.
    bool read_history_background(std::int32_t entry, Tfbitmap& source) const;
    // Repaints the view with or without the clone origin's marker.
    void show_clone_marker();

signals:
    void zoom_changed();
    // The visible part of the image changed: scrolled, resized or zoomed.
    void view_moved();
    void history_changed();
    // A tool picked a foreground or background colour.
    void colours_changed();
    // A stroke began (false) or ended (true): the selection outline stops or
    // marches again.
    void ants_requested(bool marching);
    // A tool moved the outline: one frame of ants, drawn at once.
    void ants_frame_requested();
    // The pointer came over the view: pop-out palettes and hints go away.
    void pointer_entered();
    // A layer arrived without a history step (a dropped layer copy).
    void layers_changed();
    // The Delete key was pressed while the document has a selection.
    void delete_requested();
    // A double-click over the view while this image is being transformed.
    void transform_apply_requested();
    // A tool changed its own options: the options window shows them again.
    void tool_options_changed();
    // A clone stroke moved on: the window of its origin draws the marker again.
    void clone_marker_moved();
    // A text tool was clicked: the text window opens at the tools' text_press.
    void text_window_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class tview_canvas;
    // Where the view's corner sits on the canvas.
    QPoint view_origin() const { return {layout_.view_left, layout_.view_top}; }
    void fit_window_to_zoom();
    void scroll_moved();
    // Sets the zoom, lets `place_origin` (given the previous factor) choose
    // the origin, then lays the view out again.
    void apply_zoom(int zoom_index, const std::function<void(double previous)>& place_origin);
    // The arrow keys with the move tool; false for keys it leaves to others.
    bool move_layer_by_key(const QKeyEvent& event);
    // The move tool's right-button drag: a copy of the current layer goes to
    // the image window it is dropped on. True when the event was the drag's.
    bool drag_layer_copy(const QMouseEvent& event, QPoint at);
    // The drop of `source`'s layer copy at view point `at`.
    void drop_layer_copy(const image_window& source, QPoint at);
    void load_history_entry(const std::function<thistory_change()>& step);

    enum class tpointer_phase { press, move, release };
    void pointer_event(const QMouseEvent& event, tpointer_phase phase);
    void wheel(const QWheelEvent& event);
    void hold_space(bool held);
    bool pan_view(const QMouseEvent& event, tpointer_phase phase);
    void airbrush_tick();
    // Escape over the view: the polygonal lasso abandons its polygon.
    void escape_tool();
    // Composites, records and signals what a tool reported.
    void show_tool_result(const ttool_result& result, QPoint at);
    void show_tool_cursor(Qt::KeyboardModifiers modifiers);
    void paint_shape_preview(QPainter& painter, const QRect& view) const;
    void paint_path(QPainter& painter, const QRect& view) const;
    void paint_transform_frame(QPainter& painter, const QRect& view) const;
    void paint_clone_marker(QPainter& painter, const QRect& view) const;
    void show_brush_preview(QPoint at, bool button_held);
    void clear_brush_preview();
    // Repaints view rectangle `area` (view pixels) on the canvas.
    void update_view_area(const trect& area);

    tdocument document_;
    thistory history_;
    tview_mapping mapping_;
    tview_layout layout_;
    Tfbitmap view_;
    int ruler_ = 0;
    bool ruler_in_inches_ = false;
    tview_canvas* canvas_ = nullptr;
    std::optional<QPoint> layer_drag_from_; // view point of the right-button press that may start a drag
    bool space_held_ = false;
    std::optional<QPoint> pan_from_; // screen point where a pan began
    QPoint pan_scroll_;              // the scroll bars' values then
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;

    ttool_editor* tools_ = nullptr;
    QTimer airbrush_timer_;
    trect realtime_preview_;           // view pixels holding the live dab
    bool brush_outline_ = false;       // the classic outline replaces the cursor
    std::optional<QPoint> outline_at_; // where it is drawn, view pixels
    std::optional<trect> frame_;       // document pixels
};

} // namespace velmora
