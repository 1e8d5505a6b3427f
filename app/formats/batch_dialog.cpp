/*
 * Builds the batch conversion dialog, keeps its six choices in the "batch" preferences, and drives
 * the core run_batch loop from the Convert button. showEvent loads the choices and done stores
 * them. run_batch gathers the file list, destination and settings into a request and gives the
 * core loop three callbacks: one asks about overwriting, one moves the progress bar and status
 * line, and one handles pending events so that Cancel can clear go_on_. running_ blocks a second
 * run and turns closing during a run into a cancel. Failed files are listed afterwards in one
 * message box.
 */
#include "app/formats/batch_dialog.h"

#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>

namespace velmora {

namespace {

// Creates a widget from the given constructor arguments and sets its object name, so each widget
// carries a fixed name by which it can be found.
template <typename Widget, typename... Arguments> Widget* named(const char* name, Arguments&&... arguments)
{
    auto* widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(name);
    return widget;
}

bool is_folder(const QLineEdit* edit)
{
    // An empty edit counts as no folder.
    return !edit->text().isEmpty() && QFileInfo(edit->text()).isDir();
}

QString file_name(const std::string& path)
{
    // Only the last path component is shown, e.g. /a/b/photo.jpg gives photo.jpg.
    return QFileInfo(QString::fromStdString(path)).fileName();
}

// A report box lists this many failed files; the rest are in its details.
constexpr int listed_failures = 20;

} // namespace

// The combo boxes list batch_source_kinds and batch_destinations in order, so a combo index is
// also an index into those lists, which run_batch relies on.
batch_dialog::batch_dialog(QWidget* parent) : ttranslated_dialog(parent)
{
    setObjectName("TForm6");
    setWindowTitle("Batch Conversion");
    auto* grid = new QGridLayout(this);
    auto* explanation = named<QLabel>(
        "Label1", "Convert selected files of source directory to chosen file format in destination directory.", this);
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 3);

    source_ = named<QLineEdit>("Edit1", this);
    destination_ = named<QLineEdit>("Edit2", this);
    auto* browse_source = named<QToolButton>("SpeedButton1", this);
    auto* browse_destination = named<QToolButton>("SpeedButton2", this);
    for (QToolButton* button : {browse_source, browse_destination})
        button->setText("...");
    recursive_ = named<QCheckBox>("CheckBox1", "Convert files of subdirectories", this);
    kinds_ = named<QComboBox>("ComboBox1", this);
    for (const tbatch_source_kind& kind : batch_source_kinds())
        kinds_->addItem(QString::fromUtf8(kind.entry.data(), qsizetype(kind.entry.size())));
    formats_ = named<QComboBox>("ComboBox2", this);
    for (const tbatch_destination& format : batch_destinations())
        formats_->addItem(QString::fromUtf8(format.entry.data(), qsizetype(format.entry.size())));
    confirm_overwrite_ = named<QCheckBox>("CheckBox2", "Confirm overwrite", this);
    progress_ = named<QProgressBar>("ProgressBar1", this);
    progress_->setTextVisible(false);
    status_ = named<QLabel>("Label7", this);

    grid->addWidget(named<QLabel>("Label2", "Source directory:", this), 1, 0);
    grid->addWidget(source_, 1, 1);
    grid->addWidget(browse_source, 1, 2);
    grid->addWidget(recursive_, 2, 1, 1, 2);
    grid->addWidget(named<QLabel>("Label3", "Selected files:", this), 3, 0);
    grid->addWidget(kinds_, 3, 1, 1, 2);
    grid->addWidget(named<QLabel>("Label4", "Destination directory:", this), 4, 0);
    grid->addWidget(destination_, 4, 1);
    grid->addWidget(browse_destination, 4, 2);
    grid->addWidget(named<QLabel>("Label5", "Destination file format:", this), 5, 0);
    grid->addWidget(formats_, 5, 1, 1, 2);
    grid->addWidget(confirm_overwrite_, 6, 1, 1, 2);
    grid->addWidget(named<QLabel>("Label6", "Progress:", this), 7, 0);
    grid->addWidget(progress_, 7, 1, 1, 2);
    grid->addWidget(status_, 8, 1, 1, 2);

    convert_ = named<QPushButton>("Button1", "&Convert", this);
    cancel_ = named<QPushButton>("Button2", "&Cancel", this);
    // Cancel is enabled only while a run is going.
    cancel_->setEnabled(false);
    close_ = named<QPushButton>("Button3", "&Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {convert_, cancel_, close_}) {
        // With auto-default off, a focused button does not take Enter; only Convert is default, so
        // Enter starts a conversion when Convert is enabled.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    convert_->setDefault(true);
    grid->addLayout(buttons, 9, 0, 1, 3);

    connect(source_, &QLineEdit::textChanged, this, &batch_dialog::update_convert_button);
    connect(destination_, &QLineEdit::textChanged, this, &batch_dialog::update_convert_button);
    connect(kinds_, &QComboBox::currentIndexChanged, this, &batch_dialog::update_convert_button);
    connect(formats_, &QComboBox::currentIndexChanged, this, &batch_dialog::update_convert_button);
    connect(browse_source, &QToolButton::clicked, this, [this] { browse(source_, "@ch_sdir_choose"); });
    connect(browse_destination, &QToolButton::clicked, this, [this] { browse(destination_, "@ch_ddir_choose"); });
    connect(convert_, &QPushButton::clicked, this, &batch_dialog::convert);
    connect(cancel_, &QPushButton::clicked, this, &batch_dialog::cancel);
    // Close goes through reject and so through done, which either cancels a run or stores the
    // preferences.
    connect(close_, &QPushButton::clicked, this, &batch_dialog::reject);
}

void batch_dialog::showEvent(QShowEvent* event)
{
    ttranslated_dialog::showEvent(event);
    // Only a show asked for by the program reloads the preferences; a spontaneous one, such as
    // restoring a minimised window, keeps what the user has edited.
    if (event->spontaneous())
        return;
    source_->setText(QString::fromStdString(read_string("batch", "sdir", "")));
    destination_->setText(QString::fromStdString(read_string("batch", "ddir", "")));
    // Stored indices are clamped into the combo's range, e.g. a stored 9 with four entries selects
    // index 3.
    kinds_->setCurrentIndex(std::clamp(read_int("batch", "filter", 0), 0, kinds_->count() - 1));
    formats_->setCurrentIndex(std::clamp(read_int("batch", "destformat", 0), 0, formats_->count() - 1));
    recursive_->setChecked(read_bool("batch", "recursive", false));
    confirm_overwrite_->setChecked(read_bool("batch", "confirm_ow", true));
    update_convert_button();
}

void batch_dialog::done(int result)
{
    // While running, closing by Close, Escape or the title bar only asks the loop to stop; the
    // dialog stays open and no preferences are written.
    if (running_) {
        cancel();
        return;
    }
    write_string("batch", "sdir", source_->text().toStdString());
    write_string("batch", "ddir", destination_->text().toStdString());
    write_int("batch", "filter", kinds_->currentIndex());
    write_int("batch", "destformat", formats_->currentIndex());
    write_bool("batch", "recursive", recursive_->isChecked());
    write_bool("batch", "confirm_ow", confirm_overwrite_->isChecked());
    ttranslated_dialog::done(result);
}

void batch_dialog::update_convert_button()
{
    // Only the two folders decide; any combo choice is valid.
    convert_->setEnabled(!running_ && is_folder(source_) && is_folder(destination_));
}

void batch_dialog::browse(QLineEdit* edit, const char* text_key)
{
    QFileDialog dialog(this, catalogue_text("@ch_select_dir"), edit->text());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog is used, so that the FileName label can carry the translated prompt.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::FileName, catalogue_text(text_key));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    update_convert_button();
}

void batch_dialog::convert()
{
    // The call returns only when the run is over, since the loop runs on this thread.
    const bool complete = run_batch();
    cancel_->setEnabled(false);
    update_convert_button();
    // After a complete run Convert stays disabled until a folder or choice changes, so Enter does
    // not start the same batch again.
    if (complete)
        convert_->setEnabled(false);
}

void batch_dialog::cancel()
{
    // Only a flag; the loop sees it the next time it calls keep_going.
    go_on_ = false;
    cancel_->setEnabled(false);
}

bool batch_dialog::run_batch()
{
    // running_ is checked because the events handled during a run could otherwise start a nested
    // one.
    if (running_ || !is_folder(source_) || !is_folder(destination_))
        return false;
    status_->setText(catalogue_text("@ch_searching_source_files"));
    // Repainted at once because listing the files may take a while before events are handled
    // again.
    status_->repaint();
    tbatch_request request;
    request.files =
        list_batch_files(source_->text().toStdString(), batch_source_kinds()[std::size_t(kinds_->currentIndex())],
                         recursive_->isChecked());
    request.destination_folder = destination_->text().toStdString();
    request.destination = batch_destinations()[std::size_t(formats_->currentIndex())];
    request.settings = read_flat_settings();

    // The bar counts files, e.g. 120 found gives the range 0 to 120, and file_done's count moves
    // it.
    progress_->setRange(0, int(request.files.size()));
    progress_->setValue(0);
    running_ = true;
    go_on_ = true;
    convert_->setEnabled(false);
    cancel_->setEnabled(true);
    // Lets the status, the bar and the button states show before the first file.
    QCoreApplication::processEvents();
    tbatch_callbacks callbacks;
    // The check box is read once, so toggling it during the run has no effect.
    const bool confirm = confirm_overwrite_->isChecked();
    callbacks.overwrite = [this, confirm](const std::string& destination) {
        return confirm ? ask_overwrite(destination) : toverwrite_answer::overwrite;
    };
    callbacks.file_done = [this](const tbatch_file_result& result, std::size_t done) {
        status_->setText(QString("%1 -> %2").arg(file_name(result.source), file_name(result.destination)));
        progress_->setValue(int(done));
    };
    callbacks.keep_going = [this] {
        // Cancel clicks and close requests are handled here, between calls of the loop.
        QCoreApplication::processEvents();
        return go_on_;
    };
    const tbatch_report report = velmora::run_batch(request, callbacks);
    // running_ is cleared before any message box, so that closing the dialog afterwards stores the
    // preferences again.
    running_ = false;
    status_->clear();
    // Finding no files is reported on its own, apart from failures.
    if (report.found == 0)
        QMessageBox::information(this, catalogue_text("@ch_information"), catalogue_text("@ch_batch_no_found_file"));
    if (!report.failed.empty())
        report_failures(report.failed);
    return report.complete();
}

toverwrite_answer batch_dialog::ask_overwrite(const std::string& destination)
{
    // The destination path fills the message's placeholder.
    const QString text = QString::fromStdString(fill_placeholders(translate("@ch_batch_ow_file"), {destination}));
    switch (QMessageBox::warning(this, catalogue_text("@ch_warning"), text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes: return toverwrite_answer::overwrite;
    case QMessageBox::No: return toverwrite_answer::skip;
    // Cancel, and closing the box with Escape, stop the whole run.
    default: return toverwrite_answer::stop;
    }
}

void batch_dialog::report_failures(const std::vector<tbatch_file_result>& failed)
{
    QStringList lines;
    for (const tbatch_file_result& result : failed)
        lines << file_name(result.source) + ": " + QString::fromStdString(failure_message(result));
    // At most 20 lines go into the text, e.g. 25 failures show 20 and "...", with all 25 in the
    // details.
    QStringList shown = lines.mid(0, listed_failures);
    if (lines.size() > listed_failures)
        shown << "...";
    QMessageBox box(QMessageBox::Warning, catalogue_text("@ch_warning"),
                    catalogue_text("@ch_batch_failed_files") + "\n\n" + shown.join('\n'), QMessageBox::Ok, this);
    if (lines.size() > listed_failures)
        box.setDetailedText(lines.join('\n'));
    box.exec();
}

} // namespace velmora
