#pragma once

#include "app/common/translation.h"
#include "core/commands/command_args.h"
#include "core/document/document.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace velmora {

class image_window;

// Layers > New Layer...: a transparent layer is shown on top while the dialog
// is open, and the name, opacity and blend mode act on it at once. Closing
// takes it away again and brings the previous current layer back; after OK
// the New Layer command adds the layer with the dialog's values.
class new_layer_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit new_layer_dialog(image_window* image, QWidget* parent = nullptr);

    void accept() override;
    void reject() override;

    QLineEdit* name_edit() const { return name_; }
    QSlider* opacity_slider() const { return opacity_; }
    QComboBox* blend_mode_list() const { return blend_mode_; }

    QString name() const;
    int opacity() const;
    int blend_mode() const;

private:
    tcalque& added_layer();
    void withdraw_preview();
    void show_opacity();

    image_window* image_;
    std::int32_t previous_current_;
    QLineEdit* name_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* opacity_label_ = nullptr;
    QComboBox* blend_mode_ = nullptr;
};

// Layers > Layer Options...: the current layer's name, position, opacity and
// preserve-transparency flag, applied as they change; Cancel puts back what
// the layer had when the dialog opened.
class layer_options_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit layer_options_dialog(image_window* image, QWidget* parent = nullptr);

    void reject() override;

    QLineEdit* name_edit() const { return name_; }
    QSpinBox* left_edit() const { return left_; }
    QSpinBox* top_edit() const { return top_; }
    QSlider* opacity_slider() const { return opacity_; }
    QCheckBox* preserve_box() const { return preserve_; }

    // The values shown, as the Layer Options command takes them.
    tcommand_args values() const;

private:
    // Runs the Layer Options command with `args` on the layer, unrecorded.
    void show_on_layer(const tcommand_args& args);
    void apply();

    image_window* image_;
    tcommand_args original_;
    QLineEdit* name_ = nullptr;
    QSpinBox* left_ = nullptr;
    QSpinBox* top_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* opacity_label_ = nullptr;
    QCheckBox* preserve_ = nullptr;
};

} // namespace velmora
