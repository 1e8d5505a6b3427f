#pragma once

#include "core/document/document.h"
#include "core/document/view.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

struct tpointd {
    double x = 0;
    double y = 0;
    friend bool operator==(const tpointd&, const tpointd&) = default;
};

// How the floating pixels fill the quadrilateral: "Project in space" (a
// projective map, straight lines stay straight) or "Fold like a papersheet"
// (a bilinear patch). Stored in the preferences section "transfo", key "mode".
enum class ttransform_mode : std::uint8_t { project = 0, fold = 1 };
ttransform_mode read_transform_mode();
void store_transform_mode(ttransform_mode mode);

// What the left button is dragging during a transformation.
enum class ttransform_gesture : std::uint8_t { none, centre, inside, rotate, handle };

// Handles are numbered 1 top-left, 2 top-middle, 3 top-right, 4 left-middle,
// 5 right-middle, 6 bottom-left, 7 bottom-middle, 8 bottom-right; the frame
// runs 1 -> 3 -> 8 -> 6.
inline constexpr std::int32_t handle_count = 8;
using thandles = std::array<tpointd, handle_count>; // handle k at [k - 1]

// One free transformation of the current layer's selected pixels, from
// begin_free_transform to end_free_transform.
struct tfree_transform {
    const tdocument* document = nullptr; // the document being transformed; null when none is
    ttransform_mode mode = ttransform_mode::project;
    ttransform_gesture gesture = ttransform_gesture::none;
    std::int32_t handle = -1; // the handle being dragged
    double box_left = 0, box_top = 0, box_right = 0, box_bottom = 0;
    tpointd centre;
    thandles handles{};
    thandles handles_at_press{};
    Tfbitmap source; // the lifted pixels inside a transparent border of 2
    Tfbitmap start_bitmap;
    tpoint start_position;
    tselection start_selection;
    bool start_had_selection = false;
    bool lifted_selection = false; // the selection was made from the layer's alpha
    std::uint8_t previous_tool = 0;
    std::int32_t start_layer = 0;
    std::int32_t floating_index = 0;
    std::string_view cursor; // the pointer's cursor over the image, set on every move

    bool active() const { return document != nullptr; }
    tpointd& operator[](std::int32_t number) { return handles[std::size_t(number - 1)]; }
    const tpointd& operator[](std::int32_t number) const { return handles[std::size_t(number - 1)]; }
};

// The source raster's border on every side.
inline constexpr std::int32_t transform_border = 2;

// Lifts the current layer's selected pixels (the whole layer's alpha when no
// selection touches it) into a floating layer just above it and frames them.
// The layer leaves mask editing and stops being a text layer. On the
// background the lifted area takes `background`, weighted by the coverage.
// False, changing nothing, when nothing would be lifted.
bool begin_free_transform(tdocument& doc, tfree_transform& transform, TColor background, std::uint8_t current_tool);

// 8..1 for the highest-numbered handle within 10 view pixels on both axes,
// else 0 inside the floating layer, -1 outside it.
std::int32_t hit_test_handles(const tdocument& doc, const tfree_transform& transform, const tview_mapping& mapping,
                              tpoint view);
// Whether a view point lies within 10 view pixels of the centre on both axes.
bool near_transform_centre(const tfree_transform& transform, const tview_mapping& mapping, tpoint view);

// Handles 2, 4, 5 and 7 back at the middle of their edges.
void update_edge_handles(thandles& handles);
// Turns every handle by `theta` radians (positive turns counter-clockwise on
// screen) about the centre.
void rotate_handles(tfree_transform& transform, double theta);
// The handle drag of transform tool `tool` with the pointer at document
// point `pointer`; `keep_aspect` is Shift for the scale tool's corners.
void drag_handle(tfree_transform& transform, std::uint8_t tool, tpointd pointer, bool keep_aspect);
// Moves the frame by `step` document pixels; the floating layer and the
// selection follow by the rounded step. Returns the area to composite again.
trect move_transform_inside(tdocument& doc, tfree_transform& transform, tpointd step);

// Draws the source raster into the floating layer's new bounding box of the
// handles: nearest pixel while dragging, cosine-interpolated for
// `final_quality`. With `refresh_selection` the selection becomes the
// floating layer's alpha. False, changing nothing, when the corners admit no
// mapping. Returns the area to composite again through `dirty`.
bool render_transformation(tdocument& doc, tfree_transform& transform, bool final_quality, bool refresh_selection,
                           trect& dirty);

// Applies (final render) or cancels (the layer and the selection as they
// were at the start) and merges the floating layer into the layer below.
// Returns the history step's key (applied only). Corners that admit no
// mapping leave the transformation in progress, unapplied. When the merge is refused,
// the transformed pixels stay in their own layer and `refusal` receives the
// reason's key.
std::string_view end_free_transform(tdocument& doc, tfree_transform& transform, bool apply, std::string_view& refusal);

} // namespace velmora
