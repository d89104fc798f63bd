/*
 * Tests the editing operations of `DocumentBuffer` on a Document, together with the free word and
 * grapheme boundary functions. Buffer positions and results, such as carets, cursors and counts,
 * are character indices. The word boundary functions also use character indices, while the
 * grapheme functions work on byte offsets. Each case checks both the resulting text and the
 * returned position, and several also check that there is still one style per character.
 */
#include "document/text_buffer.h"

#include <gtest/gtest.h>
#include "document/unicode.h"
#include "make_document.h"

namespace orvek {
namespace {

using testing::make;

TEST(DocumentBuffer, InsertTakesTheStyleBeforeTheIndex) {
    struct Case {
        const char* name;
        Document doc;
        std::size_t index;
        const char* text;
        Document expected;
    } cases[] = {
        {"empty document", {}, 0, "ab", make("ab", 0)},
        {"at start takes first", make("x", BOLD), 0, "ab", make("abx", BOLD)},
        {"after only char", make("x", BOLD), 1, "ab", make("xab", BOLD)},
        {"beyond end appends", make("x", ITALIC), 9, "y", make("xy", ITALIC)},
        {"line feed is plain", make("x", BOLD), 1, "a\nb", Document{"xa\nb", {BOLD, BOLD, 0, BOLD}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuffer buffer(c.doc);
        std::size_t inserted = buffer.insert_chars(c.text, c.index);
        // `insert_chars` returns the number of characters inserted, which is counted here through
        // `make`.
        EXPECT_EQ(inserted, make(c.text, 0).char_count());
        EXPECT_EQ(c.doc, c.expected);
    }
}

TEST(DocumentBuffer, DeleteClampsToTheDocument) {
    // Five characters: the last is the two-byte é.
    Document doc = make("abcdé", BOLD);
    DocumentBuffer buffer(doc);
    // Both ends lie past the five characters, so nothing is deleted.
    buffer.delete_chars(7, 9);
    EXPECT_EQ(doc.text, "abcdé");
    // The end clamps to 5, so characters 2 to 4 go.
    buffer.delete_chars(2, 10);
    EXPECT_EQ(doc, make("ab", BOLD));
    // An end before the start deletes nothing.
    buffer.delete_chars(2, 1);
    EXPECT_EQ(doc, make("ab", BOLD));
}

TEST(DocumentBuffer, ReplaceAndTakeContents) {
    Document doc = make("fett", BOLD);
    DocumentBuffer buffer(doc);
    buffer.replace_contents("neu");
    // The new text gets style 0, so BOLD is lost.
    EXPECT_EQ(doc, make("neu", 0));
    EXPECT_EQ(buffer.take_contents(), "neu");
    // Taking the contents hands out the text and leaves an empty document.
    EXPECT_EQ(doc, Document{});
}

TEST(DocumentBuffer, DeleteCharBeforeAndAfter) {
    Document doc = make("aé", 0);
    DocumentBuffer buffer(doc);
    // At the start, deleting backwards does nothing and returns the caret 0.
    EXPECT_EQ(buffer.delete_char_before(0), 0u);
    EXPECT_EQ(doc.text, "aé");
    // At the end, deleting forwards does nothing; the two-character document keeps the caret at 2.
    EXPECT_EQ(buffer.delete_char_after(2), 2u);
    EXPECT_EQ(doc.text, "aé");
    // Removes the whole two-byte é and returns the caret at index 1.
    EXPECT_EQ(buffer.delete_char_before(2), 1u);
    EXPECT_EQ(doc.text, "a");
}

TEST(DocumentBuffer, InsertLimited) {
    Document doc = make("abc", 0);
    DocumentBuffer buffer(doc);
    std::size_t cursor = 1;
    // The limit 5 leaves room for two characters in "abc", so only "xy" goes in and the cursor
    // moves from 1 to 3.
    buffer.insert_limited(cursor, "xyz", 5);
    EXPECT_EQ(doc.text, "axybc");
    EXPECT_EQ(cursor, 3u);
    // The document already holds five characters, so nothing is inserted and the cursor stays.
    buffer.insert_limited(cursor, "q", 5);
    EXPECT_EQ(doc.text, "axybc");
    EXPECT_EQ(cursor, 3u);
    buffer.insert_limited(cursor, "€€");
    // Without a limit both € go in; the cursor becomes 5 in characters, not 9 in bytes.
    EXPECT_EQ(doc.text, "axy€€bc");
    EXPECT_EQ(cursor, 5u);
}

TEST(DocumentBuffer, OutdentLine) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t cursor;
        const char* expected;
        std::size_t expected_cursor;
    } cases[] = {
        {"tab", "x\n\t\tab", 5, "x\n\tab", 4},
        {"two spaces then letter", "  ab", 3, "  ab", 3},
        {"six spaces", "      ab", 7, "  ab", 3},
        {"cursor at line start stays", "x\n    a", 2, "x\na", 2},
        {"short line at document end", "x\n  ", 4, "x\n", 2},
        {"line feed is no space", "  \nab", 1, "  \nab", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make(c.text, 0);
        DocumentBuffer buffer(doc);
        std::size_t cursor = c.cursor;
        buffer.outdent_line(cursor);
        EXPECT_EQ(doc.text, c.expected);
        EXPECT_EQ(cursor, c.expected_cursor);
        // All texts are ASCII, so the style count must equal the byte count.
        EXPECT_EQ(doc.styles.size(), doc.text.size());
    }
}

TEST(DocumentBuffer, ParagraphDeletion) {
    Document doc = make("eins\nzwei drei\nvier", 0);
    DocumentBuffer buffer(doc);
    // Cursor in "zwei drei" after "zwei".
    EXPECT_EQ(buffer.delete_to_paragraph_start(CharRange{9, 9}), 5u);
    EXPECT_EQ(doc.text, "eins\n drei\nvier");
    // At the paragraph start it joins with the line before.
    EXPECT_EQ(buffer.delete_to_paragraph_start(CharRange{5, 5}), 4u);
    EXPECT_EQ(doc.text, "eins drei\nvier");
    // In "eins drei\nvier" this removes " drei" up to the line feed and returns 4.
    EXPECT_EQ(buffer.delete_to_paragraph_end(CharRange{4, 4}), 4u);
    EXPECT_EQ(doc.text, "eins\nvier");
    // Now at a line feed, the end deletion removes that line feed alone.
    EXPECT_EQ(buffer.delete_to_paragraph_end(CharRange{4, 4}), 4u);
    EXPECT_EQ(doc.text, "einsvier");
}

// For "Grüße aus" the word ends at 5, which is its count of characters; the word is seven bytes
// long, so these positions are character indices.
TEST(WordBoundaries, FollowIcuWords) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t cursor;
        std::size_t previous;
        std::size_t next;
    } cases[] = {
        {"inside word", "hallo welt", 7, 6, 10},
        {"after spaces", "hallo   welt", 8, 0, 12},
        {"punctuation skipped", "ab, cd", 4, 0, 6},
        {"umlauts are letters", "Grüße aus", 3, 0, 5},
        {"across a line break", "eins\n\nzwei", 6, 0, 10},
        {"at ends", "wort", 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previous_word_boundary(c.text, c.cursor), c.previous);
        EXPECT_EQ(next_word_boundary(c.text, c.cursor), c.next);
    }
}

TEST(GraphemeBoundaries, FollowIcuCharacterBreaks) {
    // Byte offsets: é decomposed is e (1) + U+0301 (2); 👍🏽 is two 4-byte characters;
    // a flag is two regional indicators of 4 bytes each.
    struct Case {
        const char* name;
        const char* text;
        std::size_t byte;
        std::size_t previous;
        std::size_t next;
        bool boundary;
    } cases[] = {
        {"inside a base and mark", "e\u0301x", 1, 0, 3, false},
        {"after the mark", "e\u0301x", 3, 0, 4, true},
        {"inside a skin-tone sequence", "\U0001F44D\U0001F3FD!", 4, 0, 8, false},
        {"between two flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 8, 0, 16, true},
        {"inside the second flag", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 12, 8, 16, false},
        {"a line feed is its own cluster", "a\n\u0301", 2, 1, 4, true},
        {"at the ends", "ab", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previous_grapheme_boundary(c.text, c.byte), c.previous);
        EXPECT_EQ(next_grapheme_boundary(c.text, c.byte), c.next);
        // A boundary is reported where a cluster starts or the text ends; positions inside a base
        // with its mark, a skin-tone sequence or a flag are not boundaries.
        EXPECT_EQ(is_grapheme_boundary(c.text, c.byte), c.boundary);
    }
    // At the ends, the next and previous boundaries stay where they are.
    EXPECT_EQ(next_grapheme_boundary("ab", 2), 2u);
    EXPECT_EQ(previous_grapheme_boundary("ab", 0), 0u);
}

TEST(DocumentBuffer, WordDeletion) {
    Document doc = make("alpha beta gamma", ITALIC);
    DocumentBuffer buffer(doc);
    // "beta" spans 6 to 9; deleting the word before 10 removes it and returns the caret 6.
    EXPECT_EQ(buffer.delete_word_before(10), 6u);
    EXPECT_EQ(doc.text, "alpha  gamma");
    // From 5, the two spaces and "gamma" all go.
    EXPECT_EQ(buffer.delete_word_after(5), 5u);
    EXPECT_EQ(doc.text, "alpha");
    EXPECT_EQ(doc.styles.size(), 5u);
}

TEST(DocumentBuffer, WordDeletionStopsAtLineBreaks) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t cursor;
        bool after;
        const char* expected;
        std::size_t caret;
    } cases[] = {
        {"backspace at a line start", "eins\nzwei", 5, false, "einszwei", 4},
        {"delete at a line end", "eins\nzwei", 4, true, "einszwei", 4},
        {"backspace at the start of an empty line", "eins\n\nzwei", 5, false, "eins\nzwei", 4},
        {"backspace behind indentation", "eins\n  zwei", 7, false, "eins\nzwei", 5},
        {"delete before trailing blanks", "eins  \nzwei", 4, true, "eins\nzwei", 4},
        {"backspace at the document start", "eins", 0, false, "eins", 0},
        {"delete at the document end", "eins", 4, true, "eins", 4},
        {"a word inside a line", "eins zwei\ndrei", 9, false, "eins \ndrei", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make(c.text, BOLD);
        DocumentBuffer buffer(doc);
        // At a line break only the line feed goes; behind indentation or before trailing blanks
        // only the blanks go. E.g. "eins\n  zwei" with cursor 7 loses its two spaces and the caret
        // becomes 5.
        std::size_t caret = c.after ? buffer.delete_word_after(c.cursor) : buffer.delete_word_before(c.cursor);
        EXPECT_EQ(doc.text, c.expected);
        EXPECT_EQ(caret, c.caret);
        // The texts are ASCII here, but the check counts characters so that it stays valid for any
        // text.
        EXPECT_EQ(doc.styles.size(), unicode::count_chars(doc.text));
    }
}

}  // namespace
}  // namespace orvek
