/*
 * Prints what the info command reports about one picture file. Without --statistics it prints the
 * byte count, then tries the layered route for any extension with a document reader, which reads
 * only the layer records into an outline of raster sizes, and falls back to the flat-picture route
 * when the format has no reader or its layers are reported unreadable. With --statistics it opens
 * the whole document instead and prints per-plane histogram figures and the distinct-colour count
 * of its flattened image. Every size printed on the layered route goes through size_of, because
 * rasters read from an outline carry no pixels.
 */
#include "cli_support.h"
#include "commands.h"

#include "core/colour/image_statistics.h"
#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/document.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/load_picture.h"
#include "core/formats/open_document.h"
#include "core/formats/picture_outline.h"
#include "core/formats/psd_import.h"
#include "core/formats/vlm_format.h"
#include "core/shell/catalogue.h"

#include <cstdio>
#include <filesystem>

namespace velmora::cli {

namespace {

// A raster's size: from the outline when the file was read without pixels.
tvlm_size size_of(const Tfbitmap& raster, const tvlm_sizes& outline)
{
    // The outline is keyed by raster address, so only the very rasters of the document it was
    // built for are found; anything else falls back to the raster's own width and height.
    const auto found = outline.find(&raster);
    return found != outline.end() ? found->second : tvlm_size{raster.width(), raster.height()};
}

void print_layers(const tdocument& doc, const tvlm_sizes& outline)
{
    std::printf("layers: %zu\n", doc.layers.size());
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        const tcalque& l = *doc.layers[i];
        const tvlm_size size = size_of(l.bitmap, outline);
        // The blend mode's caption is always translated into English here, whatever the interface
        // language; "hidden" is appended only for invisible layers.
        std::printf("  %zu \"%s\" %dx%d at %d,%d %s opacity %d%s", i, l.name.c_str(), size.width, size.height, l.left,
                    l.top, translate(blend_mode_row(l.blend_mode).caption_key, language_english).c_str(), l.opacity,
                    l.visible ? "" : " hidden");
        if (l.mask) {
            // A layer mask's size comes from the same outline, keyed by the mask's own raster.
            const tvlm_size mask = size_of(l.mask->bitmap, outline);
            std::printf(" mask %dx%d at %d,%d%s", mask.width, mask.height, l.mask->left, l.mask->top,
                        l.mask_enabled ? "" : " (disabled)");
        }
        std::printf("\n");
    }
}

// What only the native format keeps: text layers, selections, the path.
void print_vlm_extras(const tdocument& doc, const tvlm_sizes& outline)
{
    // Text layers are numbered by their index in doc.layers, so the numbers match the ones
    // print_layers gave; the font size is cast to int for the %d format.
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
        if (doc.layers[i]->text.is_text)
            std::printf("  %zu text \"%s\" font \"%s\" size %d\n", i, doc.layers[i]->text.text.c_str(),
                        doc.layers[i]->text.font_name.c_str(), int(doc.layers[i]->text.size));
    if (doc.has_selection) {
        const tvlm_size size = size_of(doc.selection.mask, outline);
        std::printf("selection: %dx%d at %d,%d\n", size.width, size.height, doc.selection.left, doc.selection.top);
    } else {
        std::printf("selection: none\n");
    }
    std::printf("saved selections: %zu\n", doc.saved_selections.size());
    for (const auto& saved : doc.saved_selections) {
        const tvlm_size size = size_of(saved->mask, outline);
        std::printf("  %dx%d at %d,%d\n", size.width, size.height, saved->left, saved->top);
    }
    std::printf("path vertices: %d\n", doc.path_count);
}

// What the layers of a PSD cannot show as its author saw it.
void print_psd_differences(const std::string& file)
{
    // The file is mapped with on-demand paging, so only the parts read_psd_features touches are
    // read.
    const tpsd_features features = read_psd_features(tfile_view(file, tfile_view::tpaging::on_demand).bytes());
    std::printf("stored picture: %s\nbeyond the layers: %zu\n", features.stored_picture ? "yes" : "no",
                features.differences.size());
    for (const tpsd_difference& d : features.differences)
        std::printf("  \"%s\" %s\n", d.layer.c_str(), d.feature.c_str());
}

// Image > Information's figures: the sizes, each colour plane's statistics
// of the flattened image, and its distinct colours.
void print_statistics(const std::string& file)
{
    // This route loads the full document with pixels, unlike the outline route, since the
    // statistics need the flattened image.
    const tdocument doc = open_document_file(file);
    const timage_sizes sizes = image_sizes(doc);
    std::printf("size: %d x %d\nlayers: %zu\nlayered uncompressed bytes: %llu\nflattened uncompressed bytes: %llu\n",
                sizes.width, sizes.height, sizes.layers, static_cast<unsigned long long>(sizes.layered_bytes),
                static_cast<unsigned long long>(sizes.flattened_bytes));
    const Tfbitmap flat = flatten_image(doc);
    std::printf("%-18s %8s %8s %8s %10s %10s %8s %10s\n", "plane", "minimum", "maximum", "mode", "mean", "deviation",
                "median", "pixels");
    // One row per plane, 0 up to colour_plane_count - 1, each from a fresh histogram of the same
    // flattened raster.
    for (int plane = 0; plane < colour_plane_count; ++plane) {
        const auto which = tcolour_plane(plane);
        const thistogram_statistics s = histogram_statistics(build_histogram(flat, which));
        std::printf("%-18s %8d %8d %8d %10.4g %10.4g %8d %10llu\n", std::string(colour_plane_name(which)).c_str(),
                    s.minimum, s.maximum, s.mode, s.mean, s.deviation, s.median,
                    static_cast<unsigned long long>(s.count));
    }
    std::printf("unique colours: %llu\n", static_cast<unsigned long long>(count_colours(flat).count));
}

} // namespace

int run_info(targuments arguments)
{
    // --statistics is recognised only as the first argument; after removing it exactly one
    // argument, the file, must remain.
    const bool statistics = !arguments.empty() && arguments[0] == "--statistics";
    if (statistics)
        arguments = arguments.subspan(1);
    if (arguments.size() != 1)
        return fail("usage: velmora-cli info [--statistics] FILE");
    const std::string& file = arguments[0];
    if (statistics)
        return run_reporting_failures([&] { print_statistics(file); }, file);
    // The lower-case extension selects the reader and, below, the .vlm and .psd branches.
    const std::string ext = lower_extension(file);
    return run_reporting_failures(
        [&] {
            // The error code is taken so that a failing size query does not throw here; whatever
            // value file_size returns on failure is printed as is.
            std::error_code ignored;
            const auto bytes = std::filesystem::file_size(file, ignored);
            std::printf("file: %s\nbytes: %llu\n", file.c_str(), static_cast<unsigned long long>(bytes));
            // A format counts as layered only when the table lists it with a document reader;
            // unknown extensions go straight to the flat route.
            const tfile_format* format = find_file_format(ext);
            bool layered = format && format->read_document;
            if (layered) {
                tdocument doc = create_document(file);
                // Layered files are listed from their records alone, however large their layers.
                tvlm_sizes outline;
                try {
                    // .vlm returns its outline; for .psd a false from read_psd_outline is raised
                    // as a signature error; any other layered format is read through its own
                    // reader with no outline, so size_of falls back to raster sizes.
                    if (ext == ".vlm")
                        outline = read_vlm_outline(doc, file);
                    else if (ext == ".psd" && !read_psd_outline(doc, file, outline,
                                                                {translate("@ch_background"), translate("@ch_layer")}))
                        throw velmora_error("@ch_sign_incorrect", file);
                    else if (ext != ".psd")
                        format->read_document(doc, file, nullptr);
                } catch (const velmora_error& e) {
                    // Only the unreadable-layers error is absorbed; every other error propagates
                    // to run_reporting_failures.
                    if (e.key() != layers_unreadable_key)
                        throw;
                    // As the editor does: the flattened picture when the layers cannot be read.
                    std::printf("layers: unreadable (%s)\n", e.detail().c_str());
                    // Clearing layered sends the same file down the flat-picture route below.
                    layered = false;
                }
                if (layered) {
                    // The reported image size is that of the first layer's raster.
                    const tvlm_size size = size_of(doc.layers.front()->bitmap, outline);
                    std::printf("kind: layered image\nsize: %d x %d\n", size.width, size.height);
                    print_layers(doc, outline);
                    if (ext == ".vlm")
                        print_vlm_extras(doc, outline);
                    else if (ext == ".psd")
                        print_psd_differences(file);
                }
            }
            if (!layered) {
                // Pixels are read only when the header leaves transparency open.
                std::optional<tvlm_size> size = read_opaque_picture_size(file, ext);
                bool transparency = false;
                if (!size) {
                    const Tfbitmap picture = decode_picture(tfile_view(file).bytes(), ext);
                    size = tvlm_size{picture.width(), picture.height()};
                    transparency = has_transparency(picture);
                }
                std::printf("kind: flat image\nsize: %d x %d\ntransparency: %s\n", size->width, size->height,
                            transparency ? "yes" : "no");
            }
        },
        file);
}

} // namespace velmora::cli
