/*
 * Qt Test GUI tests of the transform tool, each run against a fresh main window holding a 40 by 30
 * image with a 10 by 10 red layer at (5, 5). Choosing a transform tool leaves three layers while
 * the transformation is pending, and two once it is settled. One test drags a scale handle and
 * applies it. The data-driven test checks that commands reached while a rotation is pending first
 * show a question box, and that its answer either settles the transformation or keeps it. The
 * window is opened in init and closed in cleanup, so each test starts from the same document.
 */
#include "core/document/layer_operations.h"
#include "core/tools/tool_editor.h"
#include "editor_session.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_transform : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test, so every window opened in init works under the session's private
    // settings.
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        window_->choose_tool(tool_id::move);
        image_ = window_->create_image("transform", 40, 30, 0x00FFFFFF, 96);
        Tfbitmap red(10, 10);
        red.fill_pixels(0, 0, 255, 255);
        // Placed at (5, 5), the layer covers pixels 5 to 14 on both axes, which is the rect {5, 5,
        // 15, 15} checked after a cancelled transformation.
        add_layer(image_->document(), red, "Red", 255, 5, 5, normal);
        // Recompositing here makes the view image include the red layer before any test reads
        // pixels from it.
        image_->recomposite_all();
    }

    void cleanup() { session_.close_window(); }

    void dragging_a_scale_handle_then_applying()
    {
        tdocument& doc = image_->document();
        window_->choose_tool(tool_id::transform_scale);
        QCOMPARE(doc.layers.size(), std::size_t(3));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        // The apply button is found by object name and is enabled only while a transformation is
        // pending, as the check after clicking shows.
        auto* apply = options->findChild<QToolButton*>("SpeedButton3");
        QVERIFY(apply->isEnabled());

        // Handle 8 sits on the last red pixel, (14, 14).
        QWidget* canvas = image_->findChild<QWidget*>("image1");
        // Positions are given in image pixels and mapped to canvas widget coordinates through
        // on_view.
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 14, 14));
        QTest::mouseMove(canvas, on_view(image_, 24, 19));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 24, 19));
        // Moving the handle from (14, 14) to (24, 19) shifts the right and bottom edges by 10 and
        // 5, so {5, 5, 15, 15} becomes {5, 5, 25, 20}.
        QCOMPARE(doc.layers[2]->rect(), (trect{5, 5, 25, 20}));

        apply->click();
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QVERIFY(!apply->isEnabled());
        QCOMPARE(image_->history().entries().back().name, std::string("Transformation"));
        // Pixel (22, 17) lies inside the scaled area but outside the original 5 to 14 square, so
        // red there shows the scaled layer was composited.
        QCOMPARE(qRed(image_->view_image().pixel(22, 17)), 255);
        QCOMPARE(qGreen(image_->view_image().pixel(22, 17)), 0);
        // QTRY_COMPARE keeps processing events until the tool is back to move, so a switch made
        // later in the event loop still passes.
        QTRY_COMPARE(window_->tool_editor().state.current_tool, tool_id::move);
    }

    // Each of the five handlers gets three rows: Yes and No both settle the transformation and
    // leave two layers, while Cancel keeps it pending with three.
    void every_guarded_command_asks_first_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("layers_after");
        QTest::addColumn<bool>("still_pending");
        // A menu command, a clipboard command, a selection command, a layer
        // palette command, and a tool button.
        for (const char* handler :
             {"Imageuiiu1", "Copy1Click", "SelectAll1Click", "ToolbarButton9712Click", "pencil"}) {
            QTest::addRow("%s applied", handler) << handler << int(QMessageBox::Yes) << 2 << false;
            QTest::addRow("%s cancelled", handler) << handler << int(QMessageBox::No) << 2 << false;
            QTest::addRow("%s kept", handler) << handler << int(QMessageBox::Cancel) << 3 << true;
        }
    }

    // The question box is modal and runs its own event loop, so the 10 ms timer fires inside it,
    // records the box text and clicks the button named by the answer.
    void every_guarded_command_asks_first()
    {
        QFETCH(QString, handler);
        QFETCH(int, answer);
        QFETCH(int, layers_after);
        QFETCH(bool, still_pending);
        tdocument& doc = image_->document();
        window_->choose_tool(tool_id::transform_rotate);
        QCOMPARE(doc.layers.size(), std::size_t(3));
        QString asked;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, [&] {
            // The empty check makes only the first box get answered and recorded.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && asked.isEmpty()) {
                asked = box->text();
                box->button(QMessageBox::StandardButton(answer))->click();
            }
        });
        answerer.start(10);
        // Each kind of handler is reached its own way: the pencil through choosing a tool, the
        // menu by emitting aboutToShow, and the rest by triggering their command action.
        if (handler == "pencil")
            window_->choose_tool(tool_id::pencil);
        else if (handler == "Imageuiiu1")
            emit window_->findChild<QMenu*>(handler)->aboutToShow();
        else
            window_->command_action(handler.toStdString())->trigger();
        answerer.stop();
        QCOMPARE(asked, QString("Apply transformation ? "));
        QCOMPARE(window_->tool_editor().state.transform.active(), still_pending);
        QCOMPARE(doc.transform_pending, std::uint8_t(still_pending));
        // A duplicated layer adds one once the transformation is settled.
        const int added = !still_pending && handler == "ToolbarButton9712Click" ? 1 : 0;
        QCOMPARE(int(doc.layers.size()), layers_after + added);
        // Answering No leaves the red layer, at index 1, at its original rect.
        if (answer == QMessageBox::No)
            QCOMPARE(doc.layers[1]->rect(), (trect{5, 5, 15, 15}));
        // The transformation kept by Cancel is ended here, before cleanup closes the window.
        if (still_pending)
            window_->end_transform(false);
    }

private:
    teditor_session session_;
    // Both pointers are set again in init for every test.
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_transform)
#include "tst_transform.moc"
