/*
 * Drives save_document and the window's save and export commands on an 8x6 image with a red
 * background and a 2x2 blue layer placed at (1,1). Each test starts with the document marked
 * modified. Modal dialogs are answered by a tmodal_answerer scoped to each step, which also
 * collects the messages shown. The save_flat/dontshow setting is cleared in init, and tests that
 * must not see the flatten question set it themselves. The tests check what reaches the disk and
 * whether the document keeps its layers, modified flag and file name.
 */
#include "app/formats/save_document.h"
#include "core/document/layer_operations.h"
#include "core/formats/file_io.h"
#include "core/formats/load_picture.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

using namespace velmora;

class tst_saving : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        // Reset before each test because the first test ticks the box that stores true here.
        write_bool("save_flat", "dontshow", false);
        window_ = session_.open_window();
        image_ = window_->create_image("saving", 8, 6, 0x000000FF, 96); // red
        Tfbitmap blue(2, 2);
        blue.fill_pixels(255, 0, 0, 255);
        // At offset (1,1) the 2x2 layer covers pixels (1,1) to (2,2), so (5,5) stays background,
        // which the file checks rely on.
        add_layer(image_->document(), blue, "Blue", 255, 1, 1, normal);
        // Marked modified so that a successful save is seen to clear it and a refusal to keep it.
        image_->document().modified = 1;
    }

    void cleanup() { session_.close_window(); }

    void a_layered_image_asks_before_it_is_flattened()
    {
        const QString file = session_.home.filePath("flat.png");
        {
            // Rejecting the flatten question must abort the save, leaving no file and both layers.
            // The block scope ends this answerer before the next one is made.
            const tmodal_answerer cancel([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
            QVERIFY(!save_document(*image_, file, false, window_));
        }
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(image_->document().layers.size(), std::size_t(2));

        // OK with "Don't show this message again": written, and never asked again.
        int asked = 0;
        const tmodal_answerer ok([&asked](QWidget* modal) {
            ++asked;
            // CheckBox1's state is what ends up in save_flat/dontshow, as read_bool confirms after
            // the save.
            modal->findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            qobject_cast<QDialog*>(modal)->accept();
        });
        QVERIFY(save_document(*image_, file, false, window_));
        QCOMPARE(asked, 1);
        QVERIFY(read_bool("save_flat", "dontshow", false));
        // The window now shows the file: one layer, a fresh history, nothing to save.
        const tdocument& doc = image_->document();
        QCOMPARE(doc.layers.size(), std::size_t(1));
        // After flattening, the window shows the saved file, so its history restarts with a single
        // entry.
        QCOMPARE(image_->history().entries().size(), std::size_t(1));
        QCOMPARE(image_->history().entries().front().name, std::string("Initial State"));
        QVERIFY(!doc.modified);
        QCOMPARE(int(doc.layers[0]->bitmap.pixel(1, 1)[blue_byte]), 255);
        // Reading the file back proves both the layer pixel at (1,1) and the background at (5,5)
        // survived flattening.
        const Tfbitmap written = load_picture(file.toStdString());
        QCOMPARE(int(written.pixel(1, 1)[blue_byte]), 255);
        QCOMPARE(int(written.pixel(5, 5)[red_byte]), 255);
    }

    void a_web_page_is_written_without_a_question_and_the_layers_stay()
    {
        const QString file = session_.home.filePath("page.htm");
        int asked = 0;
        // This answerer only counts, since a page export must show no modal at all and collect no
        // message.
        const tmodal_answerer answerer([&asked](QWidget*) { ++asked; });
        QVERIFY(save_document(*image_, file, false, window_));
        QCOMPARE(asked, 0);
        QVERIFY(answerer.messages.isEmpty());
        QFile page(file);
        QVERIFY(page.open(QIODevice::ReadOnly));
        // One 1x1 table cell per pixel: 8 * 6 = 48 cells.
        QCOMPARE(page.readAll().count("<TD WIDTH=1 HEIGHT=1 BGCOLOR=#"), 8 * 6);
        // Unlike the PNG save, the page export keeps both layers.
        QCOMPARE(image_->document().layers.size(), std::size_t(2));
    }

    void save_as_through_its_dialog_then_save_rewrites_silently()
    {
        // Set to true so the flatten question stays away and only the file dialog and TForm11 need
        // answers.
        write_bool("save_flat", "dontshow", true);
        // Given without an extension; the JPEG filter chosen in the dialog supplies .jpg, as the
        // check on written shows.
        const QString file = session_.home.filePath("photo");
        const tmodal_answerer answerer([&file](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->selectNameFilter("JPEG (*.jpg *.jpeg)");
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file);
                QMetaObject::invokeMethod(dialog, "accept");
            } else if (modal->objectName() == "TForm11") {
                qobject_cast<QDialog*>(modal)->accept();
            }
        });
        window_->command_action("Exporteren1Click")->trigger();
        const QString written = file + ".jpg";
        QVERIFY(QFileInfo::exists(written));
        const tdocument& doc = image_->document();
        QCOMPARE(QString::fromStdString(doc.file_name), written);
        QVERIFY(doc.saved_once);
        // The JPEG save flattened the document to one layer and set its file name and saved_once.
        QCOMPARE(doc.layers.size(), std::size_t(1));

        // Deleted so that the later existence check proves Enregistrer1Click wrote the file again,
        // with no dialog answered.
        QFile::remove(written);
        image_->document().modified = 1;
        // The modified flag was set directly on the document, so command states are refreshed
        // before the action is triggered.
        window_->refresh_command_states();
        window_->command_action("Enregistrer1Click")->trigger();
        QVERIFY(QFileInfo::exists(written));
        QVERIFY(!image_->document().modified);
    }

    void the_exports_write_their_file_and_change_nothing()
    {
        for (const auto& [handler, name] :
             {std::pair{"ExportTransparentGIF1Click", "export.gif"}, std::pair{"TransparentPNG1Click", "export.png"},
              std::pair{"WindowsIcon1Click", "export.ico"}}) {
            const QString file = session_.home.filePath(name);
            // Each export gets its own answerer, which types that export's target name into the
            // file dialog.
            const tmodal_answerer answerer([&file](QWidget* modal) {
                // The name typed into the dialog's own box, which its folder loading does not reset.
                if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            });
            window_->command_action(handler)->trigger();
            // On failure the message carries the file name and every message the answerer
            // collected.
            QVERIFY2(QFileInfo(file).size() > 0, qPrintable(QString(name) + answerer.messages.join("; ")));
        }
        // After all three exports, the layers, the modified flag and the file name are unchanged.
        QCOMPARE(image_->document().layers.size(), std::size_t(2));
        QVERIFY(image_->document().modified);
        QVERIFY(image_->document().file_name.find("export") == std::string::npos);
        // The transparent GIF's key is the bottom-left pixel: the red background there.
        const Tfbitmap gif =
            decode_picture(tfile_view(session_.home.filePath("export.gif").toStdString()).bytes(), ".gif");
        QCOMPARE(int(gif.pixel(7, 5)[alpha_byte]), 0);
        // (1,1) lies on the blue layer, not the key colour, so it stays opaque.
        QCOMPARE(int(gif.pixel(1, 1)[alpha_byte]), 255);
    }

    void refusals_write_nothing_and_keep_the_document()
    {
        write_bool("save_flat", "dontshow", true);
        // A default answerer. Both refusals must show a message, and the first must name the
        // unknown format.
        const tmodal_answerer answerer;
        QVERIFY(!save_document(*image_, session_.home.filePath("unknown.xyz"), false, window_));
        // The folder does not exist under home, so the write fails.
        QVERIFY(!save_document(*image_, session_.home.filePath("missing/folder.png"), false, window_));
        QCOMPARE(answerer.messages.size(), 2);
        QVERIFY(answerer.messages[0].startsWith("Unknown file format"));
        QCOMPARE(image_->document().layers.size(), std::size_t(2));
        QVERIFY(image_->document().modified);
    }

    void the_close_question_saves_on_yes()
    {
        write_bool("save_flat", "dontshow", true);
        const QString file = session_.home.filePath("closing.bmp");
        // Naming the file and marking it saved once gives closing a destination to save to.
        image_->document().file_name = file.toStdString();
        image_->document().saved_once = 1;
        const tmodal_answerer yes;
        // With the default answerer, the close question must lead to a save, as the existence and
        // pixel checks show.
        QVERIFY(image_->close());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(int(load_picture(file.toStdString()).pixel(1, 1)[blue_byte]), 255);
    }

private:
    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

QTEST_MAIN(tst_saving)
#include "tst_saving.moc"
