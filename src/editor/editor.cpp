// Recording edits and stepping through the undo history.
#include "editor/editor.h"

#include <utility>

namespace orvek {

void Editor::remember(Document before) { remember_change(between(before, document)); }

void Editor::remember_change(std::optional<DocumentChange> change) {
    column_selection.reset();
    if (!change) return;
    if (undo.size() >= UNDO_LIMIT) undo.pop_front();
    undo.push_back(std::make_shared<DocumentChange>(std::move(*change)));
    redo.clear();
}

namespace {

// Applies a record that may be shared with another editor's history: a shared record
// is copied first so that the other history keeps its own.
std::shared_ptr<DocumentChange> apply_owned(std::shared_ptr<DocumentChange> change, Document& doc) {
    if (change.use_count() > 1) change = std::make_shared<DocumentChange>(*change);
    apply(*change, doc);
    return change;
}

}  // namespace

bool Editor::undo_step() {
    if (undo.empty()) return false;
    std::shared_ptr<DocumentChange> change = std::move(undo.back());
    undo.pop_back();
    column_selection.reset();
    redo.push_back(apply_owned(std::move(change), document));
    return true;
}

bool Editor::redo_step() {
    if (redo.empty()) return false;
    std::shared_ptr<DocumentChange> change = std::move(redo.back());
    redo.pop_back();
    column_selection.reset();
    undo.push_back(apply_owned(std::move(change), document));
    return true;
}

}  // namespace orvek
