/*
 * Tests for between, which compares two documents (text bytes plus one style per character) and
 * gives the record of the smallest differing span or nothing when they are equal, for
 * between_taking, which must give the same record from the old document's own buffers, and for
 * apply, which swaps a record's span in and out so that applying it twice returns to where it
 * started. Fixed cases pin exact records, and random edits made through DocumentBuffer check both
 * that the span is the smallest one and that records round-trip.
 */
#include "document/change.h"

#include <gtest/gtest.h>

#include <random>

#include "document/text_buffer.h"
#include "document/unicode.h"
#include "make_document.h"

namespace orvek {
namespace {

using testing::make;

TEST(Between, EqualDocumentsGiveNoRecord) {
    EXPECT_FALSE(between(make("abc", BOLD), make("abc", BOLD)));
    EXPECT_FALSE(between(Document{}, Document{}));
}

// Each expected record holds the old span's text and styles first, then its starts and the new
// span's lengths. For "aa" to "aaa" the common prefix is both a's, so the span starts at byte and
// character 2, holds nothing old, and covers one new byte and character. For é to è the bytes
// first differ at the second byte, but the span still starts at character 1 and keeps the whole
// old é.
TEST(Between, RecordsTheSmallestSpan) {
    struct Case {
        const char* name;
        Document before;
        Document after;
        DocumentChange expected;
    } cases[] = {
        {"insert at end of aa is after the second a", make("aa", 0), make("aaa", 0),
         {"", {}, 2, 2, 1, 1}},
        {"delete middle of aXa", make("aXa", 0), make("aa", 0), {"X", {0}, 1, 1, 0, 0}},
        {"style change only", make("ab cd", 0), Document{"ab cd", {0, 0, 0, BOLD, BOLD}},
         {"cd", {0, 0}, 3, 3, 2, 2}},
        {"multi-byte sharing a lead byte", make("xé", 0), make("xè", 0),
         {"é", {0}, 1, 1, 2, 1}},
        {"type into empty", Document{}, make("x", ITALIC), {"", {}, 0, 0, 1, 1}},
        {"two distant places give one span", make("abcdef", 0), make("Abcdeg", 0),
         {"abcdef", {0, 0, 0, 0, 0, 0}, 0, 0, 6, 6}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto change = between(c.before, c.after);
        ASSERT_TRUE(change);
        EXPECT_EQ(*change, c.expected);
    }
}

// The record from the old document's buffers, cut down in place, across the comparison
// blocks and with spans at either end; equal documents give none and keep the buffers.
TEST(BetweenTaking, GivesTheRecordOfBetween) {
    // The text is longer than three 4096-byte stretches, so the byte change at 5000 and the style
    // change at 9000 fall in different comparison blocks and must be joined into one span.
    std::string long_text(3 * 4096 + 17, 'a');
    Document big = make(long_text, 0);
    Document big_changed = big;
    big_changed.text[5000] = 'b';
    big_changed.styles[9000] = BOLD;
    struct Case {
        const char* name;
        Document before;
        Document after;
    } cases[] = {
        {"equal", make("abc", BOLD), make("abc", BOLD)},
        {"middle", make("aXa", 0), make("aYYa", 0)},
        {"at the start", make("Xbc", 0), make("bc", 0)},
        {"at the end", make("abé", 0), make("abè", 0)},
        {"whole text", make("abc", 0), make("xyz", ITALIC)},
        {"into empty", Document{}, make("x", 0)},
        {"to empty", make("x𝔸", 0), Document{}},
        {"styles and bytes across blocks", big, big_changed},
    };
    // The copy is moved into between_taking. Only when no record comes back is it checked to still
    // equal before, meaning the buffers are kept untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document taken = c.before;
        std::optional<DocumentChange> record = between_taking(std::move(taken), c.after);
        EXPECT_EQ(record, between(c.before, c.after));
        if (!record) {
            EXPECT_EQ(taken, c.before);
        }
    }
}

// Only the styles of "word" (characters 6 to 9) change, so the record keeps that text with its old
// plain styles. Each apply swaps the span's contents, so a second apply restores after.
TEST(Apply, IsItsOwnInverse) {
    Document before = make("plain word", 0);
    Document after = before;
    for (std::size_t i = 6; i < 10; ++i) after.styles[i] = BOLD;
    auto change = between(before, after);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->text, "word");
    EXPECT_EQ(change->styles, (std::vector<Style>{0, 0, 0, 0}));
    Document doc = after;
    apply(*change, doc);
    EXPECT_EQ(doc, before);
    apply(*change, doc);
    EXPECT_EQ(doc, after);
}

// Byte start 1 lands between the two bytes of é while the character start is 0, so apply must
// abort with a message containing "change record".
TEST(ApplyDeathTest, StopsOnASpanOffCharacterBoundaries) {
    Document doc = make("é", 0);
    DocumentChange change{"x", {0}, 1, 0, 1, 1};
    EXPECT_DEATH(apply(change, doc), "change record");
}

// Random edits through the buffer operations; the record must restore the state
// before the edit and, applied again, the state after it.
// Documents longer than the comparison blocks, edited a few bytes around a block
// edge with multi-byte characters straddling it: the record must be the smallest span
// that a character-by-character walk finds.
TEST(Between, SmallestSpanAcrossComparisonBlocks) {
    // é and è share their lead byte, so texts can first differ inside a character.
    const char* pieces[] = {"a", "\u00E9", "\u00E8", "\u20AC", "\U0001D538"};
    // The seed is fixed so that any failure repeats exactly, and it is printed in the assertion
    // messages.
    std::uint32_t seed = 9;
    std::mt19937 rng(seed);
    // Pairs each decoded character with its style. This relies on there being exactly one style
    // per character.
    auto characters = [](const Document& doc) {
        std::vector<std::pair<char32_t, Style>> out;
        std::size_t b = 0;
        for (Style style : doc.styles) out.emplace_back(unicode::decode(doc.text, b), style);
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        Document before;
        while (before.text.size() < 9000) push(before, pieces[rng() % 5], static_cast<Style>(rng() % 2));
        Document after = before;
        // Picks a byte position within four of the first or second block edge and turns it into a
        // character index, so edits land on characters that may straddle an edge.
        std::size_t at = char_index(before, 4096 * (1 + rng() % 2) + rng() % 9 - 4);
        DocumentBuffer buffer(after);
        switch (rng() % 3) {
            case 0: buffer.insert_chars(pieces[rng() % 5], at); break;
            case 1: buffer.delete_chars(at, at + 1); break;
            // Flipping the underline bit always changes the style, so every branch alters the
            // document and a record must exist.
            default: after.styles[at] ^= UNDERLINE; break;
        }
        auto b = characters(before);
        auto a = characters(after);
        // The reference span is found character by character. The suffix is bounded by what the
        // prefix leaves, so they never overlap; inserting "a" into "aa" gives prefix 2 and suffix
        // 0.
        std::size_t prefix = 0;
        while (prefix < b.size() && prefix < a.size() && b[prefix] == a[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < b.size() - prefix && suffix < a.size() - prefix &&
               b[b.size() - 1 - suffix] == a[a.size() - 1 - suffix])
            ++suffix;
        auto change = between(before, after);
        ASSERT_TRUE(change) << "seed " << seed << " round " << round;
        // The record must start at the prefix, both in characters and at the prefix's byte offset
        // in before. It must cover the new middle of after in characters and keep one old style
        // for each character in the old middle.
        EXPECT_EQ(change->char_start, prefix) << "round " << round;
        EXPECT_EQ(change->byte_start, byte_offset(before, prefix)) << "round " << round;
        EXPECT_EQ(change->char_length, a.size() - prefix - suffix) << "round " << round;
        EXPECT_EQ(change->styles.size(), b.size() - prefix - suffix) << "round " << round;
        apply(*change, after);
        ASSERT_EQ(after, before) << "seed " << seed << " round " << round;
    }
}

// Applies 3000 random inserts, deletes and restyles to one growing document, checking every record
// against between_taking and against two applies.
TEST(Between, RandomEditsRoundTrip) {
    const unsigned seed = 20261213;
    std::mt19937 rng(seed);
    const char* pieces[] = {"a", "b", "é", "€", "𝔸", "\n", "a\nb", "aa", "\xC3\xA8"};
    Document doc;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        Document before = doc;
        DocumentBuffer buffer(doc);
        std::size_t n = doc.char_count();
        // The position runs from 0 to n inclusive, so inserts at the very end happen too.
        std::size_t at = n ? rng() % (n + 1) : 0;
        switch (rng() % 4) {
            case 0:
            case 1:
                buffer.insert_chars(pieces[rng() % 9], at);
                break;
            case 2:
                // Deleting zero characters or restyling to the same value can leave the document
                // unchanged. That is the case the branch below expects no record for.
                buffer.delete_chars(at, at + rng() % 4);
                break;
            default:
                if (n) doc.styles[rng() % n] = static_cast<Style>(rng() % 256);
                break;
        }
        // Newlines always get style 0 after each edit, so the compared documents keep that rule.
        for (std::size_t i = 0; i < doc.char_count(); ++i)
            if (doc.text[byte_offset(doc, i)] == '\n') doc.styles[i] = 0;
        auto change = between(before, doc);
        if (before == doc) {
            ASSERT_FALSE(change);
            continue;
        }
        ASSERT_TRUE(change);
        // Made from the old document's own buffers, the record is the same.
        Document taken = before;
        ASSERT_EQ(between_taking(std::move(taken), doc), change);
        Document undone = doc;
        apply(*change, undone);
        ASSERT_EQ(undone, before);
        apply(*change, undone);
        ASSERT_EQ(undone, doc);
        // After all the swapping, the stored character count must still match a count of the
        // decoded text.
        ASSERT_EQ(doc.char_count(), unicode::count_chars(doc.text));
    }
}

}  // namespace
}  // namespace orvek
