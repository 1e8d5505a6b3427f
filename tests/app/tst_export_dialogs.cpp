/*
 * Tests the compression dialogs reached through Save As (JPEG, PNG, GIF) and the web optimiser
 * command. Pictures are made by drawing and photograph and placed in the first layer. save_as
 * answers the first dialog whose object name starts with "TForm" and returns what save_document
 * reports. The tests check several things. A control change must alter both the size caption and
 * the rendered preview. Cancel must write no file, and OK must store the shown settings and save
 * with them. The optimiser must pick the smaller of PNG and JPEG. init opens a window with a 40 by
 * 30 white image before each test.
 */
#include "app/formats/compression_preview.h"
#include "app/formats/save_document.h"
#include "core/formats/load_picture.h"
#include "core/formats/output_formats.h"
#include "core/formats/picture_writers.h"
#include "core/shell/preferences.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <random>

using namespace velmora;

namespace {

// `count` distinct colours, one after the other along the rows.
Tfbitmap drawing(int count)
{
    // Pixel index i is (y * 40 + x) % count. While i stays below 256, its blue (i % 16 * 16) and
    // green (i / 16 * 16) bytes alone tell it apart. For example, i = 37 gives blue 80, green 32
    // and red 200 - 2 * 20 = 160. The 1200 pixels repeat the sequence.
    Tfbitmap picture(40, 30);
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            const int i = (y * picture.width() + x) % count;
            std::uint8_t* p = picture.pixel(x, y);
            p[blue_byte] = std::uint8_t(i % 16 * 16), p[green_byte] = std::uint8_t(i / 16 * 16);
            p[red_byte] = std::uint8_t(200 - i % 7 * 20), p[alpha_byte] = 255;
        }
    return picture;
}

// Smooth shading under a fine grain, as a photograph has.
Tfbitmap photograph()
{
    // A fixed seed makes every call return the same pixels. The JPEG test relies on this when it
    // compares the saved size with a fresh encoding of another photograph().
    std::mt19937 random(7);
    Tfbitmap picture(96, 64);
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            // Adds noise from 0 to 8 to a smooth level. At x = 10, y = 5, blue is 20 plus noise,
            // and green and red are 15 plus noise.
            const auto grain = [&random](int level) {
                return std::uint8_t(std::clamp(level + int(random() % 9), 0, 255));
            };
            std::uint8_t* p = picture.pixel(x, y);
            p[blue_byte] = grain(x * 2), p[green_byte] = grain(y * 3), p[red_byte] = grain(x + y), p[alpha_byte] = 255;
        }
    return picture;
}

QString size_caption(QWidget* dialog, const char* box)
{
    return dialog->findChild<QGroupBox*>(box)->title();
}

// What the compressed preview shows, as bytes to compare.
QByteArray shown_preview(QWidget* dialog, const char* box)
{
    // The group box, preview included, is drawn into an RGB32 image, and its raw bytes are
    // returned so that two renderings can be compared.
    QImage shown(dialog->findChild<QGroupBox*>(box)->size(), QImage::Format_RGB32);
    dialog->findChild<QGroupBox*>(box)->render(&shown);
    return QByteArray(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes());
}

} // namespace

class tst_export_dialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }

    void init()
    {
        // Stored before each window opens, since test order is not fixed and no test may rely on
        // an earlier one.
        write_bool("save_flat", "dontshow", true);
        window_ = session_.open_window();
        image_ = window_->create_image("export", 40, 30, 0x00FFFFFF, 96);
    }

    void cleanup() { session_.close_window(); }

    void jpeg_dialog();
    void png_dialog_data();
    void png_dialog();
    void gif_dialog();
    void web_optimiser_data();
    void web_optimiser();

private:
    void use_picture(const Tfbitmap& picture)
    {
        // The layer's bitmap is replaced directly, so recomposite_all is needed for the view and
        // the save to see it.
        image_->document().layers[0]->bitmap = picture;
        image_->recomposite_all();
    }

    // Save As to `name` with its compression dialog answered by `answer`,
    // which must close it; true when the file was saved.
    bool save_as(const QString& name, const std::function<void(QDialog*)>& answer)
    {
        bool answered = false;
        // The flag makes only the first matching dialog get answered; any later modal passes
        // through untouched.
        const tmodal_answerer answerer([&](QWidget* modal) {
            if (!answered && modal->objectName().startsWith("TForm")) {
                answered = true;
                auto* dialog = qobject_cast<QDialog*>(modal);
                answer(dialog);
                if (dialog->isVisible()) // a check failed on the way
                    dialog->reject();
            }
        });
        // Returns the result of save_document, so a cancelled dialog gives false.
        return save_document(*image_, session_.home.filePath(name), true, window_);
    }

    // `change` on a control re-encodes: another size, another picture.
    static void changes_the_preview(QDialog* dialog, const std::function<void()>& change)
    {
        // The caption and the preview are read before the change; both must differ after it. A
        // failed check ends only this helper, not the calling test.
        const QString size = size_caption(dialog, "GroupBox1");
        const QByteArray picture = shown_preview(dialog, "GroupBox1");
        QVERIFY2(size.startsWith("Size: ") && size.endsWith(" Kb"), qPrintable(size));
        change();
        QVERIFY2(size_caption(dialog, "GroupBox1") != size, qPrintable(size));
        QVERIFY(shown_preview(dialog, "GroupBox1") != picture);
    }

    teditor_session session_;
    tmain_window* window_ = nullptr;
    image_window* image_ = nullptr;
};

void tst_export_dialogs::jpeg_dialog()
{
    use_picture(photograph());
    store_jpeg_settings({90, true, true});
    // Cancel: the controls moved, nothing stored, nothing written.
    QVERIFY(!save_as("cancelled.jpg", [](QDialog* dialog) {
        // The slider starts at the quality of 90 stored above.
        auto* quality = dialog->findChild<QSlider*>("Mousebar1");
        QCOMPARE(quality->value(), 90);
        changes_the_preview(dialog, [quality] { quality->setValue(10); });
        QCOMPARE(dialog->findChild<QLabel*>("Label3")->text(), QString("10%"));
        // Zoom mode: a click zooms in, a right click out again.
        dialog->findChild<QToolButton*>("SpeedButton1")->click();
        QWidget* pane = dialog->findChild<QWidget*>("Image1");
        QTest::mouseClick(pane, Qt::LeftButton, {}, {10, 10});
        QCOMPARE(dialog->findChild<QLabel*>("Label10")->text(), QString("(200%)"));
        QTest::mouseClick(pane, Qt::RightButton, {}, {10, 10});
        QCOMPARE(dialog->findChild<QLabel*>("Label10")->text(), QString("(100%)"));
        auto* progressive = dialog->findChild<QCheckBox*>("CheckBox2");
        auto* smoothing = dialog->findChild<QCheckBox*>("CheckBox3");
        QVERIFY(smoothing->isEnabled());
        // Unchecking progressive disables and unchecks smoothing. Checking it again restores
        // smoothing checked, so the dialog keeps that choice.
        progressive->setChecked(false);
        QVERIFY(!smoothing->isEnabled() && !smoothing->isChecked());
        progressive->setChecked(true);
        QVERIFY(smoothing->isEnabled() && smoothing->isChecked());
        dialog->reject();
    }));
    QVERIFY(!QFileInfo::exists(session_.home.filePath("cancelled.jpg")));
    // The stored quality is still 90 after Cancel, even though the slider was moved to 10.
    QCOMPARE(read_flat_settings().jpeg.quality, 90);

    // OK stores what the dialog shows and saves with it.
    QVERIFY(save_as("kept.jpg", [](QDialog* dialog) {
        dialog->findChild<QSlider*>("Mousebar1")->setValue(20);
        dialog->findChild<QCheckBox*>("CheckBox2")->setChecked(false);
        dialog->accept();
    }));
    const tjpeg_settings stored = read_flat_settings().jpeg;
    QCOMPARE(stored.quality, 20);
    QVERIFY(!stored.progressive && !stored.smoothing);
    // The file has exactly the size of a fresh encoding with the stored settings, which shows the
    // save used what the dialog stored.
    QCOMPARE(QFileInfo(session_.home.filePath("kept.jpg")).size(), qint64(encode_jpeg(photograph(), stored).size()));
}

void tst_export_dialogs::png_dialog_data()
{
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("exact_stored");
    QTest::addColumn<bool>("exact_after");
    // The stored exact flag is the opposite of the expected outcome in each row, so the dialog
    // must switch it. 200 colours fit the exact palette, but 300 do not.
    QTest::newRow("200 colours take the exact palette") << 200 << false << true;
    QTest::newRow("300 colours leave it for true colours") << 300 << true << false;
}

void tst_export_dialogs::png_dialog()
{
    QFETCH(int, colours);
    QFETCH(bool, exact_stored);
    QFETCH(bool, exact_after);
    use_picture(drawing(colours));
    // The third field is the exact-palette flag, and the first is its opposite in each row.
    store_png_settings({!exact_stored, false, exact_stored, 0});
    // The switch happens before the dialog opens, and stays when it is cancelled.
    QVERIFY(!save_as("cancelled.png", [&](QDialog* dialog) {
        auto* exact = dialog->findChild<QRadioButton*>("RadioButton3");
        QCOMPARE(exact->isChecked(), exact_after);
        QCOMPARE(exact->isEnabled(), colours <= 256);
        QVERIFY2(exact->text().contains(QString::number(colours)), qPrintable(exact->text()));
        // The switch is already written to the settings while the dialog is still open.
        QCOMPARE(read_flat_settings().png, (tpng_settings{!exact_after, false, exact_after, 0}));
        auto* reduce = dialog->findChild<QRadioButton*>("RadioButton2");
        // With 300 colours the exact palette is off, so choosing reduce is a real change. With 200
        // colours it would be reduce versus exact, so that row skips this step.
        if (colours > 256)
            changes_the_preview(dialog, [reduce] { reduce->click(); });
        auto* dither = dialog->findChild<QComboBox*>("ComboBox1");
        dialog->findChild<QRadioButton*>("RadioButton1")->click();
        changes_the_preview(dialog, [dither] {
            // setCurrentIndex does not emit activated, so the signal is raised by hand to reach
            // the dialog's handler.
            dither->setCurrentIndex(1);
            emit dither->activated(1);
        });
        // After RadioButton1 was clicked, the dither change alone leaves reduce checked.
        QVERIFY(reduce->isChecked());
        dialog->reject();
    }));
    QVERIFY(!QFileInfo::exists(session_.home.filePath("cancelled.png")));
    QCOMPARE(read_flat_settings().png, (tpng_settings{!exact_after, false, exact_after, 0}));
}

void tst_export_dialogs::gif_dialog()
{
    use_picture(photograph());
    // Fields as read back below: ra1 true, ra2 false, 3 colours and dither 0.
    store_gif_settings({true, false, 3, 0, 0});
    QVERIFY(!save_as("cancelled.gif", [](QDialog* dialog) {
        auto* custom = dialog->findChild<QRadioButton*>("RadioButton2");
        auto* count = dialog->findChild<QComboBox*>("ComboBox2");
        QVERIFY(!custom->isChecked());
        QCOMPARE(count->currentIndex(), 3);
        changes_the_preview(dialog, [count] {
            count->setCurrentIndex(0);
            emit count->activated(0);
        });
        // Choosing a colour count switches the palette choice to custom.
        QVERIFY(custom->isChecked());
        auto* dither = dialog->findChild<QComboBox*>("ComboBox1");
        changes_the_preview(dialog, [dither] {
            dither->setCurrentIndex(1);
            emit dither->activated(1);
        });
        // Without the preview the box says so and shows nothing.
        dialog->findChild<QCheckBox*>("CheckBox1")->setChecked(false);
        QCOMPARE(size_caption(dialog, "GroupBox1"), QString("Preview"));
        QVERIFY(static_cast<tpreview_pane*>(dialog->findChild<QWidget*>("Image1"))->picture().width() == 0);
        dialog->reject();
    }));
    QVERIFY(!QFileInfo::exists(session_.home.filePath("cancelled.gif")));
    // Cancel left the preview setting and the stored GIF fields as they were, even though the
    // dialog changed them.
    QVERIFY(read_bool("gif", "preview", true));
    const tgif_settings stored = read_flat_settings().gif;
    QVERIFY(stored.ra1 && !stored.ra2);
    QCOMPARE(stored.nb_colors, 3);
    QCOMPARE(stored.dither, 0);

    // OK stores the custom choice and the count index 0.
    QVERIFY(save_as("two.gif", [](QDialog* dialog) {
        dialog->findChild<QRadioButton*>("RadioButton2")->click();
        dialog->findChild<QComboBox*>("ComboBox2")->setCurrentIndex(0);
        dialog->accept();
    }));
    QVERIFY(read_flat_settings().gif.ra2);
    QCOMPARE(read_flat_settings().gif.nb_colors, 0);
}

void tst_export_dialogs::web_optimiser_data()
{
    QTest::addColumn<bool>("photo");
    QTest::addColumn<QString>("file");
    // The drawing's file name carries an extension; the photograph's does not, so the saved file
    // name shows which format was added.
    QTest::newRow("a 16-colour drawing") << false << "drawing.png";
    QTest::newRow("a photograph") << true << "photo";
}

void tst_export_dialogs::web_optimiser()
{
    QFETCH(bool, photo);
    QFETCH(QString, file);
    const Tfbitmap picture = photo ? photograph() : drawing(16);
    use_picture(picture);
    // The optimiser starts from these settings; the same values are used below to predict its
    // choice.
    store_jpeg_settings({75, false, true});
    store_png_settings({true, false, false, 2});
    QString page;
    QString recommendation;
    QString size;
    bool exact = false;
    const QString path = session_.home.filePath(file);
    // A file dialog gets the path typed in and is accepted. The optimiser is read once, only after
    // its label holds a recommendation, and then saved through a queued click so the click runs
    // inside its own loop.
    const tmodal_answerer answerer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
            return;
        }
        auto* pages = modal->findChild<QTabWidget*>("PageControl1");
        if (!pages || !page.isEmpty() || !modal->findChild<QLabel*>("Label1")->text().contains("recommends"))
            return;
        recommendation = modal->findChild<QLabel*>("Label1")->text();
        page = pages->tabText(pages->currentIndex());
        size = size_caption(modal, "GroupBox2");
        auto* exact_palette = modal->findChild<QWidget*>("png_page")->findChild<QRadioButton*>("RadioButton3");
        exact = exact_palette->isChecked() && exact_palette->isEnabled();
        QMetaObject::invokeMethod(modal->findChild<QPushButton*>("SaveButton"), "click", Qt::QueuedConnection);
    });
    window_->command_action("SavefortheaWeb1Click")->trigger();

    const std::size_t png_size = build_png(picture, {true, false, false, 2}).size();
    const std::size_t jpeg_size = encode_jpeg(picture, {75, false, true}).size();
    // A drawing always expects PNG. A photograph expects whichever encoding is smaller; with a PNG
    // of 9000 bytes and a JPEG of 4000 bytes, the result is JPEG.
    const QString expected = !photo || png_size < jpeg_size ? "PNG" : "JPEG";
    QCOMPARE(page, expected);
    QVERIFY2(size.startsWith("Compressed Image ; Size: "), qPrintable(size));
    QCOMPARE(exact, !photo);
    QCOMPARE(recommendation, "Velmora recommends " + expected + " file format for your web graphic.");
    // For the photograph, the extension of the chosen format is appended to the bare name "photo".
    const QString written = photo ? path + (expected == "PNG" ? ".png" : ".jpg") : path;
    QCOMPARE(QString::fromStdString(image_->document().file_name), written);
    QVERIFY(!image_->document().modified);
    const Tfbitmap reopened = load_picture(written.toStdString());
    QCOMPARE(reopened.width(), picture.width());
    QCOMPARE(reopened.height(), picture.height());
    if (!photo) {
        QVERIFY(read_flat_settings().png.ra3);
        // The 16-colour drawing saved with the exact palette reopens byte for byte equal to the
        // picture.
        QCOMPARE(reopened.byte_size(), picture.byte_size());
        QVERIFY(std::equal(reopened.bits(), reopened.bits() + reopened.byte_size(), picture.bits()));
    }
}

QTEST_MAIN(tst_export_dialogs)
#include "tst_export_dialogs.moc"
