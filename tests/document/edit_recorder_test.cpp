/*
 * Checks that `RecordingBuffer`, wrapped around a Document and edited through the `TextBuffer`
 * interface, returns from `finish` the same record that `between` computes from a copy taken
 * before the edits. Fixed cases cover typical edits. A random test then reuses one recorder for
 * 3000 frames, calling `finish` once per frame.
 */
#include "document/edit_recorder.h"

#include <gtest/gtest.h>

#include <random>
#include "make_document.h"

namespace orvek {
namespace {

using testing::make;

TEST(RecordingBuffer, MatchesBetweenForTypicalEdits) {
    struct Case {
        const char* name;
        Document doc;
        // The edit takes the base `TextBuffer`, so each case runs only the interface that
        // `RecordingBuffer` implements.
        void (*edit)(TextBuffer&);
    } cases[] = {
        {"insert at end of aa", make("aa", 0), [](TextBuffer& b) { b.insert_chars("a", 2); }},
        {"insert at start of aab", make("ab", 0), [](TextBuffer& b) { b.insert_chars("a", 0); }},
        {"delete middle", make("aXa", BOLD), [](TextBuffer& b) { b.delete_chars(1, 2); }},
        {"type and delete again", make("abc", 0),
         [](TextBuffer& b) {
             b.insert_chars("x", 1);
             b.delete_chars(1, 2);
         }},
        {"two distant places", make("abcdef", ITALIC),
         [](TextBuffer& b) {
             b.insert_chars("Z", 6);
             b.delete_chars(0, 1);
         }},
        {"replace contents", make("fett", BOLD), [](TextBuffer& b) { b.replace_contents("fett"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document before = c.doc;
        RecordingBuffer buffer(c.doc);
        c.edit(buffer);
        // `c.doc` was changed through the buffer, so it is the document after the edits.
        EXPECT_EQ(buffer.finish(), between(before, c.doc));
    }
}

// Random frames of random edits: the record must equal the one computed from a full
// copy taken before the frame.
TEST(RecordingBuffer, RandomFramesMatchBetween) {
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    const char* pieces[] = {"a", "b", "é", "€", "𝔸", "\n", "a\nb", "aa", "ab"};
    Document doc = make("aab\nba", 0);
    // One bold character, so that edits meet a style boundary.
    doc.styles[1] = BOLD;
    RecordingBuffer buffer(doc);
    for (int frame = 0; frame < 3000; ++frame) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " frame " + std::to_string(frame));
        Document before = doc;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t n = doc.char_count();
            // `at` ranges over 0 to n, so inserts at the very end happen too.
            std::size_t at = rng() % (n + 1);
            if (rng() % 3 == 0 && n > 0) {
                // The range can be empty (at, at) or run past the end.
                buffer.delete_chars(at, at + rng() % 3);
            } else {
                buffer.insert_chars(pieces[rng() % 9], at);
            }
        }
        auto recorded = buffer.finish();
        ASSERT_EQ(recorded, between(before, doc));
        // The trim goes through a plain `DocumentBuffer` after `finish`, and before the next
        // frame's copy, so it belongs to no frame's record.
        if (doc.char_count() > 60) {
            // Keep the document small so that the edits collide often.
            DocumentBuffer(doc).delete_chars(0, 30);
        }
    }
}

}  // namespace
}  // namespace orvek
