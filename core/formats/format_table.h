#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class Tfbitmap;
class tbyte_sink;
struct tdocument;
struct tload_options;
struct tload_report;
struct tflat_settings;
struct tvlm_write_options;

// The file formats the program knows, one row each: the open and save
// dispatch, the picture reader, the file dialogs' filters, the desktop's file
// associations and the command line all read this table and keep no list of
// their own.

// One extension of a format and the MIME type the desktop knows it by.
struct tformat_extension {
    std::string_view name;      // lower case, without the dot: "jpg"
    std::string_view mime_type; // "image/jpeg"
    bool declared_by_us;        // the shared MIME database may lack it: our own MIME package declares it
};

// A whole file in memory decoded to one flat picture.
using tpicture_reader = Tfbitmap (*)(std::span<const std::uint8_t> data, const tload_options& options);
// The flattened document encoded as a whole file, its bytes handed to `sink` in order.
using tpicture_writer = void (*)(const Tfbitmap& flat, const tflat_settings& settings, tbyte_sink& sink);
// The layers of a file read into a fresh document named after it. A reader
// that cannot read the layers but trusts the file's flattened picture throws
// velmora_error(layers_unreadable_key); the picture reader then stands in.
// Given a report, a file cut short gives the layers before the cut.
using tdocument_reader = void (*)(tdocument& doc, const std::string& file_name, tload_report* report);
// The document written with its layers (only the native format has options).
using tdocument_writer = void (*)(const tdocument& doc, const std::string& file_name, const tvlm_write_options& vlm);

inline constexpr std::string_view layers_unreadable_key = "@ch_problem_with_psd_file";

struct tfile_format {
    std::string_view caption;                      // "BMP/RLE/DIB": the File Associations page's name of the row
    std::string_view dialog_caption;               // "BMP": the name the file dialogs' filters give it
    std::span<const tformat_extension> extensions; // the first is the main one
    bool associated;                               // offered on the File Associations page
    tpicture_reader read_picture;                  // none: files of the format are refused as unreadable
    tdocument_reader read_document;                // none: the picture is opened as a one-layer document
    tpicture_writer write_picture;                 // none (and no document writer): never written
    tdocument_writer write_document;               // none: the flattened document goes to write_picture
    // Whether a document saved to the format shows the picture read back; the
    // icon's writer shrinks the picture to its largest size, and a document
    // saved as an icon stays as it was.
    bool shows_saved_picture = true;
    // The largest side the format's files hold; 0: none below the largest raster.
    std::int32_t largest_side = 0;
};

// Every row; the native format comes first, the File Associations rows in
// the page's order.
std::span<const tfile_format> file_formats();

// The row of a lower-cased extension with its dot (".jpg"), as
// lower_extension gives it; null when no format has it.
const tfile_format* find_file_format(std::string_view extension);

// The extension, lower-cased with its dot, of the first format the desktop
// knows by `mime_type` ("image/png" gives ".png"), when that format has a
// picture reader; empty otherwise.
std::string readable_extension_of_mime(std::string_view mime_type);

// Qt-style filters of the file dialogs, built from the readers and writers:
// Open offers the native format, then every readable extension as one
// "Pictures" entry, then all files; Save offers one entry per writable format,
// the native one first.
std::string open_dialog_filter();
std::string save_dialog_filter();

} // namespace velmora
