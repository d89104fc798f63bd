// GTK 3 beside SDL: started once on the X11 back end, its main context pumped by the
// frame loop without blocking. Native dialogs, the large clipboard and printing use it.
#pragma once

namespace orvek::gui {

// Starts GTK on first use (X11 back end only; LC_NUMERIC stays "C"). False when there
// is no display GTK can open; callers then fall back or report it.
bool gtk_ready();

// Runs what GTK's main context has waiting, without blocking. Cheap when GTK was never
// started.
void gtk_pump();

// Windows of GTK (dialogs, print panels) are open: the frame loop then wakes every few
// milliseconds to pump, since SDL does not wake for GTK's events.
bool gtk_windows_open();
// Counts a GTK window as open until the matching `gtk_window_closed`.
void gtk_window_opened();
void gtk_window_closed();

}  // namespace orvek::gui
