#pragma once

// What a filter bridge library sees of the program. Plain C so that a bridge
// may be written in any language that can export a C function.

#ifdef __cplusplus
extern "C" {
#endif

// The bridge may send these to the program while it works.
enum {
    plugin_message_idle = 1031,          // accepted and ignored
    plugin_message_progress_begin = 1032 // the filter starts: show its progress
};

// Stands in for the main window's handle: where the bridge finds the
// exchange folder of this call and how it talks back to the program.
struct tplugin_window {
    // Private to this call: holds "temp.bmp" (the picture to filter) and
    // "selection.bmp" (the selection's coverage, only when there is one);
    // the bridge writes its result there as "filtre.bmp".
    const char* exchange_folder;
    void (*send_message)(void* context, int message);
};

// The one export of a bridge, "mafonction": the first and second texts of
// the entry, the window, the mode byte (the bridge may change it), a cancel
// routine (it does nothing) and the context to hand back to send_message.
typedef void (*tplugin_function)(const char* first, const char* second, struct tplugin_window* window,
                                 unsigned char* mode, void (*cancel)(void), void* context);

#ifdef __cplusplus
}
#endif
