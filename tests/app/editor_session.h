#pragma once

#include "app/document/image_window.h"
#include "app/shell/main_window.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A point of an image window's canvas, from a point of its view.
inline QPoint on_view(velmora::image_window* image, int x, int y)
{
    return {image->layout().view_left + x, image->layout().view_top + y};
}

// A pixel of the image's background layer.
inline const std::uint8_t* pixel(velmora::image_window* image, int x, int y)
{
    return image->document().layers[0]->bitmap.pixel(x, y);
}

// What an editor test starts from: settings in a private folder and a fresh
// main window for each test function.
struct teditor_session {
    QTemporaryDir home;
    std::unique_ptr<velmora::tmain_window> window;

    // From initTestCase.
    void use_private_settings()
    {
        QVERIFY(home.isValid());
        qputenv("VELMORA_HOME", home.path().toUtf8());
    }

    // From init: the main window, shown.
    velmora::tmain_window* open_window()
    {
        window = std::make_unique<velmora::tmain_window>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            QTest::qFail("the main window does not show", __FILE__, __LINE__);
        return window.get();
    }

    // From cleanup: closes it without asking about unsaved images.
    void close_window()
    {
        if (!window)
            return;
        for (velmora::image_window* image : window->image_windows())
            image->document().modified = 0;
        window.reset();
    }
};
