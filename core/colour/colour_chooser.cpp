/*
 * Turns the colour window's pixel positions into colour values and back, keeps its editable state,
 * and draws its pictures. Strip columns, hue-column rows and triangle pixels map to hue,
 * saturation, value or channel levels through small linear formulas, and the inverse formulas
 * place the markers. tcolour_chooser holds the mode, the three boxes, the triangle marker and the
 * preview; each press or typed value updates the boxes, derives a colour and stores it as the
 * preview through take. The drawing functions read that state only through the public accessors,
 * and the Color Picker helpers are stateless conversions and clamps.
 */
#include "core/colour/colour_chooser.h"

#include "core/document/rounding.h"
#include "core/filters/colour_adjust.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velmora {

namespace {

// Integer division: 43. Rows up to 43 widen by two pixels per row; rows below narrow again.
constexpr std::int32_t triangle_half = triangle_side / 2;
// The hue scales of the strips and the column: 85 pixels for 360 degrees.
constexpr long double pixels_to_hue = 4.235L;

// Every position conversion goes through round_half_even, so ties round the same way throughout.
std::int32_t rounded(long double value)
{
    return std::int32_t(round_half_even(value));
}

TColor to_colour(const trgb& rgb)
{
    return make_color(rgb.red, rgb.green, rgb.blue);
}

TColor hsv_colour(std::int32_t hue, std::int32_t saturation, std::int32_t value)
{
    return to_colour(hsv_to_rgb(hue, saturation, value));
}

// A raster of one opaque colour.
Tfbitmap filled(std::int32_t width, std::int32_t height, TColor colour)
{
    Tfbitmap bitmap(width, height);
    bitmap.fill_pixels(0, 0, 0, 255);
    bitmap.fill(colour);
    return bitmap;
}

void set_pixel(Tfbitmap& bitmap, std::int32_t x, std::int32_t y, TColor colour)
{
    const trgb rgb = split_color(colour);
    // Only the three colour bytes are written; the fourth byte keeps what filled set.
    std::uint8_t* p = bitmap.pixel(x, y);
    p[red_byte] = rgb.red;
    p[green_byte] = rgb.green;
    p[blue_byte] = rgb.blue;
}

// A one-pixel black outline round `rect` (right and bottom exclusive).
void draw_frame(Tfbitmap& bitmap, const trect& rect)
{
    // Top row, bottom row, left column, right column; the corners are painted twice.
    bitmap.fill_rect({rect.left, rect.top, rect.right, rect.top + 1}, 0);
    bitmap.fill_rect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, 0);
    bitmap.fill_rect({rect.left, rect.top, rect.left + 1, rect.bottom}, 0);
    bitmap.fill_rect({rect.right - 1, rect.top, rect.right, rect.bottom}, 0);
}

// Row y of the triangle holds its pixels x = 0 .. length - 1.
std::int32_t triangle_row_length(std::int32_t y)
{
    // y = 1 gives 2, y = 43 and y = 44 both give 86, y = 86 gives 2; rows 0 and 87 give 0.
    return y <= triangle_half ? 2 * y : 2 * (triangle_side - y);
}

std::array<std::int32_t, 3> boxes_for(tchooser_mode mode, TColor colour)
{
    const trgb rgb = split_color(colour);
    switch (mode) {
    case tchooser_mode::rgb: return {rgb.red, rgb.green, rgb.blue};
    case tchooser_mode::hsb_sliders:
    case tchooser_mode::hsb_triangle: {
        const thsv hsv = rgb_to_hsv(rgb.red, rgb.green, rgb.blue);
        return {hsv.hue, hsv.saturation, hsv.value};
    }
    // Greyscale keeps the grey level K in the first box and zeroes the other two; palette mode
    // yields all zeros.
    case tchooser_mode::greyscale: return {split_color(grey_colour(colour)).red, 0, 0};
    case tchooser_mode::palette: break;
    }
    return {};
}

// The colour column x of a strip stands for.
TColor strip_colour(const tcolour_chooser& chooser, std::size_t index, std::int32_t x)
{
    const std::array<std::int32_t, 3>& boxes = chooser.boxes();
    // Over the drawn columns 4..88 the level runs from 0 to 252, so the uint8_t casts below are
    // exact there.
    const std::int32_t level = 3 * x - 12;
    switch (chooser.mode()) {
    case tchooser_mode::rgb: {
        std::array<std::int32_t, 3> rgb = boxes;
        rgb[index] = level;
        return make_color(std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2]));
    }
    case tchooser_mode::hsb_sliders:
        // The first HSB strip is a full-saturation, full-value hue ramp; the other two vary S or V
        // while keeping the other boxes.
        if (index == 0)
            return hsv_colour(rounded((x - 4) * pixels_to_hue), 255, 255);
        return index == 1 ? hsv_colour(boxes[0], level, boxes[2]) : hsv_colour(boxes[0], boxes[1], level);
    // Greyscale and any other mode draw a plain grey ramp.
    default: return make_color(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level));
    }
}

} // namespace

tchooser_mode chooser_mode_from_id(std::int32_t id)
{
    // Ids 1 to 5 match the enum's values and are cast directly.
    return id >= 1 && id <= 5 ? tchooser_mode(id) : default_chooser_mode;
}

bool is_hsb_mode(tchooser_mode mode)
{
    return mode == tchooser_mode::hsb_sliders || mode == tchooser_mode::hsb_triangle;
}

std::int32_t strip_value_at(std::int32_t x)
{
    // Clamped for presses outside the drawn columns: x = 3 gives 0, x = 90 would be 258 and gives
    // 255.
    return std::clamp(3 * x - 12, 0, 255);
}

std::int32_t strip_hue_at(std::int32_t x)
{
    return std::clamp(rounded((x - 4) * pixels_to_hue), 0, 360);
}

std::int32_t strip_marker_x(std::int32_t value)
{
    // Inverts 3x - 12: value 0 sits at column 4, value 255 at column 89.
    return rounded(value / 3.0L + 4);
}

std::int32_t strip_hue_marker_x(std::int32_t hue)
{
    // Hue 360 gives round(85.006 + 4) = 89.
    return rounded(hue / pixels_to_hue + 4);
}

std::int32_t hue_column_hue_at(std::int32_t y)
{
    return strip_hue_at(y);
}

std::int32_t hue_column_marker_y(std::int32_t hue)
{
    // Unlike the strip marker, the offset is 8 and is added after rounding: hue 0 gives 8, hue 180
    // gives round(42.50) + 8 = 51.
    return rounded(hue / pixels_to_hue) + 8;
}

TColor triangle_colour(std::int32_t hue, std::int32_t x, std::int32_t y)
{
    // The lower half's divisor gets a hair more so that its last row, one
    // pixel short of the point, still divides.
    const long double row = y <= triangle_half ? 2.0L * y : 2.0L * (triangle_side - y) + 0.0001L;
    return hsv_colour(hue, rounded(255.0L * x / row), 255 - rounded(255.0L * y / triangle_side));
}

tpoint clamp_to_triangle(tpoint point)
{
    // Rows 0 and 87 hold no pixel of the triangle.
    const std::int32_t y = std::clamp(point.y, 1, triangle_side - 1);
    // Example: (100, 0) becomes row 1, whose length is 2, so (1, 1).
    return {std::clamp(point.x, 0, triangle_row_length(y) - 1), y};
}

tpoint triangle_marker(std::int32_t saturation, std::int32_t value)
{
    // Inverts the value formula of triangle_colour: value 255 gives row 0 and value 0 gives row
    // 87, which the callers' clamp_to_triangle pulls into rows 1 and 86. mx uses the same row
    // widths to invert saturation.
    const std::int32_t my = rounded(triangle_side * (255.0L - value) / 255);
    const std::int32_t mx = my <= triangle_half
                                ? rounded(2.0L * my * saturation / 255)
                                : rounded(saturation / 255.0L * (2.0L * triangle_side - 2.0L * my + 0.0001L));
    return {mx, my};
}

std::int32_t tcolour_chooser::box_limit(std::size_t index) const
{
    // Only the first box of the two HSB modes holds a hue.
    return index == 0 && is_hsb_mode(mode_) ? 360 : 255;
}

void tcolour_chooser::show(TColor colour)
{
    preview_ = colour;
    // Palette mode leaves the boxes and the marker as they were; only the preview follows the
    // colour.
    if (mode_ == tchooser_mode::palette)
        return;
    boxes_ = boxes_for(mode_, colour);
    if (mode_ == tchooser_mode::hsb_triangle)
        marker_ = clamp_to_triangle(triangle_marker(boxes_[1], boxes_[2]));
}

std::optional<TColor> tcolour_chooser::set_mode(tchooser_mode mode)
{
    mode_ = mode;
    // Converts the current preview into the new mode's boxes. In greyscale the first box becomes
    // K, so box_colour gives (K, K, K), which becomes the preview and the returned foreground;
    // other modes return nothing, so the foreground is kept.
    show(preview_);
    if (mode != tchooser_mode::greyscale)
        return std::nullopt;
    return take(box_colour());
}

TColor tcolour_chooser::set_box(std::size_t index, std::int32_t value)
{
    // at() throws std::out_of_range for an index above 2. Values are clamped, so a hue of 400
    // becomes 360 and -5 becomes 0; the marker moves only when S or V changes.
    boxes_.at(index) = std::clamp(value, 0, box_limit(index));
    if (mode_ == tchooser_mode::hsb_triangle && index > 0)
        marker_ = clamp_to_triangle(triangle_marker(boxes_[1], boxes_[2]));
    return take(box_colour());
}

TColor tcolour_chooser::press_strip(std::size_t index, std::int32_t x)
{
    // Only the first strip in HSB sliders mode maps columns to hue; every other strip uses the 3x
    // - 12 level.
    const bool hue = index == 0 && mode_ == tchooser_mode::hsb_sliders;
    return set_box(index, hue ? strip_hue_at(x) : strip_value_at(x));
}

TColor tcolour_chooser::press_hue_column(std::int32_t y)
{
    // The marker stays put and the S and V boxes are not recomputed, so only the hue box and the
    // preview change.
    boxes_[0] = hue_column_hue_at(y);
    return take(triangle_colour(boxes_[0], marker_.x, marker_.y));
}

TColor tcolour_chooser::press_triangle(tpoint point)
{
    marker_ = clamp_to_triangle(point);
    const TColor colour = triangle_colour(boxes_[0], marker_.x, marker_.y);
    const trgb rgb = split_color(colour);
    // S and V are re-derived from the rounded RGB pixel rather than from the triangle formula, so
    // the boxes match the colour actually returned.
    const thsv hsv = rgb_to_hsv(rgb.red, rgb.green, rgb.blue);
    boxes_[1] = hsv.saturation;
    boxes_[2] = hsv.value;
    return take(colour);
}

TColor tcolour_chooser::box_colour() const
{
    // Boxes stay within their limits, so in RGB and greyscale modes the byte casts are exact.
    const auto byte = [this](std::size_t index) { return std::uint8_t(boxes_[index]); };
    switch (mode_) {
    case tchooser_mode::rgb: return make_color(byte(0), byte(1), byte(2));
    case tchooser_mode::hsb_sliders:
    case tchooser_mode::hsb_triangle: return hsv_colour(boxes_[0], boxes_[1], boxes_[2]);
    case tchooser_mode::greyscale: return make_color(byte(0), byte(0), byte(0));
    case tchooser_mode::palette: break;
    }
    // Palette mode has no boxes to read, so the preview stands.
    return preview_;
}

TColor tcolour_chooser::take(TColor colour)
{
    // Every colour a press or typed value yields passes through here, keeping the preview in step
    // with the returned foreground.
    preview_ = colour;
    return colour;
}

Tfbitmap slider_strip(const tcolour_chooser& chooser, std::size_t index, TColor face)
{
    Tfbitmap strip = filled(strip_width, strip_height, face);
    // The frame spans columns 3..89 and rows 4..13; the ramp fills columns 4..88, rows 5..12,
    // inside it.
    draw_frame(strip, {3, 4, 90, 14});
    for (std::int32_t x = 4; x <= 88; ++x)
        strip.fill_rect({x, 5, x + 1, 13}, strip_colour(chooser, index, x));
    return strip;
}

Tfbitmap hue_column(TColor face)
{
    Tfbitmap column = filled(hue_column_width, hue_column_height, face);
    // The strip's layout, transposed: rows 4..88 carry the hues.
    draw_frame(column, {4, 3, 14, 90});
    for (std::int32_t y = 4; y <= 88; ++y)
        column.fill_rect({5, y, 13, y + 1}, hsv_colour(hue_column_hue_at(y), 255, 255));
    return column;
}

Tfbitmap hsb_triangle(std::int32_t hue, TColor face)
{
    Tfbitmap triangle = filled(triangle_side, triangle_side, face);
    // Rows 1..86 are painted; row 0 and the pixels right of each row's length keep the face
    // colour.
    for (std::int32_t y = 1; y < triangle_side; ++y)
        for (std::int32_t x = 0; x < triangle_row_length(y); ++x)
            set_pixel(triangle, x, y, triangle_colour(hue, x, y));
    return triangle;
}

Tfbitmap picker_square(std::int32_t hue)
{
    Tfbitmap square = filled(picker_square_side, picker_square_side, 0);
    // The square starts black, leaving a one-pixel border round the 256 x 256 area at 1..256,
    // where x - 1 runs saturation 0..255 and 256 - y runs value 255..0.
    for (std::int32_t y = 1; y <= 256; ++y)
        for (std::int32_t x = 1; x <= 256; ++x)
            set_pixel(square, x, y, hsv_colour(hue, x - 1, 256 - y));
    return square;
}

Tfbitmap picker_hue_strip(TColor face)
{
    Tfbitmap strip = filled(picker_strip_width, picker_strip_height, face);
    // A black bar lies behind the ramp; column 5 gets hue round(1440 / 370) = 4 and column 364
    // gets round(353.19) = 353.
    strip.fill_rect({4, 4, 366, 16}, 0);
    for (std::int32_t x = 5; x <= 364; ++x)
        strip.fill_rect({x, 5, x + 1, 15}, hsv_colour(rounded((360.0L * x - 360) / 370), 255, 255));
    return strip;
}

tpicker_colour picker_from_rgb(TColor colour)
{
    const trgb rgb = split_color(colour);
    const thsv hsv = rgb_to_hsv(rgb.red, rgb.green, rgb.blue);
    return {hsv.hue, hsv.saturation, hsv.value, colour};
}

tpicker_colour picker_from_hsv(std::int32_t hue, std::int32_t saturation, std::int32_t value)
{
    // Clamping before conversion makes the returned boxes equal the inputs actually used.
    hue = std::clamp(hue, 0, 360);
    saturation = std::clamp(saturation, 0, 255);
    value = std::clamp(value, 0, 255);
    return {hue, saturation, value, hsv_colour(hue, saturation, value)};
}

std::array<std::int32_t, 2> picker_square_pick(tpoint point)
{
    // Example: (0, 300) gives S = 0, V = 0; (10, 1) gives S = 9, V = 255.
    return {std::clamp(point.x, 1, 256) - 1, 256 - std::clamp(point.y, 1, 256)};
}

std::int32_t picker_strip_pick(std::int32_t x)
{
    // x = 4 picks hue 0 and anything from 364 up picks 360.
    return std::clamp(x - 4, 0, 360);
}

} // namespace velmora
