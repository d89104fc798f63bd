// Drawing the spelling check's wavy line.
#include "gui/spell_marks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvek::gui {

void draw_wavy_line(ImDrawList* draw_list, float x0, float x1, float y, ImU32 color) {
    if (x1 <= x0) return;
    constexpr float HALF_PERIOD = 2.0f;  // points
    constexpr float AMPLITUDE = 1.0f;    // points above and below y
    std::vector<ImVec2> points;
    points.reserve(static_cast<std::size_t>((x1 - x0) / HALF_PERIOD) + 2);
    // Peaks on a grid of the galley's x, so that a word's wave does not shift as it grows.
    float x = std::floor(x0 / HALF_PERIOD) * HALF_PERIOD;
    bool up = static_cast<long>(std::floor(x0 / HALF_PERIOD)) % 2 == 0;
    points.emplace_back(x0, y + (up ? AMPLITUDE : -AMPLITUDE) * (1 - 2 * (x0 - x) / HALF_PERIOD));
    for (x += HALF_PERIOD; x < x1; x += HALF_PERIOD) {
        up = !up;
        points.emplace_back(x, y + (up ? AMPLITUDE : -AMPLITUDE));
    }
    float last = x - HALF_PERIOD;
    float t = (x1 - last) / HALF_PERIOD;
    points.emplace_back(x1, y + (up ? AMPLITUDE : -AMPLITUDE) * (1 - 2 * t));
    draw_list->AddPolyline(points.data(), static_cast<int>(points.size()), color, ImDrawFlags_None, 1.0f);
}

void mark_misspelled(ImDrawList* draw_list, const RowView& row, ImVec2 galley_pos, std::size_t char_begin,
                     std::size_t char_end) {
    std::size_t row_end = row.char_start + row.char_count;
    std::size_t begin = std::max(char_begin, row.char_start);
    std::size_t end = std::min(char_end, row_end);
    if (begin >= end) return;
    std::span<const Glyph> glyphs = row.glyphs();
    std::size_t local_begin = begin - row.char_start;
    std::size_t local_end = end - row.char_start;
    // Below the lowest baseline of the word and below where an underline runs (a tenth
    // of the size under the baseline, a point or so thick), so both show apart.
    float baseline = 0;
    float size = 0;
    for (std::size_t i = local_begin; i < local_end && i < glyphs.size(); ++i) {
        baseline = std::max(baseline, glyphs[i].baseline);
        size = std::max(size, glyphs[i].size);
    }
    float a = row.stop_x(local_begin);
    float b = row.stop_x(local_end);
    float y = galley_pos.y + row.min.y + baseline + 0.1f * size + 2.5f;
    float left = galley_pos.x + row.min.x + std::min(a, b);
    float right = galley_pos.x + row.min.x + std::max(a, b);
    draw_wavy_line(draw_list, left, right, y);
}

}  // namespace orvek::gui
