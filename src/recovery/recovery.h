// Snapshots of modified documents, so that a crash, a kill or a power cut costs at
// most the last seconds of typing. The frame thread follows each window's editor and
// hands what changed since the last snapshot (the change tracker's replacements) to a
// writer thread, which appends it to the document's journal in this editor's set and
// syncs it (journal.h). The first snapshot of a document carries the whole document in
// portions; later ones only the edits. When a journal outgrows its document, the writer
// compacts it into a new base read back from the files themselves. No copy of a
// document is kept: the writer holds only the edits not yet written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    // Text bytes the frame thread hands to the writer per frame.
    std::size_t budget_bytes = 2u << 20;
    // Text bytes handed over but not yet written beyond which the frame thread waits.
    std::size_t queue_limit = 16u << 20;
    // A journal is compacted into a new base when what it adds to its start (not
    // counting a first whole copy) grows beyond the document's size, or this.
    std::size_t compact_floor = 1u << 20;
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
    // The same, but the snapshot is written now and whole, without waiting for the
    // delay or a retry time (the session ends: SIGTERM, SIGHUP).
    void follow_at_once(std::uint64_t window, Editor& editor, bool modified, std::optional<Place> place,
                        double now);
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
    // Journal compactions done so far (tests, benchmarks).
    std::uint64_t compactions() const;
    // Waits until the writer has done everything asked so far (tests, benchmarks).
    void wait_idle();
    // The same for at most `seconds`; false when the writer is still busy then.
    bool wait_idle_for(double seconds);
    const SnapshotSet& set() const { return set_; }

private:
    // A new journal from an empty document, built under its temporary name until its
    // first commit.
    struct StartOver { std::uint64_t window; SnapshotInfo info; };
    struct Patch { std::uint64_t window; std::vector<Replacement> replacements; std::size_t bytes; };
    struct Commit { std::uint64_t window; Extent size; std::optional<Place> place; };
    struct Remove { std::uint64_t window; };  // the recovery files
    using Message = std::variant<StartOver, Patch, Commit, Remove>;

    // The frame thread's record of one window.
    struct Follower {
        bool started = false;          // the tracker follows a journal (sent or due)
        bool start_sent = false;       // its StartOver went to the writer
        MirrorTracker tracker;         // what the journal lacks of the document
        std::optional<double> pending_since;  // the first change not in the file
        bool file = false;             // recovery files exist (or are being written)
        SnapshotInfo written;          // what the journal's start carries
    };

    // The writer thread's record of one window's journal.
    struct Journal {
        int fd = -1;
        bool fresh = false;     // still under its temporary name
        bool broken = false;    // a write failed: nothing is appended until it starts over
        std::uint64_t bytes = 0;        // the journal's size
        std::uint64_t start_bytes = 0;  // its size after its start (and first whole copy)
        SnapshotInfo info;
    };

    Recovery(Options options, SnapshotSet set);
    std::optional<double> follow_impl(std::uint64_t window, Editor& editor, bool modified,
                                      std::optional<Place> place, double now, bool at_once);
    void send(Message message);
    void run();
    void handle(Message& message);
    // Writer thread: appends `bytes` to the window's journal; false on failure.
    bool append(Journal& journal, std::string_view bytes);
    void fail(std::uint64_t window, Journal& journal, const std::string& reason);
    void close(Journal& journal);
    void compact(std::uint64_t window, Journal& journal);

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
    std::size_t queued_bytes_ = 0;          // text handed over, not yet written
    std::string problem_;
    std::uint64_t written_ = 0;
    std::uint64_t compactions_ = 0;
    bool failed_ = false;                   // a write failed; the frame thread takes it
    std::set<std::uint64_t> broken_;        // journals to start over; the frame thread takes them

    // The writer thread's own.
    std::map<std::uint64_t, Journal> journals_;
    std::string buffer_;

    std::thread thread_;
};

}  // namespace orvek::recovery
