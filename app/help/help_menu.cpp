/*
 * Runs the Help menu. Its About text and tutorials list are rebuilt each time the menu is about to
 * show, so they follow the current language and the files on disk. The help window is created on
 * first use and reused, while the tip and About boxes are modal and made afresh each time.
 */
#include "app/help/help_menu.h"

#include "app/common/translation.h"
#include "app/help/about_dialog.h"
#include "app/help/help_window.h"
#include "app/help/tip_dialog.h"
#include "core/shell/catalogue.h"
#include "core/shell/help.h"
#include "core/shell/preferences.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <cstdlib>

namespace velmora {

std::filesystem::path program_data_folder()
{
    // An unset or empty variable falls through to the folder beside the executable.
    if (const char* folder = std::getenv("VELMORA_DATA_DIR"); folder && *folder)
        return folder;
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "velmora";
}

thelp_menu::thelp_menu(QMenu* help, QMenu* tutorials, QAction* about, QWidget* window)
    : QObject(window), tutorials_(tutorials), about_(about), window_(window)
{
    connect(help, &QMenu::aboutToShow, this, [this] {
        about_->setText(QString::fromStdString(fill_placeholders(translate("@ch_menu_about"), {"Velmora"})));
        fill_tutorials();
    });
}

void thelp_menu::fill_tutorials()
{
    // Clearing first keeps entries from piling up across openings.
    tutorials_->clear();
    const auto tutorials = list_tutorials(program_data_folder() / "tutorials", active_language());
    for (const ttutorial& tutorial : tutorials) {
        QAction* item = tutorials_->addAction(QString::fromStdString(tutorial.title));
        const QString file = QString::fromStdString(tutorial.path.string());
        item->setStatusTip(file);
        // The path is captured by value, so each entry keeps its own file.
        connect(item, &QAction::triggered, this, [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
    }
    // A menu that opens onto nothing says why rather than vanishing.
    if (tutorials.empty())
        tutorials_->addAction(catalogue_text("@ch_no_tutorial"))->setEnabled(false);
}

void thelp_menu::show_contents()
{
    // The window is parented to the main window, which owns it.
    if (!help_window_)
        help_window_ = new thelp_window(window_);
    help_window_->show_page({});
}

void thelp_menu::show_tip()
{
    ttip_dialog dialog(window_);
    dialog.exec();
}

void thelp_menu::show_about()
{
    tabout_dialog dialog(window_);
    dialog.exec();
}

void thelp_menu::show_tip_at_startup()
{
    // Off unless the user turned it on.
    if (read_bool("tips", "show_on_startup", false))
        show_tip();
}

} // namespace velmora
