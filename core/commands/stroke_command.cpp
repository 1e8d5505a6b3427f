/*
 * Replays tool use from command arguments. stroke_command parses the points, builds a tool editor
 * holding the chosen tool with the options the arguments give, and feeds it press, move and
 * release events at those points in document pixels, as a mouse drag would. The polygonal lasso
 * and the clone source get their own click sequences. path_command writes anchors and control
 * points into the document's path vertices, which path_to_selection_command and
 * stroke_path_command then use. The parameter tables are read by row index, so row order matters.
 */
#include "core/commands/stroke_command.h"

#include "core/document/error.h"
#include "core/tools/path_tools.h"
#include "core/tools/vector_path.h"

#include <array>
#include <charconv>
#include <vector>

namespace velmora {

namespace {

using enum tcommand_param_kind;

// In each list, a name's position is the integer its parameter carries.
constexpr std::array<std::string_view, 2> shape_names = {"round", "square"};
constexpr std::array<std::string_view, 2> gradient_mode_names = {"background", "transparency"};
constexpr std::array<std::string_view, 4> arrowhead_names = {"none", "start", "end", "both"};
// combine_keys turns these into the modifier a selection tool reads: no key, Ctrl or Alt.
constexpr std::array<std::string_view, 3> combine_names = {"replace", "add", "subtract"};
constexpr std::array<std::string_view, 2> side_names = {"before", "after"};
// Rows are read through stroke_param_index and copied into stroke_path_list by the same names, so
// their order must match that enum.
constexpr std::array stroke_list = {
    tcommand_param{"tool", integer, 0, tool_id::count - 1, "7",
                   "7 paintbrush, 8 airbrush, 9 pencil, 13 eraser, 10 clone from source=X/Y, 11 lighten/darken, "
                   "21 history brush painting back the background as it was when the step began, 19 flood fill from "
                   "the first point; gradients "
                   "from the first point to the last: 15 linear, 16 radial, 17 diamond, 18 angle; shapes dragged "
                   "from the first point to the last: 30 line, 31 rectangle, 32 ellipse; selections: 2 rectangle and 3 "
                   "ellipse dragged from the first point to the last, 1 lasso through the points, 12 polygonal "
                   "lasso with the points as vertices (closed at a vertex within 9 pixels of the first, else at "
                   "the first), 4 magic wand at the first point, 5 and 6 tiles split at the first point; deform "
                   "tools through the points: 39 move, 40 grow, 41 shrink, 42 and 43 twirl"},
    tcommand_param{"points", text, 0, 0, "", "X/Y;X/Y;... in document pixels"},
    tcommand_param{"size", integer, brush_size_min, brush_size_max, "the tool's",
                   "the line's width is 1..99, the rectangle's and the ellipse's border 1..999"},
    tcommand_param{"softness", integer, 0, brush_softness_max, "the tool's"},
    tcommand_param{"opacity", integer, brush_opacity_min, brush_opacity_max, "the tool's",
                   "the pencil's, the fills' and the shapes' are percentages"},
    tcommand_param{"colour", text, 0, 0, "the editor's foreground", "rrggbb"},
    tcommand_param{"background", text, 0, 0, "the editor's background", "rrggbb"},
    tcommand_param{"spacing", integer, 0, 1000, "the tool's"},
    tcommand_param{"shape", integer, 0, 1, "round", {}, shape_names},
    tcommand_param{"antialias", integer, 0, 1, "1",
                   "the pencil's, the line's, the selections', the wand's and the deform tools'"},
    tcommand_param{"ticks", integer, 0, 1000, "1", "the airbrush's sprays and the deform tools' steps at each point"},
    tcommand_param{"tolerance", integer, 1, 100, "10", "the flood fill's and the magic wand's, percent"},
    tcommand_param{"gradient", integer, 0, 1, "background", "the gradients' foreground to ...", gradient_mode_names},
    tcommand_param{"filled", integer, 0, 1, "0", "the rectangle's and the ellipse's"},
    tcommand_param{"arrowheads", integer, 0, 3, "end", "the line's", arrowhead_names},
    tcommand_param{"arrow-width", integer, 1, 10000, "500", "the arrowheads' width, percent of the line's"},
    tcommand_param{"arrow-length", integer, 1, 10000, "1000", "the arrowheads' length, percent of the line's"},
    tcommand_param{"mode", integer, 0, 2, "replace", "what a selection does to the selection", combine_names},
    tcommand_param{"side", integer, 0, 1, "before",
                   "the part a tile selection keeps: left or top of the split, or "
                   "right or bottom",
                   side_names},
    tcommand_param{"source", text, 0, 0, "", "the clone's origin X/Y in document pixels"},
    tcommand_param{"all-layers", integer, 0, 1, "0", "the clone copies the whole picture rather than the layer"},
    tcommand_param{"darken", integer, 0, 1, "0", "lighten/darken darkens"},
    tcommand_param{"exposure", integer, 0, 100, "50", "lighten/darken's amount"},
    tcommand_param{"radius", integer, warp_radius_min, warp_radius_max, "40", "the deform tools'"},
    tcommand_param{"amount", integer, warp_amount_min, warp_amount_max, "100", "the deform tools' strength, percent"},
};
// One name for each row of stroke_list, in the same order.
enum stroke_param_index {
    tool_param,
    points_param,
    size_param,
    softness_param,
    opacity_param,
    colour_param,
    background_param,
    spacing_param,
    shape_param,
    antialias_param,
    ticks_param,
    tolerance_param,
    gradient_param,
    filled_param,
    arrowheads_param,
    arrow_width_param,
    arrow_length_param,
    mode_param,
    side_param,
    source_param,
    all_layers_param,
    darken_param,
    exposure_param,
    radius_param,
    amount_param
};

// Relies on the gradient ids being contiguous from linear to angle.
bool is_gradient(std::uint8_t tool)
{
    return tool >= tool_id::linear_gradient && tool <= tool_id::angle_gradient;
}

bool is_shape(std::uint8_t tool)
{
    return tool == tool_id::line || tool == tool_id::rectangle || tool == tool_id::ellipse;
}

bool selects(std::uint8_t tool)
{
    return tool == tool_id::lasso || tool == tool_id::polygonal_lasso || tool == tool_id::rectangle_select ||
           tool == tool_id::ellipse_select || tool == tool_id::magic_wand || tool == tool_id::vertical_select ||
           tool == tool_id::horizontal_select;
}

// Relies on the deform ids being contiguous from goo_move to twirl_right.
bool deforms(std::uint8_t tool)
{
    return tool >= tool_id::goo_move && tool <= tool_id::twirl_right;
}

// stroke_command refuses any tool this rejects before it parses the points.
bool strokes(std::uint8_t tool)
{
    return selects(tool) || deforms(tool) || tool == tool_id::paintbrush || tool == tool_id::airbrush ||
           tool == tool_id::pencil || tool == tool_id::eraser || tool == tool_id::clone || tool == tool_id::lighten ||
           tool == tool_id::history_brush || tool == tool_id::flood_fill || is_gradient(tool) || is_shape(tool);
}

// Far enough outside any document to start a stroke off the edge, near
// enough that a walk between two points stays short.
constexpr std::int32_t point_limit = 2 * max_raster_side;

// The whole piece must be a number: '' and '12x' throw, as does anything beyond ±point_limit.
// `whole` only names the point in the message.
std::int32_t parse_coordinate(std::string_view text, std::string_view whole)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < -point_limit ||
        value > point_limit)
        throw velmora_error("@ch_error", "'" + std::string(whole) + "' is not a list of X/Y points");
    return value;
}

// '10/20;30/40' gives (10,20) and (30,40). A piece without '/' throws, and '10/20/30' fails in
// parse_coordinate on '20/30'. An empty result also throws, so callers can take front().
std::vector<tpoint> parse_points(std::string_view text)
{
    std::vector<tpoint> points;
    for (const std::string_view pair : split_list(text, ';')) {
        const std::size_t slash = pair.find('/');
        if (slash == std::string_view::npos)
            throw velmora_error("@ch_error", "'" + std::string(pair) + "' is not an X/Y point");
        points.push_back(
            {parse_coordinate(pair.substr(0, slash), pair), parse_coordinate(pair.substr(slash + 1), pair)});
    }
    if (points.empty())
        throw velmora_error("@ch_error", "a stroke needs points=X/Y;...");
    return points;
}

void set_shape_options(ttool_state& state, std::uint8_t tool, const tcommand_args& args)
{
    // Shapes read opacity as a percentage, 1..100, through rows of their own that replace
    // stroke_list's brush ranges. Absent values keep the state's present ones.
    static constexpr tcommand_param opacity{"opacity", integer, 1, 100, "60"};
    if (tool == tool_id::line) {
        static constexpr tcommand_param width{"size", integer, 1, 99, "4"};
        tline_options& line = state.line;
        line.width = args.integer(width, line.width);
        line.opacity = args.integer(opacity, line.opacity);
        line.antialiased = args.integer(stroke_list[antialias_param], 1) != 0;
        // Bit 1 is the start arrow and bit 2 the end arrow: 0 none, 1 start, 2 end, 3 both,
        // matching arrowhead_names. The fallback 2 is the table's 'end'.
        const std::int32_t arrowheads = args.integer(stroke_list[arrowheads_param], 2);
        line.start_arrow = (arrowheads & 1) != 0;
        line.end_arrow = (arrowheads & 2) != 0;
        // Percent becomes a factor: 500 gives 5.0 and 1000 gives 10.0.
        line.arrow_width = args.integer(stroke_list[arrow_width_param], 500) / 100.0;
        line.arrow_length = args.integer(stroke_list[arrow_length_param], 1000) / 100.0;
        return;
    }
    static constexpr tcommand_param border{"size", integer, 1, 999, "1"};
    // Only the rectangle and the ellipse reach this line, since the caller uses this function for
    // shapes alone.
    tframe_options& frame = tool == tool_id::rectangle ? state.rectangle : state.ellipse;
    frame.border = args.integer(border, frame.border);
    frame.opacity = args.integer(opacity, frame.opacity);
    frame.filled = args.integer(stroke_list[filled_param], 0) != 0;
}

// The keys a selection tool's press reads for the combine mode.
std::uint8_t combine_keys(const tcommand_args& args)
{
    const std::int32_t mode = args.integer(stroke_list[mode_param], 0);
    // 1 (add) holds Ctrl, 2 (subtract) holds Alt, and 0 (replace) holds no key.
    return mode == 1 ? modifier_key::ctrl : mode == 2 ? modifier_key::alt : 0;
}

// A click at each vertex, and one at the first to close the polygon unless a
// vertex already closed it.
void polygon_stroke(ttool_editor& editor, tdocument& doc, const std::vector<tpoint>& points, std::uint8_t keys)
{
    const ttool_view view;
    const auto click = [&](tpoint at) {
        editor.press(doc, view, {at, mouse_button::left, keys});
        editor.release(doc, view, {at, mouse_button::left, keys});
    };
    // Each vertex gets a full click, a press then a release, with the combine keys held.
    for (const tpoint& point : points)
        click(point);
    // polygon_ready tells whether a click has closed the polygon. If the last vertex did not, a
    // click at the first point tries to close it.
    if (!doc.polygon_ready)
        click(points.front());
    // If the polygon is still open, as with two vertices, escape discards the half-built polygon
    // before the error.
    if (!doc.polygon_ready) {
        editor.escape(doc, view);
        throw velmora_error("@ch_error", "a polygonal lasso needs three vertices");
    }
}

// An editor holding `tool` with the options the step gives.
ttool_editor stroke_editor(const tdocument& doc, std::uint8_t tool, const tcommand_args& args)
{
    // Options not named below keep the fresh editor's defaults.
    ttool_editor editor;
    editor.state.current_tool = tool;
    // An absent colour leaves the editor's own foreground or background.
    editor.state.foreground = parse_colour(args, "colour", editor.state.foreground);
    editor.state.background = parse_colour(args, "background", editor.state.background);
    // The pencil and the flood fill take opacity in percent, so this row replaces stroke_list's
    // brush range.
    static constexpr tcommand_param percent_opacity{"opacity", integer, 1, 100, "100"};
    if (tool == tool_id::pencil) {
        editor.state.pencil.opacity = args.integer(percent_opacity, 100);
        editor.state.pencil.antialiased = args.integer(stroke_list[antialias_param], 1) != 0;
    } else if (tool == tool_id::flood_fill) {
        editor.state.flood.opacity = args.integer(percent_opacity, 100);
        editor.state.flood.tolerance = args.integer(stroke_list[tolerance_param], 10);
    } else if (is_gradient(tool)) {
        // Gradients allow 0 %, unlike the pencil and the fill.
        static constexpr tcommand_param gradient_opacity{"opacity", integer, 0, 100, "100"};
        editor.state.gradient.opacity = args.integer(gradient_opacity, 100);
        editor.state.gradient.mode = tgradient_mode(args.integer(stroke_list[gradient_param], 0));
    } else if (is_shape(tool)) {
        set_shape_options(editor.state, tool, args);
    } else if (selects(tool)) {
        const bool antialiased = args.integer(stroke_list[antialias_param], 1) != 0;
        // side 0 ('before') becomes true, which keeps the left or top part of a tile split.
        editor.state.selection_options = {antialiased, args.integer(stroke_list[side_param], 0) == 0};
        // The magic wand shares the antialias setting with the other selection tools.
        editor.state.wand = {args.integer(stroke_list[tolerance_param], 10), antialiased};
    } else if (deforms(tool)) {
        editor.state.warp = {args.integer(stroke_list[radius_param], 40), args.integer(stroke_list[amount_param], 100),
                             args.integer(stroke_list[antialias_param], 1) != 0};
    } else {
        // From stroke_command, this branch takes the paintbrush, airbrush, eraser, clone,
        // lighten/darken and history brush. Each absent option falls back to that tool's default
        // brush.
        const tbrush_settings defaults = default_brush(tool);
        tbrush_settings brush;
        brush.size = args.integer(stroke_list[size_param], defaults.size);
        brush.softness = args.integer(stroke_list[softness_param], defaults.softness);
        brush.opacity = args.integer(stroke_list[opacity_param], defaults.opacity);
        brush.spacing = args.integer(stroke_list[spacing_param], defaults.spacing);
        // Shape 0 is round; any other value is square.
        brush.kind = args.integer(stroke_list[shape_param], 0) == 0 ? tbrush_kind::round : tbrush_kind::square;
        editor.set_brush(brush, false);
        editor.state.lighten = {args.integer(stroke_list[darken_param], 0) != 0,
                                args.integer(stroke_list[exposure_param], 50)};
        editor.state.clone.use_all_layers = args.integer(stroke_list[all_layers_param], 0) != 0;
    }
    // Without a history, the history brush paints back the background as the step found it.
    if (tool == tool_id::history_brush)
        editor.state.history_source_reader = [background = doc.layers.front()->bitmap](const tdocument&,
                                                                                       Tfbitmap& source) {
            // Each read hands back that background bitmap and reports success.
            source = background;
            return true;
        };
    return editor;
}

} // namespace

const std::span<const tcommand_param> stroke_params = stroke_list;

void stroke_command(tdocument& doc, const tcommand_args& args)
{
    // When absent, the tool is the paintbrush.
    const auto tool = std::uint8_t(args.integer(stroke_list[tool_param], tool_id::paintbrush));
    if (!strokes(tool))
        throw velmora_error("@ch_error", "tool " + std::to_string(tool) + " cannot stroke");
    const auto points_text = args.text("points");
    // A missing points argument parses as '' and is refused with the "needs points" message.
    const std::vector<tpoint> points = parse_points(points_text.value_or(""));
    ttool_editor editor = stroke_editor(doc, tool, args);
    // Only the airbrush and the deform tools use ticks, through spray below.
    const std::int32_t ticks = args.integer(stroke_list[ticks_param], 1);

    // Document pixels are view pixels at 100 % with the view at the image's corner.
    const ttool_view view;
    // The polygonal lasso is a series of clicks, not a drag, so it skips the press-move-release
    // sequence.
    if (tool == tool_id::polygonal_lasso) {
        polygon_stroke(editor, doc, points, combine_keys(args));
        return;
    }
    // Only selection tools get combine keys; painting tools press with none.
    const std::uint8_t keys = selects(tool) ? combine_keys(args) : 0;
    const auto spray = [&] {
        // Runs ticks times after the press and after each move: 3 points with ticks=2 give 6
        // calls, and ticks=0 gives none.
        for (std::int32_t i = 0; (tool == tool_id::airbrush || deforms(tool)) && i < ticks; ++i)
            editor.airbrush_tick(doc, view);
    };
    // A Ctrl-click at the source sets the clone's origin before the stroke. source must hold
    // exactly one point.
    if (tool == tool_id::clone) {
        const auto source_text = args.text("source");
        const std::vector<tpoint> source = source_text ? parse_points(*source_text) : std::vector<tpoint>();
        if (source.size() != 1)
            throw velmora_error("@ch_error", "the clone needs source=X/Y");
        editor.press(doc, view, {source.front(), mouse_button::left, modifier_key::ctrl});
        editor.release(doc, view, {source.front(), mouse_button::left, modifier_key::ctrl});
    }
    // Presses at the first point, moves through the rest and releases at the last. A single point
    // is a press and release in place.
    editor.press(doc, view, {points.front(), mouse_button::left, keys});
    spray();
    for (std::size_t i = 1; i < points.size(); ++i) {
        editor.move(doc, view, {points[i], mouse_button::left, keys});
        spray();
    }
    editor.release(doc, view, {points.back(), mouse_button::left, keys});
}

namespace {

constexpr std::array path_list = {
    tcommand_param{"points", text, 0, 0, "",
                   "the anchors X/Y;X/Y;... in document pixels, the last equal to the first to close"},
    tcommand_param{"controls", text, 0, 0, "straight segments",
                   "two X/Y control points a segment, in order: the first leaves the segment's start, the second "
                   "arrives at its end"},
};
constexpr std::array path_to_selection_list = {
    tcommand_param{"antialias", integer, 0, 1, "1"},
};

// A stroke's brush options; the path gives the points.
constexpr std::array stroke_path_list = {
    tcommand_param{"tool", integer, 0, tool_id::count - 1, "7",
                   "a tool of the brush panel: 7 paintbrush, 8 airbrush, 13 eraser ..."},
    stroke_list[size_param],
    stroke_list[softness_param],
    stroke_list[opacity_param],
    stroke_list[colour_param],
    stroke_list[background_param],
    stroke_list[spacing_param],
    stroke_list[shape_param],
};

} // namespace

const std::span<const tcommand_param> path_params = path_list;
const std::span<const tcommand_param> path_to_selection_params = path_to_selection_list;
const std::span<const tcommand_param> stroke_path_params = stroke_path_list;

void path_command(tdocument& doc, const tcommand_args& args)
{
    // n anchors fill vertices 1..3n−2, with anchor i at 3i+1 and its incoming controls at 3i−1 and
    // 3i. Three anchors give 7 vertices: anchors at 1, 4 and 7, controls at 2, 3 and 5, 6.
    const std::vector<tpoint> anchors = parse_points(args.text("points").value_or(""));
    // The check counts vertices, 3n−2; the message's 683 anchors make 2047.
    if (std::int32_t(anchors.size()) * 3 - 2 > path_capacity)
        throw velmora_error("@ch_error", "a path holds at most 683 anchors");
    const auto controls_text = args.text("controls");
    const std::vector<tpoint> controls = controls_text ? parse_points(*controls_text) : std::vector<tpoint>();
    // parse_points never returns an empty list, so n−1 stays valid; three anchors need four
    // controls.
    if (controls_text && controls.size() != 2 * (anchors.size() - 1))
        throw velmora_error("@ch_error", "a path needs two controls a segment");
    const auto as_point = [](tpoint p) { return tpath_point{double(p.x), double(p.y)}; };
    // The count is set first, and the loop below writes every vertex up to it.
    doc.path_count = std::int32_t(anchors.size()) * 3 - 2;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        path_vertex(doc, std::int32_t(i) * 3 + 1) = as_point(anchors[i]);
        if (i == 0)
            continue;
        const bool curved = !controls.empty();
        // Straight segments put each control on an end of its segment: the first on the previous
        // anchor, the second on this one.
        path_vertex(doc, std::int32_t(i) * 3 - 1) = as_point(curved ? controls[2 * i - 2] : anchors[i - 1]);
        path_vertex(doc, std::int32_t(i) * 3) = as_point(curved ? controls[2 * i - 1] : anchors[i]);
    }
}

void path_to_selection_command(tdocument& doc, const tcommand_args& args)
{
    // An absent antialias means antialiased.
    path_to_selection(doc, args.integer(path_to_selection_list[0], 1) != 0);
}

void stroke_path_command(tdocument& doc, const tcommand_args& args)
{
    const auto tool = std::uint8_t(args.integer(stroke_path_list[0], tool_id::paintbrush));
    const ttool_info* info = find_tool_info(tool);
    // Only a tool found in the registry, shown on the brush panel and available to the editor may
    // stroke a path.
    if (!info || !info->brush_panel || !ttool_editor::available(tool))
        throw velmora_error("@ch_error", "tool " + std::to_string(tool) + " does not paint with the brush");
    // One anchor gives a count of 1 and two anchors give 4, so a count above 3 means at least one
    // segment.
    if (doc.path_count <= 3)
        throw velmora_error("@ch_error", "there is no path to stroke");
    ttool_editor editor = stroke_editor(doc, tool, args);
    // The path options name the same tool the editor holds.
    editor.state.path.stroke_tool = tool;
    const ttool_result result = stroke_path(doc, editor, path_steps(1.0));
    // A non-empty message key from stroke_path becomes the error.
    if (!result.message_key.empty())
        throw velmora_error(std::string(result.message_key), "the tool cannot stroke yet");
}

} // namespace velmora
