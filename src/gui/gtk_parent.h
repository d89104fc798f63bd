// Tying a GTK window to one of the program's own X11 windows.
#pragma once

#include <gtk/gtk.h>

namespace orvek::gui {

// Makes `dialog` (realized here if it is not yet) transient for the X11 window `xid` and
// centres it over it, so that the window manager keeps it in front of that window.
// Returns the foreign window (a reference the caller releases with g_object_unref), or
// null when it cannot be used (not X11, the window is gone).
GdkWindow* attach_to_x11_window(GtkWidget* dialog, unsigned long xid);

}  // namespace orvek::gui
