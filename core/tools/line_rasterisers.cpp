/*
 * Draws into a target bitmap: single pixels, Bresenham and Wu lines, and polygons filled either
 * with hard edges or with 16 by 16 sampled coverage. Every write goes through target_pixel, which
 * rejects points outside the bitmap or outside the selection's raster. Pixels are then blended by
 * mix_pixel, with strength scaled by the selection's coverage. Both polygon fills convert points
 * to integer grid vertices and walk rows top to bottom through tactive_edges, pairing sorted
 * crossings by the even-odd rule. Coverage rows reach the bitmap through tcoverage_painter, which
 * uses the kernel row painter unless a selection forces per-pixel painting.
 */
#include "core/tools/line_rasterisers.h"

#include "core/document/rounding.h"
#include "core/selection/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace velmora {

// Weights for the two pixels that share each step of a Wu line, indexed by the 0–255 fractional
// error.
const std::array<float, 256>& wu_gamma()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        // Entry 0 is 0 and entry 255 is 1; the power of 1.2 pulls middle weights below linear, so
        // entry 128 is about 0.44 rather than 0.5.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = float(std::pow(float(i) / 255, 1.2f));
        return values;
    }();
    return table;
}

namespace {

// The strength at document pixel (x, y) once the selection has weighted it.
float weighted(const tline_target& target, std::int32_t x, std::int32_t y, float strength)
{
    // Without a selection the strength is returned unchanged; a coverage of 255 keeps it whole and
    // 0 makes it 0.
    return target.selection ? strength * (float(selection_coverage(*target.selection, x, y)) / 255) : strength;
}

// The document pixel (x, y) of the target, null outside it or outside the
// selection's raster.
std::uint8_t* target_pixel(const tline_target& target, std::int32_t x, std::int32_t y)
{
    // With a selection, a pixel must lie inside both the selection mask's raster and the bitmap.
    if (const tselection* selection = target.selection) {
        const std::int64_t sx = std::int64_t(x) - selection->left, sy = std::int64_t(y) - selection->top;
        if (sx < 0 || sy < 0 || sx >= selection->mask.width() || sy >= selection->mask.height())
            return nullptr;
    }
    // The offsets are computed in 64 bits so that a subtraction near the int32 limits cannot
    // overflow.
    const std::int64_t lx = std::int64_t(x) - target.left, ly = std::int64_t(y) - target.top;
    if (lx < 0 || ly < 0 || lx >= target.bitmap->width() || ly >= target.bitmap->height())
        return nullptr;
    return target.bitmap->pixel(std::int32_t(lx), std::int32_t(ly));
}

// Moves a pixel toward the colour by s; transparent pixels take the colour
// itself when `exact_on_transparent`.
void mix_pixel(const tline_target& target, std::uint8_t* p, float s, bool exact_on_transparent)
{
    // Channels 0 to 2 are blue, green and red, matching the byte order of the pixel.
    const float colour[3] = {float(target.colour.blue), float(target.colour.green), float(target.colour.red)};
    // The transparency test and the alpha mix both use the alpha from before this call.
    const std::uint8_t alpha = p[alpha_byte];
    for (int channel = 0; channel < 3; ++channel)
        p[channel] = exact_on_transparent && alpha == 0 ? std::uint8_t(colour[channel])
                                                        : mix_channel(p[channel], colour[channel], s);
    // When alpha is not allowed the pixel's alpha byte is left as it was.
    if (target.alpha_allowed)
        p[alpha_byte] = mix_channel(alpha, 255, s);
}

// Ends further out than any pointer can reach are pulled in, so that a
// line's walk stays bounded; nearer ends keep the slope exact.
void bound_ends(const tline_target& target, std::int32_t& x0, std::int32_t& y0, std::int32_t& x1, std::int32_t& y1)
{
    // Each end may lie at most 1,048,576 pixels beyond the bitmap's edges; ends within that reach
    // are not moved.
    constexpr std::int32_t reach = 1 << 20;
    for (std::int32_t* x : {&x0, &x1})
        *x = std::clamp(*x, target.left - reach, target.left + target.bitmap->width() + reach);
    for (std::int32_t* y : {&y0, &y1})
        *y = std::clamp(*y, target.top - reach, target.top + target.bitmap->height() + reach);
}

// A vertex on an integer grid, in grid cells rather than pixels.
struct tvertex {
    std::int64_t x;
    std::int64_t y;
};

// The vertices on a grid of `scale` cells per pixel, moved by `offset` cells.
std::vector<tvertex> grid_vertices(std::span<const tpointf> points, std::int64_t scale, std::int64_t offset)
{
    // Rounding is half to even at the scaled value: with scale 1, 2.5 becomes 2 and 3.5 becomes 4;
    // with scale 16 and offset 7, x = 0.5 becomes 8 + 7 = 15.
    std::vector<tvertex> vertices;
    vertices.reserve(points.size());
    for (const tpointf& p : points)
        vertices.push_back({std::int64_t(round_half_even((long double)p.x * scale)) + offset,
                            std::int64_t(round_half_even((long double)p.y * scale)) + offset});
    return vertices;
}

// Division rounded toward minus infinity for a positive denominator, which every caller passes: -7
// / 2 gives -4 where plain division gives -3.
std::int64_t floor_div(std::int64_t numerator, std::int64_t denominator)
{
    const std::int64_t quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

// The edges of a polygon that meet each row, for rows visited top to bottom:
// an edge meets the rows from its upper end down to just above its lower one.
class tactive_edges {
public:
    // The last vertex joins the first to close the polygon. Horizontal edges are dropped because,
    // with rows counted from top up to but not including bottom, they would cover no row.
    explicit tactive_edges(const std::vector<tvertex>& vertices)
    {
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const tvertex& a = vertices[i];
            const tvertex& b = vertices[(i + 1) % vertices.size()];
            if (a.y != b.y)
                edges_.push_back({std::min(a.y, b.y), std::max(a.y, b.y), a, b});
        }
        // Sorting by top lets crossings activate edges with a single forward index.
        std::sort(edges_.begin(), edges_.end(), [](const tedge& p, const tedge& q) { return p.top < q.top; });
    }

    // Calls crossing(numerator, denominator) with the x where each edge meets
    // row y, as that fraction (denominator > 0). Rows come in increasing order.
    template <typename Crossing> void crossings(std::int64_t y, Crossing crossing)
    {
        // next_ never moves back and erased edges are never added again, so y must not decrease
        // between calls.
        for (; next_ < edges_.size() && edges_[next_].top <= y; ++next_)
            active_.push_back(&edges_[next_]);
        // Edges are half-open in y, so at a vertex where one edge ends and the next begins only
        // one is counted, while a peak or valley counts twice or not at all; this keeps each row's
        // crossing count even.
        std::erase_if(active_, [y](const tedge* edge) { return edge->bottom <= y; });
        for (const tedge* edge : active_) {
            const tvertex& a = edge->a;
            const tvertex& b = edge->b;
            const std::int64_t dy = b.y - a.y;
            // The crossing a.x + (y - a.y)(b.x - a.x) / dy is kept as an exact fraction over dy.
            const std::int64_t numerator = a.x * dy + (y - a.y) * (b.x - a.x);
            // The signs are flipped for upward edges so that the denominator is always positive,
            // as floor_div requires.
            if (dy > 0)
                crossing(numerator, dy);
            else
                crossing(-numerator, -dy);
        }
    }

private:
    struct tedge {
        std::int64_t top;
        std::int64_t bottom; // the first row it no longer meets
        tvertex a;
        tvertex b;
    };
    // active_ points into edges_, which is not changed after construction, so the pointers stay
    // valid.
    std::vector<tedge> edges_;
    std::vector<const tedge*> active_;
    // Index of the first edge in edges_ not yet made active.
    std::size_t next_ = 0;
};

// The rows from the topmost to the bottommost vertex that lie in [first, last].
std::pair<std::int64_t, std::int64_t> vertex_rows(const std::vector<tvertex>& vertices, std::int64_t first,
                                                  std::int64_t last)
{
    // The vertices must not be empty. The pair may come back with first > last when the polygon
    // lies outside the range, and the callers' loops then run zero times.
    const auto [low, high] = std::minmax_element(vertices.begin(), vertices.end(),
                                                 [](const tvertex& a, const tvertex& b) { return a.y < b.y; });
    return {std::max(low->y, first), std::min(high->y, last)};
}

} // namespace

// Takes document coordinates. A fully transparent pixel gets the exact colour rather than a blend.
void paint_point(const tline_target& target, std::int32_t x, std::int32_t y, float strength)
{
    if (std::uint8_t* p = target_pixel(target, x, y))
        mix_pixel(target, p, weighted(target, x, y, strength), true);
}

// paint_ is built once with the colour in blue, green, red order, the opacity and the alpha flag,
// for every row handed to the row painter.
tcoverage_painter::tcoverage_painter(const tline_target& target, float opacity, tkernel_set set)
    : target_(target), opacity_(opacity), paint_{{target.colour.blue, target.colour.green, target.colour.red},
                                                 opacity,
                                                 target.alpha_allowed},
      row_painter_(coverage_row_painter(set))
{
}

// A null grey means that every one of the count pixels is fully covered.
void tcoverage_painter::paint(std::int32_t x, std::int32_t y, const std::uint8_t* grey, std::int32_t count) const
{
    // With a selection, each pixel goes through paint_point so that it can be weighted by the
    // selection's coverage; columns with grey 0 are skipped.
    if (target_.selection) {
        for (std::int32_t i = 0; i < count; ++i)
            if (!grey)
                paint_point(target_, x + i, y, opacity_);
            else if (grey[i] != 0)
                paint_point(target_, x + i, y, coverage_strength(opacity_, grey[i]));
        return;
    }
    // The run is clipped to the bitmap, and grey is advanced by the same amount to stay aligned: x
    // = -3 with left = 0 starts at column 0 with grey + 3.
    const std::int64_t row = std::int64_t(y) - target_.top;
    const std::int64_t first = std::max<std::int64_t>(x, target_.left);
    const std::int64_t end = std::min(std::int64_t(x) + count, std::int64_t(target_.left) + target_.bitmap->width());
    if (row < 0 || row >= target_.bitmap->height() || first >= end)
        return;
    row_painter_(paint_, target_.bitmap->pixel(std::int32_t(first - target_.left), std::int32_t(row)),
                 grey ? grey + (first - x) : nullptr, std::int32_t(end - first));
}

// A hard-edged fill. Vertices are rounded to whole pixels, and each pair of sorted crossings on a
// row bounds a painted span.
void fill_polygon(const tline_target& target, float opacity, std::span<const tpointf> points)
{
    if (points.size() < 3)
        return;
    const std::vector<tvertex> vertices = grid_vertices(points, 1, 0);
    const std::int64_t left = target.left, right = std::int64_t(target.left) + target.bitmap->width() - 1;
    const auto [first_row, last_row] =
        vertex_rows(vertices, target.top, std::int64_t(target.top) + target.bitmap->height() - 1);
    const tcoverage_painter painter(target, opacity);
    tactive_edges edges(vertices);
    std::vector<std::int64_t> crossings; // 1/256 pixel
    for (std::int64_t y = first_row; y <= last_row; ++y) {
        crossings.clear();
        edges.crossings(y, [&](std::int64_t numerator, std::int64_t denominator) {
            crossings.push_back(numerator * 256 / denominator);
        });
        std::sort(crossings.begin(), crossings.end());
        // Starts below any column, so that the first pair is never limited by it.
        std::int64_t painted = std::numeric_limits<std::int64_t>::min();
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Halves round up; a pair never paints the previous pair's columns again.
            const std::int64_t from = std::max({floor_div(crossings[i] + 128, 256), painted + 1, left});
            // Example: crossings 640 and 1408 (2.5 and 5.5 pixels) give from = floor(768 / 256) =
            // 3 and to = floor(1536 / 256) = 6, so columns 3 to 6 are painted.
            const std::int64_t to = std::min(floor_div(crossings[i + 1] + 128, 256), right);
            if (from <= to)
                painter.paint(std::int32_t(from), std::int32_t(y), nullptr, std::int32_t(to - from + 1));
            painted = std::max(painted, to);
        }
    }
}

// Builds each pixel row's coverage from 16 by 16 samples per pixel and passes every row in range,
// zero columns included, to `rows`.
void polygon_coverage(std::span<const tpointf> points, const trect& clip, const tcoverage_rows& rows)
{
    if (points.size() < 3 || clip.empty())
        return;
    constexpr std::int64_t grid = 16;
    // Sample k of a pixel lies (k - 7) / 16 from its centre.
    const std::vector<tvertex> vertices = grid_vertices(points, grid, 7);
    // The clip's rows become sub-rows; bottom is exclusive, so the last sub-row is bottom * 16 -
    // 1.
    const auto [first_sub_row, last_sub_row] =
        vertex_rows(vertices, std::int64_t(clip.top) * grid, std::int64_t(clip.bottom) * grid - 1);
    if (first_sub_row > last_sub_row)
        return;
    const auto [low, high] = std::minmax_element(vertices.begin(), vertices.end(),
                                                 [](const tvertex& a, const tvertex& b) { return a.x < b.x; });
    // The columns span the vertices' samples, cut to the clip; the right edge of the clip is
    // exclusive.
    const std::int64_t first_column = std::max<std::int64_t>(floor_div(low->x, grid), clip.left);
    const std::int64_t last_column = std::min<std::int64_t>(floor_div(high->x, grid), clip.right - 1);
    if (first_column > last_column)
        return;
    // A row's runs of samples: the columns they cover wholly go in `changes`,
    // where such stretches begin (+16 a sub-row) and end (-16); the samples of
    // the partly covered columns at their ends add up in `counts`.
    const std::size_t columns = std::size_t(last_column - first_column + 1);
    std::vector<std::int32_t> counts(columns), changes(columns + 1);
    std::vector<std::size_t> partial; // the columns with counts, each once
    std::vector<std::size_t> steps;   // the columns with changes, each once
    std::vector<std::uint8_t> coverage(columns);
    tactive_edges edges(vertices);
    std::vector<std::int64_t> crossings; // first sample at or right of each crossing
    // Counts only grow, so a column joins `partial` at most once per pixel row.
    const auto add_partial = [&](std::size_t column, std::int64_t samples) {
        if (counts[column] == 0)
            partial.push_back(column);
        counts[column] += std::int32_t(samples);
    };
    // Example: from = 5 and to = 40 give column 0 eleven samples and column 2 eight, while column
    // 1 becomes whole through +16 at index 1 and -16 at index 2, for 35 samples in all.
    const auto add_run = [&](std::int64_t from, std::int64_t to) { // samples, `to` excluded
        const std::int64_t c0 = floor_div(from, grid), c1 = floor_div(to - 1, grid);
        const auto i0 = std::size_t(c0 - first_column), i1 = std::size_t(c1 - first_column);
        if (c0 == c1) {
            add_partial(i0, to - from);
            return;
        }
        add_partial(i0, (c0 + 1) * grid - from);
        add_partial(i1, to - c1 * grid);
        if (i0 + 1 < i1) {
            // The -16 lands on the run's last column, whose own samples are already in its partial
            // count.
            for (const auto& [column, change] : {std::pair{i0 + 1, grid}, std::pair{i1, -grid}}) {
                if (changes[column] == 0)
                    steps.push_back(column);
                changes[column] += std::int32_t(change);
            }
        }
    };
    // 256 samples make a whole pixel.
    const auto level = [](std::int32_t samples) { return std::uint8_t(std::uint32_t(samples) * 255 >> 8); };
    // Each pixel row gathers up to 16 sub-rows; the first and last may be cut short by the clip.
    for (std::int64_t row = floor_div(first_sub_row, grid); row <= floor_div(last_sub_row, grid); ++row) {
        // Counts and changes are already zero here, because the previous row's sweep reset every
        // entry it used.
        partial.clear();
        steps.clear();
        for (std::int64_t y = std::max(row * grid, first_sub_row); y < (row + 1) * grid && y <= last_sub_row; ++y) {
            crossings.clear();
            edges.crossings(y, [&](std::int64_t numerator, std::int64_t denominator) {
                // Ceiling division, giving the first sample at or right of the crossing: 17 / 2 =
                // 8.5 gives -floor(-8.5) = 9.
                crossings.push_back(-floor_div(-numerator, denominator));
            });
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
                // Runs are cut to the sampled columns.
                const std::int64_t from = std::max(crossings[i], first_column * grid);
                const std::int64_t to = std::min(crossings[i + 1], (last_column + 1) * grid);
                if (from < to)
                    add_run(from, to);
            }
        }
        // The whole columns' levels a stretch at a time, then the partial ones.
        std::sort(steps.begin(), steps.end());
        // Sorted so that the sweep can meet partial columns in step with the stretches.
        std::sort(partial.begin(), partial.end());
        std::size_t at = 0, next_partial = 0;
        std::int32_t whole = 0;
        // `whole` counts the samples each column gets from whole-column stretches since the last
        // step. A partial column adds its own count to that, and the total never passes 256
        // because the runs of one sub-row do not overlap.
        for (std::size_t i = 0; i <= steps.size(); ++i) {
            const std::size_t end = i < steps.size() ? steps[i] : columns;
            // A stretch with no partial columns takes one level throughout; the partial columns
            // inside it are overwritten next.
            std::memset(coverage.data() + at, level(whole), end - at);
            for (; next_partial < partial.size() && partial[next_partial] < end; ++next_partial) {
                const std::size_t column = partial[next_partial];
                coverage[column] = level(whole + counts[column]);
                counts[column] = 0;
            }
            at = end;
            if (i < steps.size())
                whole += std::exchange(changes[end], 0);
        }
        rows(std::int32_t(row), std::int32_t(first_column), coverage.data(), std::int32_t(columns));
    }
}

// The clip is the bitmap's rectangle in document coordinates, with right and bottom exclusive.
void fill_polygon_aa(const tline_target& target, float opacity, std::span<const tpointf> points)
{
    const tcoverage_painter painter(target, opacity);
    const trect clip{target.left, target.top, target.left + target.bitmap->width(),
                     target.top + target.bitmap->height()};
    polygon_coverage(points, clip, [&](std::int32_t y, std::int32_t x, const std::uint8_t* grey, std::int32_t count) {
        painter.paint(x, y, grey, count);
    });
}

// x and y are relative to the bitmap's origin, not the document. Unlike paint_point, transparent
// pixels are blended rather than set to the colour.
void plot_pixel(const tline_target& target, std::int32_t x, std::int32_t y, float strength)
{
    const std::int32_t doc_x = x + target.left, doc_y = y + target.top;
    if (std::uint8_t* p = target_pixel(target, doc_x, doc_y))
        mix_pixel(target, p, weighted(target, doc_x, doc_y, strength), false);
}

// Bresenham's line, both ends included. Example: (0,0) to (4,2) paints (0,0), (1,1), (2,1), (3,2)
// and (4,2), with e running 0, -4, 0, -4, 0.
void plain_line(const tline_target& target, float intensity, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                std::int32_t y1)
{
    bound_ends(target, x0, y0, x1, y1);
    const std::int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const std::int32_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    const bool along_x = dx >= dy;
    const std::int32_t major = std::max(dx, dy), minor = std::min(dx, dy);
    std::int32_t e = 2 * minor - major;
    std::int32_t x = x0, y = y0;
    // Paints major + 1 pixels; equal ends paint one.
    for (std::int32_t i = 0; i <= major; ++i) {
        if (std::uint8_t* p = target_pixel(target, x, y))
            mix_pixel(target, p, weighted(target, x, y, intensity), true);
        if (e >= 0) {
            (along_x ? y : x) += along_x ? sy : sx;
            e += 2 * minor - 2 * major;
        } else {
            e += 2 * minor;
        }
        (along_x ? x : y) += along_x ? sx : sy;
    }
}

// Wu's antialiased line, stepping the major axis once per pixel and splitting each step's weight
// between two pixels on the minor axis.
void wu_line(const tline_target& target, float intensity, bool include_end, std::int32_t x0, std::int32_t y0,
             std::int32_t x1, std::int32_t y1)
{
    bound_ends(target, x0, y0, x1, y1);
    // Lines along one axis are drawn by plain_line, which paints both ends.
    if (x0 == x1 || y0 == y1) {
        plain_line(target, intensity, x0, y0, x1, y1);
        return;
    }
    const auto& gamma = wu_gamma();
    const auto paint = [&](std::int32_t x, std::int32_t y, float weight) {
        if (std::uint8_t* p = target_pixel(target, x, y))
            mix_pixel(target, p, weighted(target, x, y, intensity * weight), false);
    };
    // The start pixel is always painted at full weight.
    paint(x0, y0, 1.0f);
    const std::int32_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    const std::int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const bool along_x = dx >= dy;
    const std::int32_t major = std::max(dx, dy), minor = std::min(dx, dy);
    // A 45 degree line wraps the adjust to 0 and steps the minor axis every time.
    const auto adjust = std::uint16_t(std::int64_t(minor) * 65536 / major);
    // The fractional progress along the minor axis, in 1/65536 of a pixel; wrapping past 65535 is
    // what signals a minor step.
    std::uint16_t error = 0;
    std::int32_t x = x0, y = y0;
    // Starts at the first step after the start pixel: with include_end the last step lands on (x1,
    // y1), otherwise the loop stops one pixel short of it.
    for (std::int32_t i = include_end ? 0 : 1; i < major; ++i) {
        const auto next = std::uint16_t(error + adjust);
        if (next <= error)
            (along_x ? y : x) += along_x ? sy : sx;
        (along_x ? x : y) += along_x ? sx : sy;
        // Example: (0,0) to (4,1) has adjust 16384, so w is 64, 128 and 192 at x = 1, 2 and 3; at
        // x = 4 next wraps to 0, y steps to 1 and (4,1) gets gamma[255] = 1.
        const std::int32_t w = next >> 8;
        paint(x, y, gamma[std::size_t(255 - w)]);
        if (along_x)
            paint(x, y + sy, gamma[std::size_t(w)]);
        else
            paint(x + sx, y, gamma[std::size_t(w)]);
        error = next;
    }
}

} // namespace velmora
