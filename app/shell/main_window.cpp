/*
 * Builds and runs the editor's main window: menus from the command table, five floating palettes,
 * the status bar, and a workspace of image windows. Each menu action goes to one of three runners.
 * These are a table command run on the active document (after a collector gathers its arguments),
 * a window command from window_commands_, or a registered filter. Whenever the active image, its
 * history, the clipboard, a palette's visibility or the language changes, refresh_command_states
 * re-enables commands and rewrites captions. Most commands first settle a pending free
 * transformation through transform_guard. Palette places, colours, tool and rulers are read from
 * the preferences at construction and written back in closeEvent.
 */
#include "app/shell/main_window.h"

#include "app/colour/colour_palette.h"
#include "app/colour/image_properties_dialog.h"
#include "app/common/busy_cursor.h"
#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "app/shell/new_image_dialog.h"
#include "app/shell/preferences_dialog.h"
#include "app/shell/print_dialogs.h"
#include "app/shell/scan_dialogs.h"
#include "core/document/error.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include "app/document/clipboard.h"
#include "app/document/document_commands.h"
#include "app/document/geometry_dialogs.h"
#include "app/document/layer_dialogs.h"
#include "app/document/layers_palette.h"
#include "app/filters/filter_dialogs.h"
#include "app/filters/plugin_filters.h"
#include "app/formats/batch_dialog.h"
#include "app/formats/open_dialog.h"
#include "app/formats/save_document.h"
#include "app/formats/web_optimiser.h"
#include "app/help/help_menu.h"
#include "app/help/tool_help_panel.h"
#include "app/history/history_palette.h"
#include "app/selection/load_selection_dialog.h"
#include "app/tools/fill_dialog.h"
#include "app/tools/navigator.h"
#include "app/tools/text_dialog.h"
#include "app/tools/tool_options.h"
#include "app/tools/tool_palette.h"
#include "core/commands/clipboard_commands.h"
#include "core/commands/geometry_commands.h"
#include "core/document/composite.h"
#include "core/document/layer_operations.h"
#include "core/document/resample.h"
#include "core/document/rounding.h"
#include "core/filters/filter_registry.h"
#include "core/filters/plugin_bridge.h"
#include "core/formats/format_table.h"
#include "core/formats/load_limits.h"
#include "core/formats/open_document.h"
#include "core/formats/output_formats.h"
#include "core/tools/path_tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ranges>

namespace velmora {

namespace {

// Save As writes the native format only, until the other writers are offered.
QString qstring(std::string_view s)
{
    // Builds the string from the view's pointer and length, so the view need not end in a null
    // character.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The five palettes: object name, preference section, caption, default size,
// and the command that toggles it.
struct tpalette_spec {
    // Object name of the dock, and its key in palettes_.
    const char* name;
    // Preference section that holds the palette's place, size and visibility.
    const char* section;
    const char* caption;
    // Minimum size of the palette's content. It is also the fallback size when none is stored, and
    // the basis of its default place.
    QSize size;
    // Handler of the palette's View command. refresh_command_states keeps that action checked
    // while the dock is visible.
    const char* toggle;
    const char* button; // the hint of its toggle button on the tool palette
};
// Palettes are built, restored, stacked in their default places and given toggle buttons in this
// order. The tool palette is the exception for default places: it is placed on its own at the
// left.
constexpr tpalette_spec palette_specs[] = {
    {"toolbar_color", "toolbar color", "Color", {237, 140}, "showColor1Click", "Color window"},
    {"Toolbar_size", "toolbar size", "Brushes", {237, 183}, "Showsize1Click", "Options window"},
    {"toolbar_selection", "toolbar selection", "History", {237, 125}, "Showselection1Click", "History window"},
    {"Toolbar_layers", "toolbar layers", "Layers", {237, 185}, "Showlayers1Click", "Layer window"},
    {"Toolbar_palette", "toolbar palette", "Tools", {110, 330}, "Showtoolbar1Click", "Main toolbar"},
};

// A PSD whose layers cannot show what its author saw: asks once whether to
// open the layers, with what will look different, or the picture the file stores.
topen_as ask_layers_or_picture(QWidget* parent, const QString& path)
{
    // An empty list means the layers look as the file stored them, so no question is asked.
    const std::vector<tpsd_difference> differences = differences_from_stored_picture(path.toStdString());
    if (differences.empty())
        return topen_as::layers;
    QString list;
    for (const tpsd_difference& d : differences)
        list += qstring(d.layer) + ": " + qstring(d.feature) + "\n";
    QMessageBox box(QMessageBox::Question, catalogue_text("@ch_warning"),
                    qstring(fill_placeholders(translate("@ch_psd_beyond_layers"), {path.toStdString()})),
                    QMessageBox::NoButton, parent);
    box.setObjectName("psd_layers_question");
    box.setInformativeText(list.trimmed());
    QPushButton* layers = box.addButton(catalogue_text("@ch_psd_open_layers"), QMessageBox::AcceptRole);
    layers->setObjectName("open_layers");
    QPushButton* picture = box.addButton(catalogue_text("@ch_psd_open_flattened"), QMessageBox::RejectRole);
    picture->setObjectName("open_stored_picture");
    // The stored picture is the default button, so pressing Enter keeps what the file shows.
    box.setDefaultButton(picture);
    box.exec();
    // Any answer other than the layers button opens the stored picture, whichever way the box was
    // dismissed.
    return box.clickedButton() == layers ? topen_as::layers : topen_as::stored_picture;
}

} // namespace

// The flattened image alone on the screen, centred on the background colour;
// a click or a key closes it.
class tfull_screen_view : public QWidget {
public:
    tfull_screen_view(QImage picture, QColor background) : picture_(std::move(picture)), background_(background)
    {
        setObjectName("full_screen");
        // The view is deleted when it closes, so full_screen need not keep it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        // Centres the picture by halving the free space on each axis. For example, a 1920×960
        // picture on a 1920×1080 screen is drawn at (0, 60).
        painter.drawImage((width() - picture_.width()) / 2, (height() - picture_.height()) / 2, picture_);
    }
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }

private:
    QImage picture_;
    QColor background_;
};

// The order of the steps matters. window_commands_ must be filled before build_menus, which
// connects only the handlers it finds there. The menus must exist before the help menu and the
// plug-in entries take them. The palettes and the status bar must exist before restore_tool_state
// uses them.
tmain_window::tmain_window(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("Form1");
    setWindowTitle("Quorantel Velmora");
    mdi_area_ = new QMdiArea(this);
    mdi_area_->setObjectName("mdi_area");
    setCentralWidget(mdi_area_);
    // Commands that the main window runs itself, keyed by the handler names of the command table.
    // build_menus connects each action to the matching entry.
    window_commands_ = {
        {"Nouvelleimage1Click", [this] { new_image(); }},
        {"Index1Click", [this] { help_menu_->show_contents(); }},
        {"Tipoftheday1Click", [this] { help_menu_->show_tip(); }},
        {"About2Click", [this] { help_menu_->show_about(); }},
        {"Ouvirr1Click", [this] { open_files_dialog(); }},
        {"Enregistrer1Click", [this] { save(); }},
        {"Exporteren1Click", [this] { save_as(); }},
        {"SavefortheaWeb1Click", [this] { save_for_web(); }},
        {"Fermer1Click", [this] { close_window(); }},
        {"Fermertout1Click", [this] { close_all_windows(); }},
        {"Batchconvert1Click", [this] { batch_dialog(this).exec(); }},
        {"Slectionnerlasource1Click", [this] { select_scan_source(this); }},
        {"TWAIN1Click", [this] { acquire_image(); }},
        {"Print1Click", [this] { print_active(); }},
        {"Quittr1Click", [this] { exit_program(); }},
        {"Undo1Click", [this] { undo(); }},
        {"Redo1Click", [this] { redo(); }},
        {"History1Click", [this] { show_history_dialog(); }},
        {"Informations1Click", [this] { show_image_properties(); }},
        {"ExportTransparentGIF1Click", [this] { export_active("@ch_gif89A", "GIF (*.gif)", build_transparent_gif); }},
        {"TransparentPNG1Click",
         [this] { export_active("@ch_transparent_png", "PNG (*.png)", build_transparent_png); }},
        {"WindowsIcon1Click", [this] { export_active("@ch_save_icon", "Windows Icon (*.ico)", build_icon); }},
        {"Cut1Click", [this] { cut(); }},
        {"Copy1Click", [this] { copy(false); }},
        {"CopyMerged1Click", [this] { copy(true); }},
        {"Asnewlayer1Click", [this] { paste(false); }},
        {"Asnewimage1Click", [this] { paste_as_new_image(); }},
        {"Inselection1Click", [this] { paste(true); }},
        {"Hideshow1Click", [this] { toggle_selection_visibility(); }},
        {"ColorRange1Click", [this] { full_screen(); }},
        {"Tile1Click", [this] { mdi_area_->tileSubWindows(); }},
        {"Cascade1Click", [this] { mdi_area_->cascadeSubWindows(); }},
        {"Zoomin1Click", [this] { zoom_in(); }},
        {"Zoomout1Click", [this] { zoom_out(); }},
        {"Viewat1001Click", [this] { view_at_100(); }},
        {"Fitonscreen1Click",
         [this] {
             if (image_window* window = active_image())
                 window->fit_to_window();
         }},
        {"Showruler1Click", [this] { toggle_rulers(); }},
        {"Options1Click", [this] { show_preferences(read_int("options", "onglet", 0)); }},
        {"Editlayertext1Click",
         [this] {
             if (image_window* window = active_image())
                 open_text_window(*window, true);
         }},
    };
    // File > Preferences > ..., each entry on its own page of the dialog.
    constexpr std::pair<std::string_view, int> preference_pages[] = {
        {"Interface1Click", preferences_dialog::general},
        {"LanguageUnits1Click", preferences_dialog::language_units},
        {"FileAssociations1Click", preferences_dialog::file_associations},
        {"UndoRedo1Click", preferences_dialog::undo_redo},
        {"Fonts1Click", preferences_dialog::fonts},
        {"VLMSignature1Click", preferences_dialog::vlm_signature},
        {"AdvancedSettings1Click", preferences_dialog::customization}};
    // Each preferences entry opens the same dialog, on its own page.
    for (const auto& [handler, page] : preference_pages)
        window_commands_.emplace(handler, [this, page] { show_preferences(page); });
    // Each palette's View command toggles its dock, looked up by the object name from
    // palette_specs.
    for (const tpalette_spec& spec : palette_specs)
        window_commands_.emplace(spec.toggle, [this, name = spec.name] { toggle_palette(name); });
    build_menus();
    // at() throws when a component is missing, so the command table must contain these menus and
    // this action.
    help_menu_ = new thelp_menu(menus_.at("Aide1"), menus_.at("Tutorials1"), actions_.at("About2Click"), this);
    add_plugin_entries(menus_.at("Filtres1"), [this](const tplugin_entry& entry) { run_plugin_filter(entry); });
    resize(1024, 720); // at first start the palettes' places decide
    build_palettes();
    show_toolbar_background();
    build_status_bar();
    apply_stored_language();
    restore_tool_state();
    init_recent_files();
    add_program_fonts();
    // Checked before any image window exists. add_image_window reads this action for each new
    // window.
    actions_.at("Showruler1Click")->setChecked(read_bool("rulers", "visible", false));
    install_settings_failure_message(this);
    set_progress_view(this);
    // On a switch of image windows, the history, layers and navigator palettes get the new active
    // image. That image is null when no image window is active.
    connect(mdi_area_, &QMdiArea::subWindowActivated, this, [this] {
        history_palette_->show_history(active_image());
        layers_palette_->show_image(active_image());
        tool_options_->navigator()->show_image(active_image());
        refresh_command_states();
    });
    // Titles are rebuilt from caption(), so open windows follow the new language.
    connect(&tlanguage_notifier::instance(), &tlanguage_notifier::language_changed, this, [this] {
        for (image_window* window : image_windows())
            window->setWindowTitle(window->caption());
        refresh_command_states();
    });
    // The marching ants crawl along the active image's selection outline.
    connect(&ants_timer_, &QTimer::timeout, this, [this] {
        image_window* image = active_image();
        // Nothing to animate when no image is active or the selection is hidden by Hideshow1Click.
        if (!image || actions_.at("Hideshow1Click")->isChecked())
            return;
        // An empty outline has no ants to move.
        const std::size_t count = image->document().outline.view_points.size();
        if (count == 0)
            return;
        // The phase lives in the shared tool editor state, so one counter drives whichever window
        // is active.
        std::int32_t& phase = tool_editor_.state.selection.ants_phase;
        phase = next_ants_phase(phase, std::int32_t(count));
        image->draw_ants(phase);
    });
    // Ticks every 50 ms. Image windows can stop and restart the timer through ants_requested, and
    // start() without an argument keeps this interval.
    ants_timer_.start(50);
    // The paste commands follow what any program puts on the clipboard.
    clipboard_picture_ = clipboard_has_picture();
    // The flag is refreshed on each clipboard change, so command_state reads it without querying
    // the clipboard.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        clipboard_picture_ = clipboard_has_picture();
        refresh_command_states();
    });
    refresh_command_states();
}

tmain_window::~tmain_window()
{
    // The children go after this class's members: they must not call back.
    disconnect(mdi_area_, nullptr, this, nullptr);
    // Without this, a dock's visibilityChanged during teardown would call refresh_command_states
    // on a window whose members are already gone.
    for (const auto& [name, dock] : palettes_)
        disconnect(dock, nullptr, this, nullptr);
    // Clears the progress view that the constructor set to this window.
    set_progress_view(nullptr);
}

// Builds the menu bar in one pass over command_table(). Rows without a handler become menus, and
// the other rows become actions under their parent menu. A parent menu must come before its
// children in the table, or menus_.at throws.
void tmain_window::build_menus()
{
    const twindow_table* captions = window_table("Form1");
    // Caption for a component: the first text column of the Form1 table row for it, or the
    // component name itself when the table or the row is missing.
    const auto english = [captions](std::string_view component) {
        if (captions)
            for (const auto& row : captions->rows())
                if (row.component == component)
                    return QString::fromStdString(row.text[0]);
        return qstring(component);
    };
    for (const tcommand& command : command_table()) {
        if (command.component.empty())
            continue; // offered by the palettes and the command line only
        // A row with no parent is placed on the menu bar.
        QMenu* parent = command.parent.empty() ? nullptr : menus_.at(std::string(command.parent));
        if (command.handler.empty()) {
            QMenu* menu =
                parent ? parent->addMenu(english(command.component)) : menuBar()->addMenu(english(command.component));
            menu->setObjectName(qstring(command.component));
            menu->menuAction()->setObjectName(qstring(command.component));
            menus_.emplace(command.component, menu);
            // N1 is refilled from the recent files each time it opens.
            if (command.component == "N1")
                connect(menu, &QMenu::aboutToShow, this, &tmain_window::fill_reopen_menu);
            if (!parent) {
                // Each top menu first settles a pending free transformation,
                // then shows the states of its commands.
                connect(menu, &QMenu::aboutToShow, this, [this] {
                    transform_guard();
                    refresh_command_states();
                });
            }
            continue;
        }
        QAction* action = parent->addAction(english(command.component));
        action->setObjectName(qstring(command.component));
        action->setCheckable(command.checkable);
        if (!command.shortcut.empty())
            action->setShortcuts(QKeySequence::listFromString(qstring(command.shortcut)));
        // The first matching runner wins: the row's own run function, then a window command, then
        // a filter of that handler name. An action that matches none stays unconnected, and the
        // second pass hides it.
        if (command.run)
            connect(action, &QAction::triggered, this, [this, &command] { run_menu_command(command); });
        else if (const auto window_command = window_commands_.find(command.handler);
                 window_command != window_commands_.end())
            connect(action, &QAction::triggered, this, window_command->second);
        else if (find_filter(command.handler))
            connect(action, &QAction::triggered, this, [this, name = command.handler] { run_filter(name); });
        // Every handler row gets an entry, connected or not. This is why the later actions_.at
        // calls on table handlers find one.
        actions_.emplace(command.handler, action);
    }
    // Commands not built yet are absent, and so is a menu left with nothing
    // in it (children come after their menu in the table: walk it backwards).
    for (const tcommand& command : command_table() | std::views::reverse) {
        if (command.component.empty())
            continue;
        if (!command.handler.empty()) {
            // command_built repeats the runner test above, so an action shows exactly when it was
            // connected.
            actions_.at(std::string(command.handler))->setVisible(command_built(command));
            continue;
        }
        QMenu* menu = menus_.at(std::string(command.component));
        const QList<QAction*> entries = menu->actions();
        // The recent files and the tutorials
        const bool filled_when_opened = command.component == "N1" || command.component == "Tutorials1";
        menu->menuAction()->setVisible(
            filled_when_opened ||
            std::any_of(entries.begin(), entries.end(), [](const QAction* a) { return a->isVisible(); }));
    }
}

// An action counts as built when one of the three runners in build_menus would handle it.
// refresh_command_states also requires this test before enabling it.
bool tmain_window::command_built(const tcommand& command) const
{
    return command.run || window_commands_.count(command.handler) || find_filter(command.handler);
}

// Makes one floating dock per palette_specs entry, gives each its content widget, then restores
// the places. fill_tool_palette uses actions_, so build_menus must run first. The Toolbar_size
// branch sets tool_options_, which later signal handlers dereference.
void tmain_window::build_palettes()
{
    for (const tpalette_spec& spec : palette_specs) {
        auto* dock = new QDockWidget(spec.caption, this);
        dock->setObjectName(spec.name);
        // A placeholder widget carries the minimum size. The colour, brushes, history and layers
        // palettes replace it, and the tool palette is laid out inside it.
        dock->setWidget(new QWidget(dock));
        dock->widget()->setMinimumSize(spec.size);
        if (std::string_view(spec.name) == "toolbar_color") {
            colour_palette_ = new tcolour_palette(tool_editor_, dock);
            dock->setWidget(colour_palette_);
            // The dock title follows the colour palette's own caption, which changes with its
            // mode.
            connect(colour_palette_, &tcolour_palette::caption_changed, this,
                    [this, dock] { dock->setWindowTitle(colour_palette_->caption()); });
            connect(colour_palette_, &tcolour_palette::foreground_changed, this, [this] {
                colour_swatches_->show_colours();
                tool_options_->draw_preview();
            });
        }
        if (std::string_view(spec.name) == "Toolbar_palette")
            fill_tool_palette(dock->widget());
        if (std::string_view(spec.name) == "Toolbar_size") {
            tool_options_ = new ttool_options(tool_editor_);
            dock->setWidget(new ttool_help_panel(
                tool_options_, [this] { return tool_editor_.state.current_tool; }, dock));
            connect(tool_options_, &ttool_options::transform_apply_requested, this, [this] { end_transform(true); });
            connect(tool_options_, &ttool_options::transform_mode_changed, this, &tmain_window::rerender_transform);
            connect(tool_options_, &ttool_options::history_list_requested, this, [this] {
                if (image_window* image = active_image())
                    tool_options_->show_history_list(image->history_brush_states());
            });
            // Lets the history brush read its source from the window that shows `doc`. It returns
            // false when no open window shows that document.
            tool_editor_.state.history_source_reader = [this](const tdocument& doc, Tfbitmap& source) {
                for (image_window* image : image_windows())
                    if (&image->document() == &doc)
                        return image->read_history_background(tool_options_->history_entry(), source);
                return false;
            };
            connect_path_buttons();
        }
        if (std::string_view(spec.name) == "toolbar_selection") {
            history_palette_ = new thistory_palette(dock);
            dock->setWidget(history_palette_);
        }
        if (std::string_view(spec.name) == "Toolbar_layers") {
            layers_palette_ = new tlayers_palette(dock);
            dock->setWidget(layers_palette_);
            // A layers palette button triggers the matching menu action only while that action is
            // enabled, so the palette obeys the same rules as the menu.
            connect(layers_palette_, &tlayers_palette::command_requested, this, [this](const QString& handler) {
                if (QAction* action = command_action(handler.toStdString()); action && action->isEnabled())
                    action->trigger();
            });
            connect(layers_palette_, &tlayers_palette::current_layer_changed, this,
                    &tmain_window::refresh_command_states);
            connect(layers_palette_, &tlayers_palette::caption_changed, this,
                    [this, dock] { dock->setWindowTitle(layers_palette_->caption()); });
        }
        // Only the tool palette docks on the left. All palettes start floating.
        addDockWidget(
            std::string_view(spec.name) == "Toolbar_palette" ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        // A dock shown or hidden by any means updates the check mark of its View command.
        connect(dock, &QDockWidget::visibilityChanged, this, &tmain_window::refresh_command_states);
        palettes_.emplace(spec.name, dock);
    }
    restore_palettes();
}

// The tool palette's own buttons: full screen, and one toggle per palette
// that runs the same command as its View menu entry.
void tmain_window::show_toolbar_background()
{
    // Colours the tool palette's background from the preference.
    QWidget* toolbar = palettes_.at("Toolbar_palette")->widget();
    QPalette colours = QApplication::palette(toolbar);
    // Index 0 keeps the plain palette, and index 2 uses the custom picture when it loads. Any
    // other value, and index 2 with a picture that fails to load, gets the shaded gradient.
    const int choice = read_int("toolbar_background", "index", 1);
    const QPixmap custom(QString::fromStdString(read_string("toolbar_background", "custom", "")));
    if (choice == 2 && !custom.isNull()) {
        colours.setBrush(QPalette::Window, QBrush(custom));
    } else if (choice != 0) {
        // The classic background: the window colour shading down the palette.
        QLinearGradient shade(0, 0, 0, 1);
        // ObjectMode stretches the 0..1 coordinates over the widget, so the shade spans the whole
        // palette whatever its height.
        shade.setCoordinateMode(QGradient::ObjectMode);
        const QColor base = colours.color(QPalette::Window);
        // Top about 12 % lighter and bottom about 12 % darker than the window colour.
        shade.setColorAt(0, base.lighter(112));
        shade.setColorAt(1, base.darker(112));
        colours.setBrush(QPalette::Window, QBrush(shade));
    }
    toolbar->setPalette(colours);
    // Without auto-fill, the Window brush would not be painted behind the palette's children.
    toolbar->setAutoFillBackground(true);
}

// Stacks in one column: the tool buttons, the colour swatches, the full screen button, Undo and
// Redo, and one toggle per palette. Buttons built on actions_ share their action's enabled and
// checked state, so refresh_command_states updates them along with the menus.
void tmain_window::fill_tool_palette(QWidget* palette)
{
    auto* column = new QVBoxLayout(palette);
    column->setContentsMargins(2, 2, 2, 2);
    // The palette never shrinks below what its buttons need: they would overlap.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    tool_palette_ = new ttool_palette(palette);
    column->addWidget(tool_palette_);
    colour_swatches_ = new tcolour_swatches(tool_editor_, palette);
    column->addWidget(colour_swatches_);
    connect(colour_swatches_, &tcolour_swatches::foreground_chosen, this, &tmain_window::show_colours);
    connect(colour_swatches_, &tcolour_swatches::swapped, this, &tmain_window::show_colours);
    connect(colour_swatches_, &tcolour_swatches::background_chosen, this, [this] {
        // A mask takes greys only.
        if (const image_window* image = active_image(); image && image->document().mask_editing)
            tool_editor_.state.background = grey_colour(tool_editor_.state.background);
        show_colours();
    });
    auto* full = new QToolButton(palette);
    full->setObjectName("full_screen_button");
    full->setText("Full screen");
    full->setToolTip("Full screen");
    connect(full, &QToolButton::clicked, this, &tmain_window::full_screen);
    full_screen_button_ = full;
    column->addWidget(full);
    for (const char* handler : {"Undo1Click", "Redo1Click"}) {
        auto* button = new QToolButton(palette);
        button->setDefaultAction(actions_.at(handler));
        column->addWidget(button);
    }
    for (const tpalette_spec& spec : palette_specs) {
        auto* toggle = new QToolButton(palette);
        toggle->setDefaultAction(actions_.at(spec.toggle));
        // Set after setDefaultAction, which takes the tooltip from the action.
        toggle->setToolTip(spec.button);
        column->addWidget(toggle);
    }
    column->addStretch();
}

// Needs build_palettes and build_status_bar first, because it uses colour_palette_, tool_palette_
// and status_text_. The stored colours are shown before the tool is chosen.
void tmain_window::restore_tool_state()
{
    tool_editor_.state.foreground = TColor(read_int("colors", "foreground", 13656392));
    tool_editor_.state.background = TColor(read_int("colors", "background", 0x00FFFFFF));
    show_colours();
    colour_palette_->set_mode(chooser_mode_from_id(read_int("color window model", "id", 4)));
    read_brush_cursor_modes();
    connect(tool_palette_, &ttool_palette::tool_requested, this, [this](int id) { choose_tool(std::uint8_t(id)); });
    connect(tool_palette_, &ttool_palette::status_text, status_text_, &QLabel::setText);
    // The brushes palette's title names the current tool in the new language.
    connect(&tlanguage_notifier::instance(), &tlanguage_notifier::language_changed, this, [this] {
        palettes_.at("Toolbar_size")
            ->setWindowTitle(QString::fromStdString(options_caption(tool_editor_.state.current_tool)));
    });
    // The stored id defaults to -1 when none was written, and restored_tool decides what that
    // becomes.
    choose_tool(restored_tool(read_int("last tool selected", "id", -1)));
}

void tmain_window::store_tool_state() const
{
    // The colours kept aside while a mask is edited are the user's.
    const std::array<TColor, 2> colours = colour_palette_->user_colours();
    // Called from closeEvent, after the palettes are stored.
    write_int("last tool selected", "id", tool_editor_.state.current_tool);
    write_int("color window model", "id", std::int32_t(colour_palette_->user_mode()));
    write_int("colors", "foreground", std::int32_t(colours[0]));
    write_int("colors", "background", std::int32_t(colours[1]));
}

// The foreground and background colours changed outside the Color palette:
// the swatches, the palette and the brush preview show them.
void tmain_window::show_colours()
{
    colour_swatches_->show_colours();
    colour_palette_->show_foreground();
    tool_options_->draw_preview();
}

// Masks are painted in greys: entering mask editing keeps the colours aside
// and paints with their greys; leaving it brings them back.
void tmain_window::follow_mask_editing()
{
    const image_window* image = active_image();
    const bool editing = image && image->document().mask_editing;
    // The mode switches only when the state changes, so calling this on every refresh keeps the
    // colours aside just once.
    if (editing && !colour_palette_->in_grey_colour_mode())
        colour_palette_->grey_colour_mode();
    else if (!editing && colour_palette_->in_grey_colour_mode())
        colour_palette_->restore_colour_mode();
}

void tmain_window::read_brush_cursor_modes()
{
    tool_editor_.state.realtime_preview = read_bool("brushes", "realtime_preview", false);
    tool_editor_.state.classic_preview = read_bool("brushes", "classic_preview", false);
}

// Choosing any tool other than the transform first settles a pending transformation. If the user
// cancels, the palette shows the current tool again and nothing changes. The transform tool needs
// an active image and starts a free transformation on it through the tool editor. Other tools just
// become current.
void tmain_window::choose_tool(std::uint8_t id)
{
    const ttool_info* info = find_tool_info(id);
    const bool transform_tool = info && info->panel == "options_panel_transform";
    if (!transform_tool && !transform_guard()) {
        tool_palette_->show_tool(tool_editor_.state.current_tool);
        return;
    }
    image_window* image = transform_tool ? active_image() : nullptr;
    if (transform_tool && !image)
        return;
    if (image) {
        const tbusy_cursor busy;
        // The transform starts on the active document, and the window shows what that changed.
        image->show_tool_change(tool_editor_.begin_free_transform(image->document(), id));
        layers_palette_->rebuild_layers_palette();
        tool_options_->show_transform_pending(tool_editor_.state.transform.active());
    } else {
        tool_editor_.choose_tool(id);
    }
    tool_palette_->show_tool(id);
    tool_options_->show_current_tool();
    palettes_.at("Toolbar_size")->setWindowTitle(QString::fromStdString(options_caption(id)));
    // The rectangle and ellipse tools put a two-part hint in the status bar, and the clone tool
    // puts its own. Other tools leave the text as it was.
    if (id == tool_id::rectangle || id == tool_id::ellipse)
        status_text_->setText(QString::fromStdString(
            "  " + translate("@ch_shapes") + " : " +
            translate(id == tool_id::rectangle ? "@ch_press_ctrl_quad" : "@ch_press_ctrl_circle")));
    else if (id == tool_id::clone)
        status_text_->setText(catalogue_text("@ch_select_origin_for_the_tampon"));
}

// Returns true when no transformation is pending, or after the user applied it (Yes) or dropped it
// (No). Cancel leaves it pending, resets the tool palette's button and returns false, so the
// caller stops.
bool tmain_window::transform_guard()
{
    if (!tool_editor_.state.transform.active())
        return true;
    const auto answer =
        QMessageBox::question(this, catalogue_text("@ch_information"), catalogue_text("@ch_apply_transfo"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
        tool_palette_->show_tool(tool_editor_.state.current_tool);
        return false;
    }
    end_transform(answer == QMessageBox::Yes);
    return true;
}

// Re-renders the pending transformation in the mode the options now show. Nothing happens when no
// transformation is pending or no open window shows its document.
void tmain_window::rerender_transform()
{
    tfree_transform& t = tool_editor_.state.transform;
    if (!t.active())
        return;
    t.mode = read_transform_mode();
    image_window* image = transformed_image();
    const tbusy_cursor busy;
    ttool_result result;
    if (image && render_transformation(image->document(), t, true, true, result.dirty)) {
        result.preview_changed = true;
        image->show_tool_change(result);
    }
}

// Matches by document, not by activity, since the active window may differ from the one being
// transformed.
image_window* tmain_window::transformed_image() const
{
    for (QMdiSubWindow* window : mdi_area_->subWindowList())
        if (auto* image = qobject_cast<image_window*>(window);
            image && &image->document() == tool_editor_.state.transform.document)
            return image;
    return nullptr;
}

void tmain_window::end_transform(bool apply)
{
    image_window* image = transformed_image();
    // No window shows the transformed document, so there is nothing to end.
    if (!image)
        return;
    {
        const tbusy_cursor busy;
        image->show_tool_change(tool_editor_.end_free_transform(image->document(), apply));
    }
    layers_palette_->rebuild_layers_palette();
    tool_options_->show_transform_pending(false);
    refresh_command_states();
    // After 10 ms, switches back to the tool captured now as the one used before the
    // transformation. The switch is skipped if a new transformation began in the meantime.
    QTimer::singleShot(10, this, [this, previous = tool_editor_.state.transform.previous_tool] {
        if (!tool_editor_.state.transform.active())
            choose_tool(previous);
    });
}

// Wires a new image window to the shared tool editor and to this window's palettes and dialogs.
// add_image_window calls it once per window, before the window joins the workspace.
void tmain_window::connect_tools(image_window* window)
{
    connect(window, &image_window::transform_apply_requested, this, [this] { end_transform(true); });
    window->set_tool_editor(&tool_editor_);
    // A window asked to save before closing goes through save_image, so the transform guard and
    // Save As for unsaved images apply.
    window->save_before_closing = [this](image_window& image) { return save_image(image); };
    connect(window, &image_window::colours_changed, this, &tmain_window::show_colours);
    connect(window, &image_window::ants_requested, this, [this](bool marching) {
        if (marching)
            ants_timer_.start();
        else
            ants_timer_.stop();
    });
    connect(window, &image_window::ants_frame_requested, this, [this, window] {
        const auto count = std::int32_t(window->document().outline.view_points.size());
        std::int32_t& phase = tool_editor_.state.selection.ants_phase;
        // Steps by 2 and wraps to 0 when the next step would reach the point count. With 10
        // points, the phase goes 6, 8, 0.
        phase = phase + 2 >= count ? 0 : phase + 2;
        if (!actions_.at("Hideshow1Click")->isChecked())
            window->draw_ants(phase);
    });
    connect(window, &image_window::delete_requested, this, [this] {
        // Runs the Delete command only while it is enabled, the same rule as its menu entry.
        if (QAction* remove = actions_.at("N1Delete1Click"); remove->isEnabled())
            remove->trigger();
    });
    connect(window, &image_window::tool_options_changed, this, [this] {
        if (tool_options_)
            tool_options_->show_current_tool();
    });
    // The marker is redrawn in the window that shows the clone source, which need not be the
    // sender.
    connect(window, &image_window::clone_marker_moved, this, [this] {
        for (image_window* image : image_windows())
            if (&image->document() == tool_editor_.state.clone.source_document)
                image->show_clone_marker();
    });
    connect(window, &image_window::pointer_entered, this, [this] {
        tool_palette_->hide_palettes();
        status_text_->clear();
    });
    connect(window, &image_window::text_window_requested, this, [this, window] { open_text_window(*window, false); });
    // A second handler for the same signal keeps an open text dialog's colour in step with the
    // foreground.
    connect(window, &image_window::colours_changed, this, [this] {
        if (text_dialog_)
            text_dialog_->set_colour(tool_editor_.state.foreground);
    });
}

// At most one text dialog exists. A second request only raises the open one.
void tmain_window::open_text_window(image_window& image, bool edit_existing)
{
    if (text_dialog_) {
        text_dialog_->raise();
        return;
    }
    const bool selection_mode = !edit_existing && tool_editor_.state.text_press.selection_mode;
    auto* dialog = new text_dialog(image, tool_editor_.state.text_press.click, selection_mode, edit_existing,
                                   tool_editor_.state.foreground, this);
    text_dialog_ = dialog;
    // Closing the image closes its text dialog.
    connect(&image, &QObject::destroyed, dialog, &QWidget::close);
    // QPointer, because the image can be destroyed while the dialog still emits.
    connect(dialog, &text_dialog::image_changed, this, [this, window = QPointer<image_window>(&image)] {
        layers_palette_->rebuild_layers_palette();
        if (window && window->document().has_selection && !actions_.at("Hideshow1Click")->isChecked())
            ants_timer_.start();
        refresh_command_states();
    });
    // When the dialog ends, the text tool becomes current again, in its selection variant when the
    // dialog was opened for that.
    connect(dialog, &QDialog::finished, this, [this, selection_mode] {
        choose_tool(selection_mode ? tool_id::text_selection : tool_id::text);
        refresh_command_states();
    });
    // choose_tool may first ask to settle a pending transformation.
    choose_tool(tool_id::move);
    // Centres the dialog on the free area of the window's screen.
    dialog->move(screen()->availableGeometry().center() - dialog->rect().center());
    dialog->show();
}

namespace {

// Room left around each window on the screen for the frame the window system
// adds, its title bar above.
constexpr QMargins window_frame{4, 30, 4, 4};

// A place moved and, when it must, shrunk until it lies wholly inside `room`.
QRect kept_inside(QRect place, const QRect& room)
{
    // The place is shrunk to fit first, then clamped. For example, 300×200 at (900, 100) in a
    // 1024×768 room moves left to x = 1024 − 300 = 724, and y stays at 100.
    place.setSize(place.size().boundedTo(room.size()));
    place.moveLeft(std::clamp(place.left(), room.left(), room.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), room.top(), room.bottom() + 1 - place.height()));
    return place;
}

} // namespace

// The palettes where they were left, kept on the screen whatever its size now;
// at first start they take their default places.
void tmain_window::restore_palettes()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // Stored places are used only when every palette has both coordinates. A single missing one
    // sends all of them to the defaults.
    const bool stored = std::all_of(std::begin(palette_specs), std::end(palette_specs), [](const tpalette_spec& spec) {
        return read_float(spec.section, "posx", -1) >= 0 && read_float(spec.section, "posy", -1) >= 0;
    });
    if (!stored)
        place_palettes_at_defaults();
    for (const tpalette_spec& spec : palette_specs) {
        QDockWidget* dock = palettes_.at(spec.name);
        if (stored) {
            // Positions are stored with the frame, sizes without.
            const QSize size(read_int(spec.section, "width", spec.size.width()),
                             read_int(spec.section, "height", spec.size.height()));
            // Coordinates are fractions of the screen: posx 0.5 on a 1920-wide screen gives x =
            // 960.
            const QPoint corner(int(std::lround(screen.width() * read_float(spec.section, "posx", 0))),
                                int(std::lround(screen.height() * read_float(spec.section, "posy", 0))));
            // The frame is added before the place is kept inside the free area, then taken off
            // again for the dock's size.
            const QRect outer = kept_inside(QRect(corner, size.grownBy(window_frame)), free);
            dock->resize(outer.size().shrunkBy(window_frame));
            dock->move(outer.topLeft());
        }
        // Visibility is restored in both cases and defaults to shown.
        dock->setVisible(read_bool(spec.section, "visible", true));
    }
}

// The tool palette at the top left of the screen's free area, the other
// palettes down its right edge, a new column to the left whenever the next one
// would pass the bottom; the main window takes the room between them.
void tmain_window::place_palettes_at_defaults()
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // Places are planned for the windows with their frames and set without.
    const auto place = [&free](QWidget& window, const QRect& outer) {
        const QRect kept = kept_inside(outer, free);
        window.setGeometry(kept - window_frame);
        return kept;
    };
    // column_right starts one past the free area's right edge. column_left follows the widest
    // palette of the current column, so the next column begins to its left.
    int column_right = free.right() + 1;
    int column_left = column_right;
    int top = free.top();
    int tools_right = free.left();
    for (const tpalette_spec& spec : palette_specs) {
        QDockWidget* dock = palettes_.at(spec.name);
        // Activating the layout first makes minimumSizeHint reflect the dock's content.
        dock->layout()->activate();
        // Each palette gets at least its spec size, more if its content needs it, plus the frame.
        const QSize size = spec.size.expandedTo(dock->minimumSizeHint()).grownBy(window_frame);
        if (std::string_view(spec.name) == "Toolbar_palette") {
            tools_right = place(*dock, QRect(free.topLeft(), size)).right() + 1;
            continue;
        }
        // A new column begins when the next palette would pass the bottom. The first palette of a
        // column is placed anyway, and kept_inside shrinks it if needed.
        if (top != free.top() && top + size.height() > free.bottom() + 1) {
            column_right = column_left;
            top = free.top();
        }
        const QRect outer = place(*dock, QRect(QPoint(column_right - size.width(), top), size));
        column_left = std::min(column_left, outer.left());
        top = outer.bottom() + 1;
    }
    // The main window takes the space between the tool palette and the leftmost column, minus its
    // frame. This happens only when that space is at least its minimum width.
    const QRect between = QRect(QPoint(tools_right, free.top()), QPoint(column_left - 1, free.bottom())) - window_frame;
    if (between.width() >= minimumSizeHint().width())
        setGeometry(between);
}

// Writes each dock's frame position as a fraction of the primary screen, the inverse of
// restore_palettes. For example, x 960 on a 1920-wide screen stores 0.5. Sizes are written in
// pixels.
void tmain_window::store_palettes() const
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const tpalette_spec& spec : palette_specs) {
        const QDockWidget* dock = palettes_.at(spec.name);
        write_float(spec.section, "posx", double(dock->x()) / screen.width());
        write_float(spec.section, "posy", double(dock->y()) / screen.height());
        write_bool(spec.section, "visible", dock->isVisible());
        write_int(spec.section, "width", dock->width());
        write_int(spec.section, "height", dock->height());
    }
}

void tmain_window::build_status_bar()
{
    statusBar()->setObjectName("sb");
    status_text_ = new QLabel(statusBar());
    gauge_ = new QProgressBar(statusBar());
    gauge_->setMaximumWidth(200);
    gauge_->setRange(0, 100);
    gauge_->hide();
    // The text takes the free width, and the gauge sits at the right.
    statusBar()->addWidget(status_text_, 1);
    statusBar()->addPermanentWidget(gauge_);
}

void tmain_window::show_text(const std::string& text)
{
    status_text_->setText(QString::fromStdString(text));
}

// The plain style hides the gauge. The indeterminate style sets the range to 0..0, which Qt draws
// as a busy bar. Otherwise position is a percentage out of 100.
void tmain_window::show_gauge(gauge_style style, int position)
{
    gauge_->setVisible(style != gauge_style::plain);
    if (style == gauge_style::indeterminate)
        gauge_->setRange(0, 0);
    else
        gauge_->setRange(0, 100);
    gauge_->setValue(position);
}

void tmain_window::pump()
{
    // Lets painting and timers run during long work, while clicks and keys wait in the queue.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

image_window* tmain_window::active_image() const
{
    // Null when no sub-window is active or the active one is not an image window.
    return qobject_cast<image_window*>(mdi_area_->activeSubWindow());
}

QList<image_window*> tmain_window::image_windows() const
{
    QList<image_window*> windows;
    for (QMdiSubWindow* sub : mdi_area_->subWindowList())
        if (auto* window = qobject_cast<image_window*>(sub))
            windows << window;
    return windows;
}

QAction* tmain_window::command_action(std::string_view handler) const
{
    // Returns null for an unknown handler, unlike actions_.at, which throws.
    const auto found = actions_.find(handler);
    return found == actions_.end() ? nullptr : found->second;
}

QDockWidget* tmain_window::palette(std::string_view name) const
{
    const auto found = palettes_.find(name);
    return found == palettes_.end() ? nullptr : found->second;
}

tcommand_state tmain_window::command_state() const
{
    // The document flags and history counts come from the active image only. The window count and
    // the clipboard flag are filled even without one.
    tcommand_state state;
    if (const image_window* window = active_image()) {
        const tdocument& doc = window->document();
        state = document_command_state(doc);
        state.can_undo = window->history().can_undo(doc);
        state.can_redo = window->history().can_redo(doc);
        state.history_entries = int(window->history().entries().size());
    }
    state.image_windows = int(image_windows().size());
    state.clipboard_picture = clipboard_picture_;
    return state;
}

// Each path button runs its work on the active image under a busy cursor and then shows the
// result. A velmora_error becomes a warning. Command states are refreshed either way, and nothing
// happens without an active image.
void tmain_window::connect_path_buttons()
{
    const auto on_active_path = [this](std::function<ttool_result(image_window&)> work) {
        return [this, work] {
            image_window* image = active_image();
            if (!image)
                return;
            try {
                ttool_result result;
                {
                    const tbusy_cursor busy;
                    result = work(*image);
                }
                image->show_tool_change(result);
            } catch (const velmora_error& error) {
                QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text(error.key()));
            }
            refresh_command_states();
        };
    };
    connect(tool_options_, &ttool_options::path_delete_requested, this,
            on_active_path([](image_window& image) { return delete_path(image.document()); }));
    connect(tool_options_, &ttool_options::path_to_selection_requested, this,
            on_active_path([this](image_window& image) {
                return convert_path_to_selection(image.document(), tool_editor_.state.path.antialiased);
            }));
    connect(tool_options_, &ttool_options::path_stroke_requested, this, on_active_path([this](image_window& image) {
                // The stroke's steps come from the window's current zoom.
                return stroke_path(image.document(), tool_editor_, path_steps(image.mapping().z));
            }));
}

// Recomputes every menu's and action's enabled state from one tcommand_state. An action also needs
// command_built to hold, so an unconnected action stays disabled even when its rule passes.
// follow_mask_editing runs first, since entering or leaving mask editing can change the colours.
void tmain_window::refresh_command_states()
{
    follow_mask_editing();
    if (tool_options_) {
        const image_window* image = active_image();
        // The path buttons follow the active document, or receive null when no image is active.
        tool_options_->update_path_buttons(image ? &image->document() : nullptr);
    }
    const tcommand_state state = command_state();
    for (const tcommand& command : command_table()) {
        if (command.component.empty())
            continue;
        if (command.handler.empty()) {
            menus_.at(std::string(command.component))->menuAction()->setEnabled(command_allowed(command.rule, state));
            continue;
        }
        QAction* action = actions_.at(std::string(command.handler));
        action->setEnabled(command_built(command) && command_allowed(command.rule, state));
    }
    // Each palette toggle is checked while its dock is visible.
    for (const tpalette_spec& spec : palette_specs)
        actions_.at(spec.toggle)->setChecked(palettes_.at(spec.name)->isVisible());
    // Full screen needs at least one image window.
    full_screen_button_->setEnabled(state.image_windows > 0);
    show_captions(state);
}

// Undo and Redo name the step they would take, in quotation marks; the
// palettes' captions follow the language and the active image.
void tmain_window::show_captions(const tcommand_state& state)
{
    const image_window* image = active_image();
    const auto caption = [&](const char* key, bool allowed, std::int32_t entry) {
        QString text = catalogue_text(key).trimmed();
        // entries().at throws outside the history, so `allowed` must hold only when that entry
        // exists.
        if (allowed && image)
            text += " \"" + QString::fromStdString(image->history().entries().at(std::size_t(entry)).name) + "\"";
        return text;
    };
    // Undo names the entry at the history position, and Redo the one after it. For example, at
    // position 3 Undo names entry 3 and Redo entry 4.
    const std::int32_t position = image ? image->history().position() : 0;
    actions_.at("Undo1Click")->setText(caption("@ch_undo", state.can_undo, position));
    actions_.at("Redo1Click")->setText(caption("@ch_redo", state.can_redo, position + 1));
    palettes_.at("Toolbar_palette")->setWindowTitle(catalogue_text("@ch_tools"));
    palettes_.at("toolbar_color")->setWindowTitle(colour_palette_->caption());
    palettes_.at("Toolbar_layers")->setWindowTitle(layers_palette_->caption());
    // The mask command offers to enable the mask only when the current layer has a disabled one.
    // Otherwise it offers to disable it.
    const image_window* masked = state.current_layer_has_mask ? image : nullptr;
    actions_.at("DisableLayerMask3Click")
        ->setText(catalogue_text(masked && !masked->document().current_layer_record().mask_enabled
                                     ? "@ch_enable_mask"
                                     : "@ch_disable_mask"));
    actions_.at("Asnewlayer1Click")
        ->setText(catalogue_text(state.mask_editing ? "@ch_paste_layermask" : "@ch_paste_layer"));
    QDockWidget* history = palettes_.at("toolbar_selection");
    // An image with no file, or no image, gets the plain history caption. Otherwise the file's
    // base name is appended, so holiday.png gives holiday.
    if (!image)
        history->setWindowTitle(catalogue_text("@ch_history"));
    else if (image->document().file_name.empty())
        history->setWindowTitle(catalogue_text("@ch_history"));
    else
        history->setWindowTitle(catalogue_text("@ch_history_of") +
                                QFileInfo(QString::fromStdString(image->document().file_name)).completeBaseName());
}

// Builds a document with one background layer of the given size and colour, and opens it in a new
// window. The resolution is kept as a float.
image_window* tmain_window::create_image(const std::string& name, std::int32_t width, std::int32_t height, TColor fill,
                                         double pixels_per_inch)
{
    tdocument doc = create_document(name);
    doc.resolution = float(pixels_per_inch);
    add_background(doc, width, height, fill, translate("@ch_background"));
    return add_image_window(std::move(doc));
}

// A new window lies wholly inside the workspace, from where the workspace put
// it (or from its corner when that leaves less than half of it), at the largest
// zoom up to 100 % that shows the whole image there. The frame is known once the
// window shows; tiny images still get a window wide enough for its title bar.
void tmain_window::fit_into_workspace(image_window& window)
{
    const QSize workspace = mdi_area_->viewport()->size();
    // A window placed past half the workspace moves to the corner. In an 800×600 workspace, a
    // window at (500, 100) goes to (0, 0).
    if (window.x() > workspace.width() / 2 || window.y() > workspace.height() / 2)
        window.move(0, 0);
    // Room is what lies right of and below the window's corner.
    const QSize room = workspace - QSize(window.x(), window.y());
    const QSize chrome = window.chrome_size();
    const tdocument& doc = window.document();
    window.set_zoom(
        zoom_to_fit(doc.width(), doc.height(), room.width() - chrome.width(), room.height() - chrome.height()));
    // The size is the zoomed image plus the chrome, capped by the room but never below the
    // window's minimum.
    window.resize((window.zoomed_client_size() + chrome).boundedTo(room).expandedTo(window.minimumSizeHint()));
}

// The window is shown before fit_into_workspace, since its chrome size is known only then.
// Recording the initial state and clearing modified means a fresh window is not yet treated as
// changed.
image_window* tmain_window::add_image_window(tdocument doc)
{
    auto* window = new image_window(std::move(doc));
    connect_tools(window);
    mdi_area_->addSubWindow(window);
    window->show();
    window->set_rulers_visible(actions_.at("Showruler1Click")->isChecked());
    fit_into_workspace(*window);
    window->record(translate("@ch_initial_state"));
    window->document().modified = 0;
    connect(window, &image_window::zoom_changed, this, &tmain_window::refresh_command_states);
    connect(window, &image_window::layers_changed, this, [this, window] {
        if (window == active_image())
            layers_palette_->show_image(window);
        refresh_command_states();
    });
    connect(window, &image_window::history_changed, this, [this, window] {
        if (window == active_image()) {
            history_palette_->show_history(window);
            layers_palette_->show_image(window);
        }
        refresh_command_states();
    });
    // Queued, so the palette and command states run after the destroyed window has left the
    // workspace.
    connect(
        window, &QObject::destroyed, this,
        [this] {
            layers_palette_->show_image(active_image());
            refresh_command_states();
        },
        Qt::QueuedConnection);
    refresh_command_states();
    return window;
}

void tmain_window::new_image()
{
    new_image_dialog dialog(new_image_counter_, logicalDpiX(), clipboard_picture_size(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The counter advances only when a new image is accepted.
    ++new_image_counter_;
    const tnew_image_request request = dialog.request();
    TColor fill = 0x00FFFFFF;
    // The fill is white, the stored background colour, or the dialog's custom colour.
    if (request.fill == tnew_image_fill::background_colour)
        fill = TColor(read_int("colors", "background", 0x00FFFFFF));
    else if (request.fill == tnew_image_fill::custom)
        fill = request.custom_colour;
    // Both a velmora_error and a failed allocation show the same memory warning.
    try {
        create_image(request.name, request.width, request.height, fill, request.pixels_per_inch);
    } catch (const velmora_error&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
}

void tmain_window::open_files(const QStringList& files)
{
    // Before the first show, files are queued and showEvent opens them.
    if (!shown_) {
        pending_files_ << files;
        return;
    }
    for (const QString& file : files)
        open_file(file);
}

image_window* tmain_window::open_file(const QString& file_name)
{
    const QString path = QFileInfo(file_name).absoluteFilePath();
    // A path already open, compared without case, activates its window with a notice instead of
    // opening a second copy.
    for (image_window* window : image_windows())
        if (QString::fromStdString(window->document().file_name).compare(path, Qt::CaseInsensitive) == 0) {
            QMessageBox::information(
                this, catalogue_text("@ch_information"),
                QString::fromStdString(fill_placeholders(translate("@ch_file_already_opened"),
                                                         {QFileInfo(path).fileName().toStdString()})));
            mdi_area_->setActiveSubWindow(window);
            return window;
        }
    try {
        // Asked before loading and outside the busy cursor, since it may show a question.
        const topen_as as = ask_layers_or_picture(this, path);
        tload_report damage;
        image_window* window = nullptr;
        {
            const tbusy_cursor busy;
            tload_options options;
            options.jpeg_smoothing = read_bool("jpeg", "lissage", true);
            options.report = &damage;
            window = add_image_window(open_document_file(path.toStdString(), options, as));
        }
        add_recent_file(path.toStdString());
        write_string("open", "dir", QFileInfo(path).absolutePath().toStdString());
        // A partly damaged file still opens, and a warning names the missing parts from the load
        // report.
        if (!damage.missing.empty())
            QMessageBox::warning(
                this, catalogue_text("@ch_warning"),
                QString::fromStdString(fill_placeholders(translate("@ch_file_damaged"),
                                                         {QFileInfo(path).fileName().toStdString(), damage.missing})));
        return window;
    } catch (const memory_limit_error& error) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), QString::fromStdString(error.message()));
    } catch (const velmora_error& error) {
        QString message = catalogue_text(error.key());
        // This message is filled with the file's extension in upper case, for example ".PSD".
        if (error.key() == "@ch_could_not_parse_the_file")
            message = QString::fromStdString(
                fill_placeholders(translate(error.key()), {"." + QFileInfo(path).suffix().toUpper().toStdString()}));
        QMessageBox::warning(this, catalogue_text("@ch_warning"), message);
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
    return nullptr;
}

void tmain_window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The startup work runs on the first show only.
    if (shown_)
        return;
    shown_ = true;
    // Once the window is up and idle, the files that waited for it.
    QTimer::singleShot(0, this, [this] { open_files(std::exchange(pending_files_, {})); });
    // The startup tip also waits until the window is up.
    QTimer::singleShot(0, help_menu_, &thelp_menu::show_tip_at_startup);
}

void tmain_window::full_screen()
{
    const image_window* image = active_image();
    if (!image)
        return;
    const QRect screen = this->screen()->geometry();
    Tfbitmap flat = flatten_image(image->document());
    // Larger than the screen: the longer side fits it, the other follows.
    if (flat.width() > screen.width() || flat.height() > screen.height()) {
        // The smaller ratio fits both sides. A 4000×2000 image on a 1920×1080 screen gives
        // min(0.48, 0.54) = 0.48, which is 1920×960.
        const double scale = std::min(double(screen.width()) / flat.width(), double(screen.height()) / flat.height());
        // max(1, …) keeps at least one pixel on each side for very thin images.
        Tfbitmap fitted(std::max(1, int(round_half_even(flat.width() * scale))),
                        std::max(1, int(round_half_even(flat.height() * scale))));
        resample(flat, fitted, tresample_filter::mitchell);
        flat = std::move(fitted);
    }
    const trgb background = split_color(TColor(read_int("colors", "background", 0x00FFFFFF)));
    auto* view = new tfull_screen_view(
        QImage(flat.bits(), flat.width(), flat.height(), qsizetype(flat.stride()), QImage::Format_RGB32).copy(),
        QColor(background.red, background.green, background.blue));
    view->showFullScreen();
}

void tmain_window::open_files_dialog()
{
    // Starts in the folder of the last file opened.
    open_dialog dialog(this, QString::fromStdString(read_string("open", "dir", "")),
                       QString::fromStdString(open_dialog_filter()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const QString& file : dialog.selectedFiles())
        open_file(file);
}

void tmain_window::save()
{
    if (image_window* image = active_image())
        save_image(*image);
}

void tmain_window::save_as()
{
    if (image_window* image = active_image())
        save_image_as(*image);
}

bool tmain_window::save_image(image_window& image)
{
    if (!transform_guard())
        return false;
    tdocument& doc = image.document();
    // A document never saved goes to Save As.
    if (!doc.saved_once)
        return save_image_as(image);
    const bool done = save_document(image, QString::fromStdString(doc.file_name), false, this);
    // If the write fails, saved_once becomes false, so the next Save asks for a name.
    doc.saved_once = done;
    refresh_command_states();
    return done;
}

bool tmain_window::save_image_as(image_window& image)
{
    const QString file = ask_save_file(image.document(), catalogue_text("@ch_save_as"),
                                       QString::fromStdString(save_dialog_filter()), this);
    // An empty name means the dialog was cancelled.
    return !file.isEmpty() && save_image_to(image, file, true);
}

void tmain_window::save_for_web()
{
    image_window* image = active_image();
    if (!image)
        return;
    web_optimiser optimiser(image->document(), this);
    if (optimiser.exec() == QDialog::Accepted)
        save_image_to(*image, optimiser.chosen_file(), false);
}

// On success, the file becomes the document's name and its caption, enters the recent files, and
// its folder is stored. Save As passes interactive as true and Save for Web as false.
bool tmain_window::save_image_to(image_window& image, const QString& file, bool interactive)
{
    if (!save_document(image, file, interactive, this)) {
        refresh_command_states();
        return false;
    }
    tdocument& doc = image.document();
    add_recent_file(file.toStdString());
    doc.file_name = file.toStdString();
    doc.saved_once = 1;
    image.setWindowTitle(image.caption());
    write_string("save as", "last", QFileInfo(file).absolutePath().toStdString());
    refresh_command_states();
    return true;
}

tfilter_host tmain_window::filter_host(image_window* image) const
{
    // The host's callbacks capture the window pointer, so a host must not outlive its window.
    // Filters also get the current foreground and background.
    return {image->document(), [image] { image->recomposite_all(); },
            [image](const std::string& label) { image->record(label); }, tool_editor_.state.foreground,
            tool_editor_.state.background};
}

void tmain_window::run_filter(std::string_view handler)
{
    if (!transform_guard())
        return;
    image_window* image = active_image();
    if (!image)
        return;
    run_filter_command(this, handler, filter_host(image));
    refresh_command_states();
}

void tmain_window::run_plugin_filter(const tplugin_entry& entry)
{
    // Handles pending events before the guard's question and the plug-in run.
    QApplication::processEvents();
    if (!transform_guard())
        return;
    image_window* image = active_image();
    if (!image)
        return;
    run_plugin_entry(this, entry, filter_host(image));
    refresh_command_states();
}

void tmain_window::run_menu_command(const tcommand& command)
{
    if (!transform_guard())
        return;
    image_window* image = active_image();
    if (!image)
        return;
    using tcollector = bool (tmain_window::*)(image_window&, tcommand_args&);
    // Commands that need input run a collector first. A false return, from a cancelled dialog or a
    // refusal, stops the command. Other commands run with their name alone.
    static const std::map<std::string_view, tcollector> collectors = {
        {"NewLayer1Click", &tmain_window::collect_new_layer},
        {"LayerOptions1Click", &tmain_window::collect_layer_options},
        {"ToolbarButton9711Click", &tmain_window::confirm_delete_layer},
        {"RemoveLayerMask2Click", &tmain_window::collect_remove_mask},
        {"Loadtheselection1Click", &tmain_window::collect_load_selection},
        {"Fill1Click", &tmain_window::collect_fill},
        {"N1Delete1Click", &tmain_window::collect_background_colour},
        {"Libre1Click", &tmain_window::collect_rotation},
        {"Other1Click", &tmain_window::collect_rotation},
        {"Taille1Click", &tmain_window::collect_size},
        {"Crop1Click", &tmain_window::confirm_crop},
    };
    // The command name goes into the arguments first. Collectors that replace args take it back
    // through command_name().
    tcommand_args args{std::string(command_name(command))};
    if (const auto collector = collectors.find(command.handler);
        collector != collectors.end() && !(this->*collector->second)(*image, args))
        return;
    run_document_command(*image, command, args, this);
    layers_palette_->rebuild_layers_palette();
    refresh_command_states();
}

bool tmain_window::collect_new_layer(image_window& image, tcommand_args& args)
{
    // The layer's name, opacity and blend mode go to the command as text.
    new_layer_dialog dialog(&image, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    args.set("name", dialog.name().toStdString());
    args.set("opacity", std::to_string(dialog.opacity()));
    args.set("blend", std::to_string(dialog.blend_mode()));
    return true;
}

bool tmain_window::collect_layer_options(image_window& image, tcommand_args& args)
{
    layer_options_dialog dialog(&image, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The layer shows the values already; the command keeps them.
    args = dialog.values();
    return true;
}

bool tmain_window::confirm_delete_layer(image_window& image, tcommand_args&)
{
    const std::string question =
        fill_placeholders(translate("@ch_sure_suppr_layer"), {image.document().current_layer_record().name});
    // Only Yes deletes the layer. No and Cancel both stop the command.
    return QMessageBox::question(this, catalogue_text("@ch_warning"), QString::fromStdString(question),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) == QMessageBox::Yes;
}

bool tmain_window::collect_remove_mask(image_window&, tcommand_args& args)
{
    const auto answer =
        QMessageBox::question(this, catalogue_text("@ch_warning"), catalogue_text("@ch_apply_layermask"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return false;
    // Sets apply to 1 for Yes and 0 for No.
    args.set("apply", answer == QMessageBox::Yes ? "1" : "0");
    return true;
}

bool tmain_window::collect_load_selection(image_window& image, tcommand_args& args)
{
    load_selection_dialog dialog(image.document(), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog counts from 0 and the command from 1, so the first saved selection is index 1.
    args.set("index", std::to_string(dialog.chosen_index() + 1));
    args.set("operation", std::to_string(int(dialog.operation())));
    return true;
}

bool tmain_window::collect_fill(image_window& image, tcommand_args& args)
{
    fill_dialog dialog(read_fill_preferences(), image.document().mask_editing, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const tfill_dialog_values values = dialog.values();
    // The dialog's choices are kept for the next time.
    store_fill_preferences(values);
    // fill_colour chooses from the dialog values and the current colours. The command receives the
    // result as hex text.
    args.set("colour", hex_colour(fill_colour(values, {tool_editor_.state.foreground, tool_editor_.state.background})));
    args.set("opacity", std::to_string(values.opacity));
    return true;
}

bool tmain_window::collect_background_colour(image_window&, tcommand_args& args)
{
    // This command receives the current background colour as hex text.
    args.set("colour", hex_colour(tool_editor_.state.background));
    return true;
}

void tmain_window::export_active(std::string_view title_key, const QString& filter, tpicture_encoder encode)
{
    if (const image_window* image = active_image())
        export_picture(*image, title_key, filter, encode, this);
}

void tmain_window::show_image_properties()
{
    const image_window* image = active_image();
    if (!image)
        return;
    // The status text shows while the dialog gathers its data in its constructor, and is cleared
    // before the dialog opens.
    show_text(translate("@ch_retreaving_image_info"));
    image_properties_dialog dialog(image->document(), this);
    show_text({});
    dialog.exec();
}

void tmain_window::copy(bool merged)
{
    if (!transform_guard())
        return;
    image_window* image = active_image();
    std::optional<Tfbitmap> picture;
    // The picture is set inside the lambda. The clipboard is written only when change_document
    // returns true.
    if (image && change_document(*image, {}, this, [&](tdocument& doc) {
            picture = merged ? copy_merged_pixels(doc) : copy_pixels(doc);
        }))
        write_clipboard_image(std::move(*picture));
}

void tmain_window::cut()
{
    if (!transform_guard())
        return;
    image_window* image = active_image();
    std::optional<Tfbitmap> picture;
    // The background colour is read before the document changes, for the area cut_pixels leaves
    // behind.
    const TColor background = tool_editor_.state.background;
    if (image &&
        change_document(*image, "@ch_cut", this, [&](tdocument& doc) { picture = cut_pixels(doc, background); }))
        write_clipboard_image(std::move(*picture));
    refresh_command_states();
}

void tmain_window::paste(bool in_selection)
{
    if (!transform_guard())
        return;
    image_window* image = active_image();
    if (!image)
        return;
    const std::optional<Tfbitmap> picture = read_clipboard_image(this);
    if (!picture)
        return;
    // While a mask is edited, a plain paste uses the mask label. Paste into a selection always
    // uses the new-layer label.
    const std::string_view label =
        image->document().mask_editing && !in_selection ? "@ch_paste_in_mask" : "@ch_paste_as_new_layer";
    change_document(*image, label, this, [&](tdocument& doc) {
        const std::string name = translate("@ch_bm_from_clipbrd");
        if (in_selection)
            paste_in_selection(doc, *picture, name);
        else
            paste_as_new_layer(doc, *picture, name);
    });
    // The layers palette is rebuilt, since the paste can add a layer.
    layers_palette_->rebuild_layers_palette();
    refresh_command_states();
}

void tmain_window::paste_as_new_image()
{
    const std::optional<Tfbitmap> picture = read_clipboard_image(this);
    if (!picture)
        return;
    const tbusy_cursor busy;
    try {
        add_image_window(document_from_picture(*picture, translate("@ch_new_image"), translate("@ch_background")));
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
}

// A scanned picture opens untitled and changed, so that Save asks for a name.
void tmain_window::acquire_image()
{
    const std::optional<Tfbitmap> picture = acquire_scanned_picture(this);
    if (!picture)
        return;
    const tbusy_cursor busy;
    try {
        image_window* window = add_image_window(
            document_from_picture(*picture, translate("@ch_scanned_image"), translate("@ch_background")));
        // Untitled and marked changed after add_image_window cleared the flag.
        window->document().saved_once = 0;
        window->document().modified = 1;
        refresh_command_states();
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_no_mem"));
    }
}

void tmain_window::print_active()
{
    image_window* image = active_image();
    if (!image)
        return;
    // One printer is kept across prints, created on first use, so its settings carry over.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>();
    print_document(image->document(), *printer_, this);
}

bool tmain_window::collect_rotation(image_window&, tcommand_args& args)
{
    rotate_dialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    args = dialog.values(args.command_name());
    return true;
}

bool tmain_window::collect_size(image_window& image, tcommand_args& args)
{
    resize_dialog dialog(image.document().width(), image.document().height(), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    args = dialog.values(args.command_name());
    return true;
}

bool tmain_window::confirm_crop(image_window& image, tcommand_args&)
{
    // A rectangular selection crops without asking.
    if (selection_is_rectangle(image.document()))
        return true;
    // The crop frame shows during the question and is removed whatever the answer.
    image.show_frame(crop_rectangle(image.document()));
    QMessageBox question(QMessageBox::Information, catalogue_text("@ch_information"),
                         catalogue_text("@ch_crop_not_rectangle"), QMessageBox::Ok | QMessageBox::Cancel, this);
    const bool crop = question.exec() == QMessageBox::Ok;
    image.show_frame(std::nullopt);
    return crop;
}

void tmain_window::toggle_selection_visibility()
{
    // Hidden ants are erased by recompositing; shown ones return at the next tick.
    if (image_window* image = active_image(); image && actions_.at("Hideshow1Click")->isChecked())
        image->recomposite_all();
}

void tmain_window::undo()
{
    // Uses the same test as command_state, so a shortcut cannot undo past the history.
    if (image_window* image = active_image(); image && image->history().can_undo(image->document()))
        image->undo();
}

void tmain_window::redo()
{
    if (image_window* image = active_image(); image && image->history().can_redo(image->document()))
        image->redo();
}

void tmain_window::show_history_dialog()
{
    if (image_window* image = active_image()) {
        history_dialog dialog(image, this);
        dialog.exec();
    }
}

void tmain_window::fill_reopen_menu()
{
    QMenu* reopen = menus_.at("N1");
    // The menu is rebuilt from the recent files each time it opens.
    reopen->clear();
    for (const trecent_file& recent : list_recent_files()) {
        const QString path = QString::fromStdString(recent.path);
        reopen->addAction(QString::fromStdString(recent.caption), this, [this, path] {
            // A recent file that no longer exists gives a warning instead of an open attempt.
            if (!QFileInfo::exists(path)) {
                QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_file_unavailable"));
                return;
            }
            open_file(path);
        });
    }
}

void tmain_window::add_program_fonts()
{
    if (!read_bool("fonts", "use_designer_fonts", false))
        return;
    // The fonts shipped beside the program, then the user's own.
    const QStringList folders = {QCoreApplication::applicationDirPath() + "/fonts",
                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/fonts"};
    for (const QString& folder : folders)
        for (const QFileInfo& file : QDir(folder).entryInfoList({"*.ttf"}, QDir::Files)) {
            const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
            if (id < 0)
                return; // the rest are skipped after the first that fails
            // The ids are kept so that closeEvent can remove the fonts again.
            added_fonts_ << id;
        }
}

void tmain_window::close_window()
{
    if (QMdiSubWindow* window = mdi_area_->activeSubWindow())
        window->close();
}

void tmain_window::close_all_windows()
{
    // Closes the active window until none is left or a close was refused.
    for (;;) {
        QMdiSubWindow* window = mdi_area_->activeSubWindow();
        if (!window)
            break;
        const auto before = mdi_area_->subWindowList().size();
        window->close();
        // A closed window leaves the list only after its deferred delete runs. Flushing it here
        // lets the size check see the close.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A list that did not shrink means the close was refused, for example when the user
        // cancels saving.
        if (mdi_area_->subWindowList().size() >= before)
            break;
    }
    refresh_command_states();
}

void tmain_window::exit_program()
{
    close();
}

void tmain_window::toggle_palette(std::string_view name)
{
    QDockWidget* dock = palettes_.at(std::string(name));
    // The dock's visibility change also updates the toggle, and refresh_command_states does so at
    // once.
    dock->setVisible(!dock->isVisible());
    refresh_command_states();
}

void tmain_window::zoom_in()
{
    // set_zoom receives the next zoom index. Any limit on it is set_zoom's.
    if (image_window* window = active_image())
        window->set_zoom(window->document().zoom_index + 1);
}

void tmain_window::zoom_out()
{
    if (image_window* window = active_image())
        window->set_zoom(window->document().zoom_index - 1);
}

void tmain_window::view_at_100()
{
    if (image_window* window = active_image())
        window->set_zoom(zoom_index_100);
}

void tmain_window::toggle_rulers()
{
    // When triggered, the checkable action already holds its new state, which every window
    // follows.
    const bool visible = actions_.at("Showruler1Click")->isChecked();
    for (image_window* window : image_windows())
        window->set_rulers_visible(visible);
}

void tmain_window::show_preferences(int page)
{
    open_preferences(this, page, [this](preferences_dialog& dialog) {
        // Emptying the undo stacks is offered only while image windows are open.
        if (!image_windows().isEmpty())
            dialog.set_empty_undo_handler([this, &dialog] { empty_undo_stacks(&dialog); });
        dialog.set_reset_toolbars_handler([this] { place_palettes_at_defaults(); });
        // An image whose changes were not recorded and now are starts its
        // history from its present state, so that its next change can be undone.
        QList<image_window*> unrecorded;
        for (image_window* window : image_windows())
            if (!window->recording())
                unrecorded << window;
        // The list was taken when the dialog opened, so only windows that started recording
        // through the dialog get a new initial entry.
        connect(&dialog, &preferences_dialog::preferences_applied, this, [this, unrecorded] {
            for (image_window* window : unrecorded)
                if (window->recording())
                    window->record(translate("@ch_initial_state"));
            history_palette_->show_history(active_image());
            read_brush_cursor_modes();
            show_toolbar_background();
            for (image_window* window : image_windows())
                window->set_rulers_visible(window->rulers_visible());
        });
    });
}

void tmain_window::empty_undo_stacks(preferences_dialog* dialog)
{
    const auto answer =
        QMessageBox::question(dialog, catalogue_text("@ch_warning"), catalogue_text("@ch_empty_undo_redo_stack"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Only Yes clears the histories.
    if (answer != QMessageBox::Yes)
        return;
    for (image_window* window : image_windows()) {
        window->history().clear_history();
        // Emitting history_changed makes the history palette and the command states follow the
        // cleared histories.
        emit window->history_changed();
    }
    // The button has done its work; it disables itself once its click returns.
    QTimer::singleShot(0, dialog, [dialog] { dialog->set_empty_undo_handler({}); });
}

void tmain_window::closeEvent(QCloseEvent* event)
{
    // Every window asks to save first. If one is refused, the close is ignored and the program
    // stays open.
    close_all_windows();
    if (!mdi_area_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    // Settings are written only when the program really closes: rulers, palettes, then colours and
    // tool.
    write_bool("rulers", "visible", actions_.at("Showruler1Click")->isChecked());
    store_palettes();
    store_tool_state();
    // Removes the fonts that add_program_fonts registered and empties the list.
    for (const int font : std::exchange(added_fonts_, {}))
        QFontDatabase::removeApplicationFont(font);
    QMainWindow::closeEvent(event);
}

} // namespace velmora
