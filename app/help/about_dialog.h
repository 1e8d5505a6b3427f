#pragma once

#include "app/common/translation.h"

class QLabel;
class QTimer;

namespace velmora {

// Help > About: the program's name and version with the credits, scrolling
// by in a banner.
class tabout_dialog : public ttranslated_dialog {
    Q_OBJECT

public:
    explicit tabout_dialog(QWidget* parent = nullptr);

    // "Velmora Release 0.1.0. " and the credits, in the interface language.
    static QString banner_text();

private:
    QLabel* banner_ = nullptr;
    QString text_;
    qsizetype offset_ = 0;
};

} // namespace velmora
