/*
 * Tests for batch conversion: listing source files by kind, naming destination files, and
 * converting a list into a folder with run_batch. The order list_batch_files returns is the order
 * run_batch works in. run_batch takes a request (files, output folder, destination and two more
 * fields) and three callbacks: a question for each existing destination, a progress report per
 * file, and one asked whether to go on. The returned tbatch_report counts found, converted,
 * skipped and failed files and tells whether the run stopped; all files live in scratch folders.
 */
#include "core/formats/batch_conversion.h"

#include "core/formats/file_io.h"
#include "core/formats/load_picture.h"
#include "format_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

using namespace velmora::test;
namespace fs = std::filesystem;

// Creates missing parent folders first, so nested names such as sub/deep/e.Jpeg can be given
// directly.
void touch(const std::string& path, std::string_view contents = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << contents;
}

// Like touch, but writes a real picture with default options.
void write_picture(const Tfbitmap& picture, const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    write_picture_file(picture, path, {});
}

// Looks a destination up by its entry text and throws instead of returning another one, so a
// misspelt format fails the test at once.
const tbatch_destination& destination(std::string_view entry)
{
    for (const tbatch_destination& d : batch_destinations())
        if (d.entry == entry)
            return d;
    throw std::logic_error("no destination " + std::string(entry));
}

// Paths relative to the folder keep the listing's order, so each comparison checks order as well
// as contents.
std::vector<std::string> names_under(const std::string& folder, const std::vector<std::string>& files)
{
    std::vector<std::string> names;
    for (const std::string& file : files)
        names.push_back(fs::relative(file, folder).string());
    return names;
}

TEST(batch_conversion, lists_each_mask_in_turn_without_case_and_recursion_on_demand)
{
    scratch_folder dir;
    // The hidden file, the hidden folder and notes.jpg.txt are names that must never be listed;
    // mixed case checks that masks ignore case.
    for (const char* name : {"b.JPG", "a.jpeg", "c.png", ".hidden.jpg", "notes.jpg.txt", "sub/d.jpg", "sub/deep/e.Jpeg",
                             ".cache/f.jpg", "t.tif", "u.TIFF"})
        touch(dir.file(name));
    const std::string root = dir.file("");
    const tbatch_source_kind& jpeg = batch_source_kinds()[1];
    // Each mask is searched in turn: b.JPG comes before a.jpeg, and with recursion each mask's
    // whole tree comes before the next mask, as the second expectation shows.
    EXPECT_EQ(names_under(root, list_batch_files(root, jpeg, false)), (std::vector<std::string>{"b.JPG", "a.jpeg"}));
    EXPECT_EQ(names_under(root, list_batch_files(root, jpeg, true)),
              (std::vector<std::string>{"b.JPG", "sub/d.jpg", "a.jpeg", "sub/deep/e.Jpeg"}));
    EXPECT_EQ(names_under(root, list_batch_files(root, batch_source_kinds()[4], false)),
              (std::vector<std::string>{"t.tif", "u.TIFF"}));
    // Kind 0 takes every picture: the seven names other than .hidden.jpg, .cache/f.jpg and
    // notes.jpg.txt.
    EXPECT_EQ(list_batch_files(root, batch_source_kinds()[0], true).size(), 7u);
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(list_batch_files(dir.file("missing"), jpeg, true).empty());
}

TEST(batch_conversion, destination_keeps_every_dot_but_the_last)
{
    // Only the last extension is replaced, so holiday.2004.jpg keeps its first dot; a name with no
    // dot gets the extension appended, and a trailing slash on the folder is not doubled.
    EXPECT_EQ(batch_destination_path("/photos/2004/holiday.2004.jpg", "/out", destination("PNG")),
              "/out/holiday.2004.png");
    EXPECT_EQ(batch_destination_path("/photos/README", "/out/", destination("TIFF")), "/out/README.tif");
}

// Three sources of distinct formats and a damaged one, converted to each
// lossless destination: the damaged file is reported, the others arrive exact.
TEST(batch_conversion, converts_every_good_file_and_reports_the_damaged_one)
{
    scratch_folder source;
    const std::vector<std::pair<std::string, Tfbitmap>> pictures = {
        {"a.png", random_raster(7, 5, 1, talpha::opaque)},
        {"b.bmp", random_raster(4, 9, 2, talpha::opaque)},
        {"d.tga", random_raster(6, 6, 3, talpha::opaque)},
    };
    for (const auto& [name, picture] : pictures)
        write_picture_file(picture, source.file(name), {});
    // A file named as PNG but holding text, so that exactly one of the four fails to parse.
    touch(source.file("c.png"), "not a picture");
    const std::vector<std::string> files = list_batch_files(source.file(""), batch_source_kinds()[0], false);
    ASSERT_EQ(files.size(), 4u);

    for (const char* format : {"PNG", "BMP", "TGA"}) {
        SCOPED_TRACE(format);
        scratch_folder out;
        std::vector<std::string> order;
        // The progress callback receives each result with the count done so far, which must match
        // the number of results seen: 1, 2, 3, 4.
        const tbatch_report report = run_batch({files, out.file(""), destination(format), {}, 3},
                                               {{},
                                                [&](const tbatch_file_result& r, std::size_t done) {
                                                    order.push_back(fs::path(r.source).filename().string());
                                                    EXPECT_EQ(done, order.size());
                                                },
                                                {}});
        // Order follows the listing, bmp first, then png, then tga; the damaged file is reported
        // in its turn like the others.
        EXPECT_EQ(order, (std::vector<std::string>{"b.bmp", "a.png", "c.png", "d.tga"}));
        EXPECT_EQ(report.found, 4u);
        EXPECT_EQ(report.converted, 3u);
        ASSERT_EQ(report.failed.size(), 1u);
        EXPECT_EQ(fs::path(report.failed[0].source).filename(), "c.png");
        EXPECT_EQ(report.failed[0].message_key, "@ch_could_not_parse_the_file");
        EXPECT_TRUE(failure_message(report.failed[0]).ends_with("not .PNG format."))
            << failure_message(report.failed[0]);
        EXPECT_FALSE(report.complete());
        for (const auto& [name, picture] : pictures) {
            // batch_destination_path works from a bare file name as well; written pictures are
            // compared by colour only, without alpha.
            const std::string written = batch_destination_path(name, out.file(""), destination(format));
            EXPECT_TRUE(same_pixels(load_picture(written), picture, tcompared::bgr)) << name;
        }
        EXPECT_FALSE(fs::exists(out.file("c" + std::string(destination(format).extension))));
    }
}

TEST(batch_conversion, existing_destinations_are_asked_about_in_order)
{
    scratch_folder source, out;
    const Tfbitmap red = solid_raster(2, 2, 0, 0, 255), blue = solid_raster(3, 1, 255, 0, 0);
    write_picture(red, source.file("one/same.bmp"));
    write_picture(blue, source.file("two/same.bmp"));
    write_picture(red, source.file("x.bmp"));
    write_picture(red, source.file("y.bmp"));
    touch(out.file("x.png"), "old");
    touch(out.file("y.png"), "old");
    // With recursion the top folder's files come first, then each subfolder's, and both same.bmp
    // files map to one same.png.
    const std::vector<std::string> files = list_batch_files(source.file(""), batch_source_kinds()[2], true);
    ASSERT_EQ(names_under(source.file(""), files),
              (std::vector<std::string>{"x.bmp", "y.bmp", "one/same.bmp", "two/same.bmp"}));
    const tbatch_request request{files, out.file(""), destination("PNG"), {}, 4};

    // Without a question an existing file is skipped, and so is the second
    // file that would land on the first one's destination.
    tbatch_report report = run_batch(request, {});
    // x.png and y.png already exist, and two/same.bmp would land on the same.png that one/same.bmp
    // just wrote: three skips, one conversion. Skips still count as complete, and x.png keeps its
    // 3 bytes of "old".
    EXPECT_EQ(report.converted, 1u);
    ASSERT_EQ(report.skipped.size(), 3u);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(read_whole_file(out.file("x.png")).size(), 3u);
    EXPECT_TRUE(same_pixels(load_picture(out.file("same.png")), red, tcompared::bgr));

    // Asked: skip x, overwrite y, overwrite same.png with the second file's picture.
    std::vector<std::string> asked;
    // The question comes for every existing destination, including same.png written earlier in
    // this same run; the first answer skips x.png and all later ones overwrite, so the second
    // same.bmp wins with blue.
    report = run_batch(request, {[&](const std::string& d) {
                                     asked.push_back(fs::path(d).filename().string());
                                     return asked.size() == 1 ? toverwrite_answer::skip : toverwrite_answer::overwrite;
                                 },
                                 {},
                                 {}});
    EXPECT_EQ(asked, (std::vector<std::string>{"x.png", "y.png", "same.png", "same.png"}));
    EXPECT_EQ(report.converted, 3u);
    EXPECT_EQ(read_whole_file(out.file("x.png")).size(), 3u);
    EXPECT_TRUE(same_pixels(load_picture(out.file("y.png")), red, tcompared::bgr));
    EXPECT_TRUE(same_pixels(load_picture(out.file("same.png")), blue, tcompared::bgr));

    // Stop at the first question: nothing more is started.
    std::size_t reported = 0;
    // Stopping at the first question means not even x.bmp's result is reported; the report is
    // marked stopped and not complete.
    report = run_batch(request, {[](const std::string&) { return toverwrite_answer::stop; },
                                 [&](const tbatch_file_result&, std::size_t) { ++reported; },
                                 {}});
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(reported, 0u);
    EXPECT_FALSE(report.complete());
}

TEST(batch_conversion, cancelling_starts_no_further_file)
{
    scratch_folder source, out;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        write_picture_file(solid_raster(2, 2, 1, 2, 3), source.file(name), {});
    const std::vector<std::string> files = list_batch_files(source.file(""), batch_source_kinds()[2], false);
    std::size_t reported = 0;
    const tbatch_report report =
        run_batch({files, out.file(""), destination("TGA"), {}, 1},
                  {{}, [&](const tbatch_file_result&, std::size_t) { ++reported; }, [&] { return reported < 2; }});
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.converted, 2u);
    EXPECT_TRUE(fs::exists(out.file("b.tga")));
    EXPECT_FALSE(fs::exists(out.file("c.tga")));
}

} // namespace
} // namespace velmora
