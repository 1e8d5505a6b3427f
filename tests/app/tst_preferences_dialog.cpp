/*
 * Qt Test cases for the preferences dialog and the language switching it drives. They check the
 * English captions and tab order, that OK stores each page's controls while Cancel stores nothing,
 * the memory limit, a file association written to mimeapps.list, the caption table applied to a
 * plain widget, that each Preferences menu entry opens its own tab, and that choosing French
 * retitles open menus and later dialogs and comes back at the next start. Before every case init
 * points the settings, config and data folders at an emptied temporary folder, so each case starts
 * with nothing stored.
 */
#include "app/shell/main_window.h"
#include "app/shell/preferences_dialog.h"
#include "core/formats/load_limits.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "modal_answerer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace velmora;

class tst_preferences_dialog : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves every case; init empties it rather than making a new one, so the
    // paths set in the environment stay the same.
    QTemporaryDir home_;

    static QString tab_text(preferences_dialog& dialog, int page)
    {
        auto* pages = dialog.findChild<QTabWidget*>("PageControl1");
        return pages->tabText(page);
    }

    static QString menu_title(tmain_window& window, const char* name)
    {
        return window.findChild<QMenu*>(name)->title();
    }

private slots:
    void init()
    {
        QVERIFY(home_.isValid());
        // Settings, associations and the language all go to a throw-away home.
        qputenv("VELMORA_HOME", home_.filePath("settings").toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        // Removing and recreating the folder drops the previous case's files while keeping its
        // path.
        QDir(home_.path()).removeRecursively();
        QDir().mkpath(home_.path());
    }

    void shows_english_captions_with_the_product_name()
    {
        preferences_dialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("Preferences"));
        QCOMPARE(dialog.findChild<QCheckBox*>("CheckBox1")->text(), QString("Velmora Fonts"));
        QCOMPARE(dialog.findChild<QRadioButton*>("RadioButton6")->text(), QString("Velmora colordialog"));
        const QStringList expected = {"Fonts",           "File Associations", "Undo/Redo",    "VLM Signature",
                                      "Language, Units", "General",           "Customization"};
        for (int page = 0; page < expected.size(); ++page)
            QCOMPARE(tab_text(dialog, page), expected[page]);
        // Fourteen formats are listed; row 8 is the PNG entry used by the association case.
        QCOMPARE(dialog.findChild<QTreeWidget*>("ListView1")->topLevelItemCount(), 14);
        QCOMPARE(dialog.findChild<QPushButton*>("OKButton")->text(), QString("OK"));
        // Buttons whose work belongs to other windows stay disabled until it is wired.
        auto* empty_undo = dialog.findChild<QPushButton*>("Button1");
        // The button stays disabled until a handler is set, and a click then runs that handler
        // once.
        QVERIFY(!empty_undo->isEnabled());
        int emptied = 0;
        dialog.set_empty_undo_handler([&] { ++emptied; });
        QVERIFY(empty_undo->isEnabled());
        empty_undo->click();
        QCOMPARE(emptied, 1);
    }

    void ok_stores_every_page_and_cancel_changes_nothing()
    {
        {
            preferences_dialog dialog;
            dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            // The dialog is rejected inside its own block, so it is gone before the check that
            // nothing was written.
            dialog.reject();
        }
        QVERIFY(!prefs_file_exists());

        // Stored as true first, so reading false afterwards shows that accept overwrote it.
        write_bool("undo", "disable_undo_redo", true);
        preferences_dialog dialog;
        // The page shown on accept is stored too, as the "onglet" value read below.
        dialog.show_page(preferences_dialog::vlm_signature);
        dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
        dialog.findChild<QCheckBox*>("CheckBox2")->setChecked(true);
        dialog.findChild<QSpinBox*>("SpinEdit1")->setValue(25);
        dialog.findChild<QCheckBox*>("CheckBox4")->setChecked(false);
        // A non-ASCII letter and an '=' sign, which must come back unchanged.
        dialog.findChild<QLineEdit*>("Edit1")->setText(QString::fromUtf8("Zoë = artist"));
        dialog.findChild<QPlainTextEdit*>("Memo1")->setPlainText("(c) 2026\nAll rights reserved");
        dialog.findChild<QRadioButton*>("RadioButton2")->setChecked(true);
        dialog.findChild<QRadioButton*>("RadioButton7")->setChecked(true);
        dialog.findChild<QRadioButton*>("RadioButton9")->setChecked(true);
        dialog.findChild<QCheckBox*>("CheckBox8")->setChecked(false);
        dialog.accept();

        // Each read passes a default opposite to the expected value, so a key that was not written
        // fails the check.
        QVERIFY(read_bool("fonts", "use_designer_fonts", false));
        QVERIFY(read_bool("undo", "variable_limit", false));
        QCOMPARE(read_int("undo", "count_limit", 10), 25);
        QVERIFY(!read_bool("undo", "disable_undo_redo", true));
        QCOMPARE(read_string("vlm", "author", ""), std::string("Zoë = artist"));
        QCOMPARE(read_string("vlm", "copyright_info", ""), std::string("(c) 2026\nAll rights reserved"));
        QCOMPARE(read_int("language", "unit", 0), 1);
        QVERIFY(!read_bool("colordialog", "use_velmora_one", true));
        QVERIFY(read_bool("brushes", "realtime_preview", false));
        QVERIFY(read_bool("save_flat", "dontshow", false));
        QVERIFY(!read_bool("save_quality", "dontshow", true));
        QCOMPARE(read_int("options", "onglet", -1), int(preferences_dialog::vlm_signature));

        // A second opening shows what was stored.
        preferences_dialog again;
        QCOMPARE(again.findChild<QSpinBox*>("SpinEdit1")->value(), 25);
        QVERIFY(again.findChild<QRadioButton*>("RadioButton2")->isChecked());
        QVERIFY(!again.findChild<QCheckBox*>("CheckBox8")->isChecked());
    }

    void memory_limit_is_stored_and_used()
    {
        preferences_dialog dialog;
        auto* field = dialog.findChild<QSpinBox*>("SpinEdit2");
        QVERIFY(field);
        // 0 means no limit is stored, and memory_limit then falls back to default_memory_limit.
        QCOMPARE(field->value(), 0);
        QCOMPARE(dialog.findChild<QLabel*>("Label11")->text().isEmpty(), false);
        QCOMPARE(memory_limit(), default_memory_limit());
        field->setValue(300);
        dialog.accept();
        QCOMPARE(read_int("memory", "limit_mb", 0), 300);
        // The store keeps megabytes and memory_limit returns bytes: 300 << 20 = 314,572,800.
        QCOMPARE(memory_limit(), std::uint64_t(300) << 20);
        QCOMPARE(preferences_dialog().findChild<QSpinBox*>("SpinEdit2")->value(), 300);
        // Writing 0 again brings back the default.
        write_int("memory", "limit_mb", 0);
        QCOMPARE(memory_limit(), default_memory_limit());
    }

    void checking_a_format_associates_it()
    {
        preferences_dialog dialog;
        // The program path is given so the association can name the program.
        dialog.set_program_path("/usr/bin/velmora");
        dialog.findChild<QTreeWidget*>("ListView1")->topLevelItem(8)->setCheckState(0, Qt::Checked);
        dialog.accept();
        // XDG_CONFIG_HOME was set in init, so mimeapps.list lands in the temporary folder.
        QFile list(home_.filePath("config/mimeapps.list"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("image/png=velmora.desktop;"));
        preferences_dialog again;
        QCOMPARE(again.findChild<QTreeWidget*>("ListView1")->topLevelItem(8)->checkState(0), Qt::Checked);
        // Row 0 was left unchecked and stays so: only checked rows are associated.
        QCOMPARE(again.findChild<QTreeWidget*>("ListView1")->topLevelItem(0)->checkState(0), Qt::Unchecked);
    }

    void table_sets_hints_and_spares_what_the_user_typed()
    {
        QWidget window;
        // The table rows are picked by this object name, which gives the French title checked
        // below.
        window.setObjectName("TForm14");
        auto* typed = new QLineEdit("my name", &window);
        typed->setObjectName("label6"); // a table row names it (in other case), but the user owns its text
        auto* shown = new QLineEdit(&window);
        shown->setObjectName("Label7");
        // The read-only edit is treated as a label and gets the table's text; the editable one
        // keeps what was typed.
        shown->setReadOnly(true);
        auto* hinted = new QCheckBox(&window);
        // The lower-case name still finds its row, which supplies both the text and the tool tip.
        hinted->setObjectName("checkbox6");
        QVERIFY(apply_window_table(&window, language_french));
        QCOMPARE(window.windowTitle(), QString::fromUtf8("Préférences"));
        QCOMPARE(typed->text(), QString("my name"));
        QCOMPARE(shown->text(), QString::fromUtf8("Droits d'auteur :"));
        QCOMPARE(hinted->text(), QString::fromUtf8("Aperçu de la taille"));
        QCOMPARE(hinted->toolTip(), QString::fromUtf8("Affiche la taille de la brosse sous le pointeur"));
        // A window name with no table returns false.
        QVERIFY(!apply_window_table(&window, language_french, "NoSuchWindow"));
    }

    void each_preferences_entry_opens_its_own_page()
    {
        tmain_window window;
        // Each menu action's object name paired with the tab it must open.
        const std::pair<const char*, int> entries[] = {
            {"Interface1", preferences_dialog::general},
            {"LanguageUnits1", preferences_dialog::language_units},
            {"FileAssociations1", preferences_dialog::file_associations},
            {"UndoRedo1", preferences_dialog::undo_redo},
            {"Fonts1", preferences_dialog::fonts},
            {"VLMSignature1", preferences_dialog::vlm_signature},
            {"AdvancedSettings1", preferences_dialog::customization},
        };
        for (const auto& [entry, page] : entries) {
            int shown = -1;
            // A new answerer for each entry reads the current tab of the dialog the action opens
            // and rejects it; if no dialog opens, shown stays -1 and the comparison fails.
            tmodal_answerer answerer([&shown](QWidget* modal) {
                shown = modal->findChild<QTabWidget*>("PageControl1")->currentIndex();
                static_cast<QDialog*>(modal)->reject();
            });
            window.findChild<QAction*>(entry)->trigger();
            QCOMPARE(shown, page);
        }
    }

    void choosing_french_translates_open_windows_and_later_dialogs()
    {
        tmain_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Menus are found by object name, which stays the same while their titles follow the
        // language.
        QCOMPARE(menu_title(window, "Fichier1"), QString("&File"));

        {
            preferences_dialog dialog(&window);
            dialog.findChild<QListWidget*>("LanguageList")->setCurrentRow(language_french);
            // The dialog is accepted and destroyed inside its block before the checks.
            dialog.accept();
        }
        QCOMPARE(active_language(), language_french);
        // Both the running language and the stored choice are French.
        QCOMPARE(read_language(), language_french);
        QCOMPARE(menu_title(window, "Fichier1"), QString("&Fichier"));
        QCOMPARE(menu_title(window, "Aide1"), QString("&Aide"));
        // translate looks up the "@ch_" key in the active language.
        QCOMPARE(QString::fromStdString(translate("@ch_warning")), QString("Avertissement"));

        preferences_dialog dialog(&window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Préférences"));
        QCOMPARE(dialog.findChild<QCheckBox*>("CheckBox1")->text(), QString("Polices Velmora"));
        // A dialog opened later starts in French and shows French selected.
        QCOMPARE(dialog.findChild<QListWidget*>("LanguageList")->currentRow(), int(language_french));

        // Switching back leaves English active for the cases that follow in this process.
        dialog.findChild<QListWidget*>("LanguageList")->setCurrentRow(language_english);
        dialog.accept();
        QCOMPARE(menu_title(window, "Fichier1"), QString("&File"));
        QCOMPARE(read_language(), language_english);
    }

    void stored_language_is_applied_at_the_next_start()
    {
        // switch_language both applies and stores French.
        switch_language(language_french);
        // A new run starts in English until it reads the stored choice.
        chaines().set_active_language(language_english);
        tips().set_active_language(language_english);
        tmain_window window;
        apply_stored_language();
        QCOMPARE(active_language(), language_french);
        // The first 12 characters are enough to show the tip came from the French catalogue.
        QCOMPARE(QString::fromStdString(translate_tip("@tip9")).left(12), QString("Avec le cray"));
        QCOMPARE(menu_title(window, "Edition1"), QString::fromUtf8("&Édition"));
        // Switching back to English retitles the open menu again.
        switch_language(language_english);
        QCOMPARE(menu_title(window, "Edition1"), QString("&Edit"));
    }
};

QTEST_MAIN(tst_preferences_dialog)
#include "tst_preferences_dialog.moc"
