// The start over snapshots of an ended editor: the question, each answer, and
// snapshots that cannot be read.
#include "recovery/restore.h"

#include <fstream>

#include "../document/make_document.h"
#include "editor/scripted_dialogs.h"
#include "formats/transfer.h"
#include "recovery/journal.h"
#include "recovery_support.h"

namespace orvek::recovery {
namespace {

using orvek::testing::Question;
using orvek::testing::ScriptedDialogs;

class RestoreTest : public testing::RecoveryFolder {
protected:
    void SetUp() override {
        RecoveryFolder::SetUp();
        ASSERT_TRUE(make_private_folder(folder_).has_value());
        std::ofstream(base_ / "brief.txt") << "Hallo\n";
    }
    // Leaves a set as an editor killed with these snapshots would (its lock released).
    void leave(const std::vector<std::pair<SnapshotInfo, Document>>& snapshots, std::string damaged = "") {
        Result<SnapshotSet> set = SnapshotSet::create(folder_);
        ASSERT_TRUE(set.has_value());
        std::uint64_t n = 1;
        for (const auto& [info, doc] : snapshots) ASSERT_TRUE(formats::write_bytes(set->file_for(n++), encode(info, doc)));
        if (!damaged.empty()) {
            ASSERT_TRUE(formats::write_bytes(set->file_for(n++), damaged));
        }
    }
    // Leaves a set whose one document is a base `base_doc` (none: no base) and a journal
    // that inserts `typed` at its start, as an editor killed after that snapshot would.
    void leave_journal(const SnapshotInfo& info, std::optional<Document> base_doc, const Document& typed) {
        Result<SnapshotSet> set = SnapshotSet::create(folder_);
        ASSERT_TRUE(set.has_value());
        std::string journal;
        Document doc;
        std::optional<std::uint64_t> sum;
        if (base_doc) {
            std::string base = encode(info, *base_doc);
            sum = stored_sum(base);
            ASSERT_TRUE(formats::write_bytes(set->file_for(1), base));
            doc = *base_doc;
        }
        append_journal_header(info, sum, journal);
        append_replacement(Replacement{{}, {}, std::string(typed.text.view()), typed.styles.to_vector(0, typed.styles.size())},
                           journal);
        append_commit({static_cast<std::int64_t>(doc.text.size() + typed.text.size()),
                       static_cast<std::int64_t>(doc.styles.size() + typed.styles.size())},
                      info.place, journal);
        ASSERT_TRUE(formats::write_bytes(journal_for(set->file_for(1)), journal));
    }
    std::optional<RestoreResult> run(RestoreAnswer answer) {
        dialogs_->answers.emplace_back(std::in_place_type<RestoreAnswer>, answer);
        Result<SnapshotSet> own = SnapshotSet::create(folder_);
        own_id_ = own->id();
        DialogTask<RestoreResult> task = restore(take_orphans(folder_, own->id()), dialogs_);
        auto result = orvek::testing::run_task(task, *dialogs_);
        own->close();
        return result;
    }

    std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
    std::string own_id_;
};

TEST_F(RestoreTest, RestoresEveryDocumentModifiedWithItsPath) {
    Document typed = orvek::testing::make("XHallo\n", BOLD | ITALIC);
    Document untitled = orvek::testing::make("neu", STRIKETHROUGH);
    leave({{testing::info_of(base_ / "brief.txt", Place{5, 6, 700, 500}), typed}, {{}, untitled}});
    std::optional<RestoreResult> result = run(RestoreAnswer::Restore);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(dialogs_->of_kind(Question::Restore).size(), 1u);
    const Question asked = dialogs_->of_kind(Question::Restore)[0];
    EXPECT_EQ(asked.title, RESTORE_TITLE);
    EXPECT_NE(asked.text.find("• brief.txt\n"), std::string::npos) << asked.text;
    EXPECT_NE(asked.text.find("• Unbenannt\n"), std::string::npos) << asked.text;
    ASSERT_EQ(result->documents.size(), 2u);
    const Editor& first = result->documents[0].editor;
    EXPECT_EQ(first.document, typed);
    EXPECT_EQ(first.path, base_ / "brief.txt");
    EXPECT_EQ(first.saved_document(), orvek::testing::make("Hallo\n", 0));  // the file as it is
    EXPECT_TRUE(first.modified());
    EXPECT_TRUE(first.undo.empty());
    EXPECT_EQ(result->documents[0].place, (Place{5, 6, 700, 500}));
    const Editor& second = result->documents[1].editor;
    EXPECT_EQ(second.document, untitled);
    EXPECT_FALSE(second.path.has_value());
    EXPECT_TRUE(second.modified());
    // Until the caller has adopted the files, the set stays locked and whole.
    ASSERT_EQ(result->sets.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(result->documents[0].file));
    for (const RestoredDocument& d : result->documents) std::filesystem::remove(d.file);
    finish(result->sets[0]);
    EXPECT_TRUE(names().empty());
}

// The file on disk changed (or went) after the editor opened it: the journal's own base
// (or its whole first copy) still gives the user's version, modified against the file
// as it is now.
TEST_F(RestoreTest, GivesTheUsersVersionWhenTheFileChangedOnDisk) {
    const Document typed = orvek::testing::make("Neu: ", ITALIC);
    for (bool with_base : {false, true}) {
        SCOPED_TRACE(with_base ? "base and journal" : "journal from an empty start");
        std::ofstream(base_ / "brief.txt") << "Hallo\n";
        const Document opened = orvek::testing::make("Hallo\n", 0);
        Document users;
        push(users, "Neu: ", ITALIC);
        push(users, "Hallo\n", 0);
        leave_journal(testing::info_of(base_ / "brief.txt", Place{1, 1, 400, 300}),
                      with_base ? std::optional<Document>(opened) : std::nullopt, with_base ? typed : users);
        std::ofstream(base_ / "brief.txt", std::ios::trunc) << "Von anderswo geändert\n";
        std::optional<RestoreResult> result = run(RestoreAnswer::Restore);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->documents.size(), 1u);
        const Editor& editor = result->documents[0].editor;
        EXPECT_EQ(editor.document, users);
        EXPECT_EQ(editor.saved_document(), orvek::testing::make("Von anderswo geändert\n", 0));
        EXPECT_TRUE(editor.modified());
        EXPECT_EQ(result->documents[0].place, (Place{1, 1, 400, 300}));
        // Discarding a journal's set leaves nothing.
        for (const RestoredDocument& d : result->documents) {
            std::filesystem::remove(d.file);
            std::filesystem::remove(journal_for(d.file));
        }
        finish(result->sets[0]);
        EXPECT_TRUE(names().empty());
    }
    leave_journal(testing::info_of(base_ / "weg.txt"), std::nullopt, typed);
    EXPECT_TRUE(run(RestoreAnswer::Discard).has_value());
    EXPECT_TRUE(names().empty());
}

TEST_F(RestoreTest, DiscardRemovesTheSnapshots) {
    leave({{{}, orvek::testing::make("weg", 0)}});
    std::optional<RestoreResult> result = run(RestoreAnswer::Discard);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->documents.empty());
    EXPECT_TRUE(names().empty());
}

TEST_F(RestoreTest, ClosingTheQuestionKeepsThemForTheNextStart) {
    leave({{{}, orvek::testing::make("später", 0)}});
    std::optional<RestoreResult> result = run(RestoreAnswer::Later);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->documents.empty());
    Result<SnapshotSet> next = SnapshotSet::create(folder_);
    EXPECT_EQ(take_orphans(folder_, next->id()).size(), 1u);
}

TEST_F(RestoreTest, SetsAsideWhatCannotBeReadAndRestoresTheRest) {
    std::string damaged = encode(testing::info_of("/tmp/kaputt.txt"), orvek::testing::make("kaputt", 0));
    damaged[damaged.find("kaputt\n")] ^= 1;  // in the text: the start reads, the check sum does not
    leave({{{}, orvek::testing::make("heil", 0)}}, damaged);
    leave({}, "nicht einmal ein Anfang");
    std::optional<RestoreResult> result = run(RestoreAnswer::Restore);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->documents.size(), 1u);
    EXPECT_EQ(result->documents[0].editor.document.text, "heil");
    // Both are named in one message, and kept under a name nothing reads.
    ASSERT_EQ(dialogs_->of_kind(Question::Error).size(), 1u);
    const std::string message = dialogs_->of_kind(Question::Error)[0].text;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 3) << message;
    EXPECT_NE(message.find(".snapshot (aufbewahrt als "), std::string::npos) << message;
    EXPECT_NE(message.find("• kaputt.txt: "), std::string::npos) << message;
    int aside = 0;
    for (const std::string& name : names()) aside += name.ends_with(".unreadable");
    EXPECT_EQ(aside, 2);
    // The damaged one's start still reads, so the question named it.
    EXPECT_NE(dialogs_->of_kind(Question::Restore)[0].text.find("kaputt.txt"), std::string::npos);
}

}  // namespace
}  // namespace orvek::recovery
