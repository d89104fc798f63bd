// The recovery snapshots joined to the editor's windows: at the start the question
// about an ended editor's unsaved documents and the windows of those restored, then,
// every frame, each window's document followed into its snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/dialog_task.h"
#include "dialogs/dialog_host.h"
#include "recovery/recovery.h"
#include "recovery/restore.h"

namespace orvek {

namespace gui {
class Frame;
}
class EditorApp;
struct EditorWindow;

class RecoveryLink {
public:
    // Starts the snapshots in `options.folder`; when that is impossible, the windows
    // show why in their status bars and everything else works as before.
    RecoveryLink(recovery::Options options, std::shared_ptr<DialogHost> dialogs);

    // Asks about the sets of editors that ended without saving (in the next frames).
    void offer_orphans();
    // At the end of each frame: opens the windows of restored documents, and lets every
    // window's snapshot follow its document.
    void update(EditorApp& app, gui::Frame& frame);
    // The session is ending (SIGTERM, SIGHUP) or the quit question is about to be
    // asked: every modified window's snapshot is written and synced now, whatever its
    // delay, so that a kill that follows loses nothing. Waits a few seconds at most.
    void bring_up_to_date(EditorApp& app, gui::Frame& frame);
    // The window closed (after a save or "Verwerfen"): its snapshot goes.
    void closed(const EditorWindow& window);
    // The status-bar message while snapshots cannot be written; empty otherwise.
    std::string problem() const;
    // The snapshots of this run's windows (none when they could not start).
    recovery::Recovery* snapshots() { return recovery_.get(); }
    // The number under which the window's snapshot is kept: windows are numbered in the
    // order they were opened, so that a restore brings them back in that order (the
    // restore takes a set's documents by their numbers).
    std::uint64_t number_of(std::uint64_t viewport);

private:
    void open_restored(EditorApp& app, gui::Frame& frame, recovery::RestoreResult result);

    std::unique_ptr<recovery::Recovery> recovery_;
    std::string start_problem_;
    std::shared_ptr<DialogHost> dialogs_;
    std::optional<DialogTask<recovery::RestoreResult>> restoring_;
    std::map<std::uint64_t, std::uint64_t> numbers_;  // by viewport, from 1 in opening order
    std::uint64_t next_number_ = 1;
};

}  // namespace orvek
