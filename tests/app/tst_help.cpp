/*
 * Tests plug-in filter entries, the tool hint page of the options palette, tips at startup, the
 * tutorials menu and the toolbar background. initTestCase fills a temporary data folder with a
 * plugins folder, which holds a link to the test bridge library and a two-entry
 * plugin_filters.txt. It exports both folders through environment variables before any window
 * opens. init opens a window before each test. cleanup closes it and turns startup tips off, so
 * the next window opens without the tip dialog.
 */
#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "app/help/help_window.h"
#include "app/shell/main_window.h"
#include "core/history/history.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/tools/tool_table.h"
#include "editor_session.h"
#include "modal_answerer.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <filesystem>
#include <fstream>

using namespace velmora;

class tst_help : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { session_.open_window(); }
    void cleanup();
    void plugin_entries_run_through_the_bridge();
    void options_window_shows_the_tool_page();
    void tip_at_startup_and_next_tip();
    void help_menu_lists_tutorials_by_language();
    void toolbar_background_follows_the_preferences();

private:
    QAction* filter_entry(const QString& caption) const;

    teditor_session session_;
    // Lives as long as the test object, so the plug-in and tutorial files written into it stay for
    // the whole run.
    QTemporaryDir data_;
};

void tst_help::initTestCase()
{
    session_.use_private_settings();
    const std::filesystem::path plugins = data_.filePath("plugins").toStdString();
    std::filesystem::create_directories(plugins);
    std::filesystem::create_symlink(VELMORA_TEST_BRIDGE, plugins / "velmora_bridge.so");
    const std::string report = (plugins / "report.txt").string();
    // Each line is a caption, a tab, then '#'-separated fields, the second of which is the report
    // path. The Damaged entry ends with an empty field.
    std::ofstream(plugins / "plugin_filters.txt") << "&Invert Test...\tinvert#" << report << "#a,b,3\n"
                                                  << "Damaged\tdamaged#" << report << "#\n";
    // Set here so the folders are in place when init opens the first window.
    qputenv("VELMORA_PLUGIN_DIR", QByteArray::fromStdString(plugins.string()));
    qputenv("VELMORA_DATA_DIR", data_.path().toUtf8());
}

void tst_help::cleanup()
{
    session_.close_window();
    write_bool("tips", "show_on_startup", false);
}

// Returns the first action of menu Filtres1 with this caption, but only if an action named N15
// comes before it. Otherwise, or when no caption matches, it returns nullptr.
QAction* tst_help::filter_entry(const QString& caption) const
{
    const QList<QAction*> entries = session_.window->findChild<QMenu*>("Filtres1")->actions();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i]->text() == caption) {
            // The plug-in entries follow the separator N15.
            const auto separator = std::find_if(entries.begin(), entries.begin() + i,
                                                [](const QAction* a) { return a->objectName() == "N15"; });
            return separator != entries.begin() + i ? entries[i] : nullptr;
        }
    return nullptr;
}

void tst_help::plugin_entries_run_through_the_bridge()
{
    image_window* image = session_.window->create_image("plug", 4, 3, 0x00102030, 96);
    QAction* invert = filter_entry("&Invert Test...");
    QVERIFY(invert);
    invert->trigger();
    QCOMPARE(int(pixel(image, 1, 1)[0]), 255 - 0x10); // blue, of TColor 0x00BBGGRR
    QCOMPARE(int(pixel(image, 1, 1)[2]), 255 - 0x30);
    // The step is named after the caption without the ampersand and trailing dots: "&Invert
    // Test..." becomes "Invert Test".
    QCOMPARE(QString::fromStdString(image->history().entries().back().name), QString("Invert Test"));

    // The damaged entry must show exactly one message, the translated bad-result text. It must
    // leave the pixels and the history as the invert left them.
    const std::size_t steps = image->history().entries().size();
    QAction* damaged = filter_entry("Damaged");
    QVERIFY(damaged);
    tmodal_answerer answerer;
    damaged->trigger();
    QCOMPARE(answerer.messages, QStringList{QString::fromStdString(translate("@ch_plugin_bad_result"))});
    QCOMPARE(int(pixel(image, 1, 1)[0]), 255 - 0x10);
    QCOMPARE(image->history().entries().size(), steps);
}

void tst_help::options_window_shows_the_tool_page()
{
    // After the flood fill tool is chosen, the toolhint button turns the options stack to
    // hintpanel with the fill tools page. FlatButton10 turns it back to page 0.
    session_.window->choose_tool(tool_id::flood_fill);
    QWidget* options = session_.window->palette("Toolbar_size")->widget();
    auto* stack = qobject_cast<QStackedWidget*>(options);
    QVERIFY(stack);
    options->findChild<QPushButton*>("toolhint")->click();
    QCOMPARE(stack->currentWidget()->objectName(), QString("hintpanel"));
    auto* browser = options->findChild<QTextBrowser*>("web1");
    QVERIFY(browser->source().toString().endsWith("/en/fill_tools.htm"));
    QVERIFY(browser->toPlainText().contains("flood fill"));
    options->findChild<QPushButton*>("FlatButton10")->click();
    QCOMPARE(stack->currentIndex(), 0);
}

void tst_help::tip_at_startup_and_next_tip()
{
    // The window from init is closed first, so the reopened one starts with tips on and the stored
    // index at 11.
    session_.close_window();
    write_bool("tips", "show_on_startup", true);
    write_int("tips of the day", "index", 11);
    QStringList shown;
    tmodal_answerer answerer([&shown](QWidget* modal) {
        // Only the tip form is handled. On its first showing, the callback records the tip, clicks
        // Next, records the new tip and unchecks the startup box. It then closes the form with
        // Button2.
        if (modal->objectName() != "TForm33")
            return;
        auto* tip = modal->findChild<QTextEdit*>("RichEdit1");
        shown << tip->toPlainText();
        if (shown.size() == 1) {
            modal->findChild<QPushButton*>("Button1")->click(); // Next Tip
            shown << tip->toPlainText();
            modal->findChild<QCheckBox*>("CheckBox1")->setChecked(false);
        }
        modal->findChild<QPushButton*>("Button2")->click();
    });
    session_.open_window();
    // Polled, because the tip form may come up after open_window returns.
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QString::fromStdString(translate_tip("@tip11")));
    // Next after tip 11 shows tip 1, and the stored index afterwards is 2. Unchecking CheckBox1
    // stored show_on_startup as false.
    QCOMPARE(shown[1], QString::fromStdString(translate_tip("@tip1")));
    QCOMPARE(read_int("tips of the day", "index", 0), 2);
    QVERIFY(!read_bool("tips", "show_on_startup", true));
}

void tst_help::help_menu_lists_tutorials_by_language()
{
    auto* help = session_.window->findChild<QMenu*>("Aide1");
    auto* tutorials = session_.window->findChild<QMenu*>("Tutorials1");
    const auto captions = [&] {
        // aboutToShow is emitted by hand so the help menu rebuilds the tutorial list before it is
        // read. Disabled items are marked in the returned captions.
        emit help->aboutToShow();
        QStringList found;
        for (const QAction* item : tutorials->actions())
            found << item->text() + (item->isEnabled() ? "" : " (disabled)");
        return found;
    };
    QCOMPARE(captions(), QStringList{"No tutorial available (disabled)"});
    QCOMPARE(session_.window->command_action("About2Click")->text(), QString("&About Velmora..."));

    const std::filesystem::path folder = data_.filePath("tutorials").toStdString();
    std::filesystem::create_directories(folder);
    // Captions come from each file's title tag, in upper or lower case. The file is picked by
    // language: .eng for English, .fr for French.
    std::ofstream(folder / "one.eng.html") << "<html><title>Layers</title></html>";
    std::ofstream(folder / "one.fr.html") << "<html><TITLE>Calques</TITLE></html>";
    QCOMPARE(captions(), QStringList{"Layers"});
    switch_language(language_french);
    QCOMPARE(captions(), QStringList{"Calques"});
    switch_language(language_english);

    session_.window->command_action("Index1Click")->trigger();
    auto* help_window = session_.window->findChild<thelp_window*>("help_window");
    QVERIFY(help_window && help_window->isVisible());
    QVERIFY(help_window->browser()->toPlainText().contains("Paint"));
}

void tst_help::toolbar_background_follows_the_preferences()
{
    // A 4 x 4 red PNG serves as the custom picture for the texture choice.
    const QString picture = data_.filePath("background.png");
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::red);
    QVERIFY(tile.save(picture));
    write_string("toolbar_background", "custom", picture.toStdString());
    const struct {
        int choice;
        Qt::BrushStyle style;
    } cases[] = {{0, Qt::SolidPattern}, {1, Qt::LinearGradientPattern}, {2, Qt::TexturePattern}};
    for (const auto& c : cases) {
        // The window is reopened for each choice and its toolbar brush style is read: index 0
        // gives solid, 1 a linear gradient, 2 a texture.
        session_.close_window();
        write_int("toolbar_background", "index", c.choice);
        session_.open_window();
        const QWidget* toolbar = session_.window->palette("Toolbar_palette")->widget();
        QCOMPARE(toolbar->palette().brush(QPalette::Window).style(), c.style);
    }
    write_int("toolbar_background", "index", 1);
}

QTEST_MAIN(tst_help)
#include "tst_help.moc"
