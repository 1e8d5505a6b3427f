#pragma once

#include "core/commands/command_table.h"
#include "core/document/document.h"

#include <functional>
#include <optional>
#include <string_view>

class QWidget;

namespace velmora {

class image_window;

// Runs `change` on the image's document the way every command does: the busy
// cursor while it works, the catalogue's message over `parent` when it
// refuses (throws velmora_error) or runs out of memory, then the view
// recomposited (all of it, or only `area` in document pixels) and, unless
// `label_key` is empty, a history step under that label. False when it refused.
bool change_document(image_window& image, std::string_view label_key, QWidget* parent,
                     const std::function<void(tdocument&)>& change, std::optional<trect> area = std::nullopt);

// Runs a document command of the table on the image's document, as every
// way in (menus, keys, palettes) does: the busy cursor while it works, the
// catalogue's message over `parent` when it refuses, then the view
// recomposited (all of it, or only `area` in document pixels) and the
// command's history step recorded. False when it refused.
bool run_document_command(image_window& image, const tcommand& command, const tcommand_args& args, QWidget* parent,
                          std::optional<trect> area = std::nullopt);
// The same by alias or handler, with the values given as key/value texts.
bool run_document_command(image_window& image, std::string_view name,
                          std::initializer_list<std::pair<std::string_view, std::string>> values, QWidget* parent,
                          std::optional<trect> area = std::nullopt);

} // namespace velmora
