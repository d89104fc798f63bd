// The spelling check's mark: a red wavy line under a word, unlike every straight emphasis
// line (underline, strike-through, overline), also in a selection and on a 2x screen.
#pragma once

#include <imgui.h>

#include <cstddef>

#include "gui/text_layout.h"

namespace orvek::gui {

inline constexpr ImU32 SPELLING_MARK_COLOR = IM_COL32(224, 27, 36, 255);

// A wave from x0 to x1 (screen points) whose middle runs at y: one point high, four
// points long per period, drawn one point thick (two pixels on a 2x screen).
void draw_wavy_line(ImDrawList* draw_list, float x0, float x1, float y, ImU32 color = SPELLING_MARK_COLOR);

// Marks the characters [char_begin, char_end) of `row` (a visible row of a galley drawn
// with its origin at `galley_pos`) with a wave below their baseline; nothing when the
// range misses the row.
void mark_misspelled(ImDrawList* draw_list, const RowView& row, ImVec2 galley_pos, std::size_t char_begin,
                     std::size_t char_end);

}  // namespace orvek::gui
