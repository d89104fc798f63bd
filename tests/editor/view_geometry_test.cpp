/*
 * Checks the view's layout helpers: where ruler ticks fall and how long they are, how many lines a
 * text has, and how a requested cursor byte maps to a character index, each against values worked
 * out by hand.
 */
#include "editor/view_geometry.h"

#include <gtest/gtest.h>

namespace orvek {
namespace {

TEST(RulerTicks, TwentyOneColumnsInAWindowOf200) {
    // Window 200 wide, gutter 30, column width 8: (200 - 30) / 8 = 21.25 columns.
    auto ticks = ruler_ticks(30, 200, 8);
    // Only whole columns get a tick, so 21.25 columns give 21 ticks.
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_FLOAT_EQ(ticks[0].x, 34);
    struct Case {
        int column;
        float length;
        bool numbered;
    } cases[] = {{1, 2, false}, {5, 3.5f, false}, {10, 5, true}, {15, 3.5f, false}, {20, 5, true}, {21, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const RulerTick& t = ticks[static_cast<std::size_t>(c.column - 1)];
        EXPECT_EQ(t.column, c.column);
        EXPECT_FLOAT_EQ(t.length, c.length);
        EXPECT_EQ(t.numbered, c.numbered);
    }
}

TEST(RulerTicks, NoneWhenTheGutterFillsTheStrip) {
    EXPECT_TRUE(ruler_ticks(210, 200, 8).empty());
    EXPECT_EQ(ruler_ticks(0, 10, 0).size(), 10u);  // width clamps to 1
}

TEST(LineCount, CountsTheEmptyLastLine) {
    EXPECT_EQ(line_count(""), 1u);
    EXPECT_EQ(line_count("a"), 1u);
    EXPECT_EQ(line_count("a\n"), 2u);
    EXPECT_EQ(line_count("a\n\nb"), 3u);
}

TEST(CursorRequest, MapsBytesToCharactersOrTheStart) {
    struct Case {
        const char* text;
        std::size_t byte;
        std::size_t index;
    } cases[] = {{"ab\ncdef", 7, 7}, {"ab\ncdef", 3, 3}, {"aé", 2, 0}, {"aé", 3, 2}, {"aé", 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cursor_request_index(c.text, c.byte), c.index);
    }
}

}  // namespace
}  // namespace orvek
