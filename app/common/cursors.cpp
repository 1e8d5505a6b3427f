/*
 * Draws the program's named cursors from vector shapes into transparent pictures of 32 logical
 * pixels at the primary screen's pixel ratio, and hands them out by name. program_cursor first
 * looks in a cache, then in a short list of platform cursor shapes, then in a table of drawn
 * pictures; a name in neither gives the arrow. Each name's cursor, even an unknown one, is drawn
 * and stored only once. The drawing helpers build on each other: several start from the arrow,
 * selection tools gain a plus or minus sign through a template, and many shapes are stroked white
 * and wide under black and narrow so they show on both light and dark pixels.
 */
#include "app/common/cursors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTransform>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace velmora {

namespace {

// Every drawn cursor is this many logical pixels square; all coordinates and hot spots below are
// in this space.
constexpr int cursor_side = 32;

QCursor drawn_cursor(const std::function<void(QPainter&)>& draw, QPoint hot_spot)
{
    return QCursor(drawn_picture(cursor_side, draw), hot_spot.x(), hot_spot.y());
}

void draw_arrow(QPainter& painter)
{
    // The tip is at (1, 1), which is why the cursors built on the arrow use (1, 1) as their hot
    // spot.
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(10, 19);
    arrow.lineTo(7, 12);
    arrow.lineTo(12, 12);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
}

// The arrow with a bar and a small triangle telling where the row goes.
void draw_insert(QPainter& painter, bool above)
{
    draw_arrow(painter);
    // Above, the bar is centred at y 22 and the triangle runs from its base at 20 up to its tip at
    // 16; below, the bar sits at 28 and the triangle points down from 29.
    const int bar = above ? 22 : 28;
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    // The bar spans x 10.5 to 28.5 and is 3 pixels tall around `bar`.
    painter.drawRect(QRectF(10.5, bar - 1.5, 18, 3));
    QPainterPath triangle;
    const qreal tip = above ? bar - 6 : bar + 5;
    const qreal base = above ? bar - 2 : bar + 1;
    triangle.moveTo(19.5, tip);
    triangle.lineTo(16, base);
    triangle.lineTo(23, base);
    triangle.closeSubpath();
    painter.drawPath(triangle);
}

// Precise painting: a thin cross with an open centre, drawn twice (white
// under black) so it shows on any colour.
void draw_precise(QPainter& painter)
{
    // Antialiasing is off and the lines sit on .5 coordinates so 1-pixel strokes fall on whole
    // pixels. Each arm stops short of the centre, leaving a gap between 13 and 18 around the hot
    // spot at (15, 15).
    painter.setRenderHint(QPainter::Antialiasing, false);
    // White and 3 wide first, then black and 1 wide on top, so the black line gets a white halo.
    for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(15.5, 6), QPointF(15.5, 13));
        painter.drawLine(QPointF(15.5, 18), QPointF(15.5, 25));
        painter.drawLine(QPointF(6, 15.5), QPointF(13, 15.5));
        painter.drawLine(QPointF(18, 15.5), QPointF(25, 15.5));
    }
}

// A slanted tool whose tip is the hot spot at (1, 30), edged in white so it
// shows on dark pixels.
void draw_slanted(QPainter& painter, const QPolygonF& body, QColor fill)
{
    // Round caps and joins keep the wide white edge from spiking at sharp corners such as the tip.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(body);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill);
    // The body is drawn again, filled and edged in thin black, over its white edge.
    painter.drawPolygon(body);
}

void draw_pencil(QPainter& painter)
{
    // The first vertex (1, 30) is the tip the hot spot points at.
    draw_slanted(painter, QPolygonF({{1, 30}, {3, 22}, {22, 3}, {28, 9}, {9, 28}}), QColor(240, 200, 60));
}

void draw_dropper(QPainter& painter)
{
    draw_slanted(painter, QPolygonF({{1, 30}, {2, 26}, {17, 11}, {20, 14}, {5, 29}}), QColor(220, 220, 240));
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    // The bulb is a small circle at the top right; the line crossing it joins bulb and tube.
    painter.drawEllipse(QRectF(19, 3, 9, 9));
    painter.drawLine(QPointF(15, 9), QPointF(22, 16));
}

void draw_brush(QPainter& painter)
{
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(120, 70, 30));
    // The handle is drawn first, and the black tip path then curves down to (1, 30), the hot spot.
    painter.drawPolygon(QPolygonF({{12, 16}, {27, 1}, {30, 4}, {15, 19}}));
    QPainterPath tip;
    tip.moveTo(12, 15);
    tip.cubicTo(7, 15, 5, 22, 1, 30);
    tip.cubicTo(9, 27, 16, 24, 16, 19);
    tip.closeSubpath();
    painter.setBrush(Qt::black);
    painter.drawPath(tip);
}

// A magnifier whose lens centre is the hot spot, with + or -.
void draw_magnifier(QPainter& painter, bool in)
{
    painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    // The thick handle runs from the lens edge outward to the bottom right.
    painter.drawLine(QPointF(17, 17), QPointF(27, 27));
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    // The lens has its centre at (11, 11) and a radius of 8, matching the hot spot.
    painter.drawEllipse(QPointF(11, 11), 8, 8);
    // The horizontal stroke is always drawn; the vertical one is added only for zooming in,
    // turning minus into plus.
    painter.drawLine(QPointF(7, 11), QPointF(15, 11));
    if (in)
        painter.drawLine(QPointF(11, 7), QPointF(11, 15));
}

// Four arrows out of the hot spot at the centre: the layers move.
void draw_move(QPainter& painter)
{
    QPainterPath arrows;
    // One arrow is built pointing up from the origin and turned by 0, 90, 180 and 270 degrees
    // about (15.5, 15.5); its tip at -14 lands 1.5 pixels from an edge.
    for (int turn = 0; turn < 4; ++turn) {
        QTransform rotation;
        rotation.translate(15.5, 15.5);
        rotation.rotate(90 * turn);
        QPainterPath head;
        head.moveTo(0, -14);
        head.lineTo(5, -9);
        head.lineTo(1.5, -9);
        head.lineTo(1.5, -1.5);
        head.lineTo(-1.5, -1.5);
        head.lineTo(-1.5, -9);
        head.lineTo(-5, -9);
        head.closeSubpath();
        arrows.addPath(rotation.map(head));
    }
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    // simplified() merges the four overlapping stems into one outline, so the white edge does not
    // cross the centre.
    painter.drawPath(arrows.simplified());
}

// The arrow with a dashed box below it: the outline alone moves, or with
// `filled` the selected pixels inside it.
void draw_move_selection(QPainter& painter, bool filled)
{
    draw_arrow(painter);
    // The box spans x 13.5 to 27.5 and y 19.5 to 29.5, below and right of the arrow; only a
    // contents move fills it grey.
    const QRectF box(13.5, 19.5, 14, 10);
    if (filled)
        painter.fillRect(box, Qt::gray);
    painter.setBrush(Qt::NoBrush);
    // A white 3-wide frame under a black dashed one keeps the dashes visible on any background.
    painter.setPen(QPen(Qt::white, 3));
    painter.drawRect(box);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(box);
}

// A rope loop trailing to the hot spot at the bottom left.
void draw_lasso(QPainter& painter)
{
    for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
        painter.setPen(QPen(colour, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(8, 3, 20, 12));
        // The tail ends at (2, 29), the lasso's hot spot.
        painter.drawLine(QPointF(12, 14), QPointF(2, 29));
    }
}

// A wand with a star at its end; the hot spot is the star.
void draw_magic_wand(QPainter& painter)
{
    // The stick is drawn as a slanted tool, filled black, ending just short of the star.
    draw_slanted(painter, QPolygonF({{9, 12}, {12, 9}, {30, 27}, {27, 30}}), Qt::black);
    painter.setPen(QPen(Qt::black, 1));
    // Four 5-pixel rays from (5.5, 5.5) form the star, around the hot spot (5, 5).
    for (const auto& [dx, dy] : {std::pair{0, -5}, std::pair{0, 5}, std::pair{-5, 0}, std::pair{5, 0}})
        painter.drawLine(QPointF(5.5, 5.5), QPointF(5.5 + dx, 5.5 + dy));
}

// The small sign of adding (+) or subtracting (-) at the bottom right.
void draw_sign(QPainter& painter, bool plus)
{
    // The sign is centred at (25, 26); the vertical stroke appears only for plus.
    for (const auto& [colour, width] : {std::pair{Qt::white, 4}, std::pair{Qt::black, 2}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(21, 26), QPointF(29, 26));
        if (plus)
            painter.drawLine(QPointF(25, 22), QPointF(25, 30));
    }
}

// A selection tool's picture with its adding or subtracting sign.
template <void (*draw)(QPainter&), bool plus> void with_sign(QPainter& painter)
{
    // Being a template, each use is a plain function that fits the constexpr table as a function
    // pointer.
    draw(painter);
    draw_sign(painter, plus);
}

// The arrow with a path's anchor below it: hollow to delete (with the minus
// sign), crossed by its tangent to arrange, filled to move.
enum class tanchor_use { remove, arrange, move };
// The use is a template argument for the same reason: each variant becomes a function pointer for
// the table.
template <tanchor_use use> void draw_anchor(QPainter& painter)
{
    draw_arrow(painter);
    const QRectF square(16.5, 18.5, 6, 6);
    // The tangent line is drawn before the square so the square lies over it.
    if (use == tanchor_use::arrange)
        for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
            painter.setPen(QPen(colour, width));
            painter.drawLine(QPointF(11, 27), QPointF(28, 16));
        }
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(use == tanchor_use::move ? Qt::black : Qt::white);
    // A white square one pixel larger, filled black only for moving, then a thin black outline on
    // the exact square.
    painter.drawRect(square.adjusted(-1, -1, 1, 1));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(square);
    if (use == tanchor_use::remove)
        draw_sign(painter, false);
}

// One table entry: the cursor name, a plain function pointer (captureless lambdas convert to it,
// so the table can be constexpr) and the hot spot in logical pixels.
struct tcursor_picture {
    std::string_view name;
    void (*draw)(QPainter&);
    QPoint hot_spot;
};

// Several names share a drawing: PRECIS, SELECT, DEGRADE and FILL are the same cross, and the
// polygonal lasso looks like the plain lasso.
constexpr tcursor_picture pictures[] = {
    {"INSERE_AU_DESSUS", [](QPainter& p) { draw_insert(p, true); }, {1, 1}},
    {"INSERE_EN_DESSOUS", [](QPainter& p) { draw_insert(p, false); }, {1, 1}},
    {"PRECIS", draw_precise, {15, 15}},
    {"SELECT", draw_precise, {15, 15}},
    {"SELECT_PLUS", with_sign<draw_precise, true>, {15, 15}},
    {"SELECT_MOINS", with_sign<draw_precise, false>, {15, 15}},
    {"DEPLACE", draw_move, {15, 15}},
    {"DEPLACE_SELECTION", [](QPainter& p) { draw_move_selection(p, false); }, {1, 1}},
    {"DEPLACE_CONTENU", [](QPainter& p) { draw_move_selection(p, true); }, {1, 1}},
    {"LASSO", draw_lasso, {2, 29}},
    {"LASSO_PLUS", with_sign<draw_lasso, true>, {2, 29}},
    {"LASSO_MOINS", with_sign<draw_lasso, false>, {2, 29}},
    {"LASSO_POLYGONAL", draw_lasso, {2, 29}},
    {"LASSO_POLYGONAL_PLUS", with_sign<draw_lasso, true>, {2, 29}},
    {"LASSO_POLYGONAL_MOINS", with_sign<draw_lasso, false>, {2, 29}},
    {"LASSO_POLYGONAL_CLOSE",
     [](QPainter& p) {
         // The closing variant adds a small white circle at the bottom right.
         draw_lasso(p);
         p.setPen(QPen(Qt::black, 1));
         p.setBrush(Qt::white);
         p.drawEllipse(QRectF(20, 20, 8, 8));
     },
     {2, 29}},
    {"DEGRADE", draw_precise, {15, 15}},
    {"FILL", draw_precise, {15, 15}},
    {"CLOSE_CURVE",
     [](QPainter& p) {
         draw_precise(p);
         p.setPen(QPen(Qt::black, 1));
         p.setBrush(Qt::white);
         p.drawEllipse(QRectF(20, 20, 8, 8));
     },
     {15, 15}},
    {"DELETE_VERTEX", draw_anchor<tanchor_use::remove>, {1, 1}},
    {"ARRANGE_VERTEX", draw_anchor<tanchor_use::arrange>, {1, 1}},
    {"MOVE_VERTEX", draw_anchor<tanchor_use::move>, {1, 1}},
    {"MAGICWAND", draw_magic_wand, {5, 5}},
    {"CRAYON", draw_pencil, {1, 30}},
    {"PIPETTE", draw_dropper, {1, 30}},
    {"PINCEAU", draw_brush, {1, 30}},
    {"ZOOMIN", [](QPainter& p) { draw_magnifier(p, true); }, {11, 11}},
    {"ZOOMOUT", [](QPainter& p) { draw_magnifier(p, false); }, {11, 11}},
};

} // namespace

QPixmap drawn_picture(int side, const std::function<void(QPainter&)>& draw)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the ratio falls back to 1.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The pixmap has side × ratio device pixels and is tagged with the ratio, so painting still
    // uses logical coordinates; for example, 32 at a ratio of 2 gives 64 × 64 device pixels.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // Filled transparent first, so anything the drawing leaves untouched stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Antialiasing is on for every drawing; draw_precise switches it off for itself.
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

QCursor program_cursor(std::string_view name)
{
    // The cache never forgets a cursor, so each name is drawn at the pixel ratio in effect when it
    // is first asked for.
    static std::map<std::string, QCursor, std::less<>> cursors;
    // std::less<> lets a string_view be looked up without building a std::string.
    if (const auto found = cursors.find(name); found != cursors.end())
        return found->second;
    // Names that stand for the platform's own shapes.
    constexpr std::pair<std::string_view, Qt::CursorShape> shapes[] = {
        {"MAIN", Qt::PointingHandCursor}, {"SIZE_NWSE", Qt::SizeFDiagCursor}, {"SIZE_NESW", Qt::SizeBDiagCursor},
        {"SIZE_NS", Qt::SizeVerCursor},   {"SIZE_WE", Qt::SizeHorCursor},     {"MOVE", Qt::SizeAllCursor},
    };
    // Starts as the arrow; a later match overrides an earlier one, and the pictures table is
    // checked last.
    QCursor cursor(Qt::ArrowCursor);
    for (const auto& [shape_name, shape] : shapes)
        if (shape_name == name)
            cursor = QCursor(shape);
    for (const tcursor_picture& picture : pictures)
        if (picture.name == name)
            cursor = drawn_cursor(picture.draw, picture.hot_spot);
    // Unknown names are stored too, so their arrow is not searched for again.
    cursors.emplace(name, cursor);
    return cursor;
}

} // namespace velmora
