/*
 * The tip of the day: a read-only text showing successive tips, a Next button and a start-up box
 * whose state is stored however the dialog closes.
 */
#include "app/help/tip_dialog.h"

#include "core/shell/help.h"
#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace velmora {

ttip_dialog::ttip_dialog(QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm33");
    auto* title = new QLabel(this);
    title->setObjectName("Label1");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    tip_ = new QTextEdit(this);
    tip_->setObjectName("RichEdit1");
    tip_->setReadOnly(true);
    // Starts from the same stored preference that thelp_menu checks at start-up.
    on_startup_ = new QCheckBox(this);
    on_startup_->setObjectName("CheckBox1");
    on_startup_->setChecked(read_bool("tips", "show_on_startup", false));
    auto* next = new QPushButton(this);
    next->setObjectName("Button1");
    auto* close = new QPushButton(this);
    close->setObjectName("Button2");
    close->setDefault(true);
    connect(next, &QPushButton::clicked, this, &ttip_dialog::show_next_tip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(on_startup_);
    buttons->addStretch();
    buttons->addWidget(next);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(tip_, 1);
    layout->addLayout(buttons);
    // Called after every named widget exists, so the table reaches all of them.
    apply_window_table(this);
    resize(420, 240);
    // Centres the 420×240 window on the primary screen's available area by moving its top-left
    // corner so the two centres meet.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // A first tip is shown during construction, before exec.
    show_next_tip();
}

void ttip_dialog::show_next_tip()
{
    tip_->setPlainText(QString::fromStdString(next_tip_of_the_day()));
}

void ttip_dialog::done(int result)
{
    // Accept, reject and Escape all end in done, so the box's state is saved whichever way the
    // dialog closes.
    write_bool("tips", "show_on_startup", on_startup_->isChecked());
    ttranslated_dialog::done(result);
}

} // namespace velmora
