/*
 * Builds, grows, loads and saves swatch palettes whose storage is a bitmap with one pixel per
 * cell. A text palette is split into rows of hex colours and laid into a white bitmap as wide as
 * its longest row, with used counting the colours placed. add_swatch fills cells in reading order
 * from used and adds a row once every cell is taken, while BMP files are read and written whole,
 * with every pixel read counted as used.
 */
#include "core/colour/swatch_palette.h"

#include "core/colour/colour_chooser.h"
#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/shell/embedded_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

void put(Tfbitmap& bitmap, std::int32_t column, std::int32_t row, TColor colour)
{
    // Fills a rectangle one pixel in size.
    bitmap.fill_rect({column, row, column + 1, row + 1}, colour);
}

// Runs of spaces, tabs and carriage returns count as one separator, so no empty words come out.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string_view::npos) {
        // After the last word find_first_of gives npos, which min clamps to the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        found.push_back(line.substr(at, end - at));
        at = end;
    }
    return found;
}

} // namespace

TColor tswatch_palette::colour(std::int32_t column, std::int32_t row) const
{
    const std::uint8_t* p = bitmap.pixel(column, row);
    return make_color(p[red_byte], p[green_byte], p[blue_byte]);
}

tswatch_palette parse_swatch_rows(std::string_view text)
{
    std::vector<std::vector<TColor>> rows;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // The min keeps a last line without a newline from stepping past the end.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with('#'))
            continue;
        std::vector<TColor> row;
        for (const std::string_view word : words(line)) {
            const std::optional<TColor> colour = parse_hex_colour(word);
            if (!colour)
                throw velmora_error("@ch_read_error", "not a swatch colour: " + std::string(word));
            row.push_back(*colour);
        }
        // Lines without words are dropped and add no empty row.
        if (!row.empty())
            rows.push_back(std::move(row));
    }
    // The bitmap is as wide as the longest row; shorter rows leave white cells at their end.
    std::size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    if (columns == 0)
        throw velmora_error("@ch_read_error", "no swatches");
    check_raster_size(std::int64_t(columns), std::int64_t(rows.size()));
    tswatch_palette palette;
    palette.bitmap.set_size(std::int32_t(columns), std::int32_t(rows.size()));
    palette.bitmap.fill_pixels(255, 255, 255, 255);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            put(palette.bitmap, std::int32_t(x), std::int32_t(y), rows[y][x]);
            ++palette.used;
        }
    return palette;
}

tswatch_palette default_swatch_palette()
{
    // Parsed once on the first call; each call returns a copy that callers may change.
    static const tswatch_palette palette = parse_swatch_rows(embedded::swatches_default_palette_txt());
    return palette;
}

void add_swatch(tswatch_palette& palette, TColor colour)
{
    const std::int32_t columns = palette.columns();
    // Once every cell is used, a bitmap one row taller is made white and the old rows are copied
    // into its top, so 128 used of 16 x 8 gives 16 x 9.
    if (palette.used >= columns * palette.rows()) {
        Tfbitmap grown(columns, palette.rows() + 1);
        grown.fill_pixels(255, 255, 255, 255);
        std::memcpy(grown.bits(), palette.bitmap.bits(), palette.bitmap.byte_size());
        palette.bitmap = std::move(grown);
    }
    // used gives the cell in reading order: 122 used in 16 columns puts the next swatch in column
    // 10 of row 7.
    put(palette.bitmap, palette.used % columns, palette.used / columns, colour);
    ++palette.used;
}

tswatch_palette read_swatch_palette(const std::string& file_name)
{
    const std::vector<std::uint8_t> data = read_whole_file(file_name);
    tswatch_palette palette;
    palette.bitmap = load_bmp(data);
    if (palette.bitmap.empty())
        throw velmora_error("@ch_read_error", "a palette without swatches");
    palette.used = palette.columns() * palette.rows();
    return palette;
}

void write_swatch_palette(const tswatch_palette& palette, const std::string& file_name)
{
    // Saved at 24 bits, so no alpha is written.
    write_file_atomically(file_name, save_bmp(palette.bitmap, bmp_depth::bits24));
}

} // namespace velmora
