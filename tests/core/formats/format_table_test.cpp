/*
 * Checks the format table against what the program can actually do. The Open and Save filters must
 * offer exactly the readers and writers, and each offered extension must open a real file.
 * Association rows must match associated formats, and every reader must have a fuzz harness.
 * filter_entries splits a dialog filter into its entries' extensions. The byte helpers and samples
 * supply files for formats that cannot be written.
 */
#include "core/formats/format_table.h"

#include "core/document/error.h"
#include "core/formats/file_associations.h"
#include "core/formats/file_io.h"
#include "core/formats/open_document.h"
#include "core/formats/output_formats.h"
#include "format_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace velmora {
namespace {

using bytes = std::vector<std::uint8_t>;

// The extensions of "Name (*.a *.b);;All files (*)", entry by entry.
std::vector<std::vector<std::string>> filter_entries(const std::string& filter)
{
    std::vector<std::vector<std::string>> entries;
    // Captures the entry name and the patterns inside the parentheses, followed by ";;" or the end
    // of the text.
    const std::regex entry(R"(([^;]+) \(([^)]*)\)(;;|$))");
    for (std::sregex_iterator it(filter.begin(), filter.end(), entry), end; it != end; ++it) {
        std::vector<std::string> extensions;
        std::istringstream patterns((*it)[2].str());
        for (std::string pattern; patterns >> pattern;)
            extensions.push_back(pattern.starts_with("*.") ? "." + pattern.substr(2) : pattern);
        entries.push_back(extensions);
    }
    return entries;
}

std::string dotted(std::string_view name)
{
    return "." + std::string(name);
}

bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unopened file gives an empty vector, which the fuzz harness test checks for.
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const bytes& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A small file of each format we read but do not write, by the format's main extension.
std::map<std::string, bytes> read_only_samples()
{
    // Photo CD base image: neutral grey, 768 x 512.
    bytes pcd(0x30000 + 768 * 512 * 3 / 2, 128);
    std::memcpy(pcd.data() + 0x800, "PCD_IPI", 7);
    // A 2 by 1 binary PPM, with its six RGB bytes after the header.
    const std::string ppm = std::string("P6 2 1 255\n") + "\x10\x20\x30\x40\x50\x60";
    // The keys are each format's first extension, which is how the round-trip test finds a sample.
    return {{"pcd", pcd},
            {"cel", test::animator_cel(63, 21, 0)},
            {"bw", read_bytes(test::data_file("codec_im_rle.sgi"))},
            {"ppm", bytes(ppm.begin(), ppm.end())},
            {"cur", test::cursor_of(build_icon(test::random_raster(3, 2, 5)))}};
}

tdocument three_by_two()
{
    tdocument doc = create_document("sample");
    add_background(doc, test::random_raster(3, 2, 7), "Background");
    return doc;
}

TEST(FormatTable, TheOpenDialogOffersTheNativeFormatThenExactlyWhatOpens)
{
    // Expected order: the native format, then everything readable, then "All files".
    const auto entries = filter_entries(open_dialog_filter());
    ASSERT_EQ(entries.size(), 3u) << open_dialog_filter();
    EXPECT_EQ(entries[0], std::vector<std::string>{".vlm"});
    EXPECT_EQ(entries[2], std::vector<std::string>{"*"});
    std::set<std::string> readable;
    for (const tfile_format& format : file_formats())
        if (format.read_picture || format.read_document)
            for (const tformat_extension& extension : format.extensions)
                readable.insert(dotted(extension.name));
    EXPECT_EQ(std::set<std::string>(entries[1].begin(), entries[1].end()), readable);
    // .psp is in the table but has no reader, so it is not offered.
    EXPECT_EQ(readable.count(".psp"), 0u);
}

// Every extension the Open dialog offers goes to a reader that opens a file of
// its format: formats we write by a round trip, the others from a sample.
TEST(FormatTable, EveryOfferedExtensionOpensAFileOfItsFormat)
{
    test::scratch_folder folder;
    const std::map<std::string, bytes> samples = read_only_samples();
    const tdocument doc = three_by_two();
    const auto entries = filter_entries(open_dialog_filter());
    for (const std::string& extension : entries.at(1)) {
        SCOPED_TRACE(extension);
        const tfile_format* format = find_file_format(extension);
        ASSERT_NE(format, nullptr);
        const std::string file = folder.file("sample" + extension);
        const bool writable = document_writer_known(file);
        // Formats with a writer are saved from the 3x2 document and must reopen at that size. The
        // others can only be checked for a nonzero width.
        if (writable) {
            save_document_file(doc, file);
        } else {
            const auto sample = samples.find(std::string(format->extensions.front().name));
            ASSERT_NE(sample, samples.end()) << "no sample for a format we only read";
            write_bytes(file, sample->second);
        }
        const tdocument opened = open_document_file(file);
        ASSERT_FALSE(opened.layers.empty());
        if (writable) {
            EXPECT_EQ(opened.width(), 3);
            EXPECT_EQ(opened.height(), 2);
        } else {
            EXPECT_GT(opened.width(), 0);
        }
    }
}

TEST(FormatTable, TheSaveDialogOffersEveryWriterAndOnlyTheWebPageCannotBeReadBack)
{
    std::set<std::string> offered;
    for (const auto& entry : filter_entries(save_dialog_filter()))
        offered.insert(entry.begin(), entry.end());
    std::set<std::string> writable, write_only;
    for (const tfile_format& format : file_formats())
        for (const tformat_extension& extension : format.extensions) {
            // A fake "x" base name is enough, since only the extension chooses the writer.
            if (document_writer_known("x" + dotted(extension.name)))
                writable.insert(dotted(extension.name));
            if ((format.write_picture || format.write_document) && !format.read_picture && !format.read_document)
                write_only.insert(dotted(extension.name));
        }
    // The Save dialog offers exactly the extensions that have a writer, no more and no fewer.
    EXPECT_EQ(offered, writable);
    // The usual formats first, in Save As's order.
    const std::vector<std::string> usual{".vlm", ".png", ".jpg", ".bmp", ".gif", ".tif", ".pcx", ".tga"};
    const auto entries = filter_entries(save_dialog_filter());
    ASSERT_GT(entries.size(), usual.size());
    for (std::size_t i = 0; i < usual.size(); ++i)
        EXPECT_EQ(entries[i].front(), usual[i]) << i;
    // .htm is the only extension whose format writes but cannot read.
    EXPECT_EQ(write_only, (std::set<std::string>{".htm"}));
}

TEST(FormatTable, LookUpTakesTheLowerCasedExtensionWithItsDot)
{
    ASSERT_NE(find_file_format(".jpeg"), nullptr);
    EXPECT_EQ(find_file_format(".jpeg")->caption, "JPG/JPEG");
    // The lookup needs the leading dot; without it, or for an unknown or empty extension, it gives
    // null.
    EXPECT_EQ(find_file_format("jpeg"), nullptr);
    EXPECT_EQ(find_file_format(".xcf"), nullptr);
    EXPECT_EQ(find_file_format(""), nullptr);
}

TEST(FormatTable, AFormatWithoutPictureReaderIsRefusedAsUnparsable)
{
    test::scratch_folder folder;
    write_bytes(folder.file("a.psp"), {'~', 'B', 'K', 0});
    try {
        open_document_file(folder.file("a.psp"));
        FAIL() << "a Paint Shop Pro file opened";
    } catch (const velmora_error& error) {
        // The error key is checked, not just that velmora_error was thrown.
        EXPECT_EQ(error.key(), "@ch_could_not_parse_the_file");
    }
}

TEST(FormatTable, EveryAssociationRowIsAnAssociatedFormat)
{
    std::size_t associated = 0;
    for (const tfile_format& format : file_formats())
        associated += format.associated ? 1 : 0;
    // The counts must match, and each row extension must find an associated format with the same
    // caption.
    EXPECT_EQ(association_rows().size(), associated);
    for (const tassociation_row& row : association_rows())
        for (const std::string& extension : row.extensions) {
            const tfile_format* format = find_file_format("." + extension);
            ASSERT_NE(format, nullptr) << extension;
            EXPECT_TRUE(format->associated) << extension;
            EXPECT_EQ(format->caption, row.caption) << extension;
        }
}

// Each reader has a libFuzzer harness named after one of its extensions.
TEST(FormatTable, EveryReaderHasAFuzzHarness)
{
    // The harness list is read from the fuzz build file, whose path is relative to the test data
    // folder.
    const bytes text = read_bytes(std::string(VELMORA_TEST_DATA) + "/../../fuzz/CMakeLists.txt");
    const std::string cmake(text.begin(), text.end());
    ASSERT_FALSE(cmake.empty());
    std::set<std::string> harnesses;
    // Harnesses are named either by single velmora_fuzzer(name ...) calls or in foreach(reader a b
    // c) lists.
    const std::regex single(R"(velmora_fuzzer\((\w+) )"), listed(R"(foreach\(reader ([^)]*)\))");
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), single), end; it != end; ++it)
        harnesses.insert((*it)[1].str());
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), listed), end; it != end; ++it) {
        std::istringstream names((*it)[1].str());
        for (std::string name; names >> name;)
            harnesses.insert(name);
    }
    for (const tfile_format& format : file_formats()) {
        if (!format.read_picture && !format.read_document)
            continue;
        bool fuzzed = false;
        for (const tformat_extension& extension : format.extensions)
            fuzzed = fuzzed || harnesses.count(std::string(extension.name)) > 0;
        EXPECT_TRUE(fuzzed) << format.caption;
    }
}

} // namespace
} // namespace velmora
