#pragma once

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace velmora {

// A label named for the translation tables.
QLabel* named_label(const char* name, const char* text, QWidget* parent);

// A number typed into an edit, or nothing for an empty or unreadable text.
std::optional<double> edit_number(const QLineEdit* edit);

// Tells that `text` is no number, as the number fields of the dialogs do.
void show_not_a_number(QWidget* parent, const QString& text);

} // namespace velmora
