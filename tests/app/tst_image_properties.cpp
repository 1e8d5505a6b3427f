/*
 * Opens the image information dialog on a 4 x 2 black image with a 2 x 2 white layer over its
 * right half. It checks the figures the dialog's labels show for the flattened picture, first as
 * opened and then for the Red channel at level 255.
 */
#include "app/colour/image_properties_dialog.h"
#include "core/document/layer_operations.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>

using namespace velmora;

class tst_image_properties : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { session_.use_private_settings(); }
    void cleanup() { session_.close_window(); }

    void information_shows_the_flattened_figures()
    {
        tmain_window* window = session_.open_window();
        image_window* image = window->create_image("info", 4, 2, 0x00000000, 96); // black
        Tfbitmap white(2, 2);
        white.fill_pixels(255, 255, 255, 255);
        add_layer(image->document(), white, "White", 255, 2, 0, normal);
        QStringList seen;
        const tmodal_answerer answerer([&seen](QWidget* modal) {
            auto* dialog = qobject_cast<image_properties_dialog*>(modal);
            if (!dialog)
                return;
            // All label texts are joined with '|', so one contains check covers the whole dialog.
            const auto texts = [dialog] {
                QStringList all;
                for (const QLabel* label : dialog->findChildren<QLabel*>())
                    all << label->text();
                return all.join("|");
            };
            seen << texts();
            dialog->findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1); // Red
            dialog->show_level(255);
            seen << texts();
            dialog->reject();
        });
        window->command_action("Informations1Click")->trigger();
        QCOMPARE(seen.size(), 2);
        // Half black, half white: levels 0 and 255 four times each.
        QVERIFY2(seen[0].contains("Mean: 127.5"), qPrintable(seen[0]));
        QVERIFY(seen[0].contains("Pixel count: 8"));
        QVERIFY(seen[0].contains("Number of unique colors: 2"));
        QVERIFY(seen[0].contains("2 layer(s)"));
        // 48 bytes matches the 8 + 4 = 12 layer pixels at 4 bytes each.
        QVERIFY(seen[0].contains("Layered uncompressed size: 48 Bytes"));
        QVERIFY2(seen[1].contains("Count: \n4"), qPrintable(seen[1]));
        // At level 255 the count is the four white pixels. The median of four 0s and four 255s is
        // reported as 0.
        QVERIFY(seen[1].contains("Median: 0"));
    }

private:
    teditor_session session_;
};

QTEST_MAIN(tst_image_properties)
#include "tst_image_properties.moc"
