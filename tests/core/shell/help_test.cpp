/*
 * Tests the help helpers: the help page chosen for each tool id, the tip-of-the-day rotation, and
 * the listing of tutorial pages by language. The rotation keeps its next tip number in the
 * preferences under "tips of the day" and "index". Tests that use the preferences or files build a
 * testing::tsettings_home, so each run has a folder of its own.
 */
#include "core/shell/help.h"

#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/tools/tool_table.h"
#include "settings_home.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Help, ToolPages)
{
    // Several tools share one page. Ids with no page, such as 44 and -1, give an empty page name.
    const struct {
        std::int32_t tool;
        std::string_view page;
    } cases[] = {
        {tool_id::move, "move_tool.htm"},
        {tool_id::lasso, "selection.htm"},
        {tool_id::horizontal_select, "selection.htm"},
        {tool_id::polygonal_lasso, "selection.htm"},
        {tool_id::paintbrush, "paint_tools.htm"},
        {tool_id::pencil, "paint_tools.htm"},
        {tool_id::eraser, "paint_tools.htm"},
        {tool_id::history_brush, "paint_tools.htm"},
        {tool_id::clone, "retouch_tools.htm"},
        {tool_id::lighten, "retouch_tools.htm"},
        {23, "retouch_tools.htm"},
        {tool_id::text, "text_tools.htm"},
        {tool_id::text_selection, "text_tools.htm"},
        {tool_id::linear_gradient, "fill_tools.htm"},
        {tool_id::flood_fill, "fill_tools.htm"},
        {tool_id::zoom, "zoom_tool.htm"},
        {tool_id::define_path, "vector_tools.htm"},
        {tool_id::move_vertex, "vector_tools.htm"},
        {tool_id::line, "draw_tools.htm"},
        {tool_id::ellipse, "draw_tools.htm"},
        {tool_id::colour_picker, "color_picker_tool.htm"},
        {tool_id::transform_rotate, "transform_tools.htm"},
        {tool_id::transform_distort, "transform_tools.htm"},
        {tool_id::goo_move, "deform_tools.htm"},
        {tool_id::twirl_right, "deform_tools.htm"},
        {44, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool_help_page(c.tool), c.page) << c.tool;
}

TEST(Help, TipsCycleBackToTheFirst)
{
    testing::tsettings_home home;
    tips().set_active_language(language_english);
    // Showing tip n stores n + 1, so the first call, which has no stored index, shows tip 1 and
    // leaves 2.
    EXPECT_EQ(next_tip_of_the_day(), translate_tip("@tip1")); // no index stored: 1
    EXPECT_EQ(read_int("tips of the day", "index", 0), 2);
    write_int("tips of the day", "index", 11);
    // From a stored 11, tip 11 (the last) is shown and 12 is stored. On the next call 12 is past
    // the eleven tips, so the rotation shows tip 1 and stores 2.
    EXPECT_EQ(next_tip_of_the_day(), translate_tip("@tip11"));
    EXPECT_EQ(read_int("tips of the day", "index", 0), 12);
    EXPECT_EQ(next_tip_of_the_day(), translate_tip("@tip1"));
    EXPECT_EQ(read_int("tips of the day", "index", 0), 2);
    EXPECT_NE(translate_tip("@tip11").find("drag and drop"), std::string::npos);
}

TEST(Help, TutorialsByLanguageWithTheirTitles)
{
    testing::tsettings_home home;
    chaines().set_active_language(language_english);
    home.write("b.eng.html", "<html><head><title>Layers & Masks</title></head></html>");
    home.write("a.ENG.HTM", "<HTML><TITLE>First Steps</TITLE></HTML>");
    home.write("c.eng.html", "<html>no title</html>");
    home.write("d.fr.html", "<html><Title>Premiers pas</Title></html>");
    home.write("e.eng.txt", "<title>not a page</title>");
    home.write("prefs.cfg", "");

    // English pages are the ".eng." files ending ".html" or ".htm", matched without regard to
    // case, and the ".txt" file and prefs.cfg are not listed. The results come in file-name order:
    // a, b, c.
    const auto english = list_tutorials(home.folder(), language_english);
    ASSERT_EQ(english.size(), 3u);
    EXPECT_EQ(english[0].title, "First Steps");
    // The title is taken from the title element in any letter case, and the "&" in it is kept as
    // written.
    EXPECT_EQ(english[1].title, "Layers & Masks");
    // A page with no title element gets "Untitled Tutorial".
    EXPECT_EQ(english[2].title, "Untitled Tutorial");
    EXPECT_EQ(english[1].path.filename(), "b.eng.html");

    const auto french = list_tutorials(home.folder(), language_french);
    ASSERT_EQ(french.size(), 1u);
    EXPECT_EQ(french[0].title, "Premiers pas");
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(list_tutorials(home.file("absent"), language_english).empty());
}

} // namespace
} // namespace velmora
