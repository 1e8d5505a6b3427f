/*
 * Builds a two-page stack: page 0 puts a flat help button above the options widget it is given,
 * and page 1 puts a back button above a text browser. show_tool_help asks the current_tool
 * callback for a tool number on every click, loads that tool's help page into the browser and
 * switches to page 1. show_options returns to page 0. Both captions come from the catalogue and
 * are set again on every language change.
 */
#include "app/help/tool_help_panel.h"

#include "app/common/translation.h"
#include "app/help/help_window.h"
#include "core/shell/help.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace velmora {

namespace {

QPushButton* flat_button(const char* name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    return button;
}

} // namespace

ttool_help_panel::ttool_help_panel(QWidget* options, std::function<std::uint8_t()> current_tool, QWidget* parent)
    : QStackedWidget(parent), current_tool_(std::move(current_tool))
{
    auto* options_page = new QWidget(this);
    auto* options_layout = new QVBoxLayout(options_page);
    options_layout->setContentsMargins(0, 0, 0, 0);
    options_layout->setSpacing(0);
    QPushButton* help = flat_button("toolhint", options_page);
    options_layout->addWidget(help, 0, Qt::AlignRight);
    options_layout->addWidget(options, 1);
    // The order of the addWidget calls fixes the page indices: the options page is 0 and the hint
    // panel is 1. show_options and show_tool_help switch by these numbers.
    addWidget(options_page);

    auto* hint_panel = new QWidget(this);
    hint_panel->setObjectName("hintpanel");
    auto* hint_layout = new QVBoxLayout(hint_panel);
    hint_layout->setContentsMargins(0, 0, 0, 0);
    hint_layout->setSpacing(0);
    QPushButton* back = flat_button("FlatButton10", hint_panel);
    hint_layout->addWidget(back, 0, Qt::AlignRight);
    browser_ = new QTextBrowser(hint_panel);
    browser_->setObjectName("web1");
    hint_layout->addWidget(browser_, 1);
    addWidget(hint_panel);

    // The lambda captures the two button pointers by value. Both buttons are children of this
    // widget, and the connection uses this widget as its context, so Qt drops the connection
    // before the buttons are destroyed.
    const auto show_captions = [help, back] {
        help->setText(catalogue_text("@ch_tool_help"));
        back->setText(catalogue_text("@ch_tool_options"));
    };
    show_captions();
    connect(&tlanguage_notifier::instance(), &tlanguage_notifier::language_changed, this, show_captions);
    connect(help, &QPushButton::clicked, this, &ttool_help_panel::show_tool_help);
    connect(back, &QPushButton::clicked, this, &ttool_help_panel::show_options);
}

void ttool_help_panel::show_tool_help()
{
    // The callback runs at click time rather than once at construction, so the page follows
    // whichever tool is active. It must hold a target, since calling an empty std::function
    // throws.
    show_help_page(browser_, tool_help_page(current_tool_()));
    setCurrentIndex(1);
}

void ttool_help_panel::show_options()
{
    setCurrentIndex(0);
}

} // namespace velmora
