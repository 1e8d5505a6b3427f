#pragma once

#include "core/document/tfbitmap.h"
#include "core/formats/output_formats.h"

#include <cstdint>
#include <vector>

namespace velmora {

// What Save for the Web recommends for a flattened document.
struct tweb_recommendation {
    enum class tformat : std::uint8_t { png, jpeg };
    tformat format = tformat::png;
    tpng_settings png;                   // the PNG page's settings from now on
    std::vector<std::uint8_t> png_file;  // the files compared; both empty when
    std::vector<std::uint8_t> jpeg_file; // the colours alone decided
};

// A picture of at most 256 `colours` takes PNG with its exact palette and
// nothing is encoded. Any other compares PNG in true colours with the JPEG of
// `jpeg` (progressive and all): the smaller file wins, the JPEG on a tie.
// `png` keeps its dither mode.
tweb_recommendation recommend_web_format(const Tfbitmap& flat, std::uint64_t colours, tpng_settings png,
                                         const tjpeg_settings& jpeg);

} // namespace velmora
