#pragma once

#include "core/document/document.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class QWidget;

namespace velmora {

class image_window;

// Asks before a layered document is flattened into a file of format `name`
// ("PNG"), unless the user chose not to be asked again; true to go on.
bool confirm_flat_save(const QString& name, QWidget* parent);

// Writes the image's document to `file` by its extension: with its layers to
// .vlm (asking its options when `interactive`) and .psd, flattened to every
// other format after confirm_flat_save, with the stored export settings
// (a PNG first switches to or from the exact palette by its colours; when
// `interactive`, JPEG, PNG and GIF ask theirs in a compression preview);
// the document then shows what the flat file holds, with a fresh history.
// False, writing nothing and changing nothing, for an unknown extension,
// a cancelled question or a failure, which is reported over `parent`.
bool save_document(image_window& image, const QString& file, bool interactive, QWidget* parent);

// The save dialog of Save As and the exports: `title`, `filter` (entries
// separated by ";;"), the initial folder the last Save As used, the
// document's name without extension; a name typed without an extension
// takes the chosen filter's first. Empty when cancelled.
QString ask_save_file(const tdocument& doc, const QString& title, const QString& filter, QWidget* parent);

// File > Export: asks for a file of `filter` ("GIF (*.gif)") under the
// catalogue title `title_key`, then writes the flattened document as `build`
// encodes it. Nothing else changes: no recent file, no stored folder, the
// document as modified as it was. False when cancelled or refused (reported).
using tpicture_encoder = std::vector<std::uint8_t> (*)(const Tfbitmap& picture);
bool export_picture(const image_window& image, std::string_view title_key, const QString& filter,
                    tpicture_encoder encode, QWidget* parent);

} // namespace velmora
