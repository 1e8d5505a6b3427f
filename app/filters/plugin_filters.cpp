/*
 * Finds the plug-in folder, adds the entries named in its list file to the Filter menu, and runs a
 * chosen entry on the host's document through the bridge program. add_plugin_entries only connects
 * each menu action to the caller's `run` callback. run_plugin_entry computes under the busy
 * cursor, then repaints and records one history step, or shows the catalogue message of the error
 * it caught.
 */
#include "app/filters/plugin_filters.h"

#include "app/common/busy_cursor.h"
#include "app/common/translation.h"
#include "app/filters/filter_dialogs.h"
#include "core/document/error.h"
#include "core/filters/plugin_bridge.h"
#include "core/history/temp_folder.h"
#include "core/shell/paths.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

#include <cstdlib>

namespace velmora {

std::filesystem::path plugin_folder()
{
    // An empty variable counts as unset, so the folder next to the executable is used.
    if (const char* folder = std::getenv("VELMORA_PLUGIN_DIR"); folder && *folder)
        return folder;
    // The path is built relative to the executable's folder and not normalised, e.g.
    // /opt/velmora/bin gives /opt/velmora/bin/../lib/velmora.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "lib" / "velmora";
}

void add_plugin_entries(QMenu* filter_menu, const std::function<void(const tplugin_entry&)>& run)
{
    std::string list;
    // Without a readable list the menu is left as it is, with no separator.
    if (!read_settings_file((plugin_folder() / plugin_list_name).string(), list))
        return;
    const std::vector<tplugin_entry> entries = parse_plugin_list(list);
    if (entries.empty())
        return;
    filter_menu->addSeparator()->setObjectName("N15");
    for (const tplugin_entry& entry : entries) {
        QAction* action = filter_menu->addAction(QString::fromStdString(entry.caption));
        // The entry is captured by value, so each action keeps its own copy after `entries` goes
        // out of scope.
        QObject::connect(action, &QAction::triggered, filter_menu, [run, entry] { run(entry); });
    }
}

void run_plugin_entry(QWidget* parent, const tplugin_entry& entry, const tfilter_host& host)
{
    try {
        tplugin_outcome outcome;
        {
            tbusy_cursor busy;
            outcome = run_plugin(host.doc, entry, plugin_folder() / plugin_bridge_name, ttemp_folder::program().path());
        }
        // A missing bridge returns quietly, with no repaint and no history step.
        if (outcome == tplugin_outcome::no_bridge)
            return;
        host.repaint();
        host.record(plugin_history_label(entry.caption));
    } catch (const velmora_error& error) {
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text(error.key()));
    } catch (const std::bad_alloc&) {
        QMessageBox::critical(parent, catalogue_text("@ch_error"), catalogue_text("@ch_no_mem"));
    }
}

} // namespace velmora
