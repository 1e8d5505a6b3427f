/*
 * Tests for the main window's clipboard commands. One test copies and pastes as a new layer, then
 * undoes. Another clears and cuts a selection and pastes it back in place. A third pastes what
 * other programs leave there as a new image: BMP bytes, a file list naming a BMP, and bytes that
 * do not decode. Before each test, init empties the system clipboard and opens a window with a 20
 * by 10 red image; cleanup closes that window afterwards.
 */
#include "core/document/bmp_stream.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

using namespace velmora;

class tst_clipboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        // Emptied before the window opens so every paste command starts disabled, which the first
        // checks of each test rely on.
        QGuiApplication::clipboard()->clear();
        window_ = session_.open_window();
        image_ = window_->create_image("clip", 20, 10, 0x000000FF, 96); // red
        canvas_ = image_->findChild<QWidget*>("image1");
    }

    void cleanup() { session_.close_window(); }

    void copy_then_paste_as_new_layer_and_undo()
    {
        QVERIFY(!action("Asnewlayer1Click")->isEnabled());
        action("Copy1Click")->trigger();
        // Waits because the command states follow the clipboard's change notice, which may only
        // arrive through the event loop.
        QTRY_VERIFY(action("Asnewlayer1Click")->isEnabled());
        QVERIFY(action("Asnewimage1Click")->isEnabled());
        QVERIFY(!action("Inselection1Click")->isEnabled()); // needs a selection

        action("Asnewlayer1Click")->trigger();
        tdocument& doc = image_->document();
        QCOMPARE(doc.layers.size(), std::size_t(2));
        QCOMPARE(doc.current_layer_record().name, std::string("Bitmap from clipboard"));
        // (19, 9) is the bottom-right pixel of the 20 by 10 image, so the whole copied area came
        // across into the layer.
        QCOMPARE(int(doc.current_layer_record().bitmap.pixel(19, 9)[red_byte]), 255);
        QCOMPARE(image_->history().entries().back().name, std::string("Paste as new layer"));
        action("Undo1Click")->trigger();
        QCOMPARE(image_->document().layers.size(), std::size_t(1));
    }

    void delete_key_clears_the_selection_and_cut_pastes_back()
    {
        QVERIFY(!action("N1Delete1Click")->isEnabled());
        // A blue background makes the cleared pixels tell apart from the red fill in both the red
        // and blue bytes.
        window_->tool_editor().state.background = make_color(0, 0, 255);
        action("SelectAll1Click")->trigger();
        QVERIFY(action("N1Delete1Click")->isEnabled());
        canvas_->setFocus();
        QTest::keyClick(canvas_, Qt::Key_Delete);
        QCOMPARE(int(pixel(image_, 3, 3)[blue_byte]), 255);
        QCOMPARE(int(pixel(image_, 3, 3)[red_byte]), 0);
        QCOMPARE(image_->history().entries().back().name, std::string("Clear selection"));

        action("Undo1Click")->trigger();
        // Undo restores the red fill, so the following Cut starts from the same picture as the
        // Delete did.
        QCOMPARE(int(pixel(image_, 3, 3)[red_byte]), 255);
        action("Cut1Click")->trigger();
        QCOMPARE(image_->history().entries().back().name, std::string("Cut Pixels"));
        QCOMPARE(int(pixel(image_, 3, 3)[red_byte]), 0);
        // Cut put the red pixels on the clipboard. Pasting in the selection adds them as a second
        // layer and keeps the selection.
        QTRY_VERIFY(action("Inselection1Click")->isEnabled());
        action("Inselection1Click")->trigger();
        QCOMPARE(image_->document().layers.size(), std::size_t(2));
        QCOMPARE(int(image_->document().current_layer_record().bitmap.pixel(3, 3)[red_byte]), 255);
        QVERIFY(image_->document().has_selection);
    }

    // What other programs put there: picture bytes of a type the program
    // reads, or a picture file in a file list.
    void another_programs_picture_pastes_as_a_new_image()
    {
        Tfbitmap green(7, 5);
        green.fill_pixels(0, 255, 0, 255);
        const std::vector<std::uint8_t> bmp = save_bmp(green, bmp_depth::bits24);
        // setMimeData hands the object to the clipboard, which owns it from then on; the same
        // holds for the two later objects.
        auto* data = new QMimeData;
        data->setData("image/bmp", QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size())));
        QGuiApplication::clipboard()->setMimeData(data);
        QTRY_VERIFY(action("Asnewimage1Click")->isEnabled());
        // Counted here rather than assumed, since the window already holds the test image.
        const auto windows = window_->image_windows().size();
        action("Asnewimage1Click")->trigger();
        QCOMPARE(window_->image_windows().size(), windows + 1);
        const image_window* pasted = window_->active_image();
        QCOMPARE(pasted->document().width(), 7);
        QCOMPARE(int(pasted->document().layers[0]->bitmap.pixel(6, 4)[green_byte]), 255);
        QCOMPARE(pasted->document().layers.size(), std::size_t(1));

        const QString file = session_.home.filePath("pasted.bmp");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
        out.close();
        auto* files = new QMimeData;
        // The same BMP bytes, this time offered as a local file in a URL list.
        files->setUrls({QUrl::fromLocalFile(file)});
        QGuiApplication::clipboard()->setMimeData(files);
        QTRY_VERIFY(action("Asnewimage1Click")->isEnabled());
        action("Asnewimage1Click")->trigger();
        QCOMPARE(window_->image_windows().size(), windows + 2);

        // Bytes that do not decode: a warning, nothing pasted.
        auto* broken = new QMimeData;
        broken->setData("image/png", "not a picture");
        QGuiApplication::clipboard()->setMimeData(broken);
        QTRY_VERIFY(action("Asnewimage1Click")->isEnabled());
        // Made just before the trigger so the only box it records is the paste warning. The
        // expected text is exactly what the box shows.
        const tmodal_answerer answerer;
        action("Asnewimage1Click")->trigger();
        QCOMPARE(window_->image_windows().size(), windows + 2);
        QCOMPARE(answerer.messages, QStringList{"@ch_error_while_paste"});
    }

private:
    // Looks up a main-window command by the name of its handler.
    QAction* action(const char* handler) { return window_->command_action(handler); }

    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
    QWidget* canvas_ = nullptr;
};

QTEST_MAIN(tst_clipboard)
#include "tst_clipboard.moc"
