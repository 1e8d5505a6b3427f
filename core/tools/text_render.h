#pragma once

#include "core/document/resample.h"
#include "core/document/tfbitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What the text tool draws: one line of text in a font, at a size in points
// (96 dots per inch), turned by `angle` degrees counter-clockwise.
struct ttext_style {
    std::string text;
    std::string font_name;
    std::int32_t size = 40;
    std::int32_t angle = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
};

// The text's coverage, 0 (background) to 255 (letter), and the family that
// drew it when the one asked for is not installed (empty otherwise).
struct ttext_coverage {
    tgrey_plane grey;
    std::string replacement_font;
};

// The families of the installed fonts, sorted, each once: the font list of
// the text tool.
std::vector<std::string> installed_font_families();

// Draws the text white on black at twice its size without smoothing, turned
// into the box that holds the rotated line, then halves it with the
// resampler (Bell above size 12, Mitchell otherwise). An empty text gives an
// empty plane. Throws std::runtime_error when no font at all can be loaded.
ttext_coverage render_text(const ttext_style& style);
// The family that draws the style's text when its font is not installed;
// empty when it is (or when no font is asked for).
std::string replacement_font(const ttext_style& style);

// Layer pixels from a coverage: alpha is the coverage (its complement when
// `invert`), blue, green and red are the colour's.
Tfbitmap text_pixels(const tgrey_plane& coverage, TColor colour, bool invert);

} // namespace velmora
