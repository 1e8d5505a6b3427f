/*
 * Runs every document change through one procedure, change_document. It holds the busy cursor
 * while the change works and compares the document's size before and after. A new size gets a full
 * relayout; otherwise it recomposites the given area or the whole view. A refusal (velmora_error)
 * or lack of memory shows a message and gives false with no history step. Success records a step
 * under the translated label. The run_document_command overloads only build the call: the one by
 * name looks the command up and turns key/value texts into tcommand_args.
 */
#include "app/document/document_commands.h"

#include "app/common/busy_cursor.h"
#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "core/document/error.h"
#include "core/shell/catalogue.h"

#include <QMessageBox>

namespace velmora {

namespace {

// A refusal explained: details of a bad value as they are, a catalogue
// message (merge refused, no memory) under "Information".
void report(QWidget* parent, const velmora_error& error)
{
    // The "@ch_error" key carries its detail in what(), so that text is shown as it is; any other
    // key is itself the catalogue entry to show.
    if (error.key() == "@ch_error")
        QMessageBox::critical(parent, catalogue_text("@ch_error"), QString::fromStdString(error.what()));
    else
        QMessageBox::information(parent, catalogue_text("@ch_information"), catalogue_text(error.key()));
}

} // namespace

bool change_document(image_window& image, std::string_view label_key, QWidget* parent,
                     const std::function<void(tdocument&)>& change, std::optional<trect> area)
{
    try {
        // The busy cursor lives only inside the try block, so it is gone before any message box
        // opens.
        const tbusy_cursor busy;
        // The size is taken before the change because a new width or height needs a relayout (new
        // scroll ranges and view buffer), not just a recomposite.
        const tsize before{image.document().width(), image.document().height()};
        change(image.document());
        if (before != tsize{image.document().width(), image.document().height()})
            image.relayout();
        else if (area)
            image.recomposite(*area);
        else
            image.recomposite_all();
    } catch (const velmora_error& error) {
        report(parent, error);
        // A refused change returns before the history step, so nothing is recorded for it.
        return false;
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
        return false;
    }
    // The step is recorded only after the change and the repaint succeeded; an empty key skips
    // recording, for callers that record themselves.
    if (!label_key.empty())
        image.record(translate(label_key));
    return true;
}

bool run_document_command(image_window& image, const tcommand& command, const tcommand_args& args, QWidget* parent,
                          std::optional<trect> area)
{
    return change_document(
        image, command.label_key, parent, [&](tdocument& doc) { run_command(doc, command, args); }, area);
}

bool run_document_command(image_window& image, std::string_view name,
                          std::initializer_list<std::pair<std::string_view, std::string>> values, QWidget* parent,
                          std::optional<trect> area)
{
    const tcommand* command = find_command(name);
    // The arguments are built under the given name even when no command matches it.
    tcommand_args args{std::string(name)};
    for (const auto& [key, value] : values)
        args.set(std::string(key), value);
    // An unknown name gives false without running anything and without a message.
    return command && run_document_command(image, *command, args, parent, area);
}

} // namespace velmora
