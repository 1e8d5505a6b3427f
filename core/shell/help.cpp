/*
 * Maps tool ids to help page names, picks the tip of the day and lists the tutorial pages of a
 * folder. The tip of the day reads a stored index from the preferences, looks up the matching key
 * in the tips catalogue and stores the next index back. Tutorial listing reads each matching page
 * with read_settings_file and takes its caption from tutorial_title.
 */
#include "core/shell/help.h"

#include "core/shell/catalogue.h"
#include "core/shell/paths.h"
#include "core/shell/preferences.h"

#include <algorithm>

namespace velmora {

namespace fs = std::filesystem;

// The ranges are searched one by one and do not overlap, so their order does not matter. Together
// they cover ids 0 to 43, so any other id (such as -1 or 44) returns an empty view.
std::string_view tool_help_page(std::int32_t tool_id)
{
    struct tpage_range {
        std::int32_t first;
        std::int32_t last;
        std::string_view page;
    };
    static constexpr tpage_range pages[] = {
        {0, 0, "move_tool.htm"},         {1, 6, "selection.htm"},       {12, 12, "selection.htm"},
        {7, 9, "paint_tools.htm"},       {13, 13, "paint_tools.htm"},   {21, 21, "paint_tools.htm"},
        {10, 11, "retouch_tools.htm"},   {23, 23, "retouch_tools.htm"}, {14, 14, "text_tools.htm"},
        {22, 22, "text_tools.htm"},      {15, 19, "fill_tools.htm"},    {20, 20, "zoom_tool.htm"},
        {24, 29, "vector_tools.htm"},    {30, 32, "draw_tools.htm"},    {33, 33, "color_picker_tool.htm"},
        {34, 38, "transform_tools.htm"}, {39, 43, "deform_tools.htm"},
    };
    for (const tpage_range& range : pages)
        if (tool_id >= range.first && tool_id <= range.last)
            return range.page;
    return {};
}

std::string next_tip_of_the_day()
{
    // With no index stored yet, the first tip is "@tip1".
    std::int32_t index = read_int("tips of the day", "index", 1);
    std::string text = translate_tip("@tip" + std::to_string(index));
    // translate_tip returns the key lower-cased when no row has it, so an unknown "@tip9" comes
    // back as "@tip9". That key text is the sign that the index ran past the last tip.
    if (text.find("@tip") != std::string::npos) {
        index = 1;
        text = translate_tip("@tip1");
    }
    // Stores the index after the one shown: showing tip 5 stores 6, and after a wrap it stores 2.
    write_int("tips of the day", "index", index + 1);
    return text;
}

std::string tutorial_title(std::string_view page)
{
    // Searched in lower case: the same as the upper-case search of ASCII tags.
    const std::string lower = ascii_lower(page);
    constexpr std::string_view tag = "<title>";
    const std::size_t found = lower.find(tag);
    if (found == std::string::npos)
        return translate("@ch_untitled_tutorial");
    const std::size_t start = found + tag.size();
    // Offsets in lower match offsets in page, because ascii_lower keeps the length. With no later
    // '<', substr clamps the count, so the title runs to the end of the page.
    return std::string(page.substr(start, page.find('<', start) - start));
}

std::vector<ttutorial> list_tutorials(const fs::path& folder, std::uint8_t language)
{
    // Any language other than English looks for the French marker.
    const std::string marker = language == language_english ? ".eng." : ".fr.";
    std::vector<ttutorial> found;
    std::error_code error;
    // The error_code overload throws nothing: a missing folder gives an empty range, so the result
    // is an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = ascii_lower(entry.path().filename().string());
        if (!entry.is_regular_file(error) || !(name.ends_with(marker + "html") || name.ends_with(marker + "htm")))
            continue;
        std::string page;
        // A page that cannot be opened leaves page empty, so it gets the untitled caption.
        read_settings_file(entry.path().string(), page);
        found.push_back({tutorial_title(page), entry.path()});
    }
    // The sort uses the file names in their original case, not the titles.
    std::sort(found.begin(), found.end(),
              [](const ttutorial& a, const ttutorial& b) { return a.path.filename() < b.path.filename(); });
    return found;
}

} // namespace velmora
