#pragma once

#include "core/document/document.h"
#include "core/formats/load_picture.h"
#include "core/formats/picture_writers.h"
#include "core/formats/psd_import.h"
#include "core/formats/vlm_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What a layered file's layers show: the file's own layers, or the flattened
// picture the file stores beside them.
enum class topen_as : std::uint8_t { layers, stored_picture };

// Opens a file as a document, the reader chosen by the lower-cased
// extension in the table of file formats: the layers of .vlm and .psd files,
// one opaque background for every flat picture. A PSD whose layers cannot be read falls back to its
// flattened image. The document is named after the file and is not
// modified. Throws velmora_error with the reader's message key.
tdocument open_document_file(const std::string& file_name, const tload_options& options = {},
                             topen_as as = topen_as::layers);

// What the layers of a PSD file cannot show as its author saw them, when the
// file stores the flattened picture that shows it; nothing otherwise.
std::vector<tpsd_difference> differences_from_stored_picture(const std::string& file_name);

// Whether a file of this name can be written (.vlm, .psd or a flat format).
bool document_writer_known(const std::string& file_name);

// Refuses with velmora_error("@ch_error") a picture larger than files of this
// name hold, before any work is spent on it.
void check_writable_size(const std::string& file_name, std::int32_t width, std::int32_t height);

// Whether saving to a file of this name flattens the document into a
// picture the program reads back: every flat format but the HTML table and
// the icon, which leave the document as it is.
bool saves_flattened(const std::string& file_name);

// After a flat save the document shows what the file holds: its background
// takes the re-read picture, made opaque, and is the only and current layer.
// Throws velmora_error like load_picture, the document then unchanged.
void show_saved_picture(tdocument& doc, const std::string& file_name, const tload_options& options = {});

// Writes the document by the lower-cased extension: with its layers to .vlm
// and .psd, flattened to every other format. The document is not changed.
void save_document_file(const tdocument& doc, const std::string& file_name, const tflat_settings& flat = {},
                        const tvlm_write_options& vlm = {});

} // namespace velmora
