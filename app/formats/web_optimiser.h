#pragma once

#include "app/common/translation.h"
#include "core/document/document.h"

class QGroupBox;
class QLabel;
class QTabWidget;

namespace velmora {

class tgif_page;
class tjpeg_page;
class tpng_page;
class tpreview_navigation;
class tpreview_pane;
class tsettings_page;

// File > Save for the Web: the flattened document beside its PNG, JPEG or
// GIF encoding, the format of the smallest file recommended shortly after
// the window shows. Save stores the pages' settings and asks for a file of
// the current page's format; the caller then saves to it.
class web_optimiser : public ttranslated_dialog {
    Q_OBJECT

public:
    web_optimiser(const tdocument& doc, QWidget* parent = nullptr);

    // The file Save chose, empty until then.
    const QString& chosen_file() const { return chosen_file_; }

    // Counts the colours, chooses the format and shows its page.
    void recommend();
    // Encodes with the current page's settings and shows the result.
    void do_preview();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The flattened document, as the original's pane shows it.
    const Tfbitmap& flat() const;
    tsettings_page* current_page() const;
    void show_encoded(const std::vector<std::uint8_t>& encoded);
    void show_zoom();
    void save();

    const tdocument& doc_;
    tjpeg_page* jpeg_ = nullptr;
    tpng_page* png_ = nullptr;
    tgif_page* gif_ = nullptr;
    QTabWidget* pages_ = nullptr;
    tpreview_navigation* navigation_ = nullptr;
    tpreview_pane* original_ = nullptr;
    tpreview_pane* compressed_ = nullptr;
    QGroupBox* original_box_ = nullptr;
    QGroupBox* compressed_box_ = nullptr;
    QLabel* information_ = nullptr;
    QString chosen_file_;
    bool recommendation_started_ = false;
};

} // namespace velmora
