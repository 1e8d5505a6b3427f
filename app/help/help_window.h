#pragma once

#include <QDialog>

#include <string_view>

class QTextBrowser;

namespace velmora {

// The help pages of resources/help, in the interface language, for
// Help > Contents; each page links to the others.
class thelp_window : public QDialog {
    Q_OBJECT

public:
    explicit thelp_window(QWidget* parent = nullptr);

    // Shows `page` ("paint_tools.htm" ...), the index when empty.
    void show_page(std::string_view page);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

// Where the pages of the interface language are ("qrc:/help/en/").
QString help_folder();
// Points `browser` at `page` of the help, the index when empty.
void show_help_page(QTextBrowser* browser, std::string_view page);

} // namespace velmora
