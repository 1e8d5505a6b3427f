#pragma once

#include "core/shell/new_image.h"

#include <cstdint>

namespace velmora {

// The Print Size dialog's arithmetic: printed lengths (centimetres or inches),
// resolutions and where the picture falls on the page.

// A length or a resolution shown in another unit of its list.
double convert_length(double length, tsize_unit from, tsize_unit to);
double convert_resolution(double resolution, tresolution_unit from, tresolution_unit to);

// The printed length of `pixels` at `resolution`, in `unit`.
double printed_length(std::int32_t pixels, double resolution, tresolution_unit resolution_unit, tsize_unit unit);
// The resolution that prints `pixels` over `length`.
double resolution_for_length(std::int32_t pixels, double length, tsize_unit unit, tresolution_unit resolution_unit);

// The printable area of the page in printer pixels, and the printer's
// logical pixels per inch.
struct tprint_page {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double dpi_x = 0;
    double dpi_y = 0;
};

// The picture on the page, in printer pixels: printed at the document's
// resolution, centred on the printable area.
struct tprint_placement {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool within_page = true;
};

tprint_placement place_on_page(std::int32_t image_width, std::int32_t image_height, double pixels_per_inch,
                               const tprint_page& page);

// A length of the page as the preview shows it at `zoom_percent`.
std::int32_t preview_length(std::int32_t length, std::int32_t zoom_percent);

} // namespace velmora
