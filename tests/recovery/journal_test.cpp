// The journal: a torn or damaged end is dropped and everything committed before it
// restored; a journal older than its base gives way to the base; and, end to end, random
// edits followed by the writer (with portions, restarts and compactions) always read
// back as the document stood at the last snapshot, byte for byte and style for style.
#include "recovery/journal.h"

#include <gtest/gtest.h>

#include <random>

#include "../document/make_document.h"
#include "formats/transfer.h"
#include "recovery/recovery.h"
#include "recovery/store.h"
#include "recovery_support.h"

namespace orvek::recovery {
namespace {

Extent size_of(const Document& doc) {
    return {static_cast<std::int64_t>(doc.text.size()), static_cast<std::int64_t>(doc.styles.size())};
}

Replacement insertion(Extent at, std::string text, Style style) {
    Document piece = orvek::testing::make(text, style);
    return Replacement{at, {}, std::move(text), piece.styles.to_vector(0, piece.styles.size())};
}

TEST(Journal, DropsATornOrDamagedLastRecordAndKeepsWhatCameBefore) {
    const SnapshotInfo info = testing::info_of("/tmp/brief.txt");
    std::string journal;
    append_journal_header(info, std::nullopt, journal);
    Document first = orvek::testing::make("Grüße\n", BOLD);
    append_replacement(insertion({}, "Grüße\n", BOLD), journal);
    append_commit(size_of(first), Place{1, 2, 3, 4}, journal);
    const std::size_t first_end = journal.size();
    // The second snapshot: "€" replaces the "ü" (2 bytes, 1 character), then a commit.
    append_replacement(Replacement{{2, 2}, {2, 1}, "€", {ITALIC}}, journal);
    append_commit(size_of(first) + Extent{1, 0}, Place{5, 6, 7, 8}, journal);

    Result<Snapshot> whole = replay(std::nullopt, journal);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(whole->document.text, "Gr€ße\n");
    EXPECT_EQ(whole->document.styles.to_vector(0, 6), (std::vector<Style>{BOLD, BOLD, ITALIC, BOLD, BOLD, 0}));
    EXPECT_EQ(whole->info.place, (Place{5, 6, 7, 8}));
    EXPECT_EQ(whole->info.path, info.path);

    // Cut anywhere within the second snapshot, or any byte of it flipped: the first.
    for (std::size_t cut = first_end; cut < journal.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Result<Snapshot> torn = replay(std::nullopt, std::string_view(journal).substr(0, cut));
        ASSERT_TRUE(torn.has_value()) << torn.error();
        EXPECT_EQ(torn->document, first);
        EXPECT_EQ(torn->info.place, (Place{1, 2, 3, 4}));
        std::string garbled = journal;
        garbled[cut] ^= 0x20;
        Result<Snapshot> damaged = replay(std::nullopt, garbled);
        ASSERT_TRUE(damaged.has_value()) << damaged.error();
        EXPECT_EQ(damaged->document, first);
    }
    // Garbage after a whole journal changes nothing.
    Result<Snapshot> trailing = replay(std::nullopt, journal + "R\x05\0\0\0xyz");
    ASSERT_TRUE(trailing.has_value());
    EXPECT_EQ(trailing->document, whole->document);
    // Without one whole commit there is nothing to restore; a bad header is refused.
    EXPECT_FALSE(replay(std::nullopt, std::string_view(journal).substr(0, first_end - 1)).has_value());
    EXPECT_FALSE(replay(std::nullopt, "orvek-journal 1\nbase -\ninfo 3\nxyz").has_value());
}

TEST(Journal, ContinuesItsBaseOrGivesWayToANewerOne) {
    const SnapshotInfo info = testing::info_of(std::nullopt, Place{0, 0, 9, 9});
    const Document old_doc = orvek::testing::make("alt", 0);
    const std::string old_base = encode(info, old_doc);
    std::string journal;
    append_journal_header(info, stored_sum(old_base), journal);
    append_replacement(insertion({3, 3}, "!", UNDERLINE), journal);
    append_commit({4, 4}, std::nullopt, journal);

    Result<Snapshot> continued = replay(std::string_view(old_base), journal);
    ASSERT_TRUE(continued.has_value()) << continued.error();
    Document expected = old_doc;
    push(expected, "!", UNDERLINE);
    EXPECT_EQ(continued->document, expected);
    // A compaction wrote a new base and ended before the journal that names it.
    const std::string new_base = encode(info, orvek::testing::make("kompaktiert", BOLD));
    Result<Snapshot> newer = replay(std::string_view(new_base), journal);
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(newer->document, orvek::testing::make("kompaktiert", BOLD));
    // The base it needs is gone.
    EXPECT_FALSE(replay(std::nullopt, journal).has_value());
}

// A replacement whose check sum fits but which does not fit the document is refused as
// a whole, never applied half.
TEST(Journal, RefusesRecordsThatDoNotFitTheDocument) {
    std::string journal;
    append_journal_header({}, std::nullopt, journal);
    append_replacement(insertion({}, "ab\n", BOLD), journal);
    append_commit({3, 3}, std::nullopt, journal);
    const std::string good = journal;
    struct Case {
        const char* what;
        Replacement replacement;
        Extent size;
    } cases[] = {
        {"beyond the end", Replacement{{5, 5}, {}, "x", {0}}, {4, 4}},
        {"styles short of the text", Replacement{{0, 0}, {}, "xy", {0}}, {5, 5}},
        {"emphasis on a line feed", Replacement{{0, 0}, {}, "\n", {BOLD}}, {4, 4}},
        {"size unlike the commit's", Replacement{{0, 0}, {}, "x", {0}}, {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        append_replacement(c.replacement, bad);
        append_commit(c.size, std::nullopt, bad);
        EXPECT_FALSE(replay(std::nullopt, bad).has_value());
    }
}

// The model: an editor typed into at random (insertions and deletions of multi-byte
// text in random styles, restyling, undo, redo, unreported replacements) while the
// writer follows it at random moments with a small portion size and a small compaction
// floor. After each step the files read back as the document stood at the last commit.
class JournalModel : public testing::RecoveryFolder {};

void random_edit(Editor& editor, std::mt19937& random) {
    static const std::string_view pieces[] = {"a", "ä", "€", "😀", "\n", "xyz ", "Ünïcödé", "\n\n"};
    const Style styles[] = {0, BOLD, ITALIC | UNDERLINE, SMALL_CAPS, SUPERSCRIPT};
    const std::size_t chars = editor.document.styles.size();
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0 && editor.undo_step()) return;
    if (kind == 1 && editor.redo_step()) return;
    if (kind == 2) {
        // Replaced as a whole by a routine (here with the same length, so that only the
        // log can tell): the log says so.
        Document before = editor.document;
        editor.document = orvek::testing::make(std::string(before.text.view()), styles[random() % 5]);
        editor.remember(std::move(before));
        editor.edits.replaced();
        return;
    }
    Document before = editor.document;
    Document& doc = editor.document;
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, chars)(random);
    const std::size_t removed =
        kind == 3 ? 0 : std::min<std::size_t>(chars - start, std::uniform_int_distribution<std::size_t>(0, 5)(random));
    std::string text;
    for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) text += pieces[random() % 8];
    if (kind == 4) {
        // Restyles what it removes and puts back.
        std::size_t b0 = byte_offset(doc, start), b1 = byte_offset(doc, start + removed);
        text = doc.text.substr(b0, b1 - b0);
    }
    const Document piece = orvek::testing::make(text, styles[random() % 5]);
    const std::size_t b0 = byte_offset(doc, start), b1 = byte_offset(doc, start + removed);
    doc.text.replace(b0, b1 - b0, text);
    doc.styles.erase(start, removed);
    std::vector<Style> inserted = piece.styles.to_vector(0, piece.styles.size());
    doc.styles.insert(start, inserted.data(), inserted.size());
    editor.remember(std::move(before));
}

TEST_F(JournalModel, ReadsBackTheLastSnapshotAfterEveryStep) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Options options;
    options.folder = folder_;
    options.budget_bytes = 7;  // many portions
    options.compact_floor = 64;
    options.delay = 1.0;
    auto started = Recovery::start(options);
    ASSERT_TRUE(started.has_value());
    Recovery& r = **started;
    Editor editor;
    editor.path = base_ / "modell.txt";
    const std::filesystem::path file = r.set().file_for(7);
    std::optional<Document> committed;
    double now = 0;
    for (int step = 0; step < 1500; ++step) {
        const int what = std::uniform_int_distribution<int>(0, 9)(random);
        if (what < 5) random_edit(editor, random);
        if (what == 5) editor.mark_saved();
        now += std::uniform_real_distribution<double>(0, 0.6)(random);
        const std::uint64_t written = r.written();
        const Document at_follow = editor.document;
        const bool modified = editor.modified();
        if (what == 6) {
            r.follow_at_once(7, editor, modified, Place{step, 0, 1, 1}, now);
        } else {
            r.follow(7, editor, modified, Place{step, 0, 1, 1}, now);
        }
        r.wait_idle();
        if (!modified) committed.reset();
        if (r.written() != written) committed = at_follow;
        if (what == 6 && modified) {
            ASSERT_EQ(committed, at_follow) << "step " << step;
        }
        if (!committed) {
            ASSERT_FALSE(std::filesystem::exists(journal_for(file))) << "step " << step;
            continue;
        }
        Result<Snapshot> back = read_back(file);
        ASSERT_TRUE(back.has_value()) << "step " << step << ": " << back.error();
        ASSERT_EQ(back->document, *committed) << "step " << step;
        ASSERT_EQ(back->info.path, editor.path);
    }
    EXPECT_GT(r.compactions(), 0u);
    EXPECT_EQ(r.problem(), "");
}

// Every moment a kill can cut a compaction or a new start short leaves files that read
// back whole: a new base beside the journal it replaces, a journal still under its
// temporary name (which the scan of an ended editor's set clears away).
TEST_F(JournalModel, FilesLeftByAnInterruptedCompactionOrStartReadBackWhole) {
    ASSERT_TRUE(make_private_folder(folder_).has_value());
    Result<SnapshotSet> set = SnapshotSet::create(folder_);
    ASSERT_TRUE(set.has_value());
    const std::filesystem::path file = set->file_for(1);
    const SnapshotInfo info = testing::info_of("/tmp/a.txt");
    const Document doc = orvek::testing::make("ganz\nalt", ITALIC);
    std::string from_empty;
    append_journal_header(info, std::nullopt, from_empty);
    append_replacement(insertion({}, "ganz\nalt", ITALIC), from_empty);
    append_commit(size_of(doc), std::nullopt, from_empty);
    ASSERT_TRUE(formats::write_bytes(journal_for(file), from_empty));
    // The compaction's new base is written; the journal naming it is not yet in place.
    ASSERT_TRUE(formats::write_bytes(file, encode(info, doc)));
    // A new start had begun its journal.
    ASSERT_TRUE(formats::write_bytes(new_journal_for(file), from_empty.substr(0, 40)));
    Result<Snapshot> back = read_back(file);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->document, doc);
    const std::string id = set->id();
    set = failure("");  // the editor ends: its lock goes with it
    std::vector<OrphanSet> orphans = take_orphans(folder_, "");
    ASSERT_EQ(orphans.size(), 1u);
    ASSERT_EQ(orphans[0].files.size(), 1u);
    EXPECT_EQ(orphans[0].files[0].file, file);
    ASSERT_TRUE(orphans[0].files[0].info.has_value());
    EXPECT_EQ(orphans[0].files[0].info->path, info.path);
    EXPECT_FALSE(std::filesystem::exists(new_journal_for(file)));
}

// A journal that outgrows its document is compacted into a new base, and the journal
// then holds only what came after.
TEST_F(JournalModel, CompactsAJournalThatOutgrowsItsDocument) {
    Options options;
    options.folder = folder_;
    options.compact_floor = 1500;
    auto started = Recovery::start(options);
    ASSERT_TRUE(started.has_value());
    Recovery& r = **started;
    Editor editor;
    Document before = editor.document;
    push(editor.document, std::string(500, 'a'), BOLD);
    editor.remember(std::move(before));
    double now = 0;
    const std::filesystem::path file = r.set().file_for(1);
    // Each snapshot one more character at the front: a record of some 25 bytes each.
    for (int i = 0; i < 60; ++i) {
        Document earlier = editor.document;
        editor.document.text.replace(0, 0, "b");
        editor.document.styles.insert(0, std::vector<Style>{ITALIC}.data(), 1);
        editor.remember(std::move(earlier));
        r.follow_at_once(1, editor, true, std::nullopt, now += 1);
        r.wait_idle();
    }
    EXPECT_EQ(r.compactions(), 1u);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_LT(std::filesystem::file_size(journal_for(file)), 1500u);
    Result<Snapshot> back = read_back(file);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->document, editor.document);
}

}  // namespace
}  // namespace orvek::recovery
