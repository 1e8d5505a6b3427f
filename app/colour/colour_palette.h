#pragma once

#include "core/colour/colour_chooser.h"
#include "core/colour/swatch_palette.h"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace velmora {

class ttool_editor;
class tpicture_view;
class tswatch_grid;

// The Color palette (toolbar_color): five mode buttons, three edit boxes with
// their labels, the preview of the foreground colour, and the mode's
// pictures: the slider strips, the hue column with the triangle, or the
// swatch grid with its menu. What it chooses becomes the tool editor's
// foreground colour.
class tcolour_palette : public QWidget {
    Q_OBJECT

public:
    tcolour_palette(ttool_editor& editor, QWidget* parent = nullptr);

    tchooser_mode mode() const { return chooser_.mode(); }
    void set_mode(tchooser_mode mode);
    // "Color:" and the mode's name.
    QString caption() const;
    // Shows the editor's foreground colour in the boxes (sync_chooser).
    void show_foreground();

    // Mask editing paints in greys: the palette keeps its mode and the
    // colours aside, turns both colours grey and offers greyscale only, until
    // restore_colour_mode brings them back.
    void grey_colour_mode();
    void restore_colour_mode();
    bool in_grey_colour_mode() const { return kept_.has_value(); }
    // What the user chose, not the greys of mask editing: what is stored.
    tchooser_mode user_mode() const;
    std::array<TColor, 2> user_colours() const;

    const tswatch_palette& swatches() const { return swatches_; }
    // Loads or saves the swatches (the menu's dialogs end here); a file that
    // cannot be read is reported and the palette stays as it was.
    void load_swatches(const QString& file);
    void save_swatches(const QString& file);
    void reset_swatches();

signals:
    // The foreground colour changed here: previews follow.
    void foreground_changed();
    void caption_changed();

private:
    void build_header();
    void build_boxes();
    void build_pictures();
    void box_edited(std::size_t index);
    // The new foreground from the chooser, shown everywhere.
    void take(TColor colour);
    void show_chooser();
    void swatch_chosen(TColor colour);

    ttool_editor& editor_;
    tcolour_chooser chooser_;
    tswatch_palette swatches_;
    struct tkept {
        tchooser_mode mode;
        TColor foreground;
        TColor background;
    };
    std::optional<tkept> kept_;
    std::array<QToolButton*, 5> mode_buttons_{}; // by mode id - 1
    std::array<QLabel*, 3> labels_{};
    std::array<QLineEdit*, 3> boxes_{};
    std::array<tpicture_view*, 3> strips_{};
    QWidget* box_column_ = nullptr;
    QWidget* preview_ = nullptr;
    QStackedWidget* pictures_ = nullptr;
    tpicture_view* hue_column_ = nullptr;
    tpicture_view* triangle_ = nullptr;
    tswatch_grid* grid_ = nullptr;
    QMenu* swatch_menu_ = nullptr;
};

// The two colour swatches of the tool palette (foreground, background) and
// the swap arrow between them (echange).
class tcolour_swatches : public QWidget {
    Q_OBJECT

public:
    tcolour_swatches(ttool_editor& editor, QWidget* parent = nullptr);
    // Shows the editor's colours.
    void show_colours();

signals:
    void foreground_chosen();
    void background_chosen();
    void swapped();

private:
    ttool_editor& editor_;
    QToolButton* foreground_ = nullptr;
    QToolButton* background_ = nullptr;
};

} // namespace velmora
