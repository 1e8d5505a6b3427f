/*
 * Builds the colour-choosing panel and the two-swatch foreground/background widget. Both read and
 * write the tool editor's foreground and background colours. In tcolour_palette, every input (mode
 * buttons, edit boxes, slider strips, hue column, triangle, swatch grid) asks chooser_ for a
 * colour and passes it to take. take stores it as the editor's foreground, calls show_chooser to
 * redraw every box, strip and picture from chooser_, and emits foreground_changed. show_chooser
 * picks the stacked page from the mode, so it needs every widget built first. Grey colour mode
 * parks the user's mode and colours in kept_ until restore_colour_mode puts them back.
 */
#include "app/colour/colour_palette.h"

#include "app/colour/colour_picker_dialog.h"
#include "app/colour/picture_view.h"
#include "app/common/translation.h"
#include "core/document/error.h"
#include "core/shell/catalogue.h"
#include "core/tools/tool_editor.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace velmora {

namespace {

// Side in pixels of one swatch cell; cell_at divides by it and fit multiplies by it, so the two
// stay in step.
constexpr int cell_side = 10;
// Qt file-dialog filter shared by the load and save entries of the swatch menu.
constexpr const char* palette_filter = "*.BMP (*.BMP *.bmp)";

// The pictures' pages.
enum tpage { strips_page, triangle_page, swatches_page };

// The mode buttons from left to right, with their hints and short captions.
struct tmode_button {
    const char* name;
    tchooser_mode mode;
    const char* hint;
    const char* caption;
};
// Order here is the left-to-right order of the header; mode_buttons_ is filled by mode_index
// instead, so a button's slot there does not depend on its place in this table.
constexpr tmode_button mode_buttons[] = {
    {"FlatButton4", tchooser_mode::hsb_triangle, "HSB Color Model", "HSB"},
    {"FlatButton1", tchooser_mode::rgb, "RGB Color Model", "RGB"},
    {"FlatButton2", tchooser_mode::hsb_sliders, "HSB Color Model", "HSB"},
    {"FlatButton3", tchooser_mode::palette, "Color Palette", "Pal"},
    {"FlatButton9", tchooser_mode::greyscale, "Grayscale", "K"},
};

// Mode ids start at 1, as the header's note on mode_buttons_ says; this maps them to slots 0 to 4,
// so a mode whose value is 3 lands in slot 2.
std::size_t mode_index(tchooser_mode mode)
{
    return std::size_t(mode) - 1;
}

// Drawn twice in the same place by inverting, it would vanish: it shows on
// any colour.
void draw_ring_marker(QPainter& painter, tpoint at)
{
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(at.x, at.y), 3, 3);
    // Four two-pixel ticks sit just outside the ring of radius 3, one per side; with XOR they too
    // vanish on a second draw.
    painter.drawLine(at.x + 4, at.y, at.x + 5, at.y);
    painter.drawLine(at.x, at.y + 4, at.x, at.y + 5);
    painter.drawLine(at.x - 6, at.y, at.x - 5, at.y);
    painter.drawLine(at.x, at.y - 6, at.x, at.y - 5);
}

// Black outline around a white fill, used for the pointer arrows over the slider strips and the
// hue column.
void draw_arrow(QPainter& painter, QPolygon arrow)
{
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
}

} // namespace

// The swatches, one cell of 10 x 10 pixels per pixel of the palette bitmap;
// the part of the grid beyond the cells takes new swatches.
class tswatch_grid : public QWidget {
public:
    // Keeps a reference to the owner's swatches_ member, not a copy; load_swatches and
    // reset_swatches assign into that same object, so after fit() the grid paints the new cells.
    tswatch_grid(const tswatch_palette& swatches, QWidget* parent) : QWidget(parent), swatches_(swatches)
    {
        setObjectName("palette");
        setMouseTracking(true);
        fit();
    }

    // Both callbacks are called without an emptiness check, so they must be set before the first
    // click; build_pictures sets them right after construction.
    std::function<void(TColor)> on_swatch;
    std::function<void()> on_empty;

    // Only a minimum size is set, so inside a resizable scroll area the grid can grow past its
    // cells, and that extra area is where a click adds a swatch. For example, 16 columns and 8
    // rows give 160 x 80 pixels.
    void fit()
    {
        setMinimumSize(swatches_.columns() * cell_side, swatches_.rows() * cell_side);
        update();
    }

    // The cell under a point of the grid, if there is one.
    std::optional<tpoint> cell_at(QPoint at) const
    {
        // Checked before dividing because integer division truncates toward zero: x = -5 would
        // give column 0 and wrongly hit the first cell.
        if (at.x() < 0 || at.y() < 0)
            return std::nullopt;
        // A point (25, 13) gives cell (2, 1); it counts only if the palette has more than 2
        // columns and more than 1 row.
        const tpoint cell{at.x() / cell_side, at.y() / cell_side};
        if (cell.x >= swatches_.columns() || cell.y >= swatches_.rows())
            return std::nullopt;
        return cell;
    }

protected:
    // Repaints every cell whatever the exposed rectangle; the area past the cells gets no fill
    // here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (std::int32_t row = 0; row < swatches_.rows(); ++row)
            for (std::int32_t column = 0; column < swatches_.columns(); ++column) {
                const trgb c = split_color(swatches_.colour(column, row));
                painter.fillRect(column * cell_side, row * cell_side, cell_side, cell_side,
                                 QColor(c.red, c.green, c.blue));
            }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Mouse tracking is on, so this runs without a button held: a hand shows over a swatch, a
        // cross over the empty area that adds one.
        setCursor(cell_at(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::CrossCursor);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Any mouse button picks: on a cell the swatch colour goes to on_swatch, elsewhere
        // on_empty adds the current foreground.
        if (const std::optional<tpoint> cell = cell_at(event->position().toPoint()))
            on_swatch(swatches_.colour(cell->x, cell->y));
        else
            on_empty();
    }

private:
    const tswatch_palette& swatches_;
};

tcolour_palette::tcolour_palette(ttool_editor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), swatches_(default_swatch_palette())
{
    setObjectName("colour_palette");
    // Must be installed before build_header, which reaches it through layout() and appends the
    // header as the first row, above the body.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    build_header();
    auto* body = new QHBoxLayout;
    column->addLayout(body);
    build_pictures();
    body->addWidget(pictures_);
    build_boxes();
    body->addWidget(box_column_);
    column->addStretch();
    // The chooser is loaded with the editor's foreground before the first show_chooser, which
    // reads the mode and every box value from chooser_ and touches all the widgets built above.
    chooser_.show(editor_.state.foreground);
    show_chooser();
    // A language change rereads the labels' catalogue texts through show_chooser.
    connect(&tlanguage_notifier::instance(), &tlanguage_notifier::language_changed, this,
            &tcolour_palette::show_chooser);
}

void tcolour_palette::build_header()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(1);
    // A QButtonGroup is exclusive by default, so checking one mode button in show_chooser unchecks
    // the others.
    auto* group = new QButtonGroup(this);
    for (const tmode_button& spec : mode_buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(spec.name);
        button->setToolTip(spec.hint);
        button->setText(spec.caption);
        button->setCheckable(true);
        button->setAutoRaise(true);
        group->addButton(button);
        // The mode is captured by value, so each button keeps its own mode after the loop ends.
        connect(button, &QToolButton::clicked, this, [this, mode = spec.mode] { set_mode(mode); });
        mode_buttons_[mode_index(spec.mode)] = button;
        header->addWidget(button);
    }
    header->addStretch();
    // The static_cast relies on the constructor having installed a QVBoxLayout as this widget's
    // layout.
    static_cast<QVBoxLayout*>(layout())->addLayout(header);
}

void tcolour_palette::build_boxes()
{
    box_column_ = new QWidget(this);
    auto* grid = new QGridLayout(box_column_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (std::size_t i = 0; i < 3; ++i) {
        labels_[i] = new QLabel(box_column_);
        labels_[i]->setObjectName(QString("Label%1").arg(i + 1));
        boxes_[i] = new QLineEdit(box_column_);
        boxes_[i]->setObjectName(QString("FlatEdit%1").arg(i + 1));
        // Accepts zero to three digits, so 0 to 999 or an empty box; box_edited ignores the empty
        // case and leaves range handling to chooser_.set_box.
        boxes_[i]->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), boxes_[i]));
        boxes_[i]->setFixedWidth(34);
        // textEdited fires only on user typing, not on the setText calls in show_chooser, so
        // writing the boxes back does not loop into box_edited.
        connect(boxes_[i], &QLineEdit::textEdited, this, [this, i] { box_edited(i); });
        grid->addWidget(labels_[i], int(i), 0);
        grid->addWidget(boxes_[i], int(i), 1);
    }
    preview_ = new QWidget(box_column_);
    preview_->setObjectName("foreground_color_preview");
    preview_->setFixedSize(34, 16);
    grid->addWidget(preview_, 3, 1);
}

void tcolour_palette::build_pictures()
{
    pictures_ = new QStackedWidget(this);

    auto* strips = new QWidget(pictures_);
    auto* strip_column = new QVBoxLayout(strips);
    strip_column->setContentsMargins(0, 0, 0, 0);
    strip_column->setSpacing(2);
    for (std::size_t i = 0; i < 3; ++i) {
        const QByteArray name = QByteArray("spectre") + QByteArray::number(qsizetype(i + 1));
        strips_[i] = new tpicture_view(name.constData(), strips);
        strips_[i]->set_pointer([this, i](QPoint at, Qt::MouseButtons buttons, bool press) {
            // A press of any button, or a drag with the left button held, sets the strip's value
            // from the pointer's x and makes it the foreground.
            if (press || (buttons & Qt::LeftButton))
                take(chooser_.press_strip(i, at.x()));
        });
        strips_[i]->set_marker([this, i](QPainter& painter) {
            const std::int32_t value = chooser_.boxes()[i];
            // In HSB slider mode the first strip holds hue and uses its own x mapping; every other
            // strip, and the first strip in the other strip modes, uses strip_marker_x.
            const int x = i == 0 && chooser_.mode() == tchooser_mode::hsb_sliders ? strip_hue_marker_x(value)
                                                                                  : strip_marker_x(value);
            // A small downward triangle, with its base along the top edge at y 0 and its tip at y
            // 3 under the marker x.
            draw_arrow(painter, QPolygon({QPoint(x, 3), QPoint(x - 3, 0), QPoint(x + 3, 0)}));
        });
        strip_column->addWidget(strips_[i]);
    }
    strip_column->addStretch();
    pictures_->addWidget(strips);

    auto* triangle_page_widget = new QWidget(pictures_);
    auto* triangle_row = new QHBoxLayout(triangle_page_widget);
    triangle_row->setContentsMargins(0, 0, 0, 0);
    hue_column_ = new tpicture_view("hspectre", triangle_page_widget);
    // The hue column picture is drawn once here; show_chooser only calls update on it so that its
    // marker moves.
    hue_column_->show_picture(hue_column(face_colour(this)));
    hue_column_->set_pointer([this](QPoint at, Qt::MouseButtons buttons, bool press) {
        if (press || (buttons & Qt::LeftButton))
            take(chooser_.press_hue_column(at.y()));
    });
    hue_column_->set_marker([this](QPainter& painter) {
        // The arrow points right from the left edge, its tip 3 pixels in, centred 4 pixels above
        // the y that hue_column_marker_y gives.
        const int y = hue_column_marker_y(chooser_.boxes()[0]) - 4;
        draw_arrow(painter, QPolygon({QPoint(3, y), QPoint(0, y - 3), QPoint(0, y + 3)}));
    });
    triangle_ = new tpicture_view("image_triangle", triangle_page_widget);
    triangle_->set_pointer([this](QPoint at, Qt::MouseButtons buttons, bool press) {
        // Ignores pointer moves with neither left nor right button held, so hovering does nothing.
        if (!press && !(buttons & (Qt::LeftButton | Qt::RightButton)))
            return;
        // press_triangle runs for both buttons. On a press or a left drag the colour becomes the
        // foreground; a right drag only redraws from chooser_ and leaves the editor's foreground
        // unchanged.
        const TColor colour = chooser_.press_triangle({at.x(), at.y()});
        // Dragging with the right button only looks.
        if (press || (buttons & Qt::LeftButton))
            take(colour);
        else
            show_chooser();
    });
    triangle_->set_marker([this](QPainter& painter) { draw_ring_marker(painter, chooser_.marker()); });
    triangle_row->addWidget(hue_column_);
    triangle_row->addWidget(triangle_);
    triangle_row->addStretch();
    pictures_->addWidget(triangle_page_widget);

    auto* swatches_page_widget = new QWidget(pictures_);
    auto* swatches_row = new QHBoxLayout(swatches_page_widget);
    swatches_row->setContentsMargins(0, 0, 0, 0);
    swatches_row->setSpacing(1);
    auto* scroll = new QScrollArea(swatches_page_widget);
    grid_ = new tswatch_grid(swatches_, scroll);
    grid_->on_swatch = [this](TColor colour) { swatch_chosen(colour); };
    // A click outside the cells appends the editor's current foreground to the palette, then fit
    // enlarges the grid to cover the new cell.
    grid_->on_empty = [this] {
        add_swatch(swatches_, editor_.state.foreground);
        grid_->fit();
    };
    scroll->setWidget(grid_);
    // With widgetResizable the grid stretches over the viewport, so space past the last cell stays
    // clickable whenever the cells are smaller than the viewport.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    swatches_row->addWidget(scroll);
    auto* menu_button = new QToolButton(swatches_page_widget);
    menu_button->setObjectName("FlatSpeedButton1");
    menu_button->setArrowType(Qt::RightArrow);
    menu_button->setAutoRaise(true);
    swatch_menu_ = new QMenu(this);
    swatch_menu_->setObjectName("color_palette_Popup_menu");
    // Adds one menu action with an object name; the handler is any callable taking no arguments.
    const auto add_entry = [this](const char* name, const char* caption, auto handler) {
        QAction* action = swatch_menu_->addAction(caption, this, handler);
        action->setObjectName(name);
    };
    add_entry("Resettodeful1", "&Reset Palette", [this] { reset_swatches(); });
    add_entry("LoadPalette1", "&Load Palette...", [this] {
        const QString file = QFileDialog::getOpenFileName(this, catalogue_text("@ch_open_palette"), QString(), palette_filter);
        // An empty name means the file dialog was cancelled, and nothing is loaded.
        if (!file.isEmpty())
            load_swatches(file);
    });
    add_entry("Savepalette1", "&Save Palette...", [this] {
        const QString file = QFileDialog::getSaveFileName(this, catalogue_text("@ch_save_palette"), QString(), palette_filter);
        if (!file.isEmpty())
            save_swatches(file);
    });
    connect(menu_button, &QToolButton::clicked, this,
            [this, menu_button] { swatch_menu_->popup(menu_button->mapToGlobal(QPoint(0, menu_button->height()))); });
    swatches_row->addWidget(menu_button, 0, Qt::AlignTop);
    pictures_->addWidget(swatches_page_widget);
}

void tcolour_palette::set_mode(tchooser_mode mode)
{
    // When the chooser reports a colour on switching, it becomes the foreground through take,
    // which also redraws; otherwise only the display is redrawn. caption_changed is emitted in
    // both cases.
    if (const std::optional<TColor> colour = chooser_.set_mode(mode))
        take(*colour);
    else
        show_chooser();
    emit caption_changed();
}

QString tcolour_palette::caption() const
{
    // The default covers both HSB modes, triangle and sliders, since only the other three modes
    // are tested below.
    const char* name = "@ch_hsv";
    if (mode() == tchooser_mode::rgb)
        name = "@ch_rgb";
    else if (mode() == tchooser_mode::palette)
        name = "@ch_palette";
    else if (mode() == tchooser_mode::greyscale)
        name = "@ch_gs";
    // Two catalogue texts joined with nothing between them.
    return catalogue_text("@ch_color") + catalogue_text(name);
}

void tcolour_palette::show_foreground()
{
    // Call after the editor's foreground is changed outside this widget, so the boxes and pictures
    // match it again.
    chooser_.show(editor_.state.foreground);
    show_chooser();
}

void tcolour_palette::show_chooser()
{
    const tchooser_mode current = mode();
    // Checking the current mode's button keeps the header in step when the mode changes through
    // code, not only through a click.
    mode_buttons_[mode_index(current)]->setChecked(true);
    const bool hsb = is_hsb_mode(current);
    const char* const rgb_labels[] = {"@ch_r", "@ch_g", "@ch_b"};
    const char* const hsb_labels[] = {"@ch_h", "@ch_s", "@ch_v"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Greyscale shows only the first row, under the grey label; the other rows and their
        // strips are hidden.
        const bool shown = current != tchooser_mode::greyscale || i == 0;
        labels_[i]->setText(catalogue_text(current == tchooser_mode::greyscale ? "@ch_gsl"
                                 : hsb                               ? hsb_labels[i]
                                                                     : rgb_labels[i]));
        labels_[i]->setVisible(shown);
        boxes_[i]->setVisible(shown);
        strips_[i]->setVisible(shown);
        const QString number = QString::number(chooser_.boxes()[i]);
        // Rewritten only when different, so a box being typed in keeps its caret: typing 07 gives
        // the number 7 and the box becomes 7, while typing 70 leaves it as typed.
        if (boxes_[i]->text() != number)
            boxes_[i]->setText(number);
    }
    // Palette mode hides the boxes and the preview together.
    box_column_->setVisible(current != tchooser_mode::palette);
    show_swatch(preview_, chooser_.preview());
    if (current == tchooser_mode::palette) {
        pictures_->setCurrentIndex(swatches_page);
    } else if (current == tchooser_mode::hsb_triangle) {
        pictures_->setCurrentIndex(triangle_page);
        // The triangle picture depends on the hue in box 0, so it is regenerated on each redraw in
        // triangle mode.
        triangle_->show_picture(hsb_triangle(chooser_.boxes()[0], face_colour(this)));
        hue_column_->update();
    } else {
        pictures_->setCurrentIndex(strips_page);
        for (std::size_t i = 0; i < 3; ++i)
            strips_[i]->show_picture(slider_strip(chooser_, i, face_colour(this)));
    }
}

void tcolour_palette::box_edited(std::size_t index)
{
    const QString typed = boxes_[index]->text();
    // An emptied box is left alone so the user can retype; the colour changes on the next digit.
    if (typed.isEmpty())
        return;
    // The validator limits the text to three digits, e.g. 300, which is passed as is to set_box.
    take(chooser_.set_box(index, typed.toInt()));
}

void tcolour_palette::take(TColor colour)
{
    // The foreground is stored before show_chooser and the signal, so listeners of
    // foreground_changed read the new value.
    editor_.state.foreground = colour;
    show_chooser();
    emit foreground_changed();
}

void tcolour_palette::swatch_chosen(TColor colour)
{
    // The chooser is loaded with the swatch first, since take redraws from chooser_ and does not
    // load the colour into it.
    chooser_.show(colour);
    take(colour);
}

void tcolour_palette::grey_colour_mode()
{
    // A second call while already grey returns here, so the saved colours are not overwritten by
    // the greys.
    if (kept_)
        return;
    // Saved before any change, so user_mode and user_colours report the user's choices throughout
    // grey mode.
    kept_ = tkept{mode(), editor_.state.foreground, editor_.state.background};
    for (const tchooser_mode disabled :
         {tchooser_mode::rgb, tchooser_mode::hsb_sliders, tchooser_mode::palette, tchooser_mode::hsb_triangle})
        mode_buttons_[mode_index(disabled)]->setEnabled(false);
    // Only the background is greyed directly; the foreground goes to the chooser, and any colour
    // set_mode takes on switching to greyscale becomes the foreground.
    editor_.state.background = grey_colour(editor_.state.background);
    chooser_.show(editor_.state.foreground);
    set_mode(tchooser_mode::greyscale);
}

void tcolour_palette::restore_colour_mode()
{
    // Buttons are re-enabled even when grey mode was not on.
    for (QToolButton* button : mode_buttons_)
        button->setEnabled(true);
    if (!kept_)
        return;
    // kept_ is cleared before set_mode runs, so in_grey_colour_mode already reads false during the
    // switch back.
    const tkept kept = *std::exchange(kept_, std::nullopt);
    set_mode(kept.mode);
    // Written after set_mode, because set_mode may take a colour and overwrite the foreground; the
    // saved colours win.
    editor_.state.foreground = kept.foreground;
    editor_.state.background = kept.background;
    show_foreground();
    // Emitted in addition to any emit from set_mode, so previews follow the restored foreground.
    emit foreground_changed();
}

tchooser_mode tcolour_palette::user_mode() const
{
    // While grey, the parked mode; otherwise the live one.
    return kept_ ? kept_->mode : mode();
}

std::array<TColor, 2> tcolour_palette::user_colours() const
{
    if (kept_)
        return {kept_->foreground, kept_->background};
    return {editor_.state.foreground, editor_.state.background};
}

void tcolour_palette::load_swatches(const QString& file)
{
    try {
        // swatches_ is assigned only after the read returns, so a throw leaves the old swatches in
        // place.
        swatches_ = read_swatch_palette(file.toStdString());
    } catch (const velmora_error& error) {
        // The message is the catalogue text for the error's key, then the file path on its own
        // line.
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text(error.key()) + "\n" + file);
        return;
    }
    // The grid holds a reference to swatches_, so it only needs resizing and repainting.
    grid_->fit();
}

void tcolour_palette::save_swatches(const QString& file)
{
    try {
        write_swatch_palette(swatches_, file.toStdString());
    } catch (const velmora_error& error) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text(error.key()) + "\n" + file);
    }
}

void tcolour_palette::reset_swatches()
{
    swatches_ = default_swatch_palette();
    grid_->fit();
}

tcolour_swatches::tcolour_swatches(ttool_editor& editor, QWidget* parent) : QWidget(parent), editor_(editor)
{
    setObjectName("colour_swatches");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    // Makes a fixed 26 x 26 button with an object name and tooltip; show_colours sets its colour
    // later.
    const auto swatch = [this](const char* name, const char* hint) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setFixedSize(26, 26);
        return button;
    };
    foreground_ = swatch("foreground", "Foreground color");
    background_ = swatch("background", "Background color");
    auto* swap = new QToolButton(this);
    swap->setObjectName("echange");
    swap->setAutoRaise(true);
    swap->setText(QString::fromUtf8("\u21c4"));
    swap->setFixedSize(18, 18);
    // Foreground top-left and background bottom-right, with the swap button beside the foreground
    // on the top row.
    grid->addWidget(foreground_, 0, 0);
    grid->addWidget(swap, 0, 1);
    grid->addWidget(background_, 1, 1);
    connect(foreground_, &QToolButton::clicked, this, [this] {
        // choose_colour gives nothing on cancel, and then the editor's colour and the buttons stay
        // as they were.
        if (const std::optional<TColor> colour = choose_colour(editor_.state.foreground, this)) {
            editor_.state.foreground = *colour;
            show_colours();
            emit foreground_chosen();
        }
    });
    connect(background_, &QToolButton::clicked, this, [this] {
        if (const std::optional<TColor> colour = choose_colour(editor_.state.background, this)) {
            editor_.state.background = *colour;
            emit background_chosen();
            show_colours();
        }
    });
    connect(swap, &QToolButton::clicked, this, [this] {
        // Swaps the editor's two colours in place, with no dialog.
        std::swap(editor_.state.foreground, editor_.state.background);
        show_colours();
        emit swapped();
    });
    // Fills both buttons once at construction; later changes made elsewhere need another
    // show_colours call.
    show_colours();
}

void tcolour_swatches::show_colours()
{
    show_swatch(foreground_, editor_.state.foreground);
    show_swatch(background_, editor_.state.background);
}

} // namespace velmora
