/*
 * Tests for the batch conversion dialog. The Convert button is enabled only when both folder boxes
 * name existing folders. A run started from the main window's menu converts the readable file and
 * reports the unreadable one; the message boxes it shows are answered and recorded by a modal
 * answerer. Closing the dialog stores its choices under the "batch" settings group, and a new
 * dialog shows them again. Every test runs against the private settings set up once in
 * initTestCase.
 */
#include "app/formats/batch_dialog.h"
#include "core/formats/load_picture.h"
#include "core/formats/picture_writers.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace velmora;

class tst_batch_dialog : public QObject {
    Q_OBJECT

private slots:
    // Switched once, before any test reads or writes a preference, so stored batch choices never
    // touch the real settings.
    void initTestCase() { session_.use_private_settings(); }

    void convert_needs_two_existing_folders()
    {
        batch_dialog dialog;
        dialog.show();
        // Controls are reached by object name, so renaming one in the dialog turns these lookups
        // into null pointers.
        auto* source = dialog.findChild<QLineEdit*>("Edit1");
        auto* destination = dialog.findChild<QLineEdit*>("Edit2");
        auto* convert = dialog.findChild<QPushButton*>("Button1");
        QTemporaryDir a, b;
        // Each row sets both boxes and then checks Convert. A path to an ordinary file is refused
        // as a source folder, and the same folder on both sides is accepted.
        const struct {
            QString source, destination;
            bool enabled;
        } cases[] = {
            {"", "", false},
            {a.path(), "", false},
            {a.path(), b.path() + "/missing", false},
            {a.path() + "/file", b.path(), false},
            {a.path(), b.path(), true},
            {a.path(), a.path(), true},
        };
        // The file is created before the loop so that its row checks an existing non-folder, not
        // just a missing path.
        QFile(a.path() + "/file").open(QIODevice::WriteOnly);
        for (const auto& c : cases) {
            source->setText(c.source);
            destination->setText(c.destination);
            QCOMPARE(convert->isEnabled(), c.enabled);
        }
    }

    // From the menu: a run converts the good file, reports the damaged one and
    // leaves Convert enabled; a second run asks before replacing.
    void a_run_converts_and_reports_failures()
    {
        QTemporaryDir source, destination;
        Tfbitmap picture(3, 2);
        picture.fill_pixels(10, 20, 30, 255);
        write_picture_file(picture, (source.path() + "/good.bmp").toStdString(), {});
        QFile broken(source.path() + "/broken.png");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        // Stored before the window opens so the dialog shows these folders and this format without
        // any typing.
        write_string("batch", "sdir", source.path().toStdString());
        write_string("batch", "ddir", destination.path().toStdString());
        write_int("batch", "destformat", 6); // TGA

        tmain_window* window = session_.open_window();
        int progress = -1;
        bool convert_enabled = false;
        int runs = 0;
        bool running = false;
        // Called for each modal widget. Other boxes and any visit while a run is in progress pass
        // through, and their text is recorded. On each visit the batch dialog increments runs. The
        // first two visits that find Convert enabled start a run; any later visit rejects the
        // dialog, so its exec returns and the menu command ends.
        tmodal_answerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<batch_dialog*>(modal);
            if (!dialog || running)
                return;
            auto* convert = dialog->findChild<QPushButton*>("Button1");
            if (runs++ < 2 && convert->isEnabled()) {
                // Clicked from the dialog's own loop, so that the answerer
                // answers the boxes the run shows.
                running = true;
                QMetaObject::invokeMethod(
                    dialog,
                    [&, dialog, convert] {
                        convert->click();
                        progress = dialog->findChild<QProgressBar*>("ProgressBar1")->value();
                        convert_enabled = convert->isEnabled();
                        running = false;
                    },
                    Qt::QueuedConnection);
                return;
            }
            dialog->reject();
        });
        // Returns only after the answerer has rejected the dialog, so every value checked below
        // was set inside the dialog's loop.
        window->command_action("Batchconvert1Click")->trigger();
        session_.close_window();

        // The bar ends at 2 after a run over the two files in the source folder.
        QCOMPARE(progress, 2);
        QVERIFY(convert_enabled);
        const Tfbitmap written = load_picture((destination.path() + "/good.tga").toStdString());
        QCOMPARE(written.width(), 3);
        QCOMPARE(written.pixel(2, 1)[0], std::uint8_t(10));
        QVERIFY(!QFile::exists(destination.path() + "/broken.tga"));
        // Three boxes across both runs. The first is the parse failure of broken.png. The second
        // asks about good.tga, which exists only because the first run wrote it.
        QCOMPARE(answerer.messages.size(), 3);
        QVERIFY2(answerer.messages[0].contains("broken.png: The file format module could not parse the file"),
                 qPrintable(answerer.messages[0]));
        QVERIFY(answerer.messages[0].contains(".PNG"));
        QVERIFY2(answerer.messages[1].contains("good.tga\" already exists"), qPrintable(answerer.messages[1]));
    }

    void closing_stores_the_choices_and_showing_restores_them()
    {
        QTemporaryDir a, b;
        {
            batch_dialog dialog;
            dialog.show();
            dialog.findChild<QLineEdit*>("Edit1")->setText(a.path());
            dialog.findChild<QLineEdit*>("Edit2")->setText(b.path());
            // The index 4 and the unchecked box differ from the defaults read below (0 and true),
            // so a missing store fails the test.
            dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(4);
            dialog.findChild<QComboBox*>("ComboBox2")->setCurrentIndex(2);
            dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            dialog.findChild<QCheckBox*>("CheckBox2")->setChecked(false);
            // Button3 closes the dialog, which stores the choices. The enclosing block then
            // destroys it before the settings are read.
            dialog.findChild<QPushButton*>("Button3")->click();
        }
        QCOMPARE(read_string("batch", "sdir", ""), a.path().toStdString());
        QCOMPARE(read_int("batch", "filter", 0), 4);
        QCOMPARE(read_bool("batch", "confirm_ow", true), false);
        batch_dialog dialog;
        dialog.show();
        QCOMPARE(dialog.findChild<QLineEdit*>("Edit2")->text(), b.path());
        QCOMPARE(dialog.findChild<QComboBox*>("ComboBox1")->currentIndex(), 4);
        QCOMPARE(dialog.findChild<QComboBox*>("ComboBox2")->currentIndex(), 2);
        QVERIFY(dialog.findChild<QCheckBox*>("CheckBox1")->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox*>("CheckBox2")->isChecked());
        // Convert is enabled straight away because both restored folders still exist.
        QVERIFY(dialog.findChild<QPushButton*>("Button1")->isEnabled());
    }

private:
    // Shared by all the tests in this class; it opens and closes the main window and owns the
    // private settings.
    teditor_session session_;
};

QTEST_MAIN(tst_batch_dialog)
#include "tst_batch_dialog.moc"
