/*
 * Builds the navigator panel from a zoom label, a thumbnail widget and a row holding the slider
 * between "-" and "+" buttons, and keeps it in step with one image window. show_image drops the
 * previous window's connections, ties the window's zoom, view and history signals to the matching
 * redraw, and enables the controls only when a window is set. Those redraws run only while the
 * panel is visible; showEvent redraws the thumbnail and zoom, and show_zoom always ends with
 * draw_frame, so all three catch up when the panel appears. User input flows back the other way,
 * as navigate_to for thumbnail clicks and set_zoom_centred for slider moves.
 */
#include "app/tools/navigator.h"

#include "app/document/image_window.h"
#include "core/document/navigator.h"
#include "core/document/rounding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <tuple>

namespace velmora {

// The thumbnail with its red frame; a left click or drag asks to look there.
class tnavigator_picture : public QWidget {
public:
    explicit tnavigator_picture(QWidget* parent) : QWidget(parent)
    {
        setObjectName("navigator");
        // The size comes from navigator_size for a 0 by 0 document and is fixed, so the layout
        // keeps the same size whichever image is shown.
        const tsize largest = navigator_size(0, 0);
        setFixedSize(largest.width, largest.height);
    }

    void set_picture(QImage picture)
    {
        picture_ = std::move(picture);
        update();
    }
    void set_frame(std::optional<QRect> frame)
    {
        frame_ = frame;
        update();
    }

    std::function<void(QPoint)> clicked;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
        if (!frame_)
            return;
        painter.setPen(Qt::red);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and taller than the QRect, so
        // shrinking it by one keeps the outline inside the frame; a frame 10 wide gets its
        // vertical lines at x 0 and x 9.
        painter.drawRect(frame_->adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override { follow(*event); }
    void mouseMoveEvent(QMouseEvent* event) override { follow(*event); }

private:
    // Presses and drags both land here, but only while the left button is held, so moving the
    // mouse with no button down does not scroll the image.
    void follow(const QMouseEvent& event)
    {
        if (event.buttons() & Qt::LeftButton && clicked)
            clicked(event.position().toPoint());
    }

    QImage picture_;
    std::optional<QRect> frame_;
};

tnavigator::tnavigator(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    percent_ = new QLabel(this);
    percent_->setObjectName("navigator_zoom");
    picture_ = new tnavigator_picture(this);
    // The point is in thumbnail pixels and goes to navigate_to unchanged; image_ is a QPointer, so
    // it reads null once the window has been destroyed.
    picture_->clicked = [this](QPoint at) {
        if (image_)
            image_->navigate_to(at);
    };
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("navigator_slider");
    // The slider holds zoom indexes, not percentages; a page step of 1 makes a click on the groove
    // move by a single zoom step.
    slider_->setRange(zoom_index_min, zoom_index_max);
    slider_->setPageStep(1);
    connect(slider_, &QSlider::valueChanged, this, [this](int index) {
        if (image_)
            image_->set_zoom_centred(index);
    });
    auto* zoom_row = new QHBoxLayout;
    // Step -1 gives the "-" button and step +1 the "+" button; the slider goes in right after "-",
    // so the row reads "-", slider, "+". setValue clamps to the range, so at either end the button
    // changes nothing.
    for (const auto& [name, caption, step] :
         {std::tuple{"navigator_zoom_out", "-", -1}, std::tuple{"navigator_zoom_in", "+", 1}}) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(caption);
        connect(button, &QToolButton::clicked, slider_,
                [this, step = step] { slider_->setValue(slider_->value() + step); });
        zoom_row->addWidget(button);
        if (step < 0)
            zoom_row->addWidget(slider_);
    }
    column->addWidget(percent_);
    column->addWidget(picture_);
    column->addLayout(zoom_row);
    // Starts empty: with no image the controls are disabled and the thumbnail and label are
    // cleared.
    show_image(nullptr);
}

void tnavigator::show_image(image_window* image)
{
    // The old window's connections go first so its signals can no longer redraw this panel once
    // another image is shown.
    for (const QMetaObject::Connection& connection : image_connections_)
        disconnect(connection);
    image_connections_.clear();
    image_ = image;
    if (image) {
        // Hidden, the navigator lets the image be; showing it catches up.
        const auto when_shown = [this](void (tnavigator::*refresh)()) {
            return [this, refresh] {
                if (isVisible())
                    (this->*refresh)();
            };
        };
        image_connections_ = {
            connect(image, &image_window::zoom_changed, this, when_shown(&tnavigator::show_zoom)),
            connect(image, &image_window::view_moved, this, when_shown(&tnavigator::draw_frame)),
            connect(image, &image_window::history_changed, this, when_shown(&tnavigator::draw_picture))};
    }
    // Every child widget except the thumbnail and the label (the slider and both buttons) works
    // only with an image.
    for (QWidget* control : findChildren<QWidget*>())
        if (control != picture_ && control != percent_)
            control->setEnabled(image != nullptr);
    // A hidden panel with an image waits for showEvent; clearing to no image always redraws so the
    // old picture does not linger.
    if (isVisible() || !image) {
        draw_picture();
        show_zoom();
    }
}

void tnavigator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    draw_picture();
    show_zoom();
}

void tnavigator::draw_picture()
{
    // Turns a palette role into a TColor so navigator_picture paints with the widget's own
    // colours.
    const auto colour = [this](QPalette::ColorRole role) {
        const QColor c = palette().color(role);
        return make_color(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
    };
    // With no image, navigator_picture is given a document created from empty arguments, so the
    // same drawing path runs.
    const tdocument none = create_document({});
    const Tfbitmap picture =
        navigator_picture(image_ ? image_->document() : none, colour(QPalette::Dark), colour(QPalette::Base));
    // The QImage only wraps the bitmap's pixel buffer, so copy() is what gives the widget pixels
    // that outlive picture.
    picture_->set_picture(
        QImage(picture.bits(), picture.width(), picture.height(), qsizetype(picture.stride()), QImage::Format_RGB32)
            .copy());
}

void tnavigator::show_zoom()
{
    {
        // The blocker keeps this programmatic change from firing valueChanged, which would call
        // set_zoom_centred on the image again.
        const QSignalBlocker block(slider_);
        slider_->setValue(image_ ? image_->document().zoom_index : zoom_index_min);
    }
    // z is the scale factor, shown as a percentage rounded half to even: a z of 0.125 gives 12.5
    // and then "12%".
    percent_->setText(image_ ? QString::number(round_half_even((long double)image_->mapping().z * 100)) + "%"
                             : QString());
    // The frame depends on the zoom, so it is redrawn each time the zoom is shown.
    draw_frame();
}

void tnavigator::draw_frame()
{
    if (!image_) {
        picture_->set_frame(std::nullopt);
        return;
    }
    const tdocument& doc = image_->document();
    // navigator_frame maps the window's visible part, in document pixels, into thumbnail
    // coordinates.
    const trect frame = navigator_frame(doc.width(), doc.height(), image_->navigator_view());
    picture_->set_frame(QRect(frame.left, frame.top, frame.width(), frame.height()));
}

} // namespace velmora
