#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"
#include "core/document/geometry.h"

#include <span>
#include <string>

namespace velmora {

// The Image menu's Rotate, Flip, Size and Crop and the Layers menu's Rotate
// and Flip as rows of the command table run them. The Image commands act on
// every layer and mask, which keep their places in the turned, resized or
// cut image; the Layers commands act on the selected layers above the
// background (the current one and those added to it), in place.

// An exact turn or mirror of the whole image, or of the selected layers.
template <tturn turn, bool whole_image> void turn_command(tdocument& doc, const tcommand_args& args);

// Rotate > Other...: degrees (clockwise; negative turns the other way), the
// border's colour. Always the free rotation, 90 degrees included.
extern const std::span<const tcommand_param> free_rotate_params;
template <bool whole_image> void free_rotate_command(tdocument& doc, const tcommand_args& args);

// The command line's rotate and flip: degrees (90, 180 and 270 are the exact
// turns, 0 leaves the image), axis; layer=1 for the selected layers.
extern const std::span<const tcommand_param> rotate_params;
void rotate_command(tdocument& doc, const tcommand_args& args);
extern const std::span<const tcommand_param> flip_params;
void flip_command(tdocument& doc, const tcommand_args& args);

// Image > Size...: width and height in pixels or percent ("50%"; one alone
// keeps the aspect ratio), one of the resampler's filters; layer=1 resizes
// the current layer alone, in place.
extern const std::span<const tcommand_param> resize_params;
void resize_command(tdocument& doc, const tcommand_args& args);

// Image > Size's linked edits, for one side of `size` pixels (the other side
// `other_size`): what the other edit shows when this one reads `value`,
// pixels or percent in each: pixels rounded, percentages with two decimals.
std::string linked_size_text(double value, bool percent, bool other_percent, std::int32_t size,
                             std::int32_t other_size);
// What an edit of `value` shows when its unit changes to percent or to pixels.
std::string converted_size_text(double value, bool to_percent, std::int32_t size);

// The rectangle around the selection's outline, within the document.
trect crop_rectangle(const tdocument& doc);
// Whether the outline lies on that rectangle's border (no outline counts).
bool selection_is_rectangle(const tdocument& doc);
// Image > Crop: cuts every layer and mask to crop_rectangle, which becomes
// the image; the selection keeps its shape and moves with the pixels.
// layer=1 cuts the current layer alone, in place.
extern const std::span<const tcommand_param> crop_params;
void crop_command(tdocument& doc, const tcommand_args& args);

} // namespace velmora
