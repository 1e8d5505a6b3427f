#pragma once

#include "app/common/translation.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QTreeWidget;

namespace velmora {

class image_window;
class thistory;

// Fills a list with one row per history entry, oldest first: the action's
// name and, in a second column, the time it was recorded.
void fill_history_list(QTreeWidget* list, const thistory& history);

// The History palette's contents: the steps of the active image; choosing
// one goes back or forward to it.
class thistory_palette : public QWidget {
    Q_OBJECT

public:
    explicit thistory_palette(QWidget* parent = nullptr);

    // Shows the history of `image`, or an empty, disabled list for none; says
    // so when the image's changes are not recorded, and why.
    void show_history(image_window* image);
    QTreeWidget* list() const { return list_; }

private:
    QLabel* undo_off_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QToolButton* dates_ = nullptr;
    image_window* image_ = nullptr;
};

// The Undo/Redo History dialog: every step, the current one selected;
// choosing a row goes there, Cancel returns to where the dialog started.
class history_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit history_dialog(image_window* image, QWidget* parent = nullptr);

    void reject() override;

private:
    image_window* image_;
    int start_;
    QTreeWidget* list_ = nullptr;
};

} // namespace velmora
