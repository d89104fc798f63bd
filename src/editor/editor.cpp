// Recording edits and stepping through the undo history.
#include "editor/editor.h"

#include <string_view>
#include <utility>

#include "document/unicode.h"

namespace orvek {

void Editor::remember(Document before) { remember_change(between(before, document)); }

void EditLog::add(const EditSpan& edit) {
    if (overflowed) return;
    if (edits.size() >= LIMIT) {
        edits.clear();
        overflowed = true;
        return;
    }
    edits.push_back(edit);
}

void EditLog::add_applied(const DocumentChange& change) {
    add(EditSpan{change.byte_start, change.char_start, change.text.size(), change.styles.size(),
                 change.byte_length, change.char_length});
}

void Editor::applied(const DocumentChange& change) {
    edits.add_applied(change);
    saved.follow(change, document);
}

void Editor::applied(const std::shared_ptr<DocumentChange>& change) {
    edits.add_applied(*change);
    saved.follow(std::shared_ptr<const DocumentChange>(change), document);
}

void Editor::remember_change(std::optional<DocumentChange> change) {
    if (!change) {
        push_step(nullptr);
        return;
    }
    // The step's record, which the saved state may refer to instead of copying it.
    auto step = std::make_shared<DocumentChange>(std::move(*change));
    applied(step);
    push_step(std::move(step));
}

void Editor::push_step(std::shared_ptr<DocumentChange> change) {
    typing.reset();
    column_selection.reset();
    if (!change) return;
    if (undo.size() >= UNDO_LIMIT) undo.pop_front();
    undo.push_back(std::move(change));
    redo.clear();
}

namespace {

bool is_space(char32_t c) { return unicode::is_white_space(c); }

// True when `inserted`, typed after the character `before` (0 at the document start),
// holds a space or line break that follows a non-space: a word ended.
bool ends_word(std::string_view inserted, char32_t before) {
    bool after_word = before != 0 && !is_space(before);
    for (std::size_t i = 0; i < inserted.size();) {
        char32_t c = unicode::decode(inserted, i);
        if (is_space(c) && after_word) return true;
        after_word = !is_space(c);
    }
    return false;
}

// Folds `next` (the record of the edit after `last`'s) into `last`, so that `last` turns
// the current document back into the state before both. Only the two shapes typing
// gives are folded: an insertion right after `last`'s span, and a removal that borders
// it on either side. False, and nothing changed, for anything else.
bool fold(DocumentChange& last, const DocumentChange& next, TypingRun::Kind kind) {
    if (kind == TypingRun::Kind::Insertion) {
        bool inserted_after = next.text.empty() && next.char_start == last.char_start + last.char_length;
        if (!inserted_after) return false;
        last.byte_length += next.byte_length;
        last.char_length += next.char_length;
        return true;
    }
    if (next.char_length != 0 || next.text.empty()) return false;
    const std::size_t removed_chars = next.styles.size();
    if (next.char_start + removed_chars == last.char_start) {
        // Removed before the span (Backspace): the span moves left.
        last.text.insert(0, next.text);
        last.styles.insert(last.styles.begin(), next.styles.begin(), next.styles.end());
        last.byte_start = next.byte_start;
        last.char_start = next.char_start;
        return true;
    }
    if (next.char_start == last.char_start + last.char_length) {
        // Removed after the span (Delete).
        last.text += next.text;
        last.styles.insert(last.styles.end(), next.styles.begin(), next.styles.end());
        return true;
    }
    return false;
}

// Applies a record that may be shared with another editor's history: a shared record
// is copied first so that the other history keeps its own. The saved state's references
// do not count: it follows the record's application in place.
std::shared_ptr<DocumentChange> apply_owned(std::shared_ptr<DocumentChange> change, Document& doc,
                                            const SavedState& saved) {
    if (change.use_count() - 1 - saved.references(*change) > 0) change = std::make_shared<DocumentChange>(*change);
    apply(*change, doc);
    return change;
}

}  // namespace

void Editor::remember_typing(std::optional<DocumentChange> change, const TypedEdit& edit) {
    if (!change) return;
    applied(*change);
    const TypingRun::Kind kind = change->char_length > 0 ? TypingRun::Kind::Insertion : TypingRun::Kind::Deletion;
    // Read where the text lies: the inserted bytes, and the character before them.
    std::string inserted_text;
    if (kind == TypingRun::Kind::Insertion) inserted_text = document.text.substr(change->byte_start, change->byte_length);
    std::string_view inserted = inserted_text;
    char32_t before = 0;
    if (change->byte_start > 0) {
        std::size_t from = change->byte_start > 4 ? change->byte_start - 4 : 0;
        std::string last = document.text.substr(from, change->byte_start - from);
        before = unicode::char_at(last, unicode::previous_char(last, last.size()));
    }
    const bool word_ended = ends_word(inserted, before);

    bool continues = typing && !undo.empty() && undo.back().get() == typing->record && typing->kind == kind &&
                     typing->caret == edit.caret_before && edit.time - typing->time <= TYPING_PAUSE &&
                     edit.time >= typing->time;
    if (continues) {
        // A record shared with a copy of this editor is copied before it changes.
        if (undo.back().use_count() > 1) undo.back() = std::make_shared<DocumentChange>(*undo.back());
        continues = fold(*undo.back(), *change, kind);
    }
    if (continues) {
        column_selection.reset();
        redo.clear();
    } else {
        push_step(std::make_shared<DocumentChange>(std::move(*change)));
    }
    if (word_ended) {
        typing.reset();
        return;
    }
    typing = TypingRun{undo.back().get(), kind, edit.caret_after, edit.time};
}

bool Editor::undo_step() {
    if (undo.empty()) return false;
    std::shared_ptr<DocumentChange> change = std::move(undo.back());
    undo.pop_back();
    typing.reset();
    column_selection.reset();
    redo.push_back(apply_owned(std::move(change), document, saved));
    applied(redo.back());
    return true;
}

bool Editor::redo_step() {
    if (redo.empty()) return false;
    std::shared_ptr<DocumentChange> change = std::move(redo.back());
    redo.pop_back();
    typing.reset();
    column_selection.reset();
    undo.push_back(apply_owned(std::move(change), document, saved));
    applied(undo.back());
    return true;
}

}  // namespace orvek
