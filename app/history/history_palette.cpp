/*
 * fill_history_list rebuilds a tree from a thistory with one row per entry: the name, its time of
 * day, and an icon looked up by name. Rows after the current position are greyed, and the row at
 * the position is selected. thistory_palette and history_dialog both build their trees with
 * history_list and refill them through fill_history_list. In both, choosing a row calls
 * image_window::go_to with that row's index. The palette follows whichever image show_history last
 * received and explains when recording is off. The dialog remembers the position it opened at and
 * goes back there on Cancel.
 */
#include "app/history/history_palette.h"

#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "app/history/history_icons.h"
#include "core/shell/catalogue.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTime>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

void fill_history_list(QTreeWidget* list, const thistory& history)
{
    // Blocking signals keeps clear and setCurrentItem from emitting currentItemChanged. Both lists
    // connect that signal to go_to, so without the blocker a refill would move the image through
    // its history.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const trecord_action& entry : history.entries()) {
        // entry.time is read as a fraction of a day and multiplied by 86,400,000 ms. For example,
        // 0.5 gives 43,200,000 ms, shown as 12:00. QTime::addMSecs wraps past midnight, so 1.25
        // shows as 06:00.
        const QTime time = QTime(0, 0).addMSecs(int(entry.time * 24 * 60 * 60 * 1000));
        auto* row =
            new QTreeWidgetItem({QString::fromStdString(entry.name), QLocale().toString(time, QLocale::ShortFormat)});
        row->setIcon(0, history_action_icon(history_icon_for_name(entry.name)));
        // Undone steps stay greyed until they are redone or dropped.
        if (list->topLevelItemCount() > history.position())
            for (const int column : {0, 1})
                row->setForeground(column, list->palette().brush(QPalette::Disabled, QPalette::Text));
        list->addTopLevelItem(row);
    }
    // topLevelItem returns null for an index outside the list, for example on an empty history,
    // and then no row is selected.
    if (QTreeWidgetItem* current = list->topLevelItem(history.position())) {
        list->setCurrentItem(current);
        list->scrollToItem(current);
    }
}

namespace {

QTreeWidget* history_list(QWidget* parent, const char* name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(false);
    // The name column takes all spare width, and the time column keeps its own width at the right.
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return list;
}

} // namespace

thistory_palette::thistory_palette(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    undo_off_ = new QLabel(this);
    undo_off_->setObjectName("undo_off");
    undo_off_->setWordWrap(true);
    column->addWidget(undo_off_);
    list_ = history_list(this, "history");
    list_->setColumnHidden(1, true);
    column->addWidget(list_);
    dates_ = new QToolButton(this);
    dates_->setObjectName("show_dates");
    dates_->setText("Show/hide action dates");
    dates_->setCheckable(true);
    column->addWidget(dates_);
    // The time column shows only while the button is checked, and it starts hidden.
    connect(dates_, &QToolButton::toggled, this, [this](bool on) { list_->setColumnHidden(1, !on); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // With no image, or with a null item after a clear, the selection change goes nowhere.
        if (image_ && item)
            image_->go_to(list_->indexOfTopLevelItem(item));
    });
    show_history(nullptr);
}

void thistory_palette::show_history(image_window* image)
{
    image_ = image;
    setEnabled(image != nullptr);
    if (image)
        fill_history_list(list_, image->history());
    else
        list_->clear();
    // Rather than an empty list, say why nothing is recorded.
    const recording_off state = image ? recording_state(image->document(), stored_undo_settings()) : recording_off::no;
    undo_off_->setVisible(state != recording_off::no);
    if (state != recording_off::no)
        undo_off_->setText(
            catalogue_text("@ch_undo_off") + " " +
            catalogue_text(state == recording_off::disabled ? "@ch_undo_off_disabled" : "@ch_undo_off_big_image"));
}

history_dialog::history_dialog(image_window* image, QWidget* parent)
    : ttranslated_dialog(parent), image_(image), start_(image->history().position())
{
    setObjectName("TForm25");
    setWindowTitle("Undo/Redo History");
    auto* column = new QVBoxLayout(this);
    list_ = history_list(this, "ListView1");
    list_->setHeaderHidden(false);
    list_->setHeaderLabels({"List of Actions"});
    list_->setColumnHidden(1, true);
    column->addWidget(list_);
    // The list is filled before the row-change connection is made, so the initial selection does
    // not trigger go_to.
    fill_history_list(list_, image->history());
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            image_->go_to(list_->indexOfTopLevelItem(item));
    });
    column->addWidget(ok_cancel_buttons(this));
}

void history_dialog::reject()
{
    // Cancel undoes any browsing by going back to the starting step. OK closes without moving and
    // keeps the chosen step.
    image_->go_to(start_);
    ttranslated_dialog::reject();
}

} // namespace velmora
