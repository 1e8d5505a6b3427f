/*
 * Picks how a file opens or saves from the format table entry for its lower-cased extension.
 * Opening as layers tries the format's document reader first. When that reader throws the
 * layers_unreadable_key error, a fresh document gets the file as a flattened background picture;
 * any other error propagates. Saving uses the document writer when there is one, otherwise it
 * writes a single flat picture. The remaining helpers answer questions the save path asks: whether
 * a writer exists, whether the size fits, and whether saving flattens, in which case
 * show_saved_picture replaces the layers with what was written.
 */
#include "core/formats/open_document.h"

#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/shell/catalogue.h"

#include <algorithm>

namespace velmora {

tdocument open_document_file(const std::string& file_name, const tload_options& options, topen_as as)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    if (format && format->read_document && as == topen_as::layers) {
        tdocument doc = create_document(file_name);
        try {
            format->read_document(doc, file_name, options.report);
            doc.modified = 0;
            return doc;
        } catch (const velmora_error& error) {
            if (error.key() != layers_unreadable_key)
                throw;
        }
    }
    // A new document is created here so that nothing a failed read_document left in the first one
    // is carried over.
    tdocument doc = create_document(file_name);
    add_background(doc, load_picture(file_name, options), translate("@ch_background"));
    return doc;
}

std::vector<tpsd_difference> differences_from_stored_picture(const std::string& file_name)
{
    if (lower_extension(file_name) != ".psd")
        return {};
    // The PSD is paged on demand, so only the parts read_psd_features touches need to be loaded.
    tpsd_features features = read_psd_features(tfile_view(file_name, tfile_view::tpaging::on_demand).bytes());
    // Gives no differences when the PSD stores no composite picture to compare against.
    return features.stored_picture ? std::move(features.differences) : std::vector<tpsd_difference>{};
}

bool document_writer_known(const std::string& file_name)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    return format && (format->write_document || format->write_picture);
}

void check_writable_size(const std::string& file_name, std::int32_t width, std::int32_t height)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    // A largest_side of zero or less means the format has no size limit.
    if (format && format->largest_side > 0 && std::max(width, height) > format->largest_side)
        throw velmora_error("@ch_error", std::string(format->dialog_caption) + " files hold at most " +
                                             std::to_string(format->largest_side) + " pixels a side");
}

bool saves_flattened(const std::string& file_name)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    return format && !format->write_document && format->write_picture && format->read_picture &&
           format->shows_saved_picture;
}

void show_saved_picture(tdocument& doc, const std::string& file_name, const tload_options& options)
{
    Tfbitmap picture = load_picture(file_name, options);
    make_opaque(picture);
    // Keeps only the first layer, which then takes the picture read back from the saved file, with
    // its offset and mask cleared.
    doc.layers.resize(1);
    tcalque& background = *doc.layers.front();
    background.bitmap = std::move(picture);
    background.left = background.top = 0;
    background.mask.reset();
    background.mask_enabled = 0;
    doc.mask_editing = 0;
    set_current_layer(doc, 0);
}

void save_document_file(const tdocument& doc, const std::string& file_name, const tflat_settings& flat,
                        const tvlm_write_options& vlm)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    if (format && format->write_document)
        format->write_document(doc, file_name, vlm);
    else if (const Tfbitmap* background = flat_background(doc))
        write_picture_file(*background, file_name, flat);
    else
        write_picture_file(flatten_image(doc), file_name, flat);
}

} // namespace velmora
