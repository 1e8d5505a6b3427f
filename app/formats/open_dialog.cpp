/*
 * Extends the non-native file-open dialog with a side panel that shows the selected file's pixel
 * size, file size, kind and a thumbnail up to 150 by 150. Selection changes go through
 * show_preview, which records the wanted path and starts a reading thread only when none is
 * running. When a read finishes, preview_read shows its result if the path is still wanted, or
 * otherwise starts reading the path wanted now. So at most one reader runs, and the last selection
 * is always the one shown.
 */
#include "app/formats/open_dialog.h"

#include "app/common/translation.h"
#include "core/formats/file_preview.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace velmora {

namespace {

// Each thumbnail is scaled to fit within this box.
constexpr tvlm_size preview_area{150, 150};

QLabel* named_label(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// What the reading thread hands back: the picture already at its preview size.
struct open_dialog::tread_preview {
    QString path;
    bool read = false;
    QImage image;
    // Starts true, so a failed read leaves no "no thumbnail" note.
    bool has_thumbnail = true;
    tvlm_size size;
    std::string kind_key;
};

open_dialog::open_dialog(QWidget* parent, const QString& folder, const QString& filter)
    : QFileDialog(parent, catalogue_text("@ch_open"), folder, filter)
{
    setObjectName("tmonopendialog");
    // The side panel is added to the dialog's layout and the list view is found by name, and both
    // only work with the non-native dialog.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setLabelText(QFileDialog::LookIn, catalogue_text("@ch_open_drive_text"));
    setLabelText(QFileDialog::FileName, catalogue_text("@ch_filename_text"));
    setLabelText(QFileDialog::FileType, catalogue_text("@ch_filetype_text"));
    setLabelText(QFileDialog::Accept, catalogue_text("@ch_open_text"));
    setLabelText(QFileDialog::Reject, catalogue_text("@ch_cancel_text"));

    auto* panel = new QFrame(this);
    panel->setObjectName("PicturePanel");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 6, 6, 6);
    pixel_size_ = named_label("PictureLabel", panel);
    file_size_ = named_label("SizeLabel", panel);
    auto* paint_panel = new QFrame(panel);
    paint_panel->setObjectName("PaintPanel");
    paint_panel->setFixedSize(preview_area.width, preview_area.height);
    image_ = named_label("image", paint_panel);
    image_->setGeometry(0, 0, preview_area.width, preview_area.height);
    kind_ = named_label("infoLabel", panel);
    preview_ = new QCheckBox(catalogue_text("@ch_preview"), panel);
    preview_->setObjectName("PreviewCheckBox");
    preview_->setChecked(true);
    column->addWidget(pixel_size_);
    column->addWidget(file_size_);
    column->addWidget(paint_panel, 0, Qt::AlignCenter);
    column->addStretch();
    column->addWidget(kind_);
    column->addWidget(preview_, 0, Qt::AlignRight);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);

    // The list and the detail view share one selection model, which also
    // follows names typed into the file name box.
    if (auto* list = findChild<QListView*>("listView"))
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            const QStringList files = selectedFiles();
            // Only the first selected file is previewed.
            current_ = files.isEmpty() ? QString() : files.constFirst();
            show_preview(current_);
        });
    // Toggling the checkbox shows or clears the preview of the current selection.
    connect(preview_, &QCheckBox::toggled, this, [this] { show_preview(current_); });
}

open_dialog::~open_dialog()
{
    // The reader holds nothing of ours, but a thread still running at exit is not allowed.
    if (reader_)
        reader_->wait();
}

void open_dialog::clear_preview()
{
    pixel_size_->clear();
    kind_->clear();
    image_->clear();
}

void open_dialog::show_preview(const QString& path)
{
    const QFileInfo file(path);
    const bool wanted = preview_->isChecked() && !path.isEmpty() && file.exists() && !file.isDir() &&
                        !path.endsWith(".lnk", Qt::CaseInsensitive);
    // An empty wanted path makes any read still running discard its result.
    wanted_ = wanted ? path : QString();
    clear_preview();
    if (!wanted) {
        file_size_->clear();
        return;
    }
    file_size_->setText(QString::fromStdString(file_size_text(std::uint64_t(file.size()))));
    if (!reader_)
        start_reading(path);
}

void open_dialog::start_reading(const QString& path)
{
    // The result lives in a shared_ptr because both the thread's function and the finish handler
    // use it.
    auto preview = std::make_shared<tread_preview>();
    preview->path = path;
    reader_ = QThread::create([preview] {
        try {
            tfile_preview read = read_file_preview(preview->path.toStdString());
            // This QImage only wraps the decoded pixels, so it is copied or scaled into an owning
            // image before read goes out of scope.
            const QImage image(read.picture.bits(), read.picture.width(), read.picture.height(),
                               qsizetype(read.picture.stride()), QImage::Format_ARGB32);
            // The preview size must fit within preview_area. An image already that size is copied
            // as it is.
            const tvlm_size size = preview_size({image.width(), image.height()}, preview_area);
            preview->image =
                size.width == image.width() && size.height == image.height()
                    ? image.copy()
                    : image.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            preview->has_thumbnail = read.has_thumbnail;
            preview->size = read.size;
            preview->kind_key = read.kind_key;
            preview->read = true;
        } catch (...) {
            // Whatever goes wrong, there is simply no preview.
        }
    });
    connect(reader_, &QThread::finished, reader_, &QObject::deleteLater);
    // finished is emitted on the reading thread and the dialog lives on the GUI thread, so
    // preview_read is queued and runs on the GUI thread.
    connect(reader_, &QThread::finished, this, [this, preview] { preview_read(*preview); });
    reader_->start();
}

void open_dialog::preview_read(const tread_preview& preview)
{
    // Cleared first, so start_reading below can create the next reader.
    reader_ = nullptr;
    if (preview.path != wanted_) {
        // The selection moved on while this one was read.
        if (!wanted_.isEmpty())
            start_reading(wanted_);
        return;
    }
    if (preview.read) {
        pixel_size_->setText(QString::fromStdString(pixel_size_text(preview.size)));
        kind_->setText(catalogue_text(preview.kind_key));
        QImage image = preview.image;
        if (!preview.has_thumbnail) {
            QPainter painter(&image);
            // The caption is drawn on a copy of the preview image, one line down from its top-left
            // corner.
            painter.drawText(QPoint(4, 4 + painter.fontMetrics().ascent()), catalogue_text("@ch_no_thumbnail"));
        }
        image_->setPixmap(QPixmap::fromImage(image));
    } else {
        // A failed read also clears the file size shown by show_preview.
        file_size_->clear();
    }
    // Emitted whether or not the read succeeded.
    emit preview_shown(preview.path);
}

} // namespace velmora
