/*
 * Reads GTK's caret-blink settings when GTK has been started, and turns them into whether the
 * caret shows at a given time and when that next changes, so a frame is only requested for a
 * visible change.
 */
#include "gui/caret_blink.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "gui/gtk_host.h"

namespace orvek::gui {

CaretBlink desktop_caret_blink() {
    CaretBlink blink;
    if (!gtk_started()) return blink;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return blink;
    gboolean blinks = TRUE;
    gint timeout = 10;
    g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
    blink.blinks = blinks != FALSE;
    blink.timeout = std::max(timeout, 0);
    return blink;
}

CaretPhase caret_phase(const CaretBlink& blink, double period, double since) {
    since = std::max(since, 0.0);
    if (!blink.blinks || !(period > 0) || since >= blink.timeout) return CaretPhase{};
    double phase = std::fmod(since, period);
    bool shown = phase < period / 2;
    // With period 1.2 and since 0.9, phase is 0.9, so the caret is off and comes back on after 0.3
    // seconds.
    double change = shown ? period / 2 - phase : period - phase;
    // The last change: the caret comes back on at the timeout and stays.
    if (since + change >= blink.timeout) change = blink.timeout - since;
    return CaretPhase{shown, change};
}

}  // namespace orvek::gui
