/*
 * Drives a main window's fill tools through simulated clicks on a 60 by 40 white image split in
 * two by a black column at x 30, then checks the layer pixels, the composited view, the history
 * and the stored settings. init opens a fresh window and image before each test and cleanup closes
 * it, so every test starts from the same split image. initTestCase calls use_private_settings
 * once, before any window is opened.
 */
#include "app/tools/fill_dialog.h"
#include "app/tools/tool_palette.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

class tst_fill_tools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("fills", 60, 40, 0x00FFFFFF, 96);
        // A black wall down column 30 splits the image in two.
        Tfbitmap& background = image_->document().layers[0]->bitmap;
        background.fill_rect({30, 0, 31, 40}, 0x000000);
        // The layer bitmap was written directly, so the composite has to be rebuilt before any
        // test compares view_image with the layer.
        image_->recomposite_all();
        canvas_ = image_->findChild<QWidget*>("image1");
    }

    void cleanup() { session_.close_window(); }

    void flood_fill_fills_the_clicked_region_and_undo_takes_it_back()
    {
        ttool_palette* tools = window_->tool_palette();
        QToolButton* flood = tools->tool_button(tool_id::flood_fill);
        QVERIFY(flood->isEnabled());
        QTest::mouseClick(flood, Qt::LeftButton);
        QCOMPARE(int(window_->tool_editor().state.current_tool), int(tool_id::flood_fill));
        QCOMPARE(window_->palette("Toolbar_size")->windowTitle(), QString("Options: Fill Area"));
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_floodfill")->isVisibleTo(options));
        auto* tolerance = options->findChild<QSpinBox*>("floodtolerance");
        QCOMPARE(tolerance->value(), 10);
        tolerance->setValue(20);
        // Changing the spin box is expected to reach the stored floodfill tolerance at once, with
        // no panel closed or confirmed.
        QCOMPARE(read_int("floodfill", "tolerance", 0), 20);

        window_->tool_editor().state.foreground = make_color(255, 0, 0);
        window_->tool_editor().state.background = make_color(0, 0, 255);
        // The history size is taken before the click so that exactly one new entry can be required
        // afterwards.
        const std::size_t steps = image_->history().entries().size();
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 10, 10));
        // These points are the click point, the bottom left corner and the cell just left of the
        // wall, so the fill must have covered the whole left half.
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{0, 39}, std::pair{29, 0}}) {
            QCOMPARE(int(pixel(image_, x, y)[red_byte]), 255);
            QCOMPARE(int(pixel(image_, x, y)[green_byte]), 0);
        }
        // The wall keeps its black and the right half keeps its white (green 255), so the flood
        // stopped at x 30.
        QCOMPARE(int(pixel(image_, 30, 5)[red_byte]), 0);
        QCOMPARE(int(pixel(image_, 45, 5)[green_byte]), 255);
        // The composited view must show the fill too, not only the layer bitmap.
        QCOMPARE(qGreen(image_->view_image().pixel(10, 10)), 0);
        QCOMPARE(image_->history().entries().size(), steps + 1);
        QCOMPARE(image_->history().entries().back().name, std::string("Fill Area"));

        // The right button fills with the background colour.
        QTest::mouseClick(canvas_, Qt::RightButton, {}, on_view(image_, 45, 5));
        // (59, 39) is the far corner of the right half; blue 255 with red 0 is the background
        // colour, not the foreground.
        QCOMPARE(int(pixel(image_, 59, 39)[blue_byte]), 255);
        QCOMPARE(int(pixel(image_, 59, 39)[red_byte]), 0);

        // Two undos take back the right button fill and then the left one, so both halves must be
        // white again.
        window_->command_action("Undo1Click")->trigger();
        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(int(pixel(image_, 10, 10)[green_byte]), 255);
        QCOMPARE(int(pixel(image_, 59, 39)[red_byte]), 255);
        QCOMPARE(qGreen(image_->view_image().pixel(10, 10)), 255);
    }

    void gradient_is_drawn_by_a_drag_with_its_panel()
    {
        QTest::mouseClick(window_->tool_palette()->tool_button(tool_id::radial_gradient), Qt::LeftButton);
        QWidget* options = window_->palette("Toolbar_size")->widget();
        QVERIFY(options->findChild<QWidget*>("options_panel_gradientfill")->isVisibleTo(options));
        QVERIFY(!options->findChild<QWidget*>("options_panel_floodfill")->isVisibleTo(options));
        // The flood fill preview label is expected to still hold a pixmap while the gradient panel
        // is the visible one.
        QVERIFY(!options->findChild<QLabel*>("floodfill_preview")->pixmap().isNull());
        window_->tool_editor().state.foreground = 0x000000;
        window_->tool_editor().state.background = 0xFFFFFF;
        // A drag from (10, 10) to (20, 10) sets the centre and a radius of 10 pixels, so (50, 30)
        // lies well outside the circle.
        QTest::mousePress(canvas_, Qt::LeftButton, {}, on_view(image_, 10, 10));
        QTest::mouseMove(canvas_, on_view(image_, 15, 10));
        QTest::mouseRelease(canvas_, Qt::LeftButton, {}, on_view(image_, 20, 10));
        QCOMPARE(int(pixel(image_, 10, 10)[red_byte]), 255); // the background at the centre
        QCOMPARE(int(pixel(image_, 50, 30)[red_byte]), 0);   // the foreground beyond the circle
        QCOMPARE(image_->history().entries().back().name, std::string("Radial Gradient"));
    }

    void edit_fill_runs_with_the_dialogs_values()
    {
        window_->tool_editor().state.background = make_color(0, 0, 255);
        tmodal_answerer answerer([](QWidget* modal) {
            auto* dialog = qobject_cast<fill_dialog*>(modal);
            // The callback may receive other modal widgets; only the fill dialog is answered.
            if (!dialog)
                return;
            dialog->findChild<QSpinBox*>("SpinEdit1")->setValue(50);
            dialog->findChild<QRadioButton*>("RadioButton2")->setChecked(true);
            dialog->accept();
        });
        QAction* fill = window_->command_action("Fill1Click");
        QVERIFY(fill->isEnabled());
        fill->trigger();
        QCOMPARE(int(pixel(image_, 10, 10)[red_byte]), 128); // 255 half way to 0, 127.5 to even
        QCOMPARE(int(pixel(image_, 10, 10)[blue_byte]), 255);
        // The wall at x 30 is black, and half of blue over black gives blue 128, so the edit fill
        // covers the whole layer with the wall included.
        QCOMPARE(int(pixel(image_, 30, 10)[blue_byte]), 128);
        QCOMPARE(image_->history().entries().back().name, std::string("Fill Area"));
        QCOMPARE(read_int("edit_fill", "opacity", 0), 50);
        QVERIFY(read_bool("edit_fill", "background", false));
    }

    void fill_dialog_greys_the_other_colour_while_a_mask_is_edited()
    {
        // With true as the second argument, pure red given as the other colour comes back as grey:
        // 255, 0 and 0 average to 85. The source also switches to other.
        fill_dialog dialog({100, tfill_source::foreground, 0xFFFFFF}, true);
        dialog.set_other_colour(make_color(255, 0, 0));
        QCOMPARE(dialog.values().source, tfill_source::other);
        QCOMPARE(dialog.values().other, make_color(85, 85, 85));
    }

private:
    teditor_session session_;
    // Set again by init for each test and used only until cleanup closes the window.
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    QWidget* canvas_ = nullptr;
};

QTEST_MAIN(tst_fill_tools)
#include "tst_fill_tools.moc"
