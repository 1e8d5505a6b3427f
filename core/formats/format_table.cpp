/*
 * Holds the one table of file formats and builds the lookups and dialog filters that the rest of
 * the program reads from it. Each row joins a format's extensions to small adapter functions that
 * give every decoder and encoder the same reader and writer signatures. Lookups walk the rows in
 * table order and stop at the first match, so the order of rows and of the extensions within each
 * row decides which format wins, which extension is the main one and how the filters read.
 */
#include "core/formats/format_table.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/gfx_pcx.h"
#include "core/formats/gfx_tga.h"
#include "core/formats/gfx_tiff.h"
#include "core/formats/load_picture.h"
#include "core/formats/picture_codecs.h"
#include "core/formats/picture_writers.h"
#include "core/formats/psd_export.h"
#include "core/formats/psd_import.h"
#include "core/formats/vlm_format.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// ---- readers

Tfbitmap read_tiff_either(std::span<const std::uint8_t> data, const tload_options& options)
{
    // The general TIFF decoder goes first. Only when it throws does the parser in gfx_tiff.cpp
    // try, and when both fail the error carries both details, the general one first.
    try {
        return decode_tiff(data, options.report);
    } catch (const velmora_error& general) {
        try {
            return read_tiff(data, options.report);
        } catch (const velmora_error& own) {
            throw velmora_error("@ch_could_not_parse_the_file", general.detail() + "; " + own.detail());
        }
    }
}

// Adapts a decoder that takes only the bytes to the tpicture_reader signature by ignoring the
// options.
template <Tfbitmap (*decode)(std::span<const std::uint8_t>)>
Tfbitmap plain(std::span<const std::uint8_t> data, const tload_options&)
{
    return decode(data);
}

// Adapts a decoder that takes a damage report, passing on the options' report, which may be null.
template <Tfbitmap (*decode)(std::span<const std::uint8_t>, tload_report*)>
Tfbitmap reporting(std::span<const std::uint8_t> data, const tload_options& options)
{
    return decode(data, options.report);
}

// JPEG is the only reader that also uses the smoothing option.
Tfbitmap read_jpeg(std::span<const std::uint8_t> data, const tload_options& options)
{
    return decode_jpeg(data, options.jpeg_smoothing, options.report);
}

void read_native(tdocument& doc, const std::string& file_name, tload_report* report)
{
    // The native reader takes a third argument here that is always null.
    read_vlm(doc, file_name, nullptr, report);
}

void read_photoshop_layers(tdocument& doc, const std::string& file_name, tload_report* report)
{
    // The layer reader is given the translated names for a background and an ordinary layer, so
    // the layers of the new document are named in the user's language.
    const tpsd_names names{translate("@ch_background"), translate("@ch_layer")};
    // A false return counts as a file without the expected signature; it is not the
    // layers_unreadable_key case that lets the flat picture reader stand in.
    if (!read_psd_layers(doc, file_name, names, report))
        throw velmora_error("@ch_sign_incorrect", file_name);
}

// ---- writers

void write_jpeg_file(const Tfbitmap& flat, const tflat_settings& settings, tbyte_sink& sink)
{
    sink.write(encode_jpeg(flat, settings.jpeg));
}

void write_png_file(const Tfbitmap& flat, const tflat_settings& settings, tbyte_sink& sink)
{
    sink.write(build_png(flat, settings.png));
}

void write_gif_file(const Tfbitmap& flat, const tflat_settings& settings, tbyte_sink& sink)
{
    sink.write(encode_gif(flat, apply_gif_settings(settings.gif)));
}

// BMP files are always written at 32 bits per pixel; the settings are not read.
void write_bmp_file(const Tfbitmap& flat, const tflat_settings&, tbyte_sink& sink)
{
    sink.write(save_bmp(flat, bmp_depth::bits32));
}

// TIFF is the only writer that streams into the sink instead of building the whole file first; see
// write_tiff_to.
void write_tiff_file(const Tfbitmap& flat, const tflat_settings&, tbyte_sink& sink)
{
    write_tiff_to(flat, sink);
}

// Adapts an encoder that takes only the picture and returns the whole file, for formats with no
// save settings.
template <std::vector<std::uint8_t> (*build)(const Tfbitmap&)>
void without_settings(const Tfbitmap& flat, const tflat_settings&, tbyte_sink& sink)
{
    sink.write(build(flat));
}

// PSD is written with its layers straight to the file name; the native options are ignored.
void write_photoshop(const tdocument& doc, const std::string& file_name, const tvlm_write_options&)
{
    write_psd(doc, file_name);
}

// ---- the table

constexpr tformat_extension vlm[] = {{"vlm", "application/x-velmora", true}};
constexpr tformat_extension psd[] = {{"psd", "image/vnd.adobe.photoshop", false}};
constexpr tformat_extension psp[] = {{"psp", "image/x-paintshoppro", true}};
// Within each array the first entry is the format's main extension, and patterns lists them in
// this order, so the JPEG filter reads "*.jpg *.jpeg".
constexpr tformat_extension jpeg[] = {{"jpg", "image/jpeg", false}, {"jpeg", "image/jpeg", false}};
constexpr tformat_extension gif[] = {{"gif", "image/gif", false}};
constexpr tformat_extension bmp[] = {
    {"bmp", "image/bmp", false}, {"rle", "image/rle", false}, {"dib", "image/bmp", false}};
constexpr tformat_extension tga[] = {{"tga", "image/x-tga", false},
                                     {"vst", "image/x-tga", false},
                                     {"icb", "image/x-tga", false},
                                     {"vda", "image/x-tga", false},
                                     {"win", "image/x-tga", true}};
constexpr tformat_extension tiff[] = {{"tif", "image/tiff", false}, {"tiff", "image/tiff", false}};
constexpr tformat_extension png[] = {{"png", "image/png", false}};
constexpr tformat_extension pcx[] = {{"pcx", "image/vnd.zbrush.pcx", false},
                                     {"scr", "image/vnd.zbrush.pcx", true},
                                     {"pcc", "image/vnd.zbrush.pcx", true}};
constexpr tformat_extension pcd[] = {{"pcd", "image/x-photo-cd", false}};
constexpr tformat_extension cel[] = {{"cel", "image/x-autodesk-cel", true}, {"pic", "image/x-autodesk-cel", true}};
// Extensions flagged true are those that this program's own MIME package declares for the desktop,
// the others being left to the shared database.
constexpr tformat_extension sgi[] = {{"bw", "image/x-sgi", true},
                                     {"rgb", "image/x-rgb", false},
                                     {"sgi", "image/x-sgi", false},
                                     {"rgba", "image/x-sgi", true}};
constexpr tformat_extension pnm[] = {{"ppm", "image/x-portable-pixmap", false},
                                     {"pbm", "image/x-portable-bitmap", false},
                                     {"pgm", "image/x-portable-graymap", false},
                                     {"pnm", "image/x-portable-anymap", false}};
constexpr tformat_extension ico[] = {{"ico", "image/vnd.microsoft.icon", false}};
constexpr tformat_extension cur[] = {{"cur", "image/x-win-bitmap", false}};
constexpr tformat_extension htm[] = {{"htm", "text/html", false}};

// Paint Shop Pro files are associated with the program, as they always were,
// but no reader decodes them: opening one says it cannot be parsed.
const std::array formats = {
    tfile_format{"VLM", "Velmora", vlm, true, nullptr, read_native, nullptr, write_vlm, true, 0xFFFF},
    tfile_format{"PSD", "Photoshop", psd, true, plain<read_psd_flat>, read_photoshop_layers, nullptr, write_photoshop,
                 true, psd_max_side},
    tfile_format{"PSP", "Paint Shop Pro", psp, true, nullptr, nullptr, nullptr, nullptr},
    tfile_format{"JPG/JPEG", "JPEG", jpeg, true, read_jpeg, nullptr, write_jpeg_file, nullptr, true, 65500},
    tfile_format{"GIF", "GIF", gif, true, reporting<decode_gif>, nullptr, write_gif_file, nullptr, true, 0xFFFF},
    tfile_format{"BMP/RLE/DIB", "BMP", bmp, true, reporting<decode_bmp>, nullptr, write_bmp_file, nullptr},
    tfile_format{"TGA/VST/ICB/VDA/WIN", "Truevision", tga, true, reporting<decode_tga>, nullptr,
                 without_settings<build_tga>, nullptr, true, 0xFFFF},
    tfile_format{"TIF/TIFF", "TIFF", tiff, true, read_tiff_either, nullptr, write_tiff_file, nullptr},
    tfile_format{"PNG", "Portable Network Graphic", png, true, reporting<decode_png>, nullptr, write_png_file, nullptr},
    tfile_format{"PCX/PCC/SCR", "ZSoft", pcx, true, reporting<decode_pcx>, nullptr, without_settings<build_pcx>,
                 nullptr, true, 0xFFFF},
    tfile_format{"PCD", "Kodak PhotoCD", pcd, true, plain<decode_pcd>, nullptr, nullptr, nullptr},
    tfile_format{"Autodesk", "Autodesk", cel, true, plain<decode_cel>, nullptr, nullptr, nullptr},
    tfile_format{"Silicon Graphics", "Silicon Graphics", sgi, true, plain<decode_sgi>, nullptr, nullptr, nullptr},
    tfile_format{"portable pixel maps", "Portable Pixel Map", pnm, true, plain<decode_pnm>, nullptr, nullptr, nullptr},
    tfile_format{"ICO", "Windows icon", ico, false, plain<decode_icon>, nullptr, without_settings<build_icon>, nullptr,
                 false},
    tfile_format{"CUR", "Windows cursor", cur, false, plain<decode_icon>, nullptr, nullptr, nullptr},
    tfile_format{"HTML", "HTML table", htm, false, nullptr, nullptr, without_settings<build_html_table>, nullptr},
};

// "*.jpg *.jpeg"
std::string patterns(const tfile_format& format)
{
    // Joins the row's extensions in table order, each prefixed "*." and separated by one space.
    std::string text;
    for (const tformat_extension& extension : format.extensions)
        text += (text.empty() ? "*." : " *.") + std::string(extension.name);
    return text;
}

std::string filter_entry(const tfile_format& format)
{
    // Gives an entry such as "BMP (*.bmp *.rle *.dib)".
    return std::string(format.dialog_caption) + " (" + patterns(format) + ")";
}

} // namespace

std::span<const tfile_format> file_formats()
{
    // The span covers the static table, so the pointers and views it hands out stay valid for the
    // whole run.
    return formats;
}

const tfile_format* find_file_format(std::string_view extension)
{
    // Only an extension given with its leading dot can match, and the comparison is exact, so the
    // caller must pass it lower-cased as lower_extension gives it.
    if (!extension.starts_with('.'))
        return nullptr;
    extension.remove_prefix(1);
    // Rows are searched in table order, so if two rows ever shared an extension the first would
    // win.
    for (const tfile_format& format : formats)
        for (const tformat_extension& known : format.extensions)
            if (known.name == extension)
                return &format;
    return nullptr;
}

std::string readable_extension_of_mime(std::string_view mime_type)
{
    // A MIME type shared by several extensions gives the first in table order: "image/bmp" matches
    // both "bmp" and "dib" and gives ".bmp". A matching format without a picture reader is passed
    // over, so the native MIME type gives an empty string, since its row has only a document
    // reader.
    for (const tfile_format& format : formats)
        for (const tformat_extension& known : format.extensions)
            if (known.mime_type == mime_type && format.read_picture)
                return "." + std::string(known.name);
    return {};
}

std::string open_dialog_filter()
{
    std::string readable;
    for (const tfile_format& format : formats)
        if (format.read_picture || format.read_document)
            readable += (readable.empty() ? "" : " ") + patterns(format);
    // Qt separates filter entries with ";;", and formats.front() is the native row.
    return filter_entry(formats.front()) + ";;Pictures (" + readable + ");;All files (*)";
}

std::string save_dialog_filter()
{
    // Save As lists the usual formats in this order, then the other writers.
    constexpr std::string_view usual[] = {".vlm", ".png", ".jpg", ".bmp", ".gif", ".tif", ".pcx", ".tga"};
    // Each extension in usual must belong to a row, because the pointers collected here are
    // dereferenced when the filter is built.
    std::vector<const tfile_format*> offered;
    for (const std::string_view extension : usual)
        offered.push_back(find_file_format(extension));
    // The rest keep table order and skip the usual ones, which gives PSD, ICO and HTML after TGA.
    for (const tfile_format& format : formats)
        if ((format.write_picture || format.write_document) &&
            std::find(offered.begin(), offered.end(), &format) == offered.end())
            offered.push_back(&format);
    std::string filter;
    for (const tfile_format* format : offered)
        filter += (filter.empty() ? "" : ";;") + filter_entry(*format);
    return filter;
}

} // namespace velmora
