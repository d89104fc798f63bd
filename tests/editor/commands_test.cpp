// The editing commands: emphasis, LaTeX markup, letter case, inserting, removing
// invisible characters, replacing matches, the cursor column.
#include "editor/commands.h"

#include <gtest/gtest.h>

#include "document/document.h"

namespace orvek::command {
namespace {

// Builds an editor holding unstyled text (the tests expect style 0 throughout) with an empty undo
// history, marked saved so that later steps and `modified` start from here.
Editor editor_with(std::string_view text) {
    Editor editor;
    push(editor.document, text, 0);
    editor.mark_saved();
    return editor;
}

// The selection lists `b` before `a`, yet `start()` and `end()` still give the smaller and the
// larger end, as the change-case test reads 4 and then 11 from `range(4, 10)`.
Selection range(std::size_t a, std::size_t b) { return {{b, false}, {a, false}}; }

// The styles of the characters [start, end) as a string of hex bytes, for messages.
std::vector<Style> styles(const Editor& e, std::size_t start, std::size_t end) {
    // The returned slice is indexed by character, since `styles` holds one entry per character
    // (see the `char_count` check below), and it requires `end` not beyond that count.
    return {e.document.styles.begin() + static_cast<std::ptrdiff_t>(start),
            e.document.styles.begin() + static_cast<std::ptrdiff_t>(end)};
}

TEST(Mark, BoldTakesTheBlankWordSmallCapsOnlyTheLetterWord) {
    Editor e = editor_with("ab over-all cd");
    std::optional<Selection> at = Selection::caret(5);  // inside "over"
    // In "ab over-all cd" the caret at 5 lies inside "over", so bold takes the blank-delimited
    // word "over-all", characters 3 to 11.
    EXPECT_EQ(mark(e, at, BOLD), Focus::Take);
    EXPECT_EQ(styles(e, 3, 11), std::vector<Style>(8, BOLD));
    EXPECT_EQ(e.document.styles[2], 0);
    EXPECT_EQ(e.document.styles[11], 0);

    Editor f = editor_with("ab over-all cd");
    EXPECT_EQ(mark(f, at, SMALL_CAPS), Focus::Take);
    EXPECT_EQ(styles(f, 3, 7), std::vector<Style>(4, SMALL_CAPS));
    EXPECT_EQ(f.document.styles[7], 0) << "the hyphen ends the letter word";
    // `mark` takes the selection by reference, yet a caret it expanded to a word is left as it
    // was.
    EXPECT_EQ(at, Selection::caret(5)) << "the cursor stays";
}

TEST(Mark, TwiceRestoresAndRecordsTwoSteps) {
    Editor e = editor_with("Hallo Welt");
    // The italic flag on the first character must survive both bold toggles for the document to
    // compare equal to `start` at the end.
    e.document.styles[0] = ITALIC;
    Document start = e.document;
    std::optional<Selection> sel = range(0, 7);
    mark(e, sel, BOLD);
    mark(e, sel, BOLD);
    EXPECT_EQ(e.document, start);
    EXPECT_EQ(e.undo.size(), 2u);
}

TEST(Mark, NothingWithoutSelectionOrWord) {
    Editor e = editor_with("a  b");
    std::optional<Selection> none;
    EXPECT_EQ(mark(e, none, BOLD), Focus::Keep);
    std::optional<Selection> space = Selection::caret(2);
    // The caret at 2 sits between the two blanks, so there is no word to mark and nothing is
    // recorded.
    EXPECT_EQ(mark(e, space, SMALL_CAPS), Focus::Keep);
    EXPECT_TRUE(e.undo.empty());
}

TEST(Mark, LatexSourceGetsMarkupAndTheCursorAfterIt) {
    struct Case {
        const char* name;
        Style flag;
        Selection selection;
        const char* expected;
        std::size_t cursor;
    };
    // Cursor values count characters up to just past the markup: "Ein " (4) + "\textit{" (8) +
    // "Text" (4) + "}" gives 17, and "a + " (4) + "\ensuremath{" (12) + "\overline{" (10) +
    // "\mbox{" (6) + "x" + "}}}" gives 36.
    const Case cases[] = {
        {"italic at the cursor in Text", ITALIC, Selection::caret(5), "Ein \\textit{Text}.", 17},
        {"overline over a selected x", OVERLINE, range(4, 5), "a + \\ensuremath{\\overline{\\mbox{x}}} = 1",
         36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e = editor_with(c.flag == ITALIC ? "Ein Text." : "a + x = 1");
        e.latex_source = true;
        std::optional<Selection> sel = c.selection;
        EXPECT_EQ(mark(e, sel, c.flag), Focus::Take);
        EXPECT_EQ(e.document.text, c.expected);
        // In LaTeX source the flag becomes text, so no style is set, and `styles` grows to the new
        // character count.
        EXPECT_EQ(e.document.styles, std::vector<Style>(e.document.char_count(), 0));
        EXPECT_EQ(sel, Selection::caret(c.cursor));
        EXPECT_EQ(e.undo.size(), 1u);
    }
}

TEST(ChangeCase, SharpSExpandsAndTheSelectionFollows) {
    Editor e = editor_with("die straße hier");
    std::optional<Selection> sel = range(4, 10);
    EXPECT_EQ(change_case(e, sel, true), Focus::Take);
    EXPECT_EQ(e.document.text, "die STRASSE hier");
    EXPECT_EQ(sel->start(), 4u);
    // Six selected letters become seven because ß turns into SS, so the end moves from 10 to 11.
    EXPECT_EQ(sel->end(), 11u) << "all seven letters";

    Editor f = editor_with("straße");
    std::optional<Selection> caret = Selection::caret(4);  // between a and ß
    change_case(f, caret, true);
    EXPECT_EQ(f.document.text, "STRASSE");
    EXPECT_EQ(caret, Selection::caret(4)) << "between A and S";
    // The whole word's change, done from a caret, is undone in one step.
    ASSERT_TRUE(f.undo_step());
    EXPECT_EQ(f.document.text, "straße");

    Editor g = editor_with("ab cd");
    std::optional<Selection> space = Selection::caret(2);
    // Lowercasing at the caret before the blank leaves the text as it was, so `Keep` is returned
    // and nothing is recorded.
    EXPECT_EQ(change_case(g, space, false), Focus::Keep);
    EXPECT_TRUE(g.undo.empty());
}

TEST(InsertCharacter, ReplacesTheSelectionOrAppends) {
    Editor e = editor_with("abcdef");
    std::optional<Selection> sel = range(1, 4);
    insert_character(e, sel, U'é');
    // The selected "bcd" (characters 1 to 4) is replaced by the one character, and the caret lands
    // just after it.
    EXPECT_EQ(e.document.text, "aéef");
    EXPECT_EQ(sel, Selection::caret(2));
    ASSERT_EQ(e.undo.size(), 1u);
    e.undo_step();
    EXPECT_EQ(e.document.text, "abcdef");

    Editor f = editor_with("ab");
    f.document.styles[1] = BOLD;
    std::optional<Selection> never_used;
    // With no selection the character goes to the end of "ab", leaving the caret at 3.
    insert_character(f, never_used, U'\u0301');
    EXPECT_EQ(f.document.text, "ab\u0301") << "a combining mark is inserted alone";
    EXPECT_EQ(f.document.styles.back(), BOLD) << "the style of the character before";
    EXPECT_EQ(never_used, Selection::caret(3));
}

TEST(RemoveInvisible, MovesTheCursorBackAndRecordsNothingWhenClean) {
    Editor e = editor_with("x\u200Bab");
    std::optional<Selection> sel = Selection::caret(4);  // after the zero-width space and two letters
    EXPECT_EQ(remove_invisible(e, sel), Focus::Take);
    EXPECT_EQ(e.document.text, "xab");
    // Removing the zero-width space before the caret shifts it back by one, from 4 to 3.
    EXPECT_EQ(sel, Selection::caret(3));
    EXPECT_EQ(e.undo.size(), 1u);

    Editor clean = editor_with("a\tb\r\n");
    std::optional<Selection> c = Selection::caret(2);
    // A tab, a carriage return and a line feed are kept, so nothing changes.
    EXPECT_EQ(remove_invisible(clean, c), Focus::Keep);
    EXPECT_TRUE(clean.undo.empty());
}

TEST(ReplaceMatches, OneStepOrNoneButAlwaysFocus) {
    Editor e = editor_with("Haus Maus Haus");
    EXPECT_EQ(replace_matches(e, {}), Focus::Take);
    // Replacing "Maus" with itself leaves the text unchanged, yet `Take` is still returned.
    EXPECT_EQ(replace_matches(e, {Match{"Maus", 5, 9}}), Focus::Take);
    EXPECT_TRUE(e.undo.empty()) << "an unchanged replacement records nothing";
    // Both replacements together form a single undo step.
    replace_matches(e, {Match{"Boot", 0, 4}, Match{"Boot", 10, 14}});
    EXPECT_EQ(e.document.text, "Boot Maus Boot");
    EXPECT_EQ(e.undo.size(), 1u);
}

TEST(CursorColumn, CountsTabsAndCarriageReturnsAsCharacters) {
    Editor e = editor_with("ab\nx\tyz\r\nq");
    struct Case {
        std::size_t cursor;
        std::size_t column;
    };
    // Columns count from 1, and a tab or a carriage return each count as one character. Cursor 6
    // follows "x\ty" for column 4, cursor 8 follows "x\tyz\r" for column 6, and cursor 99 is past
    // the end, giving column 2 after "q".
    for (Case c : {Case{0, 1}, Case{2, 3}, Case{3, 1}, Case{6, 4}, Case{8, 6}, Case{9, 1}, Case{99, 2}}) {
        SCOPED_TRACE(c.cursor);
        EXPECT_EQ(cursor_column(e, Selection::caret(c.cursor)), c.column);
    }
    EXPECT_EQ(cursor_column(e, std::nullopt), 1u);
}

}  // namespace
}  // namespace orvek::command
