// The layout dialog: the modal in which the user edits the shared display settings.
#pragma once

#include <cstdint>

#include "layout/layout.h"

namespace orvek {

// The line height after a change of the font size: never below the font size.
void keep_line_height(Layout& layout);
// What "Standard" resets on `page`: the family and size, the line height (the larger of
// the font size and 20 points) or the alignment.
void reset_page(Layout& layout, LayoutDialog page);

// Shows the modal over the window `viewport` for one frame (inside its ImGui frame),
// editing `layout` in place; every change is visible at once wherever `layout` is drawn.
// True when the dialog is to close: "Fertig", Escape or a click on the shaded backdrop.
bool layout_dialog(Layout& layout, std::uint64_t viewport, LayoutDialog page);

}  // namespace orvek
