/*
 * Converts print sizes between centimetres and inches and resolutions between per-inch and
 * per-centimetre, always by way of inches. It also places a picture centred on a printer page.
 * Printed length and resolution are inverses of each other through the pixel count. place_on_page
 * scales image pixels by the printer's dots per inch over the document's pixels per inch, rounding
 * half to even.
 */
#include "core/shell/print_layout.h"

#include "core/document/rounding.h"

namespace velmora {

namespace {

constexpr double cm_per_inch = 2.54;

double in_inches(double length, tsize_unit unit)
{
    return unit == tsize_unit::centimetres ? length / cm_per_inch : length;
}

double from_inches(double inches, tsize_unit unit)
{
    return unit == tsize_unit::centimetres ? inches * cm_per_inch : inches;
}

std::int32_t rounded(long double value)
{
    return std::int32_t(round_half_even(value));
}

} // namespace

double convert_length(double length, tsize_unit from, tsize_unit to)
{
    // Equal units return the length untouched, so an inch value never goes through a divide and
    // multiply by 2.54.
    return from == to ? length : from_inches(in_inches(length, from), to);
}

double convert_resolution(double resolution, tresolution_unit from, tresolution_unit to)
{
    if (from == to)
        return resolution;
    // One per inch is 2.54 per centimetre's worth: 300 per inch becomes about 118.11 per
    // centimetre, and back.
    return to == tresolution_unit::per_centimetre ? resolution / cm_per_inch : resolution * cm_per_inch;
}

double printed_length(std::int32_t pixels, double resolution, tresolution_unit resolution_unit, tsize_unit unit)
{
    // The length is worked out in inches first: 600 pixels at 300 per inch prints 2 inches, shown
    // as 5.08 cm.
    return from_inches(pixels / pixels_per_inch(resolution, resolution_unit), unit);
}

double resolution_for_length(std::int32_t pixels, double length, tsize_unit unit, tresolution_unit resolution_unit)
{
    // The inverse of printed_length: 600 pixels over 5.08 cm is 600 over 2 inches, 300 per inch,
    // then given in the requested unit.
    return convert_resolution(pixels / in_inches(length, unit), tresolution_unit::per_inch, resolution_unit);
}

tprint_placement place_on_page(std::int32_t image_width, std::int32_t image_height, double pixels_per_inch,
                               const tprint_page& page)
{
    tprint_placement p;
    // A 1000-pixel image at 100 per inch on a 600 dpi printer spans 6000 printer pixels.
    p.width = rounded((long double)image_width * page.dpi_x / pixels_per_inch);
    p.height = rounded((long double)image_height * page.dpi_y / pixels_per_inch);
    // Integer halving centres the picture; one larger than the page gets a negative offset, which
    // within_page reports as false.
    p.left = (page.width - p.width) / 2;
    p.top = (page.height - p.height) / 2;
    p.within_page = p.left >= 0 && p.top >= 0 && p.left + p.width <= page.width && p.top + p.height <= page.height;
    return p;
}

std::int32_t preview_length(std::int32_t length, std::int32_t zoom_percent)
{
    // In whole percent, so that a tenth of 25 is the half it looks like.
    return rounded((long double)length * zoom_percent / 100);
}

} // namespace velmora
