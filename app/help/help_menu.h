#pragma once

#include <QObject>

#include <filesystem>

class QAction;
class QMenu;
class QWidget;

namespace velmora {

class thelp_window;

// The Help menu's work: the help window, the tutorials submenu rebuilt each
// time the menu opens, the tip of the day and the About box.
class thelp_menu : public QObject {
    Q_OBJECT

public:
    thelp_menu(QMenu* help, QMenu* tutorials, QAction* about, QWidget* window);

    void show_contents();
    void show_tip();
    void show_about();
    // The tip of the day after start-up, when the user asked for it.
    void show_tip_at_startup();
    thelp_window* help_window() const { return help_window_; }

private:
    void fill_tutorials();

    QMenu* tutorials_;
    QAction* about_;
    QWidget* window_;
    thelp_window* help_window_ = nullptr; // made on first use, owned by the window
};

// The program's shared data: $VELMORA_DATA_DIR when set (tests, portable
// use), else <bindir>/../share/velmora; the tutorials are in "tutorials".
std::filesystem::path program_data_folder();

} // namespace velmora
