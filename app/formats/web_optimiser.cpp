/*
 * Compares the flattened document with its encoding in one of three formats. The constructor
 * flattens once into the original pane, and every later encoding reads that picture back through
 * flat(). Both panes share one navigation, so zoom and scroll move them together. A change on any
 * settings page, or a tab switch, re-encodes through do_preview. The first show schedules
 * recommend, which selects the recommended format's page and shows its already-encoded file; save
 * stores the pages' settings and keeps the chosen file.
 */
#include "app/formats/web_optimiser.h"

#include "app/common/busy_cursor.h"
#include "app/formats/compression_preview.h"
#include "app/formats/save_document.h"
#include "core/colour/image_statistics.h"
#include "core/document/composite.h"
#include "core/formats/picture_writers.h"
#include "core/formats/web_optimisation.h"
#include "core/shell/catalogue.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The box gets an empty vertical layout here so the constructor can add its pane through layout().
QGroupBox* preview_box(const char* name, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    new QVBoxLayout(box);
    return box;
}

QPushButton* add_button(QDialogButtonBox* buttons, const char* name, const char* text,
                        QDialogButtonBox::ButtonRole role)
{
    QPushButton* button = buttons->addButton(text, role);
    button->setObjectName(name);
    return button;
}

} // namespace

web_optimiser::web_optimiser(const tdocument& doc, QWidget* parent) : ttranslated_dialog(parent), doc_(doc)
{
    setObjectName("TForm57");
    setWindowTitle("Optimize for the web");
    // The window fills its screen less 40 pixels on each side: a 1920×1080 screen at the origin
    // gives 1840×1000 at (40, 40).
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        setGeometry(area.adjusted(40, 40, -40, -40));
    }

    navigation_ = new tpreview_navigation(this);
    original_box_ = preview_box("GroupBox1", this);
    compressed_box_ = preview_box("GroupBox2", this);
    // Both panes take the same navigation and are registered with it, so its scroll bars and zoom
    // and pan buttons, laid out below, act on both at once.
    original_ = new tpreview_pane(*navigation_, original_box_);
    compressed_ = new tpreview_pane(*navigation_, compressed_box_);
    original_box_->layout()->addWidget(original_);
    compressed_box_->layout()->addWidget(compressed_);
    navigation_->add_pane(original_);
    navigation_->add_pane(compressed_);
    {
        const tbusy_cursor busy;
        // Flattening happens once, here; flat() returns this pane's picture, so later encodings do
        // not flatten again.
        original_->show_picture(flatten_image(doc));
    }
    auto* previews = new QGridLayout;
    previews->addWidget(original_box_, 0, 0);
    previews->addWidget(compressed_box_, 0, 1);
    previews->addWidget(navigation_->vertical_bar(), 0, 2);
    previews->addWidget(navigation_->horizontal_bar(), 1, 0, 1, 2);
    auto* tools = new QHBoxLayout;
    tools->addWidget(navigation_->zoom_button());
    tools->addWidget(navigation_->pan_button());
    tools->addStretch();

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    jpeg_ = new tjpeg_page(true, pages_);
    png_ = new tpng_page(pages_);
    gif_ = new tgif_page(pages_);
    pages_->addTab(jpeg_, "JPEG");
    pages_->addTab(png_, "PNG");
    pages_->addTab(gif_, "GIF");
    information_ = new QLabel(this);
    information_->setObjectName("Label1");
    information_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    connect(add_button(buttons, "SaveButton", "&Save", QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
            &web_optimiser::save);
    connect(add_button(buttons, "CancelButton", "&Cancel", QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(
        add_button(buttons, "HelpButton", "&Help", QDialogButtonBox::HelpRole), &QPushButton::clicked, this, [this] {
            QMessageBox::information(this, catalogue_text("@ch_information"), catalogue_text("@ch_info_web_optimize"));
        });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(pages_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(information_);
    side->addStretch();
    side->addWidget(buttons);
    bottom->addLayout(side, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(previews, 1);
    column->addLayout(tools);
    column->addLayout(bottom);

    // Each page's change signal and the tab switch land in do_preview, which encodes with
    // whichever page is now current.
    for (tsettings_page* page :
         {static_cast<tsettings_page*>(jpeg_), static_cast<tsettings_page*>(png_), static_cast<tsettings_page*>(gif_)})
        connect(page, &tsettings_page::changed, this, &web_optimiser::do_preview);
    connect(pages_, &QTabWidget::currentChanged, this, &web_optimiser::do_preview);
    connect(navigation_, &tpreview_navigation::zoom_changed, this, &web_optimiser::show_zoom);
}

void web_optimiser::showEvent(QShowEvent* event)
{
    // Runs on every show: the page tables and the titles are reapplied each time, while the
    // recommendation starts only once, guarded by recommendation_started_.
    ttranslated_dialog::showEvent(event);
    // The pages speak as their own dialogs do.
    for (const auto& [page, table] :
         {std::pair<QWidget*, const char*>{jpeg_, "TForm11"}, std::pair<QWidget*, const char*>{png_, "TForm22"},
          std::pair<QWidget*, const char*>{gif_, "TForm60"}})
        apply_window_table(page, window_language(), table);
    show_zoom();
    compressed_box_->setTitle(catalogue_text("@ch_preview"));
    if (recommendation_started_)
        return;
    recommendation_started_ = true;
    information_->setText(QString::fromStdString(fill_placeholders(translate("@ch_optimization"), {product_name})));
    // The 100 ms single shot runs recommend from the event loop, after the window has appeared
    // with the waiting message, rather than inside the show itself.
    QTimer::singleShot(100, this, &web_optimiser::recommend);
}

const Tfbitmap& web_optimiser::flat() const
{
    return original_->picture();
}

tsettings_page* web_optimiser::current_page() const
{
    return static_cast<tsettings_page*>(pages_->currentWidget());
}

void web_optimiser::show_zoom()
{
    original_box_->setTitle(catalogue_text("@ch_original_image") + " (" +
                            QString::number(navigation_->view().z() * 100) + "%)");
}

void web_optimiser::recommend()
{
    // An empty flattened picture (zero width) leaves the dialog without a recommendation.
    if (flat().width() == 0)
        return;
    const tbusy_cursor busy;
    const std::uint64_t colours = count_colours(flat()).count;
    png_->set_colour_count(colours);
    // The colours are counted once, and the count goes both to the PNG page and to the
    // recommendation.
    const tweb_recommendation choice = recommend_web_format(flat(), colours, png_->settings(), jpeg_->settings());
    png_->set_settings(choice.png);
    const bool png = choice.format == tweb_recommendation::tformat::png;
    information_->setText(
        QString::fromStdString(fill_placeholders(translate("@ch_optimized"), {product_name, png ? "PNG" : "JPEG"})));
    // Blocking the tab widget's signals keeps currentChanged from calling do_preview, which would
    // encode the winner a second time. The switch itself is still needed before show_encoded,
    // which decodes with the current page.
    const QSignalBlocker quiet(pages_);
    pages_->setCurrentWidget(png ? static_cast<QWidget*>(png_) : jpeg_);
    // The winner's file is what its page would encode now.
    const std::vector<std::uint8_t>& encoded = png ? choice.png_file : choice.jpeg_file;
    // An empty file from the recommendation falls back to encoding with the page's own settings.
    if (encoded.empty())
        do_preview();
    else
        show_encoded(encoded);
}

void web_optimiser::do_preview()
{
    // With no picture, the compressed pane is cleared and its title shows no size.
    if (flat().width() == 0) {
        compressed_->show_picture({});
        compressed_box_->setTitle(catalogue_text("@ch_preview"));
        return;
    }
    const tbusy_cursor busy;
    show_encoded(current_page()->encode(flat()));
}

void web_optimiser::show_encoded(const std::vector<std::uint8_t>& encoded)
{
    // The title gains the encoded size as encoded_size_text formats it. Decoding with the same
    // page shows the file as it would be read back.
    compressed_box_->setTitle(catalogue_text("@ch_compressed_preview") + " ; " + encoded_size_text(encoded.size()));
    compressed_->show_picture(current_page()->decode(encoded));
}

void web_optimiser::save()
{
    // The filters follow the tab order (JPEG 0, PNG 1, GIF 2), so the current index picks the
    // current page's filter.
    static const char* const filters[] = {"JPEG (*.jpg *.jpeg)", "Portable Network Graphic (*.png)", "GIF (*.gif)"};
    const QString file = ask_save_file(doc_, catalogue_text("@ch_save_as"), filters[pages_->currentIndex()], this);
    // Cancelling the file dialog keeps the optimiser open and stores nothing.
    if (file.isEmpty())
        return;
    // All three pages store their settings, not only the current one.
    jpeg_->store();
    png_->store();
    gif_->store();
    // accept() closes the dialog with the file kept for chosen_file(); nothing is written here.
    chosen_file_ = file;
    accept();
}

} // namespace velmora
