/*
 * A modal dialog for the native format's options. The constructor sets the thumbnail box and the
 * compression choice from the stored preferences, callers read both choices after exec, and accept
 * stores them back, so a cancelled dialog leaves the preferences as they were.
 */
#include "app/formats/vlm_options_dialog.h"

#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velmora {

vlm_options_dialog::vlm_options_dialog(QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm24");
    setWindowTitle("VLM Format Options");
    auto* column = new QVBoxLayout(this);
    thumbnail_ = new QCheckBox("Include thumbnail", this);
    thumbnail_->setObjectName("CheckBox1");
    thumbnail_->setChecked(read_bool("vlm", "preview", true));
    column->addWidget(thumbnail_);

    auto* compression = new QGroupBox("Compression", this);
    compression->setObjectName("RadioGroup1");
    auto* choices = new QVBoxLayout(compression);
    compressed_ = new QRadioButton("Compressed", compression);
    compressed_->setObjectName("RadioButton1");
    uncompressed_ = new QRadioButton("Uncompressed", compression);
    uncompressed_->setObjectName("RadioButton2");
    choices->addWidget(compressed_);
    choices->addWidget(uncompressed_);
    // The stored value is the radio index: 0 compressed, 1 uncompressed.
    (read_int("vlm", "compressed", 0) == 0 ? compressed_ : uncompressed_)->setChecked(true);
    column->addWidget(compression);

    auto* note = new QLabel("VLM Compression preserves the quality of your image.", this);
    note->setObjectName("Label1");
    note->setWordWrap(true);
    column->addWidget(note);

    column->addWidget(ok_cancel_buttons(this));
}

bool vlm_options_dialog::compressed() const
{
    // Reads the widget, so it reports whatever was picked even when the dialog was cancelled.
    return compressed_->isChecked();
}

bool vlm_options_dialog::include_thumbnail() const
{
    return thumbnail_->isChecked();
}

void vlm_options_dialog::accept()
{
    write_bool("vlm", "preview", include_thumbnail());
    // Written in the same 0/1 index form that the constructor reads.
    write_int("vlm", "compressed", compressed() ? 0 : 1);
    // Called last, so the choices are stored before the dialog closes.
    ttranslated_dialog::accept();
}

} // namespace velmora
