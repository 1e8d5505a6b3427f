#pragma once

#include "app/common/translation.h"
#include "core/document/preview_view.h"
#include "core/formats/output_formats.h"

#include <QWidget>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QScrollBar;
class QSlider;
class QToolButton;

namespace velmora {

class tpreview_pane;

// The zoom and pan of the compression previews: one or two panes showing
// pictures of one size follow one view, with the zoom and pan buttons and
// the scroll bars. The first pane's size is the preview's.
class tpreview_navigation : public QObject {
    Q_OBJECT

public:
    explicit tpreview_navigation(QWidget* owner);

    QToolButton* zoom_button() const { return zoom_button_; }
    QToolButton* pan_button() const { return pan_button_; }
    QScrollBar* horizontal_bar() const { return horizontal_; }
    QScrollBar* vertical_bar() const { return vertical_; }
    const tpreview_view& view() const { return view_; }

    void add_pane(tpreview_pane* pane);
    // After the panes' pictures or sizes changed: the bars and panes follow.
    void refresh();

    void press(tpreview_pane* pane, const QMouseEvent& event);
    void drag(const QMouseEvent& event);
    void release(tpreview_pane* pane);

signals:
    void zoom_changed();

protected:
    // Resizing the owner brings the view back to the picture's corner.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tsize picture_size() const;
    tsize preview_size() const;
    void scrolled();

    std::vector<tpreview_pane*> panes_;
    tpreview_view view_;
    tpreview_view pressed_view_;
    QPointF pressed_at_;
    QToolButton* zoom_button_ = nullptr;
    QToolButton* pan_button_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    bool placing_bars_ = false;
};

// One decoded picture through a navigation's view; empty shows nothing.
class tpreview_pane : public QWidget {
public:
    tpreview_pane(tpreview_navigation& navigation, QWidget* parent);

    void show_picture(Tfbitmap picture);
    const Tfbitmap& picture() const { return picture_; }
    // The cursor of the navigation's mode.
    void follow_mode(bool zoom_out = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    tpreview_navigation& navigation_;
    Tfbitmap picture_;
};

// The settings controls of one format, shared by its compression-preview
// dialog and the web optimiser's page. They start from the stored settings;
// store() keeps what they show.
class tsettings_page : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The flattened document encoded with the controls' settings, and back.
    virtual std::vector<std::uint8_t> encode(const Tfbitmap& flat) const = 0;
    virtual Tfbitmap decode(std::span<const std::uint8_t> data) const = 0;
    virtual void store() const = 0;

signals:
    // A control changed what encode gives.
    void changed();
};

class tjpeg_page : public tsettings_page {
public:
    // `progressive_preview` false: encode ignores "Progressive encoding",
    // which changes the file's loading, not its look.
    tjpeg_page(bool progressive_preview, QWidget* parent);

    tjpeg_settings settings() const;
    std::vector<std::uint8_t> encode(const Tfbitmap& flat) const override;
    Tfbitmap decode(std::span<const std::uint8_t> data) const override;
    void store() const override;

private:
    bool progressive_preview_;
    QSlider* quality_ = nullptr;
    QCheckBox* progressive_ = nullptr;
    QCheckBox* smoothing_ = nullptr;
};

class tpng_page : public tsettings_page {
public:
    explicit tpng_page(QWidget* parent);

    // The exact palette is offered for at most 256 colours.
    void set_colour_count(std::uint64_t count);
    void set_settings(const tpng_settings& settings);
    tpng_settings settings() const;
    std::vector<std::uint8_t> encode(const Tfbitmap& flat) const override;
    Tfbitmap decode(std::span<const std::uint8_t> data) const override;
    void store() const override;

private:
    QRadioButton* true_colours_ = nullptr;
    QRadioButton* reduced_ = nullptr;
    QRadioButton* exact_ = nullptr;
    QComboBox* dither_ = nullptr;
};

class tgif_page : public tsettings_page {
public:
    explicit tgif_page(QWidget* parent);

    tgif_settings settings() const;
    std::vector<std::uint8_t> encode(const Tfbitmap& flat) const override;
    Tfbitmap decode(std::span<const std::uint8_t> data) const override;
    void store() const override;

private:
    QRadioButton* optimal_ = nullptr;
    QRadioButton* custom_ = nullptr;
    QComboBox* count_ = nullptr;
    QComboBox* dither_ = nullptr;
    QRadioButton* lzw_ = nullptr;
};

// "Size: 12.3 Kb": the encoded size in kilobytes with one decimal.
QString encoded_size_text(std::size_t bytes);

enum class tcompressed_format { jpeg, png, gif };

// JPEG, PNG and GIF Compression Preview: the format's settings beside the
// flattened document as they encode it. OK stores the settings.
class compression_preview_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    compression_preview_dialog(tcompressed_format format, const Tfbitmap& flat, QWidget* parent = nullptr);

    // Encodes with the current settings, shows the size and the decoded picture.
    void do_preview();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Tfbitmap& flat_;
    const char* preview_section_ = nullptr; // where "preview" is kept, if it is
    tsettings_page* page_ = nullptr;
    tpreview_navigation* navigation_ = nullptr;
    tpreview_pane* pane_ = nullptr;
    QGroupBox* preview_box_ = nullptr;
    QCheckBox* preview_ = nullptr;
    QLabel* zoom_label_ = nullptr;
};

// Save As asks for the settings of a .jpg, .jpeg, .png or .gif file (the
// lower-cased extension with its dot) before it writes the flattened
// document; false when cancelled. Other extensions ask nothing.
bool ask_compression_settings(const std::string& extension, const Tfbitmap& flat, QWidget* parent);

} // namespace velmora
