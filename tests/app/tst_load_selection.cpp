/*
 * Checks the load-selection dialog against a document holding two saved selections. The combo box
 * lists one entry per saved selection, and its choice together with the radio group sets
 * chosen_index and operation. The preview label redraws the chosen mask. A second test applies the
 * French window table and reads back the translated captions.
 */
#include "app/selection/load_selection_dialog.h"

#include "core/shell/catalogue.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace velmora;

class tst_load_selection : public QObject {
    Q_OBJECT

private slots:
    void lists_entries_and_previews_the_chosen_one();
    void speaks_french();
};

namespace {

// Builds a 160 x 80 document with two 20 x 20 saved selections at x 41 and 121, y 21, each mask
// filled with 255, so at the preview's half scale they land around x 20 and 60.
tdocument document_with_two_saved()
{
    tdocument doc = create_document("test");
    add_background(doc, 160, 80, 0x00FFFFFF, "background");
    for (const std::int32_t left : {41, 121}) {
        auto saved = std::make_unique<tselection>(tselection{left, 21, "", Tfbitmap(20, 20)});
        saved->mask.fill_pixels(255, 255, 255, 255);
        doc.saved_selections.push_back(std::move(saved));
    }
    return doc;
}

// Reads only the red channel of the preview pixmap as its grey level: 255 marks the chosen mask, 0
// the rest.
int preview_grey(const load_selection_dialog& dialog, int x, int y)
{
    return qRed(dialog.findChild<QLabel*>("Image1")->pixmap().toImage().pixel(x, y));
}

} // namespace

// Entry 1 lies at (20, 10) of the 80 x 40 preview, entry 2 at (60, 10).
void tst_load_selection::lists_entries_and_previews_the_chosen_one()
{
    const tdocument doc = document_with_two_saved();
    load_selection_dialog dialog(doc);
    auto* entries = dialog.findChild<QComboBox*>("ComboBox1");
    QCOMPARE(entries->count(), 2);
    // Entry labels are the translated selection word followed by a one-based number, so index 1
    // ends in 2.
    QCOMPARE(entries->itemText(1), QString::fromStdString(translate("@ch_selection")) + "2");
    QCOMPARE(dialog.chosen_index(), std::size_t(0));
    QCOMPARE(dialog.operation(), tcombine_operation::replace);
    QCOMPARE(dialog.findChild<QLabel*>("Image1")->pixmap().size(), QSize(80, 40));
    QCOMPARE(preview_grey(dialog, 25, 15), 255);
    QCOMPARE(preview_grey(dialog, 65, 15), 0);

    entries->setCurrentIndex(1);
    // RadioGroup1Item3 is the button whose checking turns the operation into intersect.
    dialog.findChild<QRadioButton*>("RadioGroup1Item3")->setChecked(true);
    QCOMPARE(dialog.chosen_index(), std::size_t(1));
    QCOMPARE(dialog.operation(), tcombine_operation::intersect);
    QCOMPARE(preview_grey(dialog, 25, 15), 0);
    QCOMPARE(preview_grey(dialog, 65, 15), 255);
    // As the default button, BitBtn1 is the one Enter presses in the dialog.
    QVERIFY(dialog.findChild<QPushButton*>("BitBtn1")->isDefault());
}

void tst_load_selection::speaks_french()
{
    const tdocument doc = document_with_two_saved();
    load_selection_dialog dialog(doc);
    QVERIFY(apply_window_table(&dialog, language_french));
    QCOMPARE(dialog.windowTitle(), QString("Charger une sélection"));
    QCOMPARE(dialog.findChild<QRadioButton*>("RadioGroup1Item2")->text(), QString("Soustraire de la sélection"));
    QCOMPARE(dialog.findChild<QPushButton*>("BitBtn2")->text(), QString("&Annuler"));
}

QTEST_MAIN(tst_load_selection)
#include "tst_load_selection.moc"
