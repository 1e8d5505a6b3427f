#pragma once

#include "core/document/document.h"
#include "core/tools/coverage_rows.h"
#include "core/tools/paint_rounding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace velmora {

// The pencil's and the line tool's drawing target: a raster placed at (left,
// top) in the document, the paint colour and the selection that limits and
// weights it (null for none).
struct tline_target {
    Tfbitmap* bitmap = nullptr;
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool alpha_allowed = true;
    trgb colour;
    const tselection* selection = nullptr;
};

// One channel v moved toward `colour` by s (0..1), rounded.
inline std::uint8_t mix_channel(std::uint8_t v, float colour, float s)
{
    return round_channel(float(v) + (colour - float(v)) * s);
}

// Intensity of the anti-aliased line's pixels: entry i = (i / 255)^1.2.
const std::array<float, 256>& wu_gamma();

// Moves target-local pixel (x, y) toward the colour by `strength` 0..1 (times
// the selection's weight there); nothing outside the target or the selection.
void plot_pixel(const tline_target& target, std::int32_t x, std::int32_t y, float strength);

// An aliased line between two document points, both ends included. Only
// the pixels inside the target (and the selection's raster) are painted; the
// line keeps its slope wherever its ends lie.
void plain_line(const tline_target& target, float intensity, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                std::int32_t y1);

// An anti-aliased line between two document points with a 16-bit error
// accumulator; the end pixel is painted only with `include_end`.
void wu_line(const tline_target& target, float intensity, bool include_end, std::int32_t x0, std::int32_t y0,
             std::int32_t x1, std::int32_t y1);

// A vertex of the shapes' polygons, in document pixels.
struct tpointf {
    float x = 0;
    float y = 0;
    friend bool operator==(const tpointf&, const tpointf&) = default;
};

// The shapes' and plain_line's pixel rule at document pixel (x, y): a
// transparent pixel takes the colour itself, the others move toward it by
// `strength` (times the selection's weight); alpha grows when allowed.
void paint_point(const tline_target& target, std::int32_t x, std::int32_t y, float strength);

// How strongly a coverage (grey) of 0..255 paints at opacity o.
inline float coverage_strength(float opacity, std::uint8_t grey)
{
    return opacity * float(grey) / 255;
}

// Paints rows of coverage with paint_point's rule, its row kernel chosen once.
class tcoverage_painter {
public:
    tcoverage_painter(const tline_target& target, float opacity, tkernel_set set = tkernel_set::best);

    // Document pixels (x, y) to (x + count - 1, y): pixel i at the strength of
    // coverage grey[i] (none where it is 0), or each at the opacity itself
    // when grey is null; only those inside the target and the selection's raster.
    void paint(std::int32_t x, std::int32_t y, const std::uint8_t* grey, std::int32_t count) const;

private:
    tline_target target_;
    float opacity_;
    tcoverage_paint paint_;
    tcoverage_row_painter row_painter_;
};

// Even-odd scan-line fill with the vertices rounded to whole pixels: a row
// crosses the edges that start at or above it and end below it; each pair of
// crossings paints its columns, both ends included.
void fill_polygon(const tline_target& target, float opacity, std::span<const tpointf> points);

// Receives one row of coverage: document pixels (x, y) to (x + count - 1, y).
using tcoverage_rows =
    std::function<void(std::int32_t y, std::int32_t x, const std::uint8_t* coverage, std::int32_t count)>;

// The even-odd coverage of a polygon with 16 x 16 samples per pixel, centred
// on the pixel: 255 * samples inside / 256, for the rows and columns of the
// polygon's box within `clip` (document pixels), each row once, top to bottom.
void polygon_coverage(std::span<const tpointf> points, const trect& clip, const tcoverage_rows& rows);

// Paints the polygon's coverage: a pixel's strength is the opacity times the
// share of its samples inside.
void fill_polygon_aa(const tline_target& target, float opacity, std::span<const tpointf> points);

} // namespace velmora
