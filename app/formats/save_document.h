#pragma once

#include <QString>

class QWidget;

namespace velmora {

class image_window;

// Asks before a layered document is flattened into a file of format `name`
// ("PNG"), unless the user chose not to be asked again; true to go on.
bool confirm_flat_save(const QString& name, QWidget* parent);

// Writes the image's document to `file` by its extension: with its layers to
// .vlm (asking its options when `interactive`) and .psd, flattened to every
// other format after confirm_flat_save, with the stored export settings;
// the document then shows what the flat file holds, with a fresh history.
// False, writing nothing and changing nothing, for an unknown extension,
// a cancelled question or a failure, which is reported over `parent`.
bool save_document(image_window& image, const QString& file, bool interactive, QWidget* parent);

} // namespace velmora
