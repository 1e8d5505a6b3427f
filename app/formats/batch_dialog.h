#pragma once

#include "app/common/translation.h"
#include "core/formats/batch_conversion.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

// File > Batch conversion: every picture of a chosen kind in a source folder
// (and its subfolders, if asked) converted into one flat format in a
// destination folder. The six choices are the "batch" preferences, read when
// the dialog is shown and stored when it closes.
class batch_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit batch_dialog(QWidget* parent = nullptr);

    // "&Convert" is enabled exactly when both edits name existing folders.
    void update_convert_button();
    // Converts the files found; true when every one was processed and there
    // was at least one. The dialog's events keep running meanwhile, so that
    // "&Cancel" is heard.
    bool run_batch();

    // Closing during a run cancels it instead; closing stores the preferences.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void browse(QLineEdit* edit, const char* text_key);
    void convert();
    void cancel();
    toverwrite_answer ask_overwrite(const std::string& destination);
    void report_failures(const std::vector<tbatch_file_result>& failed);

    QLineEdit* source_ = nullptr;
    QLineEdit* destination_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QCheckBox* confirm_overwrite_ = nullptr;
    QComboBox* kinds_ = nullptr;
    QComboBox* formats_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* convert_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* close_ = nullptr;
    bool running_ = false;
    bool go_on_ = false; // the run-wide "continue"
};

} // namespace velmora
