// The rectangular selection of an editor, and what its keys do to the document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/match.h"

namespace orvek {

struct Editor;

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// A byte range (start, end) of the document text; start == end is a caret.
using ByteRange = std::pair<std::size_t, std::size_t>;

struct ColumnSelection {
    struct Grab {
        Point press;
        Point anchor;
        Point head;
        bool operator==(const Grab&) const = default;
    };

    // Distance in points around a caret column's line within which a press grabs it.
    static constexpr float GRAB_TOLERANCE = 6;
    // A horizontal drag up to this many points always counts as a caret column.
    static constexpr float MIN_NARROW_WIDTH = 8;

    // One byte range (start, end) into the document text per covered visual row, top to
    // bottom; an empty range is a caret.
    std::vector<ByteRange> ranges;
    Point anchor;  // where the drag started, relative to the laid-out text's origin
    Point head;    // where the drag is now or ended
    std::optional<Grab> grab;  // while an existing caret column is dragged
    bool dragging = false;
    bool from_keys = false;
    // Started with the middle button (window managers take Alt+drag), which then also
    // ends the drag; otherwise the primary button.
    bool middle_button = false;
    // The middle button's drag has left the slop of a click (gui::MIDDLE_CLICK_SLOP):
    // until then the press may still be a click, which pastes, and nothing is shown.
    bool middle_moved = false;
    bool operator==(const ColumnSelection&) const = default;

    // The selection is shown (and the text area's own selection hidden): always, except
    // for a middle press that has not become a drag yet.
    bool shown() const { return !middle_button || middle_moved; }

    // The byte position one character left (backward) or right of `position`; a line
    // feed or carriage return is never crossed, so the position may stay.
    static std::size_t adjacent(std::string_view text, std::size_t position, bool backward);
    // Turns every range into a caret one step left or right: a block row collapses to
    // its edge, a caret moves by one character within its line. Sets `from_keys`.
    static void move_carets(ColumnSelection& selection, std::string_view text, bool left);
    // Widens every caret to the character that Backspace (backward) or Delete removes;
    // non-empty ranges stay.
    static void expand_for_deletion(std::vector<ByteRange>& ranges, std::string_view text, bool backward);

    // A drag from `anchor` to `head` that is nearly vertical (or tiny) is a caret column.
    static bool narrow(Point anchor, Point head);
    // Shown as a caret column rather than a block.
    bool caret_column() const { return from_keys || narrow(anchor, head); }
    // A press at `press` (text coordinates) lies on this selection's caret line.
    bool grabbable_at(Point press) const;
};

// What this frame's keys ask of a column selection, gathered from the input.
enum class ColumnDeletion { None, Backward, Forward };
enum class ColumnMove { None, Left, Right };
struct ColumnKeys {
    bool copy = false;
    bool cut = false;
    std::string typed;  // text, paste and tabs without line breaks, in order
    ColumnDeletion deletion = ColumnDeletion::None;
    ColumnMove move = ColumnMove::None;
    bool end = false;   // Escape, a vertical or word arrow, or text with a line break
};

// An edit on every row at once: the replacements and the caret of each row afterwards
// (byte offsets into the text after the replacements).
struct ColumnEdit {
    std::vector<Match> matches;
    std::vector<std::size_t> carets;
};

// Plans typing `typed` (inserted at each row's left edge, the selected text kept), or
// else a deletion (the selected text, or one character per caret), or else cutting the
// selected text.
ColumnEdit plan_column_edit(const std::vector<ByteRange>& ranges, std::string_view text, std::string_view typed,
                            ColumnDeletion deletion);

// The rows' texts joined by line feeds, top to bottom (what copy puts on the clipboard).
std::string column_text(const std::vector<ByteRange>& ranges, std::string_view text);

struct ColumnKeysOutcome {
    bool changed = false;                 // the document changed (one undo step)
    std::optional<std::string> clipboard; // text for the clipboard
    bool repaint = false;                 // the carets moved: another frame shows them
};

// The keyboard step on plain values: ends the selection, copies, edits every row as one
// undo step (the selection comes back as a column of carets), or moves the carets.
ColumnKeysOutcome apply_column_keys(Editor& editor, const ColumnKeys& keys);

}  // namespace orvek
