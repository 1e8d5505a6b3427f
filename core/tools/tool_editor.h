#pragma once

#include "core/document/document.h"
#include "core/document/view.h"
#include "core/tools/brush.h"
#include "core/tools/fill_tools.h"
#include "core/tools/free_transform.h"
#include "core/tools/move_tool.h"
#include "core/tools/selection_tools.h"
#include "core/tools/shape_rasterisers.h"
#include "core/tools/tool_table.h"
#include "core/tools/warp_tools.h"
#include "core/tools/vector_path.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

namespace mouse_button {
inline constexpr std::uint8_t left = 1;
inline constexpr std::uint8_t right = 2;
inline constexpr std::uint8_t middle = 4;
} // namespace mouse_button

namespace modifier_key {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t ctrl = 2;
inline constexpr std::uint8_t alt = 4;
} // namespace modifier_key

// A pointer event over the image view. `buttons` is the button pressed or
// released, or for a move the buttons held.
struct tpointer_event {
    tpoint view; // view pixels
    std::uint8_t buttons = 0;
    std::uint8_t modifiers = 0;
};

// "Result" of the colour picker's options.
enum class tpicker_mode : std::uint8_t { point, average_3x3, average_5x5 };

struct tpencil_options {
    std::int32_t opacity = 100; // percent
    bool antialiased = true;
};

// The outline a shape tool (or a gradient's arrow) shows while it is
// dragged, in document coordinates; the window draws it over the view. A
// polyline joins the document's drag points, then the last one to `to`.
enum class tshape_preview_kind : std::uint8_t { none, line, rectangle, ellipse, drag_arrow, polyline };
struct tshape_preview {
    tshape_preview_kind kind = tshape_preview_kind::none;
    tpointf from;
    tpointf to;
    friend bool operator==(const tshape_preview&, const tshape_preview&) = default;
};

// The clone tool's origin, one for the whole program: the picture copied at
// the last Ctrl+click, the clicked point in it, and where the first stroke
// after that click began (the offset between them holds until the next one).
struct tclone_state {
    Tfbitmap source;                            // clone_source
    tpoint source_point{-1, -1};                // clone_source_point, (-1, -1) until the first origin
    tpoint anchor;                              // clone_anchor, target-local
    bool anchor_pending = false;                // clone_anchor_pending
    const tdocument* source_document = nullptr; // clone_source_window's document; compared, never read
    bool use_all_layers = false;                // CheckBox7
};

// The lighten/darken tool's options (not saved).
struct tlighten_options {
    bool darken = false;        // ComboBox2: "lighten" (0) or "darken" (1)
    std::int32_t exposure = 50; // TrackBar3, 0..100
};

// The history brush's "Restitute from" choice: reads the background of the
// chosen state of `doc` into `source`; false when there is none to read.
using thistory_source_reader = std::function<bool(const tdocument& doc, Tfbitmap& source)>;

// Where the text window opens: the pixel clicked with tool 14 or 22.
struct ttext_press {
    tpoint click;
    bool selection_mode = false; // tool 22
};

// The tool state the main window holds for the whole program: the current
// tool and its options, the colours, the brush and the pointer's history.
struct ttool_state {
    std::uint8_t current_tool = tool_id::move;
    TColor foreground = 0x000000;
    TColor background = 0xFFFFFF;
    tbrush_settings brush;
    tbrush_shape brush_shape; // the brush the tools paint with; empty until a brush tool is chosen
    tpencil_options pencil;
    tpicker_mode picker = tpicker_mode::point;
    bool zoom_resizes_window = false; // the zoom tool's "Resize window" box
    bool realtime_preview = false;    // preferences "brushes"
    bool classic_preview = false;
    tflood_options flood;
    tgradient_options gradient;

    tpoint press_point;             // view pixels
    tpoint previous_point;          // view pixels
    tdab_point last_dab;            // target-local
    std::uint8_t stroke_button = 0; // the button that started the stroke under way, 0 for none
    bool airbrush_running = false;  // the airbrush timer should tick

    tline_options line; // the shape tools' options
    tframe_options rectangle;
    tframe_options ellipse;
    tpointf shape_start;          // document point where the shape's drag began
    tshape_preview shape_preview; // shown while a shape is dragged
    tmove_state move;             // the move tool's drag
    tfree_transform transform;    // the transform tools' frame, while a transformation is in progress

    tclone_state clone;
    tlighten_options lighten;
    thistory_source_reader history_source_reader;
    Tfbitmap history_source; // history_source, from the history brush's press to its release

    tselection_state selection; // the selection tools' combine mode and the ants' phase
    tselection_options selection_options;
    tmagic_wand_options wand;
    bool selection_at_press = false; // a selection was present at the selection tool's press
    bool near_first_vertex = false;  // the pointer would close the polygonal lasso

    twarp_options warp;                      // the deform tools' panel
    std::optional<twarp_stroke> warp_stroke; // the deform stroke under way
    tpath_tool_state path;           // the vector path tools' drag and panel
    ttext_press text_press; // the text tools' last click
};

// What one event changed, for the window to show and record.
struct ttool_result {
    trect dirty;                  // document pixels to composite again
    std::string_view history_key; // catalogue text of the step to record, empty for none
    bool foreground_changed = false;
    bool background_changed = false;
    bool stop_ants = false;       // a stroke started: the outline stops marching
    bool restart_ants = false;    // a stroke ended: the outline marches again
    std::int32_t zoom_index = 0;  // zoom to this level around the pointer, 0 for none
    bool preview_changed = false; // the state's shape preview is to be drawn again
    bool ants_frame = false;      // the outline moved: draw one frame of ants at once
    std::string_view message_key; // catalogue text of an information to show, empty for none
    bool options_changed = false; // the tool changed its own options (lighten/darken's mode)
    bool open_text_window = false; // a text tool was clicked: the text window opens at state.text_press
};

// The view the events happened over.
struct ttool_view {
    tview_mapping mapping;
    const Tfbitmap* bitmap = nullptr; // the displayed composite, sampled by the colour picker
};

// Where the clone stroke under way copies from now, in the pixels of the
// origin's picture; none while no clone stroke is under way.
std::optional<tpoint> clone_marker(const ttool_state& state);

// The tool half of the headless editor: the image window forwards its mouse
// events and the airbrush timer here, then composites `dirty`, records
// `history_key` (translated) and refreshes what the result names. Events
// that arrive while one is being handled are dropped, not nested.
class ttool_editor {
public:
    ttool_state state;

    // Makes `id` current and loads its brush preferences when it paints with
    // the brush. The caller has resolved a pending transformation first.
    void choose_tool(std::uint8_t id);
    // The brush panel changed; the values are stored under the current tool's
    // section only when the user changed them.
    void set_brush(const tbrush_settings& settings, bool from_user);
    // Whether `id` can be chosen: a tool object exists for it (the palette
    // disables the others).
    static bool available(std::uint8_t id);
    // Whether the current tool's press or release may work long (fills):
    // the window shows the hourglass around them.
    bool works_long() const;

    ttool_result press(tdocument& doc, const ttool_view& view, const tpointer_event& event);
    ttool_result move(tdocument& doc, const ttool_view& view, const tpointer_event& event);
    ttool_result release(tdocument& doc, const ttool_view& view, const tpointer_event& event);
    // Transform tool `id` becomes current: a transformation of the current
    // layer starts unless one is in progress, whose frame the tool takes over.
    ttool_result begin_free_transform(tdocument& doc, std::uint8_t id);
    // Applies or cancels the transformation in progress; the caller chooses
    // state.transform.previous_tool again afterwards.
    ttool_result end_free_transform(tdocument& doc, bool apply);
    // A document is closing: the clone origin stops referring to it (the
    // copied picture stays usable).
    void forget_document(const tdocument& doc);
    // The Escape key over the image.
    ttool_result escape(tdocument& doc, const ttool_view& view);
    // The airbrush timer, every 100 ms while state.airbrush_running.
    ttool_result airbrush_tick(tdocument& doc, const ttool_view& view);

    // The cursor over the image for the modifier keys held now; empty when
    // the brush outline replaces it or the platform's own cursor is meant.
    std::string_view cursor(std::uint8_t modifiers) const;

private:
    template <typename Step> ttool_result run(tdocument& doc, const ttool_view& view, Step step);
    bool busy_ = false;
};

// The brush values a tool starts with before the user changes them.
tbrush_settings default_brush(std::uint8_t tool);
// The brush values stored for a tool (defaults when none are), the other
// fields kept from `current`.
tbrush_settings load_brush_preferences(std::uint8_t tool, const tbrush_settings& current);
void store_brush_preferences(std::uint8_t tool, const tbrush_settings& settings);

// The shape tools' options as stored ("segment", "carre", "circle"), the
// documented defaults where none are; they are read once at start-up.
void load_shape_preferences(ttool_state& state);
void store_line_preferences(const tline_options& options);
void store_frame_preferences(std::uint8_t tool, const tframe_options& options);

// "Options: " and the tool's name, in the active language.
std::string options_caption(std::uint8_t tool);

// The spacing edit's text: false for text that is not a whole number (the
// spacing keeps its value); an empty text leaves it unchanged.
bool parse_spacing(std::string_view text, std::int32_t& spacing);

// Recomposites the view pixels that show document rectangle `dirty`.
void composite_dirty(const tdocument& doc, Tfbitmap& view, const tview_mapping& mapping, const trect& dirty);

} // namespace velmora
