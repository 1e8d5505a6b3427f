/*
 * Checks the plugin bridge: splitting menu hints and list files, choosing the mode from the comma
 * fields, and running a bridge library on the current layer. The PluginRun fixture makes a private
 * temporary parent folder, a 4 x 3 background and a 5 x 3 random layer at (1, 0). The test bridge
 * writes a four-line report into the parent. Tests then check the layer, the report and that no
 * exchange folder remains.
 */
#include "core/filters/plugin_bridge.h"

#include "core/document/error.h"
#include "core/shell/progress.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace velmora {
namespace {

using namespace test;
namespace fs = std::filesystem;

TEST(PluginBridge, HintsModesAndLabels)
{
    // The hint splits on '#' into first, second and fields. The caption loses its '&' for the
    // history label and its dots too. Progress keeps the dots.
    const tplugin_entry entry = plugin_entry("&Sharpen More...", "one#two#a,b,3,d,e,f,12x,h");
    EXPECT_EQ(entry.first, "one");
    EXPECT_EQ(entry.second, "two");
    EXPECT_EQ(entry.fields, "a,b,3,d,e,f,12x,h");
    EXPECT_EQ(plugin_history_label(entry.caption), "Sharpen More");
    EXPECT_EQ(plugin_progress_text(entry.caption), "Sharpen More...");

    const struct {
        const char* fields;
        bool selection;
        int mode;
    } modes[] = {{"a,b,3,d", false, 3},  {"a,b,3,d", true, 0}, {"a,b,3,d,e,f,12x", true, 12},
                 {"a,b,457", false, 45}, {"a,b,x7", false, 0}, {"", false, 0}};
    // With no selection the third field is used, with one the seventh. At most two leading digits
    // are read, so 457 gives 45. Text that starts with no digit, or a missing field, gives 0.
    for (const auto& m : modes)
        EXPECT_EQ(plugin_mode(m.fields, m.selection), m.mode) << m.fields << ' ' << m.selection;

    // A hint without '#' is all first.
    const tplugin_entry short_hint = plugin_entry("x", "only");
    EXPECT_EQ(short_hint.first, "only");
    EXPECT_TRUE(short_hint.second.empty() && short_hint.fields.empty());
}

TEST(PluginBridge, ListSkipsCommentsAndBlankLines)
{
    // Comments, blank lines and lines without a tab are skipped. The caption comes before the tab,
    // and the trailing \r is dropped.
    const auto entries = parse_plugin_list("# comment\n\nBlur...\tblur 3##0,0,2\r\nno tab here\nNegative\tnegate\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].caption, "Blur...");
    EXPECT_EQ(entries[0].first, "blur 3");
    EXPECT_EQ(entries[0].fields, "0,0,2");
    EXPECT_EQ(entries[1].first, "negate");
}

struct trecorded_progress : tprogress_view {
    std::vector<std::string> texts;
    void show_text(const std::string& text) override { texts.push_back(text); }
    void show_gauge(gauge_style, int) override { }
};

class PluginRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX to make a folder of its own.
        std::string pattern = (fs::temp_directory_path() / "plugin-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        parent_ = pattern;
        add_background(doc_, 4, 3, 0x000000, "bg");
        original_ = random_raster(5, 3, 7);
        add_layer(doc_, original_, "l", 255, 1, 0, normal);
    }
    void TearDown() override { fs::remove_all(parent_); }

    // The test bridge's report: exchange folder, its mode, the mode byte, whether a selection came.
    std::vector<std::string> report() const
    {
        std::ifstream in(report_path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string report_path() const { return (parent_ / "report.txt").string(); }
    tplugin_entry entry(const std::string& action) const
    {
        // The action and report path ride in the hint. The third field is 3 and the seventh 7.
        return plugin_entry("&Invert...", action + "#" + report_path() + "#a,b,3,d,e,f,7");
    }
    // Only the report is left: every exchange folder is gone.
    void expect_exchange_removed() const
    {
        // Anything other than the report in the parent is an exchange folder left behind.
        for (const fs::directory_entry& item : fs::directory_iterator(parent_))
            EXPECT_EQ(item.path().filename(), "report.txt");
    }

    fs::path parent_;
    tdocument doc_ = create_document("t");
    Tfbitmap original_;
};

TEST_F(PluginRun, InvertsTheTargetThroughAPrivateFolderRemovedAfterwards)
{
    trecorded_progress progress;
    set_progress_view(&progress);
    const tplugin_outcome outcome = run_plugin(doc_, entry("invert"), VELMORA_TEST_BRIDGE, parent_);
    set_progress_view(nullptr);
    ASSERT_EQ(outcome, tplugin_outcome::applied);

    // Red, green and blue are inverted, and alpha comes back 255.
    const Tfbitmap& result = doc_.layers.back()->bitmap;
    ASSERT_EQ(result.width(), 5);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(result.pixel(x, y)[k], 255 - original_.pixel(x, y)[k]);
            ASSERT_EQ(result.pixel(x, y)[alpha_byte], 255);
        }
    const auto lines = report();
    ASSERT_EQ(lines.size(), 4u);
    // The exchange folder was made inside the parent. 0700 is printed in decimal.
    EXPECT_EQ(fs::path(lines[0]).parent_path(), parent_);
    EXPECT_EQ(lines[1], std::to_string(0700));
    EXPECT_EQ(lines[2], "3");
    EXPECT_EQ(lines[3], "0");
    ASSERT_FALSE(progress.texts.empty());
    // The progress text is the caption without '&', after two spaces.
    EXPECT_EQ(progress.texts.front(), "  Invert...");
    expect_exchange_removed();
}

TEST_F(PluginRun, ASelectionIsExchangedAndPicksTheSeventhField)
{
    // A selection is sent along, so the seventh field's 7 is the mode and the report's last line
    // is 1.
    doc_.has_selection = 1;
    doc_.selection = random_selection(0, 0, 4, 3, 5);
    ASSERT_EQ(run_plugin(doc_, entry("invert"), VELMORA_TEST_BRIDGE, parent_), tplugin_outcome::applied);
    const auto lines = report();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "7");
    EXPECT_EQ(lines[3], "1");
}

TEST_F(PluginRun, AMissingOrDamagedResultLeavesTheLayerUntouched)
{
    const struct {
        const char* action;
        const char* key;
    } cases[] = {{"none", "@ch_plugin_no_result"}, {"damaged", "@ch_plugin_bad_result"}};
    for (const auto& c : cases) {
        try {
            run_plugin(doc_, entry(c.action), VELMORA_TEST_BRIDGE, parent_);
            ADD_FAILURE() << c.action << " was accepted";
        } catch (const velmora_error& error) {
            EXPECT_EQ(error.key(), c.key);
        }
        // A failed run leaves the layer as it was and still removes the exchange folder.
        EXPECT_TRUE(same_pixels(doc_.layers.back()->bitmap, original_)) << c.action;
        expect_exchange_removed();
    }
}

TEST_F(PluginRun, AMissingBridgeDoesNothing)
{
    // A missing bridge returns no_bridge instead of throwing.
    EXPECT_EQ(run_plugin(doc_, entry("invert"), parent_ / "absent.so", parent_), tplugin_outcome::no_bridge);
    EXPECT_TRUE(same_pixels(doc_.layers.back()->bitmap, original_));
}

TEST_F(PluginRun, GmicBridgeRunsARealCommand)
{
    // Runs the G'MIC bridge. mirror x flips each row, so result column x is original column 4 - x.
    ASSERT_EQ(run_plugin(doc_, plugin_entry("Mirror", "mirror x##0,0,0"), VELMORA_GMIC_BRIDGE, parent_),
              tplugin_outcome::applied);
    const Tfbitmap& result = doc_.layers.back()->bitmap;
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(result.pixel(x, y)[k], original_.pixel(4 - x, y)[k]) << x << ',' << y;
    expect_exchange_removed();
}

} // namespace
} // namespace velmora
