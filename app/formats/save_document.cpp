/*
 * Saves and exports documents. save_document checks the extension, then asks what the format
 * needs: the flattening confirmation, the native options or the flat format's settings. It writes
 * through write_reporting, which turns the core's errors into warnings over the parent. A flat
 * save ends by replacing the document's contents with what was written and restarting its history,
 * while the native path writes the layers as they are. ask_save_file supplies the name for Save As
 * and the exports, and export_picture writes a flattened copy without touching the document.
 */
#include "app/formats/save_document.h"

#include "app/common/busy_cursor.h"
#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "app/formats/compression_preview.h"
#include "app/formats/vlm_options_dialog.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/open_document.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

namespace velmora {

namespace {

// "Saving a layered image as PNG": the note, the don't-ask-again box, OK and Cancel.
class flat_save_dialog : public ttranslated_dialog {
public:
    // The format name fills the title's placeholder and both placeholders of the note, so "PNG"
    // appears twice in the body.
    flat_save_dialog(const QString& name, QWidget* parent) : ttranslated_dialog(parent)
    {
        setObjectName("TForm53");
        const std::string format = name.toStdString();
        setWindowTitle(QString::fromStdString(fill_placeholders(translate("@ch_title_flat_save"), {format})));
        auto* column = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text =
            new QLabel(QString::fromStdString(fill_placeholders(translate("@ch_saving_flat"), {format, format})), this);
        text->setObjectName("Label1");
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
        // Its state is read only after exec returns, by confirm_flat_save; the dialog itself
        // stores nothing.
        dont_show_ = new QCheckBox("Don't show this message again", this);
        dont_show_->setObjectName("CheckBox1");
        column->addWidget(dont_show_);
        column->addWidget(ok_cancel_buttons(this));
    }

    bool dont_show() const { return dont_show_->isChecked(); }

private:
    QCheckBox* dont_show_ = nullptr;
};

// Shows the catalogue text of `key` under the catalogue's warning title, with the file's path on a
// second line.
void report(QWidget* parent, const std::string& key, const QString& file)
{
    QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text(key) + "\n" + file);
}

// Runs `write` under the busy cursor; a failure is reported with the file's name.
bool write_reporting(const QString& file, QWidget* parent, const std::function<void()>& write)
{
    // The busy cursor lives inside the try, so unwinding restores the normal cursor before the
    // warning box opens. Only velmora_error and std::bad_alloc are caught; anything else thrown by
    // `write` leaves this function.
    try {
        const tbusy_cursor busy;
        write();
        return true;
    } catch (const velmora_error& error) {
        report(parent, error.key(), file);
    } catch (const std::bad_alloc&) {
        report(parent, "@ch_no_mem", file);
    }
    return false;
}

// Builds the .vlm write options. When interactive, the options dialog decides the thumbnail and
// the compression, which is kept on the document, and `cancelled` is true unless the dialog was
// accepted. Otherwise the thumbnail comes from the stored "vlm"/"preview" value and the
// compression is whatever the document already carries.
tvlm_write_options native_options(tdocument& doc, bool interactive, QWidget* parent, bool& cancelled)
{
    tvlm_write_options options;
    if (interactive) {
        vlm_options_dialog dialog(parent);
        cancelled = dialog.exec() != QDialog::Accepted;
        doc.vlm_compressed = dialog.compressed();
        options.include_thumbnail = dialog.include_thumbnail();
    } else {
        options.include_thumbnail = read_bool("vlm", "preview", true);
    }
    options.compressed = doc.vlm_compressed;
    options.show_progress = true;
    options.progress_caption = translate("@ch_saving_vlm");
    if (read_bool("vlm", "include_signature", false))
        options.signature = tvlm_signature{read_string("vlm", "author", ""), read_string("vlm", "copyright_info", "")};
    return options;
}

// Before a flat file is written: a PNG of at most 256 colours takes the
// exact palette, one of more leaves it for true colours; Save As then asks
// the format's compression settings. False when cancelled.
bool settle_flat_settings(const Tfbitmap& flat, const std::string& name, bool interactive, QWidget* parent)
{
    const std::string extension = lower_extension(name);
    // The PNG settings are settled and stored before the compression question, so a dialog shown
    // next starts from them; other extensions leave the stored settings as they are.
    if (extension == ".png") {
        const tbusy_cursor busy;
        store_png_settings(settle_png_settings(flat, read_flat_settings().png));
    }
    // Non-interactive saves never ask and go on.
    return !interactive || ask_compression_settings(extension, flat, parent);
}

} // namespace

bool confirm_flat_save(const QString& name, QWidget* parent)
{
    // Once the box was ticked, the question is skipped until the stored value changes.
    if (read_bool("save_flat", "dontshow", false))
        return true;
    flat_save_dialog dialog(name, parent);
    const bool go_on = dialog.exec() == QDialog::Accepted;
    // The box's state is stored whether the dialog was accepted or cancelled.
    write_bool("save_flat", "dontshow", dialog.dont_show());
    return go_on;
}

bool save_document(image_window& image, const QString& file, bool interactive, QWidget* parent)
{
    tdocument& doc = image.document();
    const std::string name = file.toStdString();
    // An unknown extension is refused before any question is asked.
    if (!document_writer_known(name)) {
        report(parent, "@ch_error_file_format_unknown", file);
        return false;
    }
    const bool flat = saves_flattened(name);
    // Only documents of two or more layers need confirming, since a single layer flattens without
    // loss. The suffix is shown upper-case: "photo.png" gives "PNG".
    if (flat && doc.layers.size() > 1 && !confirm_flat_save(QFileInfo(file).suffix().toUpper(), parent))
        return false;
    tvlm_write_options native;
    // The native options are asked only for ".vlm"; other layered formats pass a
    // default-constructed options object.
    if (lower_extension(name) == ".vlm") {
        bool cancelled = false;
        native = native_options(doc, interactive, parent, cancelled);
        if (cancelled)
            return false;
    }
    Tfbitmap picture;
    // Flattening runs under write_reporting, so a failure or lack of memory is reported and
    // returns false before any file is touched. `picture` is assigned inside the lambda and then
    // used for both the settings and the write.
    if (flat && !(write_reporting(file, parent, [&] { picture = flatten_image(doc); }) &&
                  settle_flat_settings(picture, name, interactive, parent)))
        return false;
    // Both writers read the stored flat settings here, after settle_flat_settings may have changed
    // them.
    if (!write_reporting(file, parent, [&] {
            if (flat)
                write_picture_file(picture, name, read_flat_settings());
            else
                save_document_file(doc, name, read_flat_settings(), native);
        }))
        return false;
    if (flat) {
        // What the file holds, lossy or reduced, is what the window shows from now on.
        try {
            show_saved_picture(doc, name, {read_bool("jpeg", "lissage", true)});
            // The history is cleared before the window recomposites, then one entry records the
            // saved state as the new starting point.
            image.history().clear_history();
            image.recomposite_all();
            image.record(translate("@ch_initial_state"));
        } catch (const velmora_error& error) {
            report(parent, error.key(), file);
        }
    }
    // Reached after every successful write, flat or layered.
    doc.modified = 0;
    return true;
}

QString ask_save_file(const tdocument& doc, const QString& title, const QString& filter, QWidget* parent)
{
    // The suggested name is the document's base name without its last extension. It goes in the
    // folder the last Save As stored, or in the document's own folder when none is stored.
    const QFileInfo current(QString::fromStdString(doc.file_name));
    const QString folder = QString::fromStdString(read_string("save as", "last", ""));
    QString chosen_filter;
    QString file = QFileDialog::getSaveFileName(
        parent, title, QDir(folder.isEmpty() ? current.absolutePath() : folder).filePath(current.completeBaseName()),
        filter, &chosen_filter);
    // A name given without a suffix takes the first "*.ext" of the chosen filter: "JPEG (*.jpg
    // *.jpeg)" adds ".jpg". A filter with no such pattern captures nothing, and the name stays as
    // typed.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QRegularExpression(R"(\*(\.\w+))").match(chosen_filter).captured(1);
    return file;
}

bool export_picture(const image_window& image, std::string_view title_key, const QString& filter,
                    tpicture_encoder encode, QWidget* parent)
{
    const tdocument& doc = image.document();
    // Cancelling returns false without writing. Flattening and encoding both run inside
    // write_reporting, so their errors are reported like write failures; neither the document nor
    // the stored folder is changed here.
    const QString file = ask_save_file(doc, catalogue_text(title_key), filter, parent);
    return !file.isEmpty() && write_reporting(file, parent, [&] {
        write_file_atomically(file.toStdString(), encode(flatten_image(doc)));
    });
}

} // namespace velmora
