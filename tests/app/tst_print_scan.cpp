/*
 * Qt Test cases for printing and scanning: the print size dialog's linked width, height and
 * resolution fields, a real print to PDF checked by rasterising the page with pdftoppm, the
 * warning shown when no printer exists, and acquisition through SANE's test backend, including a
 * source that fails. tmodal_answerer answers the modal dialogs a command opens and collects the
 * messages they show. All cases share one session with private settings, and cleanup closes the
 * window each case opens.
 */
#include "../core/test_support/sane_test_backend.h"
#include "app/shell/print_dialogs.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace velmora;

namespace {

void type_into(QLineEdit* edit, const QString& text)
{
    // setText alone does not emit textEdited, which Qt sends only for user edits, so it is emitted
    // here to run the dialog's typing handlers.
    edit->setText(text);
    emit edit->textEdited(text);
}

// The bounds of what is not white on a rasterised page.
QRect inked_area(const QImage& page)
{
    // Each non-white pixel is joined into the rectangle; a page with no ink gives a null QRect.
    QRect area;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class tst_print_scan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }
    void cleanup() { session_.close_window(); }

    void print_size_fields_follow_each_other()
    {
        tmain_window* window = session_.open_window();
        image_window* image = window->create_image("print", 300, 150, 0x00FFFFFF, 300);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        print_size_dialog dialog(image->document(), printer);
        const auto edit = [&dialog](const char* name) { return dialog.findChild<QLineEdit*>(name); };
        // 300 x 150 pixels at 300 pixels/inch is 1 x 0.5 inch, that is 2.54 x 1.27 cm.
        QCOMPARE(edit("Edit1")->text(), "2.54");
        QCOMPARE(edit("Edit2")->text(), "1.27");
        QCOMPARE(edit("Edit3")->text(), "300.00");
        // Index 1 gives resolution per centimetre: 300 / 2.54 = 118.11, while the width stays 2.54
        // cm.
        dialog.findChild<QComboBox*>("ComboBox3")->setCurrentIndex(1);
        QCOMPARE(edit("Edit3")->text(), "118.11");
        QCOMPARE(edit("Edit1")->text(), "2.54");
        dialog.findChild<QComboBox*>("ComboBox3")->setCurrentIndex(0);
        // Index 1 here gives lengths in inches: 1.27 cm is 0.50 inch.
        dialog.findChild<QComboBox*>("ComboBox2")->setCurrentIndex(1);
        QCOMPARE(edit("Edit2")->text(), "0.50");
        // 5.08 cm is 2 inches for 300 pixels, so 150 pixels/inch, which makes the 150-pixel height
        // 1.00 inch and is written to the document at once.
        type_into(edit("Edit1"), "5.08");
        QCOMPARE(edit("Edit3")->text(), "150.00");
        QCOMPARE(edit("Edit2")->text(), "1.00"); // inches
        QCOMPARE(image->document().resolution, 150.0f);
        type_into(edit("Edit3"), "");
        // An empty resolution leaves Button2 disabled.
        QVERIFY(!dialog.findChild<QPushButton*>("Button2")->isEnabled());

        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        dialog.findChild<QComboBox*>("ComboBox4")->setCurrentText("10%");
        // The preview is the printable page scaled to 10% by preview_length.
        QCOMPARE(dialog.findChild<QLabel*>("Image")->pixmap().size(),
                 QSize(preview_length(int(page.width()), 10), preview_length(int(page.height()), 10)));
        QVERIFY(dialog.findChild<QLabel*>("Label5")->text().isEmpty());
        // At 1 pixel/inch the 300-pixel width is 300 inches, past the page margins, so the warning
        // appears.
        type_into(edit("Edit3"), "1");
        QCOMPARE(dialog.findChild<QLabel*>("Label5")->text(),
                 QString::fromStdString(translate("@ch_doc_out_of_margins")));
    }

    // Printed to a PDF and rasterised: the picture lies centred on the page
    // at the size its resolution gives.
    void print_puts_the_picture_at_its_printed_size()
    {
        // The case is skipped when pdftoppm is not installed.
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm (poppler-utils) is not installed");
        QTemporaryDir folder;
        tmain_window* window = session_.open_window();
        image_window* image = window->create_image("print", 300, 150, 0x000000FF, 300); // red
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath("printed.pdf"));
        printer.setPageSize(QPageSize(QPageSize::A4));
        print_size_dialog dialog(image->document(), printer);
        type_into(dialog.findChild<QLineEdit*>("Edit1"), "10"); // cm, so 76.2 pixels/inch
        // Only the print dialog that Button2 opens is accepted; other modal windows are left
        // alone.
        const tmodal_answerer answerer([](QWidget* modal) {
            if (auto* print = qobject_cast<QPrintDialog*>(modal))
                print->accept();
        });
        dialog.findChild<QPushButton*>("Button2")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo::exists(folder.filePath("printed.pdf")));

        // Rasterising at the printer's resolution makes one page pixel one device pixel, so
        // pageRect can be compared directly.
        const int dpi = printer.resolution();
        QCOMPARE(QProcess::execute("pdftoppm", {"-r", QString::number(dpi), "-singlefile",
                                                folder.filePath("printed.pdf"), folder.filePath("page")}),
                 0);
        const QImage page(folder.filePath("page.ppm"));
        QVERIFY(!page.isNull());
        const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
        // place_on_page gives the picture's offset and size inside the printable area; that area's
        // own origin is then added.
        const tprint_placement place =
            place_on_page(300, 150, image->document().resolution,
                          {int(printable.width()), int(printable.height()), double(dpi), double(dpi)});
        const QRect expected(int(printable.left()) + place.left, int(printable.top()) + place.top, place.width,
                             place.height);
        const QRect inked = inked_area(page);
        // Each edge may be one pixel off to allow for rounding in the PDF and its rasterising.
        QVERIFY2(std::abs(inked.left() - expected.left()) <= 1 && std::abs(inked.top() - expected.top()) <= 1 &&
                     std::abs(inked.right() - expected.right()) <= 1 &&
                     std::abs(inked.bottom() - expected.bottom()) <= 1,
                 qPrintable(QString("inked %1,%2 %3x%4, expected %5,%6 %7x%8")
                                .arg(inked.x())
                                .arg(inked.y())
                                .arg(inked.width())
                                .arg(inked.height())
                                .arg(expected.x())
                                .arg(expected.y())
                                .arg(expected.width())
                                .arg(expected.height())));
        const QRgb middle = page.pixel(inked.center()); // the PDF's colour conversion may lose a step
        QVERIFY(qRed(middle) >= 250 && qGreen(middle) <= 5 && qBlue(middle) <= 5);
    }

    void print_without_a_printer_warns()
    {
        // With a printer present the print dialog would open instead of the warning, so the case
        // is skipped.
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has a printer");
        tmain_window* window = session_.open_window();
        window->create_image("print", 30, 20, 0x00FFFFFF, 96);
        // With no callback the answerer only collects the messages shown.
        const tmodal_answerer answerer;
        window->command_action("Print1Click")->trigger();
        QCOMPARE(answerer.messages, QStringList{QString::fromStdString(translate("@ch_no_printer"))});
    }

    // SANE's test backend stands for a scanner: each acquisition opens its
    // picture untitled and changed.
    void acquire_opens_new_modified_windows()
    {
        // The backend is set to colour mode and its colour pattern picture.
        const testing::tsane_test_backend backend("mode Color\ntest-picture \"Color pattern\"\n");
        tmain_window* window = session_.open_window();
        tmodal_answerer answerer([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        // The select-source dialog is accepted, and its choice is stored as the scanner source.
        window->command_action("Slectionnerlasource1Click")->trigger();
        QCOMPARE(read_string("scanner", "source", ""), "test:0");
        // Two acquisitions should open two windows.
        window->command_action("TWAIN1Click")->trigger();
        window->command_action("TWAIN1Click")->trigger();
        QVERIFY(answerer.messages.isEmpty());
        const QList<image_window*> images = window->image_windows();
        QCOMPARE(images.size(), 2);
        for (image_window* image : images) {
            const tdocument& doc = image->document();
            QCOMPARE(doc.width(), 157);
            QCOMPARE(doc.height(), 196);
            QVERIFY(doc.modified);
            QVERIFY(!doc.saved_once);
            const std::uint8_t* red = pixel(image, 1, 6);
            // Bytes 2, 1 and 0 give red, green and blue; at (1, 6) the pattern is pure red.
            QCOMPARE((std::array{red[2], red[1], red[0]}), (std::array<std::uint8_t, 3>{255, 0, 0}));
        }
        // Save is enabled because each new picture is marked changed.
        QVERIFY(window->command_action("Enregistrer1Click")->isEnabled());
    }

    void acquire_failure_says_so_and_opens_nothing()
    {
        const testing::tsane_test_backend backend;
        // Stores a source the test backend cannot open, so acquisition fails.
        write_string("scanner", "source", "test:7");
        tmain_window* window = session_.open_window();
        const tmodal_answerer answerer;
        window->command_action("TWAIN1Click")->trigger();
        QCOMPARE(answerer.messages.size(), 1);
        QVERIFY(answerer.messages[0].startsWith("The picture could not be acquired"));
        // A failed acquisition opens no window.
        QVERIFY(window->image_windows().isEmpty());
    }

private:
    teditor_session session_;
};

QTEST_MAIN(tst_print_scan)
#include "tst_print_scan.moc"
