/*
 * Tests the translation catalogues: lookup rules for the message and tip tables, the tab-separated
 * table parser, the embedded copies of the data files, placeholder filling, the per-window tables,
 * and switching languages with the choice stored on disk. The message and tip catalogues reached
 * through chaines() and tips() are shared by every test. Tests that change their active language
 * therefore use the CatalogueTest fixture, whose TearDown resets both. Tests that read or write
 * the stored language first build a testing::tsettings_home, whose read and write helpers then
 * inspect the language file that set_language writes.
 */
#include "core/shell/catalogue.h"
#include "core/shell/embedded_data.h"
#include "core/shell/preferences.h"

#include "settings_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Every test leaves the interface in English, as a new run starts.
class CatalogueTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Both catalogues are reset because set_language switches the tips as well as the
        // messages, as the French "Un" tip prefix in the step test shows.
        chaines().set_active_language(language_english);
        tips().set_active_language(language_english);
    }
};

TEST_F(CatalogueTest, LookupRules)
{
    struct tcase {
        std::uint8_t active;
        const char* key;
        unsigned language;
        const char* expected;
    };
    // Each row makes one language active and then looks a key up. Keys match without regard to
    // case. active_language_index asks for the active language. An index past the languages (5
    // with French active) falls back to the active language. An unknown key or plain text comes
    // back lower-cased, and an empty key gives empty text.
    const tcase cases[] = {
        {language_english, "@ch_warning", active_language_index, "Warning"},
        {language_english, "@CH_WARNING", active_language_index, "Warning"},
        {language_english, "@Ch_Warning", 1, "Avertissement"},
        {language_french, "@ch_warning", active_language_index, "Avertissement"},
        {language_french, "@ch_warning", 0, "Warning"},
        {language_french, "@ch_warning", 5, "Avertissement"},
        {language_english, "@ch_warning", 2, "Warning"},
        {language_english, "@CH_Not_There", 0, "@ch_not_there"},
        {language_french, "Plain Words", 1, "plain words"},
        {language_english, "", 0, ""},
    };
    for (const tcase& c : cases) {
        chaines().set_active_language(c.active);
        EXPECT_EQ(translate(c.key, c.language), c.expected) << c.key << " in " << c.language;
    }
}

TEST(CatalogueRows, FirstMatchWinsAndFallbackOnlyWhereEnabled)
{
    // The first two keys differ only in case, and the third row has no French text.
    const std::vector<tcatalogue::trow> rows = {
        {"@ch_twice", {"first", "premier"}},
        {"@CH_TWICE", {"second", "second"}},
        {"@ch_untranslated", {"English only", ""}},
    };
    // The second argument turns the fallback to English on or off when a translation is empty.
    const tcatalogue with_fallback(rows, true);
    const tcatalogue without_fallback(rows, false);
    // The lower-case row comes first and wins, so index 1 gives "premier" and never the
    // duplicate's "second".
    EXPECT_EQ(with_fallback.lookup("@ch_twice", 1), "premier");
    EXPECT_EQ(with_fallback.lookup("@ch_untranslated", 1), "English only");
    // Without fallback, the empty French text is returned as it is.
    EXPECT_EQ(without_fallback.lookup("@ch_untranslated", 1), "");
}

TEST(CatalogueRows, SetActiveLanguageOutOfRangeKeepsADefinedLanguage)
{
    tcatalogue catalogue({{"@k", {"en", "fr"}}}, true);
    // 7 is past the two columns, so the catalogue keeps default_language as its active language
    // instead.
    catalogue.set_active_language(7);
    EXPECT_EQ(catalogue.active_language(), default_language);
    // Index 9 is out of range as well, so the active language is used, and its text "en" shows
    // that default_language selects the first column.
    EXPECT_EQ(catalogue.lookup("@k", 9), "en");
}

TEST(CatalogueRows, ParserSkipsHeaderBlankAndShortLinesAndKeepsSpaces)
{
    // The first line is a header and is dropped. The CR of CRLF endings is removed, and the blank
    // line and "@short", which has only one text, give no row. The spaces around " at " are kept,
    // and "@b" with an empty English text is still a row.
    const auto rows = parse_catalogue_table("key\tenglish\tfrench\r\n@a\t at \t à \r\n\n@short\tonly\n@b\t\tvide\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text[0], " at ");
    EXPECT_EQ(rows[0].text[1], " à ");
    EXPECT_EQ(rows[1].key, "@b");
    EXPECT_EQ(rows[1].text[0], "");
}

TEST(CatalogueData, CompiledTablesMatchTheDataFilesByteForByte)
{
    const std::pair<const char*, const std::string& (*)()> tables[] = {
        {"chaines.tsv", embedded::catalogue_chaines_tsv},
        {"tips.tsv", embedded::catalogue_tips_tsv},
        {"windows.tsv", embedded::catalogue_windows_tsv},
        {"donot.tsv", embedded::catalogue_donot_tsv},
    };
    for (const auto& [file, compiled] : tables) {
        // The data files are found relative to VELMORA_TEST_DATA and opened in binary mode, so the
        // bytes compared are exactly the file's own.
        std::ifstream in(std::string(VELMORA_TEST_DATA) + "/../../resources/catalogue/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        // The istreambuf_iterator pair reads the whole file, including any CR bytes, into one
        // string.
        const std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(compiled(), on_disk) << file;
    }
}

TEST(CatalogueData, MessageCatalogueHoldsEveryKeyInBothLanguages)
{
    const auto& rows = chaines().rows();
    std::set<std::string> keys;
    int lasso_rows = 0;
    for (const auto& row : rows) {
        // rfind starting at position 0 can only match at the start, so a result of 0 is a prefix
        // test for "@ch_".
        EXPECT_EQ(row.key.rfind("@ch_", 0), 0u) << row.key;
        EXPECT_FALSE(row.text[language_english].empty()) << row.key;
        EXPECT_FALSE(row.text[language_french].empty()) << row.key;
        // Both texts must carry the same placeholders in the same order, or filling them would put
        // values in different places per language.
        EXPECT_EQ(placeholders_of(row.text[language_english]), placeholders_of(row.text[language_french])) << row.key;
        // Keys are lower-cased before counting because lookups ignore case, so keys that differ
        // only in case count as duplicates.
        keys.insert(ascii_lower(row.key));
        lasso_rows += row.key == "@ch_lasso_select";
    }
    // Every key once but the lasso's, whose second row is never met.
    EXPECT_EQ(lasso_rows, 2);
    // One duplicate row means one fewer distinct key than rows. Any other case-insensitive
    // duplicate would also break this count.
    EXPECT_EQ(keys.size() + 1, rows.size());
    EXPECT_EQ(rows.front().key, "@ch_initializing");
    for (int credit = 1; credit <= 5; ++credit)
        EXPECT_TRUE(chaines().contains("@ch_credits_" + std::to_string(credit)));
    EXPECT_TRUE(chaines().contains("@ch_gif89A"));
}

TEST(CatalogueData, QuotedEnglishTextsAreExact)
{
    struct tcase {
        const char* key;
        const char* english;
    };
    // Leading and trailing spaces matter: callers glue these to other texts.
    const tcase cases[] = {
        {"@ch_cant_save_prefs", "Unable to save your prefered settings: cant't write to \"%s\"."},
        {"@ch_layers_of", "Layers of "},
        {"@ch_copy_incomplet", " (copy"},
        {"@ch_a", " at "},
        {"@ch_octets", " bytes"},
        {"@ch_doigt", "Dodge Tool"},
        {"@ch_twirl_cw", "Twirl (CCW)"},
        {"@ch_custom_fonts", " - %s fonts - "},
        {"@ch_problem_with_psd_file",
         "An error occured while reading the layers of \"%s\".  The flattened image will be opened."},
        {"@ch_apply_transfo", "Apply transformation ? "},
    };
    // The English column is asked for explicitly, so the result does not depend on the active
    // language.
    for (const tcase& c : cases)
        EXPECT_EQ(translate(c.key, language_english), c.english);
}

TEST(CatalogueData, TipsHaveElevenRowsWithoutFallback)
{
    const auto& rows = tips().rows();
    // Tips are keyed "@tip1" to "@tip11" in order, and the check below relies on that numbering.
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].key, "@tip" + std::to_string(index + 1));
        EXPECT_FALSE(rows[index].text[language_english].empty());
        EXPECT_FALSE(rows[index].text[language_french].empty());
    }
    // The upper-case key still finds tip 2, because lookups ignore case.
    EXPECT_EQ(translate_tip("@TIP2", 0),
              "You can double click on the main window to get the open dialog box (CTRL+O).");
    // A key past the last tip is not in the table, so it comes back as given.
    EXPECT_EQ(translate_tip("@tip12", 0), "@tip12");
}

TEST(Placeholders, FilledInOrder)
{
    struct tcase {
        const char* text;
        std::initializer_list<std::string_view> values;
        const char* expected;
    };
    // Each placeholder, including width and precision forms such as "%5.1f", is replaced by the
    // next value exactly as given, so "2.5" is not reformatted. "%%" gives one "%". A "%" followed
    // by a space or at the end of the text stays as it is. A placeholder with no value left
    // becomes empty.
    const tcase cases[] = {
        {"%s recommends %s file format", {"Velmora", "PNG"}, "Velmora recommends PNG file format"},
        {"%d layer(s)", {"3"}, "3 layer(s)"},
        {"100%% of %5.1f", {"2.5"}, "100% of 2.5"},
        {"50% done", {}, "50% done"},
        {"missing %s and %s", {"one"}, "missing one and "},
        {"trailing %", {"x"}, "trailing %"},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << c.text;
    // placeholders_of lists the placeholders in order and leaves out "%%", which is what the
    // catalogue and window checks compare between languages.
    EXPECT_EQ(placeholders_of("%s, %d and %%"), (std::vector<std::string>{"%s", "%d"}));
}

TEST(WindowTables, HintRowGoesToThePreviousComponent)
{
    const twindow_table* main = window_table("Form1");
    ASSERT_NE(main, nullptr);
    bool hint_found = false;
    // translations lists one entry per target, each with its component name, kind and text in the
    // chosen language.
    for (const auto& t : main->translations(language_french)) {
        if (t.component != "ToolbarButton9711")
            continue;
        // The ".Hint" row that follows the button's row becomes a hint entry for that button. The
        // button's other entry has an empty text.
        if (t.kind == twindow_table::target::hint) {
            EXPECT_EQ(t.text, "Supprimer le calque courant");
            hint_found = true;
        } else {
            EXPECT_EQ(t.text, "");
        }
    }
    EXPECT_TRUE(hint_found);
    const auto english = main->translations(language_english);
    // The same hint row is looked up in English to check the other column.
    const auto hint = std::find_if(english.begin(), english.end(), [](const auto& t) {
        return t.kind == twindow_table::target::hint && t.component == "ToolbarButton9711";
    });
    ASSERT_NE(hint, english.end());
    EXPECT_EQ(hint->text, "Delete the current layer");
}

TEST(WindowTables, FormCaptionDoNotAndEmptyTexts)
{
    // The rows are a caption, a hint with no component before it, a button with no French text, a
    // panel named in the do-not list (lower-cased there, so matching ignores case), the panel's
    // hint and a label.
    const twindow_table table("TFormX",
                              {{"%Form%", {"Title", "Titre"}},
                               {".Hint", {"orphan", "orpheline"}},
                               {"Button1", {"Go", ""}},
                               {"Panel1", {"Tools", "Outils"}},
                               {".Hint", {"tools hint", "aide outils"}},
                               {"Label1", {"Name:", "Nom :"}}},
                              {"panel1"});
    const auto set = table.translations(language_french);
    // Three entries remain: the caption, Button1 and Label1. The orphan hint is dropped, and the
    // panel goes together with its hint.
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].kind, twindow_table::target::window_caption);
    EXPECT_EQ(set[0].text, "Titre");
    EXPECT_EQ(set[1].component, "Button1");
    EXPECT_EQ(set[1].text, ""); // window tables have no fallback
    EXPECT_EQ(set[2].component, "Label1");
}

TEST(WindowTables, EveryTableTranslatesEveryRow)
{
    const auto names = window_table_names();
    // TForm14 is checked by name so that a table missing from the list is caught.
    EXPECT_NE(std::find(names.begin(), names.end(), "TForm14"), names.end());
    for (const auto& name : names) {
        const twindow_table* table = window_table(name);
        ASSERT_NE(table, nullptr);
        for (const auto& row : table->rows()) {
            // A row is either translated in both languages or empty in both, and both texts carry
            // the same placeholders.
            EXPECT_EQ(row.text[0].empty(), row.text[1].empty()) << name << " " << row.component;
            EXPECT_EQ(placeholders_of(row.text[0]), placeholders_of(row.text[1])) << name << " " << row.component;
        }
    }
    // TB0 on Form1 is in the do-not list, and an unknown window name gives no table.
    EXPECT_TRUE(window_table("Form1")->is_donot("TB0"));
    EXPECT_EQ(window_table("NoSuchWindow"), nullptr);
}

TEST_F(CatalogueTest, SetLanguageRunsItsStepsInOrderAndIsStored)
{
    testing::tsettings_home home;
    std::vector<std::string> seen;
    tlanguage_steps steps;
    // Each step records what it saw, so the expected list checks the order of the calls and the
    // state at each one.
    steps.progress = [&](int position) { seen.push_back(std::to_string(position)); };
    steps.apply_main_window = [&] {
        // The French texts seen here show that both catalogues switch before apply_main_window
        // runs. The first two characters of tip 2 are enough to tell the language.
        seen.push_back("main:" + translate("@ch_warning") + ":" + translate_tip("@tip2").substr(0, 2));
    };
    steps.refresh_image_windows = [&] { seen.push_back("images"); };
    // after_store reads the language file back, so it sees the value set_language has just
    // written.
    steps.after_store = [&] { seen.push_back("stored:" + std::to_string(read_language())); };

    set_language(language_french, true, steps);
    // With progress on, positions 0, 20 and 40 come before the main window step, and 100 comes
    // after the image windows and before the store.
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "20", "40", "main:Avertissement:Un", "images", "100", "stored:1"}));
    EXPECT_EQ(window_language(), language_french);
    // The stored file holds the language number followed by a newline.
    EXPECT_EQ(home.read("language"), "1\n");

    seen.clear();
    set_language(language_english, false, steps);
    // With false, no progress positions are reported, but the other steps run in the same order.
    EXPECT_EQ(seen, (std::vector<std::string>{"main:Warning:Yo", "images", "stored:0"}));
    EXPECT_EQ(window_language(), language_english);
}

TEST(LanguageFile, UnreadableOrForeignValuesReadAsEnglish)
{
    testing::tsettings_home home;
    // With no language file present, English is read.
    EXPECT_EQ(read_language(), language_english);
    // Only a value of 1, with surrounding spaces or line endings allowed, reads as French. Other
    // numbers, signs, trailing characters, empty text and non-text bytes all read as English.
    const std::pair<std::string, std::uint8_t> cases[] = {
        {"1", language_french},    {" 1\r\n", language_french},
        {"0\n", language_english}, {"2", language_english},
        {"-1", language_english},  {"1x", language_english},
        {"", language_english},    {std::string("\x01\xff", 2), language_english},
    };
    for (const auto& [content, expected] : cases) {
        home.write("language", content);
        EXPECT_EQ(read_language(), expected) << content;
    }
}

} // namespace
} // namespace velmora
