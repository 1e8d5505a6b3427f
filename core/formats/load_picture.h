#pragma once

#include "core/document/tfbitmap.h"

#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// What a reader could not read of a damaged file. Readers that can show the
// part of a picture before the damage return that part and say here what is
// missing; without a report to fill they refuse the file instead.
struct tload_report {
    std::string missing; // empty while the file reads whole: "rows 121 to 360 of 360"
};

struct tload_options {
    // The "jpeg" / "lissage" preference: block smoothing of progressive JPEG files.
    bool jpeg_smoothing = true;
    tload_report* report = nullptr;
};

// Reads a flat picture, the reader chosen by the lower-cased extension alone
// in the table of file formats, and draws it onto white: the colours of
// transparent pixels are no part of the picture, and an opened file shows
// what its author saw. TIFF files that the general reader refuses go to our
// own reader.
// Throws velmora_error with "@ch_error_file_format_unknown" for an extension
// of no known format, "@ch_file_unavailable" when the file cannot be read and
// "@ch_could_not_parse_the_file" when its contents cannot be decoded or its
// format has no picture reader.
Tfbitmap load_picture(const std::string& file_name, const tload_options& options = {});
// A file already in memory, `extension` lower-cased with its dot (".jpg"),
// decoded with the transparency it carries: what a picture pasted or dropped
// by another program gives.
Tfbitmap decode_picture(std::span<const std::uint8_t> data, const std::string& extension,
                        const tload_options& options = {});

} // namespace velmora
