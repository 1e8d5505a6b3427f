/*
 * Builds the JPEG, PNG and GIF compression-preview dialogs: a settings page per format encodes the
 * flattened document and decodes the result, so the pane shows the actual compression loss and the
 * group box title shows the encoded size. tpreview_navigation keeps one zoom-and-pan view for its
 * panes. It converts mouse presses, drags and scroll-bar moves into that view and repaints every
 * pane. Each page emits changed when a control alters the output, and the dialog answers with
 * do_preview. ask_compression_settings maps a file extension to a format and runs the dialog
 * modally.
 */
#include "app/formats/compression_preview.h"

#include "app/common/busy_cursor.h"
#include "app/common/cursors.h"
#include "core/colour/image_statistics.h"
#include "core/document/rounding.h"
#include "core/formats/picture_codecs.h"
#include "core/formats/picture_writers.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// Index order gives the dither mode number that the PNG and GIF pages store and read back.
constexpr const char* dither_captions[] = {
    "Nearest color matching", "Floyd Steinberg Error Diffusion",          "Stucki Error Diffusion",
    "Sierra Error Diffusion", "Jarvis, Judice and Ninke Error Diffusion", "Stevenson and Arche Error Diffusion",
    "Burkes Error Diffusion"};

constexpr const char* colour_counts[] = {"2 colors",  "8 colors",   "16 colors", "32 colors",
                                         "64 colors", "128 colors", "256 colors"};

// Constructs the widget with the forwarded arguments and sets its object name.
template <typename twidget, typename... targs> twidget* named(const char* name, targs&&... args)
{
    auto* widget = new twidget(std::forward<targs>(args)...);
    widget->setObjectName(name);
    return widget;
}

QComboBox* list_of(const char* name, std::span<const char* const> items, int current, QWidget* parent)
{
    auto* list = named<QComboBox>(name, parent);
    for (const char* item : items)
        list->addItem(item);
    // A stored index outside the list is clamped to an end, so a count index of 9 selects the last
    // entry, "256 colors".
    list->setCurrentIndex(std::clamp(current, 0, int(items.size()) - 1));
    return list;
}

QToolButton* mode_button(const char* name, const char* text, QWidget* parent)
{
    auto* button = named<QToolButton>(name, parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

QImage wrapped(const Tfbitmap& picture)
{
    // QImage wraps the bitmap's pixels without copying them, so the bitmap must outlive the
    // returned image.
    return QImage(picture.bits(), picture.width(), picture.height(), qsizetype(picture.stride()), QImage::Format_RGB32);
}

// One scroll bar of the preview: shown while the zoomed picture is larger.
void place_bar(QScrollBar* bar, std::int32_t size, double z, std::int32_t preview, std::int32_t pan)
{
    // The pan is kept in picture pixels and the bar works in zoomed pixels. With size 800, z 2,
    // preview 400 and pan 100, zoomed is 1600, the bar shows, its range is 0..1200, its page step
    // is 400 and its value is 200.
    const std::int32_t zoomed = std::int32_t(size * z);
    bar->setVisible(zoomed > preview);
    bar->setRange(0, std::max(0, zoomed - preview));
    bar->setPageStep(std::max(1, preview));
    bar->setValue(std::int32_t(z * pan));
}

} // namespace

// ---- preview navigation

tpreview_navigation::tpreview_navigation(QWidget* owner) : QObject(owner)
{
    // Pan is the starting mode. The button group is exclusive, so only one mode is checked.
    zoom_button_ = mode_button("SpeedButton1", "Zoom", owner);
    pan_button_ = mode_button("SpeedButton2", "Pan", owner);
    pan_button_->setChecked(true);
    auto* modes = new QButtonGroup(this);
    modes->addButton(zoom_button_);
    modes->addButton(pan_button_);
    // Changing mode changes the cursor of every pane.
    connect(modes, &QButtonGroup::buttonClicked, this, [this] {
        for (tpreview_pane* pane : panes_)
            pane->follow_mode();
    });
    horizontal_ = named<QScrollBar>("ScrollBar1", Qt::Horizontal, owner);
    vertical_ = named<QScrollBar>("ScrollBar2", Qt::Vertical, owner);
    // The bars stay hidden until refresh shows the ones the zoomed picture needs.
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &tpreview_navigation::scrolled);
    }
    // The filter watches the owner's resizes, which eventFilter answers by resetting the pan.
    owner->installEventFilter(this);
}

void tpreview_navigation::add_pane(tpreview_pane* pane)
{
    panes_.push_back(pane);
    // Gives the new pane the cursor of the current mode.
    pane->follow_mode();
}

tsize tpreview_navigation::picture_size() const
{
    // The size of the first pane that holds a picture. If none has one, the result is an empty
    // size.
    for (const tpreview_pane* pane : panes_)
        if (pane->picture().width() > 0)
            return {pane->picture().width(), pane->picture().height()};
    return {};
}

tsize tpreview_navigation::preview_size() const
{
    // Every pane is taken to have the first pane's size.
    return panes_.empty() ? tsize{} : tsize{panes_.front()->width(), panes_.front()->height()};
}

void tpreview_navigation::refresh()
{
    const tsize picture = picture_size();
    const tsize preview = preview_size();
    const double z = view_.z();
    // A pan left over from a larger picture or an earlier zoom is brought back within the limit
    // for the current sizes.
    view_.pan_x = std::min(view_.pan_x, preview_pan_limit(picture.width, z, preview.width));
    view_.pan_y = std::min(view_.pan_y, preview_pan_limit(picture.height, z, preview.height));
    // setRange and setValue can emit valueChanged. Without this flag, scrolled would convert the
    // bars' rounded values back into the pan that was just set.
    placing_bars_ = true;
    place_bar(horizontal_, picture.width, z, preview.width, view_.pan_x);
    place_bar(vertical_, picture.height, z, preview.height, view_.pan_y);
    placing_bars_ = false;
    for (tpreview_pane* pane : panes_)
        pane->update();
}

bool tpreview_navigation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Any resize of the owner scrolls back to the top-left corner before the bars are placed
        // again.
        view_.pan_x = 0;
        view_.pan_y = 0;
        refresh();
    }
    // The event is passed on, not consumed, so the owner still lays itself out.
    return QObject::eventFilter(watched, event);
}

void tpreview_navigation::scrolled()
{
    if (placing_bars_)
        return;
    const tsize picture = picture_size();
    const tsize preview = preview_size();
    // Both pans are recomputed from the bars, so moving one bar also sets the other axis from its
    // bar's current value.
    view_.pan_x = preview_pan_from_scroll(horizontal_->value(), view_.z(), picture.width, preview.width);
    view_.pan_y = preview_pan_from_scroll(vertical_->value(), view_.z(), picture.height, preview.height);
    for (tpreview_pane* pane : panes_)
        pane->update();
}

void tpreview_navigation::press(tpreview_pane* pane, const QMouseEvent& event)
{
    if (zoom_button_->isChecked()) {
        // A right click, or a click with Alt held, zooms out. Any other click zooms in.
        const bool zoom_out =
            event.button() == Qt::RightButton || (event.modifiers() & Qt::AltModifier) != Qt::NoModifier;
        // Middle and other buttons do nothing in zoom mode.
        if (event.button() != Qt::LeftButton && event.button() != Qt::RightButton)
            return;
        // Shows the zoom-out cursor while a zoom-out click is held. release switches it back.
        pane->follow_mode(zoom_out);
        zoom_preview_at(view_, !zoom_out, event.position().x(), event.position().y(), picture_size(), preview_size());
        refresh();
        // The dialog updates its zoom percentage label from this signal.
        emit zoom_changed();
    } else if (event.button() == Qt::LeftButton) {
        // The view and point at the press are kept so each drag step is measured from the start,
        // not added step by step.
        pressed_view_ = view_;
        pressed_at_ = event.position();
    }
}

void tpreview_navigation::drag(const QMouseEvent& event)
{
    // Only a left-button drag in pan mode moves the view.
    if (zoom_button_->isChecked() || !(event.buttons() & Qt::LeftButton))
        return;
    const QPointF moved = event.position() - pressed_at_;
    drag_preview(view_, pressed_view_, moved.x(), moved.y(), picture_size(), preview_size());
    refresh();
}

void tpreview_navigation::release(tpreview_pane* pane)
{
    // With the default argument, a zoom-mode pane gets the zoom-in cursor back after a zoom-out
    // click.
    pane->follow_mode();
}

tpreview_pane::tpreview_pane(tpreview_navigation& navigation, QWidget* parent)
    : QWidget(parent), navigation_(navigation)
{
    setObjectName("Image1");
    // A pane never shrinks below 320 by 240.
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void tpreview_pane::show_picture(Tfbitmap picture)
{
    picture_ = std::move(picture);
    // refresh clamps the pan to the new picture, replaces the bars and repaints.
    navigation_.refresh();
}

void tpreview_pane::follow_mode(bool zoom_out)
{
    if (navigation_.zoom_button()->isChecked())
        setCursor(program_cursor(zoom_out ? "ZOOMOUT" : "ZOOMIN"));
    else
        setCursor(Qt::OpenHandCursor);
}

void tpreview_pane::paintEvent(QPaintEvent*)
{
    // An empty picture paints nothing, which leaves the pane blank.
    if (picture_.width() == 0)
        return;
    // render_preview gives a bitmap the pane's size from the current view. It stays alive until
    // the end of the drawImage statement, which the wrapping QImage needs.
    const Tfbitmap shown = render_preview(picture_, navigation_.view(), {width(), height()});
    QPainter(this).drawImage(0, 0, wrapped(shown));
}

void tpreview_pane::mousePressEvent(QMouseEvent* event)
{
    navigation_.press(this, *event);
}

void tpreview_pane::mouseMoveEvent(QMouseEvent* event)
{
    navigation_.drag(*event);
}

void tpreview_pane::mouseReleaseEvent(QMouseEvent*)
{
    navigation_.release(this);
}

void tpreview_pane::resizeEvent(QResizeEvent*)
{
    // Only the bars and clamping follow a pane's resize. The pan is reset only by a resize of the
    // owner.
    navigation_.refresh();
}

// ---- settings pages

tjpeg_page::tjpeg_page(bool progressive_preview, QWidget* parent)
    : tsettings_page(parent), progressive_preview_(progressive_preview)
{
    setObjectName("jpeg_page");
    // The controls start from the stored JPEG settings.
    const tjpeg_settings stored = read_flat_settings().jpeg;
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(named<QLabel>("Label2", "Quality:", this));
    quality_ = named<QSlider>("Mousebar1", Qt::Horizontal, this);
    quality_->setRange(1, 100);
    quality_->setValue(stored.quality);
    row->addWidget(quality_, 1);
    auto* value = named<QLabel>("Label3", QString::number(stored.quality) + "%", this);
    // The label is wide enough for "100%", so the slider does not shift as the number changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance("100%"));
    row->addWidget(value);
    column->addLayout(row);
    progressive_ = named<QCheckBox>("CheckBox2", "Progressive encoding", this);
    progressive_->setChecked(stored.progressive);
    smoothing_ = named<QCheckBox>("CheckBox3", "Smoothing", this);
    smoothing_->setChecked(stored.smoothing);
    smoothing_->setEnabled(stored.progressive);
    column->addWidget(progressive_);
    column->addWidget(smoothing_);
    column->addStretch();
    // The slider re-encodes once it is let go, not at every step of a drag.
    connect(quality_, &QSlider::valueChanged, this, [this, value](int quality) {
        value->setText(QString::number(quality) + "%");
        // Keyboard and click steps re-encode at once. Drag steps only update the label.
        if (!quality_->isSliderDown())
            emit changed();
    });
    // Sends the single re-encode at the end of a drag.
    connect(quality_, &QSlider::sliderReleased, this, &tsettings_page::changed);
    connect(progressive_, &QCheckBox::toggled, this, [this](bool on) {
        smoothing_->setEnabled(on);
        // Smoothing follows progressive: turning progressive off also clears and disables
        // smoothing.
        smoothing_->setChecked(on);
    });
    // A preview encoded without progressive loading looks the same either way.
    if (progressive_preview_)
        for (QCheckBox* box : {progressive_, smoothing_})
            connect(box, &QCheckBox::toggled, this, &tsettings_page::changed);
}

tjpeg_settings tjpeg_page::settings() const
{
    return {quality_->value(), progressive_->isChecked(), smoothing_->isChecked()};
}

std::vector<std::uint8_t> tjpeg_page::encode(const Tfbitmap& flat) const
{
    tjpeg_settings encoding = settings();
    // Without a progressive preview, the image is always encoded baseline.
    encoding.progressive = encoding.progressive && progressive_preview_;
    return encode_jpeg(flat, encoding);
}

Tfbitmap tjpeg_page::decode(std::span<const std::uint8_t> data) const
{
    // Decoding uses smoothing, so the smoothing box changes the preview even though encode ignores
    // it.
    return decode_jpeg(data, smoothing_->isChecked());
}

void tjpeg_page::store() const
{
    store_jpeg_settings(settings());
}

tpng_page::tpng_page(QWidget* parent) : tsettings_page(parent)
{
    setObjectName("png_page");
    auto* column = new QVBoxLayout(this);
    auto* depth = named<QGroupBox>("GroupBox2", "Color Depth", this);
    auto* grid = new QGridLayout(depth);
    true_colours_ = named<QRadioButton>("RadioButton1", "True Colors (RGB)", depth);
    reduced_ = named<QRadioButton>("RadioButton2", "Reduce to 256 Colors using", depth);
    // Stays disabled until set_colour_count reports 256 colours or fewer.
    exact_ = named<QRadioButton>("RadioButton3", catalogue_text("@ch_png_exact_colors"), depth);
    exact_->setEnabled(false);
    dither_ = list_of("ComboBox1", dither_captions, 0, depth);
    grid->addWidget(true_colours_, 0, 0, 1, 2);
    grid->addWidget(reduced_, 1, 0);
    grid->addWidget(dither_, 1, 1);
    grid->addWidget(exact_, 2, 0, 1, 2);
    column->addWidget(depth);
    column->addStretch();
    // The radio buttons are checked from the stored PNG settings before their signals are
    // connected, so loading them emits nothing.
    set_settings(read_flat_settings().png);
    for (QRadioButton* radio : {true_colours_, reduced_, exact_})
        connect(radio, &QRadioButton::clicked, this, &tsettings_page::changed);
    connect(dither_, &QComboBox::activated, this, [this] {
        // Dithering only applies to reduction, so choosing a dither mode also selects the
        // reduced-colour option.
        reduced_->setChecked(true);
        emit changed();
    });
}

void tpng_page::set_colour_count(std::uint64_t count)
{
    exact_->setText(
        QString::fromStdString(fill_placeholders(translate("@ch_png_exact_colors"), {std::to_string(count)})));
    // With 300 colours the option shows the count but cannot be chosen. With 200 it can.
    exact_->setEnabled(count <= 256);
}

void tpng_page::set_settings(const tpng_settings& settings)
{
    // Exact takes precedence over reduced, and reduced over true colours, when the stored flags
    // disagree.
    QRadioButton* chosen = settings.ra3 ? exact_ : settings.ra2 ? reduced_ : true_colours_;
    chosen->setChecked(true);
    // A dither mode beyond the known modes falls back to the last one.
    dither_->setCurrentIndex(std::clamp(settings.dithermode, 0, dither_mode_count - 1));
}

tpng_settings tpng_page::settings() const
{
    // The fields go in the tpng_settings order: true colours, reduced, exact, dither index.
    return {true_colours_->isChecked(), reduced_->isChecked(), exact_->isChecked(), dither_->currentIndex()};
}

std::vector<std::uint8_t> tpng_page::encode(const Tfbitmap& flat) const
{
    return build_png(flat, settings());
}

Tfbitmap tpng_page::decode(std::span<const std::uint8_t> data) const
{
    return decode_png(data);
}

void tpng_page::store() const
{
    store_png_settings(settings());
}

tgif_page::tgif_page(QWidget* parent) : tsettings_page(parent)
{
    setObjectName("gif_page");
    const tgif_settings stored = read_flat_settings().gif;
    auto* column = new QVBoxLayout(this);
    auto* palette = named<QGroupBox>("GroupBox2", "Palette", this);
    auto* grid = new QGridLayout(palette);
    optimal_ = named<QRadioButton>("RadioButton1", "Optimal 256 colors", palette);
    custom_ = named<QRadioButton>("RadioButton2", "Custom: ", palette);
    (stored.ra2 ? custom_ : optimal_)->setChecked(true);
    count_ = list_of("ComboBox2", colour_counts, stored.nb_colors, palette);
    grid->addWidget(optimal_, 0, 0, 1, 2);
    grid->addWidget(custom_, 1, 0);
    grid->addWidget(count_, 1, 1);
    column->addWidget(palette);
    auto* dithering = named<QGroupBox>("GroupBox3", "Dithering", this);
    dither_ = list_of("ComboBox1", dither_captions, stored.dither, dithering);
    (new QVBoxLayout(dithering))->addWidget(dither_);
    column->addWidget(dithering);
    // Both are written as LZW; the choice is only kept.
    auto* compression = named<QGroupBox>("GroupBox4", "Compression", this);
    auto* rle = named<QRadioButton>("RadioButton3", "RLE", compression);
    lzw_ = named<QRadioButton>("RadioButton4", "LZW", compression);
    (stored.compression == 1 ? lzw_ : rle)->setChecked(true);
    // The compression choice is hidden but still read by settings and stored.
    compression->hide();
    column->addStretch();
    for (QRadioButton* radio : {optimal_, custom_})
        connect(radio, &QRadioButton::clicked, this, &tsettings_page::changed);
    connect(count_, &QComboBox::activated, this, [this] {
        // Choosing a colour count implies a custom palette.
        custom_->setChecked(true);
        emit changed();
    });
    connect(dither_, &QComboBox::activated, this, &tsettings_page::changed);
}

tgif_settings tgif_page::settings() const
{
    // LZW is stored as 1 and RLE as 0, matching the test in the constructor.
    return {optimal_->isChecked(), custom_->isChecked(), count_->currentIndex(), dither_->currentIndex(),
            lzw_->isChecked() ? 1 : 0};
}

std::vector<std::uint8_t> tgif_page::encode(const Tfbitmap& flat) const
{
    // The page's settings are converted by apply_gif_settings before encoding.
    return encode_gif(flat, apply_gif_settings(settings()));
}

Tfbitmap tgif_page::decode(std::span<const std::uint8_t> data) const
{
    return decode_gif(data);
}

void tgif_page::store() const
{
    store_gif_settings(settings());
}

QString encoded_size_text(std::size_t bytes)
{
    // Kilobytes are rounded to tenths, half to even. For example, 12800 bytes gives 125 tenths,
    // shown as "12.5", and 256 bytes gives exactly 2.5 tenths, which rounds to 2 and shows as
    // "0.2".
    const auto tenths = round_half_even(bytes * 10.0L / 1024);
    return catalogue_text("@ch_taille") + QString::number(double(tenths) / 10, 'f', 1) + catalogue_text("@ch_ko");
}

// ---- the dialogs

namespace {

struct tdialog_kind {
    const char* form;
    const char* title;
    const char* preview_section; // none: the PNG dialog does not keep its "Preview" box
};

// Indexed by int(tcompressed_format), so the entries must stay in the enum's order: jpeg, png,
// gif.
constexpr tdialog_kind dialog_kinds[] = {
    {"TForm11", "JPEG Compression Preview", "jpeg"},
    {"TForm22", "PNG Compression Preview", nullptr},
    {"TForm60", "GIF Compression Preview", "gif"},
};

} // namespace

// flat_ keeps a reference, so the caller's bitmap must outlive the dialog.
compression_preview_dialog::compression_preview_dialog(tcompressed_format format, const Tfbitmap& flat, QWidget* parent)
    : ttranslated_dialog(parent), flat_(flat)
{
    const tdialog_kind& kind = dialog_kinds[int(format)];
    setObjectName(kind.form);
    setWindowTitle(kind.title);
    preview_section_ = kind.preview_section;
    QLabel* note = nullptr;
    switch (format) {
    case tcompressed_format::jpeg:
        page_ = new tjpeg_page(false, this);
        note = named<QLabel>("Label1", "JPEG is well-suited for large and full colored photographs.", this);
        break;
    case tcompressed_format::png: {
        auto* png = new tpng_page(this);
        // The exact-palette option depends on how many distinct colours the document has.
        png->set_colour_count(count_colours(flat).count);
        page_ = png;
        note = named<QLabel>(
            "Label1", "PNG is well-suited for web-graphics. PNGs with exact color palette are smaller than GIFs.",
            this);
        break;
    }
    case tcompressed_format::gif:
        page_ = new tgif_page(this);
        note = named<QLabel>("Label2", catalogue_text("@ch_saving_gif"), this);
        // The GIF note stays hidden once its "dontshow" setting is true.
        note->setVisible(!read_bool("save_quality", "dontshow", false));
        break;
    }
    note->setWordWrap(true);

    navigation_ = new tpreview_navigation(this);
    preview_box_ = named<QGroupBox>("GroupBox1", catalogue_text("@ch_preview"), this);
    auto* area = new QGridLayout(preview_box_);
    pane_ = new tpreview_pane(*navigation_, preview_box_);
    // add_pane gives the pane its starting cursor.
    navigation_->add_pane(pane_);
    area->addWidget(pane_, 0, 0);
    area->addWidget(navigation_->vertical_bar(), 0, 1);
    area->addWidget(navigation_->horizontal_bar(), 1, 0);

    auto* tools = new QHBoxLayout;
    tools->addWidget(navigation_->zoom_button());
    tools->addWidget(navigation_->pan_button());
    zoom_label_ = named<QLabel>("Label10", "(100%)", this);
    tools->addWidget(zoom_label_);
    tools->addStretch();
    preview_ = named<QCheckBox>("CheckBox1", "Preview", this);
    // PNG has no stored value, so its preview always starts on.
    preview_->setChecked(!preview_section_ || read_bool(preview_section_, "preview", true));
    tools->addWidget(preview_);

    auto* left = new QVBoxLayout;
    left->addWidget(preview_box_, 1);
    left->addLayout(tools);
    auto* right = new QVBoxLayout;
    right->addWidget(page_);
    right->addWidget(note);
    right->addStretch();
    right->addWidget(ok_cancel_buttons(this));
    auto* row = new QHBoxLayout(this);
    row->addLayout(left, 1);
    row->addLayout(right);

    connect(page_, &tsettings_page::changed, this, &compression_preview_dialog::do_preview);
    connect(preview_, &QCheckBox::toggled, this, &compression_preview_dialog::do_preview);
    // The label shows the zoom as a percentage, for example z 2 gives "(200%)".
    connect(navigation_, &tpreview_navigation::zoom_changed, this,
            [this] { zoom_label_->setText("(" + QString::number(navigation_->view().z() * 100) + "%)"); });
}

void compression_preview_dialog::showEvent(QShowEvent* event)
{
    ttranslated_dialog::showEvent(event);
    // The first preview is encoded once the dialog is shown, and again on every later show.
    do_preview();
}

void compression_preview_dialog::do_preview()
{
    // An unchecked box or an empty document clears the pane and puts back the plain box title.
    if (!preview_->isChecked() || flat_.width() == 0) {
        pane_->show_picture({});
        preview_box_->setTitle(catalogue_text("@ch_preview"));
        return;
    }
    // Keeps the busy cursor for the whole encode and decode.
    const tbusy_cursor busy;
    const std::vector<std::uint8_t> encoded = page_->encode(flat_);
    preview_box_->setTitle(encoded_size_text(encoded.size()));
    // The encoded bytes are decoded again so the pane shows what the file will look like.
    pane_->show_picture(page_->decode(encoded));
}

void compression_preview_dialog::accept()
{
    // Settings are kept only on OK. Cancel leaves the stored settings untouched.
    page_->store();
    // The preview state is written only for formats with a section, so PNG's is never kept.
    if (preview_section_)
        write_bool(preview_section_, "preview", preview_->isChecked());
    ttranslated_dialog::accept();
}

bool ask_compression_settings(const std::string& extension, const Tfbitmap& flat, QWidget* parent)
{
    static const std::pair<std::string_view, tcompressed_format> formats[] = {{".jpg", tcompressed_format::jpeg},
                                                                              {".jpeg", tcompressed_format::jpeg},
                                                                              {".png", tcompressed_format::png},
                                                                              {".gif", tcompressed_format::gif}};
    // Matching is exact and case-sensitive, so callers pass the lower-cased extension.
    const auto found = std::find_if(std::begin(formats), std::end(formats),
                                    [&extension](const auto& format) { return format.first == extension; });
    // Formats without settings go on as if accepted.
    if (found == std::end(formats))
        return true;
    compression_preview_dialog dialog(found->second, flat, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace velmora
