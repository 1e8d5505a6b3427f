/*
 * Builds and runs the parameter dialogs of image filters. run_filter_command finds a filter by
 * handler name and either runs it at once with default values or opens a dialog over a
 * tfilter_session: a tfilter_dialog, or a custom_convolution_dialog for the kernel grid. Each
 * dialog keeps its settings in a tfilter_values and makes one control per parameter. Every change
 * goes through value_changed or text_changed, which redraws the dialog's pictures and calls
 * preview; preview hands the values to the session and repaints. On OK, run_dialog (modal) or the
 * finished handler in open_modeless (modeless) stores the settings, commits the session and passes
 * the history label to host.record, while other closes cancel the session. The syncing_ flag marks
 * spin boxes and sliders set from code, so their handlers neither store nor preview a second time.
 */
#include "app/filters/filter_dialogs.h"

#include "app/colour/colour_picker_dialog.h"
#include "app/common/busy_cursor.h"
#include "app/common/translation.h"

#include "app/document/image_window.h"
#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/filters/blur.h"
#include "core/filters/colour_adjust.h"
#include "core/filters/distortion.h"
#include "core/filters/layer_effects.h"
#include "core/filters/light.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

namespace velmora {

namespace {

QString shortest(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return QString::fromLatin1(buffer);
}

// Converts by pointer and length, so the view needs no terminating null.
QString name_of(std::string_view name)
{
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// A raster as the screen shows it (its bytes are QImage's ARGB32 layout).
QImage image_of(const Tfbitmap& bitmap)
{
    // The QImage at first only wraps the bitmap's bytes, read row by row with the bitmap's own
    // stride. copy() gives it its own pixels, so the result stays valid after the bitmap is gone.
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), qsizetype(bitmap.stride()), QImage::Format_ARGB32)
        .copy();
}

// A picture that reports presses (`press` true) and drags of the left button.
class tclick_picture : public QLabel {
public:
    // The callback gets the pointer position in the label's coordinates, plus whether this is the
    // press or a later move.
    tclick_picture(QWidget* parent, std::function<void(QPoint, bool press)> pressed)
        : QLabel(parent), pressed_(std::move(pressed))
    {
        // Top-left alignment keeps the pixmap at the widget's origin, so pointer positions line up
        // with picture coordinates.
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { follow(event, true); }
    void mouseMoveEvent(QMouseEvent* event) override { follow(event, false); }

private:
    void follow(QMouseEvent* event, bool press)
    {
        // buttons() holds the buttons down during the event, so presses of other buttons alone and
        // moves without the left button are ignored.
        if (event->buttons() & Qt::LeftButton)
            pressed_(event->position().toPoint(), press);
    }

    std::function<void(QPoint, bool)> pressed_;
};

// Messages of a filter that refused or failed; the document is as it was.
void report(QWidget* parent, const velmora_error& error)
{
    // Picks the box by message key: an empty selection warns, a missing layer or selection (or an
    // existing mask) only informs, and anything else is critical. The generic key "@ch_error"
    // carries its own text in what(), and that text is shown instead of the catalogue's.
    if (error.key() == "@ch_empty_selection")
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text(error.key()));
    else if (error.key() == "@ch_need_selection" || error.key() == "@ch_need_layer_or_selection" ||
             error.key() == "@ch_already_mask_cannot_proceed")
        QMessageBox::information(parent, catalogue_text("@ch_information"), catalogue_text(error.key()));
    else
        QMessageBox::critical(parent, catalogue_text("@ch_error"),
                              error.key() == "@ch_error" ? QString::fromStdString(error.what())
                                                         : catalogue_text(error.key()));
}

// The motion blur's round dial: a knob 25 pixels from the centre toward the
// angle, counter-clockwise; dragging with the left button sets the angle.
class tmotion_dial : public QWidget {
public:
    tmotion_dial(QWidget* parent, std::function<int()> angle, std::function<void(int)> drag,
                 std::function<void()> release)
        : QWidget(parent), angle_(std::move(angle)), drag_(std::move(drag)), release_(std::move(release))
    {
        setObjectName("Image1");
        // 70 by 70 holds the 32-pixel-radius disc drawn around the centre at 35, 35.
        setFixedSize(70, 70);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        painter.setBrush(palette().base());
        painter.drawEllipse(centre, 32, 32);
        // Screen y grows downward, so negating the angle turns positive degrees counter-clockwise.
        // For example, 90 degrees gives -pi/2 radians and puts the knob at centre + (0, -25),
        // straight up.
        const double radians = -angle_() * std::numbers::pi / 180.0;
        const QPointF knob = centre + 25 * QPointF(std::cos(radians), std::sin(radians));
        painter.setBrush(palette().text());
        painter.drawEllipse(knob, 4, 4);
    }
    void mousePressEvent(QMouseEvent* event) override { follow(event); }
    void mouseMoveEvent(QMouseEvent* event) override { follow(event); }
    // Only the left button's release calls the release callback, so the drag callback may run many
    // times before it.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            release_();
    }

private:
    void follow(QMouseEvent* event)
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Offset from the widget centre; motion_dial_angle turns it into the angle passed to the
        // drag callback.
        const QPointF offset = event->position() - QPointF(width() / 2.0, height() / 2.0);
        drag_(motion_dial_angle(offset.x(), offset.y()));
        // The repaint reads the angle back through angle_, which the drag callback has just
        // changed.
        update();
    }

    // The dial keeps no angle of its own: every paint asks its owner through angle_.
    std::function<int()> angle_;
    std::function<void(int)> drag_;
    std::function<void()> release_;
};

} // namespace

// values_ starts from stored_values, so every control below opens with the filter's saved
// settings.
tfilter_dialog::tfilter_dialog(tfilter_session& session, std::function<void()> repaint, QWidget* parent)
    : ttranslated_dialog(parent), session_(session), repaint_(std::move(repaint)),
      values_(stored_values(session.filter()))
{
    const tfilter& filter = session.filter();
    setObjectName(name_of(filter.dialog));
    setWindowTitle(catalogue_text(filter.label_key));
    // Modal unless the filter is marked modeless; modeless dialogs are shown and finished through
    // open_modeless.
    setModal(!filter.modeless);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    for (const tfilter_param& param : filter.params) {
        // Parameters without a control come from elsewhere (the current
        // colours, a seed) or from the command line alone; the flare's
        // position has its own edit boxes beside its picture.
        if (param.control.empty() || (param.kind == tparam_kind::text && !param.control.starts_with("Panel")))
            continue;
        // A parameter with choices becomes radio buttons whatever its kind. Otherwise flags get a
        // check box, text parameters that reach this point (Panel controls) get a colour swatch,
        // and numbers get a slider or a spin box.
        if (!param.choices.empty())
            add_choices(param, row);
        else if (param.kind == tparam_kind::flag)
            add_flag(param, row);
        else if (param.kind == tparam_kind::text)
            add_swatch(param, row);
        else
            add_number(param, row);
        // row counts only parameters that got a control, so grid rows have no gaps and the Label
        // names follow them.
        ++row;
    }
    // Extras add pictures below the grid. Each update_ method returns early when its picture was
    // never made, so value_changed can call all of them.
    switch (filter.extra) {
    case tfilter_extra::direction_dial: add_dial(); break;
    case tfilter_extra::hue_strip:
        strip_ = new QLabel(this);
        strip_->setObjectName("Image1");
        layout->addWidget(strip_);
        update_strip();
        break;
    case tfilter_extra::whirl_pattern:
        pattern_ = new QLabel(this);
        pattern_->setObjectName("Image1");
        layout->addWidget(pattern_, 0, Qt::AlignHCenter);
        update_pattern();
        break;
    case tfilter_extra::flare_position: add_flare_position(); break;
    case tfilter_extra::shadow_drag:
        // The shadow also gets the angle dial; both the dial and the shadow drag write the same
        // "angle" spin box.
        add_dial();
        add_shadow_drag();
        break;
    case tfilter_extra::none:
    case tfilter_extra::kernel_grid: // a dialog of its own, custom_convolution_dialog
        break;
    }
    // A negative delay means the filter has no preview: no box and no timers are set up, and
    // preview_checked stays false.
    if (filter.preview_delay_ms >= 0) {
        preview_box_ = new QCheckBox("Preview", this);
        // Filters that always preview get a hidden box that is always checked, so preview_checked
        // holds true for them.
        preview_box_->setObjectName(filter.always_previews ? "PreviewBox" : "CheckBox1");
        preview_box_->setVisible(!filter.always_previews);
        // Without a preference section the box starts checked; otherwise the stored "preview"
        // choice is used, defaulting to true.
        const bool checked = filter.always_previews || filter.preference_section.empty() ||
                             read_bool(filter.preference_section, "preview", true);
        preview_box_->setChecked(checked);
        connect(preview_box_, &QCheckBox::toggled, this, [this](bool on) {
            if (on) {
                preview();
            } else {
                // Unticking asks the session to restore the document and marks that no preview is
                // shown.
                session_.restore();
                shown_ = false;
                repaint_();
            }
        });
        layout->addWidget(preview_box_);
        // The first preview waits for the filter's delay after the dialog is shown (see
        // showEvent).
        first_preview_.setSingleShot(true);
        first_preview_.setInterval(filter.preview_delay_ms);
        connect(&first_preview_, &QTimer::timeout, this, &tfilter_dialog::preview);
        // No interval is set, so this is a zero-delay single shot that fires once control returns
        // to the event loop. The many slider moves queued before that lead to one preview.
        drag_preview_.setSingleShot(true);
        connect(&drag_preview_, &QTimer::timeout, this, &tfilter_dialog::preview);
        typing_.setSingleShot(true);
        // Typing previews only after 300 ms without a keystroke, because each textEdited restarts
        // the timer.
        typing_.setInterval(300);
        connect(&typing_, &QTimer::timeout, this, [this] {
            // Reads the box of the last key typed. A text that is not yet a number, such as a lone
            // minus, does nothing, and the box keeps what was typed.
            if (const tfilter_param* param = find_param(session_.filter(), typed_key_))
                if (const std::optional<double> value = typed_number(*param, edit(typed_key_)->text()))
                    follow_typed(*param, *value);
        });
    }
    layout->addWidget(ok_cancel_buttons(this));
}

void tfilter_dialog::add_number(const tfilter_param& param, int row)
{
    // The grid is the first item of the dialog's layout, added first in the constructor; this cast
    // depends on that order.
    auto* grid = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    auto* label = new QLabel(name_of(param.caption), this);
    label->setObjectName(QString("Label%1").arg(row + 1));
    grid->addWidget(label, row, 0);
    const std::string key(param.key);
    const double value = values_.number(key);
    // A range wider than 100000 counts as unbounded. A slider over it would be unusable, so such
    // numbers get a spin box that steps by 10.
    const bool unbounded = param.maximum - param.minimum > 100000;
    if (unbounded || param.control.starts_with("SpinEdit")) {
        // An unbounded number (the motion blur's angle) or a count: a spin edit.
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name_of(param.control));
        spin->setRange(int(param.minimum), int(param.maximum));
        spin->setSingleStep(unbounded ? 10 : 1);
        spin->setValue(int(value));
        spins_[key] = spin;
        // The lambda keeps a reference to param, an element of the filter's params, so the filter
        // must outlive the dialog.
        connect(spin, &QSpinBox::valueChanged, this, [this, &param](int v) {
            // The dial repaints from the spin box's value, so it follows arrows and typing too.
            if (dial_)
                dial_->update();
            // syncing_ is set while the dial or the shadow drag writes the box; those paths have
            // already stored the value themselves.
            if (!syncing_)
                value_changed(param, v, true);
        });
        grid->addWidget(spin, row, 1, 1, 2);
        return;
    }
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(name_of(param.control));
    // Real parameters are scaled by slider_steps so the integer slider can hold fractions. With 10
    // steps, a range of 0.5 to 5.0 becomes positions 5 to 50.
    slider->setRange(to_position(param, param.minimum), to_position(param, param.maximum));
    slider->setValue(to_position(param, value));
    auto* edit = new QLineEdit(edit_text(param, value), this);
    edit->setObjectName(name_of(param.edit));
    edit->setMaximumWidth(70);
    sliders_[key] = slider;
    edits_[key] = edit;
    connect(slider, &QSlider::valueChanged, this, [this, &param, slider, edit](int position) {
        if (syncing_)
            return;
        const double v = from_position(param, position);
        edit->setText(edit_text(param, v));
        // Keyboard, wheel and clicks on the track change the value without the thumb held down,
        // and those preview at once.
        if (!slider->isSliderDown()) {
            value_changed(param, v, true);
            return;
        }
        // While the thumb is dragged the preview waits for the release, or
        // follows it with one preview at a time of the latest position.
        value_changed(param, v, false);
        if (session_.filter().preview_while_dragging && !drag_preview_.isActive())
            drag_preview_.start();
    });
    // Releasing the thumb previews the final position, which the drag stored with preview_now
    // false.
    connect(slider, &QSlider::sliderReleased, this, &tfilter_dialog::preview);
    // A number being typed moves the slider and previews once typing pauses;
    // Enter, or leaving the box (for OK, say), settles it.
    connect(edit, &QLineEdit::textEdited, this, [this, key] {
        typed_key_ = key;
        typing_.start();
    });
    // setText clears isModified, so only user edits since the last set from code are parsed again.
    connect(edit, &QLineEdit::editingFinished, this, [this, key] {
        if (edits_[key]->isModified())
            type_value(key, edits_[key]->text());
    });
    grid->addWidget(slider, row, 1);
    grid->addWidget(edit, row, 2);
}

void tfilter_dialog::add_flag(const tfilter_param& param, int row)
{
    auto* grid = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    auto* box = new QCheckBox(name_of(param.caption), this);
    box->setObjectName(name_of(param.control));
    // Any nonzero stored number counts as checked.
    box->setChecked(values_.number(param.key) != 0);
    // A flag takes effect with the next preview the sliders ask for, unless every change is drawn.
    connect(box, &QCheckBox::toggled, this,
            [this, &param](bool on) { value_changed(param, on ? 1 : 0, session_.filter().always_previews); });
    grid->addWidget(box, row, 0, 1, 3);
}

void tfilter_dialog::add_choices(const tfilter_param& param, int row)
{
    auto* grid = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    auto* group = new QGroupBox(name_of(param.caption), this);
    group->setObjectName(name_of(param.control));
    auto* column = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(group);
    // Choices are one string split at '|'. Button index n stands for value n, and the stored
    // integer picks the checked button: with "Low|High" and a stored 1, High starts checked.
    const QStringList captions = name_of(param.choices).split('|');
    for (int index = 0; index < captions.size(); ++index) {
        auto* button = new QRadioButton(captions[index], group);
        button->setObjectName(name_of(param.control) + QString("Item%1").arg(index + 1));
        button->setChecked(index == values_.integer(param.key));
        buttons->addButton(button, index);
        column->addWidget(button);
    }
    // idClicked comes only from clicks, so the setChecked calls above do not preview.
    connect(buttons, &QButtonGroup::idClicked, this, [this, &param](int index) { value_changed(param, index, true); });
    grid->addWidget(group, row, 0, 1, 3);
}

void tfilter_dialog::add_swatch(const tfilter_param& param, int row)
{
    auto* grid = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    auto* label = new QLabel(name_of(param.caption), this);
    label->setObjectName(QString("Label%1").arg(row + 1));
    grid->addWidget(label, row, 0);
    auto* swatch = new QPushButton(this);
    swatch->setObjectName(name_of(param.control));
    swatch->setFixedSize(40, 20);
    const std::string key(param.key);
    swatches_[key] = swatch;
    show_swatch(swatch, colour_value(values_, key));
    connect(swatch, &QPushButton::clicked, this, [this, &param, swatch, key] {
        // choose_colour returns nothing when the picker is cancelled, and then the swatch and the
        // values stay as they were.
        if (const std::optional<TColor> chosen = choose_colour(colour_value(values_, key), this)) {
            show_swatch(swatch, *chosen);
            // The colour is stored as hex text, the form text parameters hold.
            text_changed(param, hex_colour(*chosen));
        }
    });
    grid->addWidget(swatch, row, 1);
}

// Fills the colour parameters from the current foreground and background through the free
// use_colours, then repaints every swatch from the values.
void tfilter_dialog::use_colours(TColor foreground, TColor background)
{
    velmora::use_colours(session_.filter(), values_, foreground, background);
    for (const auto& [key, swatch] : swatches_)
        show_swatch(swatch, colour_value(values_, key));
}

void tfilter_dialog::text_changed(const tfilter_param& param, std::string text)
{
    // Text values skip the pictures that depend on numbers, redraw only the flare, and preview at
    // once.
    values_.texts[std::string(param.key)] = std::move(text);
    update_flare();
    preview();
}

void tfilter_dialog::add_flare_position()
{
    const tdocument& doc = session_.document();
    // flare_base_ is built once here; every update_flare call and every click mapping reuses it.
    flare_base_ = lens_flare_preview_base(doc);
    auto* group = new QGroupBox("Preview", this);
    group->setObjectName("GroupBox1");
    auto* column = new QVBoxLayout(group);
    auto* position = new QHBoxLayout;
    column->addLayout(position);
    std::array<QLineEdit*, 2> boxes{};
    // Empty positions default to a third of the document's size, by integer division: a 900 by 600
    // image starts at 300, 200.
    const std::array<std::int32_t, 2> thirds = {doc.width() / 3, doc.height() / 3};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // Relies on the filter defining parameters named "x" and "y".
        const tfilter_param& param = *find_param(session_.filter(), axis == 0 ? "x" : "y");
        const std::string key(param.key);
        if (values_.text(key).empty())
            values_.texts[key] = std::to_string(thirds[axis]);
        auto* label = new QLabel(name_of(param.caption), group);
        label->setObjectName(QString("Label%1").arg(3 + axis));
        boxes[axis] = new QLineEdit(QString::fromStdString(values_.text(key)), group);
        boxes[axis]->setObjectName(name_of(param.control));
        // Only an optional minus followed by digits gets through, so a box may hold "" or "-",
        // which update_flare skips.
        boxes[axis]->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), boxes[axis]));
        // Typed positions redraw only the flare picture; they reach the document with the next
        // preview.
        connect(boxes[axis], &QLineEdit::textEdited, this, [this, &param](const QString& text) {
            values_.texts[std::string(param.key)] = text.toStdString();
            update_flare();
        });
        position->addWidget(label);
        position->addWidget(boxes[axis]);
    }
    // The boxes array is captured by value; the line edits it points to belong to the group.
    // Clicks and drags map picture coordinates onto the document through lens_flare_point and fill
    // both boxes.
    flare_ = new tclick_picture(group, [this, boxes](QPoint at, bool) {
        const tdocument& document = session_.document();
        const tpoint point = lens_flare_point(at.x(), at.y(), flare_base_.width(), flare_base_.height(),
                                              document.width(), document.height());
        values_.texts["x"] = std::to_string(point.x);
        values_.texts["y"] = std::to_string(point.y);
        boxes[0]->setText(QString::number(point.x)); // textEdited is for typing only
        boxes[1]->setText(QString::number(point.y));
        update_flare();
    });
    flare_->setObjectName("imageapercu");
    flare_->setFixedSize(212, 159);
    column->addWidget(flare_);
    static_cast<QVBoxLayout*>(layout())->addWidget(group);
    update_flare();
}

void tfilter_dialog::add_shadow_drag()
{
    // A press records where the drag starts; later moves shift the shadow by the pointer's travel.
    shadow_ = new tclick_picture(this, [this](QPoint at, bool press) { drag_shadow(at, press); });
    shadow_->setObjectName("imageapercu");
    static_cast<QVBoxLayout*>(layout())->addWidget(shadow_, 0, Qt::AlignHCenter);
    update_shadow_picture();
}

void tfilter_dialog::drag_shadow(QPoint at, bool press)
{
    const tdocument& doc = session_.document();
    // The pointer is mapped with the pixmap's own size, not the label's.
    const QPixmap picture = shadow_->pixmap();
    const tpoint point = lens_flare_point(at.x(), at.y(), picture.width(), picture.height(), doc.width(), doc.height());
    if (press) {
        // On press, the current angle and distance become a pixel offset, with y negated so
        // positive angles point up. At 90 degrees and distance d the offset is (0, -d).
        const double radians = values_.number("angle") * std::numbers::pi / 180;
        const double distance = shadow_distance(values_.integer("distance"));
        drag_start_ = point;
        drag_offset_ = {std::int32_t(round_half_even(std::cos(radians) * distance)),
                        std::int32_t(round_half_even(-std::sin(radians) * distance))};
        return;
    }
    // The shadow moves as far as the pointer does over the image.
    const tshadow_offset moved =
        shadow_dragged(drag_offset_.x + point.x - drag_start_.x, drag_offset_.y + point.y - drag_start_.y);
    // The angle and the slider position are stored directly. The controls are then set with
    // syncing_ on, so their handlers neither store nor preview again.
    values_.numbers["angle"] = moved.angle;
    values_.numbers["distance"] = shadow_slider_position(moved.distance);
    syncing_ = true;
    spins_.at("angle")->setValue(moved.angle);
    slider("distance")->setValue(values_.integer("distance"));
    // The box shows the distance itself, while the slider and values_ hold its slider position.
    edit("distance")->setText(QString::number(moved.distance));
    syncing_ = false;
    // One preview at a time: while the zero-delay timer is pending, further moves only update the
    // values it will use.
    if (!drag_preview_.isActive())
        drag_preview_.start();
}

void tfilter_dialog::update_shadow_picture()
{
    // Rebuilt from the document's current pixels each time preview runs.
    if (shadow_)
        shadow_->setPixmap(QPixmap::fromImage(image_of(lens_flare_preview_base(session_.document()))));
}

void tfilter_dialog::update_pattern()
{
    if (!pattern_)
        return;
    // Whirl and pinch share this picture. A "pinch" parameter picks the pinch pattern with a zero
    // angle; otherwise the whirl is drawn with zero pinch.
    const bool pinch = find_param(session_.filter(), "pinch") != nullptr;
    const Tfbitmap picture = whirl_pinch_pattern(pinch, values_.number("radius"), pinch ? values_.number("pinch") : 0,
                                                 pinch ? 0 : values_.number("angle"));
    pattern_->setPixmap(QPixmap::fromImage(image_of(picture)));
}

void tfilter_dialog::update_flare()
{
    if (!flare_)
        return;
    bool x_ok = false;
    bool y_ok = false;
    const int x = QString::fromStdString(values_.text("x")).toInt(&x_ok);
    const int y = QString::fromStdString(values_.text("y")).toInt(&y_ok);
    if (!x_ok || !y_ok) // an empty box or a lone "-": the last picture stays
        return;
    const tdocument& doc = session_.document();
    QImage picture =
        image_of(lens_flare_preview(flare_base_, doc.width(), doc.height(), x, y, values_.integer("intensity")));
    // Draws a sunken frame on the picture's outermost pixels: dark top and left edges,
    // window-coloured right and bottom edges.
    QPainter painter(&picture);
    const int right = picture.width() - 1;
    const int bottom = picture.height() - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(palette().color(QPalette::Window));
    painter.drawLine(right, 0, right, bottom);
    painter.drawLine(0, bottom, right, bottom);
    painter.end();
    flare_->setPixmap(QPixmap::fromImage(picture));
}

QString tfilter_dialog::edit_text(const tfilter_param& param, double value)
{
    // A scale turns the stored value, truncated to an integer, into the number shown; without a
    // scale the value is shown as it is.
    return shortest(param.scale ? param.scale->shown(std::int32_t(value)) : value);
}

int tfilter_dialog::to_position(const tfilter_param& param, double value)
{
    // lround takes halves away from zero; kinds other than real use the value itself as the
    // position.
    return int(std::lround(param.kind == tparam_kind::real ? value * param.slider_steps : value));
}

double tfilter_dialog::from_position(const tfilter_param& param, int position)
{
    // With 10 steps, position 37 gives 3.7.
    return param.kind == tparam_kind::real ? double(position) / param.slider_steps : position;
}

// The typed number as the slider's steps can hold it (its fraction for
// decimals, whole numbers otherwise), within the range; none for what is not
// a number.
std::optional<double> tfilter_dialog::typed_number(const tfilter_param& param, const QString& typed) const
{
    bool number = false;
    // Leading and trailing spaces are accepted; infinities and NaN are refused.
    const double parsed = typed.trimmed().toDouble(&number);
    if (!number || !std::isfinite(parsed))
        return std::nullopt;
    // A scaled parameter converts the shown number back to a stored value. Clamping to a billion
    // first keeps the 32-bit conversion in range.
    const double position =
        param.scale ? param.scale->position(std::int32_t(std::lround(std::clamp(parsed, -1e9, 1e9)))) : parsed;
    // The round trip through to_position, after clamping, snaps the number onto the slider's grid.
    // With 10 steps, 2.345 becomes 23.45, rounds to 23, and returns as 2.3.
    return from_position(param, to_position(param, clamp_value(param, position)));
}

void tfilter_dialog::follow_typed(const tfilter_param& param, double value)
{
    // The slider is moved with syncing_ on, so its handler does not rewrite the box being typed
    // in; value_changed then stores the value and previews.
    syncing_ = true;
    slider(param.key)->setValue(to_position(param, value));
    syncing_ = false;
    value_changed(param, value, true);
}

void tfilter_dialog::type_value(std::string_view key, const QString& typed)
{
    const tfilter_param* param = find_param(session_.filter(), key);
    QLineEdit* box = edit(key);
    if (!param || !box)
        return;
    // Stops any pending typing preview, because this call settles the value now.
    typing_.stop();
    const std::optional<double> value = typed_number(*param, typed);
    // Not a number: the slider keeps its place and the box shows it again.
    box->setText(edit_text(*param, value.value_or(values_.number(key))));
    if (value)
        follow_typed(*param, *value);
}

void tfilter_dialog::accept()
{
    // Settles boxes still being edited, so OK uses typed numbers even when neither Enter nor a
    // change of focus settled them.
    for (const auto& [key, box] : edits_)
        if (box->isModified())
            type_value(key, box->text());
    ttranslated_dialog::accept();
}

// Null for keys without a slider, such as parameters shown by a spin box.
QSlider* tfilter_dialog::slider(std::string_view key) const
{
    const auto it = sliders_.find(key);
    return it == sliders_.end() ? nullptr : it->second;
}

QLineEdit* tfilter_dialog::edit(std::string_view key) const
{
    const auto it = edits_.find(key);
    return it == edits_.end() ? nullptr : it->second;
}

bool tfilter_dialog::preview_checked() const
{
    // False when the filter has no preview, because no box was made.
    return preview_box_ && preview_box_->isChecked();
}

void tfilter_dialog::add_dial()
{
    // Without an "angle" spin box there is no dial.
    const auto spin = spins_.find(std::string_view("angle"));
    if (spin == spins_.end())
        return;
    QSpinBox* box = spin->second;
    dial_ = new tmotion_dial(
        this, [box] { return box->value(); },
        [this, box](int angle) {
            // Dragging only turns the knob; the preview waits for the release.
            syncing_ = true;
            box->setValue(angle);
            syncing_ = false;
            values_.numbers["angle"] = angle;
        },
        [this] { preview(); });
    // Inserted at the very top of the dialog, above the parameter grid.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, dial_, 0, Qt::AlignHCenter);
}

void tfilter_dialog::update_strip()
{
    if (!strip_)
        return;
    // Redrawn from the hue, saturation and brightness values on every value change.
    const Tfbitmap strip =
        hue_strip(values_.integer("hue"), values_.integer("saturation"), values_.integer("brightness"));
    strip_->setPixmap(QPixmap::fromImage(image_of(strip)));
}

// Every number change lands here. The value is stored, every picture that exists is redrawn, and a
// preview follows unless the caller defers it (thumb drags, or flags in filters that do not always
// preview).
void tfilter_dialog::value_changed(const tfilter_param& param, double value, bool preview_now)
{
    values_.numbers[std::string(param.key)] = value;
    update_strip();
    update_pattern();
    update_flare();
    if (preview_now)
        preview();
}

void tfilter_dialog::showEvent(QShowEvent* event)
{
    ttranslated_dialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only the dialog's own show starts the delayed first preview.
    if (preview_checked() && !event->spontaneous())
        first_preview_.start();
}

void tfilter_dialog::preview()
{
    // Stopping both timers first keeps an already queued preview from running again right after
    // this one.
    first_preview_.stop();
    drag_preview_.stop();
    if (!preview_checked())
        return;
    try {
        tbusy_cursor busy;
        // shown_ and shown_values_ are set only when the preview succeeds, recording which numbers
        // the document now shows.
        session_.preview(values_);
        shown_ = true;
        shown_values_ = values_.numbers;
    } catch (const velmora_error& error) {
        report(this, error);
    } catch (const std::bad_alloc&) {
        QMessageBox::critical(this, catalogue_text("@ch_error"), catalogue_text("@ch_no_mem"));
    }
    // The repaint and the shadow picture update run after failures too.
    repaint_();
    update_shadow_picture();
}

custom_convolution_dialog::custom_convolution_dialog(tfilter_session& session, std::function<void()> repaint,
                                                     QWidget* parent)
    : ttranslated_dialog(parent), session_(session), repaint_(std::move(repaint))
{
    setObjectName("TForm35");
    setWindowTitle(catalogue_text(session.filter().label_key));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* size_row = new QHBoxLayout;
    auto* size_label = new QLabel("Convolution Kernel Size:", this);
    size_label->setObjectName("Label1");
    size_ = new QComboBox(this);
    size_->setObjectName("ComboBox1");
    // Index 0 is 3*3 and index 1 is 5*5; settings and values map the index back.
    size_->addItems({"3*3", "5*5"});
    size_row->addWidget(size_label);
    size_row->addWidget(size_);
    layout->addLayout(size_row);
    auto* grid = new QGridLayout;
    const tcustom_convolution_settings stored = read_custom_convolution_settings();
    // One validator, shared by all cells, admits digits, dots and minus signs in any order, so
    // partly typed numbers such as "-" can be entered.
    auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9.\\-]*"), this);
    for (int n = 0; n < 25; ++n) {
        auto* cell = new QLineEdit(QString::fromStdString(stored.cells[std::size_t(n)]), this);
        cell->setObjectName(QString("Edit%1").arg(n + 1));
        cell->setValidator(validator);
        cell->setMaximumWidth(50);
        grid->addWidget(cell, n % 5, n / 5); // Edit N: column (N - 1) / 5, row (N - 1) % 5
        cells_[std::size_t(n)] = cell;
        // Each change updates the sum and previews at once, with no typing delay.
        connect(cell, &QLineEdit::textChanged, this, &custom_convolution_dialog::cells_changed);
    }
    layout->addLayout(grid);
    sum_ = new QLabel(this);
    sum_->setObjectName("Label3");
    layout->addWidget(sum_);
    preview_box_ = new QCheckBox("Preview", this);
    preview_box_->setObjectName("CheckBox1");
    preview_box_->setChecked(true);
    connect(preview_box_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            preview();
        } else {
            session_.restore();
            shown_.clear();
            repaint_();
        }
    });
    layout->addWidget(preview_box_);
    layout->addWidget(ok_cancel_buttons(this));
    // The stored size is set before the index signal is connected, so opening the dialog neither
    // clears cells through that handler nor previews.
    size_->setCurrentIndex(stored.kernel_size == kernel_size_3 ? 0 : 1);
    connect(size_, &QComboBox::currentIndexChanged, this, [this] {
        apply_size();
        cells_changed();
    });
    // With a stored 3*3 kernel this clears and hides the outer ring of cells, so their stored
    // texts are dropped here.
    apply_size();
    sum_->setText(sum_text());
    first_preview_.setSingleShot(true);
    first_preview_.setInterval(session.filter().preview_delay_ms);
    connect(&first_preview_, &QTimer::timeout, this, &custom_convolution_dialog::preview);
}

tcustom_convolution_settings custom_convolution_dialog::settings() const
{
    tcustom_convolution_settings settings;
    // Every cell text is stored, including the hidden ones.
    settings.kernel_size = size_->currentIndex() == 0 ? kernel_size_3 : kernel_size_5;
    for (std::size_t n = 0; n < 25; ++n)
        settings.cells[n] = cells_[n]->text().toStdString();
    return settings;
}

void custom_convolution_dialog::apply_size()
{
    // Cell n sits at column n / 5 and row n % 5. The outer ring is the 16 border cells, leaving
    // the inner 3 by 3; cell 12 (column 2, row 2) is the centre.
    const bool small = size_->currentIndex() == 0;
    for (int n = 0; n < 25; ++n) {
        const int column = n / 5, row = n % 5;
        const bool outer = column == 0 || column == 4 || row == 0 || row == 4;
        if (!outer)
            continue;
        if (small) {
            // Signals are blocked, so clearing 16 cells does not recompute the sum and preview 16
            // times; the size handler calls cells_changed once afterwards.
            const QSignalBlocker quiet(cells_[std::size_t(n)]);
            cells_[std::size_t(n)]->clear(); // switching back to 5*5 shows them empty
        }
        cells_[std::size_t(n)]->setVisible(!small);
    }
}

QString custom_convolution_dialog::sum_text() const
{
    const tcustom_convolution_settings s = settings();
    // The sum comes from the kernel built from the current cells and size.
    return catalogue_text("@ch_sum") + shortest(build_custom_kernel(s.cells, s.kernel_size).sum);
}

tfilter_values custom_convolution_dialog::values() const
{
    const tcustom_convolution_settings s = settings();
    // Starts from the filter's defaults, then fills in the size as 3 or 5 and the cells as kernel
    // text.
    tfilter_values values = default_values(session_.filter());
    values.numbers["size"] = s.kernel_size == kernel_size_3 ? 3 : 5;
    values.texts["kernel"] = kernel_text(s);
    return values;
}

bool custom_convolution_dialog::preview_checked() const
{
    // The box always exists here, unlike in tfilter_dialog.
    return preview_box_->isChecked();
}

void custom_convolution_dialog::store() const
{
    store_custom_convolution_settings(settings());
}

void custom_convolution_dialog::cells_changed()
{
    sum_->setText(sum_text());
    preview();
}

void custom_convolution_dialog::showEvent(QShowEvent* event)
{
    ttranslated_dialog::showEvent(event);
    if (preview_checked() && !event->spontaneous())
        first_preview_.start();
}

void custom_convolution_dialog::preview()
{
    first_preview_.stop();
    if (!preview_checked())
        return;
    try {
        tbusy_cursor busy;
        session_.preview(values());
        // values() is built again to record the kernel texts the document now shows.
        shown_ = values().texts;
    } catch (const velmora_error& error) {
        report(this, error);
    }
    repaint_();
}

namespace {

// Shows the dialog; on OK keeps (or computes) the result and returns the
// history label, on any other close restores the layer and returns nothing.
void store_dialog_values(const tfilter& filter, const tfilter_dialog& dialog)
{
    // Keeps the dialog's values for the next opening, and the Preview tick when the filter has a
    // preference section.
    store_values(filter, dialog.values());
    if (!filter.preference_section.empty())
        write_bool(filter.preference_section, "preview", dialog.preview_checked());
}

// The image window that holds `doc`, among the windows below `parent`.
image_window* window_of(QWidget* parent, const tdocument& doc)
{
    // Searches every descendant of parent and matches by document address, not by equal content.
    if (!parent)
        return nullptr;
    for (image_window* image : parent->findChildren<image_window*>())
        if (&image->document() == &doc)
            return image;
    return nullptr;
}

// Cancels the dialog when the window it watches is about to close, while
// the document is still there to be restored.
class tclose_watch : public QObject {
public:
    // Parented to the dialog, so the watch is deleted with it and stops filtering the window's
    // events then.
    tclose_watch(QObject* window, QDialog* dialog) : QObject(dialog), dialog_(dialog)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window closing while the dialog is shown rejects the dialog first, so the finished
        // handler runs while the document still exists. The event is then passed on, so the window
        // closes as usual.
        if (event->type() == QEvent::Close && dialog_->isVisible())
            dialog_->reject();
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog* dialog_;
};

void open_modeless(QWidget* parent, const tfilter& filter, const tfilter_host& host)
{
    // The session lives in a shared pointer copied into each handler below, so it outlives this
    // function.
    auto session = std::make_shared<tfilter_session>(host.doc, filter);
    auto* dialog = new tfilter_dialog(*session, host.repaint, parent);
    dialog->use_colours(host.foreground, host.background);
    // finished runs for every close: OK, Cancel, a reject from tclose_watch, or the close after
    // another command.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, session, host, &filter](int result) {
        // deleteLater frees the dialog only after this handler has finished using it.
        dialog->deleteLater();
        // A session that is no longer open, for example one abandoned after another command, has
        // nothing to cancel or commit.
        if (!session->open())
            return;
        try {
            if (result != QDialog::Accepted) {
                session->cancel();
                host.repaint();
                return;
            }
            store_dialog_values(filter, *dialog);
            std::string label;
            {
                tbusy_cursor busy;
                label = session->commit(dialog->values(), dialog->needs_compute());
            }
            host.repaint();
            host.record(label);
        } catch (const velmora_error& error) {
            report(dialog, error);
        } catch (const std::bad_alloc&) {
            QMessageBox::critical(dialog, catalogue_text("@ch_error"), catalogue_text("@ch_no_mem"));
        }
    });
    if (image_window* window = window_of(parent, host.doc)) {
        new tclose_watch(window, dialog);
        // Another command changed the document (its layers may be gone): the
        // dialog lets go of it as it now is.
        QObject::connect(window, &image_window::history_changed, dialog, [dialog, session] {
            if (!session->open())
                return;
            session->abandon();
            // Closing the visible dialog rejects it, and the finished handler then returns early
            // because the session is no longer open.
            dialog->close();
        });
        // The document goes away with its window, so the session is abandoned and the dialog is
        // deleted at once.
        QObject::connect(window, &QObject::destroyed, dialog, [dialog, session] {
            session->abandon();
            delete dialog;
        });
    }
    // Returns at once; the handlers above do the rest.
    dialog->show();
}

template <typename Dialog, typename Store>
std::string run_dialog(Dialog& dialog, tfilter_session& session, const tfilter_host& host, Store store)
{
    // exec runs a local event loop while previews happen. Any result but Accepted cancels the
    // session, repaints and returns an empty label.
    if (dialog.exec() != QDialog::Accepted) {
        session.cancel();
        host.repaint();
        return {};
    }
    // Settings are stored before the commit, so they are kept even if the commit throws.
    store();
    std::string label;
    {
        tbusy_cursor busy;
        // What the target holds is the last preview; without one (or with
        // Preview unticked) the filter runs now with the settings shown.
        label = session.commit(dialog.values(), dialog.needs_compute());
    }
    host.repaint();
    return label;
}

} // namespace

bool run_filter_command(QWidget* parent, std::string_view handler, const tfilter_host& host)
{
    const tfilter* filter = find_filter(handler);
    // An unknown handler returns false without showing anything.
    if (!filter)
        return false;
    try {
        std::string label;
        // Filters without a dialog run at once on their defaults and the current colours, and are
        // labelled with their translated name.
        if (filter->dialog.empty()) {
            {
                tbusy_cursor busy;
                tfilter_values values = default_values(*filter);
                use_colours(*filter, values, host.foreground, host.background);
                run_filter(host.doc, *filter, values);
            }
            host.repaint();
            label = translate(filter->label_key);
        } else {
            if (filter->modeless) {
                open_modeless(parent, *filter, host);
                // A modeless run ends later in open_modeless's handler, which passes the label to
                // host.record itself, so this returns false.
                return false;
            }
            // The session lives on this stack frame; the modal exec inside run_dialog returns
            // before the frame ends.
            tfilter_session session(host.doc, *filter);
            if (filter->extra == tfilter_extra::kernel_grid) {
                custom_convolution_dialog dialog(session, host.repaint, parent);
                label = run_dialog(dialog, session, host, [&dialog] { dialog.store(); });
            } else {
                tfilter_dialog dialog(session, host.repaint, parent);
                dialog.use_colours(host.foreground, host.background);
                label = run_dialog(dialog, session, host, [&dialog, filter] { store_dialog_values(*filter, dialog); });
            }
            // An empty label means the dialog was not accepted, so nothing is recorded.
            if (label.empty())
                return false;
        }
        // Returns true only after the label has been passed to host.record.
        host.record(label);
        return true;
    } catch (const velmora_error& error) {
        report(parent, error);
    } catch (const std::bad_alloc&) {
        QMessageBox::critical(parent, catalogue_text("@ch_error"), catalogue_text("@ch_no_mem"));
    }
    // After an error the document is repainted and false is returned, with nothing recorded.
    host.repaint();
    return false;
}

} // namespace velmora
