/*
 * Edits the arrowhead width and length factors of the caller's line options as percentages. Every
 * spin-box change writes both factors into the options and the line preferences at once, then
 * redraws a sample arrow in the given foreground colour. Only an OK button is offered, so closing
 * the dialog never undoes what was already stored.
 */
#include "app/tools/arrowhead_dialog.h"

#include "core/document/rounding.h"
#include "core/tools/tool_editor.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace velmora {

namespace {

constexpr int preview_width = 240;
constexpr int preview_height = 60;

// The factor times 100, rounded half to even, so 1.5 shows as 150. The range of 1 to 10000 percent
// covers factors from 0.01 to 100.
QSpinBox* percent_edit(QWidget* parent, const char* name, double factor)
{
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(1, 10000);
    edit->setSingleStep(50);
    edit->setValue(int(round_half_even((long double)factor * 100)));
    return edit;
}

} // namespace

arrowhead_dialog::arrowhead_dialog(tline_options& options, std::uint32_t foreground, QWidget* parent)
    : ttranslated_dialog(parent), options_(options), foreground_(foreground)
{
    setObjectName("TForm43");
    setWindowTitle("Arrowhead Shape");
    auto* grid = new QGridLayout(this);
    width_ = percent_edit(this, "SpinEdit1", options.arrow_width);
    length_ = percent_edit(this, "SpinEdit2", options.arrow_length);
    auto* width_label = new QLabel("Width:", this);
    width_label->setObjectName("Label1");
    auto* length_label = new QLabel("Length:", this);
    length_label->setObjectName("Label2");
    grid->addWidget(width_label, 0, 0);
    grid->addWidget(width_, 0, 1);
    grid->addWidget(new QLabel("%", this), 0, 2);
    grid->addWidget(length_label, 1, 0);
    grid->addWidget(length_, 1, 1);
    grid->addWidget(new QLabel("%", this), 1, 2);
    preview_ = new QLabel(this);
    preview_->setObjectName("Image1");
    preview_->setFixedSize(preview_width, preview_height);
    grid->addWidget(preview_, 2, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 3, 0, 1, 3);
    // Both spin boxes share one slot, and each change stores both factors.
    connect(width_, &QSpinBox::valueChanged, this, &arrowhead_dialog::edited);
    connect(length_, &QSpinBox::valueChanged, this, &arrowhead_dialog::edited);
    draw_preview();
}

void arrowhead_dialog::edited()
{
    // For example, 150 percent is stored as a factor of 1.5.
    options_.arrow_width = width_->value() / 100.0;
    options_.arrow_length = length_->value() / 100.0;
    store_line_preferences(options_);
    draw_preview();
}

// A band 8 pixels wide from the left with the arrowhead at its right end,
// drawn as the line tool draws it.
void arrowhead_dialog::draw_preview()
{
    // The background takes the window colour, passed to fill_pixels in blue, green, red order with
    // full alpha.
    const QColor face = palette().color(QPalette::Window);
    Tfbitmap image(preview_width, preview_height);
    image.fill_pixels(std::uint8_t(face.blue()), std::uint8_t(face.green()), std::uint8_t(face.red()), 255);
    // Works on a copy, so the sample's 8-pixel width and arrow flags never reach options_.
    tline_options sample = options_;
    sample.width = 8;
    sample.start_arrow = false;
    sample.end_arrow = true;
    // (60 - 8) / 2 + 4 gives 30, so the 8-pixel band is centred vertically.
    const float y = float((preview_height - 8) / 2 + 4);
    // The line runs from x = 10 to 240 / 3 = 80, which leaves room on its right for long
    // arrowheads.
    fill_polygon_aa({&image, 0, 0, false, split_color(foreground_), nullptr}, 1,
                    thick_line_polygon({10, y}, {float(preview_width) / 3, y}, sample));
    // copy() detaches the pixels from the bitmap, which is destroyed when this method returns.
    preview_->setPixmap(QPixmap::fromImage(
        QImage(image.bits(), image.width(), image.height(), qsizetype(image.stride()), QImage::Format_RGB32).copy()));
}

} // namespace velmora
