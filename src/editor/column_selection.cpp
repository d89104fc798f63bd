// The column selection's caret motion, deletion widths and multi-row edits.
#include "editor/column_selection.h"

#include <algorithm>
#include <cmath>

#include "document/unicode.h"
#include "editor/commands.h"
#include "editor/editor.h"

namespace orvek {

namespace {

// Only line feed and carriage return stop caret motion; every other character, other Unicode line
// separators included, is stepped over like any letter.
bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }

}  // namespace

// In "ab\ncd", backward from 3 finds the line feed at 2 and stays at 3, and forward from 2 reads
// that line feed and stays at 2.
std::size_t ColumnSelection::adjacent(std::string_view text, std::size_t position, bool backward) {
    if (backward) {
        // Position 0 has nothing before it, and a position past the end is returned unchanged
        // rather than read.
        if (position == 0 || position > text.size()) return position;
        std::size_t previous = unicode::previous_char(text, position);
        return is_line_break(unicode::char_at(text, previous)) ? position : previous;
    }
    if (position >= text.size()) return position;
    std::size_t next = position;
    char32_t c = unicode::decode(text, next);
    return is_line_break(c) ? position : next;
}

// A block row collapses to its edge without a further step. Setting from_keys makes the view place
// the anchor and head from these carets instead of rebuilding rows from the pointer.
void ColumnSelection::move_carets(ColumnSelection& selection, std::string_view text, bool left) {
    for (ByteRange& range : selection.ranges) {
        std::size_t caret = range.first == range.second ? adjacent(text, range.first, /*backward=*/left)
                            : left                      ? range.first
                                                        : range.second;
        range = {caret, caret};
    }
    selection.from_keys = true;
}

// With a caret at the end of "ab\n", Backward gives {1,2}, while Forward meets the line feed and
// leaves {2,2} empty, so that row deletes nothing.
void ColumnSelection::expand_for_deletion(std::vector<ByteRange>& ranges, std::string_view text, bool backward) {
    for (ByteRange& range : ranges) {
        if (range.first != range.second) continue;
        std::size_t other = adjacent(text, range.first, backward);
        range = {std::min(range.first, other), std::max(range.first, other)};
    }
}

// The allowed width grows with the height: a drag 90 points tall stays a caret column up to 30
// points wide, and below 24 points tall the 8-point minimum decides.
bool ColumnSelection::narrow(Point anchor, Point head) {
    return std::abs(head.x - anchor.x) <= std::max(std::abs(head.y - anchor.y) / 3, MIN_NARROW_WIDTH);
}

bool ColumnSelection::grabbable_at(Point press) const {
    return std::abs(press.x - anchor.x) <= GRAB_TOLERANCE &&
           std::min(anchor.y, head.y) - GRAB_TOLERANCE <= press.y &&
           press.y <= std::max(anchor.y, head.y) + GRAB_TOLERANCE;
}

// Carets are offsets in the edited text, so each counts all typing up to and including its own row
// and the removals of earlier rows only, which needs ranges in ascending order. Typing "x" at
// carets {2,2},{7,7} gives carets 3 and 9; deleting {1,2},{5,6} gives carets 1 and 4.
ColumnEdit plan_column_edit(const std::vector<ByteRange>& ranges, std::string_view text, std::string_view typed,
                            ColumnDeletion deletion) {
    std::vector<ByteRange> work = ranges;
    if (!typed.empty()) {
        // Typing goes in front of each row's selected characters, which stay.
        for (ByteRange& range : work) range.second = range.first;
    } else if (deletion != ColumnDeletion::None) {
        ColumnSelection::expand_for_deletion(work, text, deletion == ColumnDeletion::Backward);
    }

    ColumnEdit edit;
    std::size_t inserted = 0;
    std::size_t removed = 0;
    for (const auto& [start, end] : work) {
        // Two rows of one range (an empty wrapped row, a caret twice) edit it once.
        if (!edit.matches.empty() && edit.matches.back().start == start && edit.matches.back().end == end) continue;
        // An empty range with nothing typed makes no match but still keeps its caret.
        if (!typed.empty() || start < end) {
            edit.matches.push_back(Match{std::string(typed), start, end});
            inserted += typed.size();
        }
        edit.carets.push_back(start + inserted - removed);
        removed += end - start;
    }
    return edit;
}

// n rows give n-1 line feeds; a caret row adds an empty line.
std::string column_text(const std::vector<ByteRange>& ranges, std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0) out += '\n';
        const auto& [start, end] = ranges[i];
        out.append(text.substr(start, end - start));
    }
    return out;
}

ColumnKeysOutcome apply_column_keys(Editor& editor, const ColumnKeys& keys) {
    ColumnKeysOutcome outcome;
    if (!editor.column_selection) return outcome;
    if (keys.end) {
        editor.column_selection.reset();
        return outcome;
    }
    // Taken by value because replace_matches ends the editor's selection.
    const ColumnSelection selection = *editor.column_selection;
    const std::string_view text = editor.document.text;
    if (keys.copy || keys.cut) {
        bool any = std::any_of(selection.ranges.begin(), selection.ranges.end(),
                               [](const ByteRange& r) { return r.first != r.second; });
        // If every row is a caret, copy and cut leave the clipboard untouched.
        if (any) outcome.clipboard = column_text(selection.ranges, text);
    }
    // Editing returns early, so an arrow move in the same frame is dropped.
    if (keys.cut || keys.deletion != ColumnDeletion::None || !keys.typed.empty()) {
        ColumnEdit edit = plan_column_edit(selection.ranges, text, keys.typed, keys.deletion);
        // Recording the step ends the selection; it comes back as the rows' carets.
        if (!edit.matches.empty()) command::replace_matches(editor, edit.matches);
        // The anchor and head are kept as they were; from_keys makes the view move them onto the
        // new carets.
        ColumnSelection after = selection;
        after.ranges.clear();
        for (std::size_t caret : edit.carets) after.ranges.emplace_back(caret, caret);
        after.from_keys = true;
        editor.column_selection = std::move(after);
        outcome.changed = !edit.matches.empty();
        return outcome;
    }
    if (keys.move != ColumnMove::None) {
        ColumnSelection::move_carets(*editor.column_selection, text, keys.move == ColumnMove::Left);
        outcome.repaint = true;
    }
    return outcome;
}

}  // namespace orvek
