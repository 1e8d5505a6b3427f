/*
 * Applies the program's translation tables to Qt windows and switches the interface language. A
 * window's table is found by name, and each of its rows is matched to a child object by
 * case-insensitive object name; the row's text then becomes the window title, a hint, or a caption
 * set according to the object's Qt class. switch_language installs Qt's own translations and the
 * language's font, then hands set_language callbacks that move a progress bar, re-apply tables to
 * top-level windows and signal image windows. Translated dialogs re-apply their table each time
 * they are shown.
 */
#include "app/common/translation.h"

#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

QString catalogue_text(std::string_view key)
{
    return QString::fromStdString(translate(key));
}

namespace {

QString caption_text(const std::string& text)
{
    // Texts without placeholders pass unchanged; any others are filled with the product name.
    if (placeholders_of(text).empty())
        return QString::fromStdString(text);
    return QString::fromStdString(fill_placeholders(text, {product_name}));
}

// A page of a tab widget sits in the tab widget's stack.
QTabWidget* tab_of_page(QWidget* widget)
{
    // A tab page's parent is a QStackedWidget whose own parent is the QTabWidget, so both levels
    // are checked.
    if (!widget || !qobject_cast<QStackedWidget*>(widget->parentWidget()))
        return nullptr;
    return qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget());
}

void set_caption(QObject* object, const QString& text)
{
    // The specific classes are tested before the final branch, which takes any widget but acts
    // only on a tab page.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        // What the user typed is not ours to translate.
        if (edit->isReadOnly())
            edit->setText(text);
    } else if (auto* list = qobject_cast<QComboBox*>(object)) {
        // A list's entries, separated by "|".
        const QStringList entries = text.split('|');
        // Only as many items as both the text and the list have are set; any extra entries or
        // items are left alone.
        for (int i = 0; i < std::min(int(entries.size()), list->count()); ++i)
            list->setItemText(i, entries[i]);
    } else if (auto* dock = qobject_cast<QDockWidget*>(object)) {
        dock->setWindowTitle(text);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        // Only the header of the first column is captioned.
        tree->headerItem()->setText(0, text);
    } else if (auto* page = qobject_cast<QWidget*>(object); QTabWidget* tabs = tab_of_page(page)) {
        tabs->setTabText(tabs->indexOf(page), text);
    }
}

void set_hint(QObject* object, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(object)) {
        // An action gets the text both as its tooltip and as its status-bar tip.
        action->setToolTip(text);
        action->setStatusTip(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(text);
    }
}

// Component names are matched without regard to case, the first object of a
// name winning, as the tables were written for.
QHash<QString, QObject*> components_by_name(QWidget* window)
{
    QHash<QString, QObject*> components;
    // The window goes in first under its own name, so a child with the same name cannot take its
    // place.
    components.insert(window->objectName().toLower(), window);
    for (QObject* child : window->findChildren<QObject*>()) {
        const QString name = child->objectName().toLower();
        // Unnamed objects are skipped; for a repeated name, the first in findChildren's order is
        // kept.
        if (!name.isEmpty() && !components.contains(name))
            components.insert(name, child);
    }
    return components;
}

} // namespace

bool apply_window_table(QWidget* window, unsigned language, std::string_view table_name)
{
    if (!window)
        return false;
    // An empty table name means the table named after the window's object name.
    const std::string name = table_name.empty() ? window->objectName().toStdString() : std::string(table_name);
    const twindow_table* table = window_table(name);
    if (!table)
        return false;
    const QHash<QString, QObject*> components = components_by_name(window);
    for (const twindow_table::ttranslation& row : table->translations(language)) {
        const QString text = caption_text(row.text);
        // Title rows need no component, so they are handled before the lookup.
        if (row.kind == twindow_table::target::window_caption) {
            window->setWindowTitle(text);
            continue;
        }
        QObject* component = components.value(QString::fromStdString(row.component).toLower());
        // Rows naming a component the window does not have are skipped without notice.
        if (!component)
            continue;
        if (row.kind == twindow_table::target::hint)
            set_hint(component, text);
        else
            set_caption(component, text);
    }
    // True means only that a table was found, even if no row matched anything.
    return true;
}

bool apply_window_table(QWidget* window)
{
    return apply_window_table(window, window_language());
}

QDialogButtonBox* ok_cancel_buttons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // Named so the window tables can caption these two buttons.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

tlanguage_notifier& tlanguage_notifier::instance()
{
    // A single notifier created on first use, which image windows can all listen to.
    static tlanguage_notifier notifier;
    return notifier;
}

namespace {

// Qt's own texts (the buttons of message boxes, the file dialogs) in the
// interface language, where the system has Qt's translations.
void use_qt_translations(std::uint8_t language)
{
    // The translator is static so it outlives the call; it is removed each time and loaded again
    // only for French, so any other language leaves Qt's default texts.
    static QTranslator qt_texts;
    QCoreApplication::removeTranslator(&qt_texts);
    if (language == language_french && qt_texts.load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_texts);
}

} // namespace

namespace {

void use_interface_font(std::uint8_t language)
{
    // Captured on the first call, so each switch starts from Qt's original font rather than from
    // the last family set.
    static const QFont qt_default = QApplication::font();
    QFont font = qt_default;
    const std::string_view family = interface_font_family(language);
    const QString name = QString::fromUtf8(family.data(), qsizetype(family.size()));
    // Where the platform lacks the language's font, Qt's default stays.
    if (QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        font.setFamily(name);
    QApplication::setFont(font);
}

} // namespace

void switch_language(std::uint8_t language, QProgressBar* progress)
{
    use_qt_translations(language);
    use_interface_font(language);
    tlanguage_steps steps;
    steps.progress = [progress](int position) {
        // Repainting and processing events lets the bar move while the switch runs without
        // returning to the event loop.
        progress->setValue(position);
        progress->repaint();
        QApplication::processEvents();
    };
    steps.apply_main_window = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            apply_window_table(window);
    };
    steps.refresh_image_windows = [] { emit tlanguage_notifier::instance().language_changed(); };
    // set_language is told whether a progress bar exists, along with the three callbacks.
    set_language(language, progress != nullptr, steps);
}

void apply_stored_language()
{
    switch_language(read_language());
}

void install_settings_failure_message(QWidget* parent)
{
    // The QPointer turns null if the parent is destroyed, so a later warning gets no parent
    // instead of a dead one.
    QPointer<QWidget> owner(parent);
    set_settings_failure_handler([owner](const std::string& title, const std::string& text) {
        QMessageBox::warning(owner, QString::fromStdString(title), QString::fromStdString(text));
    });
}

void ttranslated_dialog::showEvent(QShowEvent* event)
{
    // The table is applied before the base show, so the texts are in place when the dialog
    // appears, and every opening picks up the current language.
    apply_window_table(this);
    QDialog::showEvent(event);
}

ttranslation_window::ttranslation_window(QWidget* parent) : QDialog(parent)
{
    // The object name selects this window's translation table; the bar runs from 0 to 100.
    setObjectName("FormTranslation");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 100);
    progress_->setMinimumWidth(240);
    layout->addWidget(progress_);
}

} // namespace velmora
