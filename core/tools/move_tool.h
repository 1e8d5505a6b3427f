#pragma once

#include "core/document/document.h"

#include <cstdint>
#include <string_view>

namespace velmora {

// What a move-tool drag carries, from the press to the release.
enum class tmove_mode : std::uint8_t {
    idle = 0,
    layers = 1,   // the selected layers (never the background), the selection outline with them
    outline = 2,  // the selection outline and raster alone
    contents = 4, // the selected pixels, lifted into a floating layer above the target
};

struct tmove_state {
    tmove_mode mode = tmove_mode::idle;
    std::int32_t floating_index = -1; // the floating layer while contents move
    tpoint selection_origin;          // the selection's corner at the press
    tpoint offset;                    // document pixels moved so far
    std::string_view cursor;          // the pointer's cursor over the image, set on every move
};

// The press step of a contents move: the selection is cut down to the
// target's opaque pixels, and those pixels, weighted by the coverage, go into
// a new floating layer just above the current layer (which stays current);
// left behind they lighten toward white by the coverage and, above the
// background, lose alpha by it. Returns the floating layer's index, or -1,
// changing nothing but the empty raster, when nothing stays selected.
std::int32_t lift_selection(tdocument& doc);

// Starts a move of `mode`: remembers where the selected layers and the
// selection are, and lifts the contents for a contents move. A contents move
// over an empty selection becomes idle. Mask editing moves the outline
// instead of lifting the mask's pixels.
tmove_state begin_move(tdocument& doc, tmove_mode mode);

// Places what moves `offset` document pixels from where it was at the press,
// the selection's outline and raster included whatever the mode. Returns the
// document area to composite again.
trect apply_move(tdocument& doc, tmove_state& move, tpoint offset);

// Ends the move: lifted contents merge into the layer they came from, which
// is current again. When that merge is refused, the moved pixels stay in
// their own layer, which becomes current, and `refusal` receives the reason's
// catalogue key. Returns the history step's key: "Move Selection" with a
// selection, else "Move Layer" above the background, else none.
std::string_view end_move(tdocument& doc, tmove_state& move, std::string_view& refusal);

} // namespace velmora
