/*
 * Shows the bundled help pages in a reusable dialog, choosing the French or English resource
 * folder by the active language.
 */
#include "app/help/help_window.h"

#include "app/common/translation.h"
#include "core/shell/catalogue.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

QString help_folder()
{
    // Any language other than French gets the English pages.
    return active_language() == language_french ? "qrc:/help/fr/" : "qrc:/help/en/";
}

void show_help_page(QTextBrowser* browser, std::string_view page)
{
    // An empty page name opens "index.htm".
    const QString name = page.empty() ? QString("index.htm") : QString::fromUtf8(page.data(), qsizetype(page.size()));
    browser->setSource(QUrl(help_folder() + name), QTextDocument::HtmlResource);
}

thelp_window::thelp_window(QWidget* parent) : QDialog(parent)
{
    setObjectName("help_window");
    setWindowTitle(catalogue_text("@ch_help_title"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("browser");
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    resize(640, 520);
}

void thelp_window::show_page(std::string_view page)
{
    // The title is set again so a window made before a language change picks up the new one. raise
    // and activateWindow bring an already open window forward.
    setWindowTitle(catalogue_text("@ch_help_title"));
    show_help_page(browser_, page);
    show();
    raise();
    activateWindow();
}

} // namespace velmora
