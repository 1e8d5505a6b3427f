/*
 * The About box shows a title with the version, a banner of translated credits that a timer
 * rotates by one character every 120 ms, and a Close button.
 */
#include "app/help/about_dialog.h"

#include "core/shell/catalogue.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

QString tabout_dialog::banner_text()
{
    // The version fills the placeholder of the version text, and the credit texts follow in order,
    // separated by spaces.
    const std::string text = "Velmora " + fill_placeholders(translate("@ch_version"), {VELMORA_VERSION}) + ". " +
                             translate("@ch_credits_1") + " " + translate("@ch_credits_2") + " " +
                             translate("@ch_credits_4");
    return QString::fromStdString(text);
}

// Five trailing spaces separate the end of the credits from their start once the text wraps
// around. They also keep text_ non-empty for the modulo in the timer.
tabout_dialog::tabout_dialog(QWidget* parent) : ttranslated_dialog(parent), text_(banner_text() + "     ")
{
    setObjectName("about_dialog");
    // The menu text's "%s" becomes the program name, and the '&' and the trailing "..." are
    // dropped for a title.
    setWindowTitle(catalogue_text("@ch_menu_about").replace("%s", "Velmora").remove('&').remove("..."));
    auto* name = new QLabel("<h2>Velmora " + QString(VELMORA_VERSION) + "</h2>", this);
    name->setAlignment(Qt::AlignCenter);
    banner_ = new QLabel(this);
    banner_->setObjectName("banner");
    banner_->setMinimumWidth(360);
    auto* close = new QPushButton(catalogue_text("@ch_close"), this);
    close->setObjectName("OKButton");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(banner_);
    layout->addWidget(close, 0, Qt::AlignCenter);

    banner_->setText(text_);
    auto* scroll = new QTimer(this);
    connect(scroll, &QTimer::timeout, this, [this] {
        // Rotates left by one each tick: "abcde" at offset 2 shows "cdeab".
        offset_ = (offset_ + 1) % text_.size();
        banner_->setText(text_.mid(offset_) + text_.left(offset_));
    });
    scroll->start(120);
}

} // namespace velmora
