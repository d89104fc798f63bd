// Geometry of the editor view that needs no drawing: the column ruler's ticks, the
// line count of the gutter and the placement of cursor requests.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orvek {

struct RulerTick {
    int column = 0;       // 1-based
    float x = 0;          // centre of the column
    float length = 0;     // 5 every tenth column, 3.5 every fifth, else 2
    bool numbered = false; // every tenth column carries its number
};

// Ticks of the column ruler between `left` (the text area's left edge) and `right`, for
// columns `column_width` wide (at least 1).
std::vector<RulerTick> ruler_ticks(float left, float right, float column_width);

// Lines of the text: its line feeds plus one.
std::size_t line_count(std::string_view text);

// The character index of a cursor request: the characters before the byte offset, or 0
// when the offset lies beyond the text or inside a character.
std::size_t cursor_request_index(std::string_view text, std::size_t byte_offset);

}  // namespace orvek
