/*
 * Paints textures into a bitmap: a grid, fractal clouds, scattered rectangles and a canvas weave.
 * The grid and the rectangles go through tpaint_area, which limits them to the selection's extent
 * and blends each pixel by its coverage; clouds and canvas write or add to every pixel. Clouds
 * turn the resolved seed into a small hashed-noise picture, resample it to three sizes and blend
 * them. canvas_texture makes a 128-pixel tile that apply_canvas adds in one of four orientations.
 * The clouds and canvas passes run their rows through rows_with_progress, whose blocks are split
 * across threads, so their lambdas keep per-worker state local.
 */
#include "core/filters/texture.h"

#include "core/document/resample.h"
#include "core/document/rounding.h"
#include "core/filters/filter_framework.h"
#include "core/filters/filter_random.h"
#include "core/filters/row_blocks.h"
#include "core/selection/selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace velmora {

namespace {

// The pixels a texture filter paints: the target's pixels in `area` (target
// coordinates), mixed by the selection's coverage when there is one.
struct tpaint_area {
    Tfbitmap& target;
    trect area;
    const tselection* selection = nullptr;
    std::int32_t left = 0; // the target's place in the document
    std::int32_t top = 0;
    bool with_alpha = false;

    std::int32_t coverage(std::int32_t x, std::int32_t y) const
    {
        return selection ? selection_coverage(*selection, x + left, y + top) : 255;
    }
    // Without a selection the colour overwrites the pixel. With one, zero coverage leaves the
    // pixel untouched and any other coverage mixes toward the colour, alpha included when
    // with_alpha is set.
    void paint(std::int32_t x, std::int32_t y, trgb colour) const
    {
        std::uint8_t* p = target.pixel(x, y);
        if (!selection) {
            p[blue_byte] = colour.blue;
            p[green_byte] = colour.green;
            p[red_byte] = colour.red;
            if (with_alpha)
                p[alpha_byte] = 255;
            return;
        }
        const std::int32_t c = coverage(x, y);
        if (c == 0)
            return;
        p[blue_byte] = mix_by_coverage(p[blue_byte], colour.blue, c);
        p[green_byte] = mix_by_coverage(p[green_byte], colour.green, c);
        p[red_byte] = mix_by_coverage(p[red_byte], colour.red, c);
        if (with_alpha)
            p[alpha_byte] = mix_by_coverage(p[alpha_byte], 255, c);
    }
};

tpaint_area selection_area(Tfbitmap& target, std::int32_t left, std::int32_t top, const tselection* selection,
                           bool with_alpha)
{
    // With a selection, only its extent on the target is scanned, and that extent may be empty;
    // without one, the whole bitmap is.
    const trect area = selection ? selection_extent_on_target(*selection, target, left, top) : target.bounds();
    return {target, area, selection, left, top, with_alpha};
}

// Lines counted in the coordinates the area's pixel (x, y) has at (x + dx, y + dy).
void paint_grid(const tpaint_area& paint, std::int32_t dx, std::int32_t dy, const tgrid& grid)
{
    const trect& area = paint.area;
    const trgb colour = split_color(grid.colour);
    // A horizontal line must fit whole inside the area. With size 3, a line starting at row 20 is
    // drawn when bottom is 25 but dropped entirely when bottom is 22. Vertical lines are clipped
    // at the right edge instead.
    if (grid.horizontal && grid.horizontal_size > 0 && grid.horizontal_spacing > 0)
        for (std::int32_t y = area.top; y + grid.horizontal_size <= area.bottom; ++y) {
            // A line starts where the row's document coordinate is a multiple of the spacing, so a
            // grid in a moved layer lines up with the document.
            if ((y + dy) % grid.horizontal_spacing != 0)
                continue;
            for (std::int32_t row = y; row < y + grid.horizontal_size; ++row)
                for (std::int32_t x = area.left; x < area.right; ++x)
                    paint.paint(x, row, colour);
        }
    if (grid.vertical && grid.vertical_size > 0 && grid.vertical_spacing > 0)
        for (std::int32_t y = area.top; y < area.bottom; ++y)
            for (std::int32_t x = area.left; x < area.right; ++x) {
                // For example, spacing 10, size 2 and dx 3 paint columns 7 and 8, then 17 and 18.
                if ((x + dx) % grid.vertical_spacing != 0)
                    continue;
                for (std::int32_t column = x; column < std::min(area.right, x + grid.vertical_size); ++column)
                    paint.paint(column, y, colour);
            }
}

} // namespace

void draw_grid(Tfbitmap& target, const tgrid& grid, bool with_alpha)
{
    paint_grid(selection_area(target, 0, 0, nullptr, with_alpha), 0, 0, grid);
}

void draw_grid_in_selection(Tfbitmap& target, std::int32_t left, std::int32_t top, const tselection& selection,
                            const tgrid& grid, bool with_alpha)
{
    // Passing left and top as the offset lines the grid up with document coordinates; draw_grid's
    // 0, 0 does the same for a layer at the origin.
    paint_grid(selection_area(target, left, top, &selection, with_alpha), left, top, grid);
}

namespace {

// The lattice value of the clouds: a hash of the seed and the coordinates
// in [0, 1), so that neighbouring requests agree.
float lattice(std::uint32_t seed, std::int64_t x, std::int64_t y)
{
    // The top 24 bits of the mixed hash times 2^-24 put the value in [0, 1), depending only on the
    // seed and the coordinates.
    const std::uint64_t z =
        split_mix(std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^ seed);
    return float(z >> 40) * 0x1p-24f;
}

float smoothed(std::uint32_t seed, std::int64_t x, std::int64_t y)
{
    const auto l = [seed](std::int64_t u, std::int64_t v) { return lattice(seed, u, v); };
    // The weights add up to 4/16 + 4/8 + 1/4 = 1, so the result stays in [0, 1).
    return (l(x - 1, y - 1) + l(x + 1, y - 1) + l(x - 1, y + 1) + l(x + 1, y + 1)) / 16 +
           (l(x - 1, y) + l(x + 1, y) + l(x, y - 1) + l(x, y + 1)) / 8 + l(x, y) / 4;
}

// Integer positions at integer frequencies: every octave reads the lattice
// at whole points, so its interpolation never mixes and is left out.
float cloud_value(std::uint32_t seed, std::int32_t row, std::int32_t column)
{
    float sum = 0;
    // The 41 amplitudes (2/3)^k add up to just under 3, so the sum lies in [0, 3).
    for (int octave = 0; octave <= 40; ++octave) {
        const auto amplitude = float(std::pow(2.0 / 3.0, octave));
        const auto frequency = std::int64_t(1) << octave;
        sum += amplitude * smoothed(seed, column * frequency, row * frequency);
    }
    return sum;
}

// Small maps repeat forward, mirrored, forward ... so their seams do not show.
std::int32_t mirrored(std::int32_t position, std::int32_t size)
{
    // For example, with size 4, positions 0..3 read 0..3, positions 4..7 read 3, 2, 1, 0, and
    // position 8 reads 0 again.
    const std::int32_t index = position % size;
    return (position / size) % 2 == 0 ? index : size - 1 - index;
}

} // namespace

void render_clouds(Tfbitmap& target, TColor foreground, TColor background, bool with_alpha, std::uint32_t seed)
{
    const std::uint32_t lattice_seed = resolve_seed(seed);
    const std::int32_t width = target.width();
    const std::int32_t height = target.height();
    // One noise pixel per 32 target pixels, at least 3 on each side.
    Tfbitmap noise(std::max(3, width / 32), std::max(3, height / 32));
    const trgb fg = split_color(foreground);
    const trgb bg = split_color(background);
    // The octaves average many lattice values, so the sums crowd around their
    // mean: they are stretched over the whole way from one colour to the other.
    std::vector<float> values;
    values.reserve(std::size_t(noise.width()) * std::size_t(noise.height()));
    for (std::int32_t r = 0; r < noise.height(); ++r)
        for (std::int32_t c = 0; c < noise.width(); ++c)
            values.push_back(cloud_value(lattice_seed, r, c));
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const long double low = *lowest;
    // A flat map, with all sums equal, gets span 1, so every v is 0 and the whole noise takes the
    // foreground colour.
    const long double span = *highest > *lowest ? *highest - low : 1;
    auto value = values.begin();
    for (std::int32_t r = 0; r < noise.height(); ++r)
        for (std::int32_t c = 0; c < noise.width(); ++c, ++value) {
            const long double v = (*value - low) / span;
            const auto mix = [v](std::uint8_t from, std::uint8_t to) {
                // v = 0 gives the foreground and v = 1 the background.
                return std::uint8_t(std::clamp<std::int64_t>(round_half_even((to - from) * v + from), 0, 255));
            };
            std::uint8_t* p = noise.pixel(c, r);
            p[blue_byte] = mix(fg.blue, bg.blue);
            p[green_byte] = mix(fg.green, bg.green);
            p[red_byte] = mix(fg.red, bg.red);
            p[alpha_byte] = 255;
        }
    // small and medium are smaller than the target and are tiled through mirrored below; full
    // matches the target, so its rows are read directly.
    Tfbitmap small(std::max(8, width / 5), std::max(8, height / 5));
    Tfbitmap medium(std::max(15, width / 3), std::max(15, height / 3));
    Tfbitmap full(width, height);
    resample_24(noise, small, tresample_filter::bell);
    resample_24(noise, medium, tresample_filter::bell);
    resample_24(noise, full, tresample_filter::bell);
    // 0.7 F + 0.2 M + 0.1 S, rounded: tables of the three terms.
    std::array<double, 256> f_part{}, m_part{}, s_part{};
    // For example, full 100, medium 200 and small 50 give 70 + 40 + 5 = 115. The weights add up to
    // 1, so 255 in all three stays 255.
    for (int i = 0; i < 256; ++i) {
        f_part[std::size_t(i)] = 0.7 * i;
        m_part[std::size_t(i)] = 0.2 * i;
        s_part[std::size_t(i)] = 0.1 * i;
    }
    rows_with_progress(0, height, std::int64_t(width) * 4, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            std::uint8_t* out = target.row(y);
            const std::uint8_t* f = full.row(y);
            const std::uint8_t* m = medium.row(mirrored(y, medium.height()));
            const std::uint8_t* s = small.row(mirrored(y, small.height()));
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* mp = m + 4 * mirrored(x, medium.width());
                const std::uint8_t* sp = s + 4 * mirrored(x, small.width());
                for (int k = 0; k < 3; ++k)
                    out[4 * x + k] = std::uint8_t(
                        round_half_even_non_negative(f_part[f[4 * x + k]] + m_part[mp[k]] + s_part[sp[k]]));
                // Without with_alpha, the target's alpha is left as it was.
                if (with_alpha)
                    out[4 * x + alpha_byte] = 255;
            }
        }
    });
}

void scatter_rectangles(Tfbitmap& target, std::int32_t left, std::int32_t top, const tselection* selection,
                        const tscatter& settings, bool with_alpha)
{
    const tpaint_area paint = selection_area(target, left, top, selection, with_alpha);
    const trect& area = paint.area;
    // An empty extent, such as a selection lying beside the layer, returns before any random draw.
    if (area.empty())
        return;
    const trgb background = split_color(settings.background);
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x)
            paint.paint(x, y, background);
    // Bounds given in either order work, since min and max are taken from both fields.
    const std::int32_t min_w = std::min(settings.min_width, settings.max_width);
    const std::int32_t max_w = std::max(settings.min_width, settings.max_width);
    const std::int32_t min_h = std::min(settings.min_height, settings.max_height);
    const std::int32_t max_h = std::max(settings.min_height, settings.max_height);
    const trgb c1 = split_color(settings.colour_min);
    const trgb c2 = split_color(settings.colour_max);
    const std::int32_t x1 = area.right - 1;
    const std::int32_t y1 = area.bottom - 1;
    tfilter_random random(settings.seed);
    const auto fresh_colour = [&random, &c1, &c2] {
        // t counts hundredths: 0 gives colour_max, and 0.99 gives nearly colour_min.
        const double t = random.below(100) / 100.0;
        const auto mix = [t](std::uint8_t a, std::uint8_t b) {
            return std::uint8_t(round_half_even_non_negative(a * t + b * (1 - t)));
        };
        return trgb{mix(c1.red, c2.red), mix(c1.green, c2.green), mix(c1.blue, c2.blue)};
    };
    // The order of draws (width, height, colour, left, top, then specks) fixes the picture for a
    // given seed; reordering them changes every result.
    for (std::int32_t item = 0; item < settings.count; ++item) {
        const std::int32_t w = min_w + random.below(max_w - min_w);
        const std::int32_t h = min_h + random.below(max_h - min_h);
        const trgb colour = fresh_colour();
        const std::int32_t item_left = area.left + random.below(x1 - area.left);
        const std::int32_t item_top = area.top + random.below(y1 - area.top);
        // The bounds are inclusive, so a rectangle covers w + 1 by h + 1 pixels before clipping at
        // the area's last row and column; for example, w = 5 at left 10 covers columns 10 to 15.
        for (std::int32_t y = item_top; y <= std::min(y1, item_top + h); ++y)
            for (std::int32_t x = item_left; x <= std::min(x1, item_left + w); ++x)
                paint.paint(x, y, colour);
        if (settings.noise_inside && random.below(3) == 1)
            for (int speck = 0; speck < 400; ++speck) {
                const std::int32_t u = random.below(w);
                const std::int32_t v = random.below(h);
                const trgb speck_colour = fresh_colour();
                // Specks past the area's last row or column are skipped but have already consumed
                // their draws.
                if (item_top + v <= y1 && item_left + u <= x1)
                    paint.paint(item_left + u, item_top + v, speck_colour);
            }
    }
}

Tfbitmap canvas_texture(std::uint32_t seed)
{
    constexpr std::int32_t side = 128;
    constexpr std::int32_t thread = 4;
    tfilter_random random(seed);
    Tfbitmap texture(side, side);
    for (std::int32_t r = 0; r < side; ++r)
        for (std::int32_t c = 0; c < side; ++c) {
            // Threads cross over and under in a checkerboard; the one on top
            // is lit across its width, with a little fibre noise.
            const bool warp_on_top = (r / thread + c / thread) % 2 == 0;
            // across is the column within a vertical thread or the row within a horizontal one,
            // from 0 to 3.
            const std::int32_t across = warp_on_top ? c % thread : r % thread;
            // The shade is sin(π/8) ≈ 0.38 on a thread's outer pixels and sin(3π/8) ≈ 0.92 on its
            // two middle ones. With no noise, a middle pixel is 255 * (0.1 + 0.6 * 0.92) ≈ 167.
            const double shade = std::sin(std::numbers::pi * (across + 0.5) / thread);
            const double value = 255 * (0.1 + 0.6 * shade + 0.3 * random.real());
            const auto level = std::uint8_t(std::clamp<std::int64_t>(round_half_even(value), 0, 255));
            texture.pixel(c, r)[blue_byte] = texture.pixel(c, r)[green_byte] = texture.pixel(c, r)[red_byte] = level;
            texture.pixel(c, r)[alpha_byte] = 255;
        }
    return texture;
}

void apply_canvas(const Tfbitmap& texture, Tfbitmap& bitmap, std::int32_t depth, std::int32_t direction)
{
    constexpr std::int32_t side = 128;
    // Depth 4 adds the texel unchanged and depth 2 adds half of it; depth 0 counts as 1, a
    // quarter.
    const double scale = 0.25 * (depth == 0 ? 1 : depth);
    // What each texel adds to blue, green and red (alpha 0), by its index in
    // the texture read row by row.
    std::vector<std::uint8_t> added(4 * side * side);
    // The alpha entries stay 0 from the vector's initialisation, so the saturating add below never
    // changes alpha.
    for (std::int32_t i = 0; i < side * side; ++i)
        for (int k = 0; k < 3; ++k)
            added[std::size_t(4 * i + k)] = std::uint8_t(
                std::clamp<std::int64_t>(round_half_even(texture.pixel(i % side, i / side)[k] * scale), 0, 255));
    // Row factor, offset and column factor of each direction.
    static constexpr std::int32_t steps[4][3] = {
        {side, 0, 1}, {side, side - 1, -1}, {1, 0, side}, {-1, side - 1, side}};
    // Direction 0 reads the texture as it is and 1 mirrors each row. Direction 2 reads row r of
    // the tiling from texture column r, a transposition, and 3 reads it from column 127 - r. Any
    // other value falls back to 0.
    const auto& step = steps[direction >= 0 && direction < 4 ? direction : 0];
    rows_with_progress(
        0, bitmap.height(), std::int64_t(bitmap.width()) * 2, [&](std::int32_t first, std::int32_t last) {
            // One row of the tiling, laid out as pixels, added with saturation
            // a tile's width at a time.
            std::array<std::uint8_t, 4 * side> tile{};
            for (std::int32_t y = first; y < last; ++y) {
                const std::int32_t row_index = step[0] * (y % side) + step[1];
                for (std::int32_t c = 0; c < side; ++c)
                    std::memcpy(&tile[std::size_t(4 * c)], &added[std::size_t(4 * (row_index + step[2] * c))], 4);
                std::uint8_t* p = bitmap.row(y);
                // The last run covers only what is left of the row; a width of 300 adds 128, 128
                // and then 44 pixels.
                for (std::int32_t x = 0; x < bitmap.width(); x += side) {
                    const std::size_t bytes = 4 * std::size_t(std::min(side, bitmap.width() - x));
                    std::uint8_t* run = p + 4 * std::size_t(x);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        // Saturates at 255 instead of wrapping.
                        const unsigned sum = unsigned(run[i]) + tile[i];
                        run[i] = std::uint8_t(sum > 255 ? 255 : sum);
                    }
                }
            }
        });
}

} // namespace velmora
