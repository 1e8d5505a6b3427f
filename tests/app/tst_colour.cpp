/*
 * Tests for the colour dock and the ways a colour gets chosen. Mode buttons switch the panel and
 * the dock title. Swatch presses and the RGB boxes set the foreground, which a pencil stroke then
 * paints. The tests also cover the swap button, adding and resetting swatches, a palette file that
 * fails to load, and the picker tool. Mask editing is checked to force greyscale and restore the
 * colours afterwards. Finally, the mode survives a new main window, and captions follow the
 * language. init opens a fresh window and finds the palette and its dock; cleanup closes the
 * window.
 */
#include "app/colour/colour_palette.h"
#include "app/colour/colour_picker_dialog.h"
#include "core/shell/catalogue.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

namespace {

// Replaces a box's text as typing would.
void type_into(QLineEdit* box, const QString& text)
{
    // Selecting all and pressing Backspace clears the box through the key path, so the box's
    // editing handlers run as they would for a user, unlike setText.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

} // namespace

class tst_colour : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        palette_ = window_->colour_palette();
        dock_ = window_->palette("toolbar_color");
    }

    void cleanup() { session_.close_window(); }

    void swatches_and_boxes_choose_the_foreground()
    {
        QVERIFY(dock_->isVisible());
        QVERIFY(window_->command_action("showColor1Click")->isChecked());
        QCOMPARE(dock_->windowTitle(), QString("Color: HSB"));
        ttool_state& state = window_->tool_editor().state;
        QCOMPARE(state.foreground, TColor(13656392));

        palette_->findChild<QToolButton*>("FlatButton3")->click();
        QCOMPARE(dock_->windowTitle(), QString("Color: Palette"));
        QWidget* grid = palette_->findChild<QWidget*>("palette");
        QVERIFY(grid->isVisibleTo(palette_));
        // The cell under this point, near the grid's top edge, holds pure green.
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(25, 5));
        QCOMPARE(state.foreground, make_color(0, 255, 0));

        palette_->findChild<QToolButton*>("FlatButton1")->click();
        QCOMPARE(dock_->windowTitle(), QString("Color: RGB"));
        auto* red = palette_->findChild<QLineEdit*>("FlatEdit1");
        // The red box shows 0 because it reflects the green foreground just chosen.
        QCOMPARE(red->text(), QString("0"));
        type_into(red, "200");
        // Each keystroke updates the foreground at once, with no need to press Enter.
        QCOMPARE(state.foreground, make_color(200, 255, 0));
        // Clamped as typed and written back; an empty box changes nothing.
        type_into(red, "300");
        QCOMPARE(red->text(), QString("255"));
        QCOMPARE(state.foreground, make_color(255, 255, 0));
        type_into(red, "");
        QCOMPARE(state.foreground, make_color(255, 255, 0));

        // A stroke takes the chosen colour.
        image_window* image = window_->create_image("painted", 20, 20, 0x00FFFFFF, 96);
        window_->choose_tool(tool_id::pencil);
        QWidget* canvas = image->findChild<QWidget*>("image1");
        // view_left and view_top are where the picture starts inside the canvas, so an offset of 4
        // hits the pixel (4, 4) read below.
        QTest::mouseClick(canvas, Qt::LeftButton, {},
                          QPoint(image->layout().view_left + 4, image->layout().view_top + 4));
        const std::uint8_t* pixel = image->document().layers[0]->bitmap.pixel(4, 4);
        QCOMPARE((std::array{int(pixel[red_byte]), int(pixel[green_byte]), int(pixel[blue_byte])}),
                 (std::array{255, 255, 0}));
    }

    void swap_and_the_swatch_menu()
    {
        ttool_state& state = window_->tool_editor().state;
        state.foreground = make_color(1, 2, 3);
        state.background = make_color(4, 5, 6);
        // The button with object name "echange" swaps foreground and background.
        auto* swap = window_->findChild<QToolButton*>("echange");
        swap->click();
        QCOMPARE(state.foreground, make_color(4, 5, 6));
        QCOMPARE(state.background, make_color(1, 2, 3));
        palette_->findChild<QToolButton*>("FlatButton1")->click();
        // The RGB panel opened after the swap, so its third box shows 6, the blue part of the new
        // foreground (4, 5, 6).
        QCOMPARE(palette_->findChild<QLineEdit*>("FlatEdit3")->text(), QString("6"));
        swap->click();
        QCOMPARE(state.foreground, make_color(1, 2, 3));
        QCOMPARE(state.background, make_color(4, 5, 6));

        // A press beyond the cells adds the foreground; Reset Palette takes it back.
        palette_->findChild<QToolButton*>("FlatButton3")->click();
        QWidget* grid = palette_->findChild<QWidget*>("palette");
        // The grid must be wider than its cells so that a press two pixels from its right edge
        // lands past them.
        QVERIFY(grid->width() > 160);
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->width() - 2, 5));
        // The count rises by one from 122, and the new cell holds the foreground.
        QCOMPARE(palette_->swatches().used, 123);
        QCOMPARE(palette_->swatches().colour(10, 7), make_color(1, 2, 3));
        palette_->findChild<QMenu*>("color_palette_Popup_menu")->findChild<QAction*>("Resettodeful1")->trigger();
        QCOMPARE(palette_->swatches().used, 122);

        // A file that is no bitmap is reported and the palette stays.
        QTemporaryFile bad;
        QVERIFY(bad.open());
        bad.write("not a bitmap");
        bad.close();
        tmodal_answerer answer;
        // The file fails to load and a single box reports it; the count of 122 stays unchanged.
        palette_->load_swatches(bad.fileName());
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY(answer.messages[0].startsWith("Unable to read file"));
        QCOMPARE(palette_->swatches().used, 122);
    }

    void picked_colours_show_and_masks_take_greys()
    {
        ttool_state& state = window_->tool_editor().state;
        image_window* image = window_->create_image("picked", 30, 20, 0x00336699, 96);
        palette_->findChild<QToolButton*>("FlatButton1")->click();
        window_->choose_tool(tool_id::colour_picker);
        QTest::mouseClick(image->findChild<QWidget*>("image1"), Qt::LeftButton, {},
                          QPoint(image->layout().view_left + 5, image->layout().view_top + 5));
        // The picker copies the clicked pixel exactly. The red box then shows 153, which is 0x99,
        // the low byte of 0x00336699 holding red.
        QCOMPARE(state.foreground, TColor(0x00336699));
        QCOMPARE(palette_->findChild<QLineEdit*>("FlatEdit1")->text(), QString("153"));

        // Editing a mask: greyscale only, and a chosen background becomes its grey.
        image->document().mask_editing = 1;
        window_->refresh_command_states();
        QCOMPARE(palette_->mode(), tchooser_mode::greyscale);
        QVERIFY(!palette_->findChild<QToolButton*>("FlatButton1")->isEnabled());
        QCOMPARE(state.foreground, grey_colour(0x00336699));
        // The typed hex has blue 0x1f, which the bedit box shows as 31. The background then
        // becomes grey 20 in every channel instead of the typed colour.
        tmodal_answerer answer([](QWidget* modal) {
            if (auto* picker = qobject_cast<colour_picker_dialog*>(modal)) {
                type_into(picker->findChild<QLineEdit*>("Edit1"), "0a141f");
                QCOMPARE(picker->findChild<QLineEdit*>("bedit")->text(), QString("31"));
                picker->accept();
            }
        });
        window_->findChild<QToolButton*>("background")->click();
        QCOMPARE(state.background, make_color(20, 20, 20));
        image->document().mask_editing = 0;
        window_->refresh_command_states();
        // Leaving mask editing brings back RGB mode together with the foreground and background
        // that were in use before.
        QCOMPARE(palette_->mode(), tchooser_mode::rgb);
        QCOMPARE(state.foreground, TColor(0x00336699));
        QCOMPARE(state.background, TColor(0x00FFFFFF));
    }

    void mode_is_stored_and_captions_speak_french()
    {
        // Button 9 selects greyscale mode, which the English title checked below names.
        palette_->findChild<QToolButton*>("FlatButton9")->click();
        switch_language(language_french);
        QCOMPARE(dock_->windowTitle(), QString("Couleur : Niveaux de gris"));
        QCOMPARE(palette_->findChild<QLabel*>("Label1")->text(), QString("N :"));
        switch_language(language_english);
        QCOMPARE(dock_->windowTitle(), QString("Color: Grayscale"));
        // Closing the window stores the mode. A new main window built in its place must read
        // greyscale back.
        window_->close();
        session_.window = std::make_unique<tmain_window>();
        QCOMPARE(session_.window->colour_palette()->mode(), tchooser_mode::greyscale);
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
    tcolour_palette* palette_ = nullptr;
    QDockWidget* dock_ = nullptr;
};

QTEST_MAIN(tst_colour)
#include "tst_colour.moc"
