/*
 * Builds the tool bar's grid of group buttons, one per tool group and all in one exclusive button
 * group, and for each group with a palette a frameless pop-out frame holding a button per tool
 * placed in that palette. The event filter runs on every group button, pop-out and palette button:
 * entering a group button hides all pop-outs, posts status text and lays out that group's other
 * tools beside it, and leaving any of them restarts a 300 ms single-shot timer whose timeout hides
 * pop-outs the pointer is over neither of. A group button's "Tag" property holds the 1-based place
 * of its tool; tagged_tool reads it and show_tool writes it. Clicks only emit tool_requested, and
 * tooltips are refilled whenever the language changes.
 */
#include "app/tools/tool_palette.h"

#include "app/common/translation.h"
#include "app/tools/tool_glyphs.h"
#include "core/shell/catalogue.h"
#include "core/tools/tool_editor.h"
#include "core/tools/tool_table.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QToolButton>

#include <algorithm>

namespace velmora {

namespace {

constexpr int button_side = 28;
constexpr int columns = 3; // as many as the tool palette's default width holds
constexpr int palette_gap = 2;
// The pop-out palettes' colour, 0x00E1EAEB as blue, green, red.
const QColor palette_colour(0xEB, 0xEA, 0xE1);

QString qname(std::string_view name)
{
    // The size is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// "  Paint tools : Paintbrush", as the status bar shows a palette's tool.
QString tool_status(const ttool_group& group, std::uint8_t id)
{
    return "  " + catalogue_text(group.name_key) + " : " + catalogue_text(find_tool_info(id)->name_key);
}

QToolButton* make_button(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(button_side, button_side);
    button->setIconSize(QSize(24, 24));
    return button;
}

} // namespace

ttool_palette::ttool_palette(QWidget* parent) : QWidget(parent)
{
    setObjectName("Panel2");
    // Single-shot, so each pause ends in exactly one check; restarting it postpones that check.
    closing_.setSingleShot(true);
    closing_.setInterval(300);
    connect(&closing_, &QTimer::timeout, this, &ttool_palette::close_palettes_left);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    auto* radio = new QButtonGroup(this);
    for (const ttool_group& group : tool_groups()) {
        tgroup_buttons buttons;
        buttons.group = &group;
        buttons.button = make_button(this, qname(group.button));
        buttons.button->setCheckable(true);
        // Every group starts at place 1, so tagged_tool gives the palette's first tool until
        // show_tool stores another place.
        buttons.button->setProperty("Tag", 1);
        buttons.button->installEventFilter(this);
        radio->addButton(buttons.button);
        // Filled row by row: the fifth group (index 4) lands at row 1, column 1.
        grid->addWidget(buttons.button, int(groups_.size()) / columns, int(groups_.size()) % columns);
        if (!group.palette.empty())
            build_pop_out(buttons);
        groups_.push_back(std::move(buttons));
    }
    // A second pass, because the lambdas below keep references to elements of groups_, which stay
    // valid only once the vector has stopped growing.
    for (tgroup_buttons& group : groups_) {
        const std::uint8_t tool = tagged_tool(group);
        group.button->setIcon(tool_glyph(tool));
        // A palette group is enabled when any of its palette buttons is; a group without one
        // follows its own tool's availability.
        const bool any = group.tools.empty() ? ttool_editor::available(tool)
                                             : std::any_of(group.tools.begin(), group.tools.end(),
                                                           [](const QToolButton* b) { return b && b->isEnabled(); });
        group.button->setEnabled(any);
        connect(group.button, &QToolButton::clicked, this, [this, &group] { emit tool_requested(tagged_tool(group)); });
    }
    show_tool_names();
    connect(&tlanguage_notifier::instance(), &tlanguage_notifier::language_changed, this,
            &ttool_palette::show_tool_names);
}

void ttool_palette::build_pop_out(tgroup_buttons& group)
{
    auto* palette =
        new QFrame(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    palette->setObjectName(qname(group.group->palette));
    palette->setAttribute(Qt::WA_ShowWithoutActivating);
    palette->installEventFilter(this);
    palette->setAutoFillBackground(true);
    QPalette colours = palette->palette();
    colours.setColor(QPalette::Window, palette_colour);
    palette->setPalette(colours);
    for (const ttool_info& tool : tool_table()) {
        // Tools of other groups and tools with place 0 get no palette button.
        if (tool.group != group.group->button || tool.button == 0)
            continue;
        // The vector grows to the largest place met so far; tools with places 2 then 1 fill slots
        // 1 and 0 of a two-slot vector.
        if (group.tools.size() < tool.button)
            group.tools.resize(tool.button, nullptr);
        // Object names follow the palette's name, e.g. "<palette>_button2" for place 2.
        QToolButton* button = make_button(palette, QString("%1_button%2").arg(palette->objectName()).arg(tool.button));
        button->setIcon(tool_glyph(tool.id));
        button->setEnabled(ttool_editor::available(tool.id));
        button->setProperty("tool_id", int(tool.id));
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this, [this, id = tool.id] { emit tool_requested(id); });
        group.tools[tool.button - 1] = button;
    }
    group.palette = palette;
}

std::uint8_t ttool_palette::tagged_tool(const tgroup_buttons& group) const
{
    if (group.tools.empty()) {
        // A group without a palette is its own one tool.
        const auto own = std::find_if(tool_table().begin(), tool_table().end(),
                                      [&](const ttool_info& tool) { return tool.group == group.group->button; });
        // The group's tool is the first tool-table entry naming this group.
        return own->id;
    }
    // A stored place outside the palette is pulled into range: Tag 5 with three tools reads place
    // 3, Tag 0 reads place 1.
    const int tag = std::clamp(group.button->property("Tag").toInt(), 1, int(group.tools.size()));
    return std::uint8_t(group.tools[std::size_t(tag - 1)]->property("tool_id").toInt());
}

void ttool_palette::show_tool(std::uint8_t id)
{
    const ttool_info* info = find_tool_info(id);
    if (!info)
        return;
    // No break, so every group whose button name matches the tool's group is updated.
    for (tgroup_buttons& group : groups_) {
        if (group.group->button != info->group)
            continue;
        // A tool with place 0 shows its glyph but leaves the stored place, so a later group click
        // asks for the tagged tool rather than this one.
        if (info->button > 0)
            group.button->setProperty("Tag", int(info->button));
        group.button->setIcon(tool_glyph(id));
        group.button->setToolTip(catalogue_text(info->name_key));
        group.button->setChecked(true);
    }
    hide_palettes();
}

void ttool_palette::hide_palettes()
{
    for (const tgroup_buttons& group : groups_)
        if (group.palette)
            group.palette->hide();
}

QToolButton* ttool_palette::group_button(std::string_view name) const
{
    for (const tgroup_buttons& group : groups_)
        if (group.group->button == name)
            return group.button;
    return nullptr;
}

QToolButton* ttool_palette::tool_button(std::uint8_t id) const
{
    const ttool_info* info = find_tool_info(id);
    for (const tgroup_buttons& group : groups_)
        if (info && info->button > 0 && group.group->button == info->group)
            return group.tools[info->button - 1];
    return nullptr;
}

QFrame* ttool_palette::pop_out(std::string_view name) const
{
    for (const tgroup_buttons& group : groups_)
        if (group.palette && group.group->palette == name)
            return group.palette;
    return nullptr;
}

// The group's other tools left to right, the current one left out, the
// palette's left edge at the group button's right edge.
void ttool_palette::pop_out_beside(const tgroup_buttons& group)
{
    const std::uint8_t current = tagged_tool(group);
    int left = 0;
    for (QToolButton* button : group.tools) {
        // The tool the group button already shows is hidden from the pop-out.
        const bool shown = button->property("tool_id").toInt() != current;
        button->setVisible(shown);
        if (!shown)
            continue;
        button->move(left, 0);
        // Each shown button advances 30 pixels: two shown buttons end with left at 60, giving a
        // 58-pixel-wide palette.
        left += button_side + palette_gap;
    }
    // The width is at least 1 even when no button is shown.
    group.palette->resize(std::max(left - palette_gap, 1), button_side);
    // Global coordinates, because the pop-out is its own top-level tool window.
    group.palette->move(group.button->mapToGlobal(QPoint(group.button->width(), 0)));
    group.palette->show();
    group.palette->raise();
}

// A pop-out palette closes once the pointer is over neither it nor its group
// button; the pause forgives a pointer that cuts a corner on its way across.
void ttool_palette::close_palettes_left()
{
    const QPoint pointer = QCursor::pos();
    for (const tgroup_buttons& group : groups_)
        if (group.palette && group.palette->isVisible() && !group.palette->frameGeometry().contains(pointer) &&
            !QRect(group.button->mapToGlobal(QPoint(0, 0)), group.button->size()).contains(pointer))
            group.palette->hide();
}

bool ttool_palette::eventFilter(QObject* watched, QEvent* event)
{
    // A Leave from any watched object restarts the timer, so only the pointer's last departure
    // counts.
    if (event->type() == QEvent::Leave)
        closing_.start();
    if (event->type() != QEvent::Enter)
        return QWidget::eventFilter(watched, event);
    for (const tgroup_buttons& group : groups_) {
        if (watched == group.button) {
            hide_palettes();
            if (!group.palette) {
                // A group without a palette shows only the group's name.
                emit status_text("  " + catalogue_text(group.group->name_key));
                break;
            }
            emit status_text(tool_status(*group.group, tagged_tool(group)));
            pop_out_beside(group);
            break;
        }
        // Over a palette button, the status names the hovered tool, not the group's tagged one.
        for (const QToolButton* button : group.tools)
            if (watched == button)
                emit status_text(tool_status(*group.group, std::uint8_t(button->property("tool_id").toInt())));
    }
    return QWidget::eventFilter(watched, event);
}

void ttool_palette::show_tool_names()
{
    for (const tgroup_buttons& group : groups_) {
        // The group button's tooltip follows its tagged tool, so it changes when show_tool stores
        // a new place.
        group.button->setToolTip(catalogue_text(find_tool_info(tagged_tool(group))->name_key));
        for (QToolButton* button : group.tools)
            button->setToolTip(
                catalogue_text(find_tool_info(std::uint8_t(button->property("tool_id").toInt()))->name_key));
    }
}

} // namespace velmora
