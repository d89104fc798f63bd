// The editor record: one open document with its history and file state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "document/change.h"
#include "document/document.h"
#include "editor/column_selection.h"
#include "editor/menu_action.h"
#include "editor/saved_state.h"

namespace orvek {

// Defined with the routines that open, save and quit (editor/file_routines.h,
// editor/save_dialog.h, editor/dialogs.h, editor/menu_action.h).
template <class T>
class DialogTask;
class DialogHost;
struct FileAction;
struct SaveDialog;
struct EditorTaskResult;
struct BatchResult;
struct Editor;
// Copies of the open windows' editors, by viewport identifier, in window order.
using BatchList = std::vector<std::pair<std::uint64_t, Editor>>;

// One frame's edit made by typing at the caret, as the view hands it to the history.
struct TypedEdit {
    std::optional<std::size_t> caret_before;  // the caret before the frame; none: a selection
    std::size_t caret_after = 0;   // the caret after the frame
    double time = 0;               // seconds, the frame's clock
};

// The undo step that typing is still growing: the record at the back of the undo queue,
// what kind of edit it gathers, where the caret stood after it and when it last grew.
struct TypingRun {
    enum class Kind { Insertion, Deletion };
    const DocumentChange* record = nullptr;
    Kind kind = Kind::Insertion;
    std::size_t caret = 0;
    double time = 0;
};

// One edit of the document as seen from outside: at `byte_start` / `char_start`,
// `removed_*` bytes and characters were replaced by `inserted_*` ones.
struct EditSpan {
    std::size_t byte_start = 0;
    std::size_t char_start = 0;
    std::size_t removed_bytes = 0;
    std::size_t removed_chars = 0;
    std::size_t inserted_bytes = 0;
    std::size_t inserted_chars = 0;
    bool operator==(const EditSpan&) const = default;
};

// The edits of a document since a follower (the recovery snapshots) last took them, so
// that it can copy only what changed. Recorded where every edit passes (the history's
// remember, undo and redo steps); whoever replaces a document as a whole (a file read,
// a routine's result) calls `replaced`. Unread edits beyond LIMIT are dropped too. In
// both cases `overflowed` tells the follower to start over with a full copy.
struct EditLog {
    static constexpr std::size_t LIMIT = 4096;
    std::vector<EditSpan> edits;  // oldest first
    bool overflowed = false;

    void add(const EditSpan& edit);
    // The record `change` after it was applied to the document: it holds what it removed
    // and the length of what it put in.
    void add_applied(const DocumentChange& change);
    void replaced() {
        edits.clear();
        overflowed = true;
    }
};

struct Editor {
    // The most undo steps kept; the oldest is dropped beyond it.
    static constexpr std::size_t UNDO_LIMIT = 32000;

    Document document;      // the text being edited
    // The document as last read from or written to the file (empty when new), kept as
    // its differences from `document`: every edit passes through `applied`.
    SavedState saved;
    std::deque<std::shared_ptr<DocumentChange>> undo;  // oldest at the front
    std::vector<std::shared_ptr<DocumentChange>> redo; // most recent undo last
    std::optional<ColumnSelection> column_selection;
    std::optional<std::filesystem::path> path;
    std::string status;        // shown in the status bar while the document is unmodified
    bool imported = false;     // converted from HTML or Word and not saved since
    bool latex_source = false; // holds the verbatim source of a LaTeX file

    // The document differs from its saved state (in its text or in a style).
    bool modified() const { return saved.differs(document); }
    // The saved state becomes the document as it stands (it was read or written).
    void mark_saved() { saved.mark(document); }
    // The saved document itself, rebuilt.
    Document saved_document() const { return saved.document(document); }
    // Tells the followers of the document about an edit applied to it (`change` as it
    // stands after being applied: what it removed, the length of what it put in). Every
    // edit of `document` passes here, through the history's steps or directly.
    void applied(const DocumentChange& change);
    // The same for a record of the history, which the saved state may refer to.
    void applied(const std::shared_ptr<DocumentChange>& change);

    // Records the edit from `before` to the current document as one undo step.
    void remember(Document before);
    // Records an already computed step (nothing when `change` is empty). Ends any
    // merging of typing: a command's change is a step of its own.
    void remember_change(std::optional<DocumentChange> change);
    // Records the step of one frame of typing. Unlike the Part's one step per frame, it
    // grows the step of the frames before when it continues them: insertions at the
    // caret, or deletions next to the last one, with the caret where the last frame
    // left it and at most TYPING_PAUSE seconds later; a typed space or line break after
    // a non-space ends the step after it. The merged record is again the one record
    // of the whole span, so undo restores exactly.
    void remember_typing(std::optional<DocumentChange> change, const TypedEdit& edit);
    // The next typing starts a new undo step. The window calls this when it runs a
    // command; the view when the caret moves or the frame does anything but type.
    void break_undo_merge() { typing.reset(); }

    // Seconds without typing after which typing starts a new undo step.
    static constexpr double TYPING_PAUSE = 1.0;
    std::optional<TypingRun> typing;  // the step that typing may still grow
    EditLog edits;  // every edit since the follower of the document last took them
    // Undo and redo steps; each reports whether the document changed.
    bool undo_step();
    bool redo_step();

    // The file commands a window runs as its task.
    using FileTask = std::variant<FileAction::New, FileAction::Open, FileAction::SaveWith>;
    // The routines of the file commands, each on its own copy of an editor and run as
    // the window's task (editor/file_routines.h).
    static DialogTask<EditorTaskResult> start(Editor editor, FileTask action, std::shared_ptr<DialogHost> host);
    // Opens a known path (the recent-files menu) without a file dialog.
    static DialogTask<EditorTaskResult> start_recent(Editor editor, std::filesystem::path path,
                                                     std::shared_ptr<DialogHost> host);
    // The initial state of the save modal for Save, SaveAs and Close.
    static SaveDialog save_dialog(const Editor& editor, const FileAction& action);
    // "Alle speichern" (quit false) and quitting (quit true) over all windows' editors.
    static DialogTask<BatchResult> start_batch(BatchList editors, bool quit, std::shared_ptr<DialogHost> host);

private:
    // Puts a recorded step at the back of the undo queue (the edit is logged already).
    void push_step(std::shared_ptr<DocumentChange> change);
};

}  // namespace orvek
