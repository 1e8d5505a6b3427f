/*
 * Paints the toolbar icons, each a small QPainter drawing on a 24-unit square, with one drawing
 * function per tool. Shared helpers give the common parts: a rounded dark outline pen, a dashed
 * pen for the selection tools, a nib with a plus or minus mark, a frame with corner handles, a
 * bulging grid and a spiral. glyphs() maps tool ids to these functions in a table built on its
 * first call, and several ids share a function. tool_glyph looks up an id and has drawn_picture
 * paint the function at glyph_side, giving an empty QIcon for ids that are not in the table.
 */
#include "app/tools/tool_glyphs.h"

#include "app/common/cursors.h"
#include "core/tools/tool_table.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace velmora {

namespace {

using namespace tool_id;

// Every coordinate below assumes a square of this side, which is also what tool_glyph passes to
// drawn_picture.
constexpr int glyph_side = 24;

using tdraw = void (*)(QPainter&);

// Round caps and joins keep short strokes and corners soft at this small size; most glyphs use
// this dark grey.
QPen outline(qreal width = 1.5)
{
    return QPen(QColor(40, 40, 40), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Also clears the brush, so selection outlines stay hollow unless a glyph sets a brush afterwards.
void dashed(QPainter& p)
{
    p.setPen(QPen(QColor(40, 40, 40), 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
}

void draw_move(QPainter& p)
{
    p.setPen(outline());
    p.drawLine(QPointF(12, 3), QPointF(12, 21));
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
    p.setBrush(QColor(40, 40, 40));
    // Each tuple is an arrowhead's tip and its two base corners. The tips sit one unit past the
    // ends of the lines (2 and 22 against 3 and 21), so the heads cover the line ends, and they
    // are filled with the dark brush set just before.
    for (const auto& [tip, a, b] : {std::tuple{QPointF(12, 2), QPointF(9, 6), QPointF(15, 6)},
                                    std::tuple{QPointF(12, 22), QPointF(9, 18), QPointF(15, 18)},
                                    std::tuple{QPointF(2, 12), QPointF(6, 9), QPointF(6, 15)},
                                    std::tuple{QPointF(22, 12), QPointF(18, 9), QPointF(18, 15)}}) {
        const QPointF triangle[] = {tip, a, b};
        p.drawPolygon(triangle, 3);
    }
}

void draw_lasso(QPainter& p)
{
    dashed(p);
    p.drawEllipse(QRectF(3, 4, 18, 12));
    // A dashed loop with a short solid stroke hanging from its lower left for the rope.
    p.setPen(outline(1.2));
    p.drawLine(QPointF(7, 15), QPointF(5, 21));
}

void draw_polygonal_lasso(QPainter& p)
{
    dashed(p);
    const QPointF corners[] = {{3, 6}, {12, 3}, {21, 9}, {15, 19}, {5, 16}};
    p.drawPolygon(corners, 5);
}

void draw_rectangle_select(QPainter& p)
{
    dashed(p);
    p.drawRect(QRectF(3, 5, 18, 14));
}

void draw_ellipse_select(QPainter& p)
{
    dashed(p);
    p.drawEllipse(QRectF(3, 5, 18, 14));
}

void draw_magic_wand(QPainter& p)
{
    // A thick dark stick, then four short yellow strokes; the first two cross at (18, 4.5) to form
    // a small star.
    p.setPen(QPen(QColor(40, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 20), QPointF(15, 9));
    p.setPen(QPen(QColor(230, 170, 0), 1.5, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [a, b] :
         {std::pair{QPointF(18, 2), QPointF(18, 7)}, std::pair{QPointF(15.5, 4.5), QPointF(20.5, 4.5)},
          std::pair{QPointF(21, 10), QPointF(21, 13)}, std::pair{QPointF(11, 3), QPointF(11, 6)}})
        p.drawLine(a, b);
}

void draw_slice(QPainter& p, bool vertical)
{
    dashed(p);
    // true gives a tall 8 by 20 strip and false a wide 20 by 8 strip, both centred in the square.
    p.drawRect(vertical ? QRectF(8, 2, 8, 20) : QRectF(2, 8, 20, 8));
}

void draw_vertical_select(QPainter& p)
{
    draw_slice(p, true);
}

void draw_horizontal_select(QPainter& p)
{
    draw_slice(p, false);
}

void draw_paintbrush(QPainter& p)
{
    p.setPen(QPen(QColor(120, 70, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 3), QPointF(11, 12));
    p.setPen(outline(1));
    p.setBrush(QColor(40, 40, 40));
    // The bristle tip starts at (12, 10), where the handle ends, bulges out to a point at (3, 21)
    // and curves back, closed and filled dark.
    QPainterPath tip;
    tip.moveTo(12, 10);
    tip.cubicTo(8, 10, 6, 14, 3, 21);
    tip.cubicTo(10, 19, 14, 16, 14, 13);
    tip.closeSubpath();
    p.drawPath(tip);
}

void draw_airbrush(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(10, 6, 11, 6), 2, 2);
    p.drawLine(QPointF(10, 9), QPointF(6, 9));
    p.drawLine(QPointF(15, 12), QPointF(15, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    // The spray is five small dots drawn without a pen to the left of the nozzle.
    for (const QPointF& dot : {QPointF(3, 7), QPointF(2, 10), QPointF(4, 12), QPointF(3, 14), QPointF(5, 5)})
        p.drawEllipse(dot, 0.9, 0.9);
}

void draw_pencil(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(240, 200, 60));
    const QPointF body[] = {{17, 3}, {21, 7}, {9, 19}, {5, 15}};
    p.drawPolygon(body, 4);
    p.setBrush(QColor(230, 200, 160));
    // The tip shares the body's lower edge from (5, 15) to (9, 19) and ends in a point at (3, 21).
    const QPointF point[] = {{5, 15}, {9, 19}, {3, 21}};
    p.drawPolygon(point, 3);
}

void draw_eraser(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(240, 140, 160));
    const QPointF block[] = {{13, 3}, {21, 11}, {12, 20}, {4, 12}};
    p.drawPolygon(block, 4);
    p.setBrush(Qt::white);
    // The white end is painted over the lower left half of the pink block; both share the edge
    // from (4, 12) to (12, 20).
    const QPointF end[] = {{8, 8}, {16, 16}, {12, 20}, {4, 12}};
    p.drawPolygon(end, 4);
}

void draw_history_brush(QPainter& p)
{
    draw_paintbrush(p);
    p.setPen(outline(1.2));
    p.setBrush(Qt::white);
    // A clock face centred at (17.5, 17.5) with a radius of 4.5, drawn over the brush with two
    // hands from that centre.
    p.drawEllipse(QRectF(13, 13, 9, 9));
    p.drawLine(QPointF(17.5, 15), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 17.5), QPointF(19.5, 17.5));
}

void draw_text(QPainter& p)
{
    // Starts from the painter's current font, so only the pixel size and weight are fixed; the "T"
    // is centred in the full square.
    QFont font = p.font();
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRectF(0, 0, glyph_side, glyph_side), Qt::AlignCenter, "T");
}

void draw_text_selection(QPainter& p)
{
    draw_text(p);
    // The dashed border is drawn after the letter, and dashed() clears the brush, so the "T" stays
    // visible inside it.
    dashed(p);
    p.drawRect(QRectF(2, 2, 20, 20));
}

void draw_clone(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(150, 110, 70));
    p.drawRoundedRect(QRectF(9, 2, 6, 10), 2, 2);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4, 12, 16, 5));
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(4, 17, 16, 3));
}

void draw_lighten(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(Qt::black);
    // drawPie angles are in sixteenths of a degree: a span of 180 starting at 90 fills the left
    // half black, and starting at -90 fills the right half white.
    p.drawPie(QRectF(4, 4, 16, 16), 90 * 16, 180 * 16);
    p.setBrush(Qt::white);
    p.drawPie(QRectF(4, 4, 16, 16), -90 * 16, 180 * 16);
}

void draw_line(QPainter& p)
{
    p.setPen(outline(2));
    p.drawLine(QPointF(4, 20), QPointF(20, 4));
}

void draw_rectangle(QPainter& p)
{
    p.setPen(outline(2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 6, 16, 12));
}

void draw_ellipse(QPainter& p)
{
    p.setPen(outline(2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 6, 18, 12));
}

void draw_flood_fill(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(200, 200, 200));
    const QPointF bucket[] = {{5, 10}, {12, 3}, {19, 10}, {12, 17}};
    p.drawPolygon(bucket, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 200));
    p.drawEllipse(QRectF(17, 13, 5, 8));
}

void draw_gradient(QPainter& p, const QGradient& gradient)
{
    p.setPen(outline(1));
    p.setBrush(gradient);
    p.drawRect(QRectF(3, 3, 18, 18));
}

QGradientStops black_to_white()
{
    return {{0.0, Qt::black}, {1.0, Qt::white}};
}

void draw_linear_gradient(QPainter& p)
{
    // The gradient runs from x 3 to x 21, the same edges as the square drawn by draw_gradient, so
    // it spans black to white exactly.
    QLinearGradient gradient(3, 0, 21, 0);
    gradient.setStops(black_to_white());
    draw_gradient(p, gradient);
}

void draw_radial_gradient(QPainter& p)
{
    QRadialGradient gradient(12, 12, 10);
    gradient.setStops(black_to_white());
    draw_gradient(p, gradient);
}

void draw_diamond_gradient(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 3, 18, 18));
    p.setPen(Qt::NoPen);
    for (int step = 0; step < 4; ++step) {
        // Four nested diamonds, each 2.2 smaller and lighter than the one before: radius 9 in
        // black, then 6.8, 4.6 and 2.4 with greys of 60, 120 and 180.
        const qreal r = 9 - step * 2.2;
        p.setBrush(QColor::fromRgb(step * 60, step * 60, step * 60));
        const QPointF diamond[] = {{12, 12 - r}, {12 + r, 12}, {12, 12 + r}, {12 - r, 12}};
        p.drawPolygon(diamond, 4);
    }
}

void draw_angle_gradient(QPainter& p)
{
    QConicalGradient gradient(12, 12, 0);
    gradient.setStops(black_to_white());
    draw_gradient(p, gradient);
}

// A pen nib, with a mark telling what the path tool does to the vertices.
void draw_nib(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(60, 60, 60));
    p.drawPolygon(QPolygonF({{8, 3}, {14, 3}, {15, 11}, {11, 20}, {7, 11}}));
}

void draw_mark(QPainter& p, bool plus)
{
    // A horizontal bar at the lower right; the vertical bar added for plus turns it into "+", so
    // insert shows "+" and delete shows "-".
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(QPointF(16, 18), QPointF(22, 18));
    if (plus)
        p.drawLine(QPointF(19, 15), QPointF(19, 21));
}

void draw_insert_vertex(QPainter& p)
{
    draw_nib(p);
    draw_mark(p, true);
}

void draw_delete_vertex(QPainter& p)
{
    draw_nib(p);
    draw_mark(p, false);
}

void draw_modify_tangents(QPainter& p)
{
    p.setPen(outline(1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath curve;
    curve.moveTo(3, 19);
    curve.cubicTo(6, 4, 18, 4, 21, 19);
    p.drawPath(curve);
    // A straight tangent line touching the top of the curve, with a filled square handle centred
    // at (12, 8).
    p.drawLine(QPointF(4, 8), QPointF(20, 8));
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(10.5, 6.5, 3, 3));
}

void draw_vertex_square(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 9, 6, 6));
}

void draw_move_vertex(QPainter& p)
{
    draw_move(p);
    // The white vertex square covers the middle of the arrow cross.
    draw_vertex_square(p);
}

void draw_colour_picker(QPainter& p)
{
    p.setPen(outline(1));
    p.setBrush(QColor(40, 40, 40));
    // A dark bulb at the upper right, and a pale tube from under it down to the lower left corner.
    p.drawRoundedRect(QRectF(15, 2, 7, 7), 2, 2);
    p.setBrush(QColor(220, 220, 240));
    const QPointF tube[] = {{14, 7}, {17, 10}, {6, 21}, {3, 21}, {3, 18}};
    p.drawPolygon(tube, 5);
}

void draw_zoom(QPainter& p)
{
    // The handle is drawn first so the filled lens covers its upper end.
    p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    p.setPen(outline(1.8));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QPointF(10, 10), 7, 7);
}

// A frame with handles, and what the transformation does to it.
void draw_transform_frame(QPainter& p, const QPolygonF& frame)
{
    p.setPen(outline(1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(frame);
    p.setBrush(Qt::white);
    // A white 3 by 3 handle centred on each corner, drawn after the outline so it sits on top.
    for (const QPointF& corner : frame)
        p.drawRect(QRectF(corner.x() - 1.5, corner.y() - 1.5, 3, 3));
}

void draw_transform_rotate(QPainter& p)
{
    // The corners show each transformation: a diamond for rotate, a square for scale, a
    // parallelogram for skew, a trapezoid for perspective and an uneven quadrilateral for distort.
    draw_transform_frame(p, QPolygonF({{12, 2}, {22, 12}, {12, 22}, {2, 12}}));
}

void draw_transform_scale(QPainter& p)
{
    draw_transform_frame(p, QPolygonF({{3, 3}, {21, 3}, {21, 21}, {3, 21}}));
}

void draw_transform_skew(QPainter& p)
{
    draw_transform_frame(p, QPolygonF({{8, 4}, {22, 4}, {16, 20}, {2, 20}}));
}

void draw_transform_perspective(QPainter& p)
{
    draw_transform_frame(p, QPolygonF({{8, 4}, {16, 4}, {22, 20}, {2, 20}}));
}

void draw_transform_distort(QPainter& p)
{
    draw_transform_frame(p, QPolygonF({{4, 2}, {20, 6}, {22, 19}, {3, 21}}));
}

// A grid bulged by the deformation.
void draw_goo(QPainter& p, qreal bulge)
{
    p.setPen(outline(1));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i <= 4; ++i) {
        // Five lines each way at 3, 7.5, 12, 16.5 and 21. Each bends through a quadratic control
        // point pushed away from the centre for a positive bulge and towards it for a negative
        // one; lines at 3, 12 and 21 stay straight. With bulge 4, the line at 7.5 is pushed by 2,
        // so its control point is (12, 5.5).
        const qreal at = 3 + i * 4.5;
        const qreal push = (i == 0 || i == 4) ? 0 : (i == 2 ? bulge : bulge / 2);
        QPainterPath across, down;
        across.moveTo(3, at);
        across.quadTo(12, at + (at < 12 ? -push : at > 12 ? push : 0), 21, at);
        down.moveTo(at, 3);
        down.quadTo(at + (at < 12 ? -push : at > 12 ? push : 0), 12, at, 21);
        p.drawPath(across);
        p.drawPath(down);
    }
}

void draw_grow(QPainter& p)
{
    draw_goo(p, 4);
}

void draw_shrink(QPainter& p)
{
    draw_goo(p, -4);
}

void draw_goo_move(QPainter& p)
{
    draw_goo(p, 0);
    // A flat grid with a red arrow pointing right.
    p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 12), QPointF(18, 12));
    p.drawLine(QPointF(18, 12), QPointF(14, 8));
    p.drawLine(QPointF(18, 12), QPointF(14, 16));
}

void draw_twirl(QPainter& p, bool mirrored)
{
    QPainterPath spiral;
    spiral.moveTo(12, 12);
    // Forty segments, each turning by 0.42 radians and growing by 0.24, end at radius 9.6 after
    // about 2.7 turns; mirrored flips x around the centre, so the spiral winds the other way.
    for (int step = 1; step <= 40; ++step) {
        const qreal angle = step * 0.42;
        const qreal radius = step * 0.24;
        spiral.lineTo(12 + radius * std::cos(angle) * (mirrored ? -1 : 1), 12 + radius * std::sin(angle));
    }
    p.setPen(outline(1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(spiral);
}

void draw_twirl_left(QPainter& p)
{
    draw_twirl(p, false);
}

void draw_twirl_right(QPainter& p)
{
    draw_twirl(p, true);
}

const std::map<std::uint8_t, tdraw>& glyphs()
{
    // Built once on the first call. Keys are tool_id values: define_path uses the bare nib, and
    // move_path shares the move arrows; any id not listed here gets an empty icon.
    static const std::map<std::uint8_t, tdraw> table = {
        {move, draw_move},
        {lasso, draw_lasso},
        {polygonal_lasso, draw_polygonal_lasso},
        {rectangle_select, draw_rectangle_select},
        {ellipse_select, draw_ellipse_select},
        {magic_wand, draw_magic_wand},
        {vertical_select, draw_vertical_select},
        {horizontal_select, draw_horizontal_select},
        {paintbrush, draw_paintbrush},
        {airbrush, draw_airbrush},
        {pencil, draw_pencil},
        {eraser, draw_eraser},
        {history_brush, draw_history_brush},
        {text, draw_text},
        {text_selection, draw_text_selection},
        {clone, draw_clone},
        {lighten, draw_lighten},
        {line, draw_line},
        {rectangle, draw_rectangle},
        {ellipse, draw_ellipse},
        {flood_fill, draw_flood_fill},
        {linear_gradient, draw_linear_gradient},
        {radial_gradient, draw_radial_gradient},
        {diamond_gradient, draw_diamond_gradient},
        {angle_gradient, draw_angle_gradient},
        {define_path, draw_nib},
        {insert_vertex, draw_insert_vertex},
        {delete_vertex, draw_delete_vertex},
        {modify_tangents, draw_modify_tangents},
        {move_path, draw_move},
        {move_vertex, draw_move_vertex},
        {colour_picker, draw_colour_picker},
        {zoom, draw_zoom},
        {transform_scale, draw_transform_scale},
        {transform_rotate, draw_transform_rotate},
        {transform_skew, draw_transform_skew},
        {transform_perspective, draw_transform_perspective},
        {transform_distort, draw_transform_distort},
        {grow, draw_grow},
        {shrink, draw_shrink},
        {goo_move, draw_goo_move},
        {twirl_left, draw_twirl_left},
        {twirl_right, draw_twirl_right},
    };
    return table;
}

} // namespace

QIcon tool_glyph(std::uint8_t id)
{
    const auto found = glyphs().find(id);
    // An id that is not in the table gives a null QIcon instead of a drawing.
    if (found == glyphs().end())
        return {};
    return QIcon(drawn_picture(glyph_side, found->second));
}

} // namespace velmora
