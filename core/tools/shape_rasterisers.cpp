/*
 * Rasterises drawing-tool shapes (lines with optional arrowheads, rectangles and ellipses) into a
 * tline_target, and constrains pointer positions for straight lines and squares. Lines wider than
 * one pixel become one polygon, arrowheads included, filled by fill_polygon or fill_polygon_aa;
 * thinner lines go through wu_line or plain_line, with their arrowheads filled as separate
 * triangles. Rectangles are filled, drawn as four one-pixel lines, or drawn as a ten-point frame
 * polygon. Ellipses are drawn by ellipse_coverage on a square grey plane and resampled with the
 * Mitchell filter to the box plus a 10-pixel margin. The result is painted through
 * tcoverage_painter, and the caller gets the touched rectangle back. Opacity arrives in percent
 * and is turned into a fraction on each draw.
 */
#include "core/tools/shape_rasterisers.h"

#include "core/document/rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace velmora {

namespace {

// Moves p by distance along direction; with a unit direction the distance is in pixels, and a
// negative distance goes the other way.
tpointf along(tpointf p, tpointf direction, double distance)
{
    return {float(p.x + direction.x * distance), float(p.y + direction.y * distance)};
}

// The unit normal of the line from q to p, a quarter turn from its direction.
tpointf unit_normal(tpointf q, tpointf p)
{
    // Turning (dx, dy) into (-dy, dx) is the quarter turn, and dividing by the length makes it
    // unit, so q and p must differ; thick_line_polygon and draw_line_shape return early for equal
    // end points.
    const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
    const double length = std::hypot(dx, dy);
    return {float(-dy / length), float(dx / length)};
}

float percent(std::int32_t value)
{
    // Opacity is held in percent: 100 gives 1.0 and 35 gives 0.35.
    return float(value) / 100;
}

// Paints a coverage mask whose pixel (0, 0) lies at document pixel (left, top).
void paint_mask(const tline_target& target, const tgrey_plane& mask, std::int32_t left, std::int32_t top, float opacity)
{
    // Only rows covered by both the mask and the target's bitmap are painted: a mask at top -10
    // with height 70 over a target starting at row 0 paints rows 0 to 59 from mask rows 10 to 69.
    // Columns go whole to the painter.
    const std::int32_t first_row = std::max(top, target.top);
    const std::int32_t last_row = std::min(top + mask.height(), target.top + target.bitmap->height());
    const tcoverage_painter painter(target, opacity);
    for (std::int32_t y = first_row; y < last_row; ++y)
        painter.paint(left, y, mask.row(y - top), mask.width());
}

} // namespace

tarrowhead arrowhead(tpointf p, tpointf q, float width, double width_factor, double length_factor)
{
    // n is the normal of the line from q to p, so base_left lies on its positive side of p and
    // base_right on its negative side.
    const tpointf n = unit_normal(q, p);
    const double half_base = width * width_factor / 2;
    const double length = width * length_factor;
    // For a line of length 200, width 4 and length_factor 3, length is 12, step 0.2 and steps 60,
    // so the apex lies 12 pixels beyond p, away from q. The apex is never less than one step out.
    const double step = 0.001 * std::hypot(double(p.x) - q.x, double(p.y) - q.y);
    // The apex moves out in thousandths of the line's length until it is far enough.
    const double steps = std::max(1.0, std::ceil(length / step));
    const tpointf apex{float(p.x + (double(p.x) - q.x) * steps * 0.001),
                       float(p.y + (double(p.y) - q.y) * steps * 0.001)};
    return {along(p, n, half_base), apex, along(p, n, -half_base)};
}

std::vector<tpointf> thick_line_polygon(tpointf s, tpointf e, const tline_options& options)
{
    // Equal end points have no direction and so no polygon.
    if (s == e)
        return {};
    const tpointf n = unit_normal(s, e);
    const double half = options.width / 2.0;
    const auto w = float(options.width);
    // The polygon runs along the positive side from s to e, round the end arrow, back along the
    // negative side and round the start arrow, so its points keep one direction of travel.
    std::vector<tpointf> polygon{along(s, n, half), along(e, n, half)};
    if (options.end_arrow) {
        // arrowhead(e, s) uses the line's own normal n, so its base_left continues the positive
        // side. The start arrow's normal is -n, so its base_left follows the negative side at s.
        const tarrowhead head = arrowhead(e, s, w, options.arrow_width, options.arrow_length);
        polygon.insert(polygon.end(), {head.base_left, head.apex, head.base_right});
    }
    polygon.push_back(along(e, n, -half));
    polygon.push_back(along(s, n, -half));
    if (options.start_arrow) {
        const tarrowhead head = arrowhead(s, e, w, options.arrow_width, options.arrow_length);
        polygon.insert(polygon.end(), {head.base_left, head.apex, head.base_right});
    }
    return polygon;
}

void draw_line_shape(const tline_target& target, tpointf s, tpointf e, const tline_options& options)
{
    if (s == e)
        return;
    const float opacity = percent(options.opacity);
    const auto fill = options.antialiased ? fill_polygon_aa : fill_polygon;
    // Wider lines are one filled polygon. A width of 1 or less is a one-pixel line, and each arrow
    // triangle there has a base of arrow_width pixels.
    if (options.width > 1) {
        fill(target, opacity, thick_line_polygon(s, e, options));
        return;
    }
    // The end points are truncated towards zero to whole pixels for the line drawers.
    const auto x0 = std::int32_t(s.x), y0 = std::int32_t(s.y), x1 = std::int32_t(e.x), y1 = std::int32_t(e.y);
    if (options.antialiased)
        wu_line(target, opacity, true, x0, y0, x1, y1);
    else
        plain_line(target, opacity, x0, y0, x1, y1);
    // The start arrow sits at s pointing away from e, and the end arrow sits at e pointing away
    // from s.
    for (const auto& [wanted, p, q] : {std::tuple{options.start_arrow, s, e}, std::tuple{options.end_arrow, e, s}}) {
        if (!wanted)
            continue;
        const tarrowhead head = arrowhead(p, q, 1, options.arrow_width, options.arrow_length);
        const tpointf triangle[3] = {head.base_left, head.apex, head.base_right};
        fill(target, opacity, std::span<const tpointf>(triangle));
    }
}

tpointf constrain_line(tpointf start, tpointf pointer)
{
    const double dx = double(pointer.x) - start.x, dy = double(pointer.y) - start.y;
    const double distance = std::hypot(dx, dy);
    // A pointer on the start point stays there.
    if (distance == 0)
        return start;
    // Counter-clockwise on screen, 0..360 degrees.
    double angle = std::acos(dx / distance) * 180 / std::numbers::pi;
    // Screen y grows downwards, so a pointer below the start gets the reflex angle: straight up is
    // 90 and straight down 270.
    if (pointer.y > start.y)
        angle = 360 - angle;
    // d is the smaller signed component. For start (0, 0) and pointer (10, -8), the angle is about
    // 38.7 degrees and d is -8, so the first case returns (8, -8).
    const double d = std::min(dx, dy);
    const auto in = [angle](double low, double high) { return angle > low && angle <= high; };
    if (in(22.5, 67.5))
        return {float(start.x - d), float(start.y + d)};
    if (in(202.5, 247.5))
        return {float(start.x + d), float(start.y - d)};
    // These diagonals move both coordinates by d. Up-left, with both components negative, that is
    // the longer one; down-right, with both positive, it is the shorter one.
    if (in(112.5, 157.5) || in(292.5, 337.5))
        return {float(start.x + d), float(start.y + d)};
    // Within 22.5 degrees of vertical only y follows the pointer. Everything else, including
    // exactly 22.5 and angles above 337.5, is horizontal.
    if (in(67.5, 112.5) || in(247.5, 292.5))
        return {start.x, pointer.y};
    return {pointer.x, start.y};
}

tpointf constrain_square(tpointf start, tpointf pointer)
{
    const float dx = pointer.x - start.x, dy = pointer.y - start.y;
    // The shorter side wins and each sign is kept: start (0, 0) with pointer (-7, 3) gives (-3,
    // 3).
    const float side = std::min(std::fabs(dx), std::fabs(dy));
    return {start.x + std::copysign(side, dx), start.y + std::copysign(side, dy)};
}

void draw_rectangle_shape(const tline_target& target, tpoint corner, tpoint other, const tframe_options& options)
{
    // The corners may come in any order and are sorted here.
    const std::int32_t left = std::min(corner.x, other.x), right = std::max(corner.x, other.x);
    const std::int32_t top = std::min(corner.y, other.y), bottom = std::max(corner.y, other.y);
    const float opacity = percent(options.opacity);
    const std::int32_t b = options.border;
    const auto point = [](std::int32_t x, std::int32_t y) { return tpointf{float(x), float(y)}; };
    // A border that leaves no hole fills the rectangle.
    if (options.filled || (b > 1 && (right - left < 2 * b || bottom - top < 2 * b + 1))) {
        // With border 3, left 0 and right 5, the width 5 is less than 6, so the whole box is
        // filled; the height needs one more row than twice the border.
        const tpointf corners[4] = {point(left, top), point(right, top), point(right, bottom), point(left, bottom)};
        fill_polygon(target, opacity, corners);
        return;
    }
    if (b == 1) {
        // Each pixel of the outline is painted once, however thin the rectangle.
        plain_line(target, opacity, left, top, right, top);
        // Sides are drawn only between the top and bottom lines. A rectangle two rows high gets
        // just those two lines, and one a single row high gets the top line alone. A single-column
        // one skips the left side, which would repeat the right.
        if (bottom - top >= 2) {
            plain_line(target, opacity, right, top + 1, right, bottom - 1);
            if (left != right)
                plain_line(target, opacity, left, bottom - 1, left, top + 1);
        }
        if (bottom != top)
            plain_line(target, opacity, right, bottom, left, bottom);
        return;
    }
    // The frame between the outer and the inner rectangle, joined by a cut of no width.
    const tpointf frame[10] = {point(left, top),
                               point(right, top),
                               point(right, bottom),
                               point(left, bottom),
                               point(left, top + b),
                               point(left + b - 1, top + b),
                               point(left + b - 1, bottom - b),
                               point(right - b + 1, bottom - b),
                               point(right - b + 1, top + b),
                               point(left, top + b)};
    // The outer rectangle is traced clockwise on screen, then the inner one the other way from
    // (left + b - 1, top + b), so the inner area is a hole. With left 0, right 10, top 0, bottom
    // 10 and border 3, the inner corners are at x 2 and 8, y 3 and 7.
    fill_polygon(target, opacity, frame);
}

void ellipse_coverage(tgrey_plane& plane, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                      std::int32_t value, bool antialiased)
{
    // value may be negative, which subtracts coverage. A box with no width or height adds nothing.
    if (width <= 0 || height <= 0)
        return;
    const double a = width / 2.0, b = height / 2.0;
    // Far enough inside (outside) the outline, a pixel is certainly whole (empty):
    // its distance from the outline is at least the shorter semi-axis times
    // the difference of q^(1/2) from 1.
    const double reach = (0.5 + 1e-6) / std::min(a, b);
    // For semi-axes 20 and 10, reach is about 0.05, so q below about 0.9025 is whole and above
    // about 1.1025 is empty. With a semi-axis of 0.5 or less, no pixel is whole when anti-aliased.
    const double whole_below = reach < 1 ? (1 - reach) * (1 - reach) : -1;
    const double empty_above = (1 + reach) * (1 + reach);
    // q, the pixel's squared distance from the centre in semi-axes, grows
    // with |dx| along a row in floating point as it does exactly, so each
    // half row is empty, then in between, then whole towards the centre,
    // and only the pixels in between need their coverage worked out.
    const auto whole = [&](double q) { return antialiased ? q < whole_below : q < 1; };
    const auto empty = [&](double q) { return antialiased ? q > empty_above : !(q < 1); };
    const auto coverage = [&](double q, double dx, double dy) -> std::int32_t {
        if (whole(q))
            return value;
        if (empty(q))
            return 0;
        // The outline crosses the ray from the centre at distance / sqrt(q), so d is how far the
        // pixel centre lies past it. The centre pixel itself counts as whole.
        const double distance = std::hypot(dx, dy);
        const double d = distance == 0 ? -1 : distance - distance / std::sqrt(q);
        if (d < -0.5)
            return value;
        if (d >= 0.5)
            return 0;
        // Coverage falls linearly over one pixel: for a = b = 10 and distance 10.2, q is 1.0404, d
        // is 0.2 and the pixel gets int(0.3 * 255) = 76.
        return std::int32_t((0.5 - d) * value);
    };
    // Rows and columns are clipped to both the box and the plane.
    const std::int32_t first_row = std::max(top, 0), last_row = std::min(top + height, plane.height());
    const std::int32_t first_column = std::max(left, 0), last_column = std::min(left + width, plane.width());
    if (first_row >= last_row || first_column >= last_column)
        return;
    // The first column right of the centre.
    const std::int32_t centre = std::clamp(left + width / 2, first_column, last_column);
    for (std::int32_t y = first_row; y < last_row; ++y) {
        // Offsets are measured from pixel centres, hence the 0.5.
        const double dy = (y - top) + 0.5 - b;
        const double qy = (dy / b) * (dy / b);
        const auto offset = [&](std::int32_t x) { return (x - left) + 0.5 - a; };
        const auto q_at = [&](std::int32_t x) { return (offset(x) / a) * (offset(x) / a) + qy; };
        // The first column of from..to-1 where `test` holds, `to` for none;
        // once it holds it holds on to the right.
        const auto first_where = [&](std::int32_t from, std::int32_t to, auto test) {
            // A binary search holds because q only shrinks towards the centre on the left half and
            // only grows away from it on the right.
            while (from < to) {
                const std::int32_t middle = from + (to - from) / 2;
                if (test(q_at(middle)))
                    to = middle;
                else
                    from = middle + 1;
            }
            return from;
        };
        std::uint8_t* grey = plane.row(y);
        // Sums are clamped, so added coverage stops at 255 and subtracted coverage at 0.
        const auto add = [grey](std::int32_t x, std::int32_t added) {
            grey[x] = std::uint8_t(std::clamp(grey[x] + added, 0, 255));
        };
        const auto add_coverage = [&](std::int32_t from, std::int32_t to) {
            // Pixels whose coverage comes out 0 are left untouched.
            for (std::int32_t x = from; x < to; ++x)
                if (const double q = q_at(x); const std::int32_t added = coverage(q, offset(x), dy))
                    add(x, added);
        };
        const auto add_whole = [&](std::int32_t from, std::int32_t to) {
            for (std::int32_t x = from; x < to; ++x)
                add(x, value);
        };
        // Going right, the left half runs empty, partial, whole, and the right half whole,
        // partial, empty; two searches per half find the boundaries.
        const std::int32_t left_reached = first_where(first_column, centre, [&](double q) { return !empty(q); });
        const std::int32_t left_whole = first_where(left_reached, centre, whole);
        const std::int32_t right_partial = first_where(centre, last_column, [&](double q) { return !whole(q); });
        const std::int32_t right_empty = first_where(right_partial, last_column, empty);
        add_coverage(left_reached, left_whole);
        add_whole(left_whole, right_partial);
        add_coverage(right_partial, right_empty);
    }
}

tgrey_plane ellipse_mask(std::int32_t width, std::int32_t height, const tframe_options& options)
{
    // The drawing is twice the larger side plus margins, capped at 1024: a 100 x 50 box gives 240.
    const std::int32_t side = std::min(1024, 2 * (std::max(width, height) + 20));
    // Each axis has its own scale, so that the square drawing fills the
    // margins of 10 pixels exactly once resampled.
    const float scale_x = float(side) / float(width + 20), scale_y = float(side) / float(height + 20);
    const auto round = [](float value) { return std::int32_t(round_half_even(value)); };
    // For 100 x 50, scale_x is 2 and scale_y about 3.43, so the ellipse is drawn at (20, 34) with
    // size 200 x 171 on the 240 square.
    const std::int32_t left = round(10 * scale_x), top = round(10 * scale_y);
    const std::int32_t box_width = round(float(side) - 20 * scale_x), box_height = round(float(side) - 20 * scale_y);
    tgrey_plane drawing(side, side);
    ellipse_coverage(drawing, left, top, box_width, box_height, 255, true);
    if (!options.filled) {
        // The border is measured on the drawing, not on the image.
        const std::int32_t b = options.border;
        // The inner ellipse is subtracted, leaving a ring. It starts one column further right, and
        // is two rows shorter than a border of b on each side alone would make it.
        ellipse_coverage(drawing, left + b + 1, top + b, box_width - 2 * b, box_height - 2 * b - 2, -255, true);
    }
    tgrey_plane mask(width + 20, height + 20);
    // The square drawing is resampled to the box plus 10 pixels on each side.
    resample(drawing, mask, tresample_filter::mitchell);
    return mask;
}

trect draw_ellipse_shape(const tline_target& target, tpoint corner, tpoint other, const tframe_options& options)
{
    const trect box{std::min(corner.x, other.x), std::min(corner.y, other.y), std::max(corner.x, other.x),
                    std::max(corner.y, other.y)};
    // An empty box paints nothing and returns an empty rectangle.
    if (box.empty())
        return {};
    paint_mask(target, ellipse_mask(box.width(), box.height(), options), box.left - 10, box.top - 10,
               percent(options.opacity));
    // The returned rectangle is the painted area: the box grown by the 10-pixel margin on every
    // side.
    return {box.left - 10, box.top - 10, box.right + 10, box.bottom + 10};
}

} // namespace velmora
