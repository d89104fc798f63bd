// GTK 3 beside SDL: started once on the X11 back end, its main context pumped by the
// frame loop without blocking. Native dialogs, the large clipboard and printing use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/input.h"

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
// Asks the owner of the CLIPBOARD or of PRIMARY for its text without waiting for it:
// `done` gets the text from a later gtk_pump when the owner answers (an empty text when
// the selection holds none, its owner refuses or does not answer within GTK's
// time-out), or at once when this process owns the selection. False (and `done` is
// never called) when GTK is not ready.
bool gtk_request_text(PasteSource source, std::function<void(std::string)> done);

// Makes this process the owner of the PRIMARY selection (what a middle click in any
// program pastes). `text` is asked only when someone wants the selection and gives the
// text selected then (none refuses the request). The offer lasts until the next offer,
// `gtk_withdraw_primary` or another program's selection. False when GTK is not ready.
bool gtk_offer_primary(std::function<std::optional<std::string>()> text);
// Gives PRIMARY up if our offer still holds it.
void gtk_withdraw_primary();
// Our offer still holds PRIMARY (no other program has taken it since).
bool gtk_owns_primary();

}  // namespace orvek::gui
