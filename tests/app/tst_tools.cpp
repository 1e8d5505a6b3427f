/*
 * Exercises the tool palette, the options palette and individual tools on a 60x40 white image
 * shown at zoom 1, sending mouse events to the image1 canvas found by canvas_of. Tests pick a tool
 * by clicking its palette button or group button, or through choose_tool. They then check the
 * options panels, the status text, the painted pixels and the single history step each stroke
 * adds, often undoing it. Preferences written by the panels are read back. The last test rebuilds
 * the main window to see the tool and colours restored.
 */
#include "app/common/cursors.h"
#include "app/tools/tool_palette.h"
#include "core/shell/preferences.h"
#include "core/tools/tool_table.h"
#include "editor_session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace velmora;

namespace {

// findChild returns null when the image has no child named image1.
QWidget* canvas_of(image_window* image)
{
    return image->findChild<QWidget*>("image1");
}

} // namespace

class tst_tools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    // The cursors the tool table and the path tools name are drawn, never
    // the plain arrow.
    void every_tool_cursor_is_drawn()
    {
        // The path-tool cursor names are added by hand to those the tool table lists; table
        // entries with an empty cursor are skipped.
        std::vector<std::string_view> names{"CLOSE_CURVE", "DELETE_VERTEX", "ARRANGE_VERTEX", "MOVE_VERTEX", "MOVE"};
        for (const ttool_info& tool : tool_table())
            if (!tool.cursor.empty())
                names.push_back(tool.cursor);
        for (const std::string_view name : names) {
            const QCursor cursor = program_cursor(name);
            // A name without a drawn cursor shows up as the arrow shape, and the name labels the
            // failure.
            QVERIFY2(cursor.shape() != Qt::ArrowCursor, name.data());
        }
    }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("tools", 60, 40, 0x00FFFFFF, 96);
        // At zoom 1 the view pixel (x,y) is compared directly with the document pixel (x,y) in the
        // checks below.
        QCOMPARE(image_->mapping().z, 1.0);
    }

    void cleanup() { session_.close_window(); }

    void move_tool_can_be_chosen_again()
    {
        ttool_palette* tools = window_->tool_palette();
        window_->choose_tool(tool_id::paintbrush);
        // tb0 is the group button that chooses the move tool, as the check after the click shows.
        QToolButton* move = tools->group_button("tb0");
        QVERIFY(move->isEnabled());
        QTest::mouseClick(move, Qt::LeftButton);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::move));
        QVERIFY(move->isChecked());
    }

    void paintbrush_stroke_is_one_step_that_undo_takes_back()
    {
        ttool_palette* tools = window_->tool_palette();
        QToolButton* paintbrush = tools->tool_button(tool_id::paintbrush);
        // Hovering the group pops its palette out beside it, the current tool left out.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(tools->group_button("tb2"), &enter);
        // Tderoule2 is the pop-out palette of group tb2.
        QFrame* palette = tools->pop_out("Tderoule2");
        QVERIFY(palette->isVisible());
        // Leaving for the palette keeps it open; leaving it for elsewhere closes it.
        QEvent leave(QEvent::Leave);
        // The cursor is put on the palette before the leave event, so leaving the group button
        // toward it keeps the palette open.
        QCursor::setPos(palette->frameGeometry().center());
        QApplication::sendEvent(tools->group_button("tb2"), &leave);
        // Waits 400 ms before checking, so a delayed close would be seen.
        QTest::qWait(400);
        QVERIFY(palette->isVisible());
        // The cursor goes 200 pixels past the palette's corner, away from both it and the group
        // button, so leaving the palette closes it.
        QCursor::setPos(palette->frameGeometry().bottomRight() + QPoint(200, 200));
        QApplication::sendEvent(palette, &leave);
        QTRY_VERIFY(!palette->isVisible());
        QApplication::sendEvent(tools->group_button("tb2"), &enter);
        QVERIFY(palette->isVisible());
        // Hovering a tool button writes its group and name into the status bar label.
        QApplication::sendEvent(paintbrush, &enter);
        QCOMPARE(window_->statusBar()->findChild<QLabel*>()->text(), QString("  Paint tools : Paintbrush"));
        QVERIFY(paintbrush->isEnabled());
        QVERIFY(tools->tool_button(tool_id::define_path)->isEnabled());
        QVERIFY(tools->tool_button(tool_id::text)->isEnabled());
        QTest::mouseClick(paintbrush, Qt::LeftButton);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::paintbrush));
        // Choosing from the pop-out closes it and leaves the tb2 group button checked.
        QVERIFY(!tools->pop_out("Tderoule2")->isVisible());
        QVERIFY(tools->group_button("tb2")->isChecked());
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Paintbrush"));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("Panel9")->isVisibleTo(options));
        QVERIFY(options->findChild<QWidget*>("options_panel_brushfade")->isVisibleTo(options));
        // A black foreground makes painted pixels fall below 128 in red on the white image.
        window_->tool_editor().state.foreground = 0x000000;

        const std::size_t steps = image_->history().entries().size();
        QWidget* canvas = canvas_of(image_);
        // A horizontal drag along y = 20 from x = 10 to x = 50.
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 10, 20));
        QTest::mouseMove(canvas, on_view(image_, 30, 20));
        QTest::mouseMove(canvas, on_view(image_, 50, 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 50, 20));
        // The stroke painted along its path, not beyond the brush.
        for (const int x : {10, 30, 40, 50})
            QVERIFY2(pixel(image_, x, 20)[red_byte] < 128, qPrintable(QString("x = %1").arg(x)));
        // Row 0 is 20 pixels above the stroke, beyond the brush, so it stays white.
        QCOMPARE(int(pixel(image_, 30, 0)[red_byte]), 255);
        // The view shows it.
        QVERIFY(qRed(image_->view_image().pixel(40, 20)) < 128);
        // The whole drag adds exactly one history entry.
        QCOMPARE(image_->history().entries().size(), steps + 1);
        QCOMPARE(image_->history().entries().back().name, std::string("Paintbrush"));

        window_->command_action("Undo1Click")->trigger();
        // Undo restores white in both the document and the view.
        QCOMPARE(int(pixel(image_, 40, 20)[red_byte]), 255);
        QCOMPARE(qRed(image_->view_image().pixel(40, 20)), 255);
    }

    // The origin is Ctrl+clicked in another image, which may close before the
    // next stroke: the copy taken at the click is still what the clone paints.
    void clone_stroke_copies_from_a_ctrl_clicked_origin_in_another_image()
    {
        QTest::mouseClick(window_->tool_palette()->tool_button(tool_id::clone), Qt::LeftButton);
        QCOMPARE(window_->statusBar()->findChild<QLabel*>()->text(),
                 QString("Select the origin point to copy from..."));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_tampon")->isVisibleTo(options));
        QVERIFY(options->findChild<QCheckBox*>("CheckBox7"));
        ttool_editor& editor = window_->tool_editor();
        // A copy of the brush is edited and set back: a 9-pixel square with a hard edge at full
        // opacity, so cloned pixels match the source exactly.
        tbrush_settings brush = editor.state.brush;
        brush.size = 9;
        brush.softness = 0;
        brush.opacity = 255;
        brush.kind = tbrush_kind::square;
        editor.set_brush(brush, false);

        // A second image with the red background. Its layer is copied now, so the comparisons do
        // not need the source to stay open.
        image_window* source = window_->create_image("source", 60, 40, 0x000000FF, 96);
        const Tfbitmap copied = source->document().layers[0]->bitmap;
        // Ctrl+click at (10,10) sets the clone origin and records the source document.
        QTest::mouseClick(canvas_of(source), Qt::LeftButton, Qt::ControlModifier, on_view(source, 10, 10));
        QCOMPARE(editor.state.clone.source_document, &source->document());

        const std::size_t steps = image_->history().entries().size();
        QWidget* canvas = canvas_of(image_);
        // The stroke starts at (20,20), so the offset to the origin is (-10,-10). Target x maps to
        // source x - 10, and row 20 maps to row 10.
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 20, 20));
        QTest::mouseMove(canvas, on_view(image_, 40, 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 40, 20));
        // x = 16 and x = 44 are 4 pixels beyond the drag's ends at 20 and 40, inside half of the
        // 9-pixel brush.
        for (const int x : {16, 30, 44})
            QVERIFY2(std::equal(pixel(image_, x, 20), pixel(image_, x, 20) + 4, copied.pixel(x - 10, 10)),
                     qPrintable(QString("x = %1").arg(x)));
        // Row 10 is outside the brush, so it stays white.
        QCOMPARE(int(pixel(image_, 30, 10)[red_byte]), 255);
        QCOMPARE(int(pixel(image_, 30, 10)[blue_byte]), 255);
        QCOMPARE(image_->history().entries().size(), steps + 1);
        QCOMPARE(image_->history().entries().back().name, std::string("Clone Tool"));

        // Closing the source clears source_document, yet the next stroke still paints from the
        // copy taken at the click.
        QVERIFY(source->close());
        QCOMPARE(editor.state.clone.source_document, nullptr);
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 30, 30));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 30, 30));
        // A single click at (30,30) copies source pixel (20,20) with the same (-10,-10) offset.
        QVERIFY(std::equal(pixel(image_, 30, 30), pixel(image_, 30, 30) + 4, copied.pixel(20, 20)));
    }

    // A right-button stroke darkens and leaves the mode list on "darken"; the
    // history brush's list, filled as it drops down, paints the initial state back.
    void lighten_mode_follows_the_right_button_and_the_history_brush_paints_back()
    {
        ttool_palette* tools = window_->tool_palette();
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QTest::mouseClick(tools->tool_button(tool_id::lighten), Qt::LeftButton);
        QVERIFY(options->findChild<QWidget*>("options_panel_dodge")->isVisibleTo(options));
        QCOMPARE(options->findChild<QSlider*>("TrackBar2")->value(), 100);
        auto* mode = options->findChild<QComboBox*>("ComboBox2");
        QCOMPARE(mode->currentIndex(), 0);
        QWidget* canvas = canvas_of(image_);
        QTest::mousePress(canvas, Qt::RightButton, {}, on_view(image_, 20, 20));
        QTest::mouseRelease(canvas, Qt::RightButton, {}, on_view(image_, 20, 20));
        QCOMPARE(mode->currentIndex(), 1);
        // The red value below 255 shows darkening, since lightening could not lower white.
        QVERIFY(pixel(image_, 20, 20)[red_byte] < 255);
        QCOMPARE(image_->history().entries().back().name, std::string("Lighten/Darken"));

        QTest::mouseClick(tools->tool_button(tool_id::history_brush), Qt::LeftButton);
        auto* states = options->findChild<QComboBox*>("ComboBox3");
        QVERIFY(states->isVisibleTo(options));
        states->showPopup();
        states->hidePopup();
        QCOMPARE(states->count(), 2);
        // Entries run newest first: the Lighten/Darken step, then Initial State.
        QCOMPARE(states->itemText(0), QString("Lighten/Darken"));
        QCOMPARE(states->itemText(1), QString("Initial State"));
        states->setCurrentIndex(1);
        // Full opacity so that one dab restores the exact white of the initial state.
        window_->tool_editor().state.brush.opacity = 255;
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 20, 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 20, 20));
        QCOMPARE(int(pixel(image_, 20, 20)[red_byte]), 255);
        QCOMPARE(image_->history().entries().back().name, std::string("History Brush"));
    }

    void brush_panel_follows_the_tool_and_stores_user_changes()
    {
        ttool_palette* tools = window_->tool_palette();
        QTest::mouseClick(tools->tool_button(tool_id::airbrush), Qt::LeftButton);
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Airbrush"));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        auto* size = options->findChild<QSlider*>("pensize");
        // Airbrush starting values: size 40, blur 65 and TrackBar2 at 255.
        QCOMPARE(size->value(), 40);
        QCOMPARE(options->findChild<QSlider*>("brushblur")->value(), 65);
        QCOMPARE(options->findChild<QSlider*>("TrackBar2")->value(), 255);
        QCOMPARE(options->findChild<QLabel*>("Label13")->text(), QString("65"));
        QCOMPARE(options->findChild<QLabel*>("Label14")->text(), QString("100"));
        QCOMPARE(options->findChild<QLabel*>("Label38")->text(), QString("1:1"));
        QVERIFY(!options->findChild<QWidget*>("options_panel_brushfade")->isVisibleTo(options));
        // The group button's Tag records which tool of group tb2 is current: 2 after choosing the
        // airbrush, and 3 for the pencil in the last test.
        QCOMPARE(tools->group_button("tb2")->property("Tag").toInt(), 2);

        size->setValue(60);
        QCOMPARE(options->findChild<QLabel*>("Label12")->text(), QString("60"));
        QCOMPARE(options->findChild<QLabel*>("Label38")->text(), QString("1:2"));
        // Moving the slider writes airbrush/size immediately.
        QCOMPARE(read_int("airbrush", "size", 0), 60);
        // A slider value of 60 gives a brush_shape size of 61.
        QCOMPARE(window_->tool_editor().state.brush_shape.size, 61);

        // Another brush tool has its own values; coming back restores these.
        tools->group_button("tb2")->click();
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::airbrush));
        QTest::mouseClick(tools->tool_button(tool_id::eraser), Qt::LeftButton);
        // The eraser brings its own size of 40 and blur of 40; returning to the airbrush restores
        // its stored 60.
        QCOMPARE(size->value(), 40);
        QCOMPARE(options->findChild<QSlider*>("brushblur")->value(), 40);
        QTest::mouseClick(tools->tool_button(tool_id::airbrush), Qt::LeftButton);
        QCOMPARE(size->value(), 60);
    }

    void rectangle_drag_draws_one_step_that_undo_takes_back()
    {
        ttool_palette* tools = window_->tool_palette();
        QTest::mouseClick(tools->tool_button(tool_id::rectangle), Qt::LeftButton);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::rectangle));
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Rectangle"));
        QCOMPARE(window_->statusBar()->findChild<QLabel*>()->text(),
                 QString("  Shapes : Press SHIFT to constraint to square"));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_carre")->isVisibleTo(options));
        QVERIFY(!options->findChild<QWidget*>("options_panel_segment")->isVisibleTo(options));
        // Full opacity, filled: the border size hides.
        options->findChild<QSpinBox*>("SpinEdit6")->setValue(100);
        options->findChild<QCheckBox*>("CheckBox3")->setChecked(true);
        QVERIFY(!options->findChild<QSpinBox*>("SpinEdit7")->isVisibleTo(options));
        // The filled state is stored under carre/filled immediately.
        QCOMPARE(read_bool("carre", "filled", false), true);
        window_->tool_editor().state.foreground = 0x000000;

        const std::size_t steps = image_->history().entries().size();
        QWidget* canvas = canvas_of(image_);
        QTest::mousePress(canvas, Qt::LeftButton, {}, on_view(image_, 10, 10));
        QTest::mouseMove(canvas, on_view(image_, 40, 30));
        // The outline shows while dragging; nothing is drawn yet.
        QCOMPARE(int(window_->tool_editor().state.shape_preview.kind), int(tshape_preview_kind::rectangle));
        QCOMPARE(int(pixel(image_, 20, 20)[red_byte]), 255);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on_view(image_, 40, 30));
        QCOMPARE(int(window_->tool_editor().state.shape_preview.kind), int(tshape_preview_kind::none));
        // The corner (10,10), the centre (25,20) and (40,29) near the far edge are black; (41,20)
        // right of x = 40 and (20,9) above y = 10 stay white.
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{25, 20}, std::pair{40, 29}})
            QVERIFY2(pixel(image_, x, y)[red_byte] == 0, qPrintable(QString("(%1, %2)").arg(x).arg(y)));
        QCOMPARE(int(pixel(image_, 41, 20)[red_byte]), 255);
        QCOMPARE(int(pixel(image_, 20, 9)[red_byte]), 255);
        QCOMPARE(qRed(image_->view_image().pixel(25, 20)), 0);
        // The drag adds one history step, which undo then takes back in both the document and the
        // view.
        QCOMPARE(image_->history().entries().size(), steps + 1);
        QCOMPARE(image_->history().entries().back().name, std::string("Rectangle"));

        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(int(pixel(image_, 25, 20)[red_byte]), 255);
        QCOMPARE(qRed(image_->view_image().pixel(25, 20)), 255);
    }

    void line_panel_opens_the_arrowhead_dialog()
    {
        window_->choose_tool(tool_id::line);
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_segment")->isVisibleTo(options));
        QCOMPARE(options->findChild<QSpinBox*>("SpinEdit2")->value(), 4);
        QVERIFY(options->findChild<QCheckBox*>("CheckBox11")->isChecked());
        // The single-shot runs once the arrowhead dialog's modal loop starts inside the click
        // below. A failing check in it leaves only the lambda.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog && dialog->objectName() == "TForm43");
            QCOMPARE(dialog->findChild<QSpinBox*>("SpinEdit1")->value(), 500);
            // SpinEdit2 at 1500 becomes an arrow_length of 15.0, also stored as
            // segment/arrow_long.
            dialog->findChild<QSpinBox*>("SpinEdit2")->setValue(1500);
            dialog->accept();
        });
        options->findChild<QPushButton*>("SpeedButton1")->click();
        QCOMPARE(window_->tool_editor().state.line.arrow_length, 15.0);
        QCOMPARE(read_float("segment", "arrow_long", 0), 15.0);
    }

    void colour_picker_sets_the_colours_from_the_view()
    {
        // A third, uniformly coloured image becomes the active one for the picker.
        window_->create_image("picked", 30, 20, 0x00336699, 96);
        image_window* image = window_->active_image();
        window_->tool_palette()->group_button("tb8")->click();
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::colour_picker));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_picker")->isVisibleTo(options));
        QVERIFY(!options->findChild<QWidget*>("Panel9")->isVisibleTo(options));

        QTest::mouseClick(canvas_of(image), Qt::LeftButton, {}, on_view(image, 5, 5));
        // A left click sets the foreground and a right click sets the background, both from the
        // same pixel.
        QCOMPARE(window_->tool_editor().state.foreground, TColor(0x00336699));
        QTest::mouseClick(canvas_of(image), Qt::RightButton, {}, on_view(image, 5, 5));
        QCOMPARE(window_->tool_editor().state.background, TColor(0x00336699));
        // Picking colours adds no history step beyond the initial one.
        QCOMPARE(image->history().entries().size(), std::size_t(1));
    }

    void last_tool_and_colours_come_back_at_start_up()
    {
        QTest::mouseClick(window_->tool_palette()->tool_button(tool_id::pencil), Qt::LeftButton);
        window_->tool_editor().state.foreground = 0x00102030;
        // After closing, a fresh tmain_window takes the session's place and must restore the
        // pencil and the foreground chosen here.
        window_->close();
        session_.window = std::make_unique<tmain_window>();
        window_ = session_.window.get();
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::pencil));
        QCOMPARE(window_->tool_editor().state.foreground, TColor(0x00102030));
        QToolButton* group = window_->tool_palette()->group_button("tb2");
        QVERIFY(group->isChecked());
        // Tag 3 marks the pencil within group tb2, whose options title reads Pen.
        QCOMPARE(group->property("Tag").toInt(), 3);
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Pen"));
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_tools)
#include "tst_tools.moc"
