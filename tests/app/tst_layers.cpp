/*
 * Exercises the layers palette and the layer and selection commands on a 40 x 30 image. It covers
 * button enablement, blend mode, opacity, masks, row clicks and drags, the new-layer and
 * layer-options dialogs, and the select menu. init shows the Toolbar_layers palette and keeps
 * pointers to it and to a new image; cleanup closes the window. send_mouse delivers mouse input
 * straight to the rows widget so that exact row coordinates are hit. last_step reads the newest
 * history name after each command.
 */
#include "app/document/layer_dialogs.h"
#include "app/document/layers_palette.h"
#include "core/document/blend.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

using namespace velmora;

namespace {

// A mouse event straight to `widget`, with `buttons` held.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position is mapped from the widget, and sendEvent delivers the event before
    // returning, so checks can follow at once.
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

std::string last_step(const image_window* image)
{
    // back() needs a non-empty history.
    return image->history().entries().back().name;
}

} // namespace

class tst_layers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        window_->palette("Toolbar_layers")->show();
        palette_ = window_->layers_palette();
        image_ = window_->create_image("layers", 40, 30, 0x00FFFFFF, 96);
    }

    void cleanup() { session_.close_window(); }

    void controls_follow_the_current_layer()
    {
        auto* blend = palette_->findChild<QComboBox*>("blendmode");
        auto* preserve = palette_->findChild<QCheckBox*>("CheckBox4");
        // With only the background layer, delete, mask and blend mode are off, while new and
        // duplicate stay on.
        QVERIFY(!palette_->delete_button()->isEnabled());
        QVERIFY(!palette_->mask_button()->isEnabled());
        QVERIFY(!blend->isEnabled());
        QVERIFY(palette_->new_button()->isEnabled());
        QVERIFY(palette_->duplicate_button()->isEnabled());

        palette_->new_button()->click();
        const tdocument& doc = image_->document();
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(doc.current_layer, 1);
        QCOMPARE(last_step(image_), std::string("Add New Layer"));
        QVERIFY(palette_->delete_button()->isEnabled());
        QVERIFY(palette_->mask_button()->isEnabled());
        QVERIFY(blend->isEnabled());
        // The palette title names the image, here "layers".
        QCOMPARE(window_->palette("Toolbar_layers")->windowTitle(), QString("Layers of layers"));

        QCOMPARE(blend->count(), blend_mode_count);
        QCOMPARE(blend->itemText(average), QString("Average"));
        // activated is emitted directly, as a user pick would emit it; setCurrentIndex alone does
        // not emit it.
        blend->activated(multiply);
        QCOMPARE(int(doc.layers[1]->blend_mode), int(multiply));
        QCOMPARE(last_step(image_), std::string("Change Blend Mode"));
        preserve->click();
        QCOMPARE(int(doc.layers[1]->preserve_transparency), 1);
        QCOMPARE(last_step(image_), std::string("Layer options"));

        // The slider acts at once and records on release.
        auto* opacity = palette_->findChild<QSlider*>("trackbar1");
        const std::size_t steps = image_->history().entries().size();
        // setValue changes the opacity at once without a step, and 128 shows as 50 %.
        opacity->setValue(128);
        QCOMPARE(doc.layers[1]->opacity, 128);
        QCOMPARE(palette_->findChild<QLabel*>("opacity_label")->text(), QString("Opacity: 50%"));
        QCOMPARE(image_->history().entries().size(), steps);
        // The click at the slider's left end sets 0, and its release adds the opacity step.
        QTest::mouseClick(opacity, Qt::LeftButton, {}, QPoint(0, opacity->height() / 2));
        QCOMPARE(doc.layers[1]->opacity, 0);
        QCOMPARE(last_step(image_), std::string("Adjust Layer Opacity"));

        // Mask: the button creates it and disables itself; the menu toggles it.
        palette_->mask_button()->click();
        QVERIFY(doc.layers[1]->mask);
        QVERIFY(!palette_->mask_button()->isEnabled());
        QCOMPARE(last_step(image_), std::string("Create layer mask"));
        QCOMPARE(window_->command_action("DisableLayerMask3Click")->text(), QString("&Disable Layer Mask"));
        // The menu text flips between Disable and Enable with the mask's state.
        window_->command_action("DisableLayerMask3Click")->trigger();
        QCOMPARE(int(doc.layers[1]->mask_enabled), 0);
        QCOMPARE(window_->command_action("DisableLayerMask3Click")->text(), QString("&Enable Layer Mask"));
        // Editing the mask paints in greys; leaving it brings the colours back.
        ttool_state& tools = window_->tool_editor().state;
        tools.foreground = make_color(255, 0, 0);
        tools.background = make_color(0, 0, 255);
        // Mask editing replaces both tool colours with grey 85, 85, 85. Selecting row 0 ends it
        // and puts red and blue back, and with the background current, delete is disabled again.
        palette_->edit_mask();
        QCOMPARE(int(doc.mask_editing), 1);
        QCOMPARE(tools.foreground, make_color(85, 85, 85));
        QCOMPARE(tools.background, make_color(85, 85, 85));
        palette_->select_layer_row(0, false);
        QCOMPARE(int(doc.mask_editing), 0);
        QCOMPARE(tools.foreground, make_color(255, 0, 0));
        QCOMPARE(tools.background, make_color(0, 0, 255));
        QCOMPARE(doc.current_layer, 0);
        QVERIFY(!palette_->delete_button()->isEnabled());

        palette_->select_layer_row(1, false);
        // The answerer records the apply-mask question and closes it; the mask is then removed
        // with a Delete layer mask step.
        tmodal_answerer answer;
        window_->command_action("RemoveLayerMask2Click")->trigger();
        QCOMPARE(answer.messages.value(0), QString("Apply mask to layer before removing it ?"));
        QVERIFY(!doc.layers[1]->mask);
        QCOMPARE(last_step(image_), std::string("Delete layer mask"));
    }

    void opacity_repaints_the_layer_where_the_view_shows_it()
    {
        tdocument& doc = image_->document();
        Tfbitmap red(20, 30);
        red.fill_pixels(0, 0, 255, 255);
        // The 20 x 30 red layer at left 20 covers the right half of the image.
        add_layer(doc, red, "Red", 255, 20, 0, normal);
        image_->set_zoom(17); // 600 %: the view scrolls
        auto* horizontal = image_->findChild<QScrollBar*>("ScrollBarx");
        QVERIFY(horizontal->isVisible());
        // Scrolled fully right, the view's last column shows the red layer, whose green channel is
        // 0.
        horizontal->setValue(horizontal->maximum());
        const Tfbitmap& view = image_->view_bitmap();
        const std::int32_t x = view.width() - 1;
        QCOMPARE(int(view.pixel(x, 0)[1]), 0); // the red layer fills the view's right edge
        // The palette is tied to this image before the slider moves. Opacity 0 must repaint that
        // scrolled column to white, green 255.
        palette_->show_image(image_);
        palette_->findChild<QSlider*>("trackbar1")->setValue(0);
        QCOMPARE(int(view.pixel(x, 0)[1]), 255);
    }

    void rows_toggle_visibility_and_reorder_by_dragging()
    {
        tdocument& doc = image_->document();
        Tfbitmap red(40, 30);
        red.fill_pixels(0, 0, 255, 255);
        // A becomes layer 1 and B layer 2, both covering the whole image.
        add_layer(doc, red, "A", 255, 0, 0, normal);
        add_layer(doc, red, "B", 255, 0, 0, normal);
        image_->record("Layers");
        auto* rows = palette_->findChild<QWidget*>("layer_rows");
        // Rows top layer first, 31 pixels apart: B at 0, A at 31, the background at 62.
        const std::size_t steps = image_->history().entries().size();
        // A press at x 10 hides A without adding a history step.
        send_mouse(rows, QEvent::MouseButtonPress, {10, 31 + 16}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(int(doc.layers[1]->visible), 0);
        QCOMPARE(image_->history().entries().size(), steps);

        // Drag A onto the upper half of B's row: A goes to the top.
        send_mouse(rows, QEvent::MouseButtonPress, {80, 31 + 16}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(doc.current_layer, 1);
        // The press at x 80 on A's row made A current. The moves end at y 5, which is inside B's
        // row (0 to 31) in its upper half.
        send_mouse(rows, QEvent::MouseMove, {80, 20}, Qt::NoButton, Qt::LeftButton);
        send_mouse(rows, QEvent::MouseMove, {80, 5}, Qt::NoButton, Qt::LeftButton);
        send_mouse(rows, QEvent::MouseButtonRelease, {80, 5}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(QString::fromStdString(doc.layers[2]->name), QString("A"));
        QCOMPARE(QString::fromStdString(doc.layers[1]->name), QString("B"));
        QCOMPARE(doc.current_layer, 1);
        QCOMPARE(last_step(image_), std::string("Exchange Layer Superposition Order"));

        // Dropping the current row on the delete button deletes it without asking.
        send_mouse(rows, QEvent::MouseButtonPress, {80, 16}, Qt::LeftButton, Qt::LeftButton);
        // Pressing row 0 picks A, which is now index 2.
        QCOMPARE(doc.current_layer, 2);
        // The button centre is in palette coordinates and is mapped into the rows widget, whose
        // coordinates send_mouse uses.
        const QPoint on_delete = rows->mapFrom(palette_, palette_->delete_button()->geometry().center());
        send_mouse(rows, QEvent::MouseMove, on_delete, Qt::NoButton, Qt::LeftButton);
        send_mouse(rows, QEvent::MouseButtonRelease, on_delete, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(last_step(image_), std::string("Delete Layer"));
    }

    void new_layer_dialog_acts_live_and_cancel_removes_it()
    {
        tdocument& doc = image_->document();
        std::size_t layers_while_open = 0;
        QString field_while_open;
        std::string name_while_open;
        {
            tmodal_answerer cancel([&](QWidget* modal) {
                // While the dialog is open, the layer already exists under the name its field
                // shows. Rejecting removes it and leaves the background current and selected.
                layers_while_open = doc.layers.size();
                field_while_open = qobject_cast<new_layer_dialog*>(modal)->name_edit()->text();
                name_while_open = doc.layers.back()->name;
                qobject_cast<QDialog*>(modal)->reject();
            });
            window_->command_action("NewLayer1Click")->trigger();
        }
        QCOMPARE(layers_while_open, std::size_t(2));
        // The field shows the name the layer has.
        QCOMPARE(field_while_open, QString("New Layer"));
        QCOMPARE(name_while_open, std::string("New Layer"));
        QCOMPARE(doc.layers.size(), std::size_t(1));
        QCOMPARE(doc.current_layer, 0);
        QCOMPARE(int(doc.layers[0]->selected), 1);

        tmodal_answerer accept([&](QWidget* modal) {
            auto* dialog = qobject_cast<new_layer_dialog*>(modal);
            // keyClicks types after the prefilled text, so the name becomes "New LayerSky".
            QTest::keyClicks(dialog->name_edit(), "Sky");
            dialog->opacity_slider()->setValue(100);
            dialog->accept();
        });
        window_->command_action("NewLayer1Click")->trigger();
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(doc.current_layer, 1);
        QCOMPARE(QString::fromStdString(doc.layers[1]->name), QString("New LayerSky"));
        QCOMPARE(doc.layers[1]->opacity, 100);
        QCOMPARE(last_step(image_), std::string("New Layer"));
    }

    void layer_options_apply_live_and_cancel_restores()
    {
        tdocument& doc = image_->document();
        Tfbitmap red(10, 10);
        red.fill_pixels(0, 0, 255, 255);
        add_layer(doc, red, "Red", 255, 0, 0, normal);
        image_->recomposite_all();
        window_->refresh_command_states();
        std::int32_t left_while_open = 0;
        int red_while_open = 0;
        {
            tmodal_answerer cancel([&](QWidget* modal) {
                auto* dialog = qobject_cast<layer_options_dialog*>(modal);
                // Moving left to 20 takes effect while the dialog is open, so view pixel 25, 5
                // turns red. Rejecting restores left 0 and opacity 255.
                dialog->left_edit()->setValue(20);
                left_while_open = doc.layers[1]->left;
                red_while_open = image_->view_bitmap().pixel(25, 5)[1]; // green 0 once moved there
                dialog->opacity_slider()->setValue(0);
                dialog->reject();
            });
            window_->command_action("LayerOptions1Click")->trigger();
        }
        QCOMPARE(left_while_open, 20);
        QCOMPARE(red_while_open, 0);
        QCOMPARE(doc.layers[1]->left, 0);
        QCOMPARE(doc.layers[1]->opacity, 255);
        QCOMPARE(int(image_->view_bitmap().pixel(25, 5)[1]), 255); // white again

        tmodal_answerer accept([&](QWidget* modal) {
            auto* dialog = qobject_cast<layer_options_dialog*>(modal);
            dialog->name_edit()->setText("Renamed");
            // setText does not emit textEdited, so the signal is emitted by hand as typing would
            // emit it.
            dialog->name_edit()->textEdited("Renamed");
            dialog->accept();
        });
        window_->command_action("LayerOptions1Click")->trigger();
        QCOMPARE(QString::fromStdString(doc.layers[1]->name), QString("Renamed"));
        QCOMPARE(last_step(image_), std::string("Layer options"));
    }

    void select_menu_selects_saves_loads_and_shows_ants()
    {
        tdocument& doc = image_->document();
        window_->refresh_command_states();
        // Save and Load selection are off at the start.
        QVERIFY(!window_->command_action("Savetheselection1Click")->isEnabled());
        QVERIFY(!window_->command_action("Loadtheselection1Click")->isEnabled());
        window_->command_action("SelectAll1Click")->trigger();
        QVERIFY(doc.has_selection);
        QCOMPARE(last_step(image_), std::string("Select All"));
        // The ants run along the image's border: the corner turns black or white.
        QTRY_VERIFY(image_->view_bitmap().pixel(0, 0)[0] == 0);

        QVERIFY(window_->command_action("Savetheselection1Click")->isEnabled());
        window_->command_action("Savetheselection1Click")->trigger();
        // Saving keeps one copy in saved_selections, and deselecting returns the corner pixel to
        // 255.
        QCOMPARE(doc.saved_selections.size(), std::size_t(1));
        window_->command_action("Deselect1Click")->trigger();
        QVERIFY(!doc.has_selection);
        QCOMPARE(last_step(image_), std::string("Deselect"));
        QCOMPARE(int(image_->view_bitmap().pixel(0, 0)[0]), 255); // ants gone with the selection

        // The load dialog is accepted as opened, which brings back the full 40-wide mask.
        tmodal_answerer load([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        window_->command_action("Loadtheselection1Click")->trigger();
        QVERIFY(doc.has_selection);
        QCOMPARE(doc.selection.mask.width(), 40);
        QCOMPARE(last_step(image_), std::string("Load Selection"));

        window_->command_action("Invert2Click")->trigger();
        QVERIFY(doc.outline.points.empty()); // everything was selected: nothing is
        window_->command_action("Undo1Click")->trigger();
        QVERIFY(!doc.outline.points.empty()); // the outline comes back with the step

        window_->command_action("Hideshow1Click")->trigger();
        // After a short wait, the hidden ants must still leave the corner at 255.
        QTest::qWait(120);
        QCOMPARE(int(image_->view_bitmap().pixel(0, 0)[0]), 255);
    }

private:
    teditor_session session_;
    // Set in init and valid until cleanup closes the window.
    tmain_window* window_ = nullptr;
    tlayers_palette* palette_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_layers)
#include "tst_layers.moc"
