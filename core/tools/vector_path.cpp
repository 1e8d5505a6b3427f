/*
 * Keeps the document's cubic path as a flat array of 1 + 3k points and provides its editing,
 * sampling, hit testing, drawing and conversion to a selection. Every walk over the path goes
 * segment by segment from anchor 1 in steps of three. segment_points collects a segment's four
 * points, sample_segment walks them by forward differencing, add_pixels drops repeated pixels and
 * polyline thins what is left. Edits that add points first check room_for_segment against
 * path_capacity. path_to_selection borrows the document's drag_points, which are shared with the
 * selection tools, and empties them before and after use.
 */
#include "core/tools/vector_path.h"

#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/tools/selection_tools.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Further from the pointer than this on either axis misses (view pixels).
constexpr std::int32_t hit_tolerance = 10;

// Segment `start`'s points, rounded to whole pixels on demand.
std::array<tpath_point, 4> segment_points(const tdocument& doc, std::int32_t start, bool rounded = false)
{
    // start must be an anchor number (1, 4, 7, ...) with start + 3 <= path_count; otherwise the
    // at() inside path_vertex throws std::out_of_range.
    std::array<tpath_point, 4> points{path_vertex(doc, start), path_vertex(doc, start + 1), path_vertex(doc, start + 2),
                                      path_vertex(doc, start + 3)};
    // Rounding the control points before sampling makes a stroke follow whole-pixel controls.
    if (rounded)
        for (tpath_point& p : points)
            p = {double(path_pixel(p.x)), double(path_pixel(p.y))};
    return points;
}

tpath_point to_view(const tview_mapping& mapping, const tpath_point& p)
{
    // view = z * (image - origin). For example, z = 2, ox = 10 and p.x = 15 give 10.
    return {mapping.z * (p.x - mapping.ox), mapping.z * (p.y - mapping.oy)};
}

tpoint pixel_of(const tpath_point& p)
{
    return {path_pixel(p.x), path_pixel(p.y)};
}

// Appends the samples' pixels, leaving out each equal to the one before.
void add_pixels(std::vector<tpoint>& pixels, const std::vector<tpath_point>& samples)
{
    for (const tpath_point& sample : samples) {
        const tpoint pixel = pixel_of(sample);
        // At high step counts many samples land on the same pixel. Only runs of repeats are
        // dropped, so a pixel revisited later is kept.
        if (pixels.empty() || pixels.back() != pixel)
            pixels.push_back(pixel);
    }
}

bool near(tpoint a, tpoint b)
{
    // A square test, inclusive on both axes: (0,0) against (10,-10) hits, while (11,0) misses.
    return std::abs(a.x - b.x) <= hit_tolerance && std::abs(a.y - b.y) <= hit_tolerance;
}

bool room_for_segment(const tdocument& doc)
{
    // Each segment adds exactly three points.
    return doc.path_count + 3 <= path_capacity;
}

// The fewest of the pixels that keep every left-out pixel within one pixel
// of the polyline (Douglas-Peucker): a straight segment's rounded staircase
// becomes its two ends, and a tool draws the line between them as it would
// for the pointer.
std::vector<tpoint> polyline(const std::vector<tpoint>& pixels)
{
    if (pixels.size() < 3)
        return pixels;
    // The spans stack stands in for recursion; each span is checked once and split at most once.
    std::vector<bool> kept(pixels.size(), false);
    kept.front() = kept.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, pixels.size() - 1}};
    while (!spans.empty()) {
        const auto [from, to] = spans.back();
        spans.pop_back();
        const double dx = pixels[to].x - pixels[from].x, dy = pixels[to].y - pixels[from].y;
        const double length = std::hypot(dx, dy);
        // Starting at 1.0 means a pixel must lie strictly more than one pixel off the chord to be
        // kept. A pixel exactly 1 away is dropped.
        double farthest = 1.0;
        std::size_t at = 0;
        for (std::size_t i = from + 1; i < to; ++i) {
            const double px = pixels[i].x - pixels[from].x, py = pixels[i].y - pixels[from].y;
            // Perpendicular distance is the cross product divided by the chord length. When the
            // span's ends coincide, as on a closing loop, the distance from the start is used
            // instead. For example, the chord (0,0)-(4,0) and the pixel (2,2) give |2*0 - 2*4| / 4
            // = 2, so that pixel is kept.
            const double distance = length > 0 ? std::abs(px * dy - py * dx) / length : std::hypot(px, py);
            if (distance > farthest) {
                farthest = distance;
                at = i;
            }
        }
        // i starts at from + 1 >= 1, so at = 0 can only mean that no pixel exceeded the threshold.
        if (at != 0) {
            kept[at] = true;
            spans.emplace_back(from, at);
            spans.emplace_back(at, to);
        }
    }
    std::vector<tpoint> result;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (kept[i])
            result.push_back(pixels[i]);
    return result;
}

} // namespace

// The comparison is exact. close_path and move_path_vertex copy point 1 into the last point, so
// the two stay bitwise equal.
bool path_closed(const tdocument& doc)
{
    // A lone anchor is its own last point, yet encloses nothing.
    if (doc.path_count < 4)
        return false;
    const tpath_point& first = path_vertex(doc, 1);
    const tpath_point& last = path_vertex(doc, doc.path_count);
    return first.x == last.x && first.y == last.y;
}

std::int32_t path_steps(double z)
{
    // For example, z = 1 gives 1024 steps, and z = 0.0004 rounds to 0 and is raised to 1.
    return std::max<std::int32_t>(1, std::int32_t(round_half_even(z * 1024)));
}

std::vector<tpath_point> sample_segment(const std::array<tpath_point, 4>& points, std::int32_t steps)
{
    // Forward differencing replaces the cubic evaluation at each step with three additions per
    // axis.
    const double d = 1.0 / steps;
    const double d2 = d * d;
    const double d3 = d2 * d;
    // The polynomial's coefficients (the Bezier basis applied to the points),
    // then its start value and three forward differences.
    const auto differences = [&](double p0, double p1, double p2, double p3) {
        // With t in [0,1], P(t) = a t^3 + b t^2 + c t + p0.
        const double a = -p0 + 3 * p1 - 3 * p2 + p3;
        const double b = 3 * p0 - 6 * p1 + 3 * p2;
        const double c = -3 * p0 + 3 * p1;
        // These are P(d) - P(0), the second difference 6a d^3 + 2b d^2 at t = 0, and the third
        // difference, which is constant for a cubic.
        return std::array<double, 4>{p0, a * d3 + b * d2 + c * d, 6 * a * d3 + 2 * b * d2, 6 * a * d3};
    };
    std::array<double, 4> x = differences(points[0].x, points[1].x, points[2].x, points[3].x);
    std::array<double, 4> y = differences(points[0].y, points[1].y, points[2].y, points[3].y);
    std::vector<tpath_point> samples;
    samples.reserve(std::size_t(steps) + 1);
    // steps + 1 samples include both end anchors. The last one equals point 3 only up to the
    // rounding accumulated over the additions.
    for (std::int32_t i = 0; i <= steps; ++i) {
        samples.push_back({x[0], y[0]});
        // The updates run in index order, so each entry adds its neighbour's value before that
        // neighbour changes.
        for (std::array<double, 4>* axis : {&x, &y}) {
            (*axis)[0] += (*axis)[1];
            (*axis)[1] += (*axis)[2];
            (*axis)[2] += (*axis)[3];
        }
    }
    return samples;
}

std::int32_t path_pixel(double value)
{
    // Halves round up for positive values but toward zero for negative ones: -1.5 gives -1, and
    // -0.7 gives 0.
    return std::int32_t(std::trunc(value + 0.5));
}

std::vector<tpoint> path_polyline(const tdocument& doc, std::int32_t steps, bool rounded)
{
    // Segment by segment, so that every anchor stays a corner.
    std::vector<tpoint> corners;
    // A path with fewer than four points has no segment, so the result is empty.
    for (std::int32_t start = 1; start + 3 <= doc.path_count; start += 3) {
        std::vector<tpoint> pixels;
        add_pixels(pixels, sample_segment(segment_points(doc, start, rounded), steps));
        // Each segment is thinned on its own, so its end anchors always survive; the pixel shared
        // where two segments meet is added once.
        for (const tpoint& p : polyline(pixels))
            if (corners.empty() || corners.back() != p)
                corners.push_back(p);
    }
    return corners;
}

tpath_point incoming_control(const tdocument& doc, std::int32_t anchor, tpath_point open_start)
{
    if (anchor > 1)
        return path_vertex(doc, anchor - 1);
    // The last point of a closed path is point 1 itself, so its incoming control is the point just
    // before it.
    return path_closed(doc) ? path_vertex(doc, doc.path_count - 1) : open_start;
}

tpath_drawing draw_path(const tdocument& doc, const tview_mapping& mapping, const tpath_tool_state& state)
{
    tpath_drawing drawing;
    // A lone anchor (path_count 1) gets past this and still gets its marker.
    if (doc.path_count <= 0)
        return drawing;
    const std::int32_t steps = path_steps(mapping.z);
    for (std::int32_t start = 1; start + 3 <= doc.path_count; start += 3) {
        std::array<tpath_point, 4> points = segment_points(doc, start);
        for (tpath_point& p : points)
            p = to_view(mapping, p);
        add_pixels(drawing.curve, sample_segment(points, steps));
    }
    const tpath_point& first = path_vertex(doc, 1);
    const tpath_point& last = path_vertex(doc, doc.path_count);
    const auto same = [](const tpath_point& a, const tpath_point& b) { return a.x == b.x && a.y == b.y; };
    for (std::int32_t anchor = 1; anchor <= doc.path_count; anchor += 3) {
        const tpath_point& p = path_vertex(doc, anchor);
        // Anchor 1 always gets a marker. Another anchor at exactly the first or last point's
        // position gets none, so a closed path's final anchor is never marked twice. An open
        // path's final anchor is marked unless it sits on point 1.
        if (anchor == 1 || (!same(p, first) && !same(p, last)) || (anchor == doc.path_count && !same(p, first)))
            drawing.markers.push_back(pixel_of(to_view(mapping, p)));
    }
    if (const std::int32_t k = state.tangent_anchor; k >= 1 && k <= doc.path_count) {
        const tpath_point& anchor = path_vertex(doc, k);
        const tpath_point control = incoming_control(doc, k, state.open_start);
        drawing.tangent = {pixel_of(to_view(mapping, control)),
                           pixel_of(to_view(mapping, {2 * anchor.x - control.x, 2 * anchor.y - control.y}))};
    }
    return drawing;
}

std::int32_t hit_anchor(const tdocument& doc, const tview_mapping& mapping, tpoint view)
{
    // Anchors are tried in point order, so when markers overlap the earlier anchor wins.
    for (std::int32_t anchor = 1; anchor <= doc.path_count; anchor += 3)
        if (near(pixel_of(to_view(mapping, path_vertex(doc, anchor))), view))
            return anchor;
    return 0;
}

std::int32_t hit_curve(const tdocument& doc, const tview_mapping& mapping, tpoint view, tpoint view_size)
{
    const std::int32_t steps = path_steps(mapping.z);
    for (std::int32_t start = 1; start + 3 <= doc.path_count; start += 3) {
        std::array<tpath_point, 4> points = segment_points(doc, start);
        for (tpath_point& p : points)
            p = to_view(mapping, p);
        for (const tpath_point& sample : sample_segment(points, steps)) {
            const tpoint pixel = pixel_of(sample);
            // Samples outside the view are skipped, so a curve part just off the view edge cannot
            // be hit even when it is near the pointer.
            if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < view_size.x && pixel.y < view_size.y && near(pixel, view))
                return start;
        }
    }
    return 0;
}

void start_path(tdocument& doc, tpath_point at)
{
    // Any previous path is dropped by resetting the count; old points beyond it are simply
    // ignored.
    doc.path_count = 1;
    path_vertex(doc, 1) = at;
}

bool add_path_segment(tdocument& doc, tpath_point to)
{
    if (!room_for_segment(doc))
        return false;
    const std::int32_t c = doc.path_count;
    // With the first control on the start anchor and the second on the end anchor, the cubic is a
    // straight line.
    path_vertex(doc, c + 1) = path_vertex(doc, c);
    path_vertex(doc, c + 2) = to;
    path_vertex(doc, c + 3) = to;
    doc.path_count = c + 3;
    return true;
}

bool close_path(tdocument& doc)
{
    if (!room_for_segment(doc))
        return false;
    const std::int32_t c = doc.path_count;
    path_vertex(doc, c + 1) = path_vertex(doc, c);
    path_vertex(doc, c + 2) = path_vertex(doc, 2);
    path_vertex(doc, c + 3) = path_vertex(doc, 1);
    doc.path_count = c + 3;
    return true;
}

std::int32_t insert_path_vertex(tdocument& doc, std::int32_t start, tpath_point at)
{
    if (!room_for_segment(doc))
        return 0;
    const std::int32_t old_count = doc.path_count;
    doc.path_count += 3;
    // Shifting from the end moves every point from start + 1 onwards up by three without
    // overwriting one it has yet to copy.
    for (std::int32_t i = old_count; i >= start + 1; --i)
        path_vertex(doc, i + 3) = path_vertex(doc, i);
    // Tracing segment s with points s, c1, c2 and end, this gives s, c1, c1, at for the first half
    // and at, c2, c2, end for the second.
    path_vertex(doc, start + 2) = path_vertex(doc, start + 1);
    path_vertex(doc, start + 3) = at;
    path_vertex(doc, start + 4) = path_vertex(doc, start + 5);
    return start + 3;
}

void delete_path_vertex(tdocument& doc, std::int32_t anchor)
{
    // The one anchor of a path without segments takes the path with it.
    if (doc.path_count < 4) {
        doc.path_count = 0;
        return;
    }
    // Points anchor-1 to anchor+1 are closed over. For anchor 1 the range starts at 1 instead, so
    // points 1 to 3 go and point 4 becomes the new anchor 1. For the last anchor the loop does not
    // run, and only the count drops.
    for (std::int32_t i = std::max(1, anchor - 1); i <= doc.path_count - 3; ++i)
        path_vertex(doc, i) = path_vertex(doc, i + 3);
    doc.path_count -= 3;
}

void translate_path(tdocument& doc, double dx, double dy)
{
    for (std::int32_t i = 1; i <= doc.path_count; ++i) {
        path_vertex(doc, i).x += dx;
        path_vertex(doc, i).y += dy;
    }
}

void move_path_vertex(tdocument& doc, std::int32_t anchor, double dx, double dy)
{
    // This is read before anything moves, because shifting point 1 alone would break its equality
    // with the last point.
    const bool closed = path_closed(doc);
    const auto shift = [&](std::int32_t i) {
        path_vertex(doc, i).x += dx;
        path_vertex(doc, i).y += dy;
    };
    // The range is clipped to the path, so anchor 1 moves points 1 and 2, and the last anchor
    // moves its incoming control and itself.
    for (std::int32_t i = std::max(1, anchor - 1); i <= std::min(anchor + 1, doc.path_count); ++i)
        shift(i);
    // Point 1 of a closed path is also its last point, whose incoming control
    // comes along as the other anchors' do.
    if (anchor == 1 && closed) {
        shift(doc.path_count - 1);
        // Copying rather than shifting keeps the last point exactly equal to point 1, so
        // path_closed stays true.
        path_vertex(doc, doc.path_count) = path_vertex(doc, 1);
    }
}

void path_to_selection(tdocument& doc, bool antialiased)
{
    if (!path_closed(doc))
        throw velmora_error("@ch_error", "a closed path is required to convert to selection");
    // The outline is walked at zoom 1 from unrounded coordinates.
    const std::vector<tpoint> outline = path_polyline(doc, path_steps(1.0), false);
    if (outline.size() > std::size_t(drag_point_capacity))
        throw velmora_error("@ch_error", "the path has too many corners to become a selection");
    // The selection rasteriser reads the drag points. Emptying them before and after keeps stale
    // points out and leaves none behind for the selection tools.
    doc.drag_points.count = 0;
    for (const tpoint& p : outline)
        doc.drag_points.add(p);
    rasterise_selection_shape(doc, tselection_state{}, false, antialiased);
    doc.drag_points.count = 0;
    // An outline that covers no pixel discards the selection rather than leaving an empty one.
    if (doc.selection.mask.empty())
        discard_selection(doc);
    else
        build_selection_outline(doc);
    // The path is cleared only on success. Both throws come before any change, so a failure leaves
    // the path and the selection as they were.
    doc.path_count = 0;
}

} // namespace velmora
