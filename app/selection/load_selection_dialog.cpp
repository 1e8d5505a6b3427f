/*
 * Builds the Load Selection dialog: a combo box listing the document's saved selections by number,
 * four radio buttons with ids 0 to 3 for how to combine, and a fixed-size preview. Choosing
 * another entry redraws the preview through draw_preview. After the dialog closes, the caller
 * reads chosen_index and operation. doc_ is held by reference, so the document must outlive the
 * dialog.
 */
#include "app/selection/load_selection_dialog.h"

#include "app/common/translation.h"
#include "core/selection/selection_commands.h"
#include "core/shell/catalogue.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velmora {

load_selection_dialog::load_selection_dialog(const tdocument& doc, QWidget* parent)
    : ttranslated_dialog(parent), doc_(doc)
{
    setObjectName("TForm16");
    setWindowTitle("Load Selection");
    auto* column = new QVBoxLayout(this);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* row = new QHBoxLayout;
    auto* choices = new QVBoxLayout;
    entries_ = new QComboBox(this);
    entries_->setObjectName("ComboBox1");
    const QString entry = catalogue_text("@ch_selection");
    for (std::size_t i = 0; i < doc.saved_selections.size(); ++i)
        entries_->addItem(entry + QString::number(i + 1));
    choices->addWidget(entries_);

    auto* group = new QGroupBox(" Operation ", this);
    group->setObjectName("RadioGroup1");
    auto* buttons = new QVBoxLayout(group);
    operations_ = new QButtonGroup(this);
    const char* captions[] = {"New selection", "Add to selection", "Substract from selection",
                              "Intersect with selection"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(captions[i], group);
        button->setObjectName(QString("RadioGroup1Item%1").arg(i));
        // operation() casts the checked id directly to tcombine_operation. The caption order here
        // must therefore match that enum's order.
        operations_->addButton(button, i);
        buttons->addWidget(button);
    }
    // Starting with one button checked means checkedId never returns -1 in an exclusive group.
    operations_->button(0)->setChecked(true);
    choices->addWidget(group);
    row->addLayout(choices);

    preview_ = new QLabel(this);
    preview_->setObjectName("Image1");
    preview_->setFixedSize(load_preview_side, load_preview_side);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(preview_, 0, Qt::AlignTop);
    column->addLayout(row);

    auto* actions = new QHBoxLayout;
    auto* ok = new QPushButton("&OK", this);
    ok->setObjectName("BitBtn1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("BitBtn2");
    connect(ok, &QPushButton::clicked, this, &load_selection_dialog::accept);
    connect(cancel, &QPushButton::clicked, this, &load_selection_dialog::reject);
    actions->addStretch();
    actions->addWidget(ok);
    actions->addWidget(cancel);
    column->addLayout(actions);

    // The signal is connected only after the entries are added, so filling the combo draws
    // nothing, and the first preview is drawn explicitly on the next line.
    connect(entries_, &QComboBox::currentIndexChanged, this, &load_selection_dialog::draw_preview);
    draw_preview();
}

std::size_t load_selection_dialog::chosen_index() const
{
    // currentIndex is -1 when there are no saved selections, and that case is clamped to 0.
    // Callers must check that saved_selections is not empty before using the result.
    return std::size_t(std::max(0, entries_->currentIndex()));
}

tcombine_operation load_selection_dialog::operation() const
{
    return tcombine_operation(operations_->checkedId());
}

void load_selection_dialog::draw_preview()
{
    // This guard covers the empty list, where the clamped index 0 is not below a size of 0.
    if (chosen_index() >= doc_.saved_selections.size())
        return;
    // The preview box stands for the image, whatever part of it the view shows.
    const Tfbitmap picture = load_preview(*doc_.saved_selections[chosen_index()], doc_.width(), doc_.height());
    // The QImage wraps the bitmap's memory without copying it, and the stride lets it step over
    // any row padding. QPixmap::fromImage makes its own copy, so picture can go out of scope after
    // this.
    const QImage image(picture.bits(), picture.width(), picture.height(), qsizetype(picture.stride()),
                       QImage::Format_ARGB32);
    preview_->setPixmap(QPixmap::fromImage(image));
}

} // namespace velmora
