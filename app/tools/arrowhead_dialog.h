#pragma once

#include "app/common/translation.h"

#include <cstdint>

class QLabel;
class QSpinBox;

namespace velmora {

struct tline_options;

// The line tool's "Shape..." (TForm43): the arrowheads' width and length in
// percent of the line's width. Each change is stored at once and drawn on a
// sample arrow in the foreground colour.
class arrowhead_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    arrowhead_dialog(tline_options& options, std::uint32_t foreground, QWidget* parent = nullptr);

    QSpinBox* width_edit() const { return width_; }
    QSpinBox* length_edit() const { return length_; }
    QLabel* preview() const { return preview_; }

private:
    void edited();
    void draw_preview();

    tline_options& options_;
    std::uint32_t foreground_;
    QSpinBox* width_ = nullptr;
    QSpinBox* length_ = nullptr;
    QLabel* preview_ = nullptr;
};

} // namespace velmora
