// Placement of new and restored windows, and the stored form of the main window's
// rectangle.
#include "gui/window_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvek::gui {

// For readable failures (found by GoogleTest next to WindowRect).
void PrintTo(const WindowRect& r, std::ostream* out) {
    *out << "(" << r.x << "," << r.y << " " << r.width << "×" << r.height << ")";
}

namespace {

// With a step of 30, {100,80} moves to {130,110}. From {200,350} the next y of 380 plus the height
// of 400 passes 768, so the window goes to the area's corner. {354,338} lands on {384,368}, whose
// edges meet 1024 and 768 exactly and still count as fitting. The panel case expects the area's
// own corner {0,32}, and a window bigger than the area is shrunk to the area.
TEST(WindowPlacementTest, NewWindowsCascadeByTheTitleBarAndStayOnTheScreen) {
    const WindowRect screen{0, 0, 1024, 768};
    struct Case {
        const char* name;
        WindowRect previous;
        int width, height;
        WindowRect area;
        WindowRect expected;
    };
    const Case cases[] = {
        {"one step down and right", {100, 80, 640, 400}, 640, 400, screen, {130, 110, 640, 400}},
        {"bottom edge reached: back to the top-left corner", {200, 350, 640, 400}, 640, 400, screen,
         {0, 0, 640, 400}},
        {"right edge reached", {390, 10, 640, 400}, 640, 400, screen, {0, 0, 640, 400}},
        {"exactly fits at the edge", {354, 338, 640, 400}, 640, 400, screen, {384, 368, 640, 400}},
        {"usable area below a panel", {0, 0, 640, 400}, 640, 400, {0, 32, 1024, 736},
         {0, 32, 640, 400}},
        {"second monitor", {1100, 100, 640, 400}, 640, 400, {1024, 0, 1280, 1024},
         {1130, 130, 640, 400}},
        {"window larger than the screen", {0, 0, 2000, 1000}, 2000, 1000, screen,
         {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cascade_after(c.previous, c.width, c.height, c.area, 30), c.expected);
    }
}

// Forty chained steps of 28 must each differ from the rectangle before, so even a wrap back to the
// corner may not land on it, and must stay inside 1024×768.
TEST(WindowPlacementTest, ChainedCascadeNeverRepeatsTheWindowBeforeAndNeverLeavesTheScreen) {
    const WindowRect screen{0, 0, 1024, 768};
    WindowRect previous{0, 0, 640, 400};
    for (int i = 0; i < 40; ++i) {
        WindowRect next = cascade_after(previous, 640, 400, screen, 28);
        SCOPED_TRACE(i);
        EXPECT_NE(next, previous);
        EXPECT_GE(next.x, 0);
        EXPECT_GE(next.y, 0);
        EXPECT_LE(next.x + next.width, 1024);
        EXPECT_LE(next.y + next.height, 768);
        previous = next;
    }
}

// With a gap of 8 and clear_right 24, the cases expect right first at 760+8 = 768, then left at
// 1300−8−400 = 892, then below at 50+600+8 = 658 with x 1800−400 = 1400, then above at 400−8−300 =
// 92. A y of 780 is 1080−300, the screen's bottom. With no room anywhere, x 0 overlaps the owner
// by 300 pixels instead of 400. A full-width owner gets x 1920−24−400 = 1496, and an owner wider
// than the screen still leaves the tool at 1920−400 = 1520.
TEST(WindowPlacementTest, AToolWindowOpensBesideItsOwnerNotOverIt) {
    const WindowRect screen{0, 0, 1920, 1080};
    struct Case {
        const char* name;
        WindowRect owner;
        WindowRect expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 200, 660, 430}, {768, 200, 400, 300}},
        {"no room on the right: left", {1300, 200, 600, 430}, {892, 200, 400, 300}},
        {"owner near the bottom: moved up into the screen", {100, 900, 660, 170}, {768, 780, 400, 300}},
        {"room on neither side: below, at its right edge", {100, 50, 1700, 600}, {1400, 658, 400, 300}},
        {"room on neither side nor below: above", {100, 400, 1700, 600}, {1400, 92, 400, 300}},
        {"room nowhere: at the bottom, over the least of it", {100, 50, 1700, 1000}, {0, 780, 400, 300}},
        {"room nowhere, wide owner: over its lower right corner, left of the scroll bar", {0, 50, 1920, 1000},
         {1496, 780, 400, 300}},
        {"room nowhere, owner larger than the screen: inside the screen", {-20, -10, 2000, 1200},
         {1520, 780, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(beside(c.owner, 400, 300, screen, 8, /*clear_right=*/24), c.expected);
    }
}

// Two screens side by side, the second taller. {3000,2000,700,500} is clamped into the first at
// 1024−700 = 324 and 768−500 = 268, and {100,600} rises to 768−400 = 368. A rectangle over x 900
// to 1500 covers 124 pixels of the first screen and 476 of the second, so it moves to x 1024. An
// oversized one becomes the whole second screen.
TEST(WindowPlacementTest, StoredRectanglesAreBroughtBackOntoAScreen) {
    const std::vector<WindowRect> screens{{0, 0, 1024, 768}, {1024, 0, 1280, 1024}};
    struct Case {
        const char* name;
        WindowRect stored;
        WindowRect expected;
    };
    const Case cases[] = {
        {"on the first screen: unchanged", {50, 60, 700, 500}, {50, 60, 700, 500}},
        {"on the second screen: unchanged", {1500, 300, 700, 500}, {1500, 300, 700, 500}},
        {"a monitor that is gone: onto the first", {3000, 2000, 700, 500}, {324, 268, 700, 500}},
        {"far to the left, above", {-5000, -300, 640, 400}, {0, 0, 640, 400}},
        {"partly below the bottom", {100, 600, 640, 400}, {100, 368, 640, 400}},
        {"larger than every screen", {-10, -10, 4000, 3000}, {1024, 0, 1280, 1024}},
        {"across both screens: onto the one it covers most", {900, 100, 600, 300},
         {1024, 100, 600, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keep_on_screen(c.stored, screens), c.expected);
    }
    // With an empty screen list the rectangle comes back exactly as stored.
    EXPECT_EQ(keep_on_screen({-9000, 5, 10, 10}, {}), (WindowRect{-9000, 5, 10, 10}));
}

// Round trips include negative coordinates and the smallest accepted size of 1×1.
TEST(WindowPlacementTest, StoredFormReadsBackAndDamagedTextIsRefused) {
    for (WindowRect rect : {WindowRect{10, 20, 640, 400}, WindowRect{-1200, -30, 1, 1}}) {
        SCOPED_TRACE(encode_window_rect(rect));
        EXPECT_EQ(decode_window_rect(encode_window_rect(rect)), rect);
    }
    // The stored text uses a fixed key order inside parentheses, with no spaces.
    EXPECT_EQ(encode_window_rect({10, 20, 640, 400}), "(x:10,y:20,width:640,height:400)");
    // Refused texts: empty text, a missing closing parenthesis, zero or negative size, exponent
    // notation, swapped keys, trailing whitespace and an eleven-digit coordinate.
    for (const char* text : {"", "(x:10,y:20,width:640,height:400", "(x:10,y:20,width:640,height:0)",
                             "(x:10,y:20,width:-5,height:400)", "(x:1e3,y:20,width:640,height:400)",
                             "(y:20,x:10,width:640,height:400)", "(x:10,y:20,width:640,height:400) ",
                             "(x:99999999999,y:20,width:640,height:400)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_window_rect(text).has_value());
    }
}

}  // namespace
}  // namespace orvek::gui
