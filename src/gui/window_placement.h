// Where native windows open: new windows cascade below and to the right of the last
// one, stored positions are brought back onto a screen, and the main window's
// rectangle is kept in the key-value store as text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvek::gui {

// A rectangle in screen pixels: top-left corner and size.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The top-left corner for a new window of `width` × `height`: `step` pixels right of and
// below `previous`'s corner, so that its title bar stays visible below the previous
// title bar. When the window would cross the right or bottom edge of `area` (the
// usable part of the screen), the cascade starts again at the area's top-left corner.
// The result always lies inside `area` as far as the window's size allows.
WindowRect cascade_after(const WindowRect& previous, int width, int height,
                         const WindowRect& area, int step);

// Where a tool window of `width` × `height` opens beside its owner, whose frame
// (title bar and borders included) is `owner`: `gap` pixels to the right of it when it
// fits in `area`, else to its left (its top at the owner's top, moved up as far as
// needed to stay in `area`); else below the owner or above it, at its right edge; else
// at the bottom, at an edge of the screen or of the owner, where it covers the least of
// the owner and not its last `clear_right` pixels (its scroll bar and border).
WindowRect beside(const WindowRect& owner, int width, int height, const WindowRect& area, int gap,
                  int clear_right);

// `rect` moved (and shrunk when larger) so that it lies wholly inside one of `areas`:
// the area it overlaps most, or the first area when it overlaps none. Unchanged when it
// already lies inside an area, or when there are no areas.
WindowRect keep_on_screen(const WindowRect& rect, std::span<const WindowRect> areas);

// The stored form "(x:10,y:20,width:640,height:400)"; none for any other text or for a
// size below one pixel.
std::string encode_window_rect(const WindowRect& rect);
std::optional<WindowRect> decode_window_rect(std::string_view text);

}  // namespace orvek::gui
