#pragma once

#include "app/common/translation.h"
#include "core/tools/text_tool.h"

#include <QPointer>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace velmora {

class image_window;
class torientation_dial;

// The text tool's window (TForm3): the text and its font, size, colour,
// opacity, styles and orientation, drawn into the image while they change.
// OK keeps the text layer (or selection) as one history step; Cancel or
// closing the window takes the preview back.
class text_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    // A new text at `click`, or with `edit_existing` the image's current text layer.
    text_dialog(image_window& image, tpoint click, bool selection_mode, bool edit_existing, TColor foreground,
                QWidget* parent = nullptr);

    bool selection_mode() const { return session_.selection_mode(); }
    ttext_settings settings() const;
    // The colour picker's colour becomes the text's.
    void set_colour(TColor colour);

    void accept() override;
    void reject() override;

signals:
    // The layer stack or the selection changed.
    void image_changed();

private:
    void load(const ttext_settings& settings);
    void schedule_preview();
    void preview();
    void opacity_changed(int opacity);
    void angle_edited(const QString& text);
    void show_area(const trect& area);

    QPointer<image_window> image_;
    ttext_session session_;
    QTimer preview_timer_;
    bool loading_ = false;
    TColor colour_ = 0;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* font_ = nullptr;
    QSpinBox* size_ = nullptr;
    QPushButton* swatch_ = nullptr;
    QSlider* opacity_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QCheckBox* strikeout_ = nullptr;
    QCheckBox* invert_ = nullptr;
    torientation_dial* dial_ = nullptr;
    QLineEdit* angle_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace velmora
