// The mirror tracker against a model: random edits of a document, handed over in
// random portions, must leave the mirror equal to the document.
#include "recovery/mirror.h"

#include <gtest/gtest.h>

#include <random>

#include "document/change.h"
#include "document/unicode.h"

namespace orvek::recovery {
namespace {

// Replaces the characters [start, start + removed) of `doc` by `text` in `style`, and
// returns the edit as the editor's log records it.
EditSpan edit(Document& doc, std::size_t start, std::size_t removed, std::string_view text, Style style) {
    // Builds the result in a fresh document: the text and styles before `start`, then the pushed
    // piece, then everything after the removed span.
    Document after;
    std::size_t byte_start = byte_offset(doc, start);
    std::size_t byte_end = byte_offset(doc, start + removed);
    after.text = doc.text.substr(0, byte_start);
    after.styles.assign(doc.styles.begin(), doc.styles.begin() + static_cast<std::ptrdiff_t>(start));
    push(after, text, style);
    // Counts the inserted characters by what push added, so "😀" (4 bytes) counts as one and an
    // empty piece as none.
    std::size_t inserted_chars = after.styles.size() - start;
    after.text += doc.text.substr(byte_end);
    after.styles.insert(after.styles.end(), doc.styles.begin() + static_cast<std::ptrdiff_t>(start + removed),
                        doc.styles.end());
    doc = std::move(after);
    // Bytes and characters go side by side: replacing "ä" by "€" at character 0 gives 2 bytes
    // removed and 3 inserted, but one character each way.
    return EditSpan{byte_start, start, byte_end - byte_start, removed, text.size(), inserted_chars};
}

void hand_over(MirrorTracker& tracker, const Document& current, Document& mirror, std::size_t budget) {
    // Applies the replacements in the order taken; the budget caps one take, so the mirror may
    // need several calls to catch up.
    for (const Replacement& r : tracker.take(current, budget)) apply(r, mirror);
}

TEST(MirrorTracker, FollowsRandomEdits) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string_view pieces[] = {"a", "ä", "€", "😀", "\n", "xyz", "", "Ünïcödé"};
    for (int round = 0; round < 200; ++round) {
        Document current;
        push(current, "Hallo Wélt\nzweite Zeile 😀\n", ITALIC);
        Document mirror;
        MirrorTracker tracker;
        // The mirror starts empty and the document full, so the first takes must copy all of it: 0
        // on the mirror side, the document's byte and character counts on the other.
        tracker.reset({}, {static_cast<std::int64_t>(current.text.size()), static_cast<std::int64_t>(current.char_count())});
        for (int step = 0; step < 60; ++step) {
            // About one step in three hands over a portion of 0 to 11 bytes, so edits pile up
            // between takes and portions stay tiny.
            if (random() % 3 == 0) {
                hand_over(tracker, current, mirror, random() % 12);
                // After every take, the tracker's own idea of the mirror's size must match the
                // real mirror's bytes.
                ASSERT_EQ(tracker.mirror_size().bytes, static_cast<std::int64_t>(mirror.text.size()));
                continue;
            }
            std::size_t n = current.char_count();
            std::size_t start = random() % (n + 1);
            // At most five characters are removed, never past the end; a start equal to n is an
            // insertion at the end.
            std::size_t removed = random() % (std::min<std::size_t>(n - start, 5) + 1);
            tracker.add(edit(current, start, removed, pieces[random() % 8], static_cast<Style>(random() % 256)));
            ASSERT_EQ(tracker.current_size(),
                      (Extent{static_cast<std::int64_t>(current.text.size()), static_cast<std::int64_t>(current.char_count())}));
        }
        while (!tracker.in_sync()) hand_over(tracker, current, mirror, 1 + random() % 8);
        ASSERT_EQ(mirror, current) << "round " << round;
    }
}

TEST(MirrorTracker, CopiesOnlyWhatChanged) {
    Document current;
    push(current, std::string(100000, 'x'), 0);
    Document mirror = current;
    MirrorTracker tracker;
    // Both sides are 100000 bytes and 100000 characters, since each 'x' is one byte.
    tracker.reset({100000, 100000}, {100000, 100000});
    hand_over(tracker, current, mirror, 1 << 20);
    ASSERT_TRUE(tracker.in_sync());
    // Typing at both ends: two small spans, not the whole text between them.
    tracker.add(edit(current, 0, 0, "A", BOLD));
    tracker.add(edit(current, current.char_count(), 0, "Z", 0));
    // The two edits stay separate spans instead of merging into one that covers the 100000
    // characters between them.
    EXPECT_EQ(tracker.span_count(), 2u);
    std::vector<Replacement> taken = tracker.take(current, 1 << 20);
    std::size_t copied = 0;
    for (const Replacement& r : taken) copied += r.text.size();
    // Only "A" and "Z" cross over: 2 bytes.
    EXPECT_EQ(copied, 2u);
    for (const Replacement& r : taken) apply(r, mirror);
    EXPECT_EQ(mirror, current);
}

TEST(MirrorTracker, HandsOverALargeCopyInPortions) {
    Document current;
    push(current, std::string(10000, 'x') + "ä€", UNDERLINE);
    Document mirror;
    MirrorTracker tracker;
    tracker.reset({}, {static_cast<std::int64_t>(current.text.size()), static_cast<std::int64_t>(current.char_count())});
    int portions = 0;
    while (!tracker.in_sync()) {
        std::vector<Replacement> part = tracker.take(current, 1001);
        std::size_t bytes = 0;
        for (const Replacement& r : part) bytes += r.text.size();
        // A portion may run past 1001 to the end of a multi-byte character, up to 3 more bytes for
        // "€".
        EXPECT_LE(bytes, 1004u);  // up to the end of a character
        for (const Replacement& r : part) apply(r, mirror);
        ++portions;
    }
    // 10000 + 2 + 3 = 10005 bytes in portions of about 1001 make ten portions.
    EXPECT_EQ(portions, 10);
    EXPECT_EQ(mirror, current);
}

}  // namespace
}  // namespace orvek::recovery
