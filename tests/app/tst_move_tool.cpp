/*
 * Drives the move tool with mouse events on an image canvas. init opens a fresh window and picks
 * the move tool before each test, and cleanup closes it after. One test drags a layer and then,
 * after Select All, the selected pixels, checking positions, view colours and history names. The
 * other right-drags a layer from one image window into another.
 */
#include "core/document/layer_operations.h"
#include "editor_session.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QtTest>

using namespace velmora;

class tst_move_tool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        window_->choose_tool(tool_id::move);
    }

    void cleanup() { session_.close_window(); }

    void dragging_moves_the_layer_then_the_selected_pixels()
    {
        image_window* image = window_->create_image("move", 40, 30, 0x00FFFFFF, 96);
        tdocument& doc = image->document();
        Tfbitmap red(10, 10);
        red.fill_pixels(0, 0, 255, 255);
        add_layer(doc, red, "Red", 255, 5, 5, normal);
        image->recomposite_all();
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QLabel*>("Label26")->isVisibleTo(options));

        QWidget* canvas = image->findChild<QWidget*>("image1");
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image, 8, 8));
        QTest::mouseMove(canvas, on_view(image, 14, 10));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image, 14, 10));
        // The pointer moved from (8, 8) to (14, 10), so the layer at (5, 5) shifts by (6, 2) to
        // (11, 7) and now covers x 11 to 20, y 7 to 16.
        QCOMPARE(doc.layers[1]->left, 11);
        QCOMPARE(doc.layers[1]->top, 7);
        QCOMPARE(image->history().entries().back().name, std::string("Move Layer"));
        QCOMPARE(qRed(image->view_image().pixel(20, 15)), 255);
        QCOMPARE(qGreen(image->view_image().pixel(6, 6)), 255);

        // Select All, then a drag from a red pixel moves the pixels themselves.
        window_->command_action("SelectAll1Click")->trigger();
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image, 12, 8));
        QCOMPARE(doc.layers.size(), std::size_t(3)); // the floating layer while dragging
        QTest::mouseMove(canvas, on_view(image, 12, 18));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image, 12, 18));
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(image->history().entries().back().name, std::string("Move Selection"));
        // The drag went 10 pixels down, so the red square now spans y 17 to 26 and (12, 20) lies
        // inside it.
        QCOMPARE(qRed(image->view_image().pixel(12, 20)), 255);
        QCOMPARE(qGreen(image->view_image().pixel(12, 8)), 255); // left behind: white
        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(qRed(image->view_image().pixel(12, 8)), 255);
    }

    void a_right_drag_drops_a_copy_of_the_layer_in_another_window()
    {
        image_window* target = window_->create_image("target", 60, 40, 0x00FFFFFF, 96);
        image_window* source = window_->create_image("source", 30, 20, 0x00FF0000, 96); // blue
        window_->mdi_area()->tileSubWindows();
        QWidget* from = source->findChild<QWidget*>("image1");
        QWidget* to = target->findChild<QWidget*>("image1");
        // Both points are image coordinates of their own window; the copy lands at the drop point
        // minus the press point, (20 - 4, 10 - 4) = (16, 6).
        const QPoint press = on_view(source, 4, 4);
        const QPoint drop = on_view(target, 20, 10);
        // The drag runs its own loop, which follows the pointer through the
        // top-level window: the pointer reaches the target from within it.
        QWindow* top = to->window()->windowHandle();
        const QPoint drop_in_top = to->mapTo(to->window(), drop);
        // The press and the move below start the drag; this timer fires while the drag's loop runs
        // and completes the drop in the target.
        QTimer::singleShot(100, [&] {
            QTest::mouseMove(top, drop_in_top);
            QTest::mouseRelease(top, Qt::RightButton, {}, drop_in_top);
        });
        QTest::mousePress(from, Qt::RightButton, {}, press);
        // Moving farther than startDragDistance is what turns the right press into a drag.
        QTest::mouseMove(from, press + QPoint(QApplication::startDragDistance() + 2, 0));
        QTRY_COMPARE(target->document().layers.size(), std::size_t(2));
        const tcalque& copy = *target->document().layers[1];
        QCOMPARE(copy.name, std::string("New Layer"));
        QCOMPARE(copy.left, 16);
        QCOMPARE(copy.top, 6);
        QCOMPARE(int(copy.bitmap.pixel(0, 0)[blue_byte]), 255);
        QCOMPARE(window_->active_image(), target);
        QCOMPARE(source->document().layers.size(), std::size_t(1));
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
};

QTEST_MAIN(tst_move_tool)
#include "tst_move_tool.moc"
