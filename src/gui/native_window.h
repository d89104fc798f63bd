// The platform's handle of an SDL window, for what other toolkits attach to it (GTK's
// dialogs are made transient for the editor's main window through it).
#pragma once

#include <optional>

struct SDL_Window;

namespace orvek::gui {

// The X11 window id behind an SDL window; none without a window or when SDL runs on
// another video driver (Wayland).
std::optional<unsigned long> x11_window(SDL_Window* window);

}  // namespace orvek::gui
