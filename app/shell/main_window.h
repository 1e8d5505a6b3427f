#pragma once

#include "app/formats/save_document.h"
#include "core/commands/command_table.h"
#include "core/document/document.h"
#include "core/selection/selection.h"
#include "core/shell/progress.h"
#include "core/tools/tool_editor.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string_view>

class QDockWidget;
class QLabel;
class QLocalServer;
class QMdiArea;
class QMenu;
class QPrinter;
class QProgressBar;

namespace velmora {

struct tfilter_host;
struct tplugin_entry;

class image_window;
class tcolour_palette;
class tcolour_swatches;
class text_dialog;
class preferences_dialog;
class tfull_screen_view;
class thelp_menu;
class thistory_palette;
class tlayers_palette;
class ttool_options;
class ttool_palette;

// The editor's frame: the menu bar built from the command table, the image
// windows in an MDI area, the five palettes and the status bar.
class tmain_window : public QMainWindow, private tprogress_view {
    Q_OBJECT

public:
    explicit tmain_window(QWidget* parent = nullptr);
    ~tmain_window() override;

    QMdiArea* mdi_area() const { return mdi_area_; }
    image_window* active_image() const;
    QList<image_window*> image_windows() const;
    QAction* command_action(std::string_view handler) const;
    QDockWidget* palette(std::string_view name) const;
    tlayers_palette* layers_palette() const { return layers_palette_; }
    tcolour_palette* colour_palette() const { return colour_palette_; }
    ttool_palette* tool_palette() const { return tool_palette_; }
    ttool_editor& tool_editor() { return tool_editor_; }

    // Makes `id` the current tool: its buttons, option panels and caption.
    void choose_tool(std::uint8_t id);
    // Asks whether to apply a transformation in progress (Yes applies, No
    // cancels); false when the user cancels and the caller must not go on.
    bool transform_guard();
    // Applies or cancels the transformation in progress, then restores the
    // tool that was current before it.
    void end_transform(bool apply);
    // The transformation mode changed: the one in progress is drawn again.
    void rerender_transform();
    // The image window whose document is being transformed, or none.
    image_window* transformed_image() const;

    // What the enabled-when rules see now.
    tcommand_state command_state() const;
    // Enables and checks every menu command as the rules and palettes say.
    void refresh_command_states();

    // Creates an image window for a new document filled with `fill` (what
    // File > New does after its dialog); returns it.
    image_window* create_image(const std::string& name, std::int32_t width, std::int32_t height, TColor fill,
                               double pixels_per_inch);

    // Opens files named on the command line or handed over by another start
    // of the program: at once when the window is showing, otherwise once it is.
    void open_files(const QStringList& files);
    // Opens one file in a new image window, or activates the window that
    // already shows it; reports failures in a message box.
    image_window* open_file(const QString& file_name);

public slots:
    // The editor's own commands, which act on windows, files and history.
    void new_image();
    void open_files_dialog();
    void save();
    void save_as();
    void save_for_web();
    void toggle_selection_visibility();
    void undo();
    void redo();
    void show_history_dialog();
    void close_window();
    void close_all_windows();
    void exit_program();
    void zoom_in();
    void zoom_out();
    void view_at_100();
    void toggle_rulers();
    void full_screen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The path panel's buttons act on the active image's path.
    void connect_path_buttons();
    void build_menus();
    // A document command, one of the editor's own, or a filter.
    bool command_built(const tcommand& command) const;
    void build_palettes();
    void fill_tool_palette(QWidget* palette);
    // The main toolbar's background as the preferences say: none, the
    // classic shading, or the user's picture tiled.
    void show_toolbar_background();
    // The tools' state at start-up and closing: the last tool, the colours,
    // the brush cursor modes.
    void restore_tool_state();
    void store_tool_state() const;
    void follow_mask_editing();
    void show_colours();
    void read_brush_cursor_modes();
    void connect_tools(image_window* window);
    void build_status_bar();
    void restore_palettes();
    void place_palettes_at_defaults();
    void store_palettes() const;
    image_window* add_image_window(tdocument document);
    void fit_into_workspace(image_window& window);
    void toggle_palette(std::string_view name);
    void fill_reopen_menu();
    void show_captions(const tcommand_state& state);
    // Writes the image's document as a .vlm file, asking for the format's
    // options first when `ask_options`; false when cancelled or failed.
    // Save and Save As on one image window; true when the file was written.
    bool save_image(image_window& image);
    bool save_image_as(image_window& image);
    // Saves to `file` (asking the format's options when `interactive`); when
    // done the image is that file's: recent files, name, caption, folder.
    bool save_image_to(image_window& image, const QString& file, bool interactive);
    void add_program_fonts();
    void show_preferences(int page);
    // A Filter or Image > Adjust command, through the filter registry.
    void run_filter(std::string_view handler);
    tfilter_host filter_host(image_window* image) const;
    // A plug-in entry of the Filter menu, through the bridge.
    void run_plugin_filter(const tplugin_entry& entry);
    // A document command of the table on the active image, after the dialog
    // or question that collects its parameters, if it has one.
    void run_menu_command(const tcommand& command);
    // What a command's dialog or question collects; false when cancelled.
    bool collect_new_layer(image_window& image, tcommand_args& args);
    bool collect_layer_options(image_window& image, tcommand_args& args);
    bool confirm_delete_layer(image_window& image, tcommand_args& args);
    bool collect_remove_mask(image_window& image, tcommand_args& args);
    bool collect_load_selection(image_window& image, tcommand_args& args);
    bool collect_fill(image_window& image, tcommand_args& args);
    bool collect_background_colour(image_window& image, tcommand_args& args);
    void show_image_properties();
    // File > Export's three commands on the active image.
    void export_active(std::string_view title_key, const QString& filter, tpicture_encoder encode);
    void copy(bool merged);
    void cut();
    // Paste As New Layer, or Paste in Selection.
    void paste(bool in_selection);
    void paste_as_new_image();
    void acquire_image();
    void print_active();
    bool collect_rotation(image_window& image, tcommand_args& args);
    bool collect_size(image_window& image, tcommand_args& args);
    bool confirm_crop(image_window& image, tcommand_args& args);
    void empty_undo_stacks(preferences_dialog* dialog);
    // The text window over `image`, at the text tools' last click or for its
    // current text layer; the move tool is current while it is open.
    void open_text_window(image_window& image, bool edit_existing);

    // tprogress_view, on the status bar
    void show_text(const std::string& text) override;
    void show_gauge(gauge_style style, int position) override;
    void pump() override;

    QMdiArea* mdi_area_ = nullptr;
    // The editor's own commands by handler; a row of the table not here, not
    // a document command and not a filter is not built yet and stays disabled.
    std::map<std::string_view, std::function<void()>> window_commands_;
    std::map<std::string, QAction*, std::less<>> actions_; // by handler
    std::map<std::string, QMenu*, std::less<>> menus_;     // by component
    std::map<std::string, QDockWidget*, std::less<>> palettes_;
    QLabel* status_text_ = nullptr;
    QWidget* full_screen_button_ = nullptr;
    thistory_palette* history_palette_ = nullptr;
    tlayers_palette* layers_palette_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    ttool_editor tool_editor_;
    tcolour_palette* colour_palette_ = nullptr;
    tcolour_swatches* colour_swatches_ = nullptr;
    ttool_palette* tool_palette_ = nullptr;
    ttool_options* tool_options_ = nullptr;
    thelp_menu* help_menu_ = nullptr;
    int new_image_counter_ = 1;
    bool shown_ = false;
    bool clipboard_picture_ = false; // the clipboard holds a picture to paste
    QList<int> added_fonts_;
    QStringList pending_files_;
    QTimer ants_timer_;
    std::unique_ptr<QPrinter> printer_; // page setup holds from one print to the next
    QPointer<text_dialog> text_dialog_; // the one text window, while it is open
};

} // namespace velmora
