#pragma once

#include "core/document/tfbitmap.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace velmora {

// A picture the core drew (a strip, a triangle, a square) at its own size,
// that reports presses and drags and draws its marker over itself.
class tpicture_view : public QWidget {
    Q_OBJECT

public:
    // `buttons` is the button pressed, or for a move the buttons held.
    using tpointer = std::function<void(QPoint at, Qt::MouseButtons buttons, bool press)>;
    using tmarker = std::function<void(QPainter& painter)>;

    tpicture_view(const char* name, QWidget* parent);

    void show_picture(const Tfbitmap& picture);
    void set_pointer(tpointer pointer) { pointer_ = std::move(pointer); }
    void set_marker(tmarker marker) { marker_ = std::move(marker); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    tpointer pointer_;
    tmarker marker_;
};

// A copy of a raster as a picture for the screen.
QImage to_qimage(const Tfbitmap& bitmap);
// The interface's face colour as a colour value.
TColor face_colour(const QWidget* widget);

} // namespace velmora
