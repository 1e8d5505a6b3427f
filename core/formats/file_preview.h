#pragma once

#include "core/document/tfbitmap.h"
#include "core/formats/vlm_format.h"

#include <cstdint>
#include <string>

namespace velmora {

// What the Open dialog's preview panel shows of a file.
struct tfile_preview {
    Tfbitmap picture;          // a native file's stored thumbnail, every other file's picture
    bool has_thumbnail = true; // false: a native file without one, `picture` its placeholder
    tvlm_size size;            // of the image, not of the thumbnail
    std::string kind_key;      // "@ch_layered_image" or "@ch_flat_image"
};

// Native files give their thumbnail and the size in their header, every
// other file its picture through load_picture (a PSD file its flattened
// image). Throws velmora_error like the readers.
tfile_preview read_file_preview(const std::string& file_name);

// "Size: 1023 bytes", "Size: 1 Kb", "Size: 2 Mb": whole bytes below 1024,
// rounded kilobytes below a megabyte, rounded megabytes from there.
std::string file_size_text(std::uint64_t bytes);
// "640 * 480 pixels".
std::string pixel_size_text(tvlm_size size);

// The size the preview is drawn at in an area: its own when it is smaller
// both ways, else scaled to the area's width when wider than high, to its
// height otherwise.
tvlm_size preview_size(tvlm_size picture, tvlm_size area);

} // namespace velmora
