/*
 * The layers palette is a column holding the blend-mode list, the opacity slider and label, and
 * the preserve-transparency box. Below them are a scrolling area of hand-painted layer rows, then
 * action buttons and the current layer's mask thumbnail. It follows one image_window set by
 * show_image. rebuild_layers_palette refreshes the thumbnails and controls, but only while the
 * palette is visible; showEvent catches up on skipped rebuilds. Row 0, the bottom layer, is drawn
 * last at the bottom, and the per-layer controls are disabled for it. Edits either run document
 * commands directly or emit command_requested with a handler name. The row and mask widgets call
 * back into the palette's public methods.
 */
#include "app/document/layers_palette.h"

#include "app/common/busy_cursor.h"
#include "app/common/cursors.h"
#include "app/common/translation.h"
#include "app/document/document_commands.h"
#include "app/document/image_window.h"
#include "core/document/blend.h"
#include "core/document/layer_operations.h"
#include "core/document/rounding.h"
#include "core/shell/catalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Wraps a thumbnail without copying; the picture must outlive the image.
QImage picture_image(const Tfbitmap& picture)
{
    // The pixel layout must match Format_ARGB32. The wrapper is used only within one paint call,
    // while the thumbnail it points into still exists.
    return QImage(picture.bits(), picture.width(), picture.height(), int(picture.stride()), QImage::Format_ARGB32);
}

// The buttons' glyphs, drawn rather than shipped: a page, two pages, a cross
// and a framed disc.
QIcon glyph(int kind)
{
    // The kind numbers follow the button calls in the constructor: 0 for new, 1 for duplicate, 2
    // for delete and anything else for the mask button.
    return QIcon(drawn_picture(16, [kind](QPainter& painter) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        switch (kind) {
        // The half-pixel coordinates put the 1-pixel pen on pixel centres, so outlines stay one
        // pixel wide.
        case 0: painter.drawRect(QRectF(3.5, 1.5, 10, 13)); break;
        case 1:
            painter.drawRect(QRectF(1.5, 1.5, 9, 11));
            painter.drawRect(QRectF(5.5, 4.5, 9, 11));
            break;
        case 2:
            painter.setPen(QPen(QColor(160, 0, 0), 2));
            painter.drawLine(QPointF(3, 3), QPointF(12, 12));
            painter.drawLine(QPointF(12, 3), QPointF(3, 12));
            break;
        default:
            painter.drawRect(QRectF(1.5, 1.5, 13, 13));
            painter.setBrush(Qt::black);
            painter.drawEllipse(QPointF(8, 8), 4, 4);
        }
    }));
}

} // namespace

void fill_blend_modes(QComboBox* list)
{
    // Clearing first lets the list be refilled without duplicates; each item's index is the
    // position of its row in blend_modes.
    list->clear();
    for (const tblend_mode_row& mode : blend_modes)
        list->addItem(catalogue_text(mode.caption_key));
}

// The rows: painted rather than built from widgets, so that a rebuild of
// many layers costs a repaint. Presses select, toggle visibility, open the
// pop-up menu or start a drag.
class tlayer_rows : public QWidget {
public:
    explicit tlayer_rows(tlayers_palette* palette) : QWidget(palette), palette_(palette)
    {
        setObjectName("layer_rows");
        // Without tracking, mouseMoveEvent arrives only while a button is held, which is all the
        // drag logic needs.
        setMouseTracking(false);
    }

    // Thumbnails of every layer (and the mask), taken from the document.
    void rebuild()
    {
        // Thumbnails are indexed like document layers: entry i belongs to layer i.
        thumbnails_.clear();
        const image_window* image = palette_->image();
        if (image)
            for (std::size_t i = 0; i < image->document().layers.size(); ++i)
                thumbnails_.push_back(layer_thumbnail(image->document(), std::int32_t(i)));
        // Rows sit at a 31-pixel pitch plus one pixel, so 3 layers need 94 pixels; an empty
        // palette still asks for 1 pixel.
        setMinimumHeight(std::max<int>(1, int(thumbnails_.size()) * 31 + 1));
        update();
    }

    std::int32_t row_at(int y) const
    {
        const int count = int(thumbnails_.size());
        if (count == 0 || y < 0)
            return -1;
        // The highest layer index is drawn at the top. A y below the last row clamps to the bottom
        // row. With 3 layers, y = 40 gives from_top 1, which is row 1, and y = 200 clamps to
        // from_top 2, which is row 0.
        const int from_top = std::min(y / 31, count - 1);
        return count - from_top - 1;
    }
    // This is the inverse of row_at: with 3 layers, row 2 starts at 0 and row 0 starts at 62.
    int row_top(std::int32_t row) const { return (int(thumbnails_.size()) - row - 1) * 31; }
    // The 16×16 visibility box sits 3 pixels in from the left and is centred vertically in the
    // row.
    static QRect visibility_box(int top) { return {3, top + (tlayers_palette::row_height - 16) / 2, 16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const image_window* image = palette_->image();
        if (!image)
            return;
        const tdocument& doc = image->document();
        QPainter painter(this);
        const int width = this->width() - 5;
        // The loop stops at the shorter list, because the layers can change before the next
        // rebuild refreshes the thumbnails.
        for (std::size_t i = 0; i < thumbnails_.size() && i < doc.layers.size(); ++i) {
            const auto row = std::int32_t(i);
            const tcalque& layer = *doc.layers[i];
            const int top = row_top(row);
            const QRect area(0, top, width, tlayers_palette::row_height);
            const bool current = row == doc.current_layer;
            QColor background = palette().color(QPalette::Window);
            QColor ink = palette().color(QPalette::WindowText);
            // While the mask is being edited, the current row loses the highlight and turns grey
            // like selected rows; the mask thumbnail takes the highlight instead.
            if (current && !doc.mask_editing) {
                background = palette().color(QPalette::Highlight);
                ink = Qt::white;
            } else if (layer.selected || current) {
                background = QColor(0x80, 0x80, 0x80);
                ink = Qt::black;
            }
            painter.fillRect(area, background);
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawRect(area.adjusted(0, 0, -1, -1));
            // The bottom layer gets no visibility box, matching the press, tooltip and
            // toggle_visibility code, which all ignore row 0.
            if (row > 0) {
                const QRect box = visibility_box(top);
                painter.fillRect(box, QColor(0xC0, 0xC0, 0xC0));
                painter.setPen(Qt::black);
                painter.drawRect(box.adjusted(0, 0, -1, -1));
                if (layer.visible) {
                    // These two lines draw a tick for a visible layer.
                    painter.drawLine(box.left() + 3, box.top() + 8, box.left() + 6, box.top() + 11);
                    painter.drawLine(box.left() + 6, box.top() + 11, box.left() + 12, box.top() + 4);
                }
            }
            const Tfbitmap& thumbnail = thumbnails_[i];
            const int thumbnail_top = top + (tlayers_palette::row_height - thumbnail.height()) / 2;
            // The thumbnail starts at x = 25, right after the visibility box, and is centred
            // vertically in the row.
            painter.drawImage(QPoint(25, thumbnail_top), picture_image(thumbnail));
            int text_right = area.right() - 4;
            // Text layers get a bold "T" at the right edge, and the name's rectangle is shortened
            // to end before it.
            if (layer.text.is_text) {
                const QRect mark(area.right() - 20, top + 7, 16, 18);
                painter.setPen(ink);
                QFont bold = font();
                bold.setBold(true);
                painter.setFont(bold);
                painter.drawText(mark, Qt::AlignCenter, QStringLiteral("T"));
                painter.setFont(font());
                text_right = mark.left() - 2;
            }
            painter.setPen(ink);
            // The name starts at x = 65, past the thumbnail column, and its width shrinks with
            // text_right.
            painter.drawText(QRect(25 + 34 + 6, top, text_right - 65, tlayers_palette::row_height),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(layer.name) + "  ");
        }
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const std::int32_t row = row_at(help->pos().y());
            // A tooltip appears only over an upper row's visibility box. Returning true keeps the
            // default tooltip handling from running anywhere else.
            if (row > 0 && visibility_box(row_top(row)).contains(help->pos()))
                QToolTip::showText(help->globalPos(), catalogue_text("@ch_visibility_on_off"), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const std::int32_t row = row_at(event->position().toPoint().y());
        if (row < 0 || !palette_->image())
            return;
        // The press position and row are kept as the starting point for a possible drag.
        press_ = event->position().toPoint();
        pressed_row_ = row;
        dragging_ = false;
        if (event->button() == Qt::LeftButton) {
            // A click on the box toggles visibility and clears pressed_row_, so the same press
            // cannot turn into a drag.
            if (row > 0 && visibility_box(row_top(row)).contains(press_)) {
                pressed_row_ = -1;
                palette_->toggle_visibility(row);
                return;
            }
            // With Ctrl held, select_layer_row only toggles multi-selection and the current layer
            // stays the same.
            palette_->select_layer_row(row, event->modifiers() & Qt::ControlModifier);
        } else if (event->button() == Qt::RightButton) {
            // A right click selects the row plainly and opens a freshly built menu; clearing
            // pressed_row_ rules out dragging.
            pressed_row_ = -1;
            palette_->select_layer_row(row, false);
            palette_->layer_menu()->popup(event->globalPosition().toPoint());
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Row 0 and cancelled presses (pressed_row_ of -1) never start a drag.
        if (pressed_row_ <= 0 || !(event->buttons() & Qt::LeftButton))
            return;
        const QPoint at = event->position().toPoint();
        // The pointer must move more than 5 pixels (Manhattan distance) before a drag starts;
        // after that every move updates the cursor.
        if (!dragging_ && (at - press_).manhattanLength() <= 5)
            return;
        dragging_ = true;
        const std::int32_t target = rect().contains(at) ? row_at(at.y()) : -1;
        if (target < 0) {
            setCursor(Qt::ArrowCursor);
            return;
        }
        // reorder_drop decides from the offset inside the target row whether the drop lands above
        // or below it; a negative index means the drop is refused.
        const treorder_drop drop =
            reorder_drop(pressed_row_, target, at.y() - row_top(target), tlayers_palette::row_height);
        if (drop.index < 0)
            setCursor(Qt::ForbiddenCursor);
        else
            setCursor(program_cursor(drop.below ? "INSERE_EN_DESSOUS" : "INSERE_AU_DESSUS"));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // State is reset before drop_row runs, because drop_row can rebuild the palette.
        const bool dropped = dragging_ && event->button() == Qt::LeftButton;
        const std::int32_t dragged = pressed_row_;
        dragging_ = false;
        pressed_row_ = -1;
        unsetCursor();
        if (dropped)
            palette_->drop_row(dragged, event->globalPosition().toPoint());
    }

private:
    tlayers_palette* palette_;
    std::vector<Tfbitmap> thumbnails_;
    QPoint press_;
    std::int32_t pressed_row_ = -1;
    bool dragging_ = false;
};

// The mask thumbnail: its panel takes the highlight colour while the mask is
// edited; a cross marks a disabled mask.
class tmask_thumbnail : public QWidget {
public:
    explicit tmask_thumbnail(tlayers_palette* palette) : QWidget(palette), palette_(palette)
    {
        setObjectName("mask_panel");
        setFixedSize(40, 32);
    }

    void rebuild()
    {
        const image_window* image = palette_->image();
        // With no image the picture is empty, and paintEvent then draws nothing.
        picture_ = image ? mask_thumbnail(image->document(), image->document().current_layer) : Tfbitmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const image_window* image = palette_->image();
        if (!image || picture_.empty())
            return;
        const tdocument& doc = image->document();
        const tcalque& layer = doc.current_layer_record();
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(doc.mask_editing ? QPalette::Highlight : QPalette::Window));
        const QPoint corner((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
        painter.drawImage(corner, picture_image(picture_));
        // A cross marks a disabled mask. Over an existing mask it is XORed in white so it shows
        // against any thumbnail colours; otherwise it is drawn in black.
        if (!layer.mask_enabled) {
            const QRect area(corner, QSize(picture_.width(), picture_.height()));
            if (layer.mask) {
                painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                painter.setPen(Qt::white);
            } else {
                painter.setPen(Qt::black);
            }
            painter.drawLine(area.topLeft(), area.bottomRight());
            painter.drawLine(area.topRight(), area.bottomLeft());
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // A left click enters mask editing, and a right click opens the mask menu.
        if (event->button() == Qt::LeftButton)
            palette_->edit_mask();
        else if (event->button() == Qt::RightButton)
            palette_->mask_menu()->popup(event->globalPosition().toPoint());
    }

private:
    tlayers_palette* palette_;
    Tfbitmap picture_;
};

// The opacity slider: a click jumps to the clicked value, and `committed`
// fires once the mouse button or key is released.
class topacity_slider : public QSlider {
public:
    // committed is called with no check, so it must be assigned before the slider receives any
    // input; the palette does this at construction.
    std::function<void()> committed;

    explicit topacity_slider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
    {
        setObjectName("trackbar1");
        setRange(0, 255);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && width() > 0)
            setValue(int(round_half_even((long double)event->position().x() / width() * 255)));
        QSlider::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base handler runs first, so committed sees the final value.
        QSlider::mouseReleaseEvent(event);
        committed();
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        QSlider::keyReleaseEvent(event);
        committed();
    }
};

tlayers_palette::tlayers_palette(QWidget* parent) : QWidget(parent)
{
    setObjectName("layers_palette");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(3);

    auto* mode_row = new QHBoxLayout;
    blend_mode_ = new QComboBox(this);
    blend_mode_->setObjectName("blendmode");
    fill_blend_modes(blend_mode_);
    // activated fires only for user choices, so the setCurrentIndex call in load_controls runs no
    // command.
    connect(blend_mode_, &QComboBox::activated, this, &tlayers_palette::set_blend_mode);
    mode_row->addWidget(blend_mode_, 1);
    column->addLayout(mode_row);

    auto* opacity_row = new QHBoxLayout;
    opacity_label_ = new QLabel(this);
    opacity_label_->setObjectName("opacity_label");
    opacity_ = new topacity_slider(this);
    // Opacity is handled in two steps: valueChanged previews each value directly on the layer, and
    // committed records one command when the user lets go.
    opacity_->committed = [this] { commit_opacity(); };
    connect(opacity_, &QSlider::valueChanged, this, &tlayers_palette::set_opacity);
    opacity_row->addWidget(opacity_label_);
    opacity_row->addWidget(opacity_, 1);
    column->addLayout(opacity_row);

    preserve_ = new QCheckBox("Preserve Transparency", this);
    preserve_->setObjectName("CheckBox4");
    // clicked is used because, unlike toggled, it does not fire for setChecked in load_controls.
    connect(preserve_, &QCheckBox::clicked, this, &tlayers_palette::set_preserve_transparency);
    column->addWidget(preserve_);

    rows_ = new tlayer_rows(this);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(rows_);
    // The scroll area resizes the row widget, and the row widget's minimum height from rebuild
    // produces the vertical scrollbar.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const char* hint, int kind) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(glyph(kind));
        b->setAutoRaise(true);
        buttons->addWidget(b);
        return b;
    };
    new_button_ = button("ToolbarButton971", "Create a new layer", 0);
    duplicate_button_ = button("ToolbarButton9712", "Duplicate the current layer", 1);
    mask_button_ = button("creemaskbutton", "Create layer mask", 3);
    delete_button_ = button("ToolbarButton9711", "Delete the current layer", 2);
    buttons->addStretch(1);
    mask_ = new tmask_thumbnail(this);
    buttons->addWidget(mask_);
    column->addLayout(buttons);
    // New Layer runs its command here; the other buttons emit handler names for the owner of the
    // palette to run.
    connect(new_button_, &QToolButton::clicked, this, &tlayers_palette::new_layer);
    connect(duplicate_button_, &QToolButton::clicked, this,
            [this] { emit command_requested("ToolbarButton9712Click"); });
    connect(delete_button_, &QToolButton::clicked, this, [this] { emit command_requested("ToolbarButton9711Click"); });
    connect(mask_button_, &QToolButton::clicked, this, [this] { emit command_requested("CreateLayerMask1Click"); });
    apply_window_table(this, window_language(), "Form1");
    // This rebuild returns early if the palette is hidden at construction; showEvent repeats it.
    rebuild_layers_palette();
}

void tlayers_palette::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rebuilding on show catches up on every rebuild that was skipped while the palette was
    // hidden.
    rebuild_layers_palette();
}

void tlayers_palette::show_image(image_window* image)
{
    image_ = image;
    rebuild_layers_palette();
}

QString tlayers_palette::caption() const
{
    // An unsaved document, which has no file name, falls back to the plain caption. Otherwise the
    // base name drops only the last suffix, so "photo.tar.gz" becomes "photo.tar".
    if (!image_ || image_->document().file_name.empty())
        return catalogue_text("@ch_layers");
    return catalogue_text("@ch_layers_of") +
           QFileInfo(QString::fromStdString(image_->document().file_name)).completeBaseName();
}

void tlayers_palette::rebuild_layers_palette()
{
    // Hidden palettes skip the work, and showEvent rebuilds when they appear.
    if (!isVisible())
        return;
    tbusy_cursor busy;
    rows_->rebuild();
    load_controls();
    emit caption_changed();
}

void tlayers_palette::load_controls()
{
    // has_image needs a valid current layer, while upper further excludes the bottom layer.
    // Because of the && short-circuits, layer is dereferenced below only when upper is true.
    const bool has_image = image_ && image_->document().valid_layer(image_->document().current_layer);
    const tcalque* layer = has_image ? &image_->document().current_layer_record() : nullptr;
    const bool upper = has_image && image_->document().current_layer > 0;
    for (QWidget* control : std::initializer_list<QWidget*>{blend_mode_, opacity_label_, opacity_, preserve_})
        control->setEnabled(upper);
    new_button_->setEnabled(has_image);
    duplicate_button_->setEnabled(has_image);
    delete_button_->setEnabled(upper);
    mask_button_->setEnabled(upper && !layer->mask);
    // Blocking signals keeps loading values from calling set_opacity, which would write back to
    // the layer and recomposite.
    const QSignalBlocker block_mode(blend_mode_);
    const QSignalBlocker block_opacity(opacity_);
    // A stored mode outside the table falls back to normal.
    blend_mode_->setCurrentIndex(layer && layer->blend_mode < blend_mode_count ? int(layer->blend_mode) : int(normal));
    opacity_->setValue(layer ? layer->opacity : 255);
    // This value is the baseline that commit_opacity compares against, so simply loading a layer
    // records nothing.
    recorded_opacity_ = opacity_->value();
    opacity_label_->setText(QString::fromStdString(opacity_label(translate("@ch_opacity"), opacity_->value())));
    preserve_->setChecked(layer && layer->preserve_transparency);
    // The mask thumbnail is shown only for an upper layer that has a mask.
    mask_->setVisible(upper && layer->mask);
    mask_->rebuild();
}

void tlayers_palette::select_layer_row(std::int32_t row, bool ctrl)
{
    if (!image_ || !image_->document().valid_layer(row))
        return;
    tdocument& doc = image_->document();
    if (ctrl) {
        // Ctrl-selection flips the selected flag of other upper rows, and only while the current
        // layer is itself an upper one. It runs no command and leaves the controls as they are.
        if (row != doc.current_layer && row > 0 && doc.current_layer > 0)
            doc.layers[std::size_t(row)]->selected ^= 1;
    } else {
        // A plain click changes the current layer through the select-layer command and then
        // reloads the controls for that layer.
        run_document_command(*image_, "select-layer", {{"index", std::to_string(row)}}, this, trect{});
        load_controls();
    }
    rows_->update();
    emit current_layer_changed();
}

void tlayers_palette::edit_mask()
{
    // Mask editing needs an upper current layer with a mask. Both widgets repaint so the highlight
    // moves from the row to the thumbnail.
    if (!image_ || image_->document().current_layer <= 0 || !image_->document().current_layer_record().mask)
        return;
    image_->document().mask_editing = 1;
    rows_->update();
    mask_->update();
    emit current_layer_changed();
}

QAction* tlayers_palette::command_item(QMenu* menu, const char* name, const QString& caption, const char* handler,
                                       bool enabled)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setEnabled(enabled);
    // handler points at a string literal, so capturing the pointer stays valid for the menu's
    // lifetime.
    connect(action, &QAction::triggered, this, [this, handler] { emit command_requested(handler); });
    return action;
}

QMenu* tlayers_palette::layer_menu()
{
    auto* menu = new QMenu(this);
    // A new menu is built for each pop-up so that its states match the current layer; it is
    // deleted when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const tcalque* layer = image_ ? &image_->document().current_layer_record() : nullptr;
    const bool upper = layer && image_->document().current_layer > 0;
    command_item(menu, "PopupEditLayerText", "&Edit layer text...", "Editlayertext1Click", true)
        ->setVisible(layer && layer->text.is_text);
    // The duplicate and delete items copy their buttons' enabled state, which load_controls set.
    command_item(menu, "PopupDuplicateLayer", "Duplicate layer", "ToolbarButton9712Click",
                 duplicate_button_->isEnabled());
    command_item(menu, "PopupDeleteLayer", "Delete layer", "ToolbarButton9711Click", delete_button_->isEnabled());
    command_item(menu, "PopupLayerOptions", "Layer options...", "LayerOptions1Click", upper);
    command_item(menu, "PopupCreateMask", "Create layer mask", "CreateLayerMask1Click", upper && !layer->mask);
    // The caption switches between enable and disable according to the layer's mask_enabled flag.
    command_item(menu, "PopupDisableMask",
                 catalogue_text(layer && !layer->mask_enabled ? "@ch_enable_mask" : "@ch_disable_mask"),
                 "DisableLayerMask3Click", upper && layer->mask);
    command_item(menu, "PopupRemoveMask", "Remove layer mask", "RemoveLayerMask2Click", upper && layer->mask);
    apply_window_table(menu, window_language(), "Form1");
    return menu;
}

QMenu* tlayers_palette::mask_menu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const tcalque* layer = image_ ? &image_->document().current_layer_record() : nullptr;
    // The mask items are enabled only for an upper layer that has a mask.
    const bool with_mask = layer && image_->document().current_layer > 0 && layer->mask;
    command_item(menu, "PopupDisableMask",
                 catalogue_text(layer && !layer->mask_enabled ? "@ch_enable_mask" : "@ch_disable_mask"),
                 "DisableLayerMask3Click", with_mask);
    command_item(menu, "PopupRemoveMask", "Remove layer mask", "RemoveLayerMask2Click", with_mask);
    apply_window_table(menu, window_language(), "Form1");
    return menu;
}

void tlayers_palette::set_opacity(int opacity)
{
    if (!image_ || image_->document().current_layer <= 0)
        return;
    tcalque& layer = image_->document().current_layer_record();
    // The opacity is written straight to the layer without a command, and only the layer's
    // rectangle is recomposited; commit_opacity records the change later.
    layer.opacity = opacity;
    opacity_label_->setText(QString::fromStdString(opacity_label(translate("@ch_opacity"), opacity)));
    image_->recomposite(layer.rect());
}

void tlayers_palette::commit_opacity()
{
    // Only a net change is recorded: dragging 255 → 100 → 255 and releasing runs no command.
    if (!image_ || image_->document().current_layer <= 0 || opacity_->value() == recorded_opacity_)
        return;
    recorded_opacity_ = opacity_->value();
    // The slider has shown the opacity while it moved: nothing to repaint.
    run_document_command(*image_, "opacity", {{"value", std::to_string(recorded_opacity_)}}, this, trect{});
}

void tlayers_palette::set_blend_mode(int mode)
{
    if (!image_ || image_->document().current_layer <= 0)
        return;
    run_document_command(*image_, "blend-mode", {{"mode", std::to_string(mode)}}, this);
}

void tlayers_palette::set_preserve_transparency(bool preserve)
{
    if (!image_ || image_->document().current_layer <= 0)
        return;
    run_document_command(*image_, "preserve-transparency", {{"value", preserve ? "1" : "0"}}, this, trect{});
}

void tlayers_palette::toggle_visibility(std::int32_t row)
{
    // The bottom layer's visibility cannot be toggled.
    if (!image_ || row <= 0 || !image_->document().valid_layer(row))
        return;
    const tcalque& layer = *image_->document().layers[std::size_t(row)];
    run_document_command(*image_, "visibility",
                         {{"index", std::to_string(row)}, {"visible", layer.visible ? "0" : "1"}}, this, layer.rect());
    rows_->update();
}

void tlayers_palette::new_layer()
{
    if (!image_)
        return;
    run_document_command(*image_, "new-layer", {}, this);
    // A full rebuild refreshes the rows and controls for the added layer.
    rebuild_layers_palette();
}

void tlayers_palette::drop_row(std::int32_t dragged, QPoint global)
{
    if (!image_ || !image_->document().valid_layer(dragged))
        return;
    tdocument& doc = image_->document();
    // over tests whether the drop point, mapped into the widget's own coordinates, lies inside the
    // widget.
    const auto over = [&](const QWidget* widget) { return widget->rect().contains(widget->mapFromGlobal(global)); };
    if (over(delete_button_)) {
        // Delete acts on the current layer. The press selected the dragged row as current unless
        // Ctrl was held. A refused or failed delete leaves the palette untouched.
        if (doc.current_layer <= 0 || !run_document_command(*image_, "delete-layer", {}, this))
            return;
    } else if (over(duplicate_button_)) {
        // The copy of the layer is made by the copy-layer-on-top command.
        run_document_command(*image_, "copy-layer-on-top", {}, this);
    } else if (over(rows_)) {
        const QPoint at = rows_->mapFromGlobal(global);
        const std::int32_t target = rows_->row_at(at.y());
        const treorder_drop drop = reorder_drop(dragged, target, at.y() - rows_->row_top(target), row_height);
        // A drop outside any row, a refused position or a failed move changes nothing and skips
        // the rebuild.
        if (target < 0 || drop.index < 0 ||
            !run_document_command(*image_, "move-layer",
                                  {{"from", std::to_string(dragged)}, {"to", std::to_string(drop.index)}}, this))
            return;
    } else {
        // A drop anywhere else is ignored.
        return;
    }
    // The rebuild runs only after a delete, copy or move went ahead.
    rebuild_layers_palette();
}

} // namespace velmora
