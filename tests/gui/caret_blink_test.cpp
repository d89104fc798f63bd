// The caret's blinking: phases, the desktop's timeout, blinking turned off.
#include "gui/caret_blink.h"

#include <gtest/gtest.h>

namespace orvek::gui {
namespace {

TEST(CaretBlink, BlinksUntilTheTimeoutThenStaysWithoutAskingForFrames) {
    struct Case {
        CaretBlink blink;
        double since;
        bool shown;
        double change_in;  // negative: never changes
    };
    const CaretBlink desktop;  // GTK's defaults: blinking, 10 s
    const Case cases[] = {
        {desktop, 0.0, true, 0.5},
        {desktop, 0.2, true, 0.3},
        {desktop, 0.7, false, 0.3},
        {desktop, 9.2, true, 0.3},
        {desktop, 9.7, false, 0.3},        // comes back on at the timeout
        {{true, 9.6}, 9.1, true, 0.4},     // the last change is at the timeout
        {{true, 9.6}, 9.5, false, 0.1},
        {desktop, 10.0, true, -1},
        {desktop, 3600.0, true, -1},
        {desktop, -2.0, true, 0.5},        // a clock that went back counts as now
        {{false, 10}, 0.7, true, -1},      // gtk-cursor-blink off
        {{true, 0}, 0.0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blinks " << c.blink.blinks << ", timeout " << c.blink.timeout
                                        << ", " << c.since << " s after the last input");
        CaretPhase phase = caret_phase(c.blink, 1.0, c.since);
        EXPECT_EQ(phase.shown, c.shown);
        EXPECT_NEAR(phase.change_in, c.change_in, 1e-9);
    }
}

}  // namespace
}  // namespace orvek::gui
