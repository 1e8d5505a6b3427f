/*
 * Exercises the undo history: each recording writes a snapshot file into a private temporary
 * folder, and undo, redo and jumps read a snapshot back into the document. The fixture makes its
 * own parent folder with mkdtemp and opens one ttemp_folder in it, which every thistory a test
 * builds shares. Its destructor drops that folder before it removes the parent. Tests make a
 * visible change by writing a value into the background's first red byte, so each restored state
 * can be read off as a single number. Other cases cover settings that skip recording, failures
 * that must leave the document untouched, and the removal of folders left by runs that died.
 */
#include "core/history/history.h"

#include "core/document/error.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A parent folder of our own per test, so the private folders can be counted.
class history_test : public ::testing::Test {
protected:
    history_test()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, which
        // data() of a non-const string gives.
        std::string pattern = (fs::temp_directory_path() / "velmora-history-test-XXXXXX").string();
        parent_ = ::mkdtemp(pattern.data());
        // The ttemp_folder is created inside parent_, so the stale-folder test can count folders
        // under parent_ alone.
        folder_ = std::make_unique<ttemp_folder>(parent_);
    }
    ~history_test() override
    {
        // The private folder is dropped first, so its own cleanup runs before remove_all sweeps
        // the parent; the error_code overload keeps the destructor from throwing.
        folder_.reset();
        std::error_code ignored;
        fs::remove_all(parent_, ignored);
    }

    // The small default size stays far below the 2000 x 2000 limit that the settings test probes.
    static tdocument document(std::int32_t w = 4, std::int32_t h = 3)
    {
        tdocument doc = create_document("doc");
        add_background(doc, w, h, 0x000000, "Background");
        return doc;
    }

    // A visible change: paints the background's first pixel.
    static void paint(tdocument& doc, std::uint8_t value) { doc.layers[0]->bitmap.pixel(0, 0)[red_byte] = value; }
    // Reads back the byte that paint writes, so each recorded state is identified by one number.
    static int painted(const tdocument& doc) { return doc.layers[0]->bitmap.pixel(0, 0)[red_byte]; }

    fs::path parent_;
    std::unique_ptr<ttemp_folder> folder_;
    // Default-constructed settings, which the settings test shows record all five calls, even for
    // a 2001 x 2000 image.
    tundo_settings settings_;
};

// Four recordings give entries 0 to 3, and two undos bring the position to 1, where the painted
// value is 1. The new recording truncates entries 2 and 3, deletes their files, and appends at
// index 2.
TEST_F(history_test, new_change_after_undos_drops_the_redo_tail_and_its_files)
{
    tdocument doc = document();
    thistory history(*folder_);
    history.record_action(doc, "Initial State", settings_);
    EXPECT_EQ(history.position(), 0);
    EXPECT_FALSE(history.can_undo(doc));
    for (std::uint8_t i = 1; i <= 3; ++i) {
        paint(doc, i);
        history.record_action(doc, "change " + std::to_string(i), settings_);
    }
    // The first snapshot in the fixture's fresh folder is named tmp1.
    EXPECT_EQ(fs::path(history.entries()[0].file).filename(), "tmp1");
    history.undo_action(doc);
    history.undo_action(doc);
    EXPECT_EQ(painted(doc), 1);
    EXPECT_TRUE(history.can_redo(doc));
    // The names are copied now because the entries that hold them are erased by the next
    // recording.
    const std::string dropped2 = history.entries()[2].file;
    const std::string dropped3 = history.entries()[3].file;

    paint(doc, 9);
    history.record_action(doc, "new", settings_);
    ASSERT_EQ(history.entries().size(), 3u);
    EXPECT_EQ(history.entries()[1].name, "change 1");
    EXPECT_EQ(history.entries()[2].name, "new");
    EXPECT_EQ(history.position(), 2);
    EXPECT_FALSE(fs::exists(dropped2));
    EXPECT_FALSE(fs::exists(dropped3));
    EXPECT_FALSE(history.can_redo(doc));

    // go_to_entry jumps several steps at once. Entry 0 holds the unpainted state, and redo from
    // there steps to entry 1.
    history.go_to_entry(doc, 0);
    EXPECT_EQ(painted(doc), 0);
    history.redo_action(doc);
    EXPECT_EQ(painted(doc), 1);
    history.go_to_entry(doc, 2);
    EXPECT_EQ(painted(doc), 9);
}

TEST_F(history_test, settings_decide_what_is_recorded_and_modified_is_always_set)
{
    struct tcase {
        const char* what;
        tundo_settings settings;
        std::int32_t w, h;
        std::size_t recorded; // of five recordings
    } cases[] = {
        {"defaults", {}, 4, 3, 5},
        {"disabled", {true, false, false, 10}, 4, 3, 0},
        {"cap of 3", {false, false, true, 3}, 4, 3, 3},
        {"big images recorded by default", {}, 2001, 2000, 5},
        {"2000 x 2000 is not big", {false, true, false, 10}, 2000, 2000, 5},
        {"2001 x 2000 is big", {false, true, false, 10}, 2001, 2000, 0},
    };
    // Each case gets a fresh document and history, but all cases share the fixture's folder.
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        tdocument doc = document(c.w, c.h);
        thistory history(*folder_);
        for (int i = 0; i < 5; ++i) {
            // modified is reset before each call, so the check proves that record_action sets it
            // even when the settings record nothing.
            doc.modified = 0;
            history.record_action(doc, "step", c.settings);
            EXPECT_EQ(doc.modified, 1);
        }
        EXPECT_EQ(history.entries().size(), c.recorded);
    }
}

TEST_F(history_test, undo_restores_size_and_keeps_the_current_layer)
{
    tdocument doc = document(6, 5);
    add_layer(doc, Tfbitmap(2, 2), "one", 255, 0, 0, normal);
    add_layer(doc, Tfbitmap(2, 2), "two", 255, 0, 0, normal);
    thistory history(*folder_);
    history.record_action(doc, "Initial State", settings_);

    // Replacing only the background's bitmap with a 3 x 2 one acts as a crop: after redo the
    // document reports width 3.
    doc.layers[0]->bitmap = Tfbitmap(3, 2); // a crop
    make_opaque(doc.layers[0]->bitmap);
    history.record_action(doc, "Crop", settings_);

    // The current layer is moved away from layer 2, the last one added, which the snapshots
    // recorded.
    set_current_layer(doc, 1);
    const thistory_change change = history.undo_action(doc);
    EXPECT_TRUE(change.size_changed);
    EXPECT_EQ(doc.width(), 6);
    EXPECT_EQ(doc.height(), 5);
    EXPECT_EQ(doc.current_layer, 1); // kept, although the snapshot says 2
    EXPECT_EQ(doc.layers[1]->selected, 1);
    EXPECT_EQ(doc.layers[2]->selected, 0);

    EXPECT_TRUE(history.redo_action(doc).size_changed);
    EXPECT_EQ(doc.width(), 3);
    EXPECT_EQ(doc.current_layer, 1);
    // After the redo, entry 1 is already the position, so jumping there changes no size.
    EXPECT_FALSE(history.go_to_entry(doc, 1).size_changed);

    // A layer index that no longer exists falls back to the snapshot's.
    history.clear_history();
    // A fresh one-layer document: undoing the added layer leaves current index 1 past the end, so
    // the snapshot's index 0 is used.
    tdocument small = document();
    history.record_action(small, "Initial State", settings_);
    add_layer(small, Tfbitmap(1, 1), "extra", 255, 0, 0, normal);
    history.record_action(small, "New layer", settings_);
    history.undo_action(small);
    EXPECT_EQ(small.layers.size(), 1u);
    EXPECT_EQ(small.current_layer, 0);
}

TEST_F(history_test, missing_snapshot_leaves_document_and_position_alone)
{
    tdocument doc = document();
    thistory history(*folder_);
    history.record_action(doc, "Initial State", settings_);
    paint(doc, 5);
    history.record_action(doc, "paint", settings_);
    // Deleting entry 0's file makes the undo to it fail when it reads the snapshot.
    fs::remove(history.entries()[0].file);

    // The layer's address is kept to prove that the failed undo did not replace the layer records.
    const tcalque* layer = doc.layers[0].get();
    try {
        history.undo_action(doc);
        ADD_FAILURE() << "undo of a missing snapshot succeeded";
    } catch (const velmora_error& error) {
        EXPECT_EQ(error.key(), "@ch_read_error");
    }
    EXPECT_EQ(history.position(), 1);
    EXPECT_EQ(doc.layers[0].get(), layer);
    EXPECT_EQ(painted(doc), 5);
    // An index past the two entries also throws velmora_error.
    EXPECT_THROW(history.go_to_entry(doc, 7), velmora_error);
}

TEST_F(history_test, blocked_undo_and_redo)
{
    tdocument doc = document();
    thistory history(*folder_);
    EXPECT_FALSE(history.can_redo(doc)); // empty history
    history.record_action(doc, "Initial State", settings_);
    history.record_action(doc, "a", settings_);
    EXPECT_TRUE(history.can_undo(doc));
    EXPECT_FALSE(history.can_undo(doc, true)); // text tool window open
    // A pending transform blocks undo as well, even with the text tool flag left at its default.
    doc.transform_pending = 1;
    EXPECT_FALSE(history.can_undo(doc));
}

TEST_F(history_test, snapshots_go_when_history_clears_or_closes_and_the_folder_at_exit)
{
    tdocument doc = document();
    std::vector<std::string> files;
    {
        // The inner scope ends the history's life, so the check after it sees whether the
        // destructor removed the last snapshot.
        thistory history(*folder_);
        history.record_action(doc, "Initial State", settings_);
        history.record_action(doc, "a", settings_);
        files = {history.entries()[0].file, history.entries()[1].file};
        history.clear_history();
        EXPECT_EQ(history.position(), -1);
        EXPECT_FALSE(fs::exists(files[0]));
        EXPECT_FALSE(fs::exists(files[1]));
        history.record_action(doc, "again", settings_);
        files.push_back(history.entries()[0].file);
        EXPECT_EQ(fs::path(files.back()).filename(), "tmp3"); // the counter runs on
    }
    EXPECT_FALSE(fs::exists(files.back()));

    // The private folder must have owner-only permissions, 0700.
    struct stat info { };
    ASSERT_EQ(::stat(folder_->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const fs::path path = folder_->path();
    // Resetting the ttemp_folder removes the folder itself.
    folder_.reset();
    EXPECT_FALSE(fs::exists(path));
}

// The background is read from the file alone: its width of 4, the painted 77 and full alpha, even
// though a top layer was added above it.
TEST_F(history_test, snapshot_background_is_read_from_the_file)
{
    tdocument doc = document();
    paint(doc, 77);
    add_layer(doc, Tfbitmap(1, 1), "top", 255, 0, 0, normal);
    thistory history(*folder_);
    history.record_action(doc, "Initial State", settings_);
    Tfbitmap background;
    read_snapshot_background(background, history.entries()[0].file);
    EXPECT_EQ(background.width(), 4);
    EXPECT_EQ(background.pixel(0, 0)[red_byte], 77);
    EXPECT_EQ(background.pixel(0, 0)[alpha_byte], 255);
}

TEST_F(history_test, folders_of_dead_runs_are_removed_and_live_ones_kept)
{
    // A run that dies without cleaning up.
    const pid_t child = ::fork();
    // The child makes a ttemp_folder in parent_ and drops a file into it. It then leaves by _exit,
    // so the folder stays on disk like one from a killed run.
    if (child == 0) {
        ttemp_folder dying(parent_);
        ::close(::creat(dying.next_snapshot_name().c_str(), 0600));
        ::_exit(0); // no destructors run, as when the run is killed
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A status of 0 means the child exited normally with code 0.
    ASSERT_EQ(status, 0);
    fs::create_directory(parent_ / "velmora-run-someone-else"); // not our pattern: left alone
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(parent_))
        folders += entry.is_directory();
    // The three folders are the fixture's own, the dead child's and the foreign one.
    ASSERT_EQ(folders, 3u);

    // Exactly one folder, the dead run's, is removed; the live fixture folder and the foreign name
    // stay, and a second sweep removes nothing.
    EXPECT_EQ(remove_stale_temp_folders(parent_), 1u);
    EXPECT_TRUE(fs::exists(folder_->path()));
    EXPECT_TRUE(fs::exists(parent_ / "velmora-run-someone-else"));
    EXPECT_EQ(remove_stale_temp_folders(parent_), 0u);
}

} // namespace
} // namespace velmora
