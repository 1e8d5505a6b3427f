/*
 * Checks that opening a PSD whose layers cannot reproduce its picture raises the
 * psd_layers_question box exactly once, and that each of the box's two buttons yields the document
 * it names. A polling timer runs while open_file is blocked in the box's modal loop. It records
 * the listed reasons and clicks the button whose object name equals the current answer. The
 * flattened result is then compared against what that answer promises.
 */
#include "editor_session.h"

#include "app/document/image_window.h"
#include "app/shell/main_window.h"
#include "core/document/composite.h"
#include "core/formats/file_io.h"
#include "tests/core/formats/psd_fixtures.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace velmora;

class tst_psd_open : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }
    void cleanup() { session_.close_window(); }

    // Opening a PSD whose layers cannot show what its author saw asks once;
    // each answer opens what it promises.
    void the_question_offers_the_layers_or_the_stored_picture()
    {
        tmain_window& window = *session_.open_window();
        // Each answer gets its own file, so the second run never reopens the first run's output.
        for (const char* answer : {"open_layers", "open_stored_picture"}) {
            const QString file = session_.home.filePath(QString(answer) + ".psd");
            write_file_atomically(file.toStdString(), test::psd_beyond_layers());
            int questions = 0;
            QString listed;
            QTimer timer;
            // The slot fires inside the question's modal event loop and ignores every other modal
            // widget, so only the named box is counted and answered.
            connect(&timer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || box->objectName() != "psd_layers_question")
                    return;
                ++questions;
                listed = box->informativeText();
                box->findChild<QPushButton*>(answer)->click();
            });
            // Started before open_file because the question blocks inside that call; the 10 ms
            // period keeps polling until the box is the active modal widget.
            timer.start(10);
            // On return the timer has already clicked a button, so both the question count and the
            // listed text are known here.
            image_window* image = window.open_file(file);
            timer.stop();
            QVERIFY(image);
            QCOMPARE(questions, 1);
            QVERIFY(listed.contains("Screen: blend mode Screen over transparency"));
            QVERIFY(listed.contains("Levels: adjustment layer"));
            const Tfbitmap flat = flatten_image(image->document());
            // Comparing against a string_view compares the text, not the two const char* pointers.
            if (answer == std::string_view("open_layers")) {
                QCOMPARE(image->document().layers.size(), std::size_t(3));
                QCOMPARE(int(flat.pixel(1, 1)[red_byte]), 255); // Screen over our white
            } else {
                QCOMPARE(image->document().layers.size(), std::size_t(1));
                QCOMPARE(int(flat.pixel(1, 1)[red_byte]), 210); // as its author saw it
                QCOMPARE(int(flat.pixel(1, 1)[blue_byte]), 60);
            }
        }
    }

private:
    teditor_session session_;
};

QTEST_MAIN(tst_psd_open)
#include "tst_psd_open.moc"
