/*
 * Holds a copy of a core-drawn raster in a widget sized exactly to it, paints the picture and then
 * an optional marker callback over it, and passes presses and held-button drags to an optional
 * pointer callback. Until show_picture is called the widget has no picture and no fixed size.
 */
#include "app/colour/picture_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

QImage to_qimage(const Tfbitmap& bitmap)
{
    // The QImage is built over the raster's own bits and stride without owning them; copy()
    // detaches it so the widget keeps valid pixels after the raster goes away.
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), qsizetype(bitmap.stride()), QImage::Format_ARGB32)
        .copy();
}

TColor face_colour(const QWidget* widget)
{
    const QColor face = widget->palette().color(QPalette::Button);
    // Takes the Button role colour; its alpha is dropped.
    return make_color(std::uint8_t(face.red()), std::uint8_t(face.green()), std::uint8_t(face.blue()));
}

tpicture_view::tpicture_view(const char* name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
}

void tpicture_view::show_picture(const Tfbitmap& picture)
{
    picture_ = to_qimage(picture);
    // A fixed size keeps layouts from stretching it, since the picture is painted unscaled at (0,
    // 0).
    setFixedSize(picture_.size());
    update();
}

void tpicture_view::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
    // The marker is painted after the picture so it lies on top.
    if (marker_)
        marker_(painter);
}

void tpicture_view::mousePressEvent(QMouseEvent* event)
{
    // A press reports only the button that changed, with press set to true.
    if (pointer_)
        pointer_(event->position().toPoint(), event->button(), true);
}

void tpicture_view::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with no button held are dropped; a drag reports every button held, with press set to
    // false.
    if (pointer_ && event->buttons() != Qt::NoButton)
        pointer_(event->position().toPoint(), event->buttons(), false);
}

} // namespace velmora
