/*
 * A Qt Test case that takes one path through the editor: three clicks with the define-path tool, a
 * fourth near the first point to close it, a drag with the move-vertex tool, conversion to a
 * selection and an undo. At each step it checks the document's path_count, the newest history
 * entry's name and which option-panel buttons are enabled or shown. init opens a window with a 60
 * x 40 white image and cleanup closes it.
 */
#include "app/tools/tool_palette.h"
#include "editor_session.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_paths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("paths", 60, 40, 0x00FFFFFF, 96);
        canvas_ = image_->findChild<QWidget*>("image1");
        // isVisibleTo is measured against this panel, so the checks hold whether or not the
        // palette window itself is on screen.
        options_ = window_->palette("Toolbar_size")->widget();
    }

    void cleanup() { session_.close_window(); }

    void defined_path_is_drawn_edited_and_converted()
    {
        window_->choose_tool(tool_id::define_path);
        QVERIFY(options_->findChild<QWidget*>("options_panel_vectorial")->isVisibleTo(options_));
        auto* delete_path = options_->findChild<QToolButton*>("ToolbarButton978");
        auto* to_selection = options_->findChild<QToolButton*>("speedbutton4");
        auto* closed_hint = options_->findChild<QLabel*>("Label52");
        // With no path yet there is nothing to delete.
        QVERIFY(!delete_path->isEnabled());

        // The history length before the clicks lets each of the three vertices be counted as its
        // own entry.
        const std::size_t steps = image_->history().entries().size();
        for (const QPoint& p : {QPoint(10, 10), QPoint(50, 10), QPoint(50, 30)})
            QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, p.x(), p.y()));
        const tdocument& doc = image_->document();
        QCOMPARE(doc.path_count, 7);
        QCOMPARE(image_->history().entries().size(), steps + 3);
        QCOMPARE(image_->history().entries().back().name, std::string("Define vertex"));
        QVERIFY(delete_path->isEnabled());
        QVERIFY(!to_selection->isEnabled());
        // The hint stays up while the path is open and goes once it is closed.
        QVERIFY(closed_hint->isVisibleTo(options_));
        // The path inverts red and green of the white it crosses.
        const QImage shown = canvas_->grab().toImage();
        // (30, 10) lies on the edge from (10, 10) to (50, 10), so white turns to blue.
        QCOMPARE(shown.pixel(on_view(image_, 30, 10)), qRgb(0, 0, 255));
        // (30, 20) lies on the line from (10, 10) to (50, 30), which is not drawn while the path
        // is open, so it stays white.
        QCOMPARE(shown.pixel(on_view(image_, 30, 20)), qRgb(255, 255, 255));

        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 12, 12)); // near point 1: closes
        QCOMPARE(doc.path_count, 10);
        // Only a closed path can become a selection.
        QVERIFY(to_selection->isEnabled());
        QVERIFY(!closed_hint->isVisibleTo(options_));

        // Moving the vertex at (50, 30) by a drag.
        window_->choose_tool(tool_id::move_vertex);
        // The press is one pixel off the vertex at (50, 30), and the drag keeps that offset: the
        // release at (41, 36) puts the vertex at (41 - 1, 36 + 1) = (40, 37).
        QTest::mousePress(canvas_, Qt::LeftButton, {}, on_view(image_, 51, 29));
        QTest::mouseMove(canvas_, on_view(image_, 46, 33));
        QTest::mouseMove(canvas_, on_view(image_, 41, 36));
        QTest::mouseRelease(canvas_, Qt::LeftButton, {}, on_view(image_, 41, 36));
        QCOMPARE(doc.path_points[6].x, 40.0);
        QCOMPARE(doc.path_points[6].y, 37.0);
        QCOMPARE(image_->history().entries().back().name, std::string("Move vertex"));

        // Turning the path into a selection empties the path, so the buttons go back to their
        // no-path state.
        QTest::mouseClick(to_selection, Qt::LeftButton);
        QCOMPARE(doc.path_count, 0);
        QVERIFY(doc.has_selection);
        QCOMPARE(image_->history().entries().back().name, std::string("Selection from path"));
        QVERIFY(!delete_path->isEnabled());
        QVERIFY(closed_hint->isVisibleTo(options_));

        // Undo brings back the closed path and with it the enabled button.
        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(doc.path_count, 10);
        QVERIFY(to_selection->isEnabled());
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    QWidget* canvas_ = nullptr;
    QWidget* options_ = nullptr;
};

QTEST_MAIN(tst_paths)
#include "tst_paths.moc"
