/*
 * Tests the editor's undo history. Each edit is recorded by handing `remember` the document from
 * before it, and `undo_step` and `redo_step` move records between the `undo` and `redo` stacks.
 * Typing fed in frame by frame merges into fewer steps, and copies of an editor share records yet
 * undo independently. `modified` compares the current document with the one last marked saved,
 * whatever sequence of edits, undos and redos led there.
 */
#include "editor/editor.h"

#include <gtest/gtest.h>

#include "document/text_buffer.h"
#include "document/unicode.h"

namespace orvek {
namespace {

// `remember` must come after the change, since it compares the given document with the current
// one.
void type(Editor& editor, std::string_view text, std::size_t at) {
    Document before = editor.document;
    DocumentBuffer(editor.document).insert_chars(text, at);
    editor.remember(std::move(before));
}

TEST(Editor, UndoAndRedoTyping) {
    Editor editor;
    type(editor, "x", 0);
    editor.document.styles[0] = ITALIC;  // as the text area would have made it
    editor.undo.clear();
    // Recording the step from an empty document to the styled "x" lets redo bring back the italic
    // style, not only the letter.
    editor.remember(Document{});
    EXPECT_TRUE(editor.undo_step());
    EXPECT_EQ(editor.document, Document{});
    EXPECT_TRUE(editor.redo_step());
    EXPECT_EQ(editor.document, (Document{"x", {ITALIC}}));
    EXPECT_FALSE(editor.redo_step());
}

TEST(Editor, NothingRecordedWhenUnchanged) {
    Editor editor;
    type(editor, "ab", 0);
    Document before = editor.document;
    DocumentBuffer buffer(editor.document);
    buffer.insert_chars("c", 2);
    buffer.delete_chars(2, 3);
    // Inserting and deleting "c" leaves the document as `before`, so only the step from typing
    // "ab" stays.
    editor.remember(before);
    EXPECT_EQ(editor.undo.size(), 1u);
}

TEST(Editor, NewEditClearsRedoAndColumnSelection) {
    Editor editor;
    type(editor, "a", 0);
    type(editor, "b", 1);
    ASSERT_TRUE(editor.undo_step());
    ASSERT_EQ(editor.redo.size(), 1u);
    editor.column_selection = ColumnSelection{};
    type(editor, "c", 1);
    EXPECT_TRUE(editor.redo.empty());
    EXPECT_FALSE(editor.column_selection);
    EXPECT_FALSE(editor.redo_step());
    // Undoing "b" and then typing "c" at 1 gives "ac", with the redo of "b" gone.
    EXPECT_EQ(editor.document.text, "ac");
}

TEST(Editor, KeepsAtMostTheUndoLimit) {
    Editor editor;
    for (std::size_t i = 0; i < Editor::UNDO_LIMIT + 1; ++i) type(editor, "a", i);
    EXPECT_EQ(editor.undo.size(), Editor::UNDO_LIMIT);
    // With the limit N and N+1 edits, only N can be undone, so one "a" is left.
    while (editor.undo_step()) {
    }
    // The first edit was dropped: one a remains.
    EXPECT_EQ(editor.document.text, "a");
}

// One frame of typing `text` at the caret `at`, `time` seconds into the session.
void type_frame(Editor& editor, std::string_view text, std::size_t at, double time) {
    Document before = editor.document;
    DocumentBuffer(editor.document).insert_chars(text, at);
    std::size_t after = at + unicode::count_chars(text);
    // The typed range runs from `at` to `after` in characters, and `count_chars` makes a
    // multi-byte character count as one.
    editor.remember_typing(between(before, editor.document), TypedEdit{at, after, time});
}

TEST(Editor, TheUndoLimitCountsMergedSteps) {
    Editor editor;
    for (std::size_t i = 0; i < Editor::UNDO_LIMIT; ++i) type(editor, "a", i);
    const DocumentChange* oldest = editor.undo.front().get();
    std::size_t at = editor.document.char_count();
    // Two words, one character per frame: two steps, one dropping the oldest edit.
    double time = 0;
    for (char c : std::string("wort zwei")) {
        type_frame(editor, std::string(1, c), at++, time += 0.1);
        // The limit holds after every frame, not only once typing ends.
        EXPECT_LE(editor.undo.size(), Editor::UNDO_LIMIT);
    }
    EXPECT_EQ(editor.undo.size(), Editor::UNDO_LIMIT);
    EXPECT_NE(editor.undo.front().get(), oldest);
    ASSERT_TRUE(editor.undo_step());
    ASSERT_TRUE(editor.undo_step());
    // Two undos remove all of "wort zwei", so the frames merged into exactly two steps.
    EXPECT_EQ(editor.document.text, std::string(Editor::UNDO_LIMIT, 'a'));
}

TEST(Editor, MergingTypingLeavesASharedRecordAlone) {
    Editor editor;
    type_frame(editor, "ab", 0, 0.0);
    Editor copy = editor;
    type_frame(editor, "cd", 2, 0.5);
    ASSERT_EQ(editor.undo.size(), 1u);
    EXPECT_NE(copy.undo.back(), editor.undo.back()) << "the shared record was copied before it grew";
    ASSERT_TRUE(copy.undo_step());
    // The copy's record still covers only "ab", while the original's merged record covers "abcd".
    EXPECT_EQ(copy.document.text, "");
    ASSERT_TRUE(editor.undo_step());
    EXPECT_EQ(editor.document.text, "");
    ASSERT_TRUE(editor.redo_step());
    EXPECT_EQ(editor.document.text, "abcd");
}

TEST(Editor, CopiesShareRecordsButUndoIndependently) {
    Editor editor;
    type(editor, "eins", 0);
    type(editor, " zwei", 4);
    Editor copy = editor;
    // The copy holds the same record object as the original.
    EXPECT_EQ(copy.undo.back(), editor.undo.back());
    ASSERT_TRUE(copy.undo_step());
    EXPECT_EQ(copy.document.text, "eins");
    // The original's record is intact and still undoes its own document.
    ASSERT_TRUE(editor.undo_step());
    // The original's own document is undone regardless of the copy's undo.
    EXPECT_EQ(editor.document.text, "eins");
    ASSERT_TRUE(editor.redo_step());
    ASSERT_TRUE(copy.redo_step());
    EXPECT_EQ(editor.document, copy.document);
    EXPECT_EQ(editor.document.text, "eins zwei");
}

TEST(Editor, ModifiedComparesWithSaved) {
    Editor editor;
    EXPECT_FALSE(editor.modified());
    type(editor, "a", 0);
    EXPECT_TRUE(editor.modified());
    editor.mark_saved();
    EXPECT_FALSE(editor.modified());
    Document before = editor.document;
    editor.document.styles[0] = BOLD;
    editor.remember(before);
    // A change to styles alone also counts as modified.
    EXPECT_TRUE(editor.modified());
}

}  // namespace
}  // namespace orvek

namespace orvek {
namespace {

TEST(Editor, ModifiedFollowsEveryKindOfChange) {
    Editor editor;
    // The saved document holds 2 << 20, that is 2,097,152, characters.
    push(editor.document, std::string(2 << 20, 'a'), 0);
    editor.mark_saved();
    EXPECT_FALSE(editor.modified());
    type(editor, "b", 5);
    EXPECT_TRUE(editor.modified());
    editor.undo_step();
    EXPECT_FALSE(editor.modified());
    editor.redo_step();
    EXPECT_TRUE(editor.modified());
    editor.mark_saved();  // saving
    EXPECT_FALSE(editor.modified());
    // A style-only change recorded as a step, and undone back to the saved state.
    Document before = editor.document;
    editor.document.styles[0] = BOLD;
    editor.remember(before);
    EXPECT_TRUE(editor.modified());
    editor.undo_step();
    EXPECT_FALSE(editor.modified());
    // Typing a character and deleting it again, as two steps, is back at the saved state.
    type(editor, "c", 7);
    EXPECT_TRUE(editor.modified());
    before = editor.document;
    DocumentBuffer(editor.document).delete_chars(7, 8);
    editor.remember(before);
    // The document equals the saved one again, so it is unmodified even with three steps on the
    // stack: "b", "c" and the deletion, the undone style step having been cleared from redo by
    // typing.
    EXPECT_FALSE(editor.modified());
    EXPECT_EQ(editor.undo.size(), 3u);
}

}  // namespace
}  // namespace orvek
