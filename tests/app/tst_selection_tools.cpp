/*
 * Exercises the selection tools on a 60x40 white image by sending mouse and key events to its
 * image1 canvas at image coordinates passed through on_view. Each test picks a tool with choose,
 * which clicks the tool's palette button and confirms that the tool editor switched. It then
 * checks selection_weight per pixel, the name of the newest history entry and the options palette
 * panels. black_pixels counts black pixels in the rendered view, showing that a selection outline
 * is drawn over the white image.
 */
#include "app/tools/tool_palette.h"
#include "core/selection/selection.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_selection_tools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("selections", 60, 40, 0x00FFFFFF, 96);
        canvas_ = image_->findChild<QWidget*>("image1");
    }

    void cleanup() { session_.close_window(); }

    void rectangle_and_lasso_are_drawn_with_the_mouse()
    {
        choose(tool_id::rectangle_select);
        QWidget* options = window_->palette("Toolbar_size")->widget();
        // isVisibleTo checks visibility relative to the options widget, whether or not the dock
        // itself is on screen.
        QVERIFY(options->findChild<QWidget*>("options_panel_selection")->isVisibleTo(options));
        auto* hint = options->findChild<QLabel*>("Label_constraint");
        QVERIFY(hint->isVisibleTo(options));
        QCOMPARE(hint->text(), QString("Press SHIFT to constraint to square"));
        QVERIFY(options->findChild<QCheckBox*>("antialiasedselectioncheckbox")->isChecked());

        // The drag runs from (10,10) to (20,15), and the selection covers x 10..19 and y 10..14,
        // end point excluded, as the loop below checks.
        QTest::mousePress(canvas_, Qt::LeftButton, {}, on_view(image_, 10, 10));
        QTest::mouseMove(canvas_, on_view(image_, 16, 13));
        QTest::mouseMove(canvas_, on_view(image_, 20, 15));
        QTest::mouseRelease(canvas_, Qt::LeftButton, {}, on_view(image_, 20, 15));
        const tdocument& doc = image_->document();
        // Every pixel of the 60x40 image is checked: 255 inside the rectangle, 0 everywhere else.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                QCOMPARE(int(selection_weight(doc, x, y)), x >= 10 && x < 20 && y >= 10 && y < 15 ? 255 : 0);
        QCOMPARE(image_->history().entries().back().name, std::string("Rectangular Selection"));
        // Once a selection exists, the save-selection command becomes enabled.
        QVERIFY(window_->command_action("Savetheselection1Click")->isEnabled());

        // The ants march round it on the white image.
        QTRY_VERIFY(black_pixels() > 0);

        // A lasso added with Ctrl, through the points of the drag.
        choose(tool_id::lasso);
        // The square-constraint hint belongs to the rectangle tool and hides for the lasso.
        QVERIFY(!hint->isVisibleTo(options));
        // Ctrl adds the lasso to the existing selection, which is why the rectangle pixel (12,12)
        // stays selected.
        QTest::mousePress(canvas_, Qt::LeftButton, Qt::ControlModifier, on_view(image_, 30, 5));
        for (const QPoint at : {QPoint(50, 5), QPoint(50, 25), QPoint(30, 25)})
            QTest::mouseMove(canvas_, on_view(image_, at.x(), at.y()));
        QTest::mouseRelease(canvas_, Qt::LeftButton, Qt::ControlModifier, on_view(image_, 30, 25));
        // (40,15) is inside the lasso's four corners; (55,35) is outside both shapes.
        QCOMPARE(int(selection_weight(doc, 40, 15)), 255);
        QCOMPARE(int(selection_weight(doc, 12, 12)), 255);
        QCOMPARE(int(selection_weight(doc, 55, 35)), 0);
        QCOMPARE(image_->history().entries().back().name, std::string("Lasso Selection"));
        QTRY_VERIFY(black_pixels() > 0);

        // Undo removes only the lasso step, and the rectangle remains.
        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(int(selection_weight(doc, 40, 15)), 0);
        QCOMPARE(int(selection_weight(doc, 12, 12)), 255);
    }

    void escape_abandons_the_polygonal_lasso()
    {
        choose(tool_id::polygonal_lasso);
        // A double click puts one vertex: press, release, double click (a
        // second press), release, as the window system sends them.
        const QPoint first = on_view(image_, 5, 5);
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, first);
        QTest::mouseDClick(canvas_, Qt::LeftButton, {}, first);
        QTest::mouseRelease(canvas_, Qt::LeftButton, {}, first);
        // The double click added no second vertex at the same point.
        QCOMPARE(image_->document().drag_points.count, 1);
        for (const QPoint at : {QPoint(40, 5), QPoint(40, 30)})
            QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, at.x(), at.y()));
        // Three vertices placed and the polygon still open.
        QVERIFY(!image_->document().polygon_ready);
        QTest::keyClick(canvas_, Qt::Key_Escape);
        // Escape marks the polygon ready again and leaves no selection behind.
        QVERIFY(image_->document().polygon_ready);
        QVERIFY(!active_selection(image_->document()));
        // A closed polygon selects.
        for (const QPoint at : {QPoint(5, 5), QPoint(40, 5), QPoint(40, 30), QPoint(6, 6)})
            QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, at.x(), at.y()));
        // The clicks end with (6,6) beside the start at (5,5); (35,10) lies inside the resulting
        // shape.
        QCOMPARE(int(selection_weight(image_->document(), 35, 10)), 255);
        QCOMPARE(image_->history().entries().back().name, std::string("Polygonal Lasso"));
    }

    void load_selection_leaves_no_gauge_behind()
    {
        // Selecting all and saving gives a stored selection before the load command runs.
        window_->command_action("SelectAll1Click")->trigger();
        window_->command_action("Savetheselection1Click")->trigger();
        auto* gauge = window_->statusBar()->findChild<QProgressBar*>();
        bool gauge_while_open = true;
        {
            // Records whether the status-bar gauge shows while the load dialog is modal. The flag
            // starts true, so a lambda that never runs also fails the check.
            tmodal_answerer cancel([&](QWidget* modal) {
                gauge_while_open = gauge->isVisible();
                static_cast<QDialog*>(modal)->reject();
            });
            window_->command_action("Loadtheselection1Click")->trigger();
        }
        // The gauge must be hidden during the dialog and after both cancelling and accepting.
        QVERIFY(!gauge_while_open);
        QVERIFY(!gauge->isVisible());
        tmodal_answerer accept([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        window_->command_action("Loadtheselection1Click")->trigger();
        QVERIFY(!gauge->isVisible());
    }

    void magic_wand_panel_and_click()
    {
        choose(tool_id::magic_wand);
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_magicwand")->isVisibleTo(options));
        auto* tolerance = options->findChild<QSpinBox*>("magicflood_tolerance");
        QCOMPARE(tolerance->value(), 10);
        // Changing the spin box writes magic_wand/tolerance immediately.
        tolerance->setValue(32);
        QCOMPARE(read_int("magic_wand", "tolerance", 0), 32);
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 30, 20));
        // On the uniform white image, the flood from (30,20) reaches the far corner (59,39).
        QCOMPARE(int(selection_weight(image_->document(), 59, 39)), 255);
        QCOMPARE(image_->history().entries().back().name, std::string("Magic Wand"));
        QVERIFY(window_->command_action("ColorRange1Click")->isEnabled());
    }

private:
    // Goes through the palette button rather than choose_tool. A failing QVERIFY here returns only
    // from this helper, but the failure is still recorded.
    void choose(std::uint8_t tool)
    {
        QToolButton* button = window_->tool_palette()->tool_button(tool);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool));
    }

    // Masking with 0xFFFFFF ignores alpha, so every pixel whose RGB is zero counts.
    int black_pixels() const
    {
        const QImage view = image_->view_image();
        int count = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x)
                count += (view.pixel(x, y) & 0xFFFFFF) == 0;
        return count;
    }

    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    // Looked up by object name in init; mouse and key events go straight to it.
    QWidget* canvas_ = nullptr;
};

QTEST_MAIN(tst_selection_tools)
#include "tst_selection_tools.moc"
