/*
 * Tests the text dialog opened by clicking the canvas of a 160x80 white image with the text or
 * text-selection tool. While the dialog, found by object name TForm3, is open, edits update a
 * preview layer through the event loop, so checks use QTRY. BitBtn1 commits and BitBtn2 cancels,
 * and the dialog then disappears. The tests also follow the current tool, which is move while the
 * dialog is open and returns afterwards, and they reopen the dialog on a committed text layer.
 */
#include "app/tools/text_dialog.h"
#include "editor_session.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

using namespace velmora;

class tst_text_tool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        window_ = session_.open_window();
        image_ = window_->create_image("text", 160, 80, 0x00FFFFFF, 96);
        canvas_ = image_->findChild<QWidget*>("image1");
    }

    void cleanup() { session_.close_window(); }

    void writes_a_word_and_edits_it_again()
    {
        window_->choose_tool(tool_id::text);
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 80, 40));
        text_dialog* dialog = window_->findChild<text_dialog*>("TForm3");
        QVERIFY(dialog);
        // While the dialog is open the current tool is move; after the commit it is text again.
        QCOMPARE(window_->tool_editor().state.current_tool, tool_id::move);
        auto* edit = dialog->findChild<QPlainTextEdit*>("RichEdit1");
        edit->clear();
        QTest::keyClicks(edit, "Word");
        auto* size = dialog->findChild<QSpinBox*>("SpinEdit1");
        // 500 is clamped to the spin box maximum of 350.
        size->setValue(500);
        QCOMPARE(size->value(), 350);
        size->setValue(20);
        const tdocument& doc = image_->document();
        // The preview layer appears above the background through the event loop, hence QTRY.
        QTRY_COMPARE(doc.layers.size(), std::size_t(2));
        QTRY_COMPARE(doc.layers[1]->name, std::string("\" Word \""));
        const std::int32_t width = doc.layers[1]->bitmap.width();
        // The layer is centred on the click at x = 80: its left edge plus half its width.
        QCOMPARE(doc.layers[1]->left + width / 2, 80);
        dialog->findChild<QPushButton*>("BitBtn1")->click();
        // The dialog goes away after the click through the event loop, not at once.
        QTRY_VERIFY(!window_->findChild<text_dialog*>("TForm3"));
        QCOMPARE(doc.layers[1]->text.is_text, std::uint8_t(1));
        QCOMPARE(doc.layers[1]->text.text, std::string("Word"));
        QCOMPARE(image_->history().entries().back().name, std::string("Add text layer"));
        QCOMPARE(window_->tool_editor().state.current_tool, tool_id::text);

        QAction* edit_text = window_->command_action("Editlayertext1Click");
        QVERIFY(edit_text->isEnabled());
        edit_text->trigger();
        dialog = window_->findChild<text_dialog*>("TForm3");
        QVERIFY(dialog);
        edit = dialog->findChild<QPlainTextEdit*>("RichEdit1");
        QCOMPARE(edit->toPlainText(), QString("Word"));
        // Reopening restores both the committed text and its size of 20.
        QCOMPARE(dialog->findChild<QSpinBox*>("SpinEdit1")->value(), 20);
        edit->setPlainText("Longer words");
        dialog->findChild<QCheckBox*>("CheckBox1")->setChecked(true);
        // The longer, bold text widens the same layer's bitmap beyond the width measured for
        // "Word".
        QTRY_VERIFY(doc.layers[1]->bitmap.width() > width);
        dialog->findChild<QPushButton*>("BitBtn1")->click();
        QTRY_VERIFY(!window_->findChild<text_dialog*>("TForm3"));
        // Editing updates the existing text layer instead of adding another, so there are still
        // two layers.
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(doc.layers[1]->text.text, std::string("Longer words"));
        QCOMPARE(doc.layers[1]->text.bold, std::uint8_t(1));
    }

    void cancel_takes_the_preview_back()
    {
        window_->choose_tool(tool_id::text);
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 20, 20));
        text_dialog* dialog = window_->findChild<text_dialog*>("TForm3");
        QVERIFY(dialog);
        QTRY_COMPARE(image_->document().layers.size(), std::size_t(2));
        // The uncommitted preview is not yet a text layer that the edit command accepts.
        QVERIFY(!window_->command_action("Editlayertext1Click")->isEnabled());
        dialog->findChild<QPushButton*>("BitBtn2")->click();
        QTRY_VERIFY(!window_->findChild<text_dialog*>("TForm3"));
        QCOMPARE(image_->document().layers.size(), std::size_t(1));
        // Cancel removes the preview and returns the current layer to the background at index 0.
        QCOMPARE(image_->document().current_layer, 0);
    }

    void text_selection_hides_the_colour_controls()
    {
        window_->choose_tool(tool_id::text_selection);
        QTest::mouseClick(canvas_, Qt::LeftButton, {}, on_view(image_, 80, 40));
        text_dialog* dialog = window_->findChild<text_dialog*>("TForm3");
        QVERIFY(dialog);
        // For a text selection, TrackBar1 and CheckBox6 are hidden.
        QVERIFY(dialog->findChild<QSlider*>("TrackBar1")->isHidden());
        QVERIFY(dialog->findChild<QCheckBox*>("CheckBox6")->isHidden());
        // The text selection produces a selection, not a layer, so after the commit there is still
        // one layer.
        QTRY_VERIFY(image_->document().has_selection);
        dialog->findChild<QPushButton*>("BitBtn1")->click();
        QTRY_VERIFY(!window_->findChild<text_dialog*>("TForm3"));
        QCOMPARE(image_->document().layers.size(), std::size_t(1));
        QCOMPARE(image_->history().entries().back().name, std::string("Add Text Selection"));
        // Unlike the text tool, this tool stays current after the dialog closes.
        QCOMPARE(window_->tool_editor().state.current_tool, tool_id::text_selection);
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    QWidget* canvas_ = nullptr;
};

QTEST_MAIN(tst_text_tool)
#include "tst_text_tool.moc"
