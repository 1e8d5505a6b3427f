#pragma once

#include "core/document/tfbitmap.h"
#include "core/formats/output_formats.h"

#include <string>

namespace velmora {

// The settings every flat writer may need, as the preferences hold them.
struct tflat_settings {
    tjpeg_settings jpeg;
    tpng_settings png;
    tgif_settings gif;
};

// The settings as stored under "jpeg", "png" and "gif", each value kept
// within its range.
tflat_settings read_flat_settings();
// Store one format's settings under its section, as the option dialogs do.
void store_jpeg_settings(const tjpeg_settings& jpeg);
void store_png_settings(const tpng_settings& png);
void store_gif_settings(const tgif_settings& gif);

// Writes a flattened picture by the lower-cased extension of `file_name`, with
// the picture writer of its format in the table of file formats (JPEG, PNG and
// GIF with their settings, BMP at 32 bits, TIFF, PCX, TGA, the Windows icon).
// Throws velmora_error("@ch_error_file_format_unknown") for an extension
// without one and "@ch_error" when the file cannot be written.
void write_picture_file(const Tfbitmap& flat, const std::string& file_name, const tflat_settings& settings);

} // namespace velmora
