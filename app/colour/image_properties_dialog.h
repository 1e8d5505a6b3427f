#pragma once

#include "app/common/translation.h"
#include "core/colour/image_statistics.h"

class QComboBox;
class QLabel;

namespace velmora {

// Image > Information: the histogram of a colour plane of the flattened
// image with its statistics, its distinct colours, and the sizes. Everything
// is computed when the window opens; the window changes nothing.
class image_properties_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    image_properties_dialog(const tdocument& doc, QWidget* parent = nullptr);

    // Shows the histogram and statistics of `plane`.
    void show_plane(tcolour_plane plane);
    // The level under the pointer over the histogram picture, or none (-1).
    void show_level(int level);
    // A colour of the palette grid, by its index in the listing.
    void show_colour(std::int64_t index);

private:
    QWidget* histogram_page();
    QWidget* palette_page();
    QWidget* size_page(const tdocument& doc);

    Tfbitmap flat_;
    thistogram histogram_{};
    tcolour_count colours_;
    QComboBox* planes_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* level_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* median_ = nullptr;
    QLabel* mean_ = nullptr;
    QLabel* deviation_ = nullptr;
    QLabel* pixels_ = nullptr;
    QLabel* red_ = nullptr;
    QLabel* green_ = nullptr;
    QLabel* blue_ = nullptr;
};

} // namespace velmora
