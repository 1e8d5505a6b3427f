/*
 * Image properties dialog with three tabs over a document: a per-channel histogram, the distinct
 * colours, and size figures. The constructor flattens the document once and counts its distinct
 * colours under a busy cursor, and both results stay in the dialog to feed the histogram and
 * palette tabs. show_plane rebuilds the histogram for a channel, draws it with its largest bin and
 * fills the statistics. The histogram view and palette grid call back into show_level and
 * show_colour as the pointer moves or clicks.
 */
#include "app/colour/image_properties_dialog.h"

#include "app/common/busy_cursor.h"
#include "core/document/composite.h"
#include "core/shell/catalogue.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Side in pixels of one palette cell; painting and picking both divide by it.
constexpr int cell = 8;

QLabel* named_label(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The histogram picture, reporting the level under the pointer.
class thistogram_view : public QLabel {
public:
    // Has no parent until the histogram page adds it to its layout.
    explicit thistogram_view(image_properties_dialog* dialog) : dialog_(dialog)
    {
        setObjectName("Image1");
        setFixedSize(256, 256);
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int x = int(event->position().x());
        // Mouse tracking sends moves without a button held; x outside 0 to 255 is reported as -1,
        // which clears the level and count.
        dialog_->show_level(x >= 0 && x < 256 ? x : -1);
    }
    void leaveEvent(QEvent*) override { dialog_->show_level(-1); }

private:
    image_properties_dialog* dialog_;
};

// The distinct colours, one 8 x 8 cell each with a black line along its
// top and left edges; unused cells have the button face.
class tpalette_grid : public QWidget {
public:
    // colours_ refers to the dialog's own colours_ member, which lives as long as the dialog and
    // so as long as the grid.
    tpalette_grid(const tcolour_count& colours, image_properties_dialog* dialog) : colours_(colours), dialog_(dialog)
    {
        setObjectName("DrawGrid1");
        // Sized to the swatch bitmap, e.g. a 32 x 20 swatch gives 256 x 160 pixels; count may be
        // smaller than width times height, so the last cells can be unused.
        setFixedSize(colours.swatch.width() * cell, colours.swatch.height() * cell);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect();
        const int columns = colours_.swatch.width();
        // Only cells touching the exposed rectangle are painted: a rectangle from x 20 to 35
        // covers columns 2 to 4, each bound capped by the swatch size.
        for (int row = area.top() / cell; row <= std::min(area.bottom() / cell, colours_.swatch.height() - 1); ++row)
            for (int column = area.left() / cell; column <= std::min(area.right() / cell, columns - 1); ++column) {
                const QRect box(column * cell, row * cell, cell, cell);
                // The 64-bit product keeps row times columns from overflowing int; cells at or
                // past count get the button face and no lines.
                if (std::int64_t(row) * columns + column >= std::int64_t(colours_.count)) {
                    painter.fillRect(box, palette().button());
                    continue;
                }
                const std::uint8_t* p = colours_.swatch.pixel(column, row);
                painter.fillRect(box, QColor(p[red_byte], p[green_byte], p[blue_byte]));
                painter.setPen(Qt::black);
                painter.drawLine(box.topLeft(), box.topRight());
                painter.drawLine(box.topLeft(), box.bottomLeft());
            }
    }
    void mousePressEvent(QMouseEvent* event) override { pick(event->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            pick(event->position().toPoint());
    }

private:
    void pick(QPoint at)
    {
        // For example, (17, 9) in a 32-column swatch is row 1, column 2, so index 34.
        const std::int64_t index = std::int64_t(at.y() / cell) * colours_.swatch.width() + at.x() / cell;
        // The x and y checks matter because division truncates toward zero: a point at x -3 would
        // otherwise read as column 0.
        if (at.x() >= 0 && at.y() >= 0 && at.x() < width() && at.y() < height() && index < std::int64_t(colours_.count))
            dialog_->show_colour(index);
    }

    const tcolour_count& colours_;
    image_properties_dialog* dialog_;
};

} // namespace

image_properties_dialog::image_properties_dialog(const tdocument& doc, QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm26");
    setWindowTitle("Image Properties");
    {
        // Flattening and counting come before the pages, since palette_page needs colours_ and
        // show_plane needs flat_.
        const tbusy_cursor busy;
        flat_ = flatten_image(doc);
        colours_ = count_colours(flat_);
    }
    auto* column = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    pages->setObjectName("PageControl1");
    pages->addTab(histogram_page(), "Histogram");
    pages->addTab(palette_page(), "Palette");
    pages->addTab(size_page(doc), "Size Information");
    column->addWidget(pages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName("CloseButton");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Fills the histogram and statistics for the first view, since the combo box's index changes
    // during filling are not connected.
    show_plane(tcolour_plane::rgb);
}

QWidget* image_properties_dialog::histogram_page()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet1");
    auto* grid = new QGridLayout(page);
    grid->addWidget(named_label("Channel:", "Label1", page), 0, 0);
    planes_ = new QComboBox(page);
    planes_->setObjectName("ComboBox1");
    for (int plane = 0; plane < colour_plane_count; ++plane)
        planes_->addItem(QString::fromUtf8(colour_plane_name(tcolour_plane(plane)).data()));
    grid->addWidget(planes_, 0, 1);
    picture_ = new thistogram_view(this);
    grid->addWidget(picture_, 1, 0, 1, 2);
    auto* pointer = new QVBoxLayout;
    level_ = named_label({}, "Label2", page);
    count_ = named_label({}, "Label3", page);
    pointer->addWidget(level_);
    pointer->addWidget(count_);
    pointer->addStretch();
    grid->addLayout(pointer, 1, 2);
    auto* statistics = new QGroupBox("Statistics", page);
    statistics->setObjectName("GroupBox1");
    auto* figures = new QVBoxLayout(statistics);
    for (QLabel** label : {&median_, &mean_, &deviation_, &pixels_}) {
        *label = new QLabel(statistics);
        figures->addWidget(*label);
    }
    grid->addWidget(statistics, 2, 0, 1, 3);
    // Connected after the items are added, so the first item, which moves the index from -1 to 0,
    // does not call show_plane before picture_ and the statistics labels exist.
    connect(planes_, &QComboBox::currentIndexChanged, this, [this](int plane) { show_plane(tcolour_plane(plane)); });
    // Level -1 shows the two headings with no numbers.
    show_level(-1);
    return page;
}

QWidget* image_properties_dialog::palette_page()
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet2");
    auto* column = new QVBoxLayout(page);
    column->addWidget(named_label("Number of unique colors: " + QString::number(colours_.count), "Label4", page));
    auto* scroll = new QScrollArea(page);
    scroll->setWidget(new tpalette_grid(colours_, this));
    column->addWidget(scroll, 1);
    auto* row = new QHBoxLayout;
    red_ = named_label({}, "Label5", page);
    green_ = named_label({}, "Label6", page);
    blue_ = named_label({}, "Label7", page);
    for (QLabel* label : {red_, green_, blue_})
        row->addWidget(label);
    column->addLayout(row);
    return page;
}

QWidget* image_properties_dialog::size_page(const tdocument& doc)
{
    auto* page = new QWidget;
    page->setObjectName("TabSheet3");
    auto* column = new QVBoxLayout(page);
    const timage_sizes sizes = image_sizes(doc);
    const QString pixels = catalogue_text("@ch_pixels");
    const QString bytes = catalogue_text("@ch_bytes");
    column->addWidget(
        new QLabel(catalogue_text("@ch_width") + " " + QString::number(sizes.width) + " " + pixels, page));
    column->addWidget(
        new QLabel(catalogue_text("@ch_height") + " " + QString::number(sizes.height) + " " + pixels, page));
    column->addWidget(
        new QLabel(catalogue_text("@ch_number_of_layers").replace("%d", QString::number(sizes.layers)), page));
    column->addWidget(new QLabel(catalogue_text("@ch_layered_uncompressed_size") + " " +
                                     QString::number(sizes.layered_bytes) + " " + bytes,
                                 page));
    column->addWidget(new QLabel(catalogue_text("@ch_flattened_uncompressed_size") + " " +
                                     QString::number(sizes.flattened_bytes) + " " + bytes,
                                 page));
    column->addStretch();
    return page;
}

void image_properties_dialog::show_plane(tcolour_plane plane)
{
    const tbusy_cursor busy;
    histogram_ = build_histogram(flat_, plane);
    // A white, opaque 256 x 256 bitmap is the canvas draw_histogram draws into.
    Tfbitmap drawn(256, 256);
    drawn.fill_pixels(255, 255, 255, 255);
    draw_histogram(plane, histogram_, drawn);
    // QImage wraps drawn's pixels without copying, so the text lands in the same buffer; fromImage
    // copies it into the pixmap before drawn goes out of scope.
    QImage image(drawn.bits(), 256, 256, int(drawn.stride()), QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // The largest bin, printed in the top-left corner as the scale.
    const std::uint32_t largest = *std::max_element(histogram_.begin(), histogram_.end());
    painter.drawText(QPoint(2, 2 + painter.fontMetrics().ascent()), "Max = " + QString::number(largest));
    painter.end();
    picture_->setPixmap(QPixmap::fromImage(image));
    const thistogram_statistics s = histogram_statistics(histogram_);
    median_->setText(catalogue_text("@ch_median") + QString::number(s.median));
    // Mean and deviation are shown to four significant digits.
    mean_->setText(catalogue_text("@ch_mean") + QString::number(s.mean, 'g', 4));
    deviation_->setText(catalogue_text("@ch_standard_dev") + QString::number(s.deviation, 'g', 4));
    pixels_->setText(catalogue_text("@ch_pixel_count") + QString::number(s.count));
}

void image_properties_dialog::show_level(int level)
{
    level_->setText(catalogue_text("@ch_level") + (level < 0 ? QString() : "\n" + QString::number(level)));
    // level comes from thistogram_view only as 0 to 255 or -1, and -1 never indexes histogram_.
    count_->setText(catalogue_text("@ch_count") +
                    (level < 0 ? QString() : "\n" + QString::number(histogram_[std::size_t(level)])));
}

void image_properties_dialog::show_colour(std::int64_t index)
{
    const std::int32_t columns = colours_.swatch.width();
    // Index to cell: 34 with 32 columns gives column 2, row 1; tpalette_grid::pick only passes
    // indices below count.
    const std::uint8_t* p = colours_.swatch.pixel(std::int32_t(index % columns), std::int32_t(index / columns));
    red_->setText(catalogue_text("@ch_r") + " " + QString::number(p[red_byte]));
    green_->setText(catalogue_text("@ch_g") + " " + QString::number(p[green_byte]));
    blue_->setText(catalogue_text("@ch_b") + " " + QString::number(p[blue_byte]));
}

} // namespace velmora
