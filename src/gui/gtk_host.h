// GTK 3 beside SDL: started once on the X11 back end, its main context pumped by the
// frame loop without blocking. Native dialogs, the large clipboard and printing use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvek::gui {

// Starts GTK on first use (X11 back end only; LC_NUMERIC stays "C"). False when there
// is no display GTK can open; callers then fall back or report it. GTK's start replaces
// the process's X error handler; ours is put back right after it.
bool gtk_ready();
// GTK has been started and runs (without starting it).
bool gtk_started();

// The X11 class (WM_CLASS) of GTK's windows, including its hidden group leader; takes
// effect when called before the first gtk_ready().
void gtk_set_program_class(const std::string& app_id);

// Runs what GTK's main context has waiting, without blocking and for a few milliseconds
// at most. True when more is waiting (a print keeps GTK busy through idle callbacks):
// the loop then pumps again soon instead of sleeping. Cheap when GTK was never started.
bool gtk_pump();

// Windows of GTK (dialogs, print panels) are open: the frame loop then wakes every few
// milliseconds to pump, since SDL does not wake for GTK's events.
bool gtk_windows_open();
// Counts a GTK window as open until the matching `gtk_window_closed`.
void gtk_window_opened();
void gtk_window_closed();

// Wakes a loop that sleeps outside GLib (in SDL) when GTK's display connection has
// input: `wake` is called from a watcher thread once the connection becomes readable,
// and again only after the next gtk_pump. So GTK answers other programs (a paste of
// our clipboard, each part of an incremental transfer) at once while the loop sleeps,
// and an idle loop is not woken. An empty `wake` stops the watcher. Needs gtk_ready().
void gtk_set_waker(std::function<void()> wake);

// The CLIPBOARD selection through GTK, which transfers contents of any size (the X
// selection protocol's incremental transfer; one X property is limited to the
// server's request size). Setting makes this process the owner until another program
// takes it; false when GTK is not ready.
bool gtk_set_clipboard_text(const std::string& text);
// Hands our clipboard contents to the desktop's clipboard manager, if one runs, so that
// they stay after the program ends (GTK waits a moment for it). Does nothing otherwise.
void gtk_store_clipboard();
// The clipboard's text, waiting for its owner (GTK's own time-out applies); our own
// contents come without a round trip. None when GTK is not ready; empty when the
// clipboard holds no text.
std::optional<std::string> gtk_clipboard_text();

}  // namespace orvek::gui
