// Joining the recovery snapshots to the windows.
#include "app/recovery_link.h"

#include "app/editor_app.h"
#include "gui/frame.h"

namespace orvek {

RecoveryLink::RecoveryLink(recovery::Options options, std::shared_ptr<DialogHost> dialogs)
    : dialogs_(std::move(dialogs)) {
    // The folder's text is taken before `options` is moved into `start`, because the failure
    // message below still needs it.
    std::string folder = options.folder.string();
    auto started = recovery::Recovery::start(std::move(options));
    if (started) {
        recovery_ = std::move(*started);
    } else {
        // On failure `recovery_` stays empty: `problem()` then returns this message, and
        // `offer_orphans`, `update`, `bring_up_to_date` and `closed` do nothing with snapshots.
        start_problem_ = std::string(recovery::SNAPSHOTS_FAILED) + ": " + folder + ": " + started.error();
    }
}

void RecoveryLink::offer_orphans() {
    // While an earlier restore is still asking, no new sets are taken, so only one restore
    // question runs at a time.
    if (!recovery_ || restoring_) return;
    std::vector<recovery::OrphanSet> sets = recovery_->take_orphans();
    if (sets.empty()) return;
    restoring_.emplace(recovery::restore(std::move(sets), dialogs_));
}

void RecoveryLink::update(EditorApp& app, gui::Frame& frame) {
    if (!recovery_) return;
    if (restoring_) {
        gui::RedrawHandle handle = frame.redraw_handle();
        // The repaint callback asks the frame for another redraw while the dialog waits; once a
        // result arrives, the task ends and its documents get windows before any snapshot is
        // followed below.
        if (auto result = restoring_->poll(Repaint([handle] { handle.request(); }))) {
            restoring_.reset();
            open_restored(app, frame, std::move(*result));
        }
    }
    for (const auto& w : app.windows) {
        if (w->closed) continue;
        std::optional<recovery::Place> place;
        if (auto rect = frame.viewport_rect(w->viewport)) place = recovery::Place{rect->x, rect->y, rect->width, rect->height};
        std::optional<double> next = recovery_->follow(number_of(w->viewport), w->editor, w->modified(), place, frame.time());
        if (!next) continue;
        // A delay of zero or less asks for a redraw now; a larger one schedules a redraw after
        // that many seconds.
        if (*next <= 0) {
            frame.request_redraw();
        } else {
            frame.request_redraw_after(*next);
        }
    }
}

namespace {

// At most this long the frame waits for the writer when the session ends.
constexpr double END_WAIT_SECONDS = 3.0;

}  // namespace

// `follow_at_once` is used here instead of `follow`, and the wait's outcome is ignored, so a
// writer still busy after END_WAIT_SECONDS does not hold up the end.
void RecoveryLink::bring_up_to_date(EditorApp& app, gui::Frame& frame) {
    if (!recovery_) return;
    for (const auto& w : app.windows) {
        if (w->closed) continue;
        std::optional<recovery::Place> place;
        if (auto rect = frame.viewport_rect(w->viewport)) place = recovery::Place{rect->x, rect->y, rect->width, rect->height};
        recovery_->follow_at_once(number_of(w->viewport), w->editor, w->modified(), place, frame.time());
    }
    (void)recovery_->wait_idle_for(END_WAIT_SECONDS);
}

void RecoveryLink::open_restored(EditorApp& app, gui::Frame& frame, recovery::RestoreResult result) {
    for (recovery::RestoredDocument& restored : result.documents) {
        // The main window takes the first document while it is still empty and idle.
        EditorWindow* target = app.windows.front().get();
        // The front window is reused only when it is not busy, has no path, is unmodified and
        // holds no text; otherwise each document gets a new window.
        if (target->busy() || target->editor.path || target->modified() || !target->editor.document.text.empty())
            target = &app.add_window();
        app.take_editor(*target, std::move(restored.editor));
        // A stored place is applied only when its width and height are positive; otherwise the
        // frame's own placement stays.
        if (restored.place && restored.place->width > 0 && restored.place->height > 0) {
            frame.place_viewport(target->viewport, gui::WindowRect{restored.place->x, restored.place->y,
                                                                   restored.place->width, restored.place->height});
        }
        // The snapshot becomes the window's own until its first write of this run.
        (void)recovery_->adopt(restored.file, number_of(target->viewport));
    }
    // Each set is finished only after all of its documents have been opened and adopted.
    for (recovery::OrphanSet& set : result.sets) recovery::finish(set);
    frame.request_redraw();
}

void RecoveryLink::closed(const EditorWindow& window) {
    if (recovery_) recovery_->forget(number_of(window.viewport));
    // The number is dropped too, so a later window reusing this viewport value gets a fresh
    // number.
    numbers_.erase(window.viewport);
}

std::uint64_t RecoveryLink::number_of(std::uint64_t viewport) {
    // For example, viewports 7 then 3 get 1 and 2; asking again for 7 returns 1 without advancing
    // `next_number_`.
    auto [it, added] = numbers_.try_emplace(viewport, next_number_);
    if (added) ++next_number_;
    return it->second;
}

std::string RecoveryLink::problem() const {
    if (!recovery_) return start_problem_;
    return recovery_->problem();
}

}  // namespace orvek
