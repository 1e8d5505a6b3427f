#pragma once

#include <filesystem>
#include <functional>

class QMenu;
class QWidget;

namespace velmora {

struct tfilter_host;
struct tplugin_entry;

// The program's plug-in folder, holding the bridge and the list of its
// entries: $VELMORA_PLUGIN_DIR when set (tests, portable use), else
// <bindir>/../lib/velmora (build/lib/velmora in the build tree).
std::filesystem::path plugin_folder();

// Appends the bridge's entries to the Filter menu after a separator (N15),
// each running through `run`; nothing when the folder has no list.
void add_plugin_entries(QMenu* filter_menu, const std::function<void(const tplugin_entry&)>& run);

// Runs one entry on the host's document through the bridge: hourglass,
// repaint, history step labelled with the caption, or the message of a
// refused result.
void run_plugin_entry(QWidget* parent, const tplugin_entry& entry, const tfilter_host& host);

} // namespace velmora
