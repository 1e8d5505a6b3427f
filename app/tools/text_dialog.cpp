/*
 * Runs the text tool's window: it builds the controls, fills them from the current text layer or
 * from the stored preferences, and redraws the text into the image as they change. Most control
 * changes go through schedule_preview, which restarts a single-shot 1 ms timer, so several changes
 * in one event pass lead to a single render by the session, a recomposite of the area it returns
 * and an update of the font-replacement message. An opacity change skips the render and goes
 * straight to the session's set_opacity. accept flushes any pending preview, commits through the
 * session, stores the settings and records the returned history step; reject cancels the session
 * and repaints what the preview had touched.
 */
#include "app/tools/text_dialog.h"

#include "app/colour/colour_picker_dialog.h"
#include "app/document/image_window.h"
#include "core/document/rounding.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <numbers>

namespace velmora {

// The orientation dial (Image1): a knob 25 pixels from the centre points at
// the angle; pressing or dragging with the left button sets it.
class torientation_dial : public QWidget {
public:
    // 60 by 60 leaves room for the 25-pixel circle plus the knob's 4-pixel radius around a centre
    // at (30, 30).
    explicit torientation_dial(QWidget* parent) : QWidget(parent)
    {
        setObjectName("Image1");
        setFixedSize(60, 60);
    }

    std::function<void(int)> chosen;

    void set_angle(int angle)
    {
        angle_ = angle;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = this->centre();
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawEllipse(centre, 25, 25);
        // Screen y grows downwards, so the angle is negated: at 90 degrees the knob lands 25
        // pixels straight above the centre.
        const double radians = -angle_ * std::numbers::pi / 180.0;
        const QPointF knob = centre + QPointF(25 * std::cos(radians), 25 * std::sin(radians));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawLine(centre, knob);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawEllipse(knob, 4, 4);
    }

    void mousePressEvent(QMouseEvent* event) override { point_at(event); }
    void mouseMoveEvent(QMouseEvent* event) override { point_at(event); }

private:
    // Rounded half to even so the painted centre and the centre used for clicks match; 60 / 2
    // gives 30.
    QPointF centre() const
    {
        return {double(round_half_even(width() / 2.0L)), double(round_half_even(height() / 2.0L))};
    }

    void point_at(QMouseEvent* event)
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // The angle comes from acos of the horizontal share of the distance, which only covers 0
        // to 180 degrees; a point below the centre (dy > 0) takes the negative angle, and
        // negatives wrap by 360, so the result lies in 0 to 359. A click 10 right and 10 below the
        // centre gives 45, then -45, then 315. A click right on the centre gives 0.
        const double dx = event->position().x() - centre().x(), dy = event->position().y() - centre().y();
        const double distance = std::hypot(dx, dy);
        int angle = 0;
        if (distance > 0) {
            angle = int(round_half_even(std::acos(dx / distance) * 180.0L / std::numbers::pi));
            if (dy > 0)
                angle = -angle;
            if (angle < 0)
                angle += 360;
        }
        set_angle(angle);
        if (chosen)
            chosen(angle);
    }

    int angle_ = 0;
};

namespace {

// Each helper sets an object name, so controls can be found again by name, as the selection-mode
// hiding below does for Label2 and Label3.
QCheckBox* style_box(const char* name, const char* caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QLabel* label(const char* name, const char* caption, QWidget* parent)
{
    auto* made = new QLabel(caption, parent);
    made->setObjectName(name);
    return made;
}

} // namespace

text_dialog::text_dialog(image_window& image, tpoint click, bool selection_mode, bool edit_existing, TColor foreground,
                         QWidget* parent)
    : ttranslated_dialog(parent), image_(&image), session_(image.document(), click, selection_mode, edit_existing)
{
    // The window deletes itself once closed and stays above the image windows while the text is
    // edited.
    setObjectName("TForm3");
    setWindowTitle("Text Tool");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("RichEdit1");
    font_ = new QComboBox(this);
    font_->setObjectName("ComboBox1");
    for (const std::string& family : installed_font_families())
        font_->addItem(QString::fromStdString(family));
    size_ = new QSpinBox(this);
    size_->setObjectName("SpinEdit1");
    // Sizes start at 1; the upper bound comes from the core text tool.
    size_->setRange(1, text_size_max);
    swatch_ = new QPushButton(this);
    swatch_->setObjectName("Panel1");
    swatch_->setFixedSize(40, 20);
    opacity_ = new QSlider(Qt::Horizontal, this);
    opacity_->setObjectName("TrackBar1");
    // Opacity runs 0 to 255 and goes straight to the session in opacity_changed.
    opacity_->setRange(0, 255);
    auto* styles = new QGroupBox("Style", this);
    styles->setObjectName("GroupBox1");
    bold_ = style_box("CheckBox1", "Bold", styles);
    italic_ = style_box("CheckBox2", "Italic", styles);
    underline_ = style_box("CheckBox3", "Underline", styles);
    strikeout_ = style_box("CheckBox4", "Strikeout", styles);
    invert_ = style_box("CheckBox6", "Invert", styles);
    auto* style_rows = new QVBoxLayout(styles);
    for (QCheckBox* box : {bold_, italic_, underline_, strikeout_, invert_})
        style_rows->addWidget(box);
    dial_ = new torientation_dial(this);
    angle_ = new QLineEdit(this);
    angle_->setObjectName("angleedit");
    message_ = new QLabel(this);
    message_->setObjectName("fontmessage");
    message_->setWordWrap(true);
    auto* charmap = new QToolButton(this);
    charmap->setObjectName("speedbutton1");
    charmap->setText("Ω");
    // The character map button appears only when gucharmap is found on PATH, and the program runs
    // detached, so it keeps running after the dialog closes.
    const QString charmap_program = QStandardPaths::findExecutable("gucharmap");
    charmap->setVisible(!charmap_program.isEmpty());
    connect(charmap, &QToolButton::clicked, this, [charmap_program] { QProcess::startDetached(charmap_program, {}); });
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtn1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("BitBtn2");
    connect(ok, &QPushButton::clicked, this, &text_dialog::accept);
    connect(cancel, &QPushButton::clicked, this, &text_dialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(text_, 0, 0, 1, 4);
    grid->addWidget(font_, 1, 0, 1, 3);
    grid->addWidget(charmap, 1, 3);
    grid->addWidget(label("Label1", "Size :", this), 2, 0);
    grid->addWidget(size_, 2, 1);
    grid->addWidget(label("Label2", "Color :", this), 2, 2);
    grid->addWidget(swatch_, 2, 3);
    grid->addWidget(label("Label3", "Opacity :", this), 3, 0);
    grid->addWidget(opacity_, 3, 1, 1, 3);
    grid->addWidget(styles, 4, 0, 2, 2);
    grid->addWidget(label("Label4", "Orientation (°)", this), 4, 2, 1, 2);
    grid->addWidget(dial_, 5, 2);
    grid->addWidget(angle_, 5, 3);
    grid->addWidget(message_, 6, 0, 1, 4);
    grid->addWidget(ok, 7, 2);
    grid->addWidget(cancel, 7, 3);
    // A text selection has no colour, opacity or invert, so those controls and their labels are
    // hidden; settings() also drops invert in this mode.
    if (selection_mode)
        for (QWidget* hidden :
             {static_cast<QWidget*>(opacity_), findChild<QWidget*>("Label3"), static_cast<QWidget*>(swatch_),
              findChild<QWidget*>("Label2"), static_cast<QWidget*>(invert_)})
            hidden->hide();

    // Each change restarts the single-shot timer, so a burst of changes, such as a paste or
    // load(), ends in one preview.
    preview_timer_.setSingleShot(true);
    preview_timer_.setInterval(1);
    connect(&preview_timer_, &QTimer::timeout, this, &text_dialog::preview);
    connect(text_, &QPlainTextEdit::textChanged, this, &text_dialog::schedule_preview);
    connect(font_, &QComboBox::currentIndexChanged, this, &text_dialog::schedule_preview);
    connect(size_, &QSpinBox::valueChanged, this, &text_dialog::schedule_preview);
    for (QCheckBox* box : {bold_, italic_, underline_, strikeout_, invert_})
        connect(box, &QCheckBox::toggled, this, &text_dialog::schedule_preview);
    connect(opacity_, &QSlider::valueChanged, this, &text_dialog::opacity_changed);
    connect(angle_, &QLineEdit::textEdited, this, &text_dialog::angle_edited);
    // setText does not emit textEdited, so writing the dial's angle into the field does not loop
    // back through angle_edited.
    dial_->chosen = [this](int angle) {
        angle_->setText(QString::number(angle));
        schedule_preview();
    };
    // The "colordialog/use_velmora_one" preference, true by default, picks the program's own
    // colour picker over QColorDialog. A cancelled QColorDialog returns an invalid colour, so in
    // either case chosen stays empty and the colour is left as it was.
    connect(swatch_, &QPushButton::clicked, this, [this] {
        std::optional<TColor> chosen;
        if (read_bool("colordialog", "use_velmora_one", true)) {
            chosen = choose_colour(colour_, this);
        } else {
            const trgb c = split_color(colour_);
            const QColor picked = QColorDialog::getColor(QColor(c.red, c.green, c.blue), this);
            if (picked.isValid())
                chosen =
                    make_color(std::uint8_t(picked.red()), std::uint8_t(picked.green()), std::uint8_t(picked.blue()));
        }
        if (chosen)
            set_colour(*chosen);
    });

    // Editing reads the settings back from the current layer's text record; a new text starts from
    // the stored preferences, with foreground passed along as its colour source.
    load(session_.edit_existing() ? text_settings_of(image.document().current_layer_record().text)
                                  : load_text_preferences(foreground));
}

void text_dialog::load(const ttext_settings& settings)
{
    // Each setter below fires its change signal; loading_ makes schedule_preview and
    // opacity_changed ignore them, and a single preview is scheduled at the end.
    loading_ = true;
    text_->setPlainText(QString::fromStdString(settings.text));
    const QString font = QString::fromStdString(settings.font);
    // A font that is not installed is added at the top so it can still be selected and kept; an
    // empty font selects the first entry.
    if (!font.isEmpty() && font_->findText(font) < 0)
        font_->insertItem(0, font);
    font_->setCurrentIndex(font.isEmpty() ? 0 : font_->findText(font));
    size_->setValue(settings.size);
    opacity_->setValue(settings.opacity);
    bold_->setChecked(settings.bold);
    italic_->setChecked(settings.italic);
    underline_->setChecked(settings.underline);
    strikeout_->setChecked(settings.strikeout);
    invert_->setChecked(settings.invert);
    angle_->setText(QString::number(settings.angle));
    dial_->set_angle(settings.angle);
    colour_ = settings.colour;
    show_swatch(swatch_, colour_);
    loading_ = false;
    schedule_preview();
}

ttext_settings text_dialog::settings() const
{
    ttext_settings settings;
    settings.text = text_->toPlainText().toStdString();
    settings.font = font_->currentText().toStdString();
    settings.size = size_->value();
    bool read = false;
    // A field that does not parse as a number, such as "" or "-", counts as 0 degrees.
    const int angle = angle_->text().toInt(&read);
    settings.angle = read ? angle : 0;
    settings.opacity = opacity_->value();
    settings.bold = bold_->isChecked();
    settings.italic = italic_->isChecked();
    settings.underline = underline_->isChecked();
    settings.strikeout = strikeout_->isChecked();
    // A loaded invert flag is ignored in selection mode even though the hidden box may be checked.
    settings.invert = invert_->isChecked() && !session_.selection_mode();
    settings.colour = colour_;
    return settings;
}

void text_dialog::set_colour(TColor colour)
{
    colour_ = colour;
    show_swatch(swatch_, colour);
    schedule_preview();
}

void text_dialog::schedule_preview()
{
    if (!loading_)
        preview_timer_.start();
}

// Nothing happens if the image window has been destroyed. render returns the changed area, which
// gets recomposited. If the session reports a replacement font, the translated message names the
// requested font and the one used instead.
void text_dialog::preview()
{
    if (!image_)
        return;
    show_area(session_.render(settings()));
    const std::string& replacement = session_.replacement_font();
    message_->setText(replacement.empty()
                          ? QString()
                          : QString::fromStdString(fill_placeholders(
                                translate("@ch_font_replaced"), {font_->currentText().toStdString(), replacement})));
    emit image_changed();
}

void text_dialog::opacity_changed(int opacity)
{
    // Opacity does not re-render the text: the session adjusts what is already drawn and returns
    // the area to repaint.
    if (!loading_ && image_)
        show_area(session_.set_opacity(opacity));
}

void text_dialog::angle_edited(const QString& text)
{
    // A lone "-" is the start of a negative number and is left alone until digits follow; any
    // other unreadable text leaves the dial and preview unchanged.
    if (text == "-")
        return;
    bool read = false;
    const int angle = text.toInt(&read);
    if (!read)
        return;
    dial_->set_angle(angle);
    schedule_preview();
}

void text_dialog::show_area(const trect& area)
{
    // An empty area means nothing was drawn, so no recomposite is needed.
    if (!area.empty())
        image_->recomposite(area);
}

void text_dialog::accept()
{
    if (image_) {
        // A change still waiting on the timer is rendered first, so the committed text matches the
        // controls.
        if (preview_timer_.isActive()) {
            preview_timer_.stop();
            preview();
        }
        const ttext_settings kept = settings();
        const std::string_view step = session_.accept(kept);
        store_text_preferences(kept);
        // An empty step from the session means there is nothing to record in the history.
        if (!step.empty())
            image_->record(translate(step));
        emit image_changed();
    }
    ttranslated_dialog::accept();
}

void text_dialog::reject()
{
    if (image_) {
        preview_timer_.stop();
        // cancel returns the area the preview had changed; in selection mode the whole image is
        // recomposited as well.
        show_area(session_.cancel());
        if (session_.selection_mode())
            image_->recomposite_all();
        emit image_changed();
    }
    ttranslated_dialog::reject();
}

} // namespace velmora
