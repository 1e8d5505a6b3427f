/*
 * Builds the tool options strip: a shared brush panel plus one panel per tool, each kept hidden
 * until its tool is chosen. Most controls write straight into fields of the editor's state, and
 * some also save preferences (line, frames, flood fill, magic wand, transform mode) on every
 * change. The constructor builds every panel once. show_current_tool then shows the panel whose
 * object name equals the current tool's info, and refreshes the brush sliders, previews and
 * tool-dependent captions. Actions the widget cannot carry out itself (applying a transform, path
 * operations, listing history states) leave as signals. Values shown from code are set under
 * QSignalBlocker so that showing them does not feed back into the editor.
 */
#include "app/tools/tool_options.h"

#include "app/common/translation.h"
#include "app/tools/arrowhead_dialog.h"
#include "app/tools/navigator.h"
#include "core/document/rounding.h"
#include "core/shell/catalogue.h"
#include "core/tools/tool_editor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <tuple>
#include <utility>

namespace velmora {

namespace {

// Side of the square brush preview in pixels; draw_preview paints a bitmap of exactly this size
// into a label fixed to the same size.
constexpr int preview_side = 56;
// Size of the gradient preview bitmap and of its fixed label; show_gradient_preview draws its
// frame on the last row and column, width - 1 and height - 1.
constexpr int gradient_preview_width = 120;
constexpr int gradient_preview_height = 20;

// Sets the Qt object name and returns the same widget, so creating, naming and placing fit in one
// expression; add_panel keys its panels by these names.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(name);
    return widget;
}

// The range is set before the value, so the value is clamped into the intended range and not into
// QSpinBox's default 0..99.
QSpinBox* spin_edit(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* edit = named(new QSpinBox(parent), name);
    edit->setRange(minimum, maximum);
    edit->setValue(value);
    return edit;
}

QCheckBox* check_box(QWidget* parent, const char* name, const char* caption, bool checked)
{
    auto* box = named(new QCheckBox(caption, parent), name);
    box->setChecked(checked);
    return box;
}

// Horizontal slider with only its range set; callers set the value, and connect to it only after
// setting it.
QSlider* track_bar(QWidget* parent, const char* name, int minimum, int maximum)
{
    auto* slider = named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(minimum, maximum);
    return slider;
}

// The shape buttons' pictures: a filled disc or square.
QIcon shape_icon(tbrush_kind kind)
{
    // A 16x16 transparent pixmap; the shape is inset 2 px on every side, so it is 12 px across.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (kind == tbrush_kind::round)
        painter.drawEllipse(QRectF(2, 2, 12, 12));
    else
        painter.drawRect(QRectF(2, 2, 12, 12));
    return QIcon(pixmap);
}

// The panels' pictures, shown without their alpha.
QPixmap opaque_pixmap(const Tfbitmap& image)
{
    // The QImage wraps the bitmap's memory without copying it; copy() detaches it so the pixmap
    // owns its pixels once the Tfbitmap is gone, and Format_RGB32 ignores the alpha byte.
    return QPixmap::fromImage(
        QImage(image.bits(), image.width(), image.height(), qsizetype(image.stride()), QImage::Format_RGB32).copy());
}

// The opacity as its label shows it, in percent of 255.
QString opacity_percent(int opacity)
{
    // Example: 128 gives 128 / 255 * 100 = 50.196..., rounded to "50"; 255 gives "100" and 0 gives
    // "0".
    return QString::number(round_half_even((long double)opacity / 255 * 100));
}

// The selection panels' reminder of the combine keys.
void add_combine_hints(QWidget* panel, QBoxLayout* column, const char* add_name, const char* subtract_name)
{
    // Both hints are appended to the given column, in that order, with the given object names.
    column->addWidget(named(new QLabel("Press CTRL to add to selection", panel), add_name));
    column->addWidget(named(new QLabel("Press ALT to substract  from selection", panel), subtract_name));
}

} // namespace

// Panels are added to the vertical layout in the order built here, so this order is their stacking
// order. Every builder needs editor_ to be already bound.
ttool_options::ttool_options(ttool_editor& editor, QWidget* parent) : QWidget(parent), editor_(editor)
{
    setObjectName("tool_options");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    // The brush panel comes first; it sits above whichever tool panel is shown.
    build_brush_panel();
    // The panels of the tools that exist; the paintbrush's is empty for now.
    add_panel("options_panel_brushfade");
    build_move_panel();
    build_zoom_panel();
    build_pen_panel();
    build_picker_panel();
    build_flood_panel();
    build_gradient_panel();
    build_selection_panels();
    // The shapes' values are read once, with the window.
    load_shape_preferences(editor_.state);
    // The line and frame panels read their first values from editor_.state, so they must be built
    // after load_shape_preferences.
    build_line_panel();
    // Both frame panels share one builder; the tool id decides whether the panel edits the
    // rectangle's options or the ellipse's.
    build_frame_panel(tool_id::rectangle, "options_panel_carre", "SpinEdit6", "CheckBox3", "SpinEdit7",
                      "Press SHIFT to constraint to square.");
    build_frame_panel(tool_id::ellipse, "options_panel_circle", "SpinEdit8", "CheckBox14", "SpinEdit9",
                      "Press SHIFT to constraint to circle.");
    build_transform_panel();
    build_clone_panel();
    build_dodge_panel();
    build_history_brush_panel();
    build_deform_panel();
    build_path_panel();
    // The stretch keeps the panels packed at the top whatever the widget's height.
    column->addStretch();
    // Runs last, once every panel and member widget exists, to pick the visible panel and fill in
    // the brush values.
    show_current_tool();
}

// Creates a tool panel, adds it to this widget's layout, hides it and records it under its object
// name; show_current_tool shows only the recorded panel whose name matches the tool info.
QWidget* ttool_options::add_panel(const char* name)
{
    auto* panel = named(new QWidget(this), name);
    layout()->addWidget(panel);
    panel->hide();
    panels_.emplace(name, panel);
    return panel;
}

void ttool_options::build_brush_panel()
{
    // The brush panel is not recorded in panels_. Its visibility follows the tool info's
    // brush_panel flag, so it can show together with a tool's own panel.
    brush_panel_ = named(new QWidget(this), "Panel9");
    layout()->addWidget(brush_panel_);
    auto* grid = new QGridLayout(brush_panel_);
    grid->setContentsMargins(0, 0, 0, 0);
    size_ = track_bar(brush_panel_, "pensize", brush_size_min, brush_size_max);
    softness_ = track_bar(brush_panel_, "brushblur", 0, brush_softness_max);
    opacity_ = track_bar(brush_panel_, "TrackBar2", brush_opacity_min, brush_opacity_max);
    size_label_ = named(new QLabel(brush_panel_), "Label12");
    softness_label_ = named(new QLabel(brush_panel_), "Label13");
    opacity_label_ = named(new QLabel(brush_panel_), "Label14");
    // Each row is a caption's object name, its text, the slider and the label that shows the
    // slider's value; the rows take grid rows 0..2, columns 0..2.
    const std::tuple<const char*, const char*, QSlider*, QLabel*> rows[] = {
        {"size_caption", "Size:", size_, size_label_},
        {"softness_caption", "Softness:", softness_, softness_label_},
        {"opacity_caption", "Opacity:", opacity_, opacity_label_},
    };
    int row = 0;
    for (const auto& [name, caption, slider, value] : rows) {
        grid->addWidget(named(new QLabel(caption, brush_panel_), name), row, 0);
        grid->addWidget(slider, row, 1);
        value->setMinimumWidth(24);
        grid->addWidget(value, row, 2);
        // Any slider change goes to brush_edited, which sends all of the panel's brush values to
        // the editor at once.
        connect(slider, &QSlider::valueChanged, this, &ttool_options::brush_edited);
        ++row;
    }

    round_ = named(new QToolButton(brush_panel_), "FlatButton8");
    auto* square = named(new QToolButton(brush_panel_), "FlatButton7");
    // A QButtonGroup is exclusive by default, so only one of round and square is checked at a
    // time; round starts checked.
    auto* shapes = new QButtonGroup(brush_panel_);
    for (auto [button, kind] : {std::pair{round_, tbrush_kind::round}, std::pair{square, tbrush_kind::square}}) {
        button->setCheckable(true);
        button->setIcon(shape_icon(kind));
        shapes->addButton(button);
    }
    round_->setChecked(true);
    // buttonClicked carries the clicked button, but brush_edited takes no arguments and reads the
    // shape from round_ instead.
    connect(shapes, &QButtonGroup::buttonClicked, this, &ttool_options::brush_edited);
    // The spacing edit starts out showing 15. It is read only when editing finishes, through
    // spacing_edited.
    spacing_ = named(new QLineEdit("15", brush_panel_), "FlatEdit4");
    spacing_->setMaximumWidth(40);
    connect(spacing_, &QLineEdit::editingFinished, this, &ttool_options::spacing_edited);
    auto* shape_row = new QHBoxLayout;
    shape_row->addWidget(round_);
    shape_row->addWidget(square);
    shape_row->addWidget(named(new QLabel("Spacing:", brush_panel_), "spacing_caption"));
    shape_row->addWidget(spacing_);
    shape_row->addStretch();
    // row++ moves the preview row under the shape row; it spans all three columns.
    grid->addLayout(shape_row, row++, 0, 1, 3);

    preview_ = named(new QLabel(brush_panel_), "sizepreview");
    preview_->setFixedSize(preview_side, preview_side);
    ratio_ = named(new QLabel(brush_panel_), "Label38");
    auto* preview_row = new QHBoxLayout;
    preview_row->addWidget(preview_);
    preview_row->addWidget(ratio_);
    preview_row->addStretch();
    grid->addLayout(preview_row, row, 0, 1, 3);
}

void ttool_options::build_move_panel()
{
    // The move tool's panel holds only two wrapped notes and no controls.
    QWidget* panel = add_panel("options_panel_move");
    auto* notes = new QVBoxLayout(panel);
    notes->setContentsMargins(0, 0, 0, 0);
    for (const auto& [name, text] : {std::pair{"Label26", "Press CTRL to move only the selection."},
                                     std::pair{"Label56", "Select layers using CTRL+click to move a set of layers."}}) {
        auto* note = named(new QLabel(text, panel), name);
        note->setWordWrap(true);
        notes->addWidget(note);
    }
}

void ttool_options::build_pen_panel()
{
    // The pencil's opacity and antialiasing go straight into editor state; this panel saves no
    // preferences.
    QWidget* panel = add_panel("options_panel_pen");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    auto* opacity = named(new QSpinBox(panel), "SpinEdit5");
    opacity->setRange(1, 100);
    opacity->setValue(editor_.state.pencil.opacity);
    auto* antialiased = named(new QCheckBox("Anti-aliased", panel), "CheckBox1");
    antialiased->setChecked(editor_.state.pencil.antialiased);
    row->addWidget(named(new QLabel("Opacity:", panel), "pen_opacity_caption"));
    row->addWidget(opacity);
    row->addWidget(antialiased);
    row->addStretch();
    connect(opacity, &QSpinBox::valueChanged, this, [this](int value) { editor_.state.pencil.opacity = value; });
    connect(antialiased, &QCheckBox::toggled, this, [this](bool on) { editor_.state.pencil.antialiased = on; });
}

void ttool_options::build_line_panel()
{
    QWidget* panel = add_panel("options_panel_segment");
    // A reference into editor state; the spin boxes and check boxes take their first values from
    // it.
    tline_options& line = editor_.state.line;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* width = spin_edit(panel, "SpinEdit2", 1, 99, line.width);
    auto* opacity = spin_edit(panel, "SpinEdit3", 1, 100, line.opacity);
    auto* antialiased = check_box(panel, "CheckBox9", "Antialiased", line.antialiased);
    auto* start = check_box(panel, "CheckBox10", "Start", line.start_arrow);
    auto* end = check_box(panel, "CheckBox11", "End", line.end_arrow);
    auto* shape = named(new QPushButton("Shape...", panel), "SpeedButton1");
    grid->addWidget(named(new QLabel("Width:", panel), "segment_width_caption"), 0, 0);
    grid->addWidget(width, 0, 1);
    grid->addWidget(named(new QLabel("Opacity:", panel), "segment_opacity_caption"), 0, 2);
    grid->addWidget(opacity, 0, 3);
    grid->addWidget(antialiased, 0, 4);
    grid->addWidget(named(new QLabel("Arrow:", panel), "segment_arrow_caption"), 1, 0);
    grid->addWidget(start, 1, 1);
    grid->addWidget(end, 1, 2);
    grid->addWidget(shape, 1, 3);
    grid->addWidget(named(new QLabel("Press SHIFT to constraint to 0,45,90\u00b0.", panel), "segment_hint"), 2, 0, 1,
                    5);
    // Saves the whole line options. Each handler calls it after changing its field, so the saved
    // copy includes the new value.
    const auto store = [this] { store_line_preferences(editor_.state.line); };
    connect(width, &QSpinBox::valueChanged, this, [this, store](int value) {
        editor_.state.line.width = value;
        store();
    });
    connect(opacity, &QSpinBox::valueChanged, this, [this, store](int value) {
        editor_.state.line.opacity = value;
        store();
    });
    // Each check box is paired with a pointer to the bool member it controls, so one loop makes
    // three connections.
    for (auto [box, flag] : {std::pair{antialiased, &tline_options::antialiased},
                             std::pair{start, &tline_options::start_arrow}, std::pair{end, &tline_options::end_arrow}})
        connect(box, &QCheckBox::toggled, this, [this, store, flag = flag](bool on) {
            editor_.state.line.*flag = on;
            store();
        });
    connect(shape, &QPushButton::clicked, this, [this] {
        // A modal dialog receives the line options and the foreground colour; exec returns only
        // when it is closed.
        arrowhead_dialog dialog(editor_.state.line, editor_.state.foreground, this);
        dialog.exec();
    });
}

// The rectangle's and the ellipse's panel: the border size and its label
// hide while "Filled" is checked.
void ttool_options::build_frame_panel(std::uint8_t tool, const char* name, const char* opacity_name,
                                      const char* filled_name, const char* border_name, const char* hint)
{
    QWidget* panel = add_panel(name);
    // Any tool id other than rectangle picks the ellipse's options.
    tframe_options& options = tool == tool_id::rectangle ? editor_.state.rectangle : editor_.state.ellipse;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Opacity 1..100 and border 1..999, both starting from the stored frame options.
    auto* opacity = spin_edit(panel, opacity_name, 1, 100, options.opacity);
    auto* filled = check_box(panel, filled_name, "Filled", options.filled);
    auto* border = spin_edit(panel, border_name, 1, 999, options.border);
    auto* border_label = new QLabel("Border size: ", panel);
    // Object names are made from the panel name, for example "options_panel_carre_border_caption".
    border_label->setObjectName(QString(name) + "_border_caption");
    auto* opacity_label = new QLabel("Opacity:", panel);
    opacity_label->setObjectName(QString(name) + "_opacity_caption");
    auto* hint_label = new QLabel(hint, panel);
    hint_label->setObjectName(QString(name) + "_hint");
    grid->addWidget(opacity_label, 0, 0);
    grid->addWidget(opacity, 0, 1);
    grid->addWidget(filled, 0, 2);
    grid->addWidget(border_label, 1, 0);
    grid->addWidget(border, 1, 1);
    grid->addWidget(hint_label, 2, 0, 1, 3);
    // Border visibility is set from the state before the handlers are connected, so the panel
    // opens matching the stored filled flag.
    border->setVisible(!options.filled);
    border_label->setVisible(!options.filled);
    // options refers into editor state, and these lambdas write through that reference on every
    // change, then save the frame options under this tool's id.
    const auto store = [tool, &options] { store_frame_preferences(tool, options); };
    connect(opacity, &QSpinBox::valueChanged, this, [&options, store](int value) {
        options.opacity = value;
        store();
    });
    connect(border, &QSpinBox::valueChanged, this, [&options, store](int value) {
        options.border = value;
        store();
    });
    // Checking Filled hides the border size and its caption without changing the border value, so
    // unchecking shows the old size again.
    connect(filled, &QCheckBox::toggled, this, [&options, store, border, border_label](bool on) {
        options.filled = on;
        border->setVisible(!on);
        border_label->setVisible(!on);
        store();
    });
}

void ttool_options::build_picker_panel()
{
    QWidget* panel = add_panel("options_panel_picker");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    auto* result = named(new QGroupBox("Result", panel), "RadioGroup1");
    auto* choices = new QVBoxLayout(result);
    const std::pair<tpicker_mode, const char*> modes[] = {{tpicker_mode::point, "Point Sample"},
                                                          {tpicker_mode::average_3x3, "3 by 3 Average"},
                                                          {tpicker_mode::average_5x5, "5 by 5 Average"}};
    // Buttons are named from 1 upward: RadioGroup1Item1 to RadioGroup1Item3.
    int item = 1;
    for (const auto& [mode, caption] : modes) {
        auto* button = new QRadioButton(caption, result);
        button->setObjectName(QString("RadioGroup1Item%1").arg(item++));
        // Radio buttons that share a parent are auto-exclusive, so only the one matching the
        // stored mode stays checked.
        button->setChecked(mode == editor_.state.picker);
        choices->addWidget(button);
        // toggled fires for the button turning off as well as the one turning on; only the one
        // turning on writes, so the state ends up holding the new mode.
        connect(button, &QRadioButton::toggled, this, [this, mode = mode](bool on) {
            if (on)
                editor_.state.picker = mode;
        });
    }
    row->addWidget(result);
    row->addStretch();
}

void ttool_options::build_zoom_panel()
{
    QWidget* panel = add_panel("options_panel_zoom");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    // The zoom panel holds the navigator and the resize-window option side by side.
    navigator_ = new tnavigator(panel);
    row->addWidget(navigator_);
    auto* resize = new QCheckBox("Resize window", panel);
    resize->setObjectName("resize_window");
    resize->setChecked(editor_.state.zoom_resizes_window);
    connect(resize, &QCheckBox::toggled, this, [this](bool on) { editor_.state.zoom_resizes_window = on; });
    row->addWidget(resize, 0, Qt::AlignTop);
    row->addStretch();
}

void ttool_options::build_flood_panel()
{
    QWidget* panel = add_panel("options_panel_floodfill");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    tflood_options& options = editor_.state.flood;
    // The flood options in editor state are replaced by the saved preferences before the spin
    // boxes read them.
    options = read_flood_preferences();
    // Each row is a caption name, caption, spin box name, minimum and a pointer into the flood
    // options that the spin box edits.
    const std::tuple<const char*, const char*, const char*, int, std::int32_t*> rows[] = {
        {"flood_tolerance_caption", "Tolerance:", "floodtolerance", 1, &options.tolerance},
        {"flood_opacity_caption", "Opacity:", "floodopacity", 1, &options.opacity},
    };
    int row = 0;
    for (const auto& [caption_name, caption, name, minimum, value] : rows) {
        auto* spin = named(new QSpinBox(panel), name);
        spin->setRange(minimum, 100);
        spin->setSuffix(" %");
        spin->setValue(*value);
        grid->addWidget(named(new QLabel(caption, panel), caption_name), row, 0);
        grid->addWidget(spin, row++, 1);
        // The handler writes through the captured pointer, then saves the whole flood options, so
        // tolerance and opacity are saved together.
        connect(spin, &QSpinBox::valueChanged, this, [this, value = value](int entered) {
            *value = entered;
            store_flood_preferences(editor_.state.flood);
        });
    }
    auto* stops = named(new QCheckBox("Transparency stops filling", panel), "CheckBox2");
    stops->setChecked(options.transparency_stops);
    // The transparency-stops box writes only the editor state.
    connect(stops, &QCheckBox::toggled, this, [this](bool on) { editor_.state.flood.transparency_stops = on; });
    grid->addWidget(stops, row, 0, 1, 2);
    grid->setColumnStretch(2, 1);
}

// The shapes' panel, the tiles' and the magic wand's.
void ttool_options::build_selection_panels()
{
    // The rectangle and ellipse selection tools share this panel; show_selection_panels fills in
    // and shows the constraint hint for them.
    QWidget* shapes = add_panel("options_panel_selection");
    auto* shape_column = new QVBoxLayout(shapes);
    shape_column->setContentsMargins(0, 0, 0, 0);
    add_combine_hints(shapes, shape_column, "selection_add_hint", "selection_subtract_hint");
    constraint_hint_ = named(new QLabel(shapes), "Label_constraint");
    shape_column->addWidget(constraint_hint_);
    auto* antialiased = check_box(shapes, "antialiasedselectioncheckbox", "Anti-aliased selection",
                                  editor_.state.selection_options.antialiased);
    connect(antialiased, &QCheckBox::toggled, this,
            [this](bool on) { editor_.state.selection_options.antialiased = on; });
    shape_column->addWidget(antialiased);

    QWidget* tiles = add_panel("options_panel_selectdecoupe");
    auto* tile_column = new QVBoxLayout(tiles);
    tile_column->setContentsMargins(0, 0, 0, 0);
    // These two buttons start with no text; show_selection_panels labels them left/right or
    // top/bottom for the tool in use.
    tile_first_ = named(new QRadioButton(tiles), "RadioButton2");
    tile_second_ = named(new QRadioButton(tiles), "RadioButton1");
    // The first button mirrors the flag and the second its opposite, so exactly one is checked.
    tile_first_->setChecked(editor_.state.selection_options.tile_first_choice);
    tile_second_->setChecked(!editor_.state.selection_options.tile_first_choice);
    // Only the first button is connected: in this exclusive pair, checking either one toggles the
    // first, so the flag stays correct.
    connect(tile_first_, &QRadioButton::toggled, this,
            [this](bool on) { editor_.state.selection_options.tile_first_choice = on; });
    tile_column->addWidget(tile_first_);
    tile_column->addWidget(tile_second_);

    QWidget* wand = add_panel("options_panel_magicwand");
    auto* grid = new QGridLayout(wand);
    grid->setContentsMargins(0, 0, 0, 0);
    wand_tolerance_ = spin_edit(wand, "magicflood_tolerance", 1, 100, editor_.state.wand.tolerance);
    wand_tolerance_->setSuffix(" %");
    connect(wand_tolerance_, &QSpinBox::valueChanged, this, [this](int value) {
        editor_.state.wand.tolerance = value;
        store_magic_wand_preferences(editor_.state.wand);
    });
    wand_antialiased_ = check_box(wand, "CheckBox6", "Anti-aliased", editor_.state.wand.antialiased);
    // clicked, unlike toggled, is not emitted by setChecked, so show_selection_panels can set this
    // box without saving preferences.
    connect(wand_antialiased_, &QCheckBox::clicked, this, [this](bool on) {
        editor_.state.wand.antialiased = on;
        store_magic_wand_preferences(editor_.state.wand);
    });
    grid->addWidget(named(new QLabel("Tolerance :", wand), "magicwand_tolerance_caption"), 0, 0);
    grid->addWidget(wand_tolerance_, 0, 1);
    grid->addWidget(wand_antialiased_, 1, 0, 1, 2);
    auto* wand_hints = new QVBoxLayout;
    add_combine_hints(wand, wand_hints, "magicwand_add_hint", "magicwand_subtract_hint");
    grid->addLayout(wand_hints, 2, 0, 1, 3);
    grid->setColumnStretch(2, 1);
}

// The captions that depend on the tool, and the wand's values as chosen.
void ttool_options::show_selection_panels(std::uint8_t tool)
{
    // Rectangle and ellipse selection get the constraint hint; the other selection tools hide it.
    const bool rectangle = tool == tool_id::rectangle_select, ellipse = tool == tool_id::ellipse_select;
    constraint_hint_->setVisible(rectangle || ellipse);
    if (rectangle || ellipse)
        constraint_hint_->setText(catalogue_text(rectangle ? "@ch_press_ctrl_quad" : "@ch_press_ctrl_circle"));
    // The tile captions are set only for the vertical and horizontal tile tools; for other tools
    // they keep their last text.
    if (tool == tool_id::vertical_select || tool == tool_id::horizontal_select) {
        const bool vertical = tool == tool_id::vertical_select;
        tile_first_->setText(catalogue_text(vertical ? "@ch_select_left" : "@ch_select_top"));
        tile_second_->setText(catalogue_text(vertical ? "@ch_select_right" : "@ch_select_bottom"));
    }
    if (tool == tool_id::magic_wand) {
        // Blocks the spin box so showing the stored tolerance does not write it back or save the
        // preferences again.
        const QSignalBlocker block_tolerance(wand_tolerance_);
        wand_tolerance_->setValue(editor_.state.wand.tolerance);
        wand_antialiased_->setChecked(editor_.state.wand.antialiased);
    }
}

void ttool_options::build_gradient_panel()
{
    QWidget* panel = add_panel("options_panel_gradientfill");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* mode = named(new QComboBox(panel), "ComboBox1");
    mode->addItems({"foreground to background", "foreground to transparency"});
    // The combo's index and tgradient_mode are converted directly, so item order must match the
    // enum: index 0 is foreground to background.
    mode->setCurrentIndex(int(editor_.state.gradient.mode));
    // Mode and opacity changes both redraw the preview at once.
    connect(mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        editor_.state.gradient.mode = tgradient_mode(index);
        show_gradient_preview();
    });
    auto* opacity = named(new QSpinBox(panel), "SpinEdit1");
    opacity->setRange(0, 100);
    opacity->setSuffix(" %");
    opacity->setValue(editor_.state.gradient.opacity);
    connect(opacity, &QSpinBox::valueChanged, this, [this](int value) {
        editor_.state.gradient.opacity = value;
        show_gradient_preview();
    });
    gradient_preview_ = named(new QLabel(panel), "floodfill_preview");
    gradient_preview_->setFixedSize(gradient_preview_width, gradient_preview_height);
    // Shown by show_current_tool only when the primary screen's depth is under 24 bits.
    depth_warning_ = named(new QLabel(catalogue_text("@ch_warning_gradient_in_16_bits"), panel), "Label5");
    depth_warning_->setWordWrap(true);
    grid->addWidget(mode, 0, 0, 1, 2);
    grid->addWidget(named(new QLabel("Opacity:", panel), "gradient_opacity_caption"), 1, 0);
    grid->addWidget(opacity, 1, 1);
    grid->addWidget(gradient_preview_, 2, 0, 1, 2);
    grid->addWidget(depth_warning_, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
}

void ttool_options::show_gradient_preview()
{
    // draw_preview also calls this, so it returns until the gradient panel has been built.
    if (!gradient_preview_)
        return;
    Tfbitmap image(gradient_preview_width, gradient_preview_height);
    // The bitmap starts opaque black, and the gradient is then drawn over it.
    image.fill_pixels(0, 0, 0, 255);
    draw_gradient_preview(image, {editor_.state.foreground, editor_.state.background}, editor_.state.gradient);
    QPixmap pixmap = opaque_pixmap(image);
    // The sunken frame in the interface's own colours.
    QPainter frame(&pixmap);
    // Dark top and left edges with light bottom and right edges make the frame look sunken.
    const int right = image.width() - 1, bottom = image.height() - 1;
    frame.setPen(palette().color(QPalette::Dark));
    frame.drawLine(0, 0, right, 0);
    frame.drawLine(0, 0, 0, bottom);
    frame.setPen(palette().color(QPalette::Base));
    frame.drawLine(0, bottom, right, bottom);
    frame.drawLine(right, 0, right, bottom);
    // Painting is ended before the pixmap is given to the label.
    frame.end();
    gradient_preview_->setPixmap(pixmap);
}

void ttool_options::build_transform_panel()
{
    QWidget* panel = add_panel("options_panel_transform");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // The apply button starts disabled; show_transform_pending enables it while a transform is
    // pending.
    apply_transform_ = named(new QToolButton(panel), "SpeedButton3");
    apply_transform_->setText("Apply Transformation");
    apply_transform_->setEnabled(false);
    connect(apply_transform_, &QToolButton::clicked, this, &ttool_options::transform_apply_requested);
    column->addWidget(apply_transform_);
    aspect_hint_ = named(new QLabel(catalogue_text("@ch_ctrl_to_maintain_aspect_ratio"), panel), "Label45");
    aspect_hint_->setWordWrap(true);
    column->addWidget(aspect_hint_);
    // The mode is a preference the panel keeps without showing it.
    auto* modes = named(new QGroupBox("Transformation Mode", panel), "transfotype");
    auto* mode_column = new QVBoxLayout(modes);
    auto* group = new QButtonGroup(modes);
    // The button ids 0 and 1 are what idClicked hands to ttransform_mode, so their order must
    // match that enum.
    for (const auto& [id, text] : {std::pair{0, "Project in space"}, std::pair{1, "Fold like a papersheet"}}) {
        auto* button = new QRadioButton(text, modes);
        // The saved mode is read for each button; the button equal to it starts checked.
        button->setChecked(id == int(read_transform_mode()));
        group->addButton(button, id);
        mode_column->addWidget(button);
    }
    // idClicked fires only on user clicks: the mode is saved first, then listeners are told.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        store_transform_mode(ttransform_mode(id));
        emit transform_mode_changed();
    });
    modes->hide();
    column->addWidget(modes);
}

// Radius, amount and antialiasing of the deform tools, and a picture of what
// the current one does with them.
void ttool_options::build_deform_panel()
{
    QWidget* panel = add_panel("options_panel_goo");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    twarp_options& options = editor_.state.warp;
    // Rows as in the flood panel: captions, slider name, range and a pointer to the warp field the
    // slider edits.
    const std::tuple<const char*, const char*, const char*, int, int, std::int32_t*> rows[] = {
        {"goo_radius_caption", "Radius:", "TrackBar5", warp_radius_min, warp_radius_max, &options.radius},
        {"goo_amount_caption", "Amount:", "TrackBar6", warp_amount_min, warp_amount_max, &options.amount},
    };
    int row = 0;
    for (const auto& [caption_name, caption, name, minimum, maximum, value] : rows) {
        QSlider* slider = track_bar(panel, name, minimum, maximum);
        slider->setValue(*value);
        grid->addWidget(named(new QLabel(caption, panel), caption_name), row, 0);
        grid->addWidget(slider, row++, 1);
        // Each slider writes its field through the captured pointer and redraws the preview from
        // the new values.
        connect(slider, &QSlider::valueChanged, this, [this, value = value](int entered) {
            *value = entered;
            show_deform_preview();
        });
    }
    auto* antialias = check_box(panel, "CheckBox8", "Antialiasing", options.antialias);
    connect(antialias, &QCheckBox::toggled, this, [this](bool on) {
        editor_.state.warp.antialias = on;
        show_deform_preview();
    });
    grid->addWidget(antialias, row++, 0, 1, 2);
    deform_preview_ = named(new QLabel(panel), "apercu_deform");
    deform_preview_->setFixedSize(warp_preview_width, warp_preview_height);
    grid->addWidget(deform_preview_, row, 0, 1, 2);
    grid->setColumnStretch(2, 1);
}

void ttool_options::show_deform_preview()
{
    // The preview depends on the current tool as well as the warp options; it is redrawn when the
    // panel is shown and after each edit.
    const Tfbitmap image = warp_preview(editor_.state.current_tool, editor_.state.warp);
    deform_preview_->setPixmap(opaque_pixmap(image));
}

void ttool_options::build_path_panel()
{
    QWidget* panel = add_panel("options_panel_vectorial");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    closed_hint_ = named(new QLabel("A closed path is required to convert to selection.", panel), "Label52");
    closed_hint_->setWordWrap(true);
    delete_path_ = named(new QToolButton(panel), "ToolbarButton978");
    delete_path_->setText("Delete path");
    connect(delete_path_, &QToolButton::clicked, this, &ttool_options::path_delete_requested);
    to_selection_ = named(new QToolButton(panel), "speedbutton4");
    to_selection_->setText("Convert to Selection");
    connect(to_selection_, &QToolButton::clicked, this, &ttool_options::path_to_selection_requested);
    path_antialiased_ = check_box(panel, "CheckBox13", "Antialiased", editor_.state.path.antialiased);
    connect(path_antialiased_, &QCheckBox::toggled, this, [this](bool on) { editor_.state.path.antialiased = on; });
    stroke_path_ = named(new QToolButton(panel), "Speedbutton5");
    stroke_path_->setText("Stroke path");
    connect(stroke_path_, &QToolButton::clicked, this, &ttool_options::path_stroke_requested);
    stroke_using_ = named(new QLabel("Using:", panel), "Label54");
    stroke_tool_ = named(new QComboBox(panel), "ComboBox4");
    // Each item carries its tool id as item data, which is what the stroke tool choice stores.
    for (const auto& [id, caption] :
         {std::pair{tool_id::paintbrush, "Paintbrush"}, std::pair{tool_id::clone, "Clone Tool"},
          std::pair{tool_id::lighten, "Lighten/Darken Tool"}})
        stroke_tool_->addItem(caption, id);
    // Tools not built yet cannot be chosen.
    for (int i = 0; i < stroke_tool_->count(); ++i)
        if (!ttool_editor::available(std::uint8_t(stroke_tool_->itemData(i).toInt())))
            qobject_cast<QStandardItemModel*>(stroke_tool_->model())->item(i)->setEnabled(false);
    connect(stroke_tool_, &QComboBox::currentIndexChanged, this, [this](int index) {
        editor_.state.path.stroke_tool = std::uint8_t(stroke_tool_->itemData(index).toInt());
    });
    for (QWidget* widget : std::initializer_list<QWidget*>{closed_hint_, delete_path_, to_selection_, path_antialiased_,
                                                           stroke_path_, stroke_using_, stroke_tool_})
        column->addWidget(widget);
    // With no document, the path actions start disabled and the closed-path hint is visible.
    update_path_buttons(nullptr);
}

// Path actions need at least one path. Converting to a selection and its antialiasing need a
// closed path. A null document counts as having neither.
void ttool_options::update_path_buttons(const tdocument* doc)
{
    const bool has_path = doc && doc->path_count > 0;
    const bool closed = doc && path_closed(*doc);
    delete_path_->setEnabled(has_path);
    stroke_path_->setEnabled(has_path);
    stroke_using_->setEnabled(has_path);
    stroke_tool_->setEnabled(has_path);
    to_selection_->setEnabled(closed);
    path_antialiased_->setEnabled(closed);
    // The hint shows exactly while converting is disabled.
    closed_hint_->setVisible(!closed);
}

void ttool_options::show_transform_pending(bool pending)
{
    // Called from outside to enable Apply Transformation only while a transform is waiting.
    apply_transform_->setEnabled(pending);
}

void ttool_options::build_clone_panel()
{
    QWidget* panel = add_panel("options_panel_tampon");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // The clone panel has one option written to editor state and a hint for setting the source.
    auto* all_layers = check_box(panel, "CheckBox7", "Use all layers", editor_.state.clone.use_all_layers);
    column->addWidget(all_layers);
    auto* hint = named(new QLabel("Set the origin on a source image with CTRL+click.", panel), "tampon_hint");
    hint->setWordWrap(true);
    column->addWidget(hint);
    connect(all_layers, &QCheckBox::toggled, this, [this](bool on) { editor_.state.clone.use_all_layers = on; });
}

void ttool_options::build_dodge_panel()
{
    QWidget* panel = add_panel("options_panel_dodge");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    dodge_mode_ = named(new QComboBox(panel), "ComboBox2");
    dodge_mode_->addItems({"lighten", "darken"});
    // Index 1 means darken and index 0 means lighten; the handler below maps it back the same way.
    dodge_mode_->setCurrentIndex(editor_.state.lighten.darken ? 1 : 0);
    auto* exposure = track_bar(panel, "TrackBar3", 0, 100);
    exposure->setValue(editor_.state.lighten.exposure);
    // The label shows the exposure as a percentage, for example "40%", and the slider handler
    // keeps it current.
    auto* value = named(new QLabel(QString("%1%").arg(exposure->value()), panel), "Label8");
    grid->addWidget(dodge_mode_, 0, 0, 1, 3);
    grid->addWidget(named(new QLabel("Exposition:", panel), "dodge_exposure_caption"), 1, 0);
    grid->addWidget(exposure, 1, 1);
    grid->addWidget(value, 1, 2);
    connect(dodge_mode_, &QComboBox::currentIndexChanged, this,
            [this](int index) { editor_.state.lighten.darken = index == 1; });
    connect(exposure, &QSlider::valueChanged, this, [this, value](int amount) {
        editor_.state.lighten.exposure = amount;
        value->setText(QString("%1%").arg(amount));
    });
}

namespace {

// A drop-down list that asks for its items each time it drops down.
class trefreshed_combo : public QComboBox {
public:
    trefreshed_combo(QWidget* parent, std::function<void()> refresh) : QComboBox(parent), refresh_(std::move(refresh))
    {
    }
    void showPopup() override
    {
        refresh_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> refresh_;
};

} // namespace

void ttool_options::build_history_brush_panel()
{
    QWidget* panel = add_panel("options_panel_history_brush");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    // Opening the list emits history_list_requested; a receiver that answers with
    // show_history_list refills the items before the list appears.
    history_states_ = named(new trefreshed_combo(panel, [this] { emit history_list_requested(); }), "ComboBox3");
    row->addWidget(named(new QLabel("Restitute from : ", panel), "history_brush_caption"));
    row->addWidget(history_states_, 1);
    // The list starts with one item, the initial state, whose entry is 0.
    show_history_list({{catalogue_text("@ch_initial_state"), 0}});
}

void ttool_options::show_history_list(const std::vector<std::pair<QString, std::int32_t>>& items)
{
    // The chosen position is kept across a refill. If it no longer exists, the first item is
    // chosen; for example, index 3 with a new list of two items gives 0.
    const std::int32_t chosen = history_states_->currentIndex();
    // Blocked so clearing and refilling emit no index changes.
    const QSignalBlocker block(history_states_);
    history_states_->clear();
    for (const auto& [label, entry] : items)
        history_states_->addItem(label, entry);
    history_states_->setCurrentIndex(chosen >= 0 && chosen < history_states_->count() ? chosen : 0);
}

std::int32_t ttool_options::history_entry() const
{
    // -1 when the list is empty and nothing is chosen; otherwise the entry number stored with the
    // chosen item.
    return history_states_->currentIndex() < 0 ? -1 : history_states_->currentData().toInt();
}

void ttool_options::show_current_tool()
{
    {
        // Shows the darken flag from the state without running the combo's handler, which would
        // only write the same value back.
        const QSignalBlocker block(dodge_mode_);
        dodge_mode_->setCurrentIndex(editor_.state.lighten.darken ? 1 : 0);
    }
    // A null info, for a tool with no entry, hides every panel including the brush panel.
    const ttool_info* info = find_tool_info(editor_.state.current_tool);
    const bool brush = info && info->brush_panel;
    // Exactly one recorded panel, the one named by the tool info, ends up visible; all the others
    // are hidden.
    for (const auto& [name, panel] : panels_)
        panel->setVisible(info && info->panel == name);
    brush_panel_->setVisible(brush);
    show_selection_panels(editor_.state.current_tool);
    aspect_hint_->setVisible(editor_.state.current_tool == tool_id::transform_scale);
    if (info && info->panel == "options_panel_gradientfill") {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // The 16-bit warning shows only when the primary screen exists and reports fewer than 24
        // bits per pixel.
        depth_warning_->setVisible(screen && screen->depth() < 24);
        show_gradient_preview();
    }
    if (info && info->panel == "options_panel_goo")
        show_deform_preview();
    // Tools without the brush panel stop here; the brush sliders are refreshed only for tools that
    // show them.
    if (!brush)
        return;
    const tbrush_settings& values = editor_.state.brush;
    {
        // Blocked so loading the editor's brush into the sliders does not run brush_edited and
        // send the same values back to the editor.
        const QSignalBlocker block_size(size_);
        const QSignalBlocker block_softness(softness_);
        const QSignalBlocker block_opacity(opacity_);
        size_->setValue(values.size);
        softness_->setValue(values.softness);
        opacity_->setValue(values.opacity);
    }
    show_brush_values();
    draw_preview();
}

tbrush_settings ttool_options::panel_values() const
{
    // Starts from the editor's brush so fields the panel does not edit, such as spacing, carry
    // over unchanged.
    tbrush_settings values = editor_.state.brush;
    values.size = size_->value();
    values.softness = softness_->value();
    values.opacity = opacity_->value();
    values.kind = round_->isChecked() ? tbrush_kind::round : tbrush_kind::square;
    return values;
}

void ttool_options::brush_edited()
{
    // Every slider or shape change sends the complete brush, then refreshes the value labels and
    // the preview.
    editor_.set_brush(panel_values(), true);
    show_brush_values();
    draw_preview();
}

void ttool_options::spacing_edited()
{
    // spacing starts as the current value and is given to parse_spacing; when parsing succeeds,
    // its value afterwards is what gets stored.
    std::int32_t spacing = editor_.state.brush.spacing;
    const QString entered = spacing_->text().trimmed();
    if (!parse_spacing(entered.toStdString(), spacing)) {
        // The spacing keeps its value; the edit shows it again.
        spacing_->setText(QString::number(editor_.state.brush.spacing));
        QMessageBox::warning(this, catalogue_text("@ch_error"),
                             QString("'%1' is not a valid integer value").arg(entered));
        return;
    }
    editor_.state.brush.spacing = spacing;
}

void ttool_options::show_brush_values()
{
    // Size and softness are shown raw; opacity is shown in percent through opacity_percent.
    size_label_->setText(QString::number(size_->value()));
    softness_label_->setText(QString::number(softness_->value()));
    opacity_label_->setText(opacity_percent(opacity_->value()));
}

void ttool_options::draw_preview()
{
    const tbrush_settings values = panel_values();
    const tbrush_preview preview = build_brush_preview(values);
    // The preview background is the palette's window colour, so the brush appears drawn on the
    // panel itself.
    const QColor face = palette().color(QPalette::Window);
    Tfbitmap image(preview_side, preview_side);
    // The colour is passed as blue, green, red and then alpha 255.
    image.fill_pixels(std::uint8_t(face.blue()), std::uint8_t(face.green()), std::uint8_t(face.red()), 255);
    // The brush is drawn in the foreground colour at the panel's opacity.
    draw_brush_preview(image, preview, values.opacity, editor_.state.foreground);
    preview_->setPixmap(opaque_pixmap(image));
    // The ratio text comes from the same preview object as the picture.
    ratio_->setText(QString::fromStdString(preview.ratio));
    // The gradient preview is redrawn as well; it uses the foreground and background colours.
    show_gradient_preview();
}

} // namespace velmora
