/*
 * Opens a JPEG cut to its first third through the main window and expects a full-size image with
 * exactly one warning. The intact file opens with no message at all.
 */
#include "editor_session.h"
#include "modal_answerer.h"

#include "app/document/image_window.h"
#include "app/shell/main_window.h"
#include "core/formats/file_io.h"
#include "core/formats/output_formats.h"
#include "tests/core/test_support/raster_support.h"

#include <QtTest>

using namespace velmora;

class tst_damaged_open : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }
    void cleanup() { session_.close_window(); }

    // A JPEG cut to a third opens with what precedes the cut, and a warning
    // names the file and the rows it lacks; the whole file opens quietly.
    void a_cut_jpeg_opens_with_a_warning()
    {
        tmain_window& window = *session_.open_window();
        // A random opaque 80 by 60 raster is encoded once; its first third is then written as the
        // cut file.
        const std::vector<std::uint8_t> whole = encode_jpeg(test::random_raster(80, 60, 3, test::talpha::opaque), {});
        const QString whole_file = session_.home.filePath("whole.jpg");
        const QString cut_file = session_.home.filePath("cut.jpg");
        write_file_atomically(whole_file.toStdString(), whole);
        write_file_atomically(cut_file.toStdString(),
                              {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 3)});

        tmodal_answerer answerer;
        QVERIFY(window.open_file(whole_file));
        QCOMPARE(answerer.messages.size(), 0);
        image_window* image = window.open_file(cut_file);
        QVERIFY(image);
        QCOMPARE(answerer.messages.size(), 1);
        const QString warning = answerer.messages.front();
        // The first missing row depends on where the cut falls in the encoded data, so only the
        // end of the range, 60 of 60, is fixed.
        QVERIFY2(warning.contains("\"cut.jpg\" is damaged") &&
                     warning.contains(QRegularExpression("rows \\d+ to 60 of 60")),
                 qPrintable(warning));
        // Rows missing from the file still leave the bitmap at its full 80 by 60 size.
        QCOMPARE(image->document().layers.front()->bitmap.width(), 80);
        QCOMPARE(image->document().layers.front()->bitmap.height(), 60);
    }

private:
    teditor_session session_;
};

QTEST_MAIN(tst_damaged_open)
#include "tst_damaged_open.moc"
