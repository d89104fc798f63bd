// The document as last read from or written to its file, kept as its differences from the
// document being edited instead of as a second full copy.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/change.h"
#include "document/document.h"

namespace orvek {

// The saved state of an editor's document. It holds, for each stretch of the current
// document that may differ from the saved document, the saved text and styles of that
// stretch; everywhere else the two are equal. Every edit of the document passes through
// `follow`, which merges the edited span with the stretches it touches and then trims
// the common start and end off the result, so a stretch always begins and ends with a
// real difference; when the stretches cancel each other out (the lengths agree and the
// text from the first to the last reads the same), they are dropped. So the document
// differs from its saved state exactly when a stretch is left, and typing a character
// and deleting it again, or undoing back to the saved state, leaves none. An edit costs
// the stretch it touches, and a comparison only while the lengths agree, up to the
// first difference.
//
// The saved text of a stretch is kept in pieces. A piece that comes from a step of the
// undo history refers to that step's record instead of copying it: the record holds
// exactly that saved text, so a change over most of a large document is held once, not
// twice, and merging stretches moves pieces, not text. The history copies a record it
// shares before changing it, but not for this state's references: when undo or redo
// applies a record in place, `follow` finds the pieces of it where applying it has just
// put them, in the document, and copies what is still needed of them.
class SavedState {
public:
    // The saved state becomes `current`, the document as it stands (after a read or a
    // write).
    void mark(const Document& current);
    // The saved state becomes `saved`, while the document is `current`.
    void assign(const Document& saved, const Document& current);
    // Follows an edit already applied to the document: `applied` holds what the edit
    // removed and the lengths of what it put in (a record once applied); `after` is the
    // document now.
    void follow(const DocumentChange& applied, const Document& after);
    // The same for a record of the undo history: a new stretch refers to it.
    void follow(const std::shared_ptr<const DocumentChange>& applied, const Document& after);
    // How many references to `record` this state holds (the history may apply the record
    // in place regardless of them).
    long references(const DocumentChange& record) const;

    // The document `current` differs from its saved state. A document whose length
    // changed without `follow` hearing of it counts as differing: a change that bypassed
    // the history is never taken for saved work.
    bool differs(const Document& current) const {
        return !regions_.empty() || current.text.size() != seen_bytes_ || current.styles.size() != seen_chars_;
    }
    // The saved document, rebuilt from `current` (the document it was kept against).
    Document document(const Document& current) const;
    // Bytes held for the saved stretches (text and styles).
    std::size_t held_bytes() const;
    // Of those, the bytes held in copies of this state's own (not in records it refers to).
    std::size_t copied_bytes() const;

private:
    // A piece of saved text with its styles: a stretch of a record, a copy of its own, or,
    // only while `follow` runs, a stretch of the current document.
    struct Piece {
        std::shared_ptr<const DocumentChange> record;
        bool in_document = false;
        std::string text;           // own copy
        std::vector<Style> styles;  // own copy
        std::size_t byte = 0, bytes = 0;  // the stretch of the record or the document
        std::size_t first_char = 0, chars = 0;
    };
    // A stretch of the current document, [byte_start, byte_end) and [char_start, char_end),
    // and what the saved document holds in its place.
    struct Region {
        std::size_t byte_start = 0;
        std::size_t byte_end = 0;
        std::size_t char_start = 0;
        std::size_t char_end = 0;
        std::vector<Piece> pieces;
    };
    void follow(const DocumentChange& applied, const std::shared_ptr<const DocumentChange>& shared,
                const Document& after);
    // Drops the common start and end of region `i` and the current document; removes it
    // when nothing is left.
    void trim(std::size_t i, const Document& current);
    // The regions cancel each other out: the document equals the saved state.
    bool same_as_saved(const Document& current) const;

    std::vector<Region> regions_;  // ascending, not overlapping
    std::size_t seen_bytes_ = 0;   // the document's lengths after the last edit followed
    std::size_t seen_chars_ = 0;
};

}  // namespace orvek
