#pragma once

#include "core/document/tfbitmap.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The colour window's swatches: one pixel of the bitmap per cell of the grid,
// read in rows from the top left; the first `used` cells hold swatches, the
// rest (only ever in the last row) are free.
struct tswatch_palette {
    Tfbitmap bitmap;
    std::int32_t used = 0;

    std::int32_t columns() const { return bitmap.width(); }
    std::int32_t rows() const { return bitmap.height(); }
    TColor colour(std::int32_t column, std::int32_t row) const;
};

// The palette the program ships with (16 x 8, 122 swatches).
tswatch_palette default_swatch_palette();
// Rows of RRGGBB colours, one row per line; '#' starts a comment line.
// Throws velmora_error("@ch_read_error") on anything else.
tswatch_palette parse_swatch_rows(std::string_view text);

// Puts `colour` into the first free cell, or into column 0 of a new last row
// when every cell is used.
void add_swatch(tswatch_palette& palette, TColor colour);

// Palette files are BMP files, one pixel per swatch, every pixel a used one.
// Reading throws velmora_error("@ch_read_error") for a file that is no BMP
// we can read and "@ch_file_unavailable" for one that cannot be opened.
tswatch_palette read_swatch_palette(const std::string& file_name);
void write_swatch_palette(const tswatch_palette& palette, const std::string& file_name);

} // namespace velmora
