// Drawing laid-out text into an ImDrawList with our glyph atlas.
#pragma once

#include <imgui.h>

#include "document/document.h"
#include "gui/glyph_atlas.h"
#include "gui/text_layout.h"
#include "gui/text_system.h"

namespace orvek::gui {

// Draws the rows of `galley` that lie inside the draw list's current clip rectangle, with
// the galley's origin at `pos`: glyph quads (italics as a slant of the quad),
// underline, strike-through and overline rectangles through the atlas's white texel.
// `pixels_per_point` decides the size glyphs are rasterised at.
void draw_galley(ImDrawList* draw_list, ImVec2 pos, const Galley& galley, GlyphAtlas& atlas,
                 float pixels_per_point = 1.0f);

}  // namespace orvek::gui
