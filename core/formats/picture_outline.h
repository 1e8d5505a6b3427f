#pragma once

#include "core/formats/vlm_format.h"

#include <optional>
#include <string>

namespace velmora {

class Tfbitmap;

// Whether a pixel is less than opaque.
bool has_transparency(const Tfbitmap& picture);

// The size of a flat picture whose header shows that it holds no
// transparency, from the header alone: PNG, JPEG, BMP, TIFF, TGA and PCX
// files, of the format the lower-cased `extension` names. None when the file
// can carry transparency, is of another format, or its header does not
// settle the question: only its pixels tell then. Only the pages of the file
// that are read come into memory.
std::optional<tvlm_size> read_opaque_picture_size(const std::string& file_name, const std::string& extension);

} // namespace velmora
