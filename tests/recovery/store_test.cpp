// The recovery folder: private modes, locks held by running editors, orphaned sets
// taken by exactly one editor.
#include "recovery/store.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "recovery_support.h"

namespace orvek::recovery {
namespace {

using Store = testing::RecoveryFolder;

void put(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A set with one snapshot, made by a process that then ends without cleaning up.
void leave_orphan(const std::filesystem::path& folder, const std::string& text) {
    pid_t child = ::fork();
    if (child == 0) {
        Result<SnapshotSet> set = SnapshotSet::create(folder);
        if (!set) ::_exit(1);
        put(set->file_for(1), encode(testing::info_of("/tmp/brief.txt"), Document{text, std::vector<Style>(text.size(), 0)}));
        ::_exit(0);  // the kernel drops the lock, the files stay
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Store, MakesAPrivateFolderAndHoldsItsLock) {
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0755);
    Result<SnapshotSet> set = SnapshotSet::create(folder_);
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(mode(folder_), 0700u);
    EXPECT_EQ(names(), std::vector<std::string>{set->id() + ".lock"});
    // Another editor in the same folder takes nothing of a running one.
    Result<SnapshotSet> other = SnapshotSet::create(folder_);
    ASSERT_TRUE(other.has_value());
    put(set->file_for(1), "x");
    EXPECT_TRUE(take_orphans(folder_, other->id()).empty());
    set->close();
    other->close();
}

TEST_F(Store, TakesTheSetOfAnEndedEditorOnce) {
    leave_orphan(folder_, "Hallo");
    Result<SnapshotSet> own = SnapshotSet::create(folder_);
    ASSERT_TRUE(own.has_value());
    std::vector<OrphanSet> taken = take_orphans(folder_, own->id());
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_EQ(taken[0].files.size(), 1u);
    ASSERT_TRUE(taken[0].files[0].info.has_value());
    EXPECT_EQ(taken[0].files[0].info->path, std::filesystem::path("/tmp/brief.txt"));
    // A second editor starting meanwhile does not get it too.
    Result<SnapshotSet> second = SnapshotSet::create(folder_);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(take_orphans(folder_, second->id()).empty());
    // Released, it is offered again.
    taken.clear();
    EXPECT_EQ(take_orphans(folder_, second->id()).size(), 1u);
}

TEST_F(Store, ClearsAwayAnEmptyOrphanedSet) {
    ASSERT_TRUE(make_private_folder(folder_).has_value());
    { Result<SnapshotSet> gone = SnapshotSet::create(folder_); }  // released, not closed
    ASSERT_EQ(names().size(), 1u);
    Result<SnapshotSet> own = SnapshotSet::create(folder_);
    EXPECT_TRUE(take_orphans(folder_, own->id()).empty());
    EXPECT_EQ(names(), std::vector<std::string>{own->id() + ".lock"});
}

TEST_F(Store, SetsAsideWithoutReplacing) {
    ASSERT_TRUE(make_private_folder(folder_).has_value());
    put(folder_ / "a-1.snapshot", "first");
    Result<std::filesystem::path> first = set_aside(folder_ / "a-1.snapshot");
    ASSERT_TRUE(first.has_value());
    put(folder_ / "a-1.snapshot", "second");
    Result<std::filesystem::path> second = set_aside(folder_ / "a-1.snapshot");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(names(), (std::vector<std::string>{"a-1.snapshot.1.unreadable", "a-1.snapshot.unreadable"}));
}

TEST_F(Store, FolderFollowsXdgStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    std::string kept = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(default_folder(), std::filesystem::path("/srv/state/orvek-editor/recovery"));
    ::setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(default_folder(), std::filesystem::path(std::getenv("HOME")) / ".local/state/orvek-editor/recovery");
    if (saved) ::setenv("XDG_STATE_HOME", kept.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace orvek::recovery
