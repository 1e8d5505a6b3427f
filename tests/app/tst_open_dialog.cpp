/*
 * A Qt Test case for the open dialog's preview labels and picture. It writes three files into a
 * temporary folder, a layered .vlm with a stored thumbnail, a 7 x 3 PNG and a .jpg filled with
 * 1024 'x' bytes, then selects each in turn and checks the size, kind and preview it shows. An
 * unreadable file and a cleared preview box must leave the labels and the picture empty. Files are
 * selected by typing into the name field and waiting for the preview_shown signal, because the
 * dialog's list fills in the background.
 */
#include "app/formats/open_dialog.h"
#include "core/document/document.h"
#include "core/formats/format_table.h"
#include "core/formats/picture_writers.h"
#include "core/formats/vlm_format.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

class tst_open_dialog : public QObject {
    Q_OBJECT

private slots:
    void preview_labels_follow_the_selection()
    {
        QTemporaryDir folder;
        Tfbitmap picture(400, 100);
        picture.fill_pixels(0, 0, 255, 255);
        tdocument doc = create_document("layered");
        add_background(doc, picture, "Background");
        tvlm_write_options options;
        // With the thumbnail stored, the preview shows it unscaled; 150 x 38 keeps the 4 : 1 shape
        // of 400 x 100, as 150 / 4 = 37.5.
        options.include_thumbnail = true;
        const QString vlm = folder.filePath("layered.vlm");
        write_vlm(doc, vlm.toStdString(), options);
        const QString png = folder.filePath("flat.png");
        write_picture_file(Tfbitmap(7, 3), png.toStdString(), {});
        QFile damaged(folder.filePath("damaged.jpg"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // 1024 'x' bytes under a .jpg name, which no picture reader can decode.
        damaged.write(QByteArray(1024, 'x'));
        damaged.close();

        open_dialog dialog(nullptr, folder.path(), QString::fromStdString(open_dialog_filter()));
        dialog.show();
        // The spy counts each preview the dialog shows from here on.
        QSignalSpy shown(&dialog, &open_dialog::preview_shown);
        const auto label = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text(); };
        const auto preview = [&] { return dialog.findChild<QLabel*>("image")->pixmap(); };
        // A name typed in selects the file once the list, which fills in the
        // background, holds it.
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        const auto select = [&](const QString& path) {
            // Only a preview shown after this call counts, so an earlier one cannot end the wait.
            const qsizetype before = shown.size();
            // qWaitFor keeps calling the lambda until it returns true or its time runs out;
            // retyping on each call retries until the list holds the file, and a timeout makes
            // select return false for the QVERIFY to catch.
            return QTest::qWaitFor([&] {
                if (shown.size() > before)
                    return true;
                // Clearing first makes setText a real change even when the same name is already in
                // the field.
                name->clear();
                name->setText(QFileInfo(path).fileName());
                return false;
            });
        };
        // With every file listed, the .vlm and the damaged .jpg can both be found by name.
        dialog.selectNameFilter(dialog.nameFilters().constLast()); // all files

        QVERIFY(select(vlm));
        QCOMPARE(label("PictureLabel"), QString("400 * 100 pixels"));
        QVERIFY(label("SizeLabel").startsWith("Size: "));
        QCOMPARE(label("infoLabel"), QString("Layered Image"));
        QCOMPARE(preview().size(), QSize(150, 38)); // the stored 150 x 38 thumbnail as it is

        QVERIFY(select(png));
        QCOMPARE(label("PictureLabel"), QString("7 * 3 pixels"));
        QCOMPARE(label("infoLabel"), QString("Flat Image"));
        QCOMPARE(preview().size(), QSize(7, 3));

        // A file that cannot be read, the preview switched off: no preview.
        QVERIFY(select(folder.filePath("damaged.jpg")));
        // An unreadable file empties the size labels rather than keeping the last picture's.
        QCOMPARE(label("PictureLabel"), QString());
        QCOMPARE(label("SizeLabel"), QString());
        QVERIFY(preview().isNull());
        // The PNG is shown again first, so switching the preview off has a preview to clear.
        QVERIFY(select(png));
        dialog.findChild<QCheckBox*>("PreviewCheckBox")->setChecked(false);
        QCOMPARE(label("PictureLabel"), QString());
        QCOMPARE(label("infoLabel"), QString());
        QVERIFY(preview().isNull());
    }
};

QTEST_MAIN(tst_open_dialog)
#include "tst_open_dialog.moc"
