// The editing commands of the menus and the search dialog: emphasis, letter case,
// inserting a character, removing invisible characters, replacing matches, and the
// cursor's column. Each works on the editor's document and the text area's selection,
// records at most one undo step, and tells whether the text area should take the focus.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "document/style.h"
#include "editor/editor.h"
#include "document/match.h"

namespace orvek::command {

// One end of the text area's selection: a character index, and on a row boundary
// whether the caret shows at the start of the next row.
struct Cursor {
    std::size_t index = 0;
    bool prefer_next_row = false;
    bool operator==(const Cursor&) const = default;
};

// The text area's cursor range: the primary end is where the caret is.
struct Selection {
    Cursor primary;
    Cursor secondary;
    static Selection caret(std::size_t index) { return {{index, false}, {index, false}}; }
    std::size_t start() const { return std::min(primary.index, secondary.index); }
    std::size_t end() const { return std::max(primary.index, secondary.index); }
    bool operator==(const Selection&) const = default;
};

// What a command did: whether the text area takes the keyboard focus.
enum class Focus { Keep, Take };

// LaTeX markup around a flag's text in a LaTeX source: (before, after).
std::pair<const char*, const char*> latex_markup(Style flag);

// Toggles `flag` over the selection (SMALL_CAPS narrowed to the letter word); in a
// LaTeX source, wraps the word or selection in the flag's markup and puts the caret
// after it. Nothing without a selection.
Focus mark(Editor& editor, std::optional<Selection>& selection, Style flag);
// Upper or lower case over the word or selection; the selection follows the changed
// lengths (a selected ß becomes a selected SS).
Focus change_case(Editor& editor, std::optional<Selection>& selection, bool upper);
// Replaces the selection by `character` (at the end of the document without one);
// the caret goes after it.
Focus insert_character(Editor& editor, std::optional<Selection>& selection, char32_t character);
// Removes invisible characters; the selection's ends keep their place in the text.
Focus remove_invisible(Editor& editor, std::optional<Selection>& selection);
// Replaces the matches as one undo step (none when nothing changes).
Focus replace_matches(Editor& editor, const std::vector<Match>& matches);
// 1-based column of the primary end: characters since the last line feed, a tab or a
// carriage return counting as one.
std::size_t cursor_column(const Editor& editor, const std::optional<Selection>& selection);

}  // namespace orvek::command
