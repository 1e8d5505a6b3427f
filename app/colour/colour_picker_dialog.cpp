/*
 * Colour picker dialog that keeps one colour in current_ with its hue, saturation, value and RGB
 * form. Every input (the saturation/value square, the hue strip, the H/S/V boxes, the R/G/B boxes
 * and the hex box) builds a new tpicker_colour and hands it to show_colour. show_colour rewrites
 * all other inputs, the preview and both markers. choose_colour runs this dialog or QColorDialog
 * depending on a stored preference, and show_swatch paints a widget in a colour through its style
 * sheet.
 */
#include "app/colour/colour_picker_dialog.h"

#include "app/colour/picture_view.h"
#include "core/shell/preferences.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace velmora {

namespace {

QLineEdit* number_box(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // Zero to three digits or empty; box_values treats an empty box as no value.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), box));
    box->setFixedWidth(40);
    return box;
}

// Every box holds a number; an empty one leaves the colour as it is.
std::optional<std::array<std::int32_t, 3>> box_values(const QLineEdit* a, const QLineEdit* b, const QLineEdit* c)
{
    // Boxes holding 12, nothing and 40 give nothing, so the colour waits until the middle box has
    // a digit.
    if (a->text().isEmpty() || b->text().isEmpty() || c->text().isEmpty())
        return std::nullopt;
    return std::array{a->text().toInt(), b->text().toInt(), c->text().toInt()};
}

} // namespace

colour_picker_dialog::colour_picker_dialog(TColor colour, QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm49");
    setWindowTitle("Color Picker");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Select Foreground Color:", this), 0, 0, 1, 3);
    square_ = new tpicture_view("Image1", this);
    square_->set_pointer([this](QPoint at, Qt::MouseButtons buttons, bool press) {
        // A press of any button, or a drag with the left held, picks; plain hovering does nothing.
        if (!press && !(buttons & Qt::LeftButton))
            return;
        // The square maps the pointer to saturation and value while the current hue is kept.
        const std::array<std::int32_t, 2> sv = picker_square_pick({at.x(), at.y()});
        show_colour(picker_from_hsv(current_.hue, sv[0], sv[1]));
    });
    square_->set_marker([this](QPainter& painter) {
        // A cross that shows on any colour.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::white);
        // Saturation runs along x and value is flipped onto y, so value 255 is the top row: s 100,
        // v 200 centres the cross at (100, 55). The four arms leave a gap around that point.
        const int x = current_.saturation;
        const int y = 255 - current_.value;
        painter.drawLine(x + 7, y, x + 11, y);
        painter.drawLine(x - 11, y, x - 7, y);
        painter.drawLine(x, y + 6, x, y + 10);
        painter.drawLine(x, y - 11, x, y - 7);
    });
    grid->addWidget(square_, 1, 0, 8, 1);
    strip_ = new tpicture_view("Image2", this);
    strip_->show_picture(picker_hue_strip(face_colour(this)));
    strip_->set_pointer([this](QPoint at, Qt::MouseButtons buttons, bool press) {
        if (press || (buttons & Qt::LeftButton))
            show_colour(picker_from_hsv(picker_strip_pick(at.x()), current_.saturation, current_.value));
    });
    strip_->set_marker([this](QPainter& painter) {
        // Two arrows, one pointing down from the top edge and one up from the bottom, both at hue
        // + 2, e.g. hue 120 at x 122.
        const int x = current_.hue + 2;
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygon({QPoint(x, 3), QPoint(x - 3, 0), QPoint(x + 3, 0)}));
        painter.drawPolygon(QPolygon({QPoint(x, 16), QPoint(x - 3, 19), QPoint(x + 3, 19)}));
    });
    grid->addWidget(strip_, 9, 0);

    grid->addWidget(new QLabel("Preview:", this), 1, 1);
    preview_ = new QWidget(this);
    preview_->setObjectName("Panel1");
    preview_->setFixedSize(60, 40);
    grid->addWidget(preview_, 1, 2);
    // Adds a label and a number box on one row and connects typing in the box to the given member
    // handler.
    const auto add_box = [&](const char* label, const char* name, int row, void (colour_picker_dialog::*edited)()) {
        grid->addWidget(new QLabel(label, this), row, 1);
        QLineEdit* box = number_box(name, this);
        connect(box, &QLineEdit::textEdited, this, edited);
        grid->addWidget(box, row, 2);
        return box;
    };
    hue_ = add_box("H:", "hedit", 2, &colour_picker_dialog::hsv_edited);
    saturation_ = add_box("S:", "sedit", 3, &colour_picker_dialog::hsv_edited);
    value_ = add_box("V:", "vedit", 4, &colour_picker_dialog::hsv_edited);
    red_ = add_box("R:", "redit", 5, &colour_picker_dialog::rgb_edited);
    green_ = add_box("G:", "gedit", 6, &colour_picker_dialog::rgb_edited);
    blue_ = add_box("B:", "bedit", 7, &colour_picker_dialog::rgb_edited);
    grid->addWidget(new QLabel("Hexa:", this), 8, 1);
    hex_ = new QLineEdit(this);
    hex_->setObjectName("Edit1");
    hex_->setMaxLength(6);
    hex_->setFixedWidth(60);
    connect(hex_, &QLineEdit::textEdited, this, &colour_picker_dialog::hex_edited);
    grid->addWidget(hex_, 8, 2);
    grid->addWidget(ok_cancel_buttons(this), 9, 1, 1, 2);
    // current_ is set before show_colour, so show_colour sees no hue change and does not redraw
    // the square that the next line draws.
    current_ = picker_from_rgb(colour);
    square_->show_picture(picker_square(current_.hue));
    show_colour(current_);
}

// The boxes are written with setText, which the edit handlers (textEdited)
// do not hear.
void colour_picker_dialog::show_colour(const tpicker_colour& colour)
{
    // Compared against the old current_ before it is overwritten; the square is regenerated only
    // when the hue changes.
    if (colour.hue != current_.hue)
        square_->show_picture(picker_square(colour.hue));
    current_ = colour;
    const trgb rgb = split_color(colour.colour);
    const std::pair<QLineEdit*, std::int32_t> boxes[] = {{hue_, colour.hue},     {saturation_, colour.saturation},
                                                         {value_, colour.value}, {red_, rgb.red},
                                                         {green_, rgb.green},    {blue_, rgb.blue}};
    for (const auto& [box, number] : boxes)
        if (box->text() != QString::number(number))
            box->setText(QString::number(number));
    // The typed text is upper-cased before comparing, so lowercase hex that matches is left as the
    // user typed it.
    if (hex_->text().toUpper() != QString::fromStdString(hex_colour(colour.colour)))
        hex_->setText(QString::fromStdString(hex_colour(colour.colour)));
    show_swatch(preview_, colour.colour);
    square_->update();
    strip_->update();
}

void colour_picker_dialog::hsv_edited()
{
    // Values go to picker_from_hsv without clamping here.
    if (const auto hsv = box_values(hue_, saturation_, value_))
        show_colour(picker_from_hsv((*hsv)[0], (*hsv)[1], (*hsv)[2]));
}

void colour_picker_dialog::rgb_edited()
{
    // Each value is capped at 255 before the byte cast, which would otherwise wrap: 300 becomes
    // 255, not 44.
    if (const auto rgb = box_values(red_, green_, blue_))
        show_colour(
            picker_from_rgb(make_color(std::uint8_t(std::min((*rgb)[0], 255)), std::uint8_t(std::min((*rgb)[1], 255)),
                                       std::uint8_t(std::min((*rgb)[2], 255)))));
}

void colour_picker_dialog::hex_edited()
{
    // Text that does not parse leaves the colour unchanged.
    if (const std::optional<TColor> colour = parse_hex_colour(hex_->text().toStdString()))
        show_colour(picker_from_rgb(*colour));
}

std::optional<TColor> choose_colour(TColor colour, QWidget* parent)
{
    // The preference is read on each call and defaults to true, so the dialog above is used unless
    // the setting is turned off.
    if (read_bool("colordialog", "use_velmora_one", true)) {
        colour_picker_dialog dialog(colour, parent);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // The dialog's last shown colour, read after exec returns.
        return dialog.colour();
    }
    const trgb c = split_color(colour);
    const QColor chosen = QColorDialog::getColor(QColor(c.red, c.green, c.blue), parent);
    // QColorDialog returns an invalid colour on cancel.
    if (!chosen.isValid())
        return std::nullopt;
    return make_color(std::uint8_t(chosen.red()), std::uint8_t(chosen.green()), std::uint8_t(chosen.blue()));
}

void show_swatch(QWidget* swatch, TColor colour)
{
    const trgb c = split_color(colour);
    // The style sheet sets the background and replaces any style sheet the widget had.
    swatch->setStyleSheet(QString("background-color: rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue));
}

} // namespace velmora
