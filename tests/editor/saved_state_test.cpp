// The saved state kept as differences: against a full copy of the saved document, through
// random edits, undo, redo and saving.
#include "editor/saved_state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/unicode.h"
#include "editor/editor.h"

namespace orvek {
namespace {

// Replaces the characters [from, to) of the editor's document by `text` in `style`,
// recorded as one undo step.
void replace(Editor& editor, std::size_t from, std::size_t to, std::string_view text, Style style) {
    Document before = editor.document;
    Document& doc = editor.document;
    const std::size_t b0 = byte_offset(doc, from);
    const std::size_t b1 = byte_offset(doc, to);
    doc.text.replace(b0, b1 - b0, text);
    std::vector<Style> styles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (unicode::is_char_start(static_cast<unsigned char>(text[i]))) styles.push_back(text[i] == '\n' ? 0 : style);
    }
    doc.styles.erase(doc.styles.begin() + static_cast<std::ptrdiff_t>(from),
                     doc.styles.begin() + static_cast<std::ptrdiff_t>(to));
    doc.styles.insert(doc.styles.begin() + static_cast<std::ptrdiff_t>(from), styles.begin(), styles.end());
    editor.remember(std::move(before));
}

void restyle(Editor& editor, std::size_t from, std::size_t to, Style style) {
    Document before = editor.document;
    std::size_t index = 0;
    for (char c : editor.document.text) {
        if (!unicode::is_char_start(static_cast<unsigned char>(c))) continue;
        // Line feeds keep style 0.
        if (index >= from && index < to && c != '\n') editor.document.styles[index] = style;
        ++index;
    }
    editor.remember(std::move(before));
}

::testing::AssertionResult agrees(const Editor& editor, const Document& saved) {
    if (editor.modified() != (editor.document != saved))
        return ::testing::AssertionFailure() << "modified() says " << editor.modified() << " for document \""
                                             << editor.document.text << "\" and saved \"" << saved.text << "\"";
    Document rebuilt = editor.saved_document();
    if (rebuilt != saved)
        return ::testing::AssertionFailure() << "saved state rebuilt as \"" << rebuilt.text << "\", saved was \""
                                             << saved.text << "\"";
    return ::testing::AssertionSuccess();
}

struct Case {
    const char* name;
    void (*steps)(Editor&);
    bool modified;
};

TEST(SavedState, Cases) {
    const Case cases[] = {
        {.name = "typed and deleted again",
         .steps = [](Editor& e) {
             replace(e, 3, 3, "x", 0);
             replace(e, 3, 4, "", 0);
         },
         .modified = false},
        {.name = "undone back to the saved state",
         .steps = [](Editor& e) {
             replace(e, 0, 2, "Grüße", BOLD);
             e.undo_step();
         },
         .modified = false},
        {.name = "one of two distant edits undone",
         .steps = [](Editor& e) {
             replace(e, 1, 1, "x", 0);
             replace(e, 12, 13, "y", 0);
             e.undo_step();
         },
         .modified = true},
        {.name = "both distant edits undone",
         .steps = [](Editor& e) {
             replace(e, 1, 1, "x", 0);
             replace(e, 12, 13, "y", 0);
             e.undo_step();
             e.undo_step();
         },
         .modified = false},
        {.name = "a style changed and changed back",
         .steps = [](Editor& e) {
             restyle(e, 2, 5, ITALIC);
             restyle(e, 2, 5, 0);
         },
         .modified = false},
        {.name = "a style changed only",
         .steps = [](Editor& e) { restyle(e, 2, 5, ITALIC); },
         .modified = true},
        {.name = "a word retyped over itself",
         .steps = [](Editor& e) { replace(e, 0, 5, "Hallo", 0); },
         .modified = false},
        {.name = "an edit spanning two earlier ones, then undone",
         .steps = [](Editor& e) {
             replace(e, 1, 2, "ö", 0);
             replace(e, 8, 9, "€", 0);
             replace(e, 0, 12, "neu", 0);
             e.undo_step();
             e.undo_step();
             e.undo_step();
         },
         .modified = false},
        {.name = "the same character typed where a different one was deleted",
         .steps = [](Editor& e) {
             replace(e, 4, 5, "", 0);
             replace(e, 4, 4, "o", 0);
         },
         .modified = false},
        {.name = "a different character typed where one was deleted",
         .steps = [](Editor& e) {
             replace(e, 4, 5, "", 0);
             replace(e, 4, 4, "x", 0);
         },
         .modified = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        replace(editor, 0, 0, "Hallo Welt\nund 😀 mehr", 0);
        editor.mark_saved();
        const Document saved = editor.document;
        c.steps(editor);
        EXPECT_EQ(editor.modified(), c.modified);
        EXPECT_TRUE(agrees(editor, saved));
    }
}

TEST(SavedState, AssignedFromAFileThatDiffers) {
    Editor editor;
    replace(editor, 0, 0, "Hallo Welt", 0);
    Document on_disk = editor.document;
    on_disk.text[6] = 'w';
    editor.saved.assign(on_disk, editor.document);
    EXPECT_TRUE(agrees(editor, on_disk));
    EXPECT_EQ(editor.saved.held_bytes(), 1 + sizeof(Style));  // the one character that differs
    replace(editor, 6, 7, "w", 0);
    EXPECT_FALSE(editor.modified());
    EXPECT_TRUE(agrees(editor, on_disk));
}

TEST(SavedState, HoldsOnlyWhatDiffers) {
    Editor editor;
    std::string big(1 << 20, 'a');
    replace(editor, 0, 0, big, 0);
    editor.mark_saved();
    replace(editor, 10, 11, "b", 0);
    replace(editor, 1000, 1000, "cc", 0);
    EXPECT_EQ(editor.saved.held_bytes(), 1 + sizeof(Style));  // the replaced "a"; the insertion holds nothing
    // A change over the whole text holds the old text until it is undone; then what lies
    // between the two edits before it.
    replace(editor, 0, editor.document.styles.size(), std::string(1 << 20, 'z'), 0);
    EXPECT_GE(editor.saved.held_bytes(), big.size());
    editor.undo_step();
    EXPECT_LE(editor.saved.held_bytes(), 1000 * (1 + sizeof(Style)));
    EXPECT_TRUE(editor.modified());
    editor.undo_step();
    editor.undo_step();
    EXPECT_EQ(editor.saved.held_bytes(), 0u);
    EXPECT_FALSE(editor.modified());
}

// A change over most of a large document: the saved text there is the undo record's, held
// once. Undo and redo apply that record in place; a copy of the editor (a file task)
// that steps through the same record leaves this editor's saved state intact.
TEST(SavedState, SharesALargeChangeWithTheHistory) {
    Editor editor;
    replace(editor, 0, 0, std::string(1 << 20, 'a') + "\nEnde", 0);
    editor.mark_saved();
    const Document saved = editor.document;
    replace(editor, 0, 1 << 20, std::string(1 << 20, 'z'), BOLD);
    EXPECT_GE(editor.saved.held_bytes(), std::size_t{1} << 20);
    EXPECT_EQ(editor.saved.copied_bytes(), 0u);
    EXPECT_TRUE(agrees(editor, saved));

    const DocumentChange* record = editor.undo.back().get();
    editor.undo_step();
    ASSERT_FALSE(editor.redo.empty());
    EXPECT_EQ(editor.redo.back().get(), record);  // not copied to be applied
    EXPECT_FALSE(editor.modified());
    EXPECT_EQ(editor.saved.held_bytes(), 0u);
    EXPECT_TRUE(agrees(editor, saved));
    editor.redo_step();
    EXPECT_EQ(editor.undo.back().get(), record);
    EXPECT_EQ(editor.saved.copied_bytes(), 0u);
    EXPECT_TRUE(agrees(editor, saved));

    {
        Editor copy = editor;
        copy.undo_step();
        EXPECT_FALSE(copy.modified());
        EXPECT_TRUE(agrees(copy, saved));
    }
    EXPECT_TRUE(editor.modified());
    EXPECT_TRUE(agrees(editor, saved));

    // Typing inside the changed stretch keeps referring; an edit that widens it copies.
    replace(editor, 10, 11, "y", 0);
    EXPECT_EQ(editor.saved.copied_bytes(), 0u);
    EXPECT_TRUE(agrees(editor, saved));
    editor.undo_step();
    replace(editor, 1 << 20, (1 << 20) + 2, "x", 0);
    EXPECT_TRUE(agrees(editor, saved));
    editor.undo_step();
    editor.undo_step();
    EXPECT_FALSE(editor.modified());
    EXPECT_TRUE(agrees(editor, saved));

    // Typed in the middle, then the whole text changed: the change's pieces and the
    // typing's are merged without copying either, and undo leaves the typing's.
    replace(editor, 1000, 1000, "xyz", 0);
    replace(editor, 0, editor.document.styles.size() - 5, std::string(1 << 20, 'q'), ITALIC);
    EXPECT_EQ(editor.saved.copied_bytes(), 0u);
    EXPECT_TRUE(agrees(editor, saved));
    editor.undo_step();
    EXPECT_TRUE(editor.modified());
    EXPECT_TRUE(agrees(editor, saved));
    EXPECT_LE(editor.saved.held_bytes(), 3 * (1 + sizeof(Style)));
    editor.undo_step();
    EXPECT_FALSE(editor.modified());
    EXPECT_TRUE(agrees(editor, saved));
}

// Random edits, undo, redo and saves on a small document, compared after every step with
// a full copy of what was last saved.
TEST(SavedState, FollowsRandomEditsLikeAFullCopy) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n + 1)); };
    const std::string_view pieces[] = {"a", "b", "ä", "€", "😀", "\n", "ab", "ba", ""};
    const Style styles[] = {0, BOLD, ITALIC};
    Editor editor;
    Document saved;
    for (int step = 0; step < 4000; ++step) {
        const std::size_t chars = editor.document.styles.size();
        const std::size_t from = pick(chars);
        const std::size_t to = std::min(chars, from + pick(3));
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            std::string text;
            for (std::size_t n = pick(2); n > 0; --n) text += pieces[random() % std::size(pieces)];
            if (chars > 40) text.clear();  // keep it small, so that states repeat
            replace(editor, from, to, text, styles[random() % 3]);
            break;
        }
        case 3:
            restyle(editor, from, to, styles[random() % 3]);
            break;
        case 4:
        case 5:
            editor.undo_step();
            break;
        case 6:
            editor.redo_step();
            break;
        case 7:
            if (random() % 4 == 0) {
                editor.mark_saved();
                saved = editor.document;
            }
            break;
        }
        ASSERT_TRUE(agrees(editor, saved)) << "after step " << step;
    }
  }
}

}  // namespace
}  // namespace orvek
