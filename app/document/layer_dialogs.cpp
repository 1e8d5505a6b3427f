/*
 * Two dialogs that preview their edits on the live document and undo that preview on close. The
 * New Layer dialog appends a transparent layer when it is built, keeps the previous current layer
 * selected, and writes the name, opacity and blend mode straight into that last layer. Both accept
 * and reject pop the layer off again and restore the saved current layer. The Layer Options dialog
 * snapshots its starting values as command arguments and re-runs the layer-options command on
 * every edit. Its reject replays that snapshot.
 */
#include "app/document/layer_dialogs.h"

#include "app/document/image_window.h"
#include "app/document/layers_palette.h"
#include "core/commands/command_table.h"
#include "core/document/layer_operations.h"
#include "core/shell/catalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace velmora {

namespace {

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    // The object name is set separately from the caption, so a translated or empty caption does
    // not change how the label is found.
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

QSlider* make_opacity_slider(QWidget* parent, const char* name)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    // The range 0–255 matches the opacity values that layers store and that these dialogs pass to
    // the document.
    slider->setRange(0, 255);
    return slider;
}

QString percent_text(int opacity)
{
    // The percentage comes from opacity_percent; only the " %" suffix is added here.
    return QString::number(opacity_percent(opacity)) + " %";
}

// An opacity slider with its percentage label beside it.
QHBoxLayout* slider_row(QSlider* slider, QLabel* percent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(percent);
    return row;
}

} // namespace

new_layer_dialog::new_layer_dialog(image_window* image, QWidget* parent)
    : ttranslated_dialog(parent), image_(image), previous_current_(image->document().current_layer)
{
    setObjectName("TForm10");
    setWindowTitle("New Layer");
    tdocument& doc = image_->document();
    const std::string name = translate("@ch_new_layer");
    // The preview layer goes to the back of the layer list. added_layer relies on it staying last
    // while the dialog is open. The 255 opacity and normal mode match the widgets' starting
    // values.
    append_transparent_layer(doc, name, 255, normal);
    set_current_layer(doc, previous_current_);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(name), this);
    name_->setObjectName("Edit1");
    form->addRow(label(this, "Label1", "Layer Name:"), name_);
    opacity_ = make_opacity_slider(this, "TrackBar1");
    // The value is set before the handlers are connected, so no valueChanged handler runs for this
    // start value.
    opacity_->setValue(255);
    opacity_label_ = label(this, "Label4", "");
    form->addRow(label(this, "Label2", "Opacity:"), slider_row(opacity_, opacity_label_));
    blend_mode_ = new QComboBox(this);
    blend_mode_->setObjectName("ComboBox1");
    fill_blend_modes(blend_mode_);
    form->addRow(label(this, "Label3", "Blend mode:"), blend_mode_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(ok_cancel_buttons(this));
    // The percentage label is filled once here, because the setValue above ran before any handler
    // could update it.
    show_opacity();

    // textEdited fires only for user edits, so programmatic setText calls do not rename the
    // preview layer.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& name) { added_layer().name = name.toStdString(); });
    connect(opacity_, &QSlider::valueChanged, this, [this](int opacity) {
        added_layer().opacity = opacity;
        show_opacity();
        image_->recomposite_all();
    });
    connect(blend_mode_, &QComboBox::activated, this, [this](int mode) {
        // The combo index is stored as the mode because fill_blend_modes adds one item per
        // blend_modes row, in table order.
        added_layer().blend_mode = std::uint8_t(mode);
        image_->recomposite_all();
    });
    // The first recomposite makes the empty preview layer part of the displayed image.
    image_->recomposite_all();
}

tcalque& new_layer_dialog::added_layer()
{
    // This is always the last layer, which is the preview appended in the constructor.
    return *image_->document().layers.back();
}

void new_layer_dialog::show_opacity()
{
    opacity_label_->setText(percent_text(opacity_->value()));
}

QString new_layer_dialog::name() const
{
    return name_->text();
}

int new_layer_dialog::opacity() const
{
    return opacity_->value();
}

int new_layer_dialog::blend_mode() const
{
    return blend_mode_->currentIndex();
}

void new_layer_dialog::withdraw_preview()
{
    // The layer is popped before the current layer is restored, so set_current_layer never sees
    // the preview layer.
    tdocument& doc = image_->document();
    doc.layers.pop_back();
    doc.current_layer = -1; // the removed layer: nothing left to unselect
    set_current_layer(doc, previous_current_);
}

void new_layer_dialog::accept()
{
    // Unlike reject, accept does not recomposite after withdrawing the preview.
    withdraw_preview();
    ttranslated_dialog::accept();
}

void new_layer_dialog::reject()
{
    withdraw_preview();
    // The recomposite drops the preview layer's effect from the displayed image.
    image_->recomposite_all();
    ttranslated_dialog::reject();
}

layer_options_dialog::layer_options_dialog(image_window* image, QWidget* parent)
    : ttranslated_dialog(parent), image_(image)
{
    setObjectName("TForm18");
    setWindowTitle("Layer Properties");
    // The current layer is read only here, to seed the widgets; later changes go through the
    // layer-options command.
    const tcalque& current = image_->document().current_layer_record();

    auto* form = new QFormLayout;
    name_ = new QLineEdit(QString::fromStdString(current.name), this);
    name_->setObjectName("Edit1");
    form->addRow(label(this, "Label1", "Name:"), name_);
    const auto position = [this](const char* name, std::int32_t value) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name);
        // The range is half of each int32 limit, i.e. -1073741824 to 1073741823.
        spin->setRange(std::numeric_limits<std::int32_t>::min() / 2, std::numeric_limits<std::int32_t>::max() / 2);
        spin->setValue(value);
        return spin;
    };
    left_ = position("SpinEdit1", current.left);
    top_ = position("SpinEdit2", current.top);
    form->addRow(label(this, "Label2", "Left :"), left_);
    form->addRow(label(this, "Label3", "Top :"), top_);
    opacity_ = make_opacity_slider(this, "TrackBar1");
    opacity_->setValue(current.opacity);
    opacity_label_ = label(this, "Label5", "");
    opacity_label_->setText(percent_text(current.opacity));
    form->addRow(label(this, "Label4", "Opacity:"), slider_row(opacity_, opacity_label_));
    preserve_ = new QCheckBox("Preserve transparency", this);
    preserve_->setObjectName("CheckBox1");
    preserve_->setChecked(current.preserve_transparency);
    form->addRow(preserve_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(ok_cancel_buttons(this));
    // The snapshot is taken after every widget holds the layer's values and before any edit can
    // run, so reject can replay exactly what the layer had.
    original_ = values();

    // Each signal re-sends all five values through apply, not just the field that changed.
    connect(name_, &QLineEdit::textEdited, this, &layer_options_dialog::apply);
    connect(left_, &QSpinBox::valueChanged, this, &layer_options_dialog::apply);
    connect(top_, &QSpinBox::valueChanged, this, &layer_options_dialog::apply);
    connect(opacity_, &QSlider::valueChanged, this, &layer_options_dialog::apply);
    connect(preserve_, &QCheckBox::toggled, this, &layer_options_dialog::apply);
}

tcommand_args layer_options_dialog::values() const
{
    tcommand_args args("layer-options");
    args.set("name", name_->text().toStdString());
    args.set("left", std::to_string(left_->value()));
    args.set("top", std::to_string(top_->value()));
    args.set("opacity", std::to_string(opacity_->value()));
    // The boolean travels as "1" or "0", like the other values, which are all strings.
    args.set("preserve", preserve_->isChecked() ? "1" : "0");
    return args;
}

void layer_options_dialog::show_on_layer(const tcommand_args& args)
{
    run_command(image_->document(), *find_command("layer-options"), args);
    image_->recomposite_all();
}

void layer_options_dialog::apply()
{
    // The label is refreshed on every change, not only on opacity changes, which is harmless
    // because it just re-reads the slider.
    opacity_label_->setText(percent_text(opacity_->value()));
    show_on_layer(values());
}

void layer_options_dialog::reject()
{
    // Running the command with the opening values reverses every preview edit in a single call.
    show_on_layer(original_);
    ttranslated_dialog::reject();
}

} // namespace velmora
