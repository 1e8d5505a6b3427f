#pragma once

#include <QFileDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QThread;

namespace velmora {

// File > Open: the file dialog with a preview panel beside the file list
// showing the pixel size, the file size, a preview and the kind of image of
// the file under the cursor. Pictures are read off the interface thread, one
// at a time; a preview that arrives after the selection moved on is dropped.
class open_dialog : public QFileDialog {
    Q_OBJECT

public:
    open_dialog(QWidget* parent, const QString& folder, const QString& filter);
    ~open_dialog() override;

    // The preview of `path`, or none when it is empty, a folder, a link or
    // the preview is switched off. Runs on every selection change.
    void show_preview(const QString& path);

signals:
    // A preview was read and shown (or could not be read), for the tests.
    void preview_shown(const QString& path);

private:
    struct tread_preview;
    void clear_preview();
    void start_reading(const QString& path);
    void preview_read(const tread_preview& preview);

    QLabel* pixel_size_ = nullptr;
    QLabel* file_size_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* kind_ = nullptr;
    QCheckBox* preview_ = nullptr;
    QString current_; // the file under the cursor
    QString wanted_;  // the file whose preview is wanted, empty for none
    QPointer<QThread> reader_;
};

} // namespace velmora
