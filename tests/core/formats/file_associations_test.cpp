/*
 * Tests the table that links file types to this program in the freedesktop way. The table lists
 * each row's caption and extensions and gives a MIME type per extension. has_file_association
 * reads the "[Default Applications]" section of mimeapps.list. set_file_association edits that
 * list and writes a desktop entry and a MIME package. The fixture points both XDG folders at a
 * temporary home before any call, so the tests never read or change the user's real files.
 */
#include "core/formats/file_associations.h"

#include "../shell/settings_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora {
namespace {

// Points the freedesktop folders into a temporary home.
class FileAssociations : public ::testing::Test {
protected:
    // Only the config folder is made here, so the list can be written into it; nothing is made
    // under data.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (home.folder() + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.folder() + "/data").c_str(), 1);
        std::filesystem::create_directories(home.folder() + "/config");
    }
    // Unsetting stops a later test from reading the folders of a home that no longer exists.
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
    void write_list(const std::string& content) { home.write("config/mimeapps.list", content); }
    std::string list() const { return home.read("config/mimeapps.list"); }

    testing::tsettings_home home;
};

// Every extension must map to a MIME type, and the upper-case "JPEG" must find the same type as
// "jpeg".
TEST(AssociationRows, FourteenRowsWithAKnownTypeForEveryExtension)
{
    const auto& rows = association_rows();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[6].caption, "TGA/VST/ICB/VDA/WIN");
    EXPECT_EQ(rows[9].extensions.front(), "pcx");
    for (const auto& row : rows)
        for (const auto& extension : row.extensions)
            EXPECT_FALSE(mime_type_of_extension(extension).empty()) << extension;
    EXPECT_EQ(mime_type_of_extension("JPEG"), "image/jpeg");
}

// The name is matched regardless of case and in any position, while "notvelmora.desktop" must not
// count. A name under "[Added Associations]" alone leaves the row unchecked. A row number past the
// table gives false.
TEST_F(FileAssociations, RowIsCheckedWhenAnyOfItsExtensionsNamesUs)
{
    EXPECT_FALSE(has_file_association(3));
    write_list("[Added Associations]\nimage/png=velmora.desktop;\n"
               "[Default Applications]\nimage/jpeg=other.desktop;Velmora.Desktop;\nimage/rle=velmora.desktop;\n"
               "image/gif=notvelmora.desktop;\n");
    EXPECT_TRUE(has_file_association(3));  // JPG/JPEG, any position in the list
    EXPECT_TRUE(has_file_association(5));  // BMP/RLE/DIB through its second extension
    EXPECT_FALSE(has_file_association(4)); // a name that only contains ours
    EXPECT_FALSE(has_file_association(8)); // only in another section
    EXPECT_FALSE(has_file_association(99));
}

TEST_F(FileAssociations, CheckingMakesUsTheDefaultAndKeepsTheUsersOtherChoices)
{
    write_list("[Default Applications]\nimage/png=gimp.desktop;\ntext/plain=editor.desktop;\n");
    // Row 8 is PNG: our name goes in front of gimp's, and the other MIME lines stay as they were.
    ASSERT_TRUE(set_file_association(8, true, "/opt/my apps/velmora"));
    EXPECT_TRUE(has_file_association(8));
    EXPECT_EQ(list(), "[Default Applications]\nimage/png=velmora.desktop;gimp.desktop;\ntext/plain=editor.desktop;\n");

    const std::string entry = home.read("data/applications/velmora.desktop");
    // The path contains a space, so the Exec line must quote it.
    EXPECT_NE(entry.find("Exec=\"/opt/my apps/velmora\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("image/png;"), std::string::npos);
    // The MIME package with the *.vlm glob is written here even though the row being checked is
    // PNG.
    EXPECT_NE(home.read("data/mime/packages/velmora.xml").find("<glob pattern=\"*.vlm\"/>"), std::string::npos);

    // Checking twice does not list us twice.
    ASSERT_TRUE(set_file_association(8, true, "/opt/my apps/velmora"));
    EXPECT_NE(list().find("image/png=velmora.desktop;gimp.desktop;\n"), std::string::npos);
}

TEST_F(FileAssociations, UncheckingRemovesOnlyOurName)
{
    write_list("[Default Applications]\nimage/png=gimp.desktop;velmora.desktop;\nimage/gif=velmora.desktop;\n"
               "image/jpeg=viewer.desktop;\n");
    // The PNG line keeps gimp, and the GIF line, where we were the only name, is dropped entirely.
    // JPEG never named us, yet unchecking it still succeeds and leaves its line alone.
    ASSERT_TRUE(set_file_association(8, false, "/usr/bin/velmora"));
    ASSERT_TRUE(set_file_association(4, false, "/usr/bin/velmora"));
    ASSERT_TRUE(set_file_association(3, false, "/usr/bin/velmora"));
    EXPECT_EQ(list(), "[Default Applications]\nimage/png=gimp.desktop;\nimage/jpeg=viewer.desktop;\n");
    EXPECT_FALSE(has_file_association(8));
}

TEST_F(FileAssociations, FirstAssociationCreatesTheList)
{
    // With no list present, the first association creates both the file and its section.
    ASSERT_TRUE(set_file_association(0, true, "/usr/bin/velmora"));
    EXPECT_EQ(list(), "[Default Applications]\napplication/x-velmora=velmora.desktop;\n");
    EXPECT_TRUE(has_file_association(0));
    // There are 14 rows, numbered 0 to 13, so row 14 is refused.
    EXPECT_FALSE(set_file_association(14, true, "/usr/bin/velmora"));
}

TEST(DesktopEntry, ExecQuotesSpecialCharacters)
{
    testing::tsettings_home home;
    ::setenv("XDG_DATA_HOME", home.folder().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.folder().c_str(), 1);
    // The quote, dollar sign and backslash are each escaped twice in the written text. For
    // example, a quote comes out as \\" and a backslash as \\\\. Both variables point at the home
    // folder itself, so the entry sits directly under applications/.
    ASSERT_TRUE(set_file_association(1, true, "/a \"b\"/$c\\d"));
    EXPECT_NE(home.read("applications/velmora.desktop").find("Exec=\"/a \\\\\"b\\\\\"/\\\\$c\\\\\\\\d\" %F"),
              std::string::npos)
        << home.read("applications/velmora.desktop");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace velmora
