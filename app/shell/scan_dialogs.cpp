/*
 * Lists scanner sources, remembers the chosen one by name in the preferences under "scanner",
 * "source", and acquires a picture from that source. select_scan_source enumerates the sources
 * under a busy cursor and opens the dialog only when there is at least one.
 * acquire_scanned_picture reads the stored name on each call, so it uses whichever source was last
 * accepted. Errors of type velmora_error are shown with their translated text and the error's
 * detail filled in.
 */
#include "app/shell/scan_dialogs.h"

#include "app/common/busy_cursor.h"
#include "core/document/error.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The error's key is translated, and its detail replaces the placeholders in that text.
void show_scan_error(QWidget* parent, const velmora_error& error)
{
    QMessageBox::warning(parent, catalogue_text("@ch_warning"),
                         QString::fromStdString(fill_placeholders(translate(error.key()), {error.detail()})));
}

} // namespace

scan_source_dialog::scan_source_dialog(std::vector<tscan_source> sources, QWidget* parent)
    : ttranslated_dialog(parent), sources_(std::move(sources))
{
    setObjectName("scan_source_dialog");
    setWindowTitle("Select Source");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Sources:", this);
    label->setObjectName("Label1");
    layout->addWidget(label);
    list_ = new QListWidget(this);
    list_->setObjectName("ListBox1");
    // Preselects the source whose name was stored before. When none matches, the first row is
    // selected.
    const std::string chosen = read_string("scanner", "source", "");
    for (const tscan_source& source : sources_) {
        list_->addItem(QString::fromStdString(source.vendor + " " + source.model + " (" + source.name + ")"));
        if (source.name == chosen)
            list_->setCurrentRow(list_->count() - 1);
    }
    if (list_->currentRow() < 0)
        list_->setCurrentRow(0);
    connect(list_, &QListWidget::itemDoubleClicked, this, &scan_source_dialog::accept);
    layout->addWidget(list_);
    layout->addWidget(ok_cancel_buttons(this));
}

void scan_source_dialog::accept()
{
    // Stores the source's name rather than its row, so the choice still holds if the list comes
    // back in another order.
    if (const int row = list_->currentRow(); row >= 0)
        write_string("scanner", "source", sources_[std::size_t(row)].name);
    ttranslated_dialog::accept();
}

void select_scan_source(QWidget* parent)
{
    std::vector<tscan_source> sources;
    try {
        // The busy cursor lives inside the try block, so it is released during unwinding before
        // the message box appears.
        const tbusy_cursor busy;
        sources = scan_sources();
    } catch (const velmora_error& error) {
        show_scan_error(parent, error);
        return;
    }
    if (sources.empty()) {
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text("@ch_no_scan_source"));
        return;
    }
    scan_source_dialog(std::move(sources), parent).exec();
}

std::optional<Tfbitmap> acquire_scanned_picture(QWidget* parent)
{
    try {
        const tbusy_cursor busy;
        return acquire_picture(read_string("scanner", "source", ""));
    } catch (const velmora_error& error) {
        show_scan_error(parent, error);
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
    return std::nullopt;
}

} // namespace velmora
