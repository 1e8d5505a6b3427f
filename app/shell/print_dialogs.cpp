/*
 * Shows how big the flattened document will print and where it lands on the printable area, then
 * prints it. The constructor flattens the document once into picture_ and builds three linked
 * fields: a printed width, a printed height and a resolution, each with its own unit combo.
 * Editing the resolution recomputes both lengths, while editing one length derives the resolution
 * and then recomputes the other length. Every edit ends in redraw_print_preview, which first
 * writes any positive resolution into the document as pixels per inch, so placement and printing
 * read the document and not the field. print_document opens the dialog only when at least one
 * printer is installed.
 */
#include "app/shell/print_dialogs.h"

#include "app/common/busy_cursor.h"
#include "app/common/dialog_fields.h"
#include "core/document/composite.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Two decimals through decimal_text; every recomputed length or resolution is written back in this
// form, so the user's own formatting of a field is replaced.
QString number_text(double value)
{
    return QString::fromStdString(decimal_text(value, 2));
}

// The printable area in device pixels, truncated to whole pixels, with the printer's logical
// resolution per axis. Each call reads it again, so a Page Setup change shows on the next redraw.
tprint_page printable_page(QPrinter& printer)
{
    const QRectF area = printer.pageRect(QPrinter::DevicePixel);
    return {std::int32_t(area.width()), std::int32_t(area.height()), double(printer.logicalDpiX()),
            double(printer.logicalDpiY())};
}

// Scales each edge of the placement by the zoom percent. Only the preview uses this; print() draws
// the unscaled placement.
QRect scaled(const tprint_placement& p, std::int32_t zoom_percent)
{
    return {preview_length(p.left, zoom_percent), preview_length(p.top, zoom_percent),
            preview_length(p.width, zoom_percent), preview_length(p.height, zoom_percent)};
}

} // namespace

print_size_dialog::print_size_dialog(tdocument& document, QPrinter& printer, QWidget* parent)
    : ttranslated_dialog(parent), document_(document), printer_(printer)
{
    setObjectName("TForm52");
    setWindowTitle("Print Size");
    // The QImage only wraps the bitmap's buffer, and copy() gives it its own pixels before `flat`
    // goes out of scope at the end of the constructor.
    const Tfbitmap flat = flatten_image(document_);
    picture_ = QImage(flat.bits(), flat.width(), flat.height(), qsizetype(flat.stride()), QImage::Format_RGB32).copy();
    // Index 0 is the width and index 1 the height, the same sides as lengths_ and length_units_.
    sizes_ = {document_.width(), document_.height()};

    auto* layout = new QVBoxLayout(this);
    auto* printed = new QGroupBox("Printed Image", this);
    printed->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(printed);
    const char* label_names[] = {"Label1", "Label2"};
    const char* label_texts[] = {"Width:", "Height:"};
    const char* edit_names[] = {"Edit1", "Edit2"};
    const char* unit_names[] = {"ComboBox1", "ComboBox2"};
    // Row 0 is the width and row 1 the height. The lambdas capture `side` by value so each field
    // reports its own index.
    for (int side = 0; side < 2; ++side) {
        lengths_[side] = new QLineEdit(printed);
        lengths_[side]->setObjectName(edit_names[side]);
        length_units_[side] = new QComboBox(printed);
        length_units_[side]->setObjectName(unit_names[side]);
        // Index 1 must stay "inches", because length_unit maps index 1 to inches and every other
        // index to centimetres.
        length_units_[side]->addItems({"cm", "inches"});
        grid->addWidget(named_label(label_names[side], label_texts[side], printed), side, 0);
        grid->addWidget(lengths_[side], side, 1);
        grid->addWidget(length_units_[side], side, 2);
        connect(lengths_[side], &QLineEdit::textEdited, this, [this, side] { length_edited(side); });
        connect(length_units_[side], &QComboBox::currentIndexChanged, this,
                [this, side] { length_unit_changed(side); });
    }
    // The document keeps its resolution in pixels per inch, which matches combo index 0 and the
    // initial shown_resolution_unit_.
    resolution_ = new QLineEdit(number_text(document_.resolution), printed);
    resolution_->setObjectName("Edit3");
    resolution_units_ = new QComboBox(printed);
    resolution_units_->setObjectName("ComboBox3");
    resolution_units_->addItems({"pixels/inch", "pixels/cm"});
    grid->addWidget(named_label("Label3", "Resolution:", printed), 2, 0);
    grid->addWidget(resolution_, 2, 1);
    grid->addWidget(resolution_units_, 2, 2);
    connect(resolution_, &QLineEdit::textEdited, this, &print_size_dialog::resolution_edited);
    connect(resolution_units_, &QComboBox::currentIndexChanged, this, &print_size_dialog::resolution_unit_changed);
    layout->addWidget(printed);

    auto* preview = new QGroupBox("Preview of printable area", this);
    preview->setObjectName("GroupBox2");
    auto* preview_layout = new QVBoxLayout(preview);
    auto* zoom_row = new QHBoxLayout;
    zoom_ = new QComboBox(preview);
    zoom_->setObjectName("ComboBox4");
    // Every entry must end in a single '%'. The redraw strips the last character and parses the
    // rest as the zoom percent.
    zoom_->addItems({"300%", "250%", "200%", "150%", "100%", "67%", "50%", "33%", "25%", "10%"});
    zoom_->setCurrentText("100%");
    connect(zoom_, &QComboBox::currentIndexChanged, this, &print_size_dialog::redraw_print_preview);
    zoom_row->addWidget(named_label("Label4", "Zoom:", preview));
    zoom_row->addWidget(zoom_);
    zoom_row->addStretch();
    preview_layout->addLayout(zoom_row);
    auto* scroll = new QScrollArea(preview);
    scroll->setObjectName("ScrollBox1");
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setMinimumSize(320, 320);
    auto* frame = new QFrame(scroll);
    frame->setObjectName("Shape2");
    frame->setStyleSheet("#Shape2 { border: 1px solid #C0C0C0; background: white; }");
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(1, 1, 1, 1);
    page_ = new QLabel(frame);
    page_->setObjectName("Image");
    frame_layout->addWidget(page_);
    scroll->setWidget(frame);
    preview_layout->addWidget(scroll);
    status_ = new QLabel(preview);
    status_->setObjectName("Label5");
    preview_layout->addWidget(status_);
    layout->addWidget(preview);

    auto* buttons = new QHBoxLayout;
    page_setup_ = new QPushButton("Page &Setup...", this);
    page_setup_->setObjectName("Button1");
    print_ = new QPushButton("&Print...", this);
    print_->setObjectName("Button2");
    print_->setDefault(true);
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("Button3");
    connect(page_setup_, &QPushButton::clicked, this, &print_size_dialog::page_setup);
    connect(print_, &QPushButton::clicked, this, &print_size_dialog::print);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(page_setup_);
    buttons->addWidget(print_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Fills both lengths from the document's resolution before the first preview is drawn.
    show_lengths_from(document_.resolution);
    redraw_print_preview();
}

tresolution_unit print_size_dialog::resolution_unit() const
{
    return resolution_units_->currentIndex() == 1 ? tresolution_unit::per_centimetre : tresolution_unit::per_inch;
}

tsize_unit print_size_dialog::length_unit(int side) const
{
    return length_units_[side]->currentIndex() == 1 ? tsize_unit::inches : tsize_unit::centimetres;
}

// The number in a field the user typed into; text that is no number is said
// so and kept. Only a positive number gives a size.
std::optional<double> print_size_dialog::typed_number(QLineEdit* edit)
{
    // An empty or blank field gives no number and shows no message, so clearing a field stays
    // silent.
    if (edit->text().trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = edit_number(edit);
    // Only unparseable text raises the message. Zero or a negative number parses, shows nothing
    // and still gives no size.
    if (!value)
        show_not_a_number(this, edit->text());
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

void print_size_dialog::show_lengths_from(double resolution)
{
    for (int side = 0; side < 2; ++side)
        lengths_[side]->setText(
            number_text(printed_length(sizes_[side], resolution, resolution_unit(), length_unit(side))));
}

void print_size_dialog::resolution_edited()
{
    // Print is disabled only while the field is empty. Text that is no positive number leaves the
    // lengths and the stored resolution as they were.
    print_->setEnabled(!resolution_->text().isEmpty());
    if (const std::optional<double> resolution = typed_number(resolution_))
        show_lengths_from(*resolution);
    redraw_print_preview();
}

void print_size_dialog::length_edited(int side)
{
    if (const std::optional<double> length = typed_number(lengths_[side])) {
        // Finds the resolution, in the shown resolution unit, at which this side's pixel count
        // spans the typed length. For example, 3000 pixels typed as 10 inches needs 300 pixels per
        // inch.
        const double resolution = resolution_for_length(sizes_[side], *length, length_unit(side), resolution_unit());
        resolution_->setText(number_text(resolution));
        print_->setEnabled(true);
        // Maps 0 to 1 and 1 to 0, so the side that was not typed into is rescaled to the new
        // resolution.
        const int other = 1 - side;
        lengths_[other]->setText(
            number_text(printed_length(sizes_[other], resolution, resolution_unit(), length_unit(other))));
    }
    redraw_print_preview();
}

void print_size_dialog::length_unit_changed(int side)
{
    const tsize_unit unit = length_unit(side);
    // shown_length_units_ records the unit of the number now in the field. When the signal fires,
    // the combo already shows the new unit, so the number is converted from the recorded unit. If
    // the field holds no positive number, its text stays and only the recorded unit changes.
    if (unit == shown_length_units_[side])
        return;
    if (const std::optional<double> length = typed_number(lengths_[side]))
        lengths_[side]->setText(number_text(convert_length(*length, shown_length_units_[side], unit)));
    shown_length_units_[side] = unit;
    redraw_print_preview();
}

void print_size_dialog::resolution_unit_changed()
{
    const tresolution_unit unit = resolution_unit();
    if (unit == shown_resolution_unit_)
        return;
    if (const std::optional<double> resolution = typed_number(resolution_))
        resolution_->setText(number_text(convert_resolution(*resolution, shown_resolution_unit_, unit)));
    shown_resolution_unit_ = unit;
    redraw_print_preview();
}

void print_size_dialog::store_resolution()
{
    // Uses edit_number directly, so no message is shown here. A value that is no positive number
    // leaves the document's resolution unchanged; a valid one is converted to pixels per inch and
    // narrowed to float.
    if (const std::optional<double> resolution = edit_number(resolution_); resolution && *resolution > 0)
        document_.resolution = float(pixels_per_inch(*resolution, resolution_unit()));
}

tprint_placement print_size_dialog::placement() const
{
    // Placement comes from the pixel sizes and the document's resolution, not from the typed
    // lengths.
    return place_on_page(sizes_[0], sizes_[1], document_.resolution, printable_page(printer_));
}

void print_size_dialog::redraw_print_preview()
{
    store_resolution();
    // For example, "150%" becomes "150" after chopped(1), which gives 150.
    const std::int32_t zoom = zoom_->currentText().chopped(1).toInt();
    const tprint_page page = printable_page(printer_);
    // At least one pixel on each side, so a very small zoom never builds an empty image.
    QImage picture(std::max(1, preview_length(page.width, zoom)), std::max(1, preview_length(page.height, zoom)),
                   QImage::Format_RGB32);
    picture.fill(Qt::white);
    const tprint_placement place = placement();
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(scaled(place, zoom), picture_);
    painter.end();
    page_->setPixmap(QPixmap::fromImage(picture));
    // A fixed label size lets the scroll area scroll over the whole page at large zooms.
    page_->setFixedSize(picture.size());
    // The out-of-margins notice is cleared whenever the placement fits the page again.
    status_->setText(place.within_page ? QString() : catalogue_text("@ch_doc_out_of_margins"));
}

void print_size_dialog::page_setup()
{
    // The dialog edits printer_ itself. On OK the page rectangle may have changed, so the preview
    // is redrawn.
    QPageSetupDialog dialog(&printer_, this);
    if (dialog.exec() == QDialog::Accepted)
        redraw_print_preview();
}

void print_size_dialog::print()
{
    // Stores again so the placement below reads the field's last valid value.
    store_resolution();
    QPrintDialog dialog(&printer_, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const tbusy_cursor busy;
    page_setup_->setEnabled(false);
    // The guard re-enables Page Setup on every return path, including failures and a cancelled
    // margin warning.
    const auto restore = qScopeGuard([this] { page_setup_->setEnabled(true); });
    QPainter painter;
    if (!painter.begin(&printer_)) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_print_failed"));
        return;
    }
    const tprint_placement place = placement();
    // The placement is taken after the print dialog, so it uses the printer and page chosen there.
    // Anything but Ok aborts the started job instead of ending it.
    if (!place.within_page &&
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_depassement_print_margins"),
                             QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        printer_.abort();
        return;
    }
    painter.drawImage(QRect(place.left, place.top, place.width, place.height), picture_);
    // A failed begin or end shows a warning and keeps the dialog open. Only a finished job closes
    // it through accept().
    if (!painter.end()) {
        QMessageBox::warning(this, catalogue_text("@ch_warning"), catalogue_text("@ch_print_failed"));
        return;
    }
    accept();
}

void print_document(tdocument& document, QPrinter& printer, QWidget* parent)
{
    // With no printer installed, only the warning is shown and the dialog never opens.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text("@ch_no_printer"));
        return;
    }
    print_size_dialog(document, printer, parent).exec();
}

} // namespace velmora
