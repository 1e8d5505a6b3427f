#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The help page about the tool with this id; empty for the help's index.
std::string_view tool_help_page(std::int32_t tool_id);

// The tip of the day: the text of "@tip" + the stored index ("tips of the
// day" / "index"), or of "@tip1" once the index runs past the last tip; the
// index of the tip after it is stored.
std::string next_tip_of_the_day();

// A tutorial of the tutorials folder: its menu caption and its file.
struct ttutorial {
    std::string title;
    std::filesystem::path path;
};

// The text after "<TITLE>" (in any case) up to the next "<", or
// "@ch_untitled_tutorial" translated when the page has no title.
std::string tutorial_title(std::string_view page);
// The tutorials of `folder` in `language` (0: "*.eng.html" and "*.eng.htm",
// else "*.fr.html" and "*.fr.htm"), sorted by file name; none when the
// folder is missing.
std::vector<ttutorial> list_tutorials(const std::filesystem::path& folder, std::uint8_t language);

} // namespace velmora
