/*
 * Collects the name, pixel size, resolution and fill for a new image and turns the user's entries
 * into a tnew_image_request. The width and height can be typed in pixels, centimetres or inches;
 * switching a unit rewrites the field's number in the new unit, and the resolution only counts
 * once a physical unit is chosen. The window title is rebuilt from the current entries after every
 * edit. On OK, sizes that are zero, negative or unreadable keep the dialog open; otherwise the
 * entries become the defaults the next dialog starts from.
 */
#include "app/shell/new_image_dialog.h"

#include "app/colour/colour_picker_dialog.h"
#include "app/common/translation.h"
#include "core/shell/catalogue.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace velmora {

namespace {

// Builds one of the unit drop-downs; the order of `units` is the order of the enum that its
// current index is later cast to.
QComboBox* unit_list(const char* name, QStringList units, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(units);
    return list;
}

} // namespace

// Each dimension of `initial_size` is used only when it is positive, so a 640×0 size gives a width
// of 640 and the stored default height.
new_image_dialog::new_image_dialog(int counter, double screen_ppi, QSize initial_size, QWidget* parent)
    : ttranslated_dialog(parent)
{
    setObjectName("TForm7");
    const tnew_image_defaults defaults = read_new_image_defaults();
    custom_colour_ = defaults.custom_colour;
    const int width = initial_size.width() > 0 ? initial_size.width() : defaults.width;
    const int height = initial_size.height() > 0 ? initial_size.height() : defaults.height;

    auto* grid = new QGridLayout(this);
    const auto add_label = [&](const char* caption, int row) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString("Label%1").arg(row + 1));
        grid->addWidget(label, row, 0);
    };
    add_label("Name:", 0);
    // The counter is appended after a dash, so counter 3 gives the catalogue's new-image text
    // followed by "-3".
    name_ = new QLineEdit(catalogue_text("@ch_new_image") + "-" + QString::number(counter), this);
    name_->setObjectName("Edit1");
    grid->addWidget(name_, 0, 1, 1, 2);

    const QStringList size_units{"pixels", "cm", "inches"};
    add_label("Width:", 1);
    width_ = new QLineEdit(QString::number(width), this);
    width_->setObjectName("Edit2");
    width_unit_ = unit_list("ComboBox1", size_units, this);
    grid->addWidget(width_, 1, 1);
    grid->addWidget(width_unit_, 1, 2);
    add_label("Height:", 2);
    height_ = new QLineEdit(QString::number(height), this);
    height_->setObjectName("Edit3");
    height_unit_ = unit_list("ComboBox2", size_units, this);
    grid->addWidget(height_, 2, 1);
    grid->addWidget(height_unit_, 2, 2);
    add_label("Resolution:", 3);
    resolution_ = new QLineEdit(QString::fromStdString(decimal_text(screen_ppi, 2)), this);
    resolution_->setObjectName("Edit4");
    // Index 0 is pixels per inch and index 1 pixels per centimetre, matching the tresolution_unit
    // cast in ppi() and resolution_unit_changed().
    resolution_unit_ = unit_list("ComboBox3", {"pixels/inch", "pixels/cm"}, this);
    grid->addWidget(resolution_, 3, 1);
    grid->addWidget(resolution_unit_, 3, 2);

    add_label("Fill with:", 4);
    fill_ = new QButtonGroup(this);
    const char* fills[] = {"White", "Background color", "Custom:"};
    // Button ids 0 to 2 are the tnew_image_fill values, so the stored fill checks its button here
    // and checkedId() converts straight back in request().
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(fills[i], this);
        button->setObjectName(QString("RadioButton%1").arg(i + 1));
        fill_->addButton(button, i);
        grid->addWidget(button, 4 + i, 1);
    }
    // The stored fill must be 0, 1 or 2; button() finds no button for any other id.
    fill_->button(int(defaults.fill))->setChecked(true);
    swatch_ = new QPushButton(this);
    swatch_->setObjectName("Shape1");
    swatch_->setFixedSize(40, 20);
    show_swatch(swatch_, custom_colour_);
    grid->addWidget(swatch_, 6, 2);
    connect(swatch_, &QPushButton::clicked, this, &new_image_dialog::choose_colour);

    grid->addWidget(ok_cancel_buttons(this), 7, 0, 1, 3);

    // textEdited fires only on user typing, not on the setText calls made by the unit handlers,
    // which refresh the caption themselves.
    for (QLineEdit* field : {width_, height_, resolution_})
        connect(field, &QLineEdit::textEdited, this, &new_image_dialog::update_caption);
    connect(width_unit_, &QComboBox::currentIndexChanged, this,
            [this] { unit_changed(width_unit_, width_, width_unit_index_); });
    connect(height_unit_, &QComboBox::currentIndexChanged, this,
            [this] { unit_changed(height_unit_, height_, height_unit_index_); });
    connect(resolution_unit_, &QComboBox::currentIndexChanged, this, &new_image_dialog::resolution_unit_changed);
    // Both size units start at pixels, matching the zero-initialised remembered indices, so the
    // resolution cannot affect the size until a physical unit is picked.
    resolution_->setEnabled(false);
    resolution_unit_->setEnabled(false);
    update_caption();
}

double new_image_dialog::ppi() const
{
    const std::optional<double> value = parse_decimal(resolution_->text().toStdString());
    // An empty, unreadable, zero or negative resolution falls back to 96 in the chosen unit, so
    // size conversions always have a positive divisor.
    return pixels_per_inch(value && *value > 0 ? *value : 96.0, tresolution_unit(resolution_unit_->currentIndex()));
}

void new_image_dialog::update_caption()
{
    // Unreadable fields give empty optionals, which are handed to new_image_caption unchanged.
    const auto width = pixel_size(width_->text().toStdString(), tsize_unit(width_unit_->currentIndex()), ppi());
    const auto height = pixel_size(height_->text().toStdString(), tsize_unit(height_unit_->currentIndex()), ppi());
    const tsize_labels labels{translate("@ch_new_image"), translate("@ch_taille"), translate("@ch_mo"),
                              translate("@ch_ko"), translate("@ch_octets")};
    setWindowTitle(QString::fromStdString(new_image_caption(width, height, labels)));
}

void new_image_dialog::unit_changed(QComboBox* units, QLineEdit* field, int& previous)
{
    // The field's number is taken as being in the previous unit: it is turned into pixels, then
    // written out in the newly chosen unit, both at the current resolution. An unreadable field is
    // left as typed.
    const std::optional<double> value = parse_decimal(field->text().toStdString());
    if (value) {
        const double pixels = to_pixels(*value, tsize_unit(previous), ppi());
        field->setText(QString::fromStdString(length_text(pixels, tsize_unit(units->currentIndex()), ppi())));
    }
    // The previous index must be updated even when nothing was converted, or the next switch would
    // convert from the wrong unit.
    previous = units->currentIndex();
    // Index 0 is pixels; the resolution fields stay enabled while either dimension uses a physical
    // unit.
    const bool physical = width_unit_->currentIndex() != 0 || height_unit_->currentIndex() != 0;
    resolution_->setEnabled(physical);
    resolution_unit_->setEnabled(physical);
    update_caption();
}

void new_image_dialog::resolution_unit_changed()
{
    const std::optional<double> value = parse_decimal(resolution_->text().toStdString());
    if (value) {
        // For example, 96 pixels/inch becomes 37.80 pixels/cm on switching to centimetres, and
        // 37.80 becomes 96.01 on switching back.
        const bool to_cm = resolution_unit_->currentIndex() == int(tresolution_unit::per_centimetre);
        const bool changed = resolution_unit_->currentIndex() != resolution_unit_index_;
        // The guard keeps a repeated signal for the same index from dividing or multiplying the
        // value a second time.
        if (changed)
            resolution_->setText(QString::fromStdString(decimal_text(to_cm ? *value / 2.54 : *value * 2.54, 2)));
    }
    resolution_unit_index_ = resolution_unit_->currentIndex();
    update_caption();
}

void new_image_dialog::choose_colour()
{
    // A cancelled colour dialog leaves both the colour and the checked fill as they were.
    const std::optional<TColor> chosen = velmora::choose_colour(custom_colour_, this);
    if (!chosen)
        return;
    custom_colour_ = *chosen;
    show_swatch(swatch_, custom_colour_);
    // Picking a colour also selects the Custom fill, so the chosen colour is the one used.
    fill_->button(int(tnew_image_fill::custom))->setChecked(true);
}

tnew_image_request new_image_dialog::request() const
{
    tnew_image_request r;
    // An empty name falls back to the translated new-image text, without the counter.
    r.name = name_->text().isEmpty() ? translate("@ch_new_image") : name_->text().toStdString();
    r.pixels_per_inch = ppi();
    // Both sizes are converted at the resolution stored in r, and an unreadable size becomes 0,
    // which accept() then rejects.
    r.width = pixel_size(width_->text().toStdString(), tsize_unit(width_unit_->currentIndex()), r.pixels_per_inch)
                  .value_or(0);
    r.height = pixel_size(height_->text().toStdString(), tsize_unit(height_unit_->currentIndex()), r.pixels_per_inch)
                   .value_or(0);
    r.fill = tnew_image_fill(fill_->checkedId());
    r.custom_colour = custom_colour_;
    return r;
}

void new_image_dialog::accept()
{
    const tnew_image_request r = request();
    // The warning leaves the dialog open for correction; base accept() is not reached.
    if (r.width <= 0 || r.height <= 0) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_bouffon_dimension_nulle"));
        return;
    }
    // Only accepted values are stored, so the next dialog opens with the last valid size, fill and
    // custom colour.
    write_new_image_defaults({r.width, r.height, r.fill, r.custom_colour});
    ttranslated_dialog::accept();
}

} // namespace velmora
