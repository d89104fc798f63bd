// The snapshot writer: when snapshots are written and removed, what they hold, and a
// folder that cannot be written.
#include "recovery/recovery.h"

#include <fstream>

#include "../document/make_document.h"
#include "formats/transfer.h"
#include "recovery/journal.h"
#include "recovery_support.h"

namespace orvek::recovery {
namespace {

class RecoveryTest : public testing::RecoveryFolder {
protected:
    std::unique_ptr<Recovery> start(std::size_t budget = 512 * 1024) {
        Options options;
        options.folder = folder_;
        options.budget_bytes = budget;
        auto started = Recovery::start(options);
        EXPECT_TRUE(started.has_value());
        return started ? std::move(*started) : nullptr;
    }
    // Types `text` at the end of the editor's document as the history records it.
    static void type(Editor& editor, std::string_view text, Style style = 0) {
        Document before = editor.document;
        push(editor.document, text, style);
        editor.remember(std::move(before));
    }
    // Follows with the editor's own modified state, then waits for the writer.
    static std::optional<double> follow(Recovery& r, Editor& editor, double now, std::uint64_t window = 1) {
        auto next = r.follow(window, editor, editor.modified(), Place{10, 20, 300, 200}, now);
        r.wait_idle();
        return next;
    }
    Result<Snapshot> snapshot(const Recovery& r, std::uint64_t window = 1) const {
        return read_back(r.set().file_for(window));
    }
};

TEST_F(RecoveryTest, WritesTwoSecondsAfterTheFirstChange) {
    auto r = start();
    Editor editor;
    editor.path = "/tmp/brief.txt";
    type(editor, "Hallo", BOLD);
    EXPECT_EQ(follow(*r, editor, 10.0), 2.0);
    type(editor, " Welt", ITALIC);
    follow(*r, editor, 11.0);
    EXPECT_FALSE(std::filesystem::exists(journal_for(r->set().file_for(1)))) << "written before the delay";
    EXPECT_EQ(follow(*r, editor, 12.0), std::nullopt);
    Result<Snapshot> written = snapshot(*r);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->document, editor.document);
    EXPECT_EQ(written->info.path, editor.path);
    EXPECT_EQ(written->info.place, (Place{10, 20, 300, 200}));
    EXPECT_EQ(mode(journal_for(r->set().file_for(1))), 0600u);
    EXPECT_EQ(mode(folder_), 0700u);
    // Typing on: the next snapshot two seconds after the first change since this one.
    type(editor, "!");
    follow(*r, editor, 12.5);
    type(editor, "!");
    follow(*r, editor, 13.9);
    EXPECT_NE(snapshot(*r)->document, editor.document);
    follow(*r, editor, 14.5);
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

TEST_F(RecoveryTest, FollowsUndoAndEditsThatWereNotReported) {
    auto r = start();
    Editor editor;
    type(editor, "eins zwei drei");
    follow(*r, editor, 0.0);
    editor.undo_step();
    type(editor, "vier", UNDERLINE);
    // A replacement no edit announced (a different length).
    editor.document = orvek::testing::make("ganz anders", SMALL_CAPS);
    follow(*r, editor, 1.0);
    follow(*r, editor, 3.0);
    ASSERT_TRUE(snapshot(*r).has_value());
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

TEST_F(RecoveryTest, FollowsUndoAndRedoOfEditsThatKeepTheLength) {
    // Only the edit log can tell: the length stays, so no size check would notice.
    auto r = start();
    Editor editor;
    type(editor, "abc");
    follow(*r, editor, 0.0);
    Document before = editor.document;
    editor.document.text[1] = 'X';
    editor.document.styles[1] = BOLD;
    editor.remember(std::move(before));
    follow(*r, editor, 1.0);
    for (bool undo : {true, false, true}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        ASSERT_TRUE(undo ? editor.undo_step() : editor.redo_step());
        follow(*r, editor, 10.0);
        follow(*r, editor, 20.0);
        EXPECT_EQ(snapshot(*r)->document, editor.document);
    }
}

TEST_F(RecoveryTest, StartsOverWhenTheDocumentIsReplaced) {
    auto r = start();
    Editor editor;
    type(editor, "vorher");
    follow(*r, editor, 0.0);
    follow(*r, editor, 2.0);
    // A routine's result of the same length (a file read again, say).
    editor.document = orvek::testing::make("nachher", BOLD);
    editor.document.text.pop_back();
    editor.document.styles.pop_back();
    editor.edits.replaced();
    follow(*r, editor, 3.0);
    follow(*r, editor, 5.0);
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

TEST_F(RecoveryTest, HandsALargeDocumentOverInPortions) {
    auto r = start(/*budget=*/1000);
    Editor editor;
    type(editor, std::string(10500, 'x'), BOLD);
    EXPECT_EQ(follow(*r, editor, 5.0), 2.0);
    // Due: frames are asked for until the whole document is across.
    int frames = 0;
    while (follow(*r, editor, 7.0) == 0.0) ++frames;
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

// At the session's end everything is written now, whatever the delay, still in portions
// that wait for the writer: never more than the queue's limit waits in memory.
TEST_F(RecoveryTest, WritesEverythingAtOnceWhenTheSessionEnds) {
    Options options;
    options.folder = folder_;
    options.budget_bytes = 1000;
    options.queue_limit = 1500;
    auto started = Recovery::start(options);
    ASSERT_TRUE(started.has_value());
    Recovery& r = **started;
    Editor editor;
    type(editor, std::string(10500, 'x'), BOLD);
    r.follow_at_once(1, editor, true, std::nullopt, 0.0);
    r.wait_idle();
    EXPECT_EQ(r.written(), 1u);
    EXPECT_EQ(snapshot(r)->document, editor.document);
    type(editor, "y");
    r.follow_at_once(1, editor, true, std::nullopt, 0.1);
    r.wait_idle();
    EXPECT_EQ(snapshot(r)->document, editor.document);
}

TEST_F(RecoveryTest, RemovesTheSnapshotWhenSavedDiscardedOrClosed) {
    auto r = start();
    Editor saved_one, closed_one;
    type(saved_one, "a");
    type(closed_one, "b");
    follow(*r, saved_one, 0, 1);
    follow(*r, closed_one, 0, 2);
    follow(*r, saved_one, 2, 1);
    follow(*r, closed_one, 2, 2);
    ASSERT_EQ(names().size(), 3u);  // the lock and two journals
    saved_one.mark_saved();  // as a save leaves it
    follow(*r, saved_one, 3, 1);
    EXPECT_FALSE(std::filesystem::exists(journal_for(r->set().file_for(1))));
    r->forget(2);
    r->wait_idle();
    EXPECT_EQ(names(), std::vector<std::string>{r->set().id() + ".lock"});
    // Modified again after the save: a snapshot again.
    type(saved_one, "c");
    follow(*r, saved_one, 4, 1);
    follow(*r, saved_one, 6, 1);
    EXPECT_EQ(snapshot(*r, 1)->document, saved_one.document);
    // The clean end leaves the folder empty.
    r.reset();
    EXPECT_TRUE(names().empty());
}

TEST_F(RecoveryTest, FollowsANewPath) {
    auto r = start();
    Editor editor;
    editor.path = "/tmp/alt.txt";
    type(editor, "x");
    follow(*r, editor, 0);
    follow(*r, editor, 2);
    editor.path = "/tmp/neu.html";  // saved elsewhere, changed since
    type(editor, "y");
    follow(*r, editor, 3);
    follow(*r, editor, 5);
    EXPECT_EQ(snapshot(*r)->info.path, std::filesystem::path("/tmp/neu.html"));
}

// The journal removed while the editor runs (a cleaned-up folder): the next snapshot
// notices, says so, and the retry writes the whole document again.
TEST_F(RecoveryTest, AJournalRemovedBehindItsBackIsWrittenAgain) {
    auto r = start();
    Editor editor;
    type(editor, "erst");
    follow(*r, editor, 0);
    follow(*r, editor, 2);
    ASSERT_EQ(snapshot(*r)->document, editor.document);
    std::filesystem::remove(journal_for(r->set().file_for(1)));
    type(editor, " dann");
    follow(*r, editor, 3);
    follow(*r, editor, 5);
    EXPECT_EQ(r->problem().rfind(SNAPSHOTS_FAILED, 0), 0u) << r->problem();
    follow(*r, editor, 6);
    follow(*r, editor, 36);
    EXPECT_EQ(r->problem(), "");
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

TEST_F(RecoveryTest, AFolderThatCannotBeWrittenGivesOneMessageAndNoLoss) {
    auto r = start();
    Editor editor;
    type(editor, "x");
    // The folder turns into a file: no write can succeed, not even as root.
    std::filesystem::remove_all(folder_);
    std::ofstream(folder_) << "kein Ordner";
    follow(*r, editor, 0);
    follow(*r, editor, 2);
    std::string problem = r->problem();
    EXPECT_EQ(problem.rfind(SNAPSHOTS_FAILED, 0), 0u) << problem;
    // No new attempt before the retry time, whatever is typed.
    for (double t = 3; t < 30; t += 1) {
        type(editor, "y");
        EXPECT_NE(follow(*r, editor, t), 0.0);
    }
    EXPECT_EQ(editor.document.text, "x" + std::string(27, 'y'));
    // The folder is back: the next try writes and the message goes.
    std::filesystem::remove(folder_);
    ASSERT_TRUE(make_private_folder(folder_).has_value());
    follow(*r, editor, 33);
    EXPECT_EQ(r->problem(), "");
    EXPECT_EQ(snapshot(*r)->document, editor.document);
}

}  // namespace
}  // namespace orvek::recovery
