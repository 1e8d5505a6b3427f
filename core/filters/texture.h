#pragma once

#include "core/document/document.h"

#include <cstdint>

namespace velmora {

// Lines of one colour at a fixed spacing; a line that would not fit
// completely above the bottom edge is left out, vertical lines are clipped
// at the right edge.
struct tgrid {
    TColor colour = 0;
    bool horizontal = true;
    std::int32_t horizontal_size = 1;
    std::int32_t horizontal_spacing = 2;
    bool vertical = false;
    std::int32_t vertical_size = 1;
    std::int32_t vertical_spacing = 2;
};

// The grid over the whole target, counted from its top-left pixel.
void draw_grid(Tfbitmap& target, const tgrid& grid, bool with_alpha);
// The grid over the part of a target placed at (left, top) under the
// selection's raster, counted in document coordinates, each pixel mixed by
// its coverage.
void draw_grid_in_selection(Tfbitmap& target, std::int32_t left, std::int32_t top, const tselection& selection,
                            const tgrid& grid, bool with_alpha);

// A cloud texture between the two colours over the whole target: noise on a
// map of about 1/1024 of the pixels, resampled to three sizes and mixed
// with the smaller two mirrored in tiles.
void render_clouds(Tfbitmap& target, TColor foreground, TColor background, bool with_alpha, std::uint32_t seed);

struct tscatter {
    std::int32_t count = 100000;
    std::int32_t min_width = 1;
    std::int32_t min_height = 1;
    std::int32_t max_width = 2;
    std::int32_t max_height = 2;
    TColor colour_min = 0xE2E2E2;
    TColor colour_max = 0;
    TColor background = 0xFFFFFF;
    bool noise_inside = false;
    std::uint32_t seed = 0;
};

// Fills the work area (the target, or its part under the selection, mixed
// by coverage) with the background colour, then draws `count` rectangles of
// random size, place and colour between the two colours.
void scatter_rectangles(Tfbitmap& target, std::int32_t left, std::int32_t top, const tselection* selection,
                        const tscatter& settings, bool with_alpha);

// The 128 x 128 grey weave the canvas filter lays over a picture.
Tfbitmap canvas_texture(std::uint32_t seed);
// Adds round(texel * depth / 4) to blue, green and red (depth 0 counts as
// 1), the texture tiled in one of four directions (0..3: as it is, mirrored,
// turned, turned and mirrored); alpha stays.
void apply_canvas(const Tfbitmap& texture, Tfbitmap& bitmap, std::int32_t depth, std::int32_t direction);

} // namespace velmora
