// How a text caret blinks on this desktop: GTK's settings, as GTK's own text fields
// read them, so that the editor's caret stops blinking when theirs does.
#pragma once

namespace orvek::gui {

struct CaretBlink {
    bool blinks = true;    // gtk-cursor-blink
    double timeout = 10;   // gtk-cursor-blink-timeout: seconds after the last input
};

// The desktop's setting when GTK runs (it is not started for this), else GTK's defaults.
CaretBlink desktop_caret_blink();

// Whether the caret shows `since` seconds after the last input or caret movement, and
// in how many seconds that changes (none: it stays so until the next input, and no
// frame is needed for it). One on and one off phase take `period` seconds; after the
// timeout it stays on, as in GTK.
struct CaretPhase {
    bool shown = true;
    double change_in = -1;  // seconds; negative when it never changes
};
CaretPhase caret_phase(const CaretBlink& blink, double period, double since);

}  // namespace orvek::gui
