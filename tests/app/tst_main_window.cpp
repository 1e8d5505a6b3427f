/*
 * Tests the editor's main window end to end. Each test opens a tmain_window through the shared
 * teditor_session, drives it by triggering command actions, sending input events or calling it
 * directly, then checks documents, views, palettes and messages. initTestCase switches the session
 * to private settings once, and cleanup calls close_window after every test so each starts from a
 * fresh frame. Modal dialogs are answered by a tmodal_answerer, whose messages list keeps the
 * texts shown, in order. Tests that switch language switch back to English before they end.
 */
#include "editor_session.h"
#include "modal_answerer.h"

#include "app/common/translation.h"
#include "app/document/image_window.h"
#include "app/history/history_icons.h"
#include "app/history/history_palette.h"
#include "app/shell/instance_channel.h"
#include "app/shell/main_window.h"
#include "app/shell/new_image_dialog.h"
#include "core/commands/command_table.h"
#include "core/document/bmp_stream.h"
#include "core/document/view.h"
#include "core/filters/filter_registry.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/shell/progress.h"

#include <fstream>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

using namespace velmora;

class tst_main_window : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test; cleanup runs after each test and closes the window that
    // test opened through the session.
    void initTestCase() { session_.use_private_settings(); }
    void cleanup() { session_.close_window(); }

    void frame_has_menus_palettes_and_status_bar()
    {
        tmain_window& window = *session_.open_window();
        // Reads the titles afresh on each call, so after switch_language it sees the retranslated
        // menu bar.
        const auto menus = [&window] {
            QStringList titles;
            for (QAction* action : window.menuBar()->actions())
                titles << action->text();
            return titles;
        };
        QCOMPARE(menus(), (QStringList{"&File", "&Edit", "&Image", "&Layers", "&Select", "Fil&ter", "&View", "&Help"}));
        // Alt and a letter opens one menu in either language.
        for (const std::uint8_t language : {language_french, language_english}) {
            switch_language(language);
            QSet<QChar> letters;
            // Takes the letter after '&', lowercased; two menus sharing a mnemonic would give a
            // set smaller than the title count.
            for (const QString& title : menus())
                letters << title.at(title.indexOf('&') + 1).toLower();
            QCOMPARE(letters.size(), menus().size());
        }
        for (const char* name :
             {"Toolbar_palette", "Toolbar_size", "toolbar_color", "Toolbar_layers", "toolbar_selection"})
            QVERIFY2(window.palette(name) && window.palette(name)->isFloating(), name);
        QVERIFY(window.statusBar()->isVisible());
    }

    void menus_offer_only_built_commands_and_the_command_line_lists_them()
    {
        tmain_window& window = *session_.open_window();
        window.create_image("one", 64, 48, 0x00FFFFFF, 96);
        window.refresh_command_states();
        // The command line's listing of both commands and filters, searched below for each
        // runnable entry.
        const std::string steps = describe_commands() + describe_filters();
        // For every command with a handler and a component, a hidden action must also be disabled.
        // A visible one that runs or is a filter must be listed as its name, two spaces, '(' and
        // its handler, with the filter's name taking the place of the alias.
        for (const tcommand& command : command_table()) {
            if (command.handler.empty() || command.component.empty())
                continue;
            const QAction* action = window.command_action(command.handler);
            if (!action->isVisible()) {
                QVERIFY2(!action->isEnabled(), command.handler.data());
                continue;
            }
            const tfilter* filter = find_filter(command.handler);
            if (command.run || filter) {
                const std::string name(filter ? filter->name : command.alias);
                QVERIFY2(steps.find(name + "  (" + std::string(command.handler)) != std::string::npos, name.c_str());
            }
        }
        // Layer, filter and colour commands are shown, and the colour palette itself is visible
        // too.
        QVERIFY(window.command_action("mergedownClick")->isVisible());
        QVERIFY(window.command_action("Soften1Click")->isVisible());
        QVERIFY(window.command_action("showColor1Click")->isVisible());
        QVERIFY(window.palette("toolbar_color")->isVisible());
        // The tutorials and the recent files are filled when their menu opens; printing is there.
        QVERIFY(window.findChild<QMenu*>("Tutorials1")->menuAction()->isVisible());
        QVERIFY(window.command_action("Print1Click")->isVisible());
        QVERIFY(window.findChild<QMenu*>("N1")->menuAction()->isVisible());
    }

    void long_work_shows_in_the_status_bar()
    {
        tmain_window& window = *session_.open_window();
        // The first progress bar and the first label found in the status bar are the ones checked.
        auto* gauge = window.statusBar()->findChild<QProgressBar*>();
        auto* label = window.statusBar()->findChild<QLabel*>();
        QVERIFY(gauge && label);
        // The pointer rests away from the tool palette, whose buttons show their hints there.
        QTest::mouseMove(window.mdi_area());
        QCoreApplication::processEvents();
        progress_begin("Filtering...");
        progress_set_total(3);
        // One step of three gives 1/3, shown as 33; the second gives 2/3, shown as 67.
        progress_step();
        QCOMPARE(label->text(), QString("  Filtering..."));
        QVERIFY(gauge->isVisible());
        QCOMPARE(gauge->value(), 33);
        progress_step();
        QCOMPARE(gauge->value(), 67);
        progress_end();
        QVERIFY(!gauge->isVisible());
        QCOMPARE(label->text(), QString());
    }

    void command_states_follow_the_windows()
    {
        tmain_window& window = *session_.open_window();
        // Reads the enabled state at the moment of the call, so each check sees the state left by
        // the steps above it.
        const auto enabled = [&](const char* handler) { return window.command_action(handler)->isEnabled(); };
        // With no image open, creating, batch converting and acquiring are enabled, while closing,
        // tiling, zooming and printing are not.
        QVERIFY(enabled("Nouvelleimage1Click"));
        QVERIFY(!enabled("Fermer1Click"));
        QVERIFY(!enabled("Tile1Click"));
        QVERIFY(!enabled("Zoomin1Click"));
        QVERIFY(enabled("Batchconvert1Click"));
        QVERIFY(enabled("TWAIN1Click")); // acquiring needs no image
        QVERIFY(!enabled("Print1Click"));

        window.create_image("one", 64, 48, 0x00FFFFFF, 96);
        window.refresh_command_states();
        QVERIFY(enabled("Fermer1Click"));
        // A single image can be closed, but close-all stays off, and merge down stays disabled for
        // its single layer.
        QVERIFY(!enabled("Fermertout1Click"));
        QVERIFY(enabled("Zoomin1Click"));
        QVERIFY(!enabled("mergedownClick"));

        window.create_image("two", 64, 48, 0x00FFFFFF, 96);
        window.refresh_command_states();
        QVERIFY(enabled("Fermertout1Click"));

        window.command_action("Fermertout1Click")->trigger();
        // QTRY_COMPARE retries while processing events, since the windows may finish closing after
        // the trigger returns.
        QTRY_COMPARE(window.image_windows().size(), 0);
        QVERIFY(!enabled("Fermer1Click"));
    }

    void new_image_dialog_creates_a_document_and_refuses_zero()
    {
        tmain_window& window = *session_.open_window();
        // Answers the dialogs as they come: a zero width first, then 300 x 200.
        int step = 0;
        // The callback gets each modal widget as it is shown. Step 0 enters a zero width and
        // accepts. Step 1 acts only once the refusal is recorded in answer.messages, then fills
        // 300 x 200 into the dialog shown again. Any other modal, such as the refusal box itself,
        // makes it return without acting.
        tmodal_answerer answer([&](QWidget* modal) {
            if (step == 0) {
                modal->findChild<QLineEdit*>("Edit2")->setText("0");
            } else if (step == 1 && !answer.messages.isEmpty()) {
                modal->findChild<QLineEdit*>("Edit2")->setText("300");
                modal->findChild<QLineEdit*>("Edit3")->setText("200");
            } else {
                return;
            }
            ++step;
            // Accept is queued, so it runs from the event loop after the callback has returned.
            QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
        });
        window.command_action("Nouvelleimage1Click")->trigger();
        const QString refusal = answer.messages.value(0);
        QCOMPARE(refusal, QString("Image dimensions must be positive."));
        // The refused attempt made no image, so exactly one window comes from the second accept.
        QCOMPARE(window.image_windows().size(), 1);
        const image_window* image = window.image_windows().front();
        QCOMPARE(image->document().width(), 300);
        QCOMPARE(image->document().height(), 200);
        QCOMPARE(image->document().layers.size(), std::size_t(1));
        QVERIFY(!image->document().modified);
        // A new document gets a numbered default name, and the title adds the zoom.
        QCOMPARE(image->windowTitle(), QString("New Image-1 at 100%"));
    }

    void zoom_commands_change_the_view()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("photo.jpg", 200, 100, 0x000000FF, 96);
        window.mdi_area()->setActiveSubWindow(image);
        window.command_action("Zoomin1Click")->trigger();
        // Zoom index 11 is 100 percent: one step in gives 12 at 200 percent, and two steps out
        // from there reach 10 at 66.7 percent.
        QCOMPARE(image->document().zoom_index, 12);
        QCOMPARE(image->windowTitle(), QString("photo.jpg at 200%"));
        window.command_action("Zoomout1Click")->trigger();
        window.command_action("Zoomout1Click")->trigger();
        QCOMPARE(image->windowTitle(), QString("photo.jpg at 66.7%"));
        // The view shows the red background wherever it reaches.
        const Tfbitmap& view = image->view_bitmap();
        QVERIFY(!view.empty());
        // Opposite corners are sampled so the check covers the whole scaled view, not just its
        // first pixel.
        QCOMPARE(int(view.pixel(0, 0)[2]), 255);
        QCOMPARE(int(view.pixel(view.width() - 1, view.height() - 1)[0]), 0);
        // Returns to index 11, 100 percent, from whatever zoom was set.
        window.command_action("Viewat1001Click")->trigger();
        QCOMPARE(image->document().zoom_index, 11);
    }

    void wheel_keys_and_drags_move_around_the_image()
    {
        tmain_window& window = *session_.open_window();
        // At index 11 a 3000 x 2000 image is larger than the canvas, so both axes can scroll.
        image_window* image = window.create_image("big", 3000, 2000, 0x00FFFFFF, 96);
        window.mdi_area()->setActiveSubWindow(image);
        image->set_zoom(11);
        QWidget* canvas = image->findChild<QWidget*>("image1");
        const auto wheel = [&](QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers) {
            // The event carries no pixel delta, only an angle delta, where 120 is one notch, and
            // goes straight to the canvas.
            QWheelEvent event(at, canvas->mapToGlobal(at), {}, delta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(canvas, &event);
        };
        // The image coordinate shown at the top left of the view.
        const auto origin = [&] { return QPointF(image->mapping().ox, image->mapping().oy); };
        const auto image_point_under = [&](QPoint at) {
            // Converts a canvas point to image coordinates by subtracting the view's offset,
            // dividing by the scale z and adding the origin; at z = 2, a point 100 pixels into the
            // view lies 50 image pixels past the origin.
            const QPoint in_view = at - QPoint(image->layout().view_left, image->layout().view_top);
            return origin() + QPointF(in_view) / image->mapping().z;
        };

        QPointF before = origin();
        // A notch down (negative y) scrolls down, raising the origin's y.
        wheel({100, 100}, {0, -120}, Qt::NoModifier);
        // The scroll bars hold whole screen pixels: the other axis may round.
        QVERIFY(origin().y() > before.y() && qAbs(origin().x() - before.x()) < 1);
        before = origin();
        // With Shift the same notch scrolls sideways instead.
        wheel({100, 100}, {0, -120}, Qt::ShiftModifier);
        QVERIFY(origin().x() > before.x() && qAbs(origin().y() - before.y()) < 1);

        // Ctrl and the wheel zoom in around the pointer.
        const QPoint pointer(150, 120);
        const QPointF under = image_point_under(pointer);
        wheel(pointer, {0, 120}, Qt::ControlModifier);
        QCOMPARE(image->document().zoom_index, 12);
        // The image point under the pointer stays within a pixel of where it was before the zoom.
        QVERIFY((image_point_under(pointer) - under).manhattanLength() < 1);
        // Ctrl+minus and Ctrl+plus step the zoom index down and up by one.
        QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(image->document().zoom_index, 11);
        QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(image->document().zoom_index, 12);

        // Space with the left button, or the middle button, drags the image;
        // no tool sees the drag.
        const std::size_t steps = image->history().entries().size();
        for (const bool with_space : {true, false}) {
            const QPointF before = origin();
            const Qt::MouseButton button = with_space ? Qt::LeftButton : Qt::MiddleButton;
            if (with_space)
                QTest::keyPress(canvas, Qt::Key_Space);
            QTest::mousePress(canvas, button, {}, {200, 200});
            QTest::mouseMove(canvas, {160, 170});
            QTest::mouseRelease(canvas, button, {}, {160, 170});
            if (with_space)
                QTest::keyRelease(canvas, Qt::Key_Space);
            // The pointer moved by (-40, -30) canvas pixels and the image follows it, so the
            // origin grows by (40, 30) divided by the scale.
            QVERIFY((origin() - before - QPointF(40, 30) / image->mapping().z).manhattanLength() < 1);
        }
        QCOMPARE(image->history().entries().size(), steps);

        // Ctrl+0 fits the whole image into the canvas area left after the view offsets.
        QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(image->document().zoom_index, zoom_to_fit(3000, 2000, canvas->width() - image->layout().view_left,
                                                           canvas->height() - image->layout().view_top));
    }

    void first_start_keeps_palettes_and_new_windows_on_screen()
    {
        QTemporaryDir first_start;
        // Pointing VELMORA_HOME at a new empty directory makes the window start as on a first
        // start.
        qputenv("VELMORA_HOME", first_start.path().toUtf8());
        tmain_window& window = *session_.open_window();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        for (const char* name :
             {"Toolbar_palette", "Toolbar_size", "toolbar_color", "Toolbar_layers", "toolbar_selection"}) {
            const QRect place = window.palette(name)->frameGeometry();
            QVERIFY2(screen.contains(place), name);
            QVERIFY2(!place.intersects(window.frameGeometry()), name);
        }
        // Images of every size open wholly inside the workspace and wholly
        // shown, the cascade's later windows included.
        const QWidget* workspace = window.findChild<QMdiArea*>()->viewport();
        // A huge, a very tall and a tiny image, then two more huge ones so later cascade positions
        // are checked too.
        for (const auto& [width, height] : {std::pair{4000, 3000}, {300, 5000}, {40, 30}, {4000, 3000}, {4000, 3000}}) {
            const image_window* image = window.create_image("", width, height, 0xFFFFFF, 72);
            QVERIFY(workspace->rect().contains(image->geometry()));
            // No scroll bar means the whole image is shown at the zoom it opened at.
            QVERIFY(!image->layout().horizontal_bar && !image->layout().vertical_bar);
        }
        // Closes while the temporary home still exists, then restores the session's home for the
        // later tests.
        session_.close_window();
        qputenv("VELMORA_HOME", session_.home.path().toUtf8());
    }

    void exit_closes_and_stores_the_palettes()
    {
        tmain_window& window = *session_.open_window();
        // Showlayers toggles the layers palette, here hiding it.
        window.command_action("Showlayers1Click")->trigger();
        QVERIFY(!window.palette("Toolbar_layers")->isVisible());
        window.command_action("Quittr1Click")->trigger();
        QVERIFY(!window.isVisible());

        // A second window built directly, outside the session, must come up with the palette still
        // hidden and its action unchecked after the quit above.
        tmain_window again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(!again.palette("Toolbar_layers")->isVisible());
        QVERIFY(!again.command_action("Showlayers1Click")->isChecked());
    }

    void files_open_once_and_bad_files_are_reported()
    {
        tmain_window& window = *session_.open_window();
        Tfbitmap pixels(30, 20);
        pixels.fill_pixels(0, 0, 255, 255);
        const QString picture = session_.home.filePath("red.bmp");
        // A real 30 x 20 24-bit BMP and a text file with a .png name: one loads, the other must be
        // refused for its content.
        const std::vector<std::uint8_t> bytes = save_bmp(pixels, bmp_depth::bits24);
        std::ofstream(picture.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const QString garbage = session_.home.filePath("broken.png");
        std::ofstream(garbage.toStdString()) << "not a picture";

        // Built without a callback; its messages list is read at the end for the three messages
        // this test expects.
        tmodal_answerer answer;
        const QStringList& messages = answer.messages;
        image_window* image = window.open_file(picture);
        QVERIFY(image);
        QCOMPARE(image->document().width(), 30);
        QVERIFY(!image->view_bitmap().empty());
        QCOMPARE(int(image->view_bitmap().pixel(0, 0)[2]), 255);
        // Opening the same path again returns the existing window and shows the already-opened
        // message instead of making a second copy.
        QCOMPARE(window.open_file(picture), image);
        QVERIFY(!window.open_file(garbage));

        // File > Reopen lists the opened file; once it has vanished it says so.
        auto* reopen = window.findChild<QMenu*>("N1");
        // The Reopen menu is filled when about to show, so the signal is emitted by hand; its
        // single entry is the file, numbered &1.
        emit reopen->aboutToShow();
        QCOMPARE(reopen->actions().size(), 1);
        QCOMPARE(reopen->actions().front()->text(), "&1 " + picture);
        QFile::remove(picture);
        // The file was removed, so reopening reports it missing and adds no window.
        reopen->actions().front()->trigger();
        QCOMPARE(window.image_windows().size(), 1);
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0], QString("The file \"red.bmp\" is already opened."));
        QVERIFY(messages[1].contains("not .PNG format"));
        QCOMPARE(messages[2], QString("Could not open the document because the file could not be found."));
    }

    void save_writes_the_native_file_and_it_opens_again()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("layers", 40, 30, 0x00FF0000, 96);
        Tfbitmap green(10, 10);
        green.fill_pixels(0, 255, 0, 128);
        add_layer(image->document(), green, "Green", 200, 5, 6, multiply);
        const QString file = session_.home.filePath("layers.vlm");
        // A file name, saved_once and modified are set together, after which Save writes to that
        // path and clears modified.
        image->document().file_name = file.toStdString();
        image->document().saved_once = 1;
        image->document().modified = 1;
        window.refresh_command_states();
        QVERIFY(window.command_action("Enregistrer1Click")->isEnabled());
        window.command_action("Enregistrer1Click")->trigger();
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(!image->document().modified);
        // The window is closed so open_file must read the file back rather than return an already
        // open window.
        window.command_action("Fermer1Click")->trigger();
        QTRY_COMPARE(window.image_windows().size(), 0);

        image_window* again = window.open_file(file);
        QVERIFY(again);
        const tdocument& doc = again->document();
        QCOMPARE(doc.layers.size(), std::size_t(2));
        // Layer 1 is the added one; its name, blend mode and left offset survive the round trip,
        // and loading leaves the document unmodified.
        QCOMPARE(QString::fromStdString(doc.layers[1]->name), QString("Green"));
        QCOMPARE(doc.layers[1]->blend_mode, std::uint8_t(multiply));
        QCOMPARE(doc.layers[1]->left, 5);
        QVERIFY(!doc.modified);
    }

    void undo_and_redo_walk_the_history()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("steps", 20, 10, 0x00FFFFFF, 96);
        window.refresh_command_states();
        // A new image has no step to undo yet.
        QVERIFY(!window.command_action("Undo1Click")->isEnabled());

        Tfbitmap black(20, 10);
        black.fill_pixels(0, 0, 0, 255);
        add_layer(image->document(), black, "Black", 255, 0, 0, normal);
        // Recording after the change makes it one history step, and recomposite_all refreshes the
        // view used by the pixel checks.
        image->record("Add Layer");
        image->recomposite_all();
        QVERIFY(image->document().modified);
        QAction* undo = window.command_action("Undo1Click");
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QString("&Undo \"Add Layer\""));
        auto* palette = window.palette("toolbar_selection")->findChild<QTreeWidget*>("history");
        // Two rows: the starting state and the recorded step.
        QCOMPARE(palette->topLevelItemCount(), 2);

        undo->trigger();
        QCOMPARE(image->document().layers.size(), std::size_t(1));
        // With the black layer undone, byte 0 of the view pixel is back at 255; after the redo
        // below it is 0.
        QCOMPARE(int(image->view_bitmap().pixel(0, 0)[0]), 255);
        QVERIFY(window.command_action("Redo1Click")->isEnabled());
        // The palette's current row follows the undo back to the starting state.
        QCOMPARE(palette->currentItem(), palette->topLevelItem(0));
        // The undone step is greyed until it is redone.
        const QColor greyed = palette->palette().color(QPalette::Disabled, QPalette::Text);
        QCOMPARE(palette->topLevelItem(1)->foreground(0).color(), greyed);
        QVERIFY(palette->topLevelItem(0)->foreground(0).color() != greyed);

        window.command_action("Redo1Click")->trigger();
        QCOMPARE(image->document().layers.size(), std::size_t(2));
        QCOMPARE(int(image->view_bitmap().pixel(0, 0)[0]), 0);

        // Choosing the first step in the palette goes back there.
        palette->setCurrentItem(palette->topLevelItem(0));
        QCOMPARE(image->document().layers.size(), std::size_t(1));
    }

    void merge_commands_refuse_or_merge_and_record()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("merge", 8, 8, 0x00FFFFFF, 96);
        Tfbitmap grey(8, 8);
        grey.fill_pixels(100, 100, 100, 255);
        // Two layers above the background: the upper one uses screen blending, the lower one
        // normal.
        add_layer(image->document(), grey, "Normal", 255, 0, 0, normal);
        add_layer(image->document(), grey, "Screen", 255, 0, 0, screen);
        image->record("Layers");
        window.refresh_command_states();

        tmodal_answerer answer;
        window.command_action("mergedownClick")->trigger(); // Screen onto a Normal upper layer
        // The refusal leaves all three layers in place.
        QVERIFY(answer.messages.value(0).startsWith("You can merge 2 layers only if"));
        QCOMPARE(image->document().layers.size(), std::size_t(3));

        // Duplicate, then delete the copy after its question.
        window.command_action("ToolbarButton9712Click")->trigger();
        QCOMPARE(image->document().layers.size(), std::size_t(4));
        // The copy becomes the current layer and takes the source name plus " (copy)".
        QCOMPARE(QString::fromStdString(image->document().current_layer_record().name), QString("Screen (copy)"));
        window.command_action("ToolbarButton9711Click")->trigger();
        // The second recorded message is the delete question; the layer count below shows the copy
        // was removed.
        QCOMPARE(answer.messages.value(1), QString("Delete the layer \"Screen (copy)\" ?"));
        QCOMPARE(image->document().layers.size(), std::size_t(3));

        window.command_action("Mergelayers1Click")->trigger();
        QCOMPARE(image->document().layers.size(), std::size_t(1));
        // Merging all leaves a single layer and one named history step, which a single undo
        // reverts.
        QCOMPARE(QString::fromStdString(image->history().entries().back().name), QString("Merge All Layers"));
        window.command_action("Undo1Click")->trigger();
        QCOMPARE(image->document().layers.size(), std::size_t(3));
    }

    void invert_runs_from_the_menu_as_one_step()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("colours", 8, 8, 0x000000FF, 96);
        window.refresh_command_states();
        QVERIFY(window.command_action("Invert1Click")->isEnabled());
        window.command_action("Invert1Click")->trigger();
        // Byte 2 of the layer pixel falls from 255 to 0 and byte 1 reads 255. The history gains
        // exactly one entry past the starting state, and one undo restores byte 2.
        const std::uint8_t* pixel = image->document().layers[0]->bitmap.pixel(3, 3);
        QCOMPARE(int(pixel[2]), 0);
        QCOMPARE(int(pixel[1]), 255);
        QCOMPARE(int(image->view_bitmap().pixel(3, 3)[0]), 255);
        QCOMPARE(image->history().entries().size(), std::size_t(2));
        window.command_action("Undo1Click")->trigger();
        QCOMPARE(int(image->document().layers[0]->bitmap.pixel(3, 3)[2]), 255);
    }

    void french_covers_the_palettes_and_their_buttons()
    {
        tmain_window& window = *session_.open_window();
        switch_language(language_french);
        QCOMPARE(window.palette("Toolbar_palette")->windowTitle(), QString("Outils"));
        auto* full = window.findChild<QToolButton*>("full_screen_button");
        QCOMPARE(full->text(), QString::fromUtf8("Plein écran"));
        QCOMPARE(window.findChild<QToolButton*>("show_dates")->text(),
                 QString::fromUtf8("Afficher ou masquer les dates"));
        // Every worded button of the tool palette shows its whole caption.
        QApplication::processEvents();
        QStringList cut;
        // A visible button whose caption has more than one character counts as cut when it is
        // narrower than its size hint.
        for (QToolButton* button : window.palette("Toolbar_palette")->findChildren<QToolButton*>())
            if (button->isVisible() && button->text().size() > 1 && button->width() < button->sizeHint().width())
                cut << button->text();
        QCOMPARE(cut, QStringList());
        // A dialog built after the switch already shows French unit names.
        new_image_dialog dialog(1, 96, {200, 100});
        dialog.show();
        QCOMPARE(dialog.findChild<QComboBox*>("ComboBox3")->itemText(0), QString("pixels/pouce"));
        QCOMPARE(dialog.findChild<QComboBox*>("ComboBox1")->itemText(2), QString("pouces"));
        // Switching back retranslates the same widgets, not only newly built ones.
        switch_language(language_english);
        QCOMPARE(window.palette("Toolbar_palette")->windowTitle(), QString("Tools"));
        QCOMPARE(full->text(), QString("Full screen"));
    }

    void big_images_are_recorded_and_the_palette_says_when_nothing_is()
    {
        tmain_window& window = *session_.open_window();
        auto* undo_off = window.palette("toolbar_selection")->findChild<QLabel*>("undo_off");
        // At 2100 x 2000, 4.2 megapixels, this image is still recorded while the option is off, so
        // the invert can be undone and the label stays hidden.
        image_window* photo = window.create_image("photo", 2100, 2000, 0x00FFFFFF, 96);
        window.command_action("Invert1Click")->trigger();
        QVERIFY(window.command_action("Undo1Click")->isEnabled());
        QVERIFY(!undo_off->isVisibleTo(window.palette("toolbar_selection")));

        // Left out by choice, then taken back in: the history starts from the
        // present state, so the next change can be undone.
        write_bool("undo", "disable_undo_redo_for_big_images", true);
        image_window* big = window.create_image("big", 2100, 2000, 0x00FFFFFF, 96);
        QVERIFY(undo_off->isVisibleTo(window.palette("toolbar_selection")));
        // The label names 4 megapixels, below this image's 4.2.
        QVERIFY(undo_off->text().contains("4 megapixels"));
        window.command_action("Invert1Click")->trigger();
        // Nothing was recorded, not even a starting state.
        QVERIFY(big->history().entries().empty());
        {
            // The dialog opened by UndoRedo1Click is answered by unchecking CheckBox3 and
            // accepting; this answerer lives only inside the block.
            tmodal_answerer uncheck([](QWidget* modal) {
                modal->findChild<QCheckBox*>("CheckBox3")->setChecked(false);
                static_cast<QDialog*>(modal)->accept();
            });
            window.command_action("UndoRedo1Click")->trigger();
        }
        QVERIFY(!undo_off->isVisibleTo(window.palette("toolbar_selection")));
        QCOMPARE(big->history().entries().size(), std::size_t(1));
        QCOMPARE(photo->history().entries().size(), std::size_t(3)); // left out too while the option was on
        window.command_action("Invert1Click")->trigger();
        window.command_action("Undo1Click")->trigger();
        QCOMPARE(int(pixel(big, 5, 5)[0]), 0); // inverted once, as when recording resumed
    }

    void french_reaches_qt_own_buttons()
    {
        switch_language(language_french);
        // The French box is built while French is on, so its caption is read before switching
        // back.
        QDialogButtonBox french(QDialogButtonBox::Cancel);
        QString cancel = french.button(QDialogButtonBox::Cancel)->text();
        switch_language(language_english);
        QDialogButtonBox english(QDialogButtonBox::Cancel);
        // '&' is stripped because a mnemonic may be part of the caption.
        QCOMPARE(english.button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Cancel"));
        // The English check runs before this, so it is made even when the French one is skipped.
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_fr.qm"))
            QSKIP("Qt's French translations are not installed");
        QCOMPARE(cancel.remove('&'), QString("Annuler"));
    }

    void a_second_start_hands_its_files_over()
    {
        tinstance_channel running;
        QStringList received;
        // The listener's callback stores the list it receives.
        QVERIFY(running.listen([&](const QStringList& files) { received = files; }));
        const QString file = session_.home.filePath("handed.txt");
        std::ofstream(file.toStdString()) << "x";
        tinstance_channel second;
        // Of a real file, a directory and a missing path, only the real file is expected to
        // arrive.
        QVERIFY(second.hand_over(existing_files({file, session_.home.path(), session_.home.filePath("missing.png")})));
        // Delivery is asynchronous, so the comparison is retried while events run.
        QTRY_COMPARE(received, QStringList{file});
    }

    void history_rows_show_the_icon_of_their_action()
    {
        tmain_window& window = *session_.open_window();
        image_window* image = window.create_image("icons", 20, 10, 0x00FFFFFF, 96);
        // A step named with the translated brush caption gets its own icon; the other name gets
        // the generic one.
        image->record(translate("@ch_pinceau"));
        image->record("Something else");
        auto* palette = window.palette("toolbar_selection")->findChild<QTreeWidget*>("history");
        // Three rows: the starting state and the two recorded steps.
        QCOMPARE(palette->topLevelItemCount(), 3);

        const QImage generic = history_action_icon(0).pixmap(16).toImage();
        const QImage brush = palette->topLevelItem(1)->icon(0).pixmap(16).toImage();
        QVERIFY(!palette->topLevelItem(1)->icon(0).isNull());
        QVERIFY(brush != generic);
        // The brush icon is history_action_icon(5), the generic one history_action_icon(0).
        QCOMPARE(brush, history_action_icon(5).pixmap(16).toImage());
        QCOMPARE(palette->topLevelItem(2)->icon(0).pixmap(16).toImage(), generic);

        // The 2x picture is drawn at its own size, not scaled up from 16 pixels.
        const QPixmap sharp = history_action_icon(5).pixmap(QSize(16, 16), 2.0);
        QCOMPARE(sharp.size(), QSize(32, 32));

        // The Undo/Redo History dialog shows the same icons.
        history_dialog dialog(image);
        auto* steps = dialog.findChild<QTreeWidget*>("ListView1");
        // Row 1 of the dialog is the brush step, as in the palette.
        QCOMPARE(steps->topLevelItem(1)->icon(0).pixmap(16).toImage(), brush);
    }

private:
    // Shared by all tests: opens and closes the window and provides the home directory where the
    // file tests write.
    teditor_session session_;
};

QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
