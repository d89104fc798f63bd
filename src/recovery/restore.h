// The start of the editor over snapshots that an ended editor left: one question
// naming the documents, then the documents read back on a thread of their own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_task.h"
#include "dialogs/dialog_host.h"
#include "editor/editor.h"
#include "recovery/snapshot.h"
#include "recovery/store.h"

namespace orvek::recovery {

inline constexpr const char* RESTORE_TITLE = "Nicht gespeicherte Änderungen wiederherstellen?";
inline constexpr const char* UNREADABLE_TITLE = "Wiederherstellung nicht möglich";

// One document read back: an editor marked modified with its path and how it was
// read (Ctrl+S writes it where it belongs), the window's place, and the snapshot file
// that keeps it safe until the new run writes its own.
struct RestoredDocument {
    Editor editor;
    std::optional<Place> place;
    std::filesystem::path file;
};

struct RestoreResult {
    std::vector<RestoredDocument> documents;  // in the order of the question
    // The orphaned sets, still locked: the caller adopts the files, then finishes them.
    std::vector<OrphanSet> sets;
};

// The editor of a snapshot: its document, modified against the file on disk at its
// path (read again now; an empty document when it cannot be read), undo empty.
Editor restored_editor(Snapshot snapshot);

// The question's text for the named documents.
std::string restore_question(const std::vector<std::string>& names);

// Asks about the snapshots of `sets` and carries out the answer: "Wiederherstellen"
// reads them back, "Verwerfen" removes them, closing the question keeps them for the
// next start. Snapshots that cannot be read are renamed aside and reported by name in
// one message; they never stop the others.
DialogTask<RestoreResult> restore(std::vector<OrphanSet> sets, std::shared_ptr<DialogHost> host);

// Ends an orphaned set after its files were adopted or removed: its lock file goes
// when no snapshot of the set is left, else the lock is only released.
void finish(OrphanSet& set);

}  // namespace orvek::recovery
