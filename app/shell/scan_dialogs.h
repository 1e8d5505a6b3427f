#pragma once

#include "app/common/translation.h"
#include "core/document/tfbitmap.h"
#include "core/shell/scanner.h"

#include <optional>
#include <vector>

class QListWidget;

namespace velmora {

// File > Import > Select Source: the SANE sources; the one chosen is the
// source Acquire reads from, kept under "scanner", "source".
class scan_source_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    scan_source_dialog(std::vector<tscan_source> sources, QWidget* parent = nullptr);
    void accept() override;

private:
    std::vector<tscan_source> sources_;
    QListWidget* list_ = nullptr;
};

// Slectionnerlasource1Click: the dialog, or the message saying why there is
// nothing to choose from.
void select_scan_source(QWidget* parent);

// TWAIN1Click's acquisition: one picture from the chosen source under the busy
// cursor; nothing when cancelled or failed, failures told in a message box.
std::optional<Tfbitmap> acquire_scanned_picture(QWidget* parent);

} // namespace velmora
