#pragma once

#include "app/common/translation.h"

class QCheckBox;
class QTextEdit;

namespace velmora {

// Tip of the day (TForm33): one tip at a time from the tips catalogue, "Next
// Tip", and whether the tips show at start-up ("tips" / "show_on_startup",
// stored on closing).
class ttip_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit ttip_dialog(QWidget* parent = nullptr);

    void show_next_tip();
    void done(int result) override;

private:
    QTextEdit* tip_ = nullptr;
    QCheckBox* on_startup_ = nullptr;
};

} // namespace velmora
