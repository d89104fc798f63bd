// Starting and pumping GTK inside the SDL frame loop.
#include "gui/gtk_host.h"

#include <gtk/gtk.h>

#include <clocale>
#include <string>

namespace orvek::gui {

namespace {
int open_windows = 0;
}

bool gtk_ready() {
    static const bool ready = [] {
        // GTK would switch the whole locale; numbers must keep their C formatting.
        gtk_disable_setlocale();
        // GTK's own texts (the file chooser's places and columns) follow the user's
        // language; only message catalogues change, not the formatting of numbers.
        std::setlocale(LC_MESSAGES, "");
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ready;
}

void gtk_pump() {
    // Only after GTK started: the default main context exists without it, but nothing
    // of ours waits there.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool gtk_windows_open() { return open_windows > 0; }
void gtk_window_opened() { ++open_windows; }
void gtk_window_closed() {
    if (open_windows > 0) --open_windows;
}

}  // namespace orvek::gui
