// The character palette: one group of the character table as a grid of large buttons,
// in a floating native window "Zeichenpalette" that stays on top of its editor window,
// or as a floating panel inside the editor window where separate windows are missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gui/frame.h"

namespace orvek {

namespace gui {
class TextSystem;
}

// The palette's native window: one fixed identity, whichever editor window shows it.
inline constexpr gui::ViewportId PALETTE_VIEWPORT = 0x7A65696368656E00ull;

// Columns and size of the palette for an editor window `content_width` points wide
// and, when known, a monitor `monitor_height` points high.
struct PaletteSize {
    std::size_t columns = 1;  // 1 to 18
    float width = 0;          // points
    float height = 0;         // points
};
PaletteSize palette_size(std::size_t group, float content_width, std::optional<float> monitor_height);

// One frame of the palette.
struct PaletteFrame {
    std::optional<char32_t> chosen;  // the character clicked in this frame (itself, never its label)
    bool close = false;              // the user closed the palette
};

// Shows the palette of `group` (0 to 4) in its own window for one frame, sized for the
// editor window `owner` (call it before showing the owner). A click asks the owner to
// take the keyboard focus back; the caller inserts `chosen` into the owner's document.
// On `close` the caller forgets the group and asks for another frame; the window goes
// away when it is no longer shown. `text` draws the characters (none: labels only).
PaletteFrame show_palette_window(gui::Frame& frame, gui::ViewportId owner, std::size_t group, gui::TextSystem* text);

}  // namespace orvek
