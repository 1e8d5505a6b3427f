/*
 * Tests the deformation tools on a 60 by 40 white image that init crosses with a black pencil line
 * down x = 30. The move tool is dragged across the line; the test checks its options panel, the
 * single history step, the cursor, and undo. The grow tool is held still to check that a held
 * press keeps changing the picture, and that its preview follows the slider. cleanup closes the
 * window after each test.
 */
#include "app/tools/tool_palette.h"
#include "editor_session.h"

#include <QDockWidget>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_deform_tools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    // A white image with a black pencil line down x = 30.
    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("deform", 60, 40, 0x00FFFFFF, 96);
        // Checked once here because the pixel positions used in the drags below are chosen for a
        // view at scale 1.0.
        QCOMPARE(image_->mapping().z, 1.0);
        window_->tool_editor().state.foreground = 0x000000;
        window_->tool_editor().state.pencil = {100, false};
        choose(tool_id::pencil);
        QWidget* canvas = image_->findChild<QWidget*>("image1");
        // Press, move and release along x = 30 draw the line from the top row to the bottom row,
        // 39.
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 30, 0));
        QTest::mouseMove(canvas, on_view(image_, 30, 39));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 30, 39));
        QCOMPARE(int(pixel(image_, 30, 20)[red_byte]), 0);
    }

    void cleanup() { session_.close_window(); }

    void drag_is_one_step_that_undo_takes_back()
    {
        QVERIFY(window_->tool_palette()->tool_button(tool_id::goo_move)->isEnabled());
        // The tool is chosen through its palette button, the way a user would choose it.
        QWidget* options = choose(tool_id::goo_move);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::goo_move));
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Move"));
        QVERIFY(options->findChild<QWidget*>("options_panel_goo")->isVisibleTo(options));
        QVERIFY(!options->findChild<QWidget*>("Panel9")->isVisibleTo(options));
        // TrackBar5 sets the warp radius; 15 keeps the drag at row 20 away from rows near the top.
        options->findChild<QSlider*>("TrackBar5")->setValue(15);
        QCOMPARE(window_->tool_editor().state.warp.radius, 15);

        const std::size_t steps = image_->history().entries().size();
        QWidget* canvas = image_->findChild<QWidget*>("image1");
        // The drag starts left of the line at x = 24 and moves in steps of 2 to x = 40, crossing
        // it. All these moves still make a single history step.
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 24, 20));
        for (int x = 26; x <= 40; x += 2)
            QTest::mouseMove(canvas, on_view(image_, x, 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 40, 20));
        QCOMPARE(canvas->cursor().shape(), Qt::PointingHandCursor);
        // The line was dragged right where the pointer went, and stayed beyond the radius.
        QVERIFY(pixel(image_, 30, 20)[red_byte] > 128);
        // Both the document pixel and the view image change, so the view follows the deformation
        // without a separate refresh.
        QVERIFY(qRed(image_->view_image().pixel(30, 20)) > 128);
        // Row 2 is 18 rows above the drag at row 20, beyond the radius of 15, so the line there is
        // untouched.
        QCOMPARE(int(pixel(image_, 30, 2)[red_byte]), 0);
        QCOMPARE(image_->history().entries().size(), steps + 1);
        QCOMPARE(image_->history().entries().back().name, std::string("Move"));
        // The stroke state is cleared on release, so a new press starts a new step.
        QVERIFY(!window_->tool_editor().state.warp_stroke);

        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(int(pixel(image_, 30, 20)[red_byte]), 0);
        // Undo restores the view image as well as the document.
        QCOMPARE(qRed(image_->view_image().pixel(30, 20)), 0);
    }

    void held_press_keeps_deforming()
    {
        QWidget* options = choose(tool_id::grow);
        // The panel's picture follows the tool and its values.
        auto* preview = options->findChild<QLabel*>("apercu_deform");
        const QImage grown = preview->pixmap().toImage();
        QVERIFY(!grown.isNull());
        options->findChild<QSlider*>("TrackBar5")->setValue(100);
        // Raising the slider to 100 redraws the preview, so the picture differs from the one taken
        // before.
        QVERIFY(preview->pixmap().toImage() != grown);

        QWidget* canvas = image_->findChild<QWidget*>("image1");
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 25, 20));
        // Nothing has changed yet right after the press; the waiting check below passes only if
        // ticks keep deforming while the pointer rests at x = 25.
        QCOMPARE(int(pixel(image_, 30, 20)[red_byte]), 0);
        // Grow pushes the line away from the resting pointer, tick after tick.
        QTRY_VERIFY(pixel(image_, 30, 20)[red_byte] > 128);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 25, 20));
        QCOMPARE(image_->history().entries().back().name, std::string("Grow"));
    }

private:
    // Clicks the tool's palette button and returns the widget in the options dock, which then
    // holds that tool's panel.
    QWidget* choose(std::uint8_t tool)
    {
        QTest::mouseClick(window_->tool_palette()->tool_button(tool), Qt::LeftButton);
        return window_->palette("Toolbar_size")->widget();
    }

    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_deform_tools)
#include "tst_deform_tools.moc"
