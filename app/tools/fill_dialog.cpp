/*
 * Sets up the fill tool's opacity (1 to 100 percent) and its colour source: foreground, background
 * or an "other" colour shown on a swatch button. values() reads these back, with the source taken
 * from the checked radio button. When a mask is being edited, the other colour is turned grey both
 * when stored and when shown.
 */
#include "app/tools/fill_dialog.h"

#include "app/colour/colour_picker_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora {

fill_dialog::fill_dialog(const tfill_dialog_values& values, bool mask_editing, QWidget* parent)
    : ttranslated_dialog(parent), mask_editing_(mask_editing), other_(values.other)
{
    setObjectName("TForm34");
    setWindowTitle("Fill");
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* opacity_row = new QHBoxLayout;
    auto* caption = new QLabel("Opacity:", this);
    caption->setObjectName("Label1");
    opacity_ = new QSpinBox(this);
    opacity_->setObjectName("SpinEdit1");
    opacity_->setRange(1, 100);
    opacity_->setSingleStep(10);
    opacity_->setValue(values.opacity);
    auto* percent = new QLabel("%", this);
    percent->setObjectName("Label2");
    opacity_row->addWidget(caption);
    opacity_row->addWidget(opacity_);
    opacity_row->addWidget(percent);
    opacity_row->addStretch();
    column->addLayout(opacity_row);

    auto* use = new QGroupBox("Use", this);
    use->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(use);
    sources_ = new QButtonGroup(this);
    // Each button's id is the enum value of its source, so values() can cast checkedId() straight
    // back to a tfill_source.
    const std::pair<tfill_source, const char*> choices[] = {
        {tfill_source::foreground, "Foreground color"},
        {tfill_source::background, "Background color"},
        {tfill_source::other, "Other:"},
    };
    int row = 0;
    for (const auto& [source, text] : choices) {
        auto* button = new QRadioButton(text, use);
        button->setObjectName(QString("RadioButton%1").arg(row + 1));
        button->setChecked(source == values.source);
        sources_->addButton(button, int(source));
        grid->addWidget(button, row++, 0);
    }
    swatch_ = new QPushButton(use);
    swatch_->setObjectName("Panel1");
    swatch_->setFixedSize(40, 20);
    // row - 1 is the last row, so the swatch sits beside "Other:".
    grid->addWidget(swatch_, row - 1, 1);
    connect(swatch_, &QPushButton::clicked, this, &fill_dialog::choose_other_colour);
    column->addWidget(use);
    column->addWidget(ok_cancel_buttons(this));
    show_swatch();
}

tfill_dialog_values fill_dialog::values() const
{
    return {opacity_->value(), tfill_source(sources_->checkedId()), other_};
}

void fill_dialog::set_other_colour(TColor colour)
{
    // Choosing a colour also checks "Other", so a picked colour is always the one in use.
    other_ = mask_editing_ ? grey_colour(colour) : colour;
    sources_->button(int(tfill_source::other))->setChecked(true);
    show_swatch();
}

void fill_dialog::choose_other_colour()
{
    // A cancelled colour dialog gives nothing and leaves the colour unchanged.
    if (const std::optional<TColor> chosen = choose_colour(other_, this))
        set_other_colour(*chosen);
}

void fill_dialog::show_swatch()
{
    // The qualified name calls the free function and not this member of the same name.
    velmora::show_swatch(swatch_, mask_editing_ ? grey_colour(other_) : other_);
}

} // namespace velmora
