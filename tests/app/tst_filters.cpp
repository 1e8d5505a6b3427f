#include "app/filters/filter_dialogs.h"

#include "app/document/image_window.h"
#include "core/document/document.h"
#include "core/shell/catalogue.h"
#include "editor_session.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

using namespace velmora;

class tst_filters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slider_previews_and_cancel_restores();
    void ok_records_one_step();
    void typed_numbers_preview_and_ok_applies_them();
    void refused_selection_changes_nothing();
    void contrast_box_and_previews_while_dragging();
    void remove_grey_levels_is_modeless();
    void waves_from_the_menu_preview_and_cancel();
    void twirl_pattern_and_flare_position_follow_the_values();
    void drop_shadow_drags_in_its_preview_and_cancels();
    void glow_intensity_follows_the_dragged_slider();
    void cleanupTestCase();

private:
    static tdocument upper_layer_document();
    QString home_;
};

void tst_filters::initTestCase()
{
    // Dialog settings go to a scratch folder, never the user's.
    home_ = QDir::temp().filePath(QString("velmora-tst-filters-%1").arg(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(home_.toStdString());
    ::setenv("VELMORA_HOME", home_.toLocal8Bit().constData(), 1);
}

tdocument tst_filters::upper_layer_document()
{
    tdocument doc = create_document("test");
    add_background(doc, 40, 30, 0x00FFFFFF, "background");
    Tfbitmap pixels(20, 10);
    pixels.fill_pixels(0, 0, 0, 0);
    for (std::int32_t y = 2; y < 8; ++y)
        for (std::int32_t x = 5; x < 15; ++x)
            pixels.pixel(x, y)[0] = pixels.pixel(x, y)[1] = pixels.pixel(x, y)[2] = pixels.pixel(x, y)[3] = 255;
    add_layer(doc, pixels, "layer", 255, 7, 4, normal);
    return doc;
}

// Opens the Gaussian blur dialog, moves its slider (preview on release),
// checks the previewed layer, then cancels: pixels and place come back.
void tst_filters::slider_previews_and_cancel_restores()
{
    tdocument doc = upper_layer_document();
    tcalque& layer = doc.current_layer_record();
    const Tfbitmap before = layer.bitmap;
    int repaints = 0;
    int records = 0;
    const tfilter_host host{doc, [&] { ++repaints; }, [&](const std::string&) { ++records; }};
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("TForm37"));
        QCOMPARE(dialog->windowTitle(), QString("Gaussian Blur"));
        QSlider* slider = dialog->findChild<QSlider*>("trackbar1");
        QVERIFY(slider);
        QCOMPARE(slider->value(), 20);
        QCOMPARE(dialog->findChild<QLineEdit*>("Edit1")->text(), QString("2"));
        // The first preview comes from the timer once the dialog is painted.
        QTRY_VERIFY(layer.bitmap.width() == 20 + 2 * 3);
        slider->setSliderDown(true);
        slider->setValue(45); // dragging: no preview yet
        QCOMPARE(dialog->findChild<QLineEdit*>("Edit1")->text(), QString("4.5"));
        QCOMPARE(layer.bitmap.width(), 20 + 2 * 3);
        slider->setSliderDown(false); // released: sigma 4.5 grows by 5
        QCOMPARE(layer.bitmap.width(), 20 + 2 * 5);
        QCOMPARE(layer.left, 7 - 5);
        QVERIFY(layer.bitmap.pixel(5 + 5, 2 + 5)[3] > 0);   // spread outward
        QVERIFY(layer.bitmap.pixel(5 + 5, 2 + 5)[3] < 255); // a soft edge
        dialog->type_value("sigma", "abc");                 // refused: the slider stays
        QCOMPARE(slider->value(), 45);
        dialog->type_value("sigma", "500"); // clamped to the range
        QCOMPARE(slider->value(), 1000);
        checked = true;
        dialog->reject();
    });
    QVERIFY(!run_filter_command(nullptr, "GaussianBlur1Click", host));
    QVERIFY(checked);
    QCOMPARE(records, 0);
    QVERIFY(repaints > 0);
    QCOMPARE(layer.left, 7);
    QCOMPARE(layer.top, 4);
    QCOMPARE(layer.bitmap.width(), before.width());
    QVERIFY(std::equal(before.bits(), before.bits() + before.byte_size(), layer.bitmap.bits()));
}

void tst_filters::ok_records_one_step()
{
    tdocument doc = upper_layer_document();
    tcalque& layer = doc.current_layer_record();
    std::vector<std::string> labels;
    const tfilter_host host{doc, [] {}, [&](const std::string& label) { labels.push_back(label); }};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->type_value("brightness", "-55");
        dialog->accept();
    });
    QVERIFY(run_filter_command(nullptr, "Luminosit1Click", host));
    QCOMPARE(int(labels.size()), 1);
    QCOMPARE(QString::fromStdString(labels[0]), QString::fromStdString(translate("@ch_brightness")));
    QCOMPARE(int(layer.bitmap.pixel(6, 3)[0]), 200);

    QVERIFY(run_filter_command(nullptr, "Invert1Click", host)); // no dialog
    QCOMPARE(int(labels.size()), 2);
    QCOMPARE(int(layer.bitmap.pixel(6, 3)[0]), 55);
    QVERIFY(!run_filter_command(nullptr, "SelectAll1Click", host));
}

// A number typed in a box previews once typing pauses; OK applies what the
// box says even before Enter.
void tst_filters::typed_numbers_preview_and_ok_applies_them()
{
    tdocument doc = upper_layer_document();
    tcalque& layer = doc.current_layer_record();
    const tfilter_host host{doc, [] {}, [](const std::string&) {}};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTRY_VERIFY(layer.bitmap.width() == 20 + 2 * 3); // the first preview, sigma 2
        QLineEdit* box = dialog->findChild<QLineEdit*>("Edit1");
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, "4.5");
        QTRY_COMPARE(dialog->findChild<QSlider*>("trackbar1")->value(), 45);
        QCOMPARE(layer.bitmap.width(), 20 + 2 * 5);
        QCOMPARE(box->text(), QString("4.5")); // the box is left as typed
        box->selectAll();
        QTest::keyClicks(box, "1");
        dialog->accept(); // at once: no pause, no Enter
    });
    QVERIFY(run_filter_command(nullptr, "GaussianBlur1Click", host));
    QVERIFY(layer.bitmap.width() < 20 + 2 * 3); // sigma 1 spreads less than the first preview's 2
}

void tst_filters::refused_selection_changes_nothing()
{
    tdocument doc = upper_layer_document();
    doc.selection.mask.set_size(3, 3);
    doc.selection.mask.fill_pixels(255, 255, 255, 255);
    doc.has_selection = 1; // over the layer's transparent corner
    const Tfbitmap before = doc.current_layer_record().bitmap;
    int records = 0;
    const tfilter_host host{doc, [] {}, [&](const std::string&) { ++records; }};
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box && !qobject_cast<tfilter_dialog*>(box)); // the warning, not the dialog
        QCOMPARE(box->windowTitle(), QString::fromStdString(translate("@ch_warning")));
        box->close();
    });
    QVERIFY(!run_filter_command(nullptr, "GaussianBlur1Click", host));
    QCOMPARE(records, 0);
    QVERIFY(std::equal(before.bits(), before.bits() + before.byte_size(), doc.current_layer_record().bitmap.bits()));
}

// The contrast box shows the percentage the command line takes, 100 being
// neutral; dragging previews at once with the latest position.
void tst_filters::contrast_box_and_previews_while_dragging()
{
    tdocument doc = upper_layer_document();
    tcalque& layer = doc.current_layer_record();
    int previews = 0;
    const tfilter_host host{doc, [&] { ++previews; }, [](const std::string&) {}};
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QSlider* contrast = dialog->slider("contrast");
        QLineEdit* box = dialog->edit("contrast");
        QCOMPARE(box->text(), QString("100"));
        QTRY_VERIFY(previews > 0); // the first preview
        contrast->setSliderDown(true);
        contrast->setValue(50);
        QCOMPARE(box->text(), QString("50"));
        contrast->setValue(54);
        QCOMPARE(box->text(), QString("54"));
        const int before = previews;
        QTRY_COMPARE(previews, before + 1);              // one preview for both moves, with the latest position
        QCOMPARE(int(layer.bitmap.pixel(6, 3)[0]), 138); // 255 * 0.54 = 137.7
        contrast->setSliderDown(false);
        dialog->type_value("contrast", "200");
        QCOMPARE(contrast->value(), 200);
        QCOMPARE(box->text(), QString("200"));
        QCOMPARE(int(layer.bitmap.pixel(6, 3)[0]), 255);
        dialog->type_value("contrast", "401"); // clamped to the slider's end
        QCOMPARE(contrast->value(), 400);
        QCOMPARE(box->text(), QString("400"));
        dialog->reject();
    });
    QVERIFY(!run_filter_command(nullptr, "Luminosit1Click", host));

    // Gaussian blur keeps waiting for the release.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTRY_VERIFY(layer.bitmap.width() == 20 + 2 * 3);
        QSlider* slider = dialog->slider("sigma");
        slider->setSliderDown(true);
        slider->setValue(45);
        QTest::qWait(50);
        QCOMPARE(layer.bitmap.width(), 20 + 2 * 3);
        dialog->reject();
    });
    QVERIFY(!run_filter_command(nullptr, "GaussianBlur1Click", host));
}

// "Remove gray levels" leaves the other windows usable, applies to the
// window it was opened on, and lets go safely when that window goes.
void tst_filters::remove_grey_levels_is_modeless()
{
    QWidget frame;
    const auto open_window = [&frame] {
        tdocument doc = create_document("test");
        add_background(doc, 8, 6, 0x00C8C8C8, "background"); // grey 200
        auto* image = new image_window(std::move(doc), &frame);
        return image;
    };
    const auto open_dialog = [&frame](image_window* image) -> tfilter_dialog* {
        const tfilter_host host{image->document(), [image] { image->recomposite_all(); },
                                [image](const std::string& label) { image->record(label); }};
        if (run_filter_command(&frame, "suppressgreylevel1Click", host))
            return nullptr; // nothing changes before OK
        auto* dialog = frame.findChild<tfilter_dialog*>("TForm12");
        return dialog && !dialog->isModal() && dialog->isVisible() ? dialog : nullptr;
    };
    const auto grey_at = [](image_window* image) { return int(image->document().layers[0]->bitmap.pixel(3, 3)[0]); };

    // OK records one step on the image window it was opened on.
    image_window* image = open_window();
    tfilter_dialog* dialog = open_dialog(image);
    QVERIFY(dialog);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    const std::size_t steps = image->history().entries().size();
    QSlider* tolerance = dialog->slider("tolerance");
    tolerance->setSliderDown(true);
    tolerance->setValue(150); // previews while dragging
    QTRY_COMPARE(grey_at(image), 255);
    tolerance->setSliderDown(false);
    dialog->accept();
    QTRY_VERIFY(!frame.findChild<tfilter_dialog*>("TForm12"));
    QCOMPARE(image->history().entries().size(), steps + 1);
    QCOMPARE(image->history().entries().back().name, translate("@ch_remove_gray_levels"));
    delete image;

    // Closing the image window cancels the dialog first: the preview is undone
    // while the document is still there.
    image = open_window();
    dialog = open_dialog(image);
    QVERIFY(dialog);
    dialog->slider("tolerance")->setValue(150);
    QCOMPARE(grey_at(image), 255);
    int seen_at_close = -1;
    connect(dialog, &QDialog::finished, this, [&] { seen_at_close = grey_at(image); });
    QVERIFY(image->close());
    QCOMPARE(seen_at_close, 200);
    QTRY_VERIFY(!frame.findChild<tfilter_dialog*>("TForm12"));

    // Another command records a step: the dialog lets go, the document keeps its state.
    image = open_window();
    dialog = open_dialog(image);
    QVERIFY(dialog);
    dialog->slider("tolerance")->setValue(150);
    image->record("other");
    QTRY_VERIFY(!frame.findChild<tfilter_dialog*>("TForm12"));
    QCOMPARE(grey_at(image), 255);

    // The window destroyed under the dialog: the dialog goes without touching it.
    dialog = open_dialog(image);
    QVERIFY(dialog);
    const QPointer<tfilter_dialog> watched = dialog;
    delete image;
    QVERIFY(watched.isNull());
}

// Filter > Distort > Wave...: the first preview ripples the image, a new
// amplitude ripples it differently, Cancel puts every pixel back and leaves
// the history alone.
void tst_filters::waves_from_the_menu_preview_and_cancel()
{
    teditor_session session;
    tmain_window* window = session.open_window();
    image_window* image = window->create_image("waves", 60, 40, 0x00FFFFFF, 96);
    Tfbitmap& pixels = image->document().layers[0]->bitmap;
    for (std::int32_t x = 0; x < 60; x += 4)
        pixels.fill_rect({x, 0, x + 2, 40}, 0x00000000);
    const Tfbitmap before = pixels;
    const std::size_t steps = image->history().entries().size();
    const auto differs = [&pixels](const Tfbitmap& other) {
        return !std::equal(other.bits(), other.bits() + other.byte_size(), pixels.bits());
    };
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("TForm55"));
        QSlider* amplitude = dialog->findChild<QSlider*>("t1");
        QVERIFY(amplitude);
        QCOMPARE(amplitude->value(), 10);
        QTRY_VERIFY(differs(before));
        const Tfbitmap first = pixels;
        amplitude->setValue(3);
        QVERIFY(differs(first));
        QVERIFY(differs(before));
        checked = true;
        dialog->reject();
    });
    window->command_action("wave1Click")->trigger();
    QVERIFY(checked);
    QVERIFY(!differs(before));
    QCOMPARE(image->history().entries().size(), steps);
    session.close_window();
}

// The dialogs' own pictures: the twirl's test pattern turns with the angle,
// and a click on the flare's small document places the flare there; neither
// dialog touches the document before OK.
void tst_filters::twirl_pattern_and_flare_position_follow_the_values()
{
    teditor_session session;
    tmain_window* window = session.open_window();
    image_window* image = window->create_image("pictures", 400, 300, 0x00302010, 96); // dark: the flare shows
    const Tfbitmap before = image->document().layers[0]->bitmap;
    const auto picture = [](QDialog* dialog, const char* name) {
        auto* label = dialog->findChild<QLabel*>(name);
        return label ? label->pixmap().toImage() : QImage();
    };
    bool twirled = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("TForm40"));
        const QImage first = picture(dialog, "Image1");
        QCOMPARE(first.size(), QSize(127, 127));
        dialog->type_value("angle", "-300");
        QVERIFY(picture(dialog, "Image1") != first);
        twirled = true;
        dialog->reject();
    });
    window->command_action("whirl1Click")->trigger();
    QVERIFY(twirled);

    bool placed = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("TForm36"));
        auto* x = dialog->findChild<QLineEdit*>("Edit1");
        auto* y = dialog->findChild<QLineEdit*>("Edit2");
        QVERIFY(x && y);
        QCOMPARE(x->text(), QString("133")); // a third of the width
        QCOMPARE(y->text(), QString("100"));
        auto* preview = dialog->findChild<QLabel*>("imageapercu");
        QVERIFY(preview);
        const QImage first = preview->pixmap().toImage();
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(160, 40));
        QCOMPARE(x->text(), QString("300")); // 400 * (160 - 1) / 212
        QCOMPARE(y->text(), QString("74"));  // 300 * (40 - 1) / 159
        QVERIFY(preview->pixmap().toImage() != first);
        placed = true;
        dialog->reject();
    });
    window->command_action("lensflare1Click")->trigger();
    QVERIFY(placed);
    const Tfbitmap& after = image->document().layers[0]->bitmap;
    QVERIFY(std::equal(before.bits(), before.bits() + before.byte_size(), after.bits()));
    session.close_window();
}

// Filter > Render > Drop shadow...: the shadow layer appears under the
// object, a drag in the dialog's small document moves it (the direction and
// distance follow), and Cancel leaves the layers and the history as they were.
void tst_filters::drop_shadow_drags_in_its_preview_and_cancels()
{
    teditor_session session;
    tmain_window* window = session.open_window();
    image_window* image = window->create_image("shadow", 200, 150, 0x00FFFFFF, 96);
    tdocument& doc = image->document();
    add_layer(doc, upper_layer_document().layers[1]->bitmap, "layer", 255, 50, 40, normal);
    const Tfbitmap before = doc.layers[1]->bitmap;
    const std::size_t steps = image->history().entries().size();
    window->refresh_command_states();
    window->command_action("DropshadowII1Click")->trigger();
    auto* dialog = window->findChild<tfilter_dialog*>("TForm21");
    QVERIFY(dialog);
    QVERIFY(!dialog->isModal());
    QTRY_COMPARE(doc.layers.size(), std::size_t(3));
    QCOMPARE(doc.layers[1]->name, translate("@ch_drop_shadow"));
    QCOMPARE(doc.layers[2]->name, std::string("layer"));
    const std::int32_t left = doc.layers[1]->left;

    auto* picture = dialog->findChild<QLabel*>("imageapercu");
    QVERIFY(picture);
    const QPoint start(50, 40);
    const QPoint end = start + QPoint(40, 0); // about 38 document pixels to the right
    QTest::mousePress(picture, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, end, picture->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(picture, &move);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, end);
    QTRY_VERIFY(doc.layers[1]->left > left + 20);
    QVERIFY(dialog->values().integer("distance") > 20);
    const std::int32_t angle = dialog->values().integer("angle");
    QVERIFY(angle < 10 || angle > 350);
    // The distance box speaks pixels: beyond 100 the slider moves 11 of them a step.
    auto* distance = dialog->findChild<QSlider*>("distance");
    auto* box = dialog->findChild<QLineEdit*>("Edit3");
    QCOMPARE(box->text().toInt(), dialog->values().integer("distance"));
    distance->setValue(120);
    QCOMPARE(box->text(), QString("320"));
    box->selectAll();
    QTest::keyClicks(box, "300");
    emit box->editingFinished(); // as when the box loses the focus
    QCOMPARE(distance->value(), 118);
    QCOMPARE(box->text(), QString("298"));

    dialog->reject();
    QTRY_VERIFY(!window->findChild<tfilter_dialog*>("TForm21"));
    QCOMPARE(doc.layers.size(), std::size_t(2));
    QVERIFY(std::equal(before.bits(), before.bits() + before.byte_size(), doc.layers[1]->bitmap.bits()));
    QCOMPARE(image->history().entries().size(), steps);
    session.close_window();
}

// The glow's intensity is drawn while its slider is dragged.
void tst_filters::glow_intensity_follows_the_dragged_slider()
{
    tdocument doc = upper_layer_document();
    const tfilter_host host{doc, [] {}, [](const std::string&) {}};
    // The halo just left of the layer's opaque block, merged into the layer.
    const auto halo = [&doc] {
        const tcalque& layer = *doc.layers[1];
        return int(layer.bitmap.pixel(11 - layer.left, 8 - layer.top)[3]);
    };
    int full = 0;
    int dragged = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tfilter_dialog*>(QApplication::activeModalWidget());
        if (QTest::qWaitFor([&] { return doc.layers[1]->left < 7; }))
            full = halo();
        auto* intensity = dialog->findChild<QSlider*>("TrackBar3");
        intensity->setSliderDown(true);
        intensity->setValue(90);
        if (QTest::qWaitFor([&] { return halo() < full; }))
            dragged = halo();
        intensity->setSliderDown(false);
        dialog->reject();
    });
    QVERIFY(!run_filter_command(nullptr, "Glow1Click", host));
    QVERIFY(full > 0);
    QVERIFY(dragged > 0 && dragged < full);
}

void tst_filters::cleanupTestCase()
{
    ::unsetenv("VELMORA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(home_.toStdString(), ignored);
}

QTEST_MAIN(tst_filters)
#include "tst_filters.moc"
