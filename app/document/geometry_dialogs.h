#pragma once

#include "app/common/translation.h"
#include "core/commands/command_args.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace velmora {

// Rotate Image (TForm4), for Image and Layers > Rotate > Other...: an angle
// and its direction, kept in the preferences. OK with an empty or unreadable
// angle warns and closes without one.
class rotate_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit rotate_dialog(QWidget* parent = nullptr);

    QLineEdit* angle_edit() const { return angle_; }
    // The free rotation's values: degrees, negative counter-clockwise.
    tcommand_args values(std::string command_name) const;
    void accept() override;

private:
    void step_angle(int step);

    QLineEdit* angle_ = nullptr;
    QRadioButton* clockwise_ = nullptr;
    double accepted_angle_ = 0;
};

// Resize Image (TForm8): the new width and height in pixels or percent of
// the background's, linked while "Maintain aspect ratio" is checked, and the
// resampling filter.
class resize_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    resize_dialog(std::int32_t width, std::int32_t height, QWidget* parent = nullptr);

    QLineEdit* width_edit() const { return edits_[0]; }
    QLineEdit* height_edit() const { return edits_[1]; }
    // Image > Size's values: width and height ("NN%" in percent), filter.
    tcommand_args values(std::string command_name) const;
    void accept() override;

private:
    void edited(int side);
    void unit_changed(int side);
    bool in_percent(int side) const;

    std::int32_t sizes_[2];
    QLineEdit* edits_[2] = {};
    QComboBox* units_[2] = {};
    bool was_percent_[2] = {false, false};
    QCheckBox* keep_aspect_ = nullptr;
    QComboBox* filter_ = nullptr;
};

} // namespace velmora
