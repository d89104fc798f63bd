// Submenus in native windows of their own: a submenu whose titles the room beside its
// menu inside the window would cut (long recent-file paths) opens in a borderless popup
// window beside the menu on the screen, sized to its whole titles; only what is wider
// than the screen's usable area is shortened. The keyboard stays with the window whose
// menu bar opened it (handle_menu_keys); the pointer hovers and clicks its items.
#pragma once

#include "gui/frame.h"
#include "gui/menu.h"

namespace orvek::gui {

// Whether `menu` can be shown in a window of its own: only titles and separators (no
// custom views, no submenus, no key equivalents).
bool fits_native_window(const Menu& menu);

// Width and height (points) of `menu` shown with whole titles in its own window, in the
// current ImGui context's font and style (every window's are the same).
Point native_menu_size(const Menu& menu);

// The window that shows the native submenu of `owner`'s menu bar.
ViewportId menu_window_id(ViewportId owner);

// Call in every frame after Frame::show_viewport of `owner`: shows the submenu that the
// window's menu bar opened natively, beside its menu and on the screen, and takes what
// the pointer does in it (a chosen item is performed and every menu closes). Tells the
// view whether the screen allows such windows (never headless).
void show_menu_window(Frame& frame, ViewportId owner, MenuBar& bar, MenuBarView& view);

}  // namespace orvek::gui
