/*
 * Turns the current layer's selected pixels into a floating layer that a frame of eight handles
 * reshapes, then renders or discards the result. begin_free_transform saves the layer and
 * selection, lifts the pixels into a floating layer just above, and copies them into t.source with
 * a transform_border frame. The five tools share one ttransform_tool: press picks a gesture, move
 * edits the handles and re-renders with nearest sampling, and release re-renders with
 * cosine-weighted sampling and rebuilds the selection. render_transformation maps each floating
 * pixel back into t.source, projectively or by a bilinear patch. end_free_transform either merges
 * the floating layer down or puts back the saved state; every call after begin relies on
 * t.document and t.floating_index.
 */
#include "core/tools/free_transform.h"

#include "core/document/composite.h"
#include "core/document/kernel_set.h"
#include "core/document/parallel.h"
#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/selection/selection_commands.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/shell/progress.h"
#include "core/tools/fill_tools.h"
#include "core/tools/tool_registry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace velmora {

namespace {

// Preferences section holding the transform mode under the key "mode".
constexpr std::string_view mode_section = "transfo";
// A handle is hit when the pointer lies within this many view pixels of it on both axes, so the
// hit area is a square, not a circle.
constexpr std::int32_t handle_reach = 10; // view pixels

tpointd operator+(tpointd a, tpointd b)
{
    return {a.x + b.x, a.y + b.y};
}
tpointd operator-(tpointd a, tpointd b)
{
    return {a.x - b.x, a.y - b.y};
}
tpointd operator*(tpointd a, double f)
{
    return {a.x * f, a.y * f};
}
double dot(tpointd a, tpointd b)
{
    return a.x * b.x + a.y * b.y;
}
double cross(tpointd a, tpointd b)
{
    return a.x * b.y - a.y * b.x;
}
tpointd middle(tpointd a, tpointd b)
{
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The projection factor of `along` on `direction`; 0 for a zero direction.
double projection(tpointd direction, tpointd along)
{
    const double length = dot(direction, direction);
    // Example: direction (4, 0) and along (2, 3) give 8 / 16 = 0.5.
    return length == 0 ? 0 : dot(direction, along) / length;
}

// Handles are numbered 1 to 8 across a 3 x 3 grid without its centre: 1, 3, 6 and 8 are the
// top-left, top-right, bottom-left and bottom-right corners, and 2, 4, 5 and 7 are the middles of
// the top, left, right and bottom edges.
bool is_corner(std::int32_t number)
{
    return number == 1 || number == 3 || number == 6 || number == 8;
}

// A corner's opposite corner and its neighbours along the horizontal and the
// vertical edge.
struct tcorner {
    std::int32_t opposite, horizontal, vertical;
};
// Only corners may be passed; the default case serves corner 6. For corner 1 the opposite is 8,
// the neighbour along the top edge is 3 and the one along the left edge is 6.
tcorner corner_of(std::int32_t k)
{
    switch (k) {
    case 1: return {8, 3, 6};
    case 3: return {6, 1, 8};
    case 8: return {1, 6, 3};
    default: return {3, 8, 1};
    }
}

// An edge handle's corners in frame order.
struct tedge {
    std::int32_t first, second;
};
// Only edge handles may be passed; the default case serves handle 7, the bottom edge between
// corners 6 and 8.
tedge edge_of(std::int32_t handle)
{
    switch (handle) {
    case 2: return {1, 3};
    case 4: return {1, 6};
    case 5: return {3, 8};
    default: return {6, 8};
    }
}

// The scale tool's edges: corners e1 and e2 slide away from f1 and f2 by
// the pointer's progress along the side f1 -> e1.
struct tscale_edge {
    std::int32_t e1, f1, e2, f2;
};
// Handle 2 moves the top corners 1 and 3 away from the bottom corners 6 and 8, handle 4 moves the
// left corners away from the right ones, and so on, so the edge moves while its opposite edge
// stays put.
tscale_edge scale_edge_of(std::int32_t handle)
{
    switch (handle) {
    case 2: return {1, 6, 3, 8};
    case 4: return {6, 8, 1, 3};
    case 5: return {8, 6, 3, 1};
    default: return {6, 1, 8, 3};
    }
}

tpointd view_point(const tview_mapping& mapping, tpointd at)
{
    return {mapping.z * (at.x - double(mapping.ox)), mapping.z * (at.y - double(mapping.oy))};
}

bool within_reach(const tview_mapping& mapping, tpointd at, tpoint view)
{
    const tpointd v = view_point(mapping, at);
    return std::abs(view.x - v.x) <= handle_reach && std::abs(view.y - v.y) <= handle_reach;
}

void set_handles_from_box(tfree_transform& t)
{
    t[1] = {t.box_left, t.box_top};
    t[3] = {t.box_right, t.box_top};
    t[6] = {t.box_left, t.box_bottom};
    t[8] = {t.box_right, t.box_bottom};
    update_edge_handles(t.handles);
}

void scale_edge(tfree_transform& t, std::int32_t handle, tpointd pointer)
{
    const tscale_edge e = scale_edge_of(handle);
    const tpointd side1 = t[e.e1] - t[e.f1], side2 = t[e.e2] - t[e.f2];
    // Example for handle 2 on a frame with top y 0 and bottom y 100: side1 is (0, -100), and a
    // pointer at y -20 gives f = 2000 / 10000 = 0.2, so both top corners rise by 20.
    const double f = projection(side1, pointer - t[e.e2]);
    t[e.e1] = t[e.e1] + side1 * f;
    t[e.e2] = t[e.e2] + side2 * f;
}

void scale_corner(tfree_transform& t, std::int32_t k, tpointd pointer, bool keep_aspect)
{
    const tcorner c = corner_of(k);
    // Free scaling moves each neighbour along its edge from the opposite corner by the share of
    // the pointer's travel along that edge. Example: corners 1 (0,0), 3 (100,0), 6 (0,50), 8
    // (100,50) with 8 dragged to (120,70): 6 moves 0.4 of (0,50) to (0,70), 3 moves 0.2 of (100,0)
    // to (120,0), and the frame stays a rectangle.
    if (!keep_aspect) {
        const tpointd travel = pointer - t[k];
        for (const std::int32_t n : {c.horizontal, c.vertical}) {
            const tpointd side = t[n] - t[c.opposite];
            t[n] = t[n] + side * projection(side, travel);
        }
        t[k] = pointer;
        return;
    }
    // The neighbour across the diagonal from the pointer says which of the
    // pointer's coordinates the factor follows.
    const thandles& s = t.handles_at_press;
    const auto at_press = [&](std::int32_t n) { return s[std::size_t(n - 1)]; };
    const tpointd o = at_press(c.opposite), diagonal = at_press(k) - o;
    const double pointer_side = cross(diagonal, pointer - o);
    const std::int32_t n =
        cross(diagonal, at_press(c.horizontal) - o) * pointer_side < 0 || pointer_side == 0 ? c.horizontal : c.vertical;
    // Example with the same frame dragging 8 from press positions: the pointer (150,60) lies on
    // the other side of the diagonal (100,50) from corner 6, so n is 6 and f = 15000 / 10000 =
    // 1.5. Corners 3, 6 and 8 are then scaled 1.5 times about corner 1, giving 8 at (150,75).
    // Because every step starts from the press positions, repeated moves never compound.
    const double f = projection(at_press(k) - at_press(n), pointer - at_press(n));
    for (const std::int32_t m : {k, c.horizontal, c.vertical})
        t[m] = o + (at_press(m) - o) * f;
}

// Skew, perspective and distort edges slide along themselves.
void slide_edge(tfree_transform& t, std::int32_t handle, tpointd pointer)
{
    const tedge e = edge_of(handle);
    const tpointd h = t[handle];
    // f is the pointer's progress along the edge, measured in half-edges; movement across the edge
    // is ignored. Example: top edge 1 (0,0) to 3 (100,0) with handle 2 at (50,0) and pointer
    // (70,30) gives f = 1000 / 2500 = 0.4, so both corners shift 20 to the right.
    const double f = projection(h - t[e.first], pointer - h);
    const tpointd step = (t[e.second] - h) * f;
    t[e.first] = t[e.first] + step;
    t[e.second] = t[e.second] + step;
}

// The corner slides from its press position along the edge whose direction
// takes more of the pointer's travel; returns the far corner of that edge
// and the edge's middle at press.
std::pair<std::int32_t, tpointd> slide_corner(tfree_transform& t, std::int32_t k, tpointd pointer)
{
    const tcorner c = corner_of(k);
    const thandles& s = t.handles_at_press;
    const tpointd start = s[std::size_t(k - 1)], travel = pointer - start;
    const auto along = [&](std::int32_t far) {
        const tpointd mid = middle(start, s[std::size_t(far - 1)]);
        // The direction is measured from the far corner's current position. When perspective has
        // already mirrored that corner, it still points along the same line.
        tpointd direction = mid - t[far];
        const double length = std::hypot(direction.x, direction.y);
        direction = length == 0 ? tpointd{} : direction * (1 / length);
        return std::pair{direction, mid};
    };
    const auto [h_direction, h_mid] = along(c.horizontal);
    const auto [v_direction, v_mid] = along(c.vertical);
    const double h_travel = dot(travel, h_direction), v_travel = dot(travel, v_direction);
    // On a tie the corner follows the horizontal edge.
    if (std::abs(h_travel) >= std::abs(v_travel)) {
        t[k] = start + h_direction * h_travel;
        return {c.horizontal, h_mid};
    }
    t[k] = start + v_direction * v_travel;
    return {c.vertical, v_mid};
}

// The quadrilateral's corners relative to the frame's bounding box.
struct tquad {
    // The corners run clockwise around the frame, which the projective and bilinear maps rely on.
    tpointd q0, q1, q2, q3; // handles 1, 3, 8, 6
};

// The projective map from box pixels to the quadrilateral, inverted: for a
// pixel of the floating layer, the source pixel it shows.
struct tinverse_map {
    double a, b, c, d, e, f, g, h, i;
};

std::optional<tinverse_map> inverse_projection(const tquad& q, double box_width, double box_height)
{
    // sx and sy are both zero exactly when the quadrilateral is a parallelogram, and then the map
    // is affine, with no division by w.
    const double sx = q.q0.x - q.q1.x + q.q2.x - q.q3.x, sy = q.q0.y - q.q1.y + q.q2.y - q.q3.y;
    double a, b, d, e, g = 0, h = 0;
    if (sx == 0 && sy == 0) {
        a = q.q1.x - q.q0.x;
        b = q.q2.x - q.q1.x;
        d = q.q1.y - q.q0.y;
        e = q.q2.y - q.q1.y;
    } else {
        const double dx1 = q.q1.x - q.q2.x, dx2 = q.q3.x - q.q2.x, dy1 = q.q1.y - q.q2.y, dy2 = q.q3.y - q.q2.y;
        const double det = dx1 * dy2 - dx2 * dy1;
        // Parallel or collinear edge vectors leave the perspective terms undefined, and the caller
        // refuses to render.
        if (det == 0)
            return std::nullopt;
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
        a = q.q1.x - q.q0.x + g * q.q1.x;
        b = q.q3.x - q.q0.x + h * q.q3.x;
        d = q.q1.y - q.q0.y + g * q.q1.y;
        e = q.q3.y - q.q0.y + h * q.q3.y;
    }
    // A box one pixel wide or high spans no distance along that axis.
    const double u_span = std::max(1.0, box_width - 1), v_span = std::max(1.0, box_height - 1);
    a /= u_span;
    d /= u_span;
    g /= u_span;
    b /= v_span;
    e /= v_span;
    h /= v_span;
    const double c = q.q0.x, f = q.q0.y;
    // A, B and C are cofactors of the forward matrix [[a,b,c],[d,e,f],[g,h,1]]; the inverse below
    // is its adjugate divided by the determinant.
    const double A = e - f * h, B = f * g - d, C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A singular forward matrix falls back to the identity instead of dividing by zero.
    if (det == 0)
        return tinverse_map{1, 0, 0, 0, 1, 0, 0, 0, 1};
    return tinverse_map{A / det, (c * h - b) / det,     (b * f - c * e) / det,
                        B / det, (a - c * g) / det,     (c * d - a * f) / det,
                        C / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// The bilinear patch's inverse: (s, t) in the unit square for a point
// relative to the patch's first corner, or none.
std::optional<tpointd> inverse_bilinear(const tquad& q, tpointd p)
{
    // s runs along the top edge from handle 1 to handle 3 and t down the left edge from handle 1
    // to handle 6.
    const tpointd e = q.q1 - q.q0, f = q.q3 - q.q0, g = q.q0 - q.q1 + q.q2 - q.q3;
    // p = s e + t f + s t g: eliminating s leaves A t^2 + B t + C = 0.
    const double A = cross(g, f), B = cross(e, f) + cross(p, g), C = cross(p, e);
    constexpr double tiny = 1e-17;
    const auto s_of = [&](double t) {
        const tpointd denominator = e + g * t;
        // s is solved from whichever coordinate of e + g t is larger in size, which keeps the
        // division away from near-zero denominators.
        return std::abs(denominator.x) > std::abs(denominator.y) ? (p.x - f.x * t) / denominator.x
                                                                 : (p.y - f.y * t) / denominator.y;
    };
    const auto valid = [&](double t) -> std::optional<tpointd> {
        const double s = s_of(t);
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
            return tpointd{s, t};
        return std::nullopt;
    };
    // A near-zero A makes the equation linear; with B also zero no t solves it and the pixel stays
    // empty.
    if (std::abs(A) < tiny)
        return B == 0 ? std::nullopt : valid(-C / B);
    const double D = B * B - 4 * A * C;
    // A near-zero discriminant is taken as one double root.
    if (std::abs(D) < tiny)
        return valid(-B / (2 * A));
    if (D < 0)
        return std::nullopt;
    const double root = std::sqrt(D);
    // Both roots inside the square happen only on a folded frame: the first one wins.
    if (const auto first = valid((-B + root) / (2 * A)))
        return first;
    return valid((-B - root) / (2 * A));
}

// w(f) = (1 - cos(pi f)) / 2 on a fine table, read with linear steps between
// entries: within 1e-7 of the formula, far below a byte's rounding.
class tcosine_weights {
public:
    tcosine_weights()
    {
        // The table holds steps + 1 entries, so that the interpolation below can read entry i + 1
        // when i is steps - 1.
        for (std::size_t i = 0; i <= steps; ++i)
            table_[i] = (1 - std::cos(std::numbers::pi * double(i) / steps)) / 2;
    }
    double operator()(double f) const
    {
        // f must satisfy |f| < 1: at 1 the index would reach steps, and i + 1 would fall past the
        // table. Example: f = 0.5 gives 0.5 and f = 0.25 gives about 0.146, so the weight eases in
        // near whole pixels.
        const double at = std::abs(f) * steps;
        const auto i = std::size_t(at);
        return table_[i] + (table_[i + 1] - table_[i]) * (at - double(i));
    }

private:
    static constexpr std::size_t steps = 4096;
    std::array<double, steps + 1> table_{};
};

// One pixel of the floating layer from source position (su, sv).
template <bool final_quality>
inline void sample(const Tfbitmap& source, double su, double sv, std::uint8_t* out, const tcosine_weights& weight)
{
    const double rx = std::nearbyint(su), ry = std::nearbyint(sv);
    // The test uses the rounded position, so a point up to half a pixel beyond the source's edge
    // still samples it, and anything further gives transparent black.
    if (!(rx >= 0 && ry >= 0 && rx < source.width() && ry < source.height())) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // The live render copies the nearest pixel; ties round half to even through std::nearbyint.
    if constexpr (!final_quality) {
        std::copy_n(source.pixel(std::int32_t(rx), std::int32_t(ry)), 4, out);
    } else {
        const auto ix = std::int32_t(su), iy = std::int32_t(sv);
        const double wx = weight(su - ix), wy = weight(sv - iy);
        // The right and lower neighbours are clamped to the last column and row, so the
        // interpolation never reads outside the source.
        const std::int32_t nx = std::min(ix + 1, source.width() - 1), ny = std::min(iy + 1, source.height() - 1);
        const std::uint8_t *p00 = source.pixel(ix, iy), *p10 = source.pixel(nx, iy);
        const std::uint8_t *p01 = source.pixel(ix, ny), *p11 = source.pixel(nx, ny);
        for (int ch = 0; ch < 4; ++ch) {
            const double top = p00[ch] + (p10[ch] - p00[ch]) * wx;
            const double bottom = p01[ch] + (p11[ch] - p01[ch]) * wx;
            out[ch] = std::uint8_t(std::nearbyint(top + (bottom - top) * wy));
        }
    }
}

// Calls at(x, u, v, w) with the homogeneous source coordinates of every
// pixel of row `y`, stepped pixel by pixel from the row's start: both renders
// step this way, so they sample the same places.
template <typename Fn>
inline void step_row(const tinverse_map& m, tpointd offset, std::int32_t y, std::int32_t width, Fn&& at)
{
    // Pixel x of the row sits at x + offset.x, and u, v and w start from that point and then grow
    // by a, d and g per pixel.
    const double Y = y + offset.y;
    double u = m.b * Y + m.c + m.a * offset.x, v = m.e * Y + m.f + m.d * offset.x;
    double w = m.h * Y + m.i + m.g * offset.x;
    for (std::int32_t x = 0; x < width; ++x) {
        at(x, u, v, w);
        u += m.a;
        v += m.d;
        w += m.g;
    }
}

// The nearest source pixel (column, row) of `count` floating pixels from
// their homogeneous coordinates; column -1 where it falls outside the
// `columns` x `rows` source. No branches, so that the vectoriser divides and
// rounds several pixels at a time with the same bits as one at a time.
[[gnu::always_inline]] inline void locate_nearest_body(const double* u, const double* v, const double* w,
                                                       std::size_t count, double columns, double rows,
                                                       std::int32_t* column, std::int32_t* row)
{
    // Adding 1.5 * 2^52 rounds halves to even as std::nearbyint does, for
    // every value that can land inside a raster.
    constexpr double whole = 0x1.8p52;
    for (std::size_t x = 0; x < count; ++x) {
        // A w of zero divides by 1, the same guard the final render uses, so both renders locate
        // the same pixel.
        const double divisor = w[x] == 0 ? 1 : w[x];
        const double rx = (u[x] / divisor + transform_border + whole) - whole;
        const double ry = (v[x] / divisor + transform_border + whole) - whole;
        const bool inside = (rx >= 0) & (ry >= 0) & (rx < columns) & (ry < rows);
        // Outside pixels get row 0 as well as column -1, so the row index stays harmless in a
        // branch-free loop.
        column[x] = std::int32_t(inside ? rx : -1.0);
        row[x] = std::int32_t(inside ? ry : 0.0);
    }
}

using tlocate_nearest = void (*)(const double*, const double*, const double*, std::size_t, double, double,
                                 std::int32_t*, std::int32_t*);

// The same body built for the plain instruction set and, below, for AVX2 and AVX-512;
// locate_nearest asks kernel_for for the best set.
void locate_nearest_portable(const double* u, const double* v, const double* w, std::size_t count, double columns,
                             double rows, std::int32_t* column, std::int32_t* row)
{
    locate_nearest_body(u, v, w, count, columns, rows, column, row);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void locate_nearest_avx2(const double* u, const double* v, const double* w, std::size_t count,
                                                 double columns, double rows, std::int32_t* column, std::int32_t* row)
{
    locate_nearest_body(u, v, w, count, columns, rows, column, row);
}

[[gnu::target("avx512f")]] void locate_nearest_avx512(const double* u, const double* v, const double* w,
                                                      std::size_t count, double columns, double rows,
                                                      std::int32_t* column, std::int32_t* row)
{
    locate_nearest_body(u, v, w, count, columns, rows, column, row);
}
#endif

tlocate_nearest locate_nearest()
{
#if defined(__x86_64__)
    return kernel_for<tlocate_nearest>(tkernel_set::best, locate_nearest_portable, locate_nearest_avx2,
                                       locate_nearest_avx512);
#else
    return locate_nearest_portable;
#endif
}

// The live render's buffers for one band of rows, kept from row to row.
struct tlive_row {
    // One element per floating-layer column, allocated once per band handed out by parallel_rows
    // and reused for its rows.
    std::vector<double> u, v, w;
    std::vector<std::int32_t> column, row; // the nearest source pixel, column -1 for none

    explicit tlive_row(std::size_t width) : u(width), v(width), w(width), column(width), row(width) { }
};

// Rows `rows_begin` .. `rows_end` - 1 of the floating layer.
template <bool final_quality>
void render_projected(const Tfbitmap& source, Tfbitmap& floating, const tinverse_map& m, tpointd offset,
                      std::int32_t rows_begin, std::int32_t rows_end)
{
    // Function-local statics: the table and the chosen kernel are built on the first call and then
    // shared by every band and thread.
    static const tcosine_weights weight;
    static const tlocate_nearest locate = locate_nearest();
    const std::int32_t width = floating.width();
    // The third argument weights the work per pixel (8 for cosine sampling, 2 for nearest) for
    // parallel_rows to divide the rows by.
    parallel_rows(rows_begin, rows_end, std::int64_t(width) * (rows_end - rows_begin) * (final_quality ? 8 : 2),
                  [&](std::int32_t first, std::int32_t end) {
                      if constexpr (final_quality) {
                          for (std::int32_t y = first; y < end; ++y) {
                              std::uint8_t* out = floating.row(y);
                              step_row(m, offset, y, width, [&](std::int32_t x, double u, double v, double w) {
                                  const double divisor = w == 0 ? 1 : w;
                                  sample<true>(source, u / divisor + transform_border, v / divisor + transform_border,
                                               out + 4 * std::size_t(x), weight);
                              });
                          }
                      } else {
                          tlive_row r{std::size_t(width)};
                          for (std::int32_t y = first; y < end; ++y) {
                              step_row(m, offset, y, width, [&](std::int32_t x, double u, double v, double w) {
                                  r.u[std::size_t(x)] = u;
                                  r.v[std::size_t(x)] = v;
                                  r.w[std::size_t(x)] = w;
                              });
                              locate(r.u.data(), r.v.data(), r.w.data(), r.u.size(), source.width(), source.height(),
                                     r.column.data(), r.row.data());
                              std::uint8_t* out = floating.row(y);
                              for (std::size_t x = 0; x < r.u.size(); ++x, out += 4) {
                                  if (r.column[x] < 0)
                                      std::fill_n(out, 4, 0);
                                  else
                                      std::copy_n(source.pixel(r.column[x], r.row[x]), 4, out);
                              }
                          }
                      }
                  });
}

template <bool final_quality>
void render_folded(const Tfbitmap& source, Tfbitmap& floating, const tquad& q, tpointd offset, std::int32_t rows_begin,
                   std::int32_t rows_end)
{
    static const tcosine_weights weight;
    // Here the unit square spans the whole source, the transform_border frame included, unlike the
    // projective render, which adds transform_border to its coordinates.
    const double su_span = source.width() - 1, sv_span = source.height() - 1;
    parallel_rows(rows_begin, rows_end, std::int64_t(floating.width()) * (rows_end - rows_begin) * 16,
                  [&](std::int32_t first, std::int32_t end) {
                      for (std::int32_t y = first; y < end; ++y) {
                          std::uint8_t* out = floating.row(y);
                          for (std::int32_t x = 0; x < floating.width(); ++x, out += 4) {
                              // Pixels outside the patch, or where no root falls in the unit
                              // square, are left transparent black.
                              const auto st = inverse_bilinear(q, {x + offset.x, y + offset.y});
                              if (!st) {
                                  out[0] = out[1] = out[2] = out[3] = 0;
                                  continue;
                              }
                              sample<final_quality>(source, st->x * su_span, st->y * sv_span, out, weight);
                          }
                      }
                  });
}

// Stops at the first pixel with nonzero alpha; a layer with none has nothing to transform.
bool any_alpha(const Tfbitmap& bitmap)
{
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* p = bitmap.row(y);
        for (std::int32_t x = 0; x < bitmap.width(); ++x, p += 4)
            if (p[alpha_byte] != 0)
                return true;
    }
    return false;
}

} // namespace

ttransform_mode read_transform_mode()
{
    // A stored 1 reads as fold; 0, a missing key and any other value read as project.
    return read_int(mode_section, "mode", 0) == 1 ? ttransform_mode::fold : ttransform_mode::project;
}

void store_transform_mode(ttransform_mode mode)
{
    write_int(mode_section, "mode", std::int32_t(mode));
}

bool begin_free_transform(tdocument& doc, tfree_transform& t, TColor background, std::uint8_t current_tool)
{
    // Mask editing is switched off even when the call then returns false.
    doc.mask_editing = 0;
    tcalque& layer = doc.current_layer_record();
    // Without a selection that touches the layer, the whole layer is lifted, and it must hold at
    // least one pixel with nonzero alpha or nothing begins.
    const bool uses_selection = doc.has_selection && selection_touches_layer(doc, layer);
    if (!uses_selection && !any_alpha(layer.bitmap))
        return false;
    // Text stops being editable once its pixels are transformed.
    forget_text(doc, doc.current_layer);
    t = {};
    // The bitmap, position and selection saved here are what cancelling restores.
    t.start_bitmap = layer.bitmap;
    t.start_position = {layer.left, layer.top};
    t.start_had_selection = doc.has_selection;
    t.start_selection = doc.selection;
    // A selection is clipped to the layer so that every mask pixel below has a layer pixel under
    // it; without one, the selection is built from the layer itself.
    if (uses_selection) {
        clip_selection_to_layer(doc, layer);
        build_selection_outline(doc);
    } else {
        get_selection_from_layer(doc, layer);
    }
    // A selection made from the layer is discarded once the transform is applied.
    t.lifted_selection = !uses_selection;
    t.mode = read_transform_mode();
    t.previous_tool = current_tool;
    t.start_layer = doc.current_layer;
    // The floating layer goes directly above the current layer, which is where merge_layers later
    // finds it.
    t.floating_index = doc.current_layer + 1;

    const tselection& selection = doc.selection;
    const std::int32_t width = selection.mask.width(), height = selection.mask.height();
    auto floating = std::make_unique<tcalque>();
    tcalque_clear(*floating);
    floating->bitmap.set_size(width, height);
    floating->left = selection.left;
    floating->top = selection.top;
    floating->opacity = layer.opacity;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* coverage = selection.mask.row(y);
        std::uint8_t* lifted = floating->bitmap.row(y);
        // Points at the layer pixel under the mask row's first pixel, in layer-local coordinates.
        std::uint8_t* left_behind = layer.bitmap.pixel(selection.left - layer.left, selection.top + y - layer.top);
        for (std::int32_t x = 0; x < width; ++x, coverage += 4, lifted += 4, left_behind += 4) {
            std::copy_n(left_behind, 3, lifted);
            // A selection made from the alpha is that alpha: weighting by it again would square it.
            lifted[alpha_byte] =
                uses_selection ? scale_byte(coverage[red_byte], left_behind[alpha_byte]) : left_behind[alpha_byte];
            // Any coverage, even partial, clears the left-behind pixel's alpha fully, so the
            // lifted copy carries all that the pixel showed there.
            if (coverage[red_byte] != 0)
                left_behind[alpha_byte] = 0;
        }
    }
    // The bottom layer is made opaque and its selected area painted in the background colour at
    // full strength, so a hole there shows the background instead of transparency.
    if (doc.current_layer == 0) {
        make_opaque(layer.bitmap);
        fill_selection({.bitmap = &layer.bitmap,
                        .left = layer.left,
                        .top = layer.top,
                        .alpha_allowed = false,
                        .selection = &selection},
                       selection, background, 1.0f);
    }

    // t.source is the lifted pixels inside a transform_border frame of background-coloured pixels
    // with zero alpha, so the renders can sample slightly past the lifted edge.
    const trgb border = split_color(background);
    t.source.set_size(width + 2 * transform_border, height + 2 * transform_border);
    t.source.fill_pixels(border.blue, border.green, border.red, 0);
    for (std::int32_t y = 0; y < height; ++y)
        std::copy_n(floating->bitmap.row(y), 4 * std::size_t(width),
                    t.source.pixel(transform_border, y + transform_border));

    // box_right and box_bottom are inclusive. The centre uses integer halves: left 10 and width 5
    // give a centre x of 12.
    t.box_left = selection.left;
    t.box_top = selection.top;
    t.box_right = selection.left + width - 1;
    t.box_bottom = selection.top + height - 1;
    t.centre = {double(selection.left + width / 2), double(selection.top + height / 2)};
    set_handles_from_box(t);
    doc.layers.insert(doc.layers.begin() + t.floating_index, std::move(floating));
    doc.transform_pending = 1;
    // The tools compare this pointer with their document to tell whether this frame belongs to it.
    t.document = &doc;
    return true;
}

std::int32_t hit_test_handles(const tdocument& doc, const tfree_transform& t, const tview_mapping& mapping, tpoint view)
{
    // The search runs from 8 down to 1, so where handles overlap on a small frame the higher
    // number wins.
    for (std::int32_t k = handle_count; k >= 1; --k)
        if (within_reach(mapping, t[k], view))
            return k;
    const tcalque& floating = *doc.layers.at(std::size_t(t.floating_index));
    const double x = mapping.image_x(view.x), y = mapping.image_y(view.y);
    const bool inside = x >= floating.left && x < floating.left + floating.bitmap.width() - 1 && y >= floating.top &&
                        y <= floating.top + floating.bitmap.height() - 1;
    // 0 means the point lies on the floating layer but on no handle, and -1 means neither.
    return inside ? 0 : -1;
}

bool near_transform_centre(const tfree_transform& t, const tview_mapping& mapping, tpoint view)
{
    return within_reach(mapping, t.centre, view);
}

void update_edge_handles(thandles& h)
{
    const auto at = [&](std::int32_t k) -> tpointd& { return h[std::size_t(k - 1)]; };
    // Edge handles are always the middles of their corners, so only the four corners carry any
    // shape.
    at(2) = middle(at(1), at(3));
    at(4) = middle(at(1), at(6));
    at(5) = middle(at(3), at(8));
    at(7) = middle(at(6), at(8));
}

void rotate_handles(tfree_transform& t, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    for (tpointd& p : t.handles) {
        const tpointd r = p - t.centre;
        // With y pointing down, positive theta turns counter-clockwise on screen: with theta at 90
        // degrees, r = (1, 0) becomes (0, -1), straight up.
        p = {t.centre.x + c * r.x + s * r.y, t.centre.y - s * r.x + c * r.y};
    }
}

void drag_handle(tfree_transform& t, std::uint8_t tool, tpointd pointer, bool keep_aspect)
{
    const std::int32_t k = t.handle;
    // A handle of -1, set between gestures, makes this a no-op.
    if (k < 1 || k > handle_count)
        return;
    // The scale tool scales from corners and edges; every other tool slides edges along
    // themselves. Distort moves a corner freely, perspective slides it and mirrors the far corner
    // of that edge, and the rest slide the corner alone.
    if (tool == tool_id::transform_scale) {
        if (is_corner(k))
            scale_corner(t, k, pointer, keep_aspect);
        else
            scale_edge(t, k, pointer);
    } else if (!is_corner(k)) {
        slide_edge(t, k, pointer);
    } else if (tool == tool_id::transform_distort) {
        t[k] = pointer;
    } else if (tool == tool_id::transform_perspective) {
        const auto [far, mid] = slide_corner(t, k, pointer);
        // The far corner is reflected through the press-time middle of the edge, so the edge keeps
        // its centre and narrows or widens symmetrically.
        t[far] = mid * 2 - t[k];
    } else {
        slide_corner(t, k, pointer);
    }
    update_edge_handles(t.handles);
}

trect move_transform_inside(tdocument& doc, tfree_transform& t, tpointd step)
{
    for (tpointd& p : t.handles)
        p = p + step;
    // The handles move by the exact fractional step, but the layer, selection and outline move by
    // that step rounded half to even, since pixels sit on whole coordinates.
    const tpoint shift{std::int32_t(round_half_even(step.x)), std::int32_t(round_half_even(step.y))};
    tcalque& floating = *doc.layers.at(std::size_t(t.floating_index));
    const trect before = floating.rect();
    floating.left += shift.x;
    floating.top += shift.y;
    if (doc.has_selection && shift != tpoint{}) {
        doc.selection.left += shift.x;
        doc.selection.top += shift.y;
        for (tpoint& point : doc.outline.points) {
            point.x += shift.x;
            point.y += shift.y;
        }
        derive_view_outline(doc);
    }
    // Both the old and the new area are redrawn, widened by 3 for the marching ants and clipped to
    // the document.
    return intersect(widened(unite(before, floating.rect()), 3), doc.bounds());
}

bool render_transformation(tdocument& doc, tfree_transform& t, bool final_quality, bool refresh_selection, trect& dirty)
{
    // The floating layer covers the bounding box of all eight handles.
    double min_x = t.handles[0].x, max_x = min_x, min_y = t.handles[0].y, max_y = min_y;
    for (const tpointd& p : t.handles) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const tpointd origin{min_x, min_y};
    const tquad quad{t[1] - origin, t[3] - origin, t[8] - origin, t[6] - origin};
    std::optional<tinverse_map> inverse;
    if (t.mode == ttransform_mode::project) {
        // The box size is inclusive: box_left 0 and box_right 99 give a width of 100.
        inverse = inverse_projection(quad, t.box_right - t.box_left + 1, t.box_bottom - t.box_top + 1);
        if (!inverse)
            return false;
    }
    // Spans are rounded and then counted inclusively. A frame too big for a raster, or a singular
    // projective map, returns false and leaves the floating layer untouched.
    const auto width = std::int32_t(round_half_even(max_x - min_x)) + 1;
    const auto height = std::int32_t(round_half_even(max_y - min_y)) + 1;
    if (!(width > 0 && height > 0 && width <= max_raster_side && height <= max_raster_side))
        return false;
    tcalque& floating = *doc.layers.at(std::size_t(t.floating_index));
    const trect before = floating.rect();
    floating.bitmap.set_size(width, height);
    floating.left = std::int32_t(round_half_even(min_x));
    floating.top = std::int32_t(round_half_even(min_y));
    // Pixels sit at their document position relative to the frame's corner,
    // so that an untouched frame shows every source pixel where it was.
    const tpointd offset{floating.left - min_x, floating.top - min_y};
    // The bilinear patch is taken relative to handle 1, so pixel positions are shifted by handle
    // 1's rounded place inside the box.
    const tpointd fold_origin{round_half_even(t[1].x) - min_x, round_half_even(t[1].y) - min_y};
    const tquad fold{{}, quad.q1 - quad.q0, quad.q2 - quad.q0, quad.q3 - quad.q0};
    const auto render = [&](std::int32_t first, std::int32_t end) {
        if (t.mode == ttransform_mode::project) {
            if (final_quality)
                render_projected<true>(t.source, floating.bitmap, *inverse, offset, first, end);
            else
                render_projected<false>(t.source, floating.bitmap, *inverse, offset, first, end);
        } else if (final_quality) {
            render_folded<true>(t.source, floating.bitmap, fold, offset - fold_origin, first, end);
        } else {
            render_folded<false>(t.source, floating.bitmap, fold, offset - fold_origin, first, end);
        }
    };
    if (final_quality) {
        // The full-quality render shows its progress a band of rows at a time.
        constexpr std::int32_t progress_band = 64;
        const tprogress_scope progress(translate("@ch_transforming"), height);
        for (std::int32_t first = 0; first < height; first += progress_band) {
            const std::int32_t end = std::min(height, first + progress_band);
            render(first, end);
            progress_step(end - first);
        }
    } else {
        render(0, height);
    }
    // Only a finished render rebuilds the selection from the layer's alpha; live renders during a
    // drag keep the old one.
    if (refresh_selection)
        get_selection_from_layer(doc, floating);
    // Widened by one pixel around the union of the old and new layer areas and clipped to the
    // document.
    dirty = intersect(widened(unite(before, floating.rect()), 1), doc.bounds());
    return true;
}

std::string_view end_free_transform(tdocument& doc, tfree_transform& t, bool apply, std::string_view& refusal)
{
    // Nothing happens, and no history key comes back, when no transform is open.
    if (!t.active())
        return {};
    t.gesture = ttransform_gesture::none;
    t.handle = -1;
    std::string_view history_key;
    if (apply) {
        trect dirty;
        // A frame that cannot be rendered leaves the transform open, with the floating layer still
        // in place, and returns no history key.
        if (!render_transformation(doc, t, true, false, dirty))
            return {};
        doc.current_layer = t.floating_index;
        // The merge is asked for the layer below the floating one. When it is refused, the
        // floating layer stays current and refusal receives merge_refused_key.
        if (merge_layers(doc, t.floating_index - 1))
            doc.current_layer = t.start_layer;
        else
            refusal = merge_refused_key;
        history_key = "@ch_transformation";
    } else {
        // Cancelling puts back the layer and the selection exactly as they
        // were, partly transparent pixels included.
        tcalque& layer = *doc.layers.at(std::size_t(t.start_layer));
        layer.bitmap = std::move(t.start_bitmap);
        layer.left = t.start_position.x;
        layer.top = t.start_position.y;
        doc.layers.erase(doc.layers.begin() + t.floating_index);
        doc.current_layer = t.start_layer;
        doc.selection = std::move(t.start_selection);
        doc.has_selection = t.start_had_selection;
        refresh_selection_outline(doc);
    }
    // A selection that the transform made from the layer is removed once the pixels land, leaving
    // the document without one.
    if (apply && t.lifted_selection)
        discard_selection(doc);
    doc.transform_pending = 0;
    const std::uint8_t previous_tool = t.previous_tool;
    // Everything but previous_tool is cleared, so the caller can switch back to the tool used
    // before the transform.
    t = {};
    t.previous_tool = previous_tool;
    return history_key;
}

namespace {

// The five transform tools share one frame: choosing another of them keeps
// it, so their changes compose.
class ttransform_tool : public ttool {
public:
    void press(ttool_context& context, const tpointer_event& event) const override
    {
        tfree_transform& t = context.state.transform;
        // Only left presses on the document that owns the frame start a gesture.
        if (!(event.buttons & mouse_button::left) || t.document != &context.doc)
            return;
        const tview_mapping& mapping = context.view.mapping;
        const std::int32_t hit = hit_test_handles(context.doc, t, mapping, event.view);
        const bool near_centre = near_transform_centre(t, mapping, event.view);
        // With the rotate tool a handle does not scale: anything outside the layer and away from
        // the centre starts a rotation.
        if (context.state.current_tool == tool_id::transform_rotate) {
            t.gesture = near_centre ? ttransform_gesture::centre
                        : hit == 0  ? ttransform_gesture::inside
                                    : ttransform_gesture::rotate;
        } else if (hit >= 1) {
            // The press-time handles are what scale_corner and slide_corner measure from while the
            // drag lasts.
            t.handles_at_press = t.handles;
            t.handle = hit;
            t.gesture = ttransform_gesture::handle;
        } else {
            t.gesture = near_centre ? ttransform_gesture::centre
                        : hit == 0  ? ttransform_gesture::inside
                                    : ttransform_gesture::none;
        }
        // The marching ants stop during the gesture and restart on release.
        context.result.stop_ants = true;
    }

    void move(ttool_context& context, const tpointer_event& event) const override
    {
        tfree_transform& t = context.state.transform;
        if (t.document != &context.doc)
            return;
        const tview_mapping& mapping = context.view.mapping;
        // The cursor is updated on every move, with or without a button held.
        t.cursor = hover_cursor(context, event.view);
        if (!(event.buttons & mouse_button::left) || t.gesture == ttransform_gesture::none)
            return;
        const tpointd pointer{context.image_x(event.view.x), context.image_y(event.view.y)};
        const tpoint previous = context.state.previous_point;
        context.result.preview_changed = true;
        switch (t.gesture) {
        // Moving the centre only moves the pivot for later rotations, so nothing is re-rendered.
        case ttransform_gesture::centre: t.centre = pointer; return;
        case ttransform_gesture::inside:
            // The view-pixel delta since the previous event, divided by the zoom, gives document
            // units. The layer is only moved, not re-rendered.
            context.add_dirty(move_transform_inside(
                context.doc, t, {(event.view.x - previous.x) / mapping.z, (event.view.y - previous.y) / mapping.z}));
            context.result.ants_frame = true;
            return;
        // Each move turns the handles by the angle swept since the previous event around the
        // centre's view position, so the small turns add up.
        case ttransform_gesture::rotate: rotate_handles(t, turn(view_centre(t, mapping), previous, event.view)); break;
        // Shift keeps the aspect ratio when a corner is scaled.
        default: drag_handle(t, context.state.current_tool, pointer, event.modifiers & modifier_key::shift); break;
        }
        trect dirty;
        if (render_transformation(context.doc, t, false, false, dirty))
            context.add_dirty(dirty);
    }

    void release(ttool_context& context, const tpointer_event& event) const override
    {
        tfree_transform& t = context.state.transform;
        if (!(event.buttons & mouse_button::left) || t.document != &context.doc ||
            t.gesture == ttransform_gesture::none)
            return;
        t.gesture = ttransform_gesture::none;
        t.handle = -1;
        trect dirty;
        // The release renders at full quality and rebuilds the selection from the result.
        if (render_transformation(context.doc, t, true, true, dirty))
            context.add_dirty(dirty);
        context.result.preview_changed = true;
        context.result.restart_ants = true;
    }

    std::string_view cursor(const ttool_state& state, std::uint8_t) const override { return state.transform.cursor; }

    // The transform's renders can be long, and it shows progress while doing them.
    bool works_long() const override { return true; }

private:
    static tpoint view_centre(const tfree_transform& t, const tview_mapping& mapping)
    {
        return {mapping.view_x(t.centre.x), mapping.view_y(t.centre.y)};
    }

    // The angle between the centre's rays to the previous and the current
    // pointer position, positive counter-clockwise on screen.
    static double turn(tpoint c, tpoint p, tpoint m)
    {
        const double a = std::hypot(p.x - c.x, p.y - c.y), b = std::hypot(m.x - c.x, m.y - c.y);
        const double chord = std::hypot(m.x - p.x, m.y - p.y);
        // A pointer exactly on the centre has no angle, and the turn is zero.
        if (a <= 0 || b <= 0)
            return 0;
        // Law of cosines from the two radii and the chord, clamped so that rounding can't push
        // acos out of its domain. The sign comes from the cross product. Example: centre (0,0),
        // previous (10,0) and current (0,-10) give 90 degrees, positive because the pointer turned
        // upward.
        const double theta = std::acos(std::clamp((a * a + b * b - chord * chord) / (2 * a * b), -1.0, 1.0));
        return double(m.x - c.x) * (p.y - c.y) - double(m.y - c.y) * (p.x - c.x) < 0 ? -theta : theta;
    }

    static std::string_view hover_cursor(const ttool_context& context, tpoint view)
    {
        const tfree_transform& t = context.state.transform;
        const tview_mapping& mapping = context.view.mapping;
        if (near_transform_centre(t, mapping, view))
            return "MAIN";
        const std::int32_t hit = hit_test_handles(context.doc, t, mapping, view);
        if (hit == 0)
            return "DEPLACE";
        const std::uint8_t tool = context.state.current_tool;
        if (tool == tool_id::transform_rotate)
            return "MAIN";
        if (hit < 0)
            return {};
        if (tool != tool_id::transform_scale)
            return "MAIN";
        // Corner and edge handles of the scale tool get the resize cursor of their direction;
        // handles 4 and 5 fall to the left-right cursor.
        switch (hit) {
        case 1:
        case 8: return "SIZE_NWSE";
        case 3:
        case 6: return "SIZE_NESW";
        case 2:
        case 7: return "SIZE_NS";
        default: return "SIZE_WE";
        }
    }
};

} // namespace

void register_transform_tools(ttool_registry& registry)
{
    // Each of the five ids gets its own instance of the same tool class; the frame they act on
    // lives in the shared tool state, not in the instances.
    for (const std::uint8_t id : {tool_id::transform_rotate, tool_id::transform_scale, tool_id::transform_skew,
                                  tool_id::transform_perspective, tool_id::transform_distort})
        registry[id] = std::make_unique<ttransform_tool>();
}

} // namespace velmora
