#pragma once

#include <QStackedWidget>

#include <cstdint>
#include <functional>

class QTextBrowser;

namespace velmora {

// The options window's two faces: the tool options under a "Help" button
// (`toolhint`), or the current tool's help page (`hintpanel` with its
// browser `web1`) until "Options" (`FlatButton10`) brings the options back.
class ttool_help_panel : public QStackedWidget {
    Q_OBJECT

public:
    ttool_help_panel(QWidget* options, std::function<std::uint8_t()> current_tool, QWidget* parent = nullptr);

    void show_tool_help();
    void show_options();
    QTextBrowser* browser() const { return browser_; }

private:
    std::function<std::uint8_t()> current_tool_;
    QTextBrowser* browser_ = nullptr;
};

} // namespace velmora
