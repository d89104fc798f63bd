// Snapshots of modified documents, so that a crash, a kill or a power cut costs at
// most the last seconds of typing. The frame thread follows each window's editor; a
// writer thread keeps a mirror of every modified document and writes its snapshot
// atomically into this editor's set in the recovery folder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "document/result.h"
#include "editor/editor.h"
#include "recovery/mirror.h"
#include "recovery/snapshot.h"
#include "recovery/store.h"

namespace orvek::recovery {

struct Options {
    std::filesystem::path folder;  // default_folder() in the program
    double delay = 2.0;            // seconds from a change to its snapshot
    double retry_after = 30.0;     // seconds before writing again after a failure
    // Text bytes the frame thread copies into a mirror per frame.
    std::size_t budget_bytes = 512 * 1024;
    // Asks for a frame from the writer's thread (a write ended).
    std::function<void()> wake;
};

// The status-bar message while snapshots cannot be written.
inline constexpr const char* SNAPSHOTS_FAILED =
    "Wiederherstellungskopien können nicht gespeichert werden";

class Recovery {
public:
    // Takes a new snapshot set in the folder (made with mode 0700 when missing).
    static Result<std::unique_ptr<Recovery>> start(Options options);
    // The clean end: waits for the writer, removes this set's snapshots and its lock.
    ~Recovery();
    Recovery(const Recovery&) = delete;
    Recovery& operator=(const Recovery&) = delete;

    // Once per frame for each window, after its edits: takes the editor's edit log and
    // keeps the window's snapshot following its document. `now` in seconds. Returns the
    // seconds after which it needs another frame, or none.
    std::optional<double> follow(std::uint64_t window, Editor& editor, bool modified,
                                 std::optional<Place> place, double now);
    // The window closed or its document was discarded: its snapshot goes.
    void forget(std::uint64_t window);
    // Makes the snapshot file `file` (of an orphaned set) the window's own, so that the
    // restored document is safe before its first snapshot of this run.
    Result<void> adopt(const std::filesystem::path& file, std::uint64_t window);

    // The orphaned sets in the folder, locked for this editor.
    std::vector<OrphanSet> take_orphans() const { return recovery::take_orphans(set_.folder(), set_.id()); }

    // Why the last snapshot could not be written ("SNAPSHOTS_FAILED: reason"); empty
    // while they are written.
    std::string problem() const;
    // Snapshots written so far (tests, benchmarks).
    std::uint64_t written() const;
    // Waits until the writer has done everything asked so far (tests, benchmarks).
    void wait_idle();
    const SnapshotSet& set() const { return set_; }

private:
    struct Reset { std::uint64_t window; };
    struct Patch { std::uint64_t window; std::vector<Replacement> replacements; };
    struct Write { std::uint64_t window; SnapshotInfo info; };
    struct Remove { std::uint64_t window; };  // the snapshot file
    struct Drop { std::uint64_t window; };    // the mirror
    using Message = std::variant<Reset, Patch, Write, Remove, Drop>;

    // The frame thread's record of one window.
    struct Follower {
        bool mirrored = false;         // the writer keeps a mirror of the document
        MirrorTracker tracker;
        std::optional<double> pending_since;  // the first change not in the file
        bool file = false;             // a snapshot file exists (or is being written)
        SnapshotInfo written;          // what the last write request carried
    };

    Recovery(Options options, SnapshotSet set);
    void send(Message message);
    void run();
    void handle(Message& message);
    bool write_in_flight(std::uint64_t window) const;

    Options options_;
    SnapshotSet set_;
    std::map<std::uint64_t, Follower> followers_;  // frame thread only
    double retry_at_ = 0;                           // frame thread only

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Message> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::map<std::uint64_t, int> writes_;  // write requests not yet done, per window
    std::string problem_;
    std::uint64_t written_ = 0;
    bool failed_ = false;                   // a write failed; the frame thread takes it

    // The writer thread's own.
    std::map<std::uint64_t, Document> mirrors_;
    std::string buffer_;

    std::thread thread_;
};

}  // namespace orvek::recovery
