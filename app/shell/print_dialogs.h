#pragma once

#include "app/common/translation.h"
#include "core/document/document.h"
#include "core/shell/print_layout.h"

#include <QImage>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

namespace velmora {

// File > Print: the printed size of the flattened image, a preview of where it
// falls on the printable area, Page Setup and Print. Every redraw of the
// preview stores the resolution shown into the document.
class print_size_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    print_size_dialog(tdocument& document, QPrinter& printer, QWidget* parent = nullptr);

    // Stores the resolution and draws the page at the chosen zoom.
    void redraw_print_preview();

private:
    void resolution_edited();
    void length_edited(int side);
    void length_unit_changed(int side);
    void resolution_unit_changed();
    void show_lengths_from(double resolution);
    std::optional<double> typed_number(QLineEdit* edit);
    tresolution_unit resolution_unit() const;
    tsize_unit length_unit(int side) const;
    void store_resolution();
    tprint_placement placement() const;
    void page_setup();
    void print();

    tdocument& document_;
    QPrinter& printer_;
    QImage picture_; // the flattened image
    std::array<std::int32_t, 2> sizes_{};
    std::array<QLineEdit*, 2> lengths_{};
    std::array<QComboBox*, 2> length_units_{};
    std::array<tsize_unit, 2> shown_length_units_{tsize_unit::centimetres, tsize_unit::centimetres};
    QLineEdit* resolution_ = nullptr;
    QComboBox* resolution_units_ = nullptr;
    tresolution_unit shown_resolution_unit_ = tresolution_unit::per_inch;
    QComboBox* zoom_ = nullptr;
    QLabel* page_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* page_setup_ = nullptr;
    QPushButton* print_ = nullptr;
};

// Print1Click: the Print Size dialog for `document`, or the no-printer warning.
void print_document(tdocument& document, QPrinter& printer, QWidget* parent);

} // namespace velmora
