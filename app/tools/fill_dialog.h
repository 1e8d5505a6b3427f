#pragma once

#include "app/common/translation.h"
#include "core/tools/fill_tools.h"

class QButtonGroup;
class QPushButton;
class QSpinBox;

namespace velmora {

// Edit > Fill (TForm34): the opacity and which colour fills, the foreground,
// the background or one of the user's choosing. While a mask is edited the
// chosen colour shows as its grey, which is what the fill will paint.
class fill_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    fill_dialog(const tfill_dialog_values& values, bool mask_editing, QWidget* parent = nullptr);

    tfill_dialog_values values() const;
    QPushButton* swatch() const { return swatch_; }
    // Takes `colour` as the "Other:" colour and checks that choice.
    void set_other_colour(TColor colour);

private:
    void choose_other_colour();
    void show_swatch();

    bool mask_editing_;
    TColor other_;
    QSpinBox* opacity_ = nullptr;
    QButtonGroup* sources_ = nullptr;
    QPushButton* swatch_ = nullptr;
};

} // namespace velmora
