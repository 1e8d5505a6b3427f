#pragma once

#include "core/document/document.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The colour window's modes, numbered as "color window model" / "id" stores them.
enum class tchooser_mode : std::int32_t { rgb = 1, hsb_sliders = 2, palette = 3, hsb_triangle = 4, greyscale = 5 };

inline constexpr tchooser_mode default_chooser_mode = tchooser_mode::hsb_triangle;
// A stored id outside 1..5 gives the default mode.
tchooser_mode chooser_mode_from_id(std::int32_t id);
bool is_hsb_mode(tchooser_mode mode);

// Slider strips (RGB, HSB sliders, greyscale): 93 x 14, column x standing for
// the value 3x - 12 and, on a hue strip, for the hue round((x - 4) * 4.235).
inline constexpr std::int32_t strip_width = 93;
inline constexpr std::int32_t strip_height = 14;
std::int32_t strip_value_at(std::int32_t x);
std::int32_t strip_hue_at(std::int32_t x);
// Where a strip's marker is centred.
std::int32_t strip_marker_x(std::int32_t value);
std::int32_t strip_hue_marker_x(std::int32_t hue);

// The triangle mode's hue column (14 x 93, row y standing for the hue
// round((y - 4) * 4.235)) and its triangle (87 x 87).
inline constexpr std::int32_t hue_column_width = 14;
inline constexpr std::int32_t hue_column_height = 93;
inline constexpr std::int32_t triangle_side = 87;
std::int32_t hue_column_hue_at(std::int32_t y);
std::int32_t hue_column_marker_y(std::int32_t hue);
// The triangle's pixel (x, y) for a hue; (x, y) must lie in the triangle.
TColor triangle_colour(std::int32_t hue, std::int32_t x, std::int32_t y);
// The triangle pixel nearest to a point.
tpoint clamp_to_triangle(tpoint point);
// Where the marker of a saturation and value sits.
tpoint triangle_marker(std::int32_t saturation, std::int32_t value);

// The colour window's state: its mode, its three edit boxes (R G B, H S V or
// the grey level K in the first) and the preview colour. The window shows it;
// every change that computes a new foreground colour returns it.
class tcolour_chooser {
public:
    tchooser_mode mode() const { return mode_; }
    // 0..255, or 0..360 for a hue box.
    const std::array<std::int32_t, 3>& boxes() const { return boxes_; }
    TColor preview() const { return preview_; }
    tpoint marker() const { return marker_; }
    // The largest value box `index` takes in the current mode.
    std::int32_t box_limit(std::size_t index) const;

    // Shows a colour in the boxes of the current mode without changing it
    // (sync_chooser).
    void show(TColor colour);
    // Converts the preview colour into the new mode's boxes; greyscale turns
    // it grey, which becomes the foreground colour.
    std::optional<TColor> set_mode(tchooser_mode mode);
    // A value typed into a box, clamped to its range; the new foreground.
    TColor set_box(std::size_t index, std::int32_t value);
    // A press or drag at column x of slider strip `index`; the new foreground.
    TColor press_strip(std::size_t index, std::int32_t x);
    // A press or drag at row y of the hue column: the foreground becomes the
    // triangle's pixel under the marker for the new hue.
    TColor press_hue_column(std::int32_t y);
    // A press or drag at a point of the triangle: its pixel.
    TColor press_triangle(tpoint point);

private:
    TColor box_colour() const;
    TColor take(TColor colour);

    tchooser_mode mode_ = default_chooser_mode;
    std::array<std::int32_t, 3> boxes_{};
    TColor preview_ = 0;
    tpoint marker_{0, 1}; // the top row's left pixel
};

// The pictures the window shows, on the interface's face colour.
Tfbitmap slider_strip(const tcolour_chooser& chooser, std::size_t index, TColor face);
Tfbitmap hue_column(TColor face);
Tfbitmap hsb_triangle(std::int32_t hue, TColor face);

// The Color Picker dialog: a saturation/value square for one hue (258 x 258,
// pixel (x, y) at S = x - 1, V = 256 - y) and a hue strip (370 x 20).
inline constexpr std::int32_t picker_square_side = 258;
inline constexpr std::int32_t picker_strip_width = 370;
inline constexpr std::int32_t picker_strip_height = 20;
Tfbitmap picker_square(std::int32_t hue);
Tfbitmap picker_hue_strip(TColor face);
// The dialog's one colour with its H, S and V boxes. From typed R, G, B the
// colour is exactly what was typed and H, S, V show rgb_to_hsv of it; from
// H, S, V (each clamped) it is hsv_to_rgb of them.
struct tpicker_colour {
    std::int32_t hue = 0;
    std::int32_t saturation = 0;
    std::int32_t value = 0;
    TColor colour = 0;
};
tpicker_colour picker_from_rgb(TColor colour);
tpicker_colour picker_from_hsv(std::int32_t hue, std::int32_t saturation, std::int32_t value);
// Saturation and value of a press on the square, hue of a press on the strip.
std::array<std::int32_t, 2> picker_square_pick(tpoint point);
std::int32_t picker_strip_pick(std::int32_t x);


} // namespace velmora
