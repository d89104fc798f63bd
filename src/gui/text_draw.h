// Drawing laid-out text into an ImDrawList with our glyph atlas.
#pragma once

#include <imgui.h>

#include <string>
#include <utility>

#include "document/document.h"
#include "gui/glyph_atlas.h"
#include "gui/text_layout.h"
#include "gui/text_system.h"

namespace orvek::gui {

// Draws the rows of `galley` that lie inside the draw list's current clip rectangle, with
// the galley's origin at `pos`: glyph quads (italics as a slant of the quad),
// underline, strike-through and overline rectangles through the atlas's white texel.
// `pixels_per_point` decides the size glyphs are rasterised at; 0 takes the current
// ImGui window's (its display's framebuffer scale), so that text is as sharp as the
// screen it is shown on.
void draw_galley(ImDrawList* draw_list, ImVec2 pos, const Galley& galley, GlyphAtlas& atlas,
                 float pixels_per_point = 0.0f);

// What drawing `galley` at the origin covers: its own box joined with the ink of its
// glyphs (a mark around a letter reaches out of the letter's box), rasterised as
// draw_galley does. First the top left corner, then the bottom right one.
std::pair<ImVec2, ImVec2> drawn_bounds(const Galley& galley, GlyphAtlas& atlas, float pixels_per_point = 0.0f);

// Draws `text` centred in the cell from `min` to `max` (a palette's button): laid out in
// `format`, at a smaller size where what it covers would not fit the cell, so that it
// never reaches into the next one.
void draw_in_cell(ImDrawList* draw_list, ImVec2 min, ImVec2 max, const std::string& text, TextFormat format,
                  TextSystem& text_system);

}  // namespace orvek::gui
