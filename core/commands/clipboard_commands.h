#pragma once

#include "core/commands/command_args.h"
#include "core/document/document.h"

#include <span>
#include <string>

namespace velmora {

// The pixels Cut, Copy, Paste and Delete exchange with the clipboard. The
// clipboard itself is the editor's: these take and give plain pictures whose
// alpha is straight (255 opaque).

// Copy: the target (the current layer, or its mask while mask editing) where
// it meets the selection's raster, each alpha scaled by the coverage, with
// the colour of a pixel that ends fully transparent turned white; the whole
// target as it is without a selection. The background is made opaque first.
// Throws velmora_error("@ch_cant_copy_no_pixel_selected") when the selection
// covers no opaque pixel of the layer.
Tfbitmap copy_pixels(tdocument& doc);

// Copy Merged: the flattened image, opaque; through a selection the raster's
// size with each alpha the coverage, white where nothing is covered, and
// transparent white where the raster reaches beyond the image.
Tfbitmap copy_merged_pixels(const tdocument& doc);

// Cut: what Copy gives, then the selected pixels move toward `background`
// by their coverage and keep their alpha; without a selection an upper
// layer becomes fully transparent and the background (or a mask) takes the
// colour. Throws velmora_error("@ch_cant_cut_no_pixel_selected") like Copy.
Tfbitmap cut_pixels(tdocument& doc, TColor background);

// Delete: the selected pixels of an upper layer lose alpha by their
// coverage (colours kept); the background and masks move toward
// `background` by the coverage instead. Nothing happens without a
// selection. The row's command takes colour=rrggbb (white unless given).
void delete_selected_pixels(tdocument& doc, TColor background);
extern const std::span<const tcommand_param> delete_params;
void delete_command(tdocument& doc, const tcommand_args& args);

// Where a pasted picture of width x height lands: the selection's corner;
// without one centred on the background (the odd pixel to the right and
// below), or at 0 along a side where the picture is larger.
tpoint paste_position(const tdocument& doc, std::int32_t width, std::int32_t height);

// Paste As New Layer: a new top layer named `name` holding the picture at
// paste_position, made current; while mask editing the picture's grey goes
// into the mask instead, which grows to the document first. The selection
// is removed either way.
void paste_as_new_layer(tdocument& doc, const Tfbitmap& picture, std::string name);

// Paste in Selection: a new top layer at the selection's corner, the size
// the picture and the raster share, each alpha scaled by the coverage. The
// selection stays. Nothing happens without a selection.
void paste_in_selection(tdocument& doc, const Tfbitmap& picture, std::string name);

// Paste As New Image: a document of the picture's size named `name` whose
// white background `background_name` has the picture merged onto it.
tdocument document_from_picture(const Tfbitmap& picture, std::string name, std::string background_name);

} // namespace velmora
