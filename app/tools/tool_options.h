#pragma once

#include "core/tools/brush.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace velmora {

class ttool_editor;
struct tdocument;
class tnavigator;

// The options window's contents: the brush panel Panel9 and one option panel
// per tool family; the current tool's panel shows, below the brush panel when
// the tool paints with the brush. The controls change the editor's tool state.
class ttool_options : public QWidget {
    Q_OBJECT

public:
    ttool_options(ttool_editor& editor, QWidget* parent = nullptr);

    // Shows the panels of the editor's current tool and its brush values.
    void show_current_tool();
    // Draws the brush and gradient previews again, in the current colours.
    void draw_preview();
    // The zoom tool's navigator, which follows the active image.
    tnavigator* navigator() const { return navigator_; }
    // "Apply Transformation" is enabled while a transformation is in progress.
    void show_transform_pending(bool pending);
    // The history brush's "Restitute from" list: each item's label and the
    // history entry it stands for, newest first; the first is chosen when the
    // chosen one is gone.
    void show_history_list(const std::vector<std::pair<QString, std::int32_t>>& items);
    // The history entry the chosen item stands for, -1 for none.
    std::int32_t history_entry() const;
    // The path panel's controls for the active document's path, all off
    // without a document.
    void update_path_buttons(const tdocument* doc);

signals:
    void transform_apply_requested();
    // The history brush's list is about to drop down: show_history_list with
    // the active image's history.
    void history_list_requested();
    // The transformation mode changed (and is stored): a transformation in
    // progress is drawn again at full quality.
    void transform_mode_changed();
    // The path panel's buttons, for the active document.
    void path_delete_requested();
    void path_to_selection_requested();
    void path_stroke_requested();

private:
    QWidget* add_panel(const char* name);
    void build_brush_panel();
    void build_move_panel();
    void build_pen_panel();
    void build_picker_panel();
    void build_zoom_panel();
    void build_flood_panel();
    void build_gradient_panel();
    void show_gradient_preview();
    void build_line_panel();
    void build_transform_panel();
    void build_clone_panel();
    void build_dodge_panel();
    void build_history_brush_panel();
    void build_deform_panel();
    void show_deform_preview();
    void build_path_panel();
    void build_selection_panels();
    void show_selection_panels(std::uint8_t tool);
    void build_frame_panel(std::uint8_t tool, const char* name, const char* opacity, const char* filled,
                           const char* border, const char* hint);
    tbrush_settings panel_values() const;
    void brush_edited();
    void spacing_edited();
    void show_brush_values();

    ttool_editor& editor_;
    QWidget* brush_panel_ = nullptr;
    std::map<std::string, QWidget*, std::less<>> panels_;
    QToolButton* apply_transform_ = nullptr;
    QLabel* aspect_hint_ = nullptr;
    QSlider* size_ = nullptr;
    QSlider* softness_ = nullptr;
    QSlider* opacity_ = nullptr;
    QToolButton* round_ = nullptr;
    QLineEdit* spacing_ = nullptr;
    QLabel* size_label_ = nullptr;
    QLabel* softness_label_ = nullptr;
    QLabel* opacity_label_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* ratio_ = nullptr;
    tnavigator* navigator_ = nullptr;
    QLabel* gradient_preview_ = nullptr;
    QLabel* depth_warning_ = nullptr;
    QLabel* constraint_hint_ = nullptr;
    QRadioButton* tile_first_ = nullptr;
    QRadioButton* tile_second_ = nullptr;
    QSpinBox* wand_tolerance_ = nullptr;
    QCheckBox* wand_antialiased_ = nullptr;
    QComboBox* dodge_mode_ = nullptr;
    QComboBox* history_states_ = nullptr;
    QLabel* deform_preview_ = nullptr;
    QLabel* closed_hint_ = nullptr;
    QToolButton* delete_path_ = nullptr;
    QToolButton* to_selection_ = nullptr;
    QCheckBox* path_antialiased_ = nullptr;
    QToolButton* stroke_path_ = nullptr;
    QLabel* stroke_using_ = nullptr;
    QComboBox* stroke_tool_ = nullptr;
};

} // namespace velmora
