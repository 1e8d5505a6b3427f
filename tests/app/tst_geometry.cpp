/*
 * Drives the geometry commands (resize, free rotation, a layer turn and crop) through the main
 * window's command actions. It checks document size, layer placement, history step names and
 * stored settings. Before each test, init builds a 40 x 30 image with a 10 x 6 red layer 1, and
 * cleanup closes the window, so no test sees another's document. Dialogs are answered by a
 * tmodal_answerer callback that fills fields and then accepts or rejects. Values read inside the
 * callback are copied to locals and compared after trigger returns.
 */
#include "app/document/geometry_dialogs.h"
#include "core/document/geometry.h"
#include "core/selection/selection.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include <cstring>
#include <utility>

using namespace velmora;

class tst_geometry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("geometry", 40, 30, 0x00FFFFFF, 96);
        Tfbitmap red(10, 6);
        red.fill_pixels(0, 0, 255, 255);
        // Layer 1 sits at left 4, top 2, and the offsets expected below derive from these: halving
        // the image moves left to 2, and a turn keeps left at 4.
        add_layer(image_->document(), red, "Red", 255, 4, 2, normal);
        // Recorded as a history step, so undo after a command returns to this two-layer state.
        image_->record("Red");
        image_->recomposite_all();
        window_->refresh_command_states();
    }

    void cleanup() { session_.close_window(); }

    void size_resizes_every_layer_and_undo_restores()
    {
        tdocument& doc = image_->document();
        QString linked_height;
        tmodal_answerer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<resize_dialog*>(modal);
            QCOMPARE(dialog->width_edit()->text(), QString("40"));
            dialog->width_edit()->setText("20");
            linked_height = dialog->height_edit()->text();
            dialog->findChild<QComboBox*>("ComboBox3")->setCurrentIndex(1); // Sine: Lanczos3
            dialog->accept();
        });
        window_->command_action("Taille1Click")->trigger();
        // Changing the width from 40 to 20 with the edits linked gives a height of 30 × 20 / 40 =
        // 15. Layer 1 halves as well: its width goes from 10 to 5 and its left from 4 to 2.
        QCOMPARE(linked_height, QString("15"));
        QCOMPARE(doc.width(), 20);
        QCOMPARE(doc.height(), 15);
        QCOMPARE(doc.layers[1]->bitmap.width(), 5);
        QCOMPARE(doc.layers[1]->left, 2);
        QCOMPARE(image_->history().entries().back().name, std::string("Resize Image"));
        // The view follows the new size.
        QCOMPARE(image_->layout().view_width, 20);

        window_->command_action("Undo1Click")->trigger();
        QCOMPARE(doc.width(), 40);
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(doc.layers[1]->bitmap.width(), 10);
        QCOMPARE(image_->layout().view_width, 40);
    }

    void size_links_the_edits_and_converts_units()
    {
        // The dialog is built directly at 640 x 480 with no document. Typing 320 gives a linked
        // height of 480 × 320 / 640 = 240, and clearing the width clears the height.
        resize_dialog dialog(640, 480);
        dialog.width_edit()->setText("320");
        QCOMPARE(dialog.height_edit()->text(), QString("240"));
        dialog.width_edit()->clear();
        QCOMPARE(dialog.height_edit()->text(), QString());
        dialog.width_edit()->setText("640");
        // Index 1 switches only the width to a percentage of 640, so 640 reads 100.00. The height
        // stays in pixels: 50 % gives 320 pixels and so a height of 240.
        dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
        QCOMPARE(dialog.width_edit()->text(), QString("100.00"));
        dialog.width_edit()->setText("50");
        QCOMPARE(dialog.height_edit()->text(), QString("240"));
    }

    void free_rotation_turns_the_image_and_remembers_the_angle()
    {
        tdocument& doc = image_->document();
        tmodal_answerer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<rotate_dialog*>(modal);
            QCOMPARE(dialog->angle_edit()->text(), QString("180"));
            dialog->angle_edit()->setText("90");
            dialog->findChild<QRadioButton*>("RadioButton2")->setChecked(true);
            dialog->accept();
        });
        window_->command_action("Libre1Click")->trigger();
        // The 90-degree turn swaps 40 x 30 to 30 x 40, and the result comes out 4 larger in each
        // direction.
        QCOMPARE(doc.width(), 30 + 4);
        QCOMPARE(doc.height(), 40 + 4);
        QCOMPARE(image_->history().entries().back().name, std::string("Free Rotation"));
        // The angle and the direction are stored under rotate_image. cw being false shows that
        // RadioButton2 picks counter-clockwise.
        QCOMPARE(read_float("rotate_image", "last_angle", 0), 90.0);
        QVERIFY(!read_bool("rotate_image", "cw", true));
        // Counter-clockwise: the layer near the top left ends near the bottom left.
        QVERIFY(doc.layers[1]->top > doc.height() / 2);
        QVERIFY(doc.layers[1]->left < doc.width() / 2);
    }

    void an_empty_angle_warns_and_rotates_nothing()
    {
        tdocument& doc = image_->document();
        bool pressed = false;
        tmodal_answerer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<rotate_dialog*>(modal);
            // std::exchange returns false only on the first call, so the dialog is edited once.
            // Any other modal, such as the warning, is left to the answerer.
            if (!dialog || std::exchange(pressed, true))
                return;
            dialog->angle_edit()->clear();
            // Later, so that the answerer's next tick can close the warning.
            QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
        });
        const std::size_t steps = image_->history().entries().size();
        window_->command_action("Libre1Click")->trigger();
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY(answer.messages.front().startsWith("Invalid angle"));
        QCOMPARE(doc.width(), 40);
        QCOMPARE(image_->history().entries().size(), steps);
    }

    void a_layer_turn_leaves_the_background()
    {
        tdocument& doc = image_->document();
        // Only the current layer 1 turns. Its 10 x 6 bitmap becomes 6 wide, its left stays 4, and
        // the image stays 40 wide.
        window_->command_action("N90CW1Click")->trigger();
        QCOMPARE(doc.layers[1]->bitmap.width(), 6);
        QCOMPARE(doc.layers[1]->left, 4);
        QCOMPARE(doc.width(), 40);
        QCOMPARE(image_->history().entries().back().name, std::string("Rotate of 90 degrees, clockwise"));
    }

    void crop_asks_before_cutting_to_a_shape_and_cancel_keeps_all()
    {
        tdocument& doc = image_->document();
        create_selection_mask(doc, 10, 8, false, 255, 5, 4);
        std::memset(doc.selection.mask.pixel(4, 3), 0, 3); // a hole: not a rectangle
        // The outline is rebuilt from the edited mask before command states are refreshed, so both
        // reflect the holed mask.
        build_selection_outline(doc);
        window_->refresh_command_states();
        const std::size_t steps = image_->history().entries().size();
        {
            // The answerer closes the question without OK.
            tmodal_answerer answer;
            window_->command_action("Crop1Click")->trigger();
            QCOMPARE(answer.messages.size(), 1);
            QVERIFY(answer.messages.front().startsWith("The selection is not a rectangle"));
        }
        QCOMPARE(doc.width(), 40);
        QCOMPARE(image_->history().entries().size(), steps);

        // A fresh 10 x 8 mask has no hole, so crop cuts to 10 x 8 without a question, and layer 1
        // ends at left 0.
        create_selection_mask(doc, 10, 8, false, 255, 5, 4);
        build_selection_outline(doc);
        window_->command_action("Crop1Click")->trigger();
        QCOMPARE(doc.width(), 10);
        QCOMPARE(doc.height(), 8);
        QCOMPARE(doc.layers[1]->left, 0);
        QCOMPARE(image_->history().entries().back().name, std::string("Crop Image"));
    }

private:
    teditor_session session_;
    // Both pointers are reset in init and point into the session's window until cleanup closes it.
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_geometry)
#include "tst_geometry.moc"
