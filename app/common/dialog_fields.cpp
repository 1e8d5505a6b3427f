/*
 * Helpers the dialogs share: a label named for the translation tables, reading a number from a
 * line edit, and the error box shown when that text is not a number.
 */
#include "app/common/dialog_fields.h"

#include "app/common/translation.h"
#include "core/shell/parse_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace velmora {

QLabel* named_label(const char* name, const char* text, QWidget* parent)
{
    // The parent takes ownership of the label.
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

std::optional<double> edit_number(const QLineEdit* edit)
{
    double value = 0;
    // The text is trimmed before parsing; if parsing fails, the caller gets nothing.
    if (!parse_number(edit->text().trimmed().toStdString(), value))
        return std::nullopt;
    return value;
}

void show_not_a_number(QWidget* parent, const QString& text)
{
    // Only the title comes from the catalogue; the message text is fixed English.
    QMessageBox::critical(parent, catalogue_text("@ch_error"),
                          QString("'%1' is not a valid floating point value").arg(text));
}

} // namespace velmora
