// The recovery folder: each running editor's snapshot set with the lock that marks it
// as alive, and the sets of editors that are gone.
//
// A set is the lock file "<id>.lock" and the snapshot files "<id>-<n>.snapshot". The
// editor holds an exclusive flock on its lock file while it runs; the kernel drops it
// when the process ends in any way. A set whose lock another editor can take is
// orphaned; the taker keeps holding that lock while it offers the set, so two editors
// never take the same set, nor a running editor's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/result.h"
#include "recovery/snapshot.h"

namespace orvek::recovery {

// $XDG_STATE_HOME/orvek-editor/recovery, or ~/.local/state/orvek-editor/recovery when
// the variable is unset or not an absolute path.
std::filesystem::path default_folder();

// Creates `folder` and its missing parents; the folder itself gets mode 0700 (also
// when it existed with a wider mode).
Result<void> make_private_folder(const std::filesystem::path& folder);

// A lock file held with flock; released (and removed when asked) by its owner.
class HeldLock {
public:
    HeldLock() = default;
    HeldLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock();  // releases the lock; the file stays

    // Removes the file while still holding the lock, then releases it.
    void remove();
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// This editor's own set.
class SnapshotSet {
public:
    // Makes the folder and a new set whose lock is held from its first moment.
    static Result<SnapshotSet> create(const std::filesystem::path& folder);

    // The snapshot file of the document numbered `document` (one per window).
    std::filesystem::path file_for(std::uint64_t document) const;
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& id() const { return id_; }
    // The clean end: removes the lock file (the snapshots must be gone already).
    void close() { lock_.remove(); }

private:
    std::filesystem::path folder_;
    std::string id_;
    HeldLock lock_;
};

// One snapshot file of an orphaned set, with what its start says (or why it cannot be
// read).
struct OrphanFile {
    std::filesystem::path file;
    Result<SnapshotInfo> info;
};

// A set left by an editor that is gone; its lock is held while this object lives.
struct OrphanSet {
    HeldLock lock;
    std::vector<OrphanFile> files;  // in the order of their numbers
};

// Takes every orphaned set in `folder` except the one named `own_id`. Empty sets (an
// editor killed without unsaved work) are cleared away on the way.
std::vector<OrphanSet> take_orphans(const std::filesystem::path& folder, const std::string& own_id);

// Renames a snapshot that cannot be read to "<name>.unreadable" (numbered when that
// exists), where nothing reads or removes it. Returns the new path.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

}  // namespace orvek::recovery
