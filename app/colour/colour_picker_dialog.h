#pragma once

#include "app/common/translation.h"
#include "core/colour/colour_chooser.h"

#include <optional>

class QLineEdit;
class QWidget;

namespace velmora {

class tpicture_view;

// The program's Color Picker (TForm49): a saturation/value square for the
// current hue, a hue strip, the H, S, V and R, G, B boxes and the
// hexadecimal box, all showing one colour.
class colour_picker_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit colour_picker_dialog(TColor colour, QWidget* parent = nullptr);

    TColor colour() const { return current_.colour; }

private:
    void show_colour(const tpicker_colour& colour);
    void hsv_edited();
    void rgb_edited();
    void hex_edited();

    tpicker_colour current_;
    tpicture_view* square_ = nullptr;
    tpicture_view* strip_ = nullptr;
    QWidget* preview_ = nullptr;
    QLineEdit* hue_ = nullptr;
    QLineEdit* saturation_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* red_ = nullptr;
    QLineEdit* green_ = nullptr;
    QLineEdit* blue_ = nullptr;
    QLineEdit* hex_ = nullptr;
};

// How every colour swatch of the program chooses a colour: the Color Picker,
// or the platform's colour dialog when "colordialog" / "use_velmora_one" is
// off. Nothing when the user cancels.
std::optional<TColor> choose_colour(TColor colour, QWidget* parent);

// Fills a swatch button or panel with a colour.
void show_swatch(QWidget* swatch, TColor colour);

} // namespace velmora
