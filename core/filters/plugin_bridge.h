#pragma once

#include "core/document/document.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A plug-in entry of the Filter menu: its caption and the three parts of its
// hint "first#second#fields", the first two handed to the bridge unchanged.
struct tplugin_entry {
    std::string caption;
    std::string first;
    std::string second;
    std::string fields; // comma-separated; field 3 or 7 holds the mode number
};

// Splits a hint at its first two "#" (missing parts are empty).
tplugin_entry plugin_entry(std::string caption, std::string_view hint);
// The entries of a bridge's list: one "caption<TAB>hint" a line; blank lines
// and lines starting with "#" are skipped.
std::vector<tplugin_entry> parse_plugin_list(std::string_view text);

// The mode number: the first one or two digits of field 3 of the list, or of
// field 7 when a selection exists; 0 when the field is missing or not a number.
std::uint8_t plugin_mode(std::string_view fields, bool with_selection);

// The caption without "&" (progress text) and without "&" and "." (history label).
std::string plugin_progress_text(std::string_view caption);
std::string plugin_history_label(std::string_view caption);

// Where the program looks for its bridge: `plugin_folder` holds the library
// and the list of its entries.
inline constexpr const char* plugin_bridge_name = "velmora_bridge.so";
inline constexpr const char* plugin_list_name = "plugin_filters.txt";

enum class tplugin_outcome {
    no_bridge, // missing, not loadable or without its export: nothing happens
    applied    // the target holds the result
};

// Runs `entry` through the bridge library at `bridge_path` on the filter
// target of `doc`: the picture (and the selection's coverage, in target
// coordinates) go to a folder of their own (mode 0700) made under
// `exchange_parent`, which is removed afterwards whatever happens. Progress
// goes to the program's progress display. A missing, damaged or resized
// result leaves the target as it was and throws velmora_error
// ("@ch_plugin_no_result" or "@ch_plugin_bad_result").
tplugin_outcome run_plugin(tdocument& doc, const tplugin_entry& entry, const std::filesystem::path& bridge_path,
                           const std::filesystem::path& exchange_parent);

} // namespace velmora
