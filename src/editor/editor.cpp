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

bool ModifiedCache::modified(const Editor& editor) {
    const Document& d = editor.document;
    const Document& s = editor.saved;
    // Small documents compare faster than any doubt about the key costs.
    constexpr std::size_t ALWAYS_COMPARE = 1 << 20;  // bytes
    if (d.text.size() < ALWAYS_COMPARE || d.text.size() != s.text.size()) {
        key_.reset();
        return editor.modified();
    }
    Key key{d.text.data(), d.text.size(), d.styles.data(), d.styles.size(),
            s.text.data(), s.text.size(), s.styles.data(), s.styles.size(),
            editor.undo.size(), editor.undo.empty() ? nullptr : editor.undo.back().get(),
            editor.redo.size(), editor.redo.empty() ? nullptr : editor.redo.back().get()};
    if (key_ != key) {
        key_ = key;
        value_ = editor.modified();
    }
    return value_;
}

}  // namespace orvek
