#pragma once

#include "core/document/tfbitmap.h"

#include <QSize>

#include <optional>

class QWidget;

namespace velmora {

// The desktop's clipboard as Cut, Copy and Paste see it: a picture with
// straight alpha.

// Puts `picture` on the clipboard. Pasting in this program takes it back as
// it was; other programs get it as PNG (with its alpha) or BMP, encoded when
// they ask for it.
void write_clipboard_image(Tfbitmap picture);

// Whether the clipboard holds a picture read_clipboard_image can give.
bool clipboard_has_picture();

// The clipboard's picture: this program's own as copied; else the first
// picture type offered that the program reads (PNG first); else the first
// picture file of a file list. None without one; a picture that cannot be
// decoded is reported over `parent` and gives none.
std::optional<Tfbitmap> read_clipboard_image(QWidget* parent);

// The size of the clipboard's picture; empty without one.
QSize clipboard_picture_size();

} // namespace velmora
