/*
 * Builds the Rotate Image and Resize Image dialogs. Each widget gets an objectName so that the
 * translation tables can set its caption. Each dialog checks its edits in accept() and afterwards
 * turns its state into tcommand_args through values(), so values() is meant for an accepted dialog
 * only. Rotate keeps its last angle and direction in the preferences. Resize links the width and
 * height edits while the aspect ratio is kept, and converts an edit's text when its unit switches
 * between pixels and percent.
 */
#include "app/document/geometry_dialogs.h"

#include "app/common/dialog_fields.h"
#include "core/commands/geometry_commands.h"
#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <sstream>

namespace velmora {

namespace {

// Full precision, so that the command turns by what was typed.
std::string number_text(double value)
{
    // Seventeen significant digits let a double survive the round trip through text: 0.1 prints as
    // 0.10000000000000001 and reads back as the same double.
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// The list's filters by the resampler's names, in the list's order.
constexpr std::array<std::string_view, 3> dialog_filters = {"triangle", "lanczos3", "mitchell"};

} // namespace

rotate_dialog::rotate_dialog(QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm4");
    setWindowTitle("Rotate Image");
    auto* grid = new QGridLayout(this);
    angle_ = new QLineEdit(QString::number(read_float("rotate_image", "last_angle", 180)), this);
    angle_->setObjectName("floatEdit1");
    auto* up = new QToolButton(this);
    up->setObjectName("SpinButtonUp");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName("SpinButtonDown");
    down->setArrowType(Qt::DownArrow);
    // The arrows add or take one degree from a readable angle and leave unreadable text as it is.
    connect(up, &QToolButton::clicked, this, [this] { step_angle(1); });
    connect(down, &QToolButton::clicked, this, [this] { step_angle(-1); });
    clockwise_ = new QRadioButton("°C&W", this);
    clockwise_->setObjectName("RadioButton1");
    auto* counter = new QRadioButton("°&CCW", this);
    counter->setObjectName("RadioButton2");
    (read_bool("rotate_image", "cw", true) ? clockwise_ : counter)->setChecked(true);
    grid->addWidget(named_label("Label1", "Angle :", this), 0, 0);
    grid->addWidget(angle_, 0, 1);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    grid->addLayout(arrows, 0, 2);
    grid->addWidget(clockwise_, 1, 0, 1, 3);
    grid->addWidget(counter, 2, 0, 1, 3);
    grid->addWidget(ok_cancel_buttons(this), 3, 0, 1, 3);
}

void rotate_dialog::step_angle(int step)
{
    if (const std::optional<double> angle = edit_number(angle_))
        angle_->setText(QString::number(*angle + step));
}

void rotate_dialog::accept()
{
    const QString text = angle_->text().trimmed();
    const std::optional<double> angle = edit_number(angle_);
    if (!angle) {
        if (text.isEmpty())
            QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_angle_defined"));
        else
            show_not_a_number(this, text);
        // An empty or unreadable angle warns and then rejects, so the caller sees the dialog
        // cancelled rather than left open.
        reject();
        return;
    }
    // values() uses this accepted number, not the edit's text, so later typing cannot change the
    // command's angle.
    accepted_angle_ = *angle;
    write_float("rotate_image", "last_angle", *angle);
    write_bool("rotate_image", "cw", clockwise_->isChecked());
    ttranslated_dialog::accept();
}

tcommand_args rotate_dialog::values(std::string command_name) const
{
    tcommand_args args(std::move(command_name));
    // Direction is carried by the sign: 30 degrees counter-clockwise becomes "-30".
    args.set("degrees", number_text(clockwise_->isChecked() ? accepted_angle_ : -accepted_angle_));
    // The area the rotation uncovers is filled with the dialog's window colour, written as a hex
    // colour.
    args.set("fill", hex_colour(make_color(std::uint8_t(palette().color(QPalette::Window).red()),
                                           std::uint8_t(palette().color(QPalette::Window).green()),
                                           std::uint8_t(palette().color(QPalette::Window).blue()))));
    return args;
}

resize_dialog::resize_dialog(std::int32_t width, std::int32_t height, QWidget* parent)
    : ttranslated_dialog(parent), sizes_{width, height}
{
    setObjectName("TForm8");
    setWindowTitle("Resize Image");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Pixel Dimensions", this);
    group->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(group);
    const char* label_names[] = {"Label1", "Label2"};
    const char* label_texts[] = {"Width :", "Height :"};
    const char* edit_names[] = {"Edit1", "Edit2"};
    const char* unit_names[] = {"ComboBox1", "ComboBox2"};
    for (int side = 0; side < 2; ++side) {
        // The edits start in pixels, matching unit index 0 and was_percent_ being false.
        edits_[side] = new QLineEdit(QString::number(sizes_[side]), group);
        edits_[side]->setObjectName(edit_names[side]);
        units_[side] = new QComboBox(group);
        units_[side]->setObjectName(unit_names[side]);
        units_[side]->addItems({"pixels", "percent"});
        grid->addWidget(named_label(label_names[side], label_texts[side], group), side, 0);
        grid->addWidget(edits_[side], side, 1);
        grid->addWidget(units_[side], side, 2);
        connect(edits_[side], &QLineEdit::textChanged, this, [this, side] { edited(side); });
        connect(units_[side], &QComboBox::currentIndexChanged, this, [this, side] { unit_changed(side); });
    }
    layout->addWidget(group);
    keep_aspect_ = new QCheckBox("Maintain aspect ratio", this);
    keep_aspect_->setObjectName("CheckBox1");
    keep_aspect_->setChecked(true);
    layout->addWidget(keep_aspect_);
    auto* filter_row = new QHBoxLayout;
    filter_ = new QComboBox(this);
    filter_->setObjectName("ComboBox3");
    filter_->addItems({"Bilinear", "Sine", "Bicubic"});
    filter_->setCurrentIndex(2);
    filter_row->addWidget(named_label("Label3", "Resize type :", this));
    filter_row->addWidget(filter_);
    layout->addLayout(filter_row);
    layout->addWidget(ok_cancel_buttons(this));
}

bool resize_dialog::in_percent(int side) const
{
    return units_[side]->currentIndex() == 1;
}

void resize_dialog::edited(int side)
{
    const int other = 1 - side;
    // Writing the other edit must not bounce back into this one.
    const QSignalBlocker quiet(edits_[other]);
    // Clearing one edit clears the other, so the two never show unrelated sizes.
    if (edits_[side]->text().isEmpty()) {
        edits_[other]->clear();
        return;
    }
    const std::optional<double> value = edit_number(edits_[side]);
    // Nothing is linked when the ratio is not kept, when the text is not a number, or when either
    // original side is zero.
    if (!keep_aspect_->isChecked() || !value || sizes_[0] == 0 || sizes_[1] == 0)
        return;
    edits_[other]->setText(QString::fromStdString(
        linked_size_text(*value, in_percent(side), in_percent(other), sizes_[side], sizes_[other])));
}

void resize_dialog::unit_changed(int side)
{
    const bool percent = in_percent(side);
    // was_percent_ records which unit the text is already in, so the conversion runs only on a
    // real change of unit.
    if (percent == was_percent_[side])
        return;
    was_percent_[side] = percent;
    if (const std::optional<double> value = edit_number(edits_[side])) {
        // Blocking this edit's signals keeps the converted text from running edited() and
        // relinking the other edit, which stays as it was.
        const QSignalBlocker quiet(edits_[side]);
        edits_[side]->setText(QString::fromStdString(converted_size_text(*value, percent, sizes_[side])));
    }
}

void resize_dialog::accept()
{
    // Unlike Rotate, an unreadable size leaves the dialog open after the message, so it can be
    // corrected.
    for (QLineEdit* edit : edits_)
        if (!edit_number(edit)) {
            show_not_a_number(this, edit->text());
            return;
        }
    ttranslated_dialog::accept();
}

tcommand_args resize_dialog::values(std::string command_name) const
{
    tcommand_args args(std::move(command_name));
    const char* keys[] = {"width", "height"};
    for (int side = 0; side < 2; ++side) {
        // Dereferenced without a check: accept() has made sure both edits read as numbers.
        const double value = *edit_number(edits_[side]);
        // A side in percent gets a "%" suffix: 50 percent of the width becomes "50%".
        args.set(keys[side], in_percent(side) ? number_text(value) + "%" : number_text(value));
    }
    args.set("filter", std::string(dialog_filters[std::size_t(filter_->currentIndex())]));
    return args;
}

} // namespace velmora
