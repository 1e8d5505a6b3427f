/*
 * Shows one document in a sub-window of the workspace and turns input on it into tool and view
 * actions. tview_canvas is the client widget: it paints the composited view buffer view_ with its
 * overlays and rulers, and hands mouse, key, wheel and drag events to image_window. image_window
 * sends them to panning, layer dragging and nudging, or the tool editor tools_, and applies each
 * tool result through show_tool_result. mapping_ (zoom z and document origin ox, oy) and layout_
 * (view rectangle, scroll bars and ranges) are the state every path shares: relayout rebuilds
 * layout_, clamps the origin, syncs the bars and recomposites; scrolling, navigation and zooming
 * set the origin first and then recomposite. Undo, redo and jumps in the history all go through
 * load_history_entry.
 */
#include "app/document/image_window.h"

#include "app/common/busy_cursor.h"
#include "app/common/cursors.h"
#include "app/common/translation.h"
#include "core/document/composite.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/tools/fill_tools.h"
#include "core/tools/tool_editor.h"

#include "core/document/error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>

namespace velmora {

namespace {

// Width of each ruler in canvas pixels while the rulers are shown; ruler_ is 0 otherwise.
constexpr int ruler_thickness = 20;
// While the tool reports the airbrush as running, airbrush_tick runs every 100 ms, so paint builds
// up with the pointer held still.
constexpr int airbrush_interval_ms = 100;

std::uint8_t tool_buttons(Qt::MouseButtons buttons)
{
    // Maps Qt's button flags onto the tools' own bit set, so the tool code does not depend on Qt.
    return std::uint8_t((buttons & Qt::LeftButton ? mouse_button::left : 0) |
                        (buttons & Qt::RightButton ? mouse_button::right : 0) |
                        (buttons & Qt::MiddleButton ? mouse_button::middle : 0));
}

std::uint8_t tool_modifiers(Qt::KeyboardModifiers modifiers)
{
    return std::uint8_t((modifiers & Qt::ShiftModifier ? modifier_key::shift : 0) |
                        (modifiers & Qt::ControlModifier ? modifier_key::ctrl : 0) |
                        (modifiers & Qt::AltModifier ? modifier_key::alt : 0));
}

// View pixels to the image units composite_view takes, rounded outward.
trect view_to_image_area(const trect& view, double z)
{
    // Rounds outward so that partly covered image pixels are included: view pixels 0..5 at zoom 2
    // give image units 0..3, as ceil(5 / 2) is 3.
    return {std::int32_t(std::floor(view.left / z)), std::int32_t(std::floor(view.top / z)),
            std::int32_t(std::ceil(view.right / z)), std::int32_t(std::ceil(view.bottom / z))};
}

} // namespace

// The client area of an image window: the view, its rulers and frame lines.
class tview_canvas : public QWidget {
public:
    explicit tview_canvas(image_window* window) : QWidget(window), window_(window)
    {
        setObjectName("image1");
        // paintEvent fills each rectangle it is asked to paint before drawing on it, so Qt need
        // not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves without a button reach the tools, the cursor and the brush preview.
        setMouseTracking(true);
        // Keyboard focus is needed for Space, Delete, Escape and the arrow keys handled below.
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }

    // Marks a layer drag; the payload stays empty because the drop reads the layer from the source
    // window itself.
    static constexpr char layer_copy_type[] = "application/x-velmora-layer-copy";

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent*) override { window_->relayout(); }
    void mousePressEvent(QMouseEvent* event) override
    {
        window_->pointer_event(*event, image_window::tpointer_phase::press);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        window_->pointer_event(*event, image_window::tpointer_phase::move);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        window_->pointer_event(*event, image_window::tpointer_phase::release);
    }
    void wheelEvent(QWheelEvent* event) override { window_->wheel(*event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // While this document is under the free transform, a double-click applies the transform;
        // otherwise it counts as another press.
        if (window_->tools_ && window_->tools_->state.transform.document == &window_->document_)
            emit window_->transform_apply_requested();
        else
            window_->pointer_event(*event, image_window::tpointer_phase::press);
    }
    // ALT switches the pencil and the zoom tool's cursors at once.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Space is taken before anything else; auto-repeat is ignored so a held key does not
        // toggle panning on every repeat.
        if (event->key() == Qt::Key_Space) {
            if (!event->isAutoRepeat())
                window_->hold_space(true);
            return;
        }
        // Every other key refreshes the cursor, because a modifier may just have changed what the
        // tool shows.
        window_->show_tool_cursor(event->modifiers());
        // Delete acts only with a selection; Escape goes to the tool; arrows may nudge the layer;
        // anything left goes to the base class.
        if (event->key() == Qt::Key_Delete && window_->document().has_selection)
            emit window_->delete_requested();
        else if (event->key() == Qt::Key_Escape)
            window_->escape_tool();
        else if (!window_->move_layer_by_key(*event))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space) {
            if (!event->isAutoRepeat())
                window_->hold_space(false);
            return;
        }
        window_->show_tool_cursor(event->modifiers());
        QWidget::keyReleaseEvent(event);
    }
    void enterEvent(QEnterEvent*) override { emit window_->pointer_entered(); }
    // Any image window takes a layer copy dragged from an image window, its own included.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (dragged_from(*event))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        // The source canvas comes from the drag itself, so only drags started in a canvas of this
        // program are taken.
        if (const tview_canvas* source = dragged_from(*event)) {
            event->acceptProposedAction();
            // The drop point is made relative to the view's top-left corner, the same frame the
            // drag's start point was taken in.
            window_->drop_layer_copy(*source->window_, event->position().toPoint() - window_->view_origin());
        }
    }
    // The brush outline and realtime dab are removed when the pointer leaves the canvas.
    void leaveEvent(QEvent*) override { window_->clear_brush_preview(); }

private:
    void paint_rulers(QPainter& painter);
    static const tview_canvas* dragged_from(const QDropEvent& event)
    {
        // Both the marker type and a canvas as the drag's source are required; anything else gives
        // null.
        return event.mimeData()->hasFormat(layer_copy_type) ? dynamic_cast<const tview_canvas*>(event.source())
                                                            : nullptr;
    }

    image_window* window_;
};

void tview_canvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The whole requested rectangle gets the window colour first, so the margins around a small
    // view are painted too.
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const tview_layout& l = window_->layout_;
    const QRect view(l.view_left, l.view_top, l.view_width, l.view_height);
    // view_image() wraps the buffer just before use, while view_ cannot change.
    painter.drawImage(view.topLeft(), window_->view_image());
    // One-pixel black frame lines around the view, hidden along a scrolled
    // axis; filled as rectangles so that they never reach into the view on a
    // scaled screen.
    const int L = l.view_left, T = l.view_top, w = l.view_width, h = l.view_height;
    // The top and bottom lines show only without a vertical bar; when the image scrolls
    // vertically, those view edges are not its edges.
    if (!l.vertical_bar) {
        painter.fillRect(L, T - 1, w, 1, Qt::black);
        painter.fillRect(L - 1, T + h, w + 1, 1, Qt::black);
    }
    if (!l.horizontal_bar) {
        // Likewise the left and right lines show only without a horizontal bar.
        painter.fillRect(L - 1, T - 1, 1, h + 1, Qt::black);
        painter.fillRect(L + w, T - 1, 1, h + 2, Qt::black);
    }
    if (window_->ruler_ > 0)
        paint_rulers(painter);
    if (window_->document_.path_count > 0)
        window_->paint_path(painter, view);
    if (window_->tools_ && window_->tools_->state.shape_preview.kind != tshape_preview_kind::none)
        window_->paint_shape_preview(painter, view);
    if (window_->tools_ && window_->tools_->state.transform.document == &window_->document_)
        window_->paint_transform_frame(painter, view);
    if (window_->tools_ && window_->tools_->state.clone.source_document == &window_->document_)
        window_->paint_clone_marker(painter, view);
    // frame_ is in document pixels; each corner is mapped through zoom and origin and drawn dotted
    // in not-XOR, clipped to the view.
    if (const std::optional<trect>& frame = window_->frame_) {
        const tview_mapping& m = window_->mapping_;
        const auto at = [&](std::int32_t x, std::int32_t y) {
            return QPointF(view.left() + m.z * (x - double(m.ox)), view.top() + m.z * (y - double(m.oy)));
        };
        painter.save();
        painter.setClipRect(view);
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(at(frame->left, frame->top), at(frame->right, frame->bottom)));
        painter.restore();
    }
    // brush_outline_ is set by show_tool_cursor and outline_at_ by show_brush_preview; the outline
    // needs both.
    if (window_->brush_outline_ && window_->outline_at_) {
        // The brush outline inverts what it crosses, so it shows on any colour.
        const int radius = classic_preview_radius(window_->tools_->state.brush_shape, window_->mapping_.z);
        // This is the last drawing of the paint, so its clip and raster mode are left set without
        // a restore.
        painter.setClipRect(view);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::white);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(view.topLeft() + *window_->outline_at_, radius, radius);
    }
}

// Where the clone copies from: four arms of 4 pixels, 3 pixels off the centre,
// black in not-XOR.
void image_window::paint_clone_marker(QPainter& painter, const QRect& view) const
{
    // No source chosen yet means no marker.
    const std::optional<tpoint> source = clone_marker(tools_->state);
    if (!source)
        return;
    const QPoint centre(view.left() + mapping_.view_x(source->x), view.top() + mapping_.view_y(source->y));
    painter.save();
    painter.setClipRect(view);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.setPen(Qt::black);
    for (const QPoint direction : {QPoint(0, -1), QPoint(0, 1), QPoint(-1, 0), QPoint(1, 0)})
        painter.drawLine(centre + 3 * direction, centre + 6 * direction);
    painter.restore();
}

std::vector<std::pair<QString, std::int32_t>> image_window::history_brush_states() const
{
    // Walks the history from the newest entry back, so the list starts with the latest state.
    std::vector<std::pair<QString, std::int32_t>> states;
    const std::vector<trecord_action>& entries = history_.entries();
    for (auto entry = std::int32_t(entries.size()) - 1; entry >= 0; --entry) {
        const trecord_action& action = entries[std::size_t(entry)];
        // With an error_code, a file system error counts as a missing file instead of throwing.
        std::error_code error;
        // Only named entries whose snapshot file still exists are offered, each paired with its
        // index in the history.
        if (!action.name.empty() && std::filesystem::exists(action.file, error))
            states.emplace_back(QString::fromStdString(action.name), entry);
    }
    return states;
}

bool image_window::read_history_background(std::int32_t entry, Tfbitmap& source) const
{
    const std::vector<trecord_action>& entries = history_.entries();
    // An index outside the history gives false without touching source.
    if (entry < 0 || std::size_t(entry) >= entries.size())
        return false;
    try {
        // Reads only the snapshot's background into source; a snapshot that cannot be read gives
        // false.
        read_snapshot_background(source, entries[std::size_t(entry)].file);
        return true;
    } catch (const velmora_error&) {
        return false;
    }
}

void image_window::show_clone_marker()
{
    // Only the view area is repainted; the rulers and margins stay as they are.
    canvas_->update(layout_.view_left, layout_.view_top, layout_.view_width, layout_.view_height);
}

// The path inverts the red and green of what it crosses, anchors as outlined
// squares; the tangent being edited is two filled squares inverting green and
// blue, joined by a line.
void image_window::paint_path(QPainter& painter, const QRect& view) const
{
    // Without a tool editor, the path is drawn with a default path tool state.
    const tpath_drawing drawing = draw_path(document_, mapping_, tools_ ? tools_->state.path : tpath_tool_state{});
    std::vector<QPoint> curve;
    curve.reserve(drawing.curve.size());
    for (const tpoint& p : drawing.curve)
        curve.emplace_back(p.x, p.y);
    painter.save();
    painter.setClipRect(view);
    // The drawing's points are already in view pixels, so only the view's offset on the canvas is
    // added.
    painter.translate(view.topLeft());
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with yellow (255, 255, 0) inverts the red and green of each pixel crossed and leaves
    // blue alone.
    painter.setPen(QColor(255, 255, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPoints(curve.data(), int(curve.size()));
    for (const tpoint& m : drawing.markers)
        painter.drawRect(QRect(m.x - 2, m.y - 2, 4, 4));
    // Tangent handles are drawn only when exactly two points come back, one for each end of the
    // line between them.
    if (drawing.tangent.size() == 2) {
        const tpoint& a = drawing.tangent[0];
        const tpoint& b = drawing.tangent[1];
        for (const tpoint& handle : drawing.tangent)
            painter.fillRect(QRect(handle.x - 2, handle.y - 2, 5, 5), QColor(0, 255, 255));
        // The joining line switches to not-XOR with red, drawn after the squares.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(Qt::red);
        painter.drawLine(a.x, a.y, b.x, b.y);
    }
    painter.restore();
}

// The dragged shape's outline inverts what it crosses, so it shows on any colour.
void image_window::paint_shape_preview(QPainter& painter, const QRect& view) const
{
    const tshape_preview& preview = tools_->state.shape_preview;
    // Maps a document point to the canvas: at zoom 2 with ox 10 and a view starting at x 20,
    // document x 15 lands at 20 + 2 * 5 = 30.
    const auto at = [&](tpointf point) {
        return QPointF(view.left() + mapping_.z * (point.x - double(mapping_.ox)),
                       view.top() + mapping_.z * (point.y - double(mapping_.oy)));
    };
    painter.save();
    painter.setClipRect(view);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    const QPointF from = at(preview.from), to = at(preview.to);
    if (preview.kind == tshape_preview_kind::drag_arrow) {
        // Grey in not-XOR, as the gradients have always shown it.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        const QPoint p = from.toPoint(), q = to.toPoint();
        // The arrow, shaft included, is drawn only when drag_arrow_head gives a head; otherwise
        // nothing shows.
        if (const auto head = drag_arrow_head({p.x(), p.y()}, {q.x(), q.y()})) {
            painter.drawLine(p, q);
            for (const tpoint end : *head)
                painter.drawLine(q, QPoint(end.x, end.y));
        }
    } else if (preview.kind == tshape_preview_kind::polyline) {
        // The polyline joins the points already placed, stored from index 1 to count, and ends at
        // the pointer's current place.
        const tdrag_points& points = document_.drag_points;
        QPolygonF line;
        for (std::int32_t i = 1; i <= points.count; ++i)
            line << at({float(points[i].x), float(points[i].y)});
        line << to;
        painter.drawPolyline(line);
    } else if (preview.kind == tshape_preview_kind::line)
        painter.drawLine(from, to);
    else if (preview.kind == tshape_preview_kind::rectangle)
        painter.drawRect(QRectF(from, to).normalized());
    else
        painter.drawEllipse(QRectF(from, to).normalized());
    painter.restore();
}

// The frame 1 -> 3 -> 8 -> 6 dotted in not-XOR, each handle a 7 x 7 square
// and the centre a small inverted cross, drawn over the view only.
void image_window::paint_transform_frame(QPainter& painter, const QRect& view) const
{
    const tfree_transform& t = tools_->state.transform;
    const auto at = [&](tpointd point) {
        return QPointF(view.left() + mapping_.z * (point.x - double(mapping_.ox)),
                       view.top() + mapping_.z * (point.y - double(mapping_.oy)));
    };
    painter.save();
    painter.setClipRect(view);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // The dotted outline joins the handles in the order 1, 3, 8, 6.
    painter.drawPolygon(QPolygonF({at(t[1]), at(t[3]), at(t[8]), at(t[6])}));
    painter.setPen(QPen(Qt::black, 1));
    for (const tpointd& handle : t.handles) {
        const QPoint centre = at(handle).toPoint();
        // A 6 x 6 rectangle drawn with a one-pixel pen covers 7 x 7 pixels.
        painter.drawRect(centre.x() - 3, centre.y() - 3, 6, 6);
    }
    const QPoint centre = at(t.centre).toPoint();
    // The centre switches to white XOR, so its cross and circle invert what they cross.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawLine(centre.x() - 6, centre.y(), centre.x() + 6, centre.y());
    painter.drawLine(centre.x(), centre.y() - 6, centre.x(), centre.y() + 6);
    painter.drawEllipse(centre, 3, 3);
    painter.restore();
}

void tview_canvas::paint_rulers(QPainter& painter)
{
    const tview_layout& l = window_->layout_;
    const tview_mapping& m = window_->mapping_;
    const int r = window_->ruler_;
    // View pixels per inch, or per centimetre, dividing by 2.54: at zoom 1 and 72 per inch, a
    // centimetre is about 28.35 view pixels.
    const double per_unit = m.z * window_->document_.resolution / (window_->ruler_in_inches_ ? 1.0 : 2.54);
    const truler_step step = ruler_step(per_unit);
    painter.fillRect(0, 0, width(), r, Qt::white);
    painter.fillRect(0, 0, r, height(), Qt::white);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    // Big ticks with a label every step, a middle tick at half and small ones at quarters.
    const double quarter = std::max(1, step.pixels) / 4.0;
    const auto draw_axis = [&](bool horizontal) {
        const int start = horizontal ? l.view_left : l.view_top;
        const int length = horizontal ? l.view_width : l.view_height;
        // The scroll offset in view pixels, so the ticks move with the image.
        const double origin = (horizontal ? m.ox : m.oy) * m.z;
        // Starts at the last quarter at or before the offset, skips ticks left of the view and
        // stops once past its far edge.
        for (auto i = long(std::floor(origin / quarter));; ++i) {
            const int pos = start + int(std::lround(i * quarter - origin));
            if (pos > start + length)
                break;
            if (pos < start)
                continue;
            // Kept non-negative for negative indices, so that index 0 of each group of four is
            // always a big tick.
            const long kind = ((i % 4) + 4) % 4;
            // With rulers 20 wide, the big ticks are 20 pixels long, the half ticks 8 and the
            // quarter ticks 5.
            const int tick = kind == 0 ? r : kind == 2 ? r * 40 / 100 : r * 25 / 100;
            if (horizontal)
                painter.drawLine(pos, r - tick, pos, r - 1);
            else
                painter.drawLine(r - tick, pos, r - 1, pos);
            if (kind != 0)
                continue;
            // Labels count whole steps: index 8 is step 2, labelled twice step.units.
            const QString label = QString::number(double(i / 4) * step.units, 'f', step.decimals);
            if (horizontal) {
                painter.drawText(pos + 2, 9, label);
            } else {
                painter.save();
                // Vertical labels turn by 270 degrees when the step asks for rotated labels, and
                // otherwise sit upright under the tick.
                painter.translate(step.rotated_labels ? 9 : 1, pos + (step.rotated_labels ? -2 : 10));
                painter.rotate(step.rotated_labels ? 270 : 0);
                painter.drawText(0, 0, label);
                painter.restore();
            }
        }
    };
    draw_axis(true);
    draw_axis(false);
    // The corner square where both rulers meet is painted last, over the tick marks of both axes.
    painter.fillRect(0, 0, r, r, Qt::white);
}

image_window::image_window(tdocument document, QWidget* parent) : QMdiSubWindow(parent), document_(std::move(document))
{
    setObjectName("TForm2");
    setAttribute(Qt::WA_DeleteOnClose);
    // The document's stored zoom level sets the first zoom.
    mapping_.z = zoom_factor(document_.zoom_index);
    canvas_ = new tview_canvas(this);
    // The scroll bars are children of the canvas and are placed by hand in relayout, not by a
    // layout.
    horizontal_ = new QScrollBar(Qt::Horizontal, canvas_);
    vertical_ = new QScrollBar(Qt::Vertical, canvas_);
    horizontal_->setObjectName("ScrollBarx");
    vertical_->setObjectName("ScrollBary");
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        // Keys go to the view, where the arrows move the layer.
        bar->setFocusPolicy(Qt::NoFocus);
        // Steps are in view pixels, 5 for an arrow click and 100 for a page.
        bar->setSingleStep(5);
        bar->setPageStep(100);
        connect(bar, &QScrollBar::valueChanged, this, &image_window::scroll_moved);
    }
    setWidget(canvas_);
    airbrush_timer_.setInterval(airbrush_interval_ms);
    connect(&airbrush_timer_, &QTimer::timeout, this, &image_window::airbrush_tick);
    // Its shortcuts (Ctrl+W ...) would clash with the main window's commands.
    setSystemMenu(nullptr);
    setWindowTitle(caption());
}

image_window::~image_window() = default;

QString image_window::caption() const
{
    // The caption is the file name without its folders, the catalogue's "@ch_a" text and the zoom
    // in percent.
    return QFileInfo(QString::fromStdString(document_.file_name)).fileName() + catalogue_text("@ch_a") +
           QString::fromStdString(zoom_percent_text(document_.zoom_index)) + "%";
}

QImage image_window::view_image() const
{
    if (view_.empty())
        return {};
    // The QImage shares view_'s pixels without copying, so it is valid only until view_ is resized
    // or freed.
    return QImage(view_.bits(), view_.width(), view_.height(), qsizetype(view_.stride()), QImage::Format_RGB32);
}

QSize image_window::chrome_size() const
{
    // The window's frame and title plus the rulers, so that a client size can be turned into a
    // window size.
    return size() - widget()->size() + QSize(ruler_, ruler_);
}

QSize image_window::zoomed_client_size() const
{
    // Rounded to the nearest pixel: 101 pixels at zoom 1.5 give 152.
    return {int(std::lround(document_.width() * mapping_.z)), int(std::lround(document_.height() * mapping_.z))};
}

void image_window::relayout()
{
    // Resize events can come before the canvas exists; there is nothing to lay out then.
    if (!canvas_)
        return;
    layout_ = size_view(document_.width(), document_.height(), mapping_.z, canvas_->width(), canvas_->height(), ruler_,
                        mapping_);
    // The origin is clamped so the view does not pass the right or bottom edge; max comes last, so
    // a view wider than the image starts at 0: a width of 100 in a 300-pixel view at zoom 2 gives
    // min -50, then 0.
    mapping_.ox = std::min(mapping_.ox, float(document_.width() - layout_.view_width / mapping_.z));
    mapping_.oy = std::min(mapping_.oy, float(document_.height() - layout_.view_height / mapping_.z));
    mapping_.ox = std::max(mapping_.ox, 0.0f);
    mapping_.oy = std::max(mapping_.oy, 0.0f);
    {
        // Blocked so that setting ranges and values does not run scroll_moved, which would
        // recompute the origin from the whole-pixel bar positions.
        const QSignalBlocker block_h(horizontal_);
        const QSignalBlocker block_v(vertical_);
        horizontal_->setVisible(layout_.horizontal_bar);
        vertical_->setVisible(layout_.vertical_bar);
        horizontal_->setGeometry(ruler_, canvas_->height() - scroll_bar_thickness,
                                 canvas_->width() - ruler_ - (layout_.vertical_bar ? scroll_bar_thickness : 0),
                                 scroll_bar_thickness);
        vertical_->setGeometry(canvas_->width() - scroll_bar_thickness, ruler_, scroll_bar_thickness,
                               canvas_->height() - ruler_ - (layout_.horizontal_bar ? scroll_bar_thickness : 0));
        horizontal_->setRange(0, layout_.horizontal_range);
        vertical_->setRange(0, layout_.vertical_range);
        // Bar positions are the origin in view pixels, truncated toward zero.
        horizontal_->setValue(int(mapping_.ox * mapping_.z));
        vertical_->setValue(int(mapping_.oy * mapping_.z));
    }
    // The buffer takes the new view size before it is composited again.
    view_.set_size(layout_.view_width, layout_.view_height);
    recomposite_all();
    emit view_moved();
}

void image_window::scroll_moved()
{
    // The origin comes back from the bar position; an axis without a bar keeps origin 0.
    mapping_.ox = layout_.horizontal_bar
                      ? scroll_origin(horizontal_->value(), mapping_.z, document_.width(), layout_.view_width)
                      : 0.0f;
    mapping_.oy = layout_.vertical_bar
                      ? scroll_origin(vertical_->value(), mapping_.z, document_.height(), layout_.view_height)
                      : 0.0f;
    recomposite_all();
    emit view_moved();
}

void image_window::navigate_to(QPoint at)
{
    // The navigator's thumbnail size turns a click in it into a document origin and a matching bar
    // position for each axis.
    const tsize size = navigator_size(document_.width(), document_.height());
    const tnavigator_jump x =
        navigator_jump(at.x(), size.width, document_.width(), mapping_.z, layout_.view_width, layout_.horizontal_range);
    const tnavigator_jump y = navigator_jump(at.y(), size.height, document_.height(), mapping_.z, layout_.view_height,
                                             layout_.vertical_range);
    mapping_.ox = x.origin;
    mapping_.oy = y.origin;
    {
        // The bars take the new positions silently, because the origin is already set exactly and
        // the recomposite follows.
        const QSignalBlocker block_h(horizontal_);
        const QSignalBlocker block_v(vertical_);
        horizontal_->setValue(x.position);
        vertical_->setValue(y.position);
    }
    recomposite_all();
    emit view_moved();
}

tnavigator_view image_window::navigator_view() const
{
    return {mapping_.z, layout_, horizontal_->value(), vertical_->value()};
}

bool image_window::move_layer_by_key(const QKeyEvent& event)
{
    // Only the move tool nudges the layer; other tools let the key go on.
    if (!tools_ || tools_->state.current_tool != tool_id::move)
        return false;
    // Shift makes each press move 10 pixels instead of 1.
    const int step = event.modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint delta;
    switch (event.key()) {
    case Qt::Key_Left: delta = {-step, 0}; break;
    case Qt::Key_Right: delta = {step, 0}; break;
    case Qt::Key_Up: delta = {0, -step}; break;
    case Qt::Key_Down: delta = {0, step}; break;
    default: return false;
    }
    // The nudge is not a history step of its own.
    ttool_result moved;
    // Only the dirty area is set, with no history key, so show_tool_result records nothing for the
    // nudge.
    moved.dirty = nudge_current_layer(document_, delta.x(), delta.y());
    show_tool_result(moved, {});
    return true;
}

bool image_window::drag_layer_copy(const QMouseEvent& event, QPoint at)
{
    if (!tools_ || tools_->state.current_tool != tool_id::move)
        return false;
    // A right press with the move tool marks where a layer drag may start, in view pixels.
    if (event.type() == QEvent::MouseButtonPress && event.button() == Qt::RightButton) {
        layer_drag_from_ = at;
        return true;
    }
    // Without a start point, or once the right button is up, the drag is forgotten; the event is
    // used only when it concerns the right button.
    if (!layer_drag_from_ || !(event.buttons() & Qt::RightButton)) {
        layer_drag_from_.reset();
        return event.button() == Qt::RightButton;
    }
    // The drag starts only once the pointer has moved the desktop's drag distance, measured as dx
    // + dy.
    if (event.type() == QEvent::MouseMove &&
        (at - *layer_drag_from_).manhattanLength() >= QApplication::startDragDistance()) {
        auto* drag = new QDrag(canvas_);
        auto* data = new QMimeData;
        data->setData(tview_canvas::layer_copy_type, {});
        drag->setMimeData(data);
        // exec blocks until the drop; drop_layer_copy runs inside it while layer_drag_from_ is
        // still set, so the reset must come after it.
        drag->exec(Qt::CopyAction);
        layer_drag_from_.reset();
    }
    return true;
}

void image_window::drop_layer_copy(const image_window& source, QPoint at)
{
    // A drop whose source has no drag start or no layers adds nothing.
    if (!source.layer_drag_from_ || source.document_.layers.empty())
        return;
    // The drop point less the grab point, so the layer keeps the pixel it was grabbed by under the
    // pointer.
    const QPoint corner = at - *source.layer_drag_from_;
    // The source's current layer is copied whole, fully opaque and in normal mode, under the
    // catalogue's new-layer name.
    add_layer(document_, source.document_.current_layer_record().bitmap, translate("@ch_new_layer"), 255, corner.x(),
              corner.y(), normal);
    // The document is marked changed; no history step is recorded for the drop.
    document_.modified = 1;
    recomposite_all();
    emit layers_changed();
    // The window that took the drop becomes the active one.
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
}

void image_window::recomposite(const trect& area)
{
    if (view_.empty())
        return;
    // area is in document pixels; only that part of the buffer is composited again, but the whole
    // view is repainted.
    composite_dirty(document_, view_, mapping_, area);
    canvas_->update(layout_.view_left, layout_.view_top, layout_.view_width, layout_.view_height);
}

void image_window::recomposite_all()
{
    // Without a view buffer the canvas is still repainted, so its margins and frame lines show.
    if (view_.empty()) {
        canvas_->update();
        return;
    }
    velmora::recomposite_all(document_, view_, mapping_);
    canvas_->update();
}

void image_window::show_frame(std::optional<trect> area)
{
    frame_ = area;
    canvas_->update();
}

void image_window::draw_ants(std::int32_t phase)
{
    if (view_.empty())
        return;
    // The ants are drawn into view_ itself; only the rectangle they touched is repainted.
    const trect painted = draw_marching_ants(document_.outline.view_points, phase, mapping_, view_);
    if (!painted.empty())
        canvas_->update(layout_.view_left + painted.left, layout_.view_top + painted.top, painted.right - painted.left,
                        painted.bottom - painted.top);
}

void image_window::pointer_event(const QMouseEvent& event, tpointer_phase phase)
{
    if (!tools_)
        return;
    // A pan in progress, or starting, takes the event before the tools see it.
    if (pan_view(event, phase))
        return;
    const QPoint at = event.position().toPoint() - view_origin();
    // Inside the view means within the view's width and height, counted from its top-left corner.
    const bool inside = at.x() >= 0 && at.y() >= 0 && at.x() < layout_.view_width && at.y() < layout_.view_height;
    if (drag_layer_copy(event, at))
        return;
    // Strokes follow the pointer beyond the view; they start only on it.
    if (phase == tpointer_phase::press && !inside)
        return;
    // A move reports every button held; a press or release reports only the button that changed.
    const tpointer_event pointer{{at.x(), at.y()},
                                 tool_buttons(phase == tpointer_phase::move ? event.buttons() : event.button()),
                                 tool_modifiers(event.modifiers())};
    // The realtime dab is drawn into view_, so it is removed before a press lets the tool change
    // the view.
    if (phase == tpointer_phase::press)
        clear_brush_preview();
    try {
        const ttool_view view{mapping_, &view_};
        // Moves never show the busy cursor; presses and releases do only for tools that report
        // long work.
        std::optional<tbusy_cursor> busy;
        if (phase != tpointer_phase::move && tools_->works_long())
            busy.emplace();
        ttool_result result;
        if (phase == tpointer_phase::press)
            result = tools_->press(document_, view, pointer);
        else if (phase == tpointer_phase::move)
            result = tools_->move(document_, view, pointer);
        else
            result = tools_->release(document_, view, pointer);
        // The pointer position goes along so that a zoom the tool asks for centres on it.
        show_tool_result(result, at);
    } catch (const velmora_error& error) {
        // A refused tool step only warns; the document keeps what the tool had done before it
        // threw.
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text(error.key()));
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
    // The timer follows the tool's airbrush state after every event, a failed one included.
    if (tools_->state.airbrush_running)
        airbrush_timer_.start();
    else
        airbrush_timer_.stop();
    // Inside the view the tool's cursor and brush preview follow the pointer; outside them the
    // default cursor shows and previews go.
    if (inside) {
        show_tool_cursor(event.modifiers());
        show_brush_preview(at, event.buttons() != Qt::NoButton);
    } else {
        canvas_->unsetCursor();
        clear_brush_preview();
    }
}

void image_window::escape_tool()
{
    if (tools_)
        show_tool_result(tools_->escape(document_, {mapping_, &view_}), {});
}

void image_window::airbrush_tick()
{
    // A tick left over after the airbrush stopped just ends the timer.
    if (!tools_ || !tools_->state.airbrush_running) {
        airbrush_timer_.stop();
        return;
    }
    try {
        show_tool_result(tools_->airbrush_tick(document_, {mapping_, &view_}), {});
    } catch (const std::bad_alloc&) {
        // The timer stops before the message box, so ticks do not pile up warnings behind it.
        airbrush_timer_.stop();
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
}

void image_window::show_tool_result(const ttool_result& result, QPoint at)
{
    if (!result.dirty.empty() && !view_.empty()) {
        composite_dirty(document_, view_, mapping_, result.dirty);
        // The dirty document area becomes view pixels, rounded outward: at zoom 0.5 with origin 0,
        // columns 12 to 15 become 6 to 8.
        update_view_area({int(std::floor(mapping_.z * (result.dirty.left - mapping_.ox))),
                          int(std::floor(mapping_.z * (result.dirty.top - mapping_.oy))),
                          int(std::ceil(mapping_.z * (result.dirty.right - mapping_.ox))),
                          int(std::ceil(mapping_.z * (result.dirty.bottom - mapping_.oy)))});
    }
    if (result.preview_changed)
        canvas_->update(layout_.view_left, layout_.view_top, layout_.view_width, layout_.view_height);
    // The ants stop before the history step and the message, and restart only after both.
    if (result.stop_ants)
        emit ants_requested(false);
    if (!result.history_key.empty())
        record(translate(result.history_key));
    if (result.ants_frame)
        emit ants_frame_requested();
    if (!result.message_key.empty())
        QMessageBox::information(this, catalogue_text("@ch_information"), catalogue_text(result.message_key));
    if (result.restart_ants)
        emit ants_requested(true);
    if (result.foreground_changed || result.background_changed)
        emit colours_changed();
    // A zoom index other than 0 is a level the tool asks for, centred on the pointer.
    if (result.zoom_index != 0)
        set_zoom(result.zoom_index, QPointF(at));
    if (result.options_changed)
        emit tool_options_changed();
    if (result.open_text_window)
        emit text_window_requested();
    // While the clone tool has a source, every result moves its marker.
    if (tools_ && tools_->state.current_tool == tool_id::clone && tools_->state.clone.source_document)
        emit clone_marker_moved();
}

void image_window::update_view_area(const trect& area)
{
    // One pixel of margin on each side covers drawing that reaches just past the area.
    canvas_->update(QRect(layout_.view_left + area.left - 1, layout_.view_top + area.top - 1,
                          area.right - area.left + 2, area.bottom - area.top + 2));
}

void image_window::show_tool_cursor(Qt::KeyboardModifiers modifiers)
{
    if (!tools_)
        return;
    // The tool gives no cursor name while its classic brush outline stands in for the cursor.
    const std::string_view name = tools_->cursor(tool_modifiers(modifiers));
    // The brush tools in the classic mode show the brush's outline instead of a cursor.
    const ttool_info* info = find_tool_info(tools_->state.current_tool);
    brush_outline_ =
        name.empty() && tools_->state.classic_preview && info && info->brush_panel && ttool_editor::available(info->id);
    // A blank cursor, so that only the outline marks the pointer.
    canvas_->setCursor(brush_outline_ ? QCursor(Qt::BlankCursor) : program_cursor(name));
}

// The classic outline follows the pointer; the realtime dab shows under it
// while no button is held.
void image_window::show_brush_preview(QPoint at, bool button_held)
{
    if (brush_outline_) {
        // Both the old and the new outline places are repainted, 2 pixels beyond the radius.
        const int reach = classic_preview_radius(tools_->state.brush_shape, mapping_.z) + 2;
        for (const std::optional<QPoint>& centre : {outline_at_, std::optional<QPoint>(at)})
            if (centre)
                update_view_area({centre->x() - reach, centre->y() - reach, centre->x() + reach, centre->y() + reach});
        outline_at_ = at;
    }
    const ttool_info* info = find_tool_info(tools_->state.current_tool);
    // The dab shows only with the realtime preview on, no button held, a brush tool the editor
    // offers, a brush shape and a view buffer.
    if (!tools_->state.realtime_preview || button_held || !info || !info->brush_panel ||
        !ttool_editor::available(info->id) || tools_->state.brush_shape.empty() || view_.empty())
        return;
    // The previous dab goes first, so only one is ever drawn into view_.
    clear_brush_preview();
    // The returned rectangle, in view pixels, is what the dab covers, kept to remove it later.
    realtime_preview_ = draw_realtime_preview(view_, tools_->state.brush_shape, tools_->state.brush.opacity,
                                              tools_->state.foreground, at.x(), at.y(), mapping_.z);
    update_view_area(realtime_preview_);
}

void image_window::clear_brush_preview()
{
    if (outline_at_) {
        // Without a tool editor there is no brush radius, so only the outline's centre area is
        // repainted.
        const int reach = tools_ ? classic_preview_radius(tools_->state.brush_shape, mapping_.z) + 2 : 0;
        update_view_area(
            {outline_at_->x() - reach, outline_at_->y() - reach, outline_at_->x() + reach, outline_at_->y() + reach});
        outline_at_.reset();
    }
    if (realtime_preview_.empty() || view_.empty())
        return;
    // The area under the dab is composited again from the document, which removes the dab from
    // view_.
    composite_view(document_, view_, mapping_, view_to_image_area(realtime_preview_, mapping_.z));
    update_view_area(realtime_preview_);
    realtime_preview_ = {};
}

bool image_window::recording() const
{
    // True only when recording_state reports recording as not turned off.
    return recording_state(document_, stored_undo_settings()) == recording_off::no;
}

void image_window::record(const std::string& name)
{
    // Every new step goes through the stored undo settings and is announced for the history
    // palette.
    history_.record_action(document_, name, stored_undo_settings());
    emit history_changed();
}

void image_window::load_history_entry(const std::function<thistory_change()>& step)
{
    try {
        thistory_change change;
        {
            // The busy cursor covers only the history step and is gone before any warning.
            const tbusy_cursor busy;
            change = step();
        }
        // A size change (an undone crop) needs the view laid out again.
        if (change.size_changed)
            relayout();
        else
            recomposite_all();
    } catch (const velmora_error& error) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text(error.key()));
    }
    // The history palette is told even after a failed step, so it shows where the history now
    // stands.
    emit history_changed();
}

void image_window::undo()
{
    load_history_entry([this] { return history_.undo_action(document_); });
}

void image_window::redo()
{
    load_history_entry([this] { return history_.redo_action(document_); });
}

void image_window::go_to(std::int32_t entry)
{
    // Going to the entry already current does nothing.
    if (entry == history_.position())
        return;
    load_history_entry([this, entry] { return history_.go_to_entry(document_, entry); });
}

void image_window::set_zoom(int zoom_index)
{
    // Keyboard and menu zooms keep the view's centre in place.
    set_zoom(zoom_index, QPointF(layout_.view_width / 2.0, layout_.view_height / 2.0));
}

void image_window::set_zoom(int zoom_index, QPointF focus)
{
    apply_zoom(zoom_index, [&](double previous) {
        // Each axis gets an origin computed from the zoom before and after, so that the focus
        // point stays put.
        mapping_.ox = zoom_origin(mapping_.ox, document_.width(), canvas_->width(), layout_.view_width, focus.x(),
                                  previous, mapping_.z);
        mapping_.oy = zoom_origin(mapping_.oy, document_.height(), canvas_->height(), layout_.view_height, focus.y(),
                                  previous, mapping_.z);
    });
}

void image_window::zoom_at(int zoom_index, QPointF pointer)
{
    apply_zoom(zoom_index, [&](double previous) {
        mapping_.ox =
            pointer_zoom_origin(mapping_.ox, document_.width(), layout_.view_width, pointer.x(), previous, mapping_.z);
        mapping_.oy = pointer_zoom_origin(mapping_.oy, document_.height(), layout_.view_height, pointer.y(), previous,
                                          mapping_.z);
    });
}

void image_window::fit_to_window()
{
    // The rulers are left out of the space the image has to fit in.
    set_zoom_centred(
        zoom_to_fit(document_.width(), document_.height(), canvas_->width() - ruler_, canvas_->height() - ruler_));
}

// Ctrl and the wheel zoom around the pointer, a notch a level; otherwise the
// wheel scrolls, sideways with Shift.
void image_window::wheel(const QWheelEvent& event)
{
    const QPoint notches = event.angleDelta(); // 120 a notch
    if (event.modifiers() & Qt::ControlModifier) {
        // One level per event, whatever its number of notches; a purely horizontal wheel does
        // nothing while Ctrl is held.
        if (notches.y() != 0)
            zoom_at(document_.zoom_index + (notches.y() > 0 ? 1 : -1), event.position() - QPointF(view_origin()));
        return;
    }
    const bool sideways = event.modifiers() & Qt::ShiftModifier;
    // With Shift, a wheel that reports no sideways turn scrolls sideways by its vertical turn.
    const int across = sideways ? (notches.x() != 0 ? notches.x() : notches.y()) : notches.x();
    const int down = sideways ? 0 : notches.y();
    // With 3 lines a notch, a notch scrolls 48 view pixels; turning down gives a negative delta
    // and so a larger bar value.
    const int pixels_a_notch = QApplication::wheelScrollLines() * 16;
    // These setValue calls are not blocked, so scroll_moved recomputes the origin and
    // recomposites.
    horizontal_->setValue(horizontal_->value() - across * pixels_a_notch / 120);
    vertical_->setValue(vertical_->value() - down * pixels_a_notch / 120);
}

void image_window::hold_space(bool held)
{
    space_held_ = held;
    // The open hand shows only between pans; during a pan the closed hand stays, and releasing
    // Space there changes nothing until the pan ends.
    if (held && !pan_from_)
        canvas_->setCursor(Qt::OpenHandCursor);
    else if (!held && !pan_from_)
        show_tool_cursor(QApplication::keyboardModifiers());
}

// The middle button, or the left one while Space is held, drags the image
// under the pointer; the tools do not see that drag.
bool image_window::pan_view(const QMouseEvent& event, tpointer_phase phase)
{
    // Measured in screen pixels from the press.
    const QPoint at = event.globalPosition().toPoint();
    if (phase == tpointer_phase::press &&
        (event.button() == Qt::MiddleButton || (space_held_ && event.button() == Qt::LeftButton))) {
        pan_from_ = at;
        // The bar values at the press; each move sets them back by the pointer's travel, so
        // dragging 30 pixels right scrolls 30 pixels left.
        pan_scroll_ = {horizontal_->value(), vertical_->value()};
        canvas_->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (!pan_from_)
        return false;
    horizontal_->setValue(pan_scroll_.x() - (at.x() - pan_from_->x()));
    vertical_->setValue(pan_scroll_.y() - (at.y() - pan_from_->y()));
    if (phase == tpointer_phase::release) {
        pan_from_.reset();
        // When the pan ends, the open hand comes back if Space is still held, and the tool's
        // cursor otherwise.
        hold_space(space_held_);
    }
    return true;
}

void image_window::set_zoom_centred(int zoom_index)
{
    apply_zoom(zoom_index, [this](double) {
        // Both origins come from the document size and new zoom alone, ignoring the previous zoom.
        mapping_.ox = slider_origin(document_.width(), mapping_.z);
        mapping_.oy = slider_origin(document_.height(), mapping_.z);
    });
}

void image_window::apply_zoom(int zoom_index, const std::function<void(double previous)>& place_origin)
{
    // A level outside the supported range leaves everything as it was.
    if (zoom_index < zoom_index_min || zoom_index > zoom_index_max)
        return;
    // The old factor is handed to place_origin so it can keep a point fixed across the change.
    const double previous = mapping_.z;
    document_.zoom_index = zoom_index;
    mapping_.z = zoom_factor(zoom_index);
    // The selection outline in view coordinates is derived again for the new zoom.
    derive_view_outline(document_);
    place_origin(previous);
    // The window is resized before relayout, which then lays out for the new size.
    if (tools_ && tools_->state.zoom_resizes_window)
        fit_window_to_zoom();
    relayout();
    // The title shows the new zoom percent.
    setWindowTitle(caption());
    emit zoom_changed();
}

// The zoom tool's "Resize window": along each axis where the zoomed image is
// narrower than the workspace, the window takes the image's zoomed size.
void image_window::fit_window_to_zoom()
{
    const QMdiArea* area = mdiArea();
    if (!area)
        return;
    const QSize extra = chrome_size();
    const QSize image = zoomed_client_size();
    const QSize workspace = area->viewport()->size();
    // Each axis is decided alone; an axis where the image is as wide as the workspace keeps its
    // size.
    resize(image.width() < workspace.width() ? image.width() + extra.width() : width(),
           image.height() < workspace.height() ? image.height() + extra.height() : height());
}

void image_window::set_rulers_visible(bool visible)
{
    // The window's change in size: +20 when showing, -20 when hiding, 0 when nothing changes.
    const int change = (visible ? ruler_thickness : 0) - ruler_;
    ruler_ = visible ? ruler_thickness : 0;
    // The unit is read again each time; 1 means inches, anything else centimetres.
    ruler_in_inches_ = read_int("language", "unit", 0) == 1;
    // A view that fits keeps fitting: the window grows or shrinks by the rulers.
    if (change != 0 && !layout_.horizontal_bar && !layout_.vertical_bar && isVisible())
        resize(size() + QSize(change, change));
    relayout();
}

void image_window::closeEvent(QCloseEvent* event)
{
    if (document_.modified) {
        // The question shows the document's file name in lower case.
        const QString name = QString::fromStdString(document_.file_name).toLower();
        const QString question =
            QString::fromStdString(fill_placeholders(translate("@ch_save_before_closing"), {name.toStdString()}));
        const auto answer =
            QMessageBox::question(this, catalogue_text("@ch_warning"), question,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // A failed or cancelled save keeps the window open.
        const bool saved = answer == QMessageBox::Yes && save_before_closing && save_before_closing(*this);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !saved)) {
            event->ignore();
            return;
        }
    }
    // The base class runs only once no save is pending or the answer allows closing.
    QMdiSubWindow::closeEvent(event);
    // The clone's origin may have been taken here.
    if (event->isAccepted() && tools_)
        tools_->forget_document(document_);
}

} // namespace velmora
