/*
 * Tests the column selection's pure helpers and apply_column_keys, which turns one frame's
 * gathered keys into an edit of an editor's document and its column ranges. The pure helpers cover
 * stepping by characters, collapsing a block, widening carets for deletion, and the narrow and
 * grab tests. Small builders make empty ranges as carets, a ColumnSelection with chosen ranges, an
 * editor showing one, and key sets holding only typed text or only a deletion. Each edit test then
 * checks the text, the ranges left afterwards, the clipboard and the number of undo steps.
 */
#include "editor/column_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "../document/make_document.h"

namespace orvek {
namespace {

using testing::make;

// Each position becomes an empty range (p, p), the form these tests use for a caret, so {0, 4, 8}
// gives three carets.
std::vector<ByteRange> carets(std::initializer_list<std::size_t> at) {
    std::vector<ByteRange> out;
    for (std::size_t p : at) out.emplace_back(p, p);
    return out;
}

// from_keys defaults to false here but to true in with_column, so a test can check that
// move_carets sets it.
ColumnSelection column_of(std::vector<ByteRange> ranges, bool from_keys = false) {
    ColumnSelection column;
    column.ranges = std::move(ranges);
    column.from_keys = from_keys;
    return column;
}

// An editor showing a column selection with `ranges`.
Editor with_column(std::string_view text, std::vector<ByteRange> ranges, bool from_keys = true) {
    Editor e;
    e.document = make(text, 0);
    e.column_selection = column_of(std::move(ranges), from_keys);
    return e;
}

ColumnKeys typing(std::string text) {
    ColumnKeys keys;
    keys.typed = std::move(text);
    return keys;
}

ColumnKeys deleting(ColumnDeletion deletion) {
    ColumnKeys keys;
    keys.deletion = deletion;
    return keys;
}

// Three monospace lines of ten characters; the block covers the third to fifth of each.
constexpr std::string_view GRID = "abcdefghij\nklmnopqrst\nuvwxyzABCD";
// GRID's lines start at bytes 0, 11 and 22, so these ranges cover "cde", "mno" and "wxy", the text
// the copy test expects.
const std::vector<ByteRange> BLOCK = {{2, 5}, {13, 16}, {24, 27}};

// adjacent steps one whole UTF-8 character but never across a line feed, a carriage return or
// either end of the text: é is two bytes, so 0 goes to 2, and the four-byte character takes 5 back
// to 1.
TEST(ColumnSelection, AdjacentStopsAtLineBreaks) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t position;
        bool backward;
        std::size_t expected;
    } cases[] = {
        {"right inside a line", "ab\ncd", 0, false, 1},
        {"right before a line feed stays", "ab\ncd", 2, false, 2},
        {"left after a line feed stays", "ab\ncd", 3, true, 3},
        {"left at the start stays", "ab", 0, true, 0},
        {"right at the end stays", "ab", 2, false, 2},
        {"right before a carriage return stays", "a\r\nb", 1, false, 1},
        {"left after a carriage return stays", "a\rb", 2, true, 2},
        {"right over a two-byte character", "\u00E9x", 0, false, 2},
        {"left over a four-byte character", "x\U0001F600", 5, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColumnSelection::adjacent(c.text, c.position, c.backward), c.expected);
    }
}

TEST(ColumnSelection, MoveCaretsStepsWithinLinesAndCollapsesBlocks) {
    // Carets: one character right, never past the line end.
    ColumnSelection column = column_of(carets({0, 4, 8}));
    // In "abc\nd\nef" the caret at 4 steps to 5, just before the line feed, while 8 is the text's
    // end and stays.
    ColumnSelection::move_carets(column, "abc\nd\nef", /*left=*/false);
    EXPECT_EQ(column.ranges, carets({1, 5, 8}));
    EXPECT_TRUE(column.from_keys);

    // A block collapses to its right edge, or its left edge.
    ColumnSelection block = column_of(BLOCK);
    ColumnSelection::move_carets(block, GRID, /*left=*/false);
    EXPECT_EQ(block.ranges, carets({5, 16, 27}));
    block.ranges = BLOCK;
    ColumnSelection::move_carets(block, GRID, /*left=*/true);
    EXPECT_EQ(block.ranges, carets({2, 13, 24}));
}

TEST(ColumnSelection, ExpandForDeletionWidensCaretsToOneCharacterOfTheirLine) {
    const std::string text = "a\u00E9\nb\n";  // é at bytes 1-2, line feeds at 3 and 5
    std::vector<ByteRange> back = {{3, 3}, {4, 4}, {6, 6}, {0, 1}};
    // Backward, the caret at 3 widens over the two bytes of é to {1, 3}. The caret at 4 starts a
    // line and 6 follows the last line feed, so both stay. The non-empty range {0, 1} is left as
    // it is.
    ColumnSelection::expand_for_deletion(back, text, /*backward=*/true);
    EXPECT_EQ(back, (std::vector<ByteRange>{{1, 3}, {4, 4}, {6, 6}, {0, 1}}));
    std::vector<ByteRange> forward = {{1, 1}, {3, 3}, {4, 4}};
    // Forward, {1, 1} widens over é, {3, 3} stands before a line feed and stays, and {4, 4} takes
    // "b".
    ColumnSelection::expand_for_deletion(forward, text, /*backward=*/false);
    EXPECT_EQ(forward, (std::vector<ByteRange>{{1, 3}, {3, 3}, {4, 5}}));
}

// By the case names the horizontal limit is 20 for a 60-point drop and never below 8. A drag
// exactly at the limit still counts as narrow: 20 left gives carets, 21 gives a block.
TEST(ColumnSelection, NarrowTestAndGrabTolerance) {
    struct Case {
        const char* name;
        Point head;  // the anchor is at (100, 100)
        bool narrow;
    } cases[] = {
        {"30 right, 60 down: a block (limit 20)", {130, 160}, false},
        {"15 right, 60 down: carets", {115, 160}, true},
        {"8 right, 3 down: carets (limit never below 8)", {108, 103}, true},
        {"9 right, 3 down: a block", {109, 103}, false},
        {"20 left, 60 up: carets", {80, 40}, true},
        {"21 left, 60 up: a block", {79, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColumnSelection::narrow(Point{100, 100}, c.head), c.narrow);
    }

    // The segment runs from (50, 40) to (50, 100): 6 points beside it or beyond an end grabs,
    // while 6.5 beside, 6.5 below or 7 above misses.
    ColumnSelection column;
    column.anchor = {50, 100};
    column.head = {50, 40};
    EXPECT_TRUE(column.grabbable_at({56, 34}));
    EXPECT_TRUE(column.grabbable_at({44, 106}));
    EXPECT_FALSE(column.grabbable_at({56.5f, 70}));
    EXPECT_FALSE(column.grabbable_at({50, 106.5f}));
    EXPECT_FALSE(column.grabbable_at({50, 33}));
}

TEST(ColumnKeys, TypingOnFourCaretsIsOneUndoStep) {
    // Each insertion shifts the later rows by one more byte, so carets 0, 5, 10 and 15 end at 1,
    // 7, 13 and 19.
    Editor e = with_column("eins\nzwei\ndrei\nvier", carets({0, 5, 10, 15}));
    ColumnKeysOutcome out = apply_column_keys(e, typing("x"));
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(e.document.text, "xeins\nxzwei\nxdrei\nxvier");
    ASSERT_EQ(e.undo.size(), 1u);
    ASSERT_TRUE(e.column_selection);
    EXPECT_EQ(e.column_selection->ranges, carets({1, 7, 13, 19})) << "the carets stand after the x's";
    EXPECT_TRUE(e.column_selection->from_keys);
    ASSERT_TRUE(e.undo_step());
    EXPECT_EQ(e.document.text, "eins\nzwei\ndrei\nvier");
}

TEST(ColumnKeys, BlockCopyCutAndTyping) {
    Editor e = with_column(GRID, BLOCK, /*from_keys=*/false);
    ColumnKeys copy;
    copy.copy = true;
    ColumnKeysOutcome out = apply_column_keys(e, copy);
    EXPECT_EQ(out.clipboard, "cde\nmno\nwxy");
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(e.column_selection->ranges, BLOCK) << "copying leaves the block";

    ColumnKeys cut;
    cut.cut = true;
    // Cut removes three bytes per row, so each later caret moves back three more: 2, 13 - 3 = 10,
    // 24 - 6 = 18.
    out = apply_column_keys(e, cut);
    EXPECT_EQ(out.clipboard, "cde\nmno\nwxy");
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(e.document.text, "abfghij\nklpqrst\nuvzABCD");
    EXPECT_EQ(e.undo.size(), 1u);
    EXPECT_EQ(e.column_selection->ranges, carets({2, 10, 18}));

    Editor deleted = with_column(GRID, BLOCK, /*from_keys=*/false);
    out = apply_column_keys(deleted, deleting(ColumnDeletion::Forward));
    EXPECT_FALSE(out.clipboard);
    EXPECT_EQ(deleted.document.text, "abfghij\nklpqrst\nuvzABCD") << "Delete removes the block's characters";

    Editor typed = with_column(GRID, BLOCK, /*from_keys=*/false);
    // Typing into a block inserts at each row's left edge and keeps the selected bytes, so the
    // carets land at 3, 15 and 27.
    out = apply_column_keys(typed, typing("y"));
    EXPECT_EQ(typed.document.text, "abycdefghij\nklymnopqrst\nuvywxyzABCD") << "the selected characters stay";
    EXPECT_EQ(typed.column_selection->ranges, carets({3, 15, 27}));
    EXPECT_EQ(typed.undo.size(), 1u);
}

TEST(ColumnKeys, DeletionsThatRemoveNothingRecordNothing) {
    struct Case {
        const char* name;
        std::vector<ByteRange> ranges;
        ColumnDeletion deletion;
    } cases[] = {
        {"Backspace at the starts of lines", carets({0, 4, 8}), ColumnDeletion::Backward},
        {"Delete at the ends of lines", carets({3, 7, 11}), ColumnDeletion::Forward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Backspace at line starts and Delete at line ends find nothing to widen over, so nothing
        // changes, no undo step is recorded and the carets stay a caret column.
        Editor e = with_column("abc\ndef\nghi", c.ranges);
        ColumnKeysOutcome out = apply_column_keys(e, deleting(c.deletion));
        EXPECT_FALSE(out.changed);
        EXPECT_EQ(e.document.text, "abc\ndef\nghi") << "line breaks are never removed";
        EXPECT_TRUE(e.undo.empty());
        ASSERT_TRUE(e.column_selection);
        EXPECT_EQ(e.column_selection->ranges, c.ranges);
        EXPECT_TRUE(e.column_selection->caret_column());
    }
}

TEST(ColumnKeys, DeletionOnCaretsOfDifferentLengths) {
    // The middle line is empty: its caret deletes nothing and follows the others.
    Editor e = with_column("ab\n\ncd", carets({2, 3, 6}));
    EXPECT_TRUE(apply_column_keys(e, deleting(ColumnDeletion::Backward)).changed);
    EXPECT_EQ(e.document.text, "a\n\nc");
    EXPECT_EQ(e.column_selection->ranges, carets({1, 2, 4}));
    EXPECT_EQ(e.undo.size(), 1u);
    // A deletion together with typing in one frame: the typing wins.
    ColumnKeys both = typing("\t");
    both.deletion = ColumnDeletion::Backward;
    // The tab goes in at 1, 2 and 4, and the Backward deletion in the same key set is ignored.
    apply_column_keys(e, both);
    EXPECT_EQ(e.document.text, "a\t\n\t\nc\t");
}

TEST(ColumnKeys, EndingMovingAndDuplicateRows) {
    Editor e = with_column(GRID, BLOCK, /*from_keys=*/false);
    ColumnKeys right;
    right.move = ColumnMove::Right;
    // A move collapses the block and asks for a repaint, but it makes no edit and no undo step.
    ColumnKeysOutcome out = apply_column_keys(e, right);
    EXPECT_TRUE(out.repaint);
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(e.column_selection->ranges, carets({5, 16, 27}));
    EXPECT_TRUE(e.undo.empty());

    ColumnKeys end;
    end.end = true;
    end.typed = "z";  // gathered in the same frame, dropped with the selection
    EXPECT_FALSE(apply_column_keys(e, end).changed);
    EXPECT_FALSE(e.column_selection);
    EXPECT_EQ(e.document.text, GRID);

    // Two rows with the same range (two rows of one empty line) are edited once.
    ColumnEdit edit = plan_column_edit({{3, 3}, {3, 3}, {4, 4}}, "ab\n\ncd", "-", ColumnDeletion::None);
    EXPECT_EQ(edit.matches, (std::vector<Match>{{"-", 3, 3}, {"-", 4, 4}}));
    EXPECT_EQ(edit.carets, (std::vector<std::size_t>{4, 6}));
}

TEST(ColumnKeys, CopyOfOnlyCaretsLeavesTheClipboard) {
    // Both carets are empty ranges, so copy and cut find nothing to take: no clipboard text, no
    // change and no undo step.
    Editor e = with_column("abc\ndef", carets({1, 5}));
    ColumnKeys copy;
    copy.copy = true;
    EXPECT_FALSE(apply_column_keys(e, copy).clipboard);
    copy.cut = true;
    ColumnKeysOutcome out = apply_column_keys(e, copy);
    EXPECT_FALSE(out.clipboard);
    EXPECT_FALSE(out.changed);
    EXPECT_TRUE(e.undo.empty());
}

}  // namespace
}  // namespace orvek
