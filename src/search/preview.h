// The preview of a replacement: the affected lines before and after, paired row by row.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/match.h"

namespace orvek::search {

// One line of a preview. For a line of the text before replacing, `new_start` is the
// start of the replaced text's line that holds the corresponding replacement; for a line
// of the replaced text, `old_start` is the start of the old line that holds the match.
struct Line {
    std::string text;           // without its terminating line feed
    std::size_t old_start = 0;  // byte offset into the text before replacing
    std::size_t new_start = 0;  // byte offset into the replaced text
    bool operator==(const Line&) const = default;
};

// One row of the side-by-side view: indices into old_lines and new_lines; at least one
// of the two is present.
struct Row {
    std::optional<std::size_t> old_index;
    std::optional<std::size_t> new_index;
    bool operator==(const Row&) const = default;
};

struct ResultLines {
    std::vector<std::pair<std::size_t, Line>> old_lines;  // (line number from 1, line), ascending
    std::vector<std::pair<std::size_t, Line>> new_lines;  // the same for the replaced text
    std::vector<Row> rows;
    bool operator==(const ResultLines&) const = default;
};

enum class Side { Old, New };

// The preview as the search dialog keeps it, for any number of lines: each line without
// its text (where it starts in both texts), the rows as plain indices, and where each
// replacement starts in the replaced text. The texts are taken from the searched text and
// the matches for the lines on screen only.
struct LineRef {
    std::size_t number = 0;     // line number from 1
    std::size_t old_start = 0;  // as in Line
    std::size_t new_start = 0;
    bool operator==(const LineRef&) const = default;
};
inline constexpr std::size_t NO_LINE = static_cast<std::size_t>(-1);
struct RowRef {
    std::size_t old_index = NO_LINE;  // NO_LINE: the row has no line on that side
    std::size_t new_index = NO_LINE;
    bool operator==(const RowRef&) const = default;
};
struct PreviewIndex {
    std::vector<LineRef> old_lines;              // ascending by number
    std::vector<LineRef> new_lines;              // ascending by number
    std::vector<RowRef> rows;
    std::vector<std::size_t> replaced_starts;    // byte offset of replacement k in the replaced text
    bool operator==(const PreviewIndex&) const = default;
};

// The preview of replacing `matches` (ascending, not overlapping) in `text`, without the
// texts of its lines.
PreviewIndex preview_index(std::string_view text, const std::vector<Match>& matches);

// The text of line `index` of `side` of a preview made from `text` and `matches`, without
// its line feed, cut after `max_chars` characters.
std::string line_text(const PreviewIndex& preview, std::string_view text, const std::vector<Match>& matches,
                      Side side, std::size_t index, std::size_t max_chars = static_cast<std::size_t>(-1));

// Byte offset 0 and, in order, the offset just after every line feed.
std::vector<std::size_t> line_starts(std::string_view text);

// Index of the line that holds `byte_offset`: the last line start not greater than it.
std::size_t line_index(const std::vector<std::size_t>& starts, std::size_t byte_offset);

// Adds the lines of `text` that [start, end) touches to `lines`, keyed by line number
// (from 1); a line already present keeps its entry. An empty range touches the line that
// holds it. `partner` is the offset into the other text recorded with each new line.
void collect_lines(std::map<std::size_t, Line>& lines, std::string_view text, const std::vector<std::size_t>& starts,
                   std::size_t start, std::size_t end, std::size_t partner, Side side);

// The preview of replacing `matches` (ascending, not overlapping) in `text`.
ResultLines preview(std::string_view text, const std::vector<Match>& matches);

}  // namespace orvek::search
