/*
 * Qt Test cases for the main window's navigator panel: it appears with the zoom tool and not with
 * the move tool, draws the image with a red frame round the part in view, scrolls the view when
 * dragged, and keeps its slider, zoom label and resize-window box in step with the image's zoom. A
 * last case checks that arrow keys move the current layer under the move tool but not under the
 * paintbrush. Each case gets a fresh window with a 200 x 150 white image from init, and cleanup
 * closes it, so no tool or zoom carries over between cases.
 */
#include "editor_session.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_navigator : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first case, so every window the session opens later uses the same
    // settings.
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        // The 200 x 150 white image is what the pixel checks and the centring sums below are built
        // on.
        image_ = window_->create_image("nav", 200, 150, 0x00FFFFFF, 96);
        navigator_ = window_->findChild<QWidget*>("navigator");
        // A failed check in init stops the case that follows, so a renamed navigator fails every
        // case here.
        QVERIFY(navigator_);
    }

    void cleanup() { session_.close_window(); }

    void zoom_tool_shows_the_navigator()
    {
        window_->choose_tool(tool_id::move);
        QVERIFY(!navigator_->isVisible());
        window_->choose_tool(tool_id::zoom);
        QVERIFY(navigator_->isVisible());
        // 200 x 150 shows 120 x 90: the white image, the light right edge of
        // the 3D border, and, as the whole image is in view, the red frame 1
        // pixel inside the edge.
        const QImage picture = navigator_->grab().toImage();
        // (60, 45) is the middle of the 120 x 90 picture.
        QCOMPARE(picture.pixelColor(60, 45), QColor(Qt::white));
        // Column 119 is the last of 120, where the light border edge is drawn.
        QCOMPARE(picture.pixelColor(119, 40), navigator_->palette().color(QPalette::Base));
        // x 1 and (118, 88) lie one pixel inside the top-left and bottom-right corners, where the
        // frame runs.
        QCOMPARE(picture.pixelColor(1, 40), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(118, 88), QColor(Qt::red));
        // 100% is the starting zoom, which the slider case shows as index 11.
        QCOMPARE(window_->findChild<QLabel*>("navigator_zoom")->text(), QString("100%"));
    }

    void dragging_scrolls_a_zoomed_in_image()
    {
        window_->choose_tool(tool_id::zoom);
        // Index 21 zooms far enough to bring up both scroll bars, without which a drag would have
        // nothing to scroll.
        image_->set_zoom(21);
        QVERIFY(image_->layout().horizontal_bar && image_->layout().vertical_bar);
        // A press near the corner scrolls to the start.
        QTest::mousePress(navigator_, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(image_->mapping().ox, 0.0f);
        QCOMPARE(image_->mapping().oy, 0.0f);
        // The move is built by hand so that the event reports the left button as held while the
        // pointer moves.
        QMouseEvent drag(QEvent::MouseMove, QPointF(60, 45), navigator_->mapToGlobal(QPointF(60, 45)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(navigator_, &drag);
        QTest::mouseRelease(navigator_, Qt::LeftButton, {}, QPoint(60, 45));
        // The navigator's centre is the image's: the view is centred on (100, 75).
        const double z = image_->mapping().z;
        // ox plus half the view width in image pixels is the image point at the view's centre; at
        // 0.6 scale, navigator (60, 45) is image (60 / 0.6, 45 / 0.6) = (100, 75), and half a
        // pixel allows for rounding.
        QVERIFY(std::abs(image_->mapping().ox + image_->layout().view_width / z / 2 - 100) <= 0.5);
        QVERIFY(std::abs(image_->mapping().oy + image_->layout().view_height / z / 2 - 75) <= 0.5);
        const auto* bar = image_->findChild<QScrollBar*>("ScrollBarx");
        // The scroll bar counts screen pixels, so its value is ox times the zoom, give or take
        // half a zoom step.
        QVERIFY(std::abs(bar->value() - image_->mapping().ox * z) <= z / 2);
    }

    void slider_and_buttons_set_the_zoom()
    {
        window_->choose_tool(tool_id::zoom);
        auto* slider = window_->findChild<QSlider*>("navigator_slider");
        QCOMPARE(slider->value(), 11);
        slider->setValue(15);
        // Moving the slider writes the index into the document and the new percentage into the
        // window title.
        QCOMPARE(image_->document().zoom_index, 15);
        QVERIFY(image_->windowTitle().endsWith("500%"));
        QCOMPARE(window_->findChild<QLabel*>("navigator_zoom")->text(), QString("500%"));
        // Centred on the image: (200 * 5 - 200) / 10 and (150 * 5 - 150) / 10.
        QCOMPARE(image_->mapping().ox, 80.0f);
        QCOMPARE(image_->mapping().oy, 60.0f);
        QTest::mouseClick(window_->findChild<QToolButton*>("navigator_zoom_in"), Qt::LeftButton);
        // The zoom-in button steps the index by one, 15 to 16.
        QCOMPARE(image_->document().zoom_index, 16);
        // Zooming from elsewhere moves the slider.
        image_->set_zoom(9);
        QCOMPARE(slider->value(), 9);
        // Index 9 is 50%.
        QCOMPARE(window_->findChild<QLabel*>("navigator_zoom")->text(), QString("50%"));
    }

    void resize_window_box_fits_the_window_to_the_zoom()
    {
        window_->resize(1024, 720); // room for the image at 300 %
        window_->choose_tool(tool_id::zoom);
        image_->set_zoom(11);
        const QSize before = image_->size();
        image_->set_zoom(12); // 200 %: the window keeps its size
        QCOMPARE(image_->size(), before);
        // With the box checked, the next zoom change sizes the image window so its client area
        // matches the zoomed image.
        window_->findChild<QCheckBox*>("resize_window")->setChecked(true);
        image_->set_zoom(13);
        QCOMPARE(image_->widget()->size(), image_->zoomed_client_size());
    }

    void closing_the_last_image_clears_the_navigator()
    {
        window_->choose_tool(tool_id::zoom);
        auto* slider = window_->findChild<QSlider*>("navigator_slider");
        QVERIFY(slider->isEnabled());
        image_->close();
        // QTRY_VERIFY polls because the window may go away only after the event loop runs.
        QTRY_VERIFY(window_->image_windows().isEmpty());
        // With no image left, the slider is disabled and the zoom label emptied.
        QVERIFY(!slider->isEnabled());
        QCOMPARE(window_->findChild<QLabel*>("navigator_zoom")->text(), QString());
    }

    void arrow_keys_move_an_upper_layer()
    {
        // A 10 x 10 layer whose blue byte is 0, placed at (5, 5) over the white background.
        Tfbitmap red(10, 10);
        red.fill_pixels(0, 0, 255, 255);
        tcalque& layer = add_layer(image_->document(), red, "red", 255, 5, 5, normal);
        // Recompositing first puts the layer into the view bitmap before any key is pressed.
        image_->recomposite_all();
        QWidget* canvas = image_->findChild<QWidget*>("image1");

        window_->choose_tool(tool_id::paintbrush);
        QTest::keyClick(canvas, Qt::Key_Right);
        QCOMPARE(layer.left, 5); // only the move tool moves layers

        window_->choose_tool(tool_id::move);
        QTest::keyClick(canvas, Qt::Key_Right);
        // Right moves by one pixel (left 5 to 6); Shift with Down moves by ten (top 5 to 15).
        QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(layer.left, 6);
        QCOMPARE(layer.top, 15);
        QCOMPARE(image_->view_bitmap().pixel(6, 15)[blue_byte], 0);  // the layer's new corner
        QCOMPARE(image_->view_bitmap().pixel(5, 5)[blue_byte], 255); // the background again

        // With the background, index 0, current, Left leaves its left edge at 0.
        set_current_layer(image_->document(), 0);
        QTest::keyClick(canvas, Qt::Key_Left);
        QCOMPARE(image_->document().layers[0]->left, 0);
    }

private:
    // The session owns the windows; the pointers below are set again by init for each case and
    // point at closed windows after cleanup.
    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    QWidget* navigator_ = nullptr;
};

QTEST_MAIN(tst_navigator)
#include "tst_navigator.moc"
