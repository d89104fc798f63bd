// The X11 side of the native windows, below SDL: an error handler that keeps the
// program alive, the window properties SDL writes wrongly or not at all (WM_NAME,
// WM_CLASS), and the notice that a window was destroyed by another client.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace orvek::gui {

// Installs the Xlib error handler of the whole process (again, when something replaced
// it): every X protocol error is written to standard error and the program carries on.
// Xlib's default handler (and SDL's, which calls it) ends the process on any error,
// e.g. when a window destroyed by another client is drawn into. GTK's start installs
// GDK's handler, which ignores errors of connections not its own (SDL's) but ends the
// program on errors of its own connection, so gtk_ready() installs this one again right
// after. GDK's error traps set GDK's handler only while they last and then put back the
// one they found, which is then this one.
void install_x_error_handler();
// X errors logged by the handler since the start.
std::uint64_t x_error_count();

// The X11 window behind an SDL window; 0 when it has none (not on X11).
unsigned long x11_window(SDL_Window* window);
// Writes WM_NAME with the standard type UTF8_STRING (SDL writes a type ordinary X tools
// do not read, so `xdotool search --name` finds nothing) and _NET_WM_NAME.
void set_x11_title(SDL_Window* window, const std::string& title);
// WM_CLASS: instance and class name both `app_id`.
void set_x11_class(SDL_Window* window, const std::string& app_id);
// Makes `window` a tool window of `owner` that never takes the keyboard: WM_HINTS input
// false and no WM_TAKE_FOCUS (the "no input" model), transient for `owner`. Call before
// the window is mapped.
void set_x11_tool_window(SDL_Window* window, SDL_Window* owner);

// Where 32-bit pixels go straight into a window: its X display, window and visual, when
// the visual is 24-bit true colour that takes 0x00RRGGBB words in the host's byte order
// (what glReadPixels gives as GL_BGRA); `window` is 0 otherwise.
struct X11Pixels {
    void* display = nullptr;  // Display*
    unsigned long window = 0;
    void* visual = nullptr;   // Visual*
};
X11Pixels x11_pixels(SDL_Window* window);
// Puts `width` x `height` pixels (rows from the top, `width` words each) at (x, y) of the
// window; sent with the next flush of the display (SDL's event loop flushes it).
void put_x11_pixels(const X11Pixels& target, int x, int y, int width, int height, std::uint32_t* pixels);

// Asks SDL to deliver the raw X events, so that x11_destroyed_window sees them.
void watch_x11_events();
// The X window an SDL_SYSWMEVENT reports destroyed; 0 for every other event.
unsigned long x11_destroyed_window(const SDL_Event& event);

}  // namespace orvek::gui
