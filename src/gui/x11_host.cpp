// Xlib beneath SDL's windows. Xlib's macros (None, Bool, Status...) stay in this file.
#include "gui/x11_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace orvek::gui {

namespace {

// Atomic so that x_error_count can read the count while the handler raises it.
std::atomic<std::uint64_t> error_count{0};

// Xlib calls this for every protocol error of every connection of the process (SDL's
// and GDK's). It must not make requests on the display; XGetErrorText does not.
int log_x_error(Display* display, XErrorEvent* error) {
    char text[160] = {};
    // The buffer is zeroed and one byte less is offered, so the text stays terminated even when
    // cut short.
    XGetErrorText(display, error->error_code, text, sizeof text - 1);
    std::uint64_t n = ++error_count;
    // A burst of errors (a destroyed window drawn into every frame) is logged briefly.
    if (n <= 20 || n % 1000 == 0) {
        std::fprintf(stderr,
                     "Orvek-Editor: X-Fehler %s (Anfrage %d.%d, Ressource 0x%lx), das Programm "
                     "läuft weiter.\n",
                     text, error->request_code, error->minor_code, error->resourceid);
    }
    // Xlib ignores the return value; returning instead of exiting is what keeps the process alive.
    return 0;
}

struct X11Target {
    Display* display = nullptr;
    Window window = 0;
};

X11Target x11_target(SDL_Window* window) {
    if (!window) return {};
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless info.version holds the SDL version first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(log_x_error); }

std::uint64_t x_error_count() { return error_count.load(); }

unsigned long x11_window(SDL_Window* window) { return x11_target(window).window; }

X11Pixels x11_pixels(SDL_Window* window) {
    X11Target x = x11_target(window);
    if (!x.display) return {};
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x.display, x.window, &attributes) || !attributes.visual) return {};
    const Visual* v = attributes.visual;
    const std::uint32_t probe = 1;
    unsigned char first_byte = 0;
    std::memcpy(&first_byte, &probe, 1);
    // True on a little-endian host, where the lowest byte of a word is stored first.
    const bool host_lsb = first_byte == 1;
    // The default screen's depth must also be 24 because put_x11_pixels draws with that screen's
    // default GC, whose depth has to match the window's. The byte order check lets host words go
    // out without swapping.
    const bool bgrx = attributes.depth == 24 && DefaultDepth(x.display, DefaultScreen(x.display)) == 24 &&
                      v->red_mask == 0xff0000 && v->green_mask == 0xff00 &&
                      v->blue_mask == 0xff && (ImageByteOrder(x.display) == LSBFirst) == host_lsb;
    if (!bgrx) return {};
    // A 24-bit image must be stored as 32 bits per pixel on this server.
    XImage* test = XCreateImage(x.display, attributes.visual, 24, ZPixmap, 0, nullptr, 1, 1, 32, 0);
    const bool words = test && test->bits_per_pixel == 32;
    if (test) XDestroyImage(test);
    if (!words) return {};
    return {x.display, x.window, attributes.visual};
}

void put_x11_pixels(const X11Pixels& target, int x, int y, int width, int height, std::uint32_t* pixels) {
    if (!target.window || width <= 0 || height <= 0) return;
    auto* display = static_cast<Display*>(target.display);
    // The caller's buffer is used in place; each row is width * 4 bytes with no padding.
    XImage* image = XCreateImage(display, static_cast<Visual*>(target.visual), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, width * 4);
    if (!image) return;
    XPutImage(display, target.window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    image->data = nullptr;  // ours: XDestroyImage would free it
    XDestroyImage(image);
}

void set_x11_title(SDL_Window* window, const std::string& title) {
    X11Target x = x11_target(window);
    if (!x.display) return;
    // Passing False creates the atom when the server does not know it yet.
    Atom utf8 = XInternAtom(x.display, "UTF8_STRING", False);
    Atom net_wm_name = XInternAtom(x.display, "_NET_WM_NAME", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    int length = static_cast<int>(title.size());
    // Format 8 makes the length a count of bytes of the UTF-8 text, not of characters.
    XChangeProperty(x.display, x.window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(x.display, x.window, net_wm_name, utf8, 8, PropModeReplace, bytes, length);
    // Flushed at once so that the new title reaches the server without waiting for the event loop.
    XFlush(x.display);
}

void set_x11_tool_window(SDL_Window* window, SDL_Window* owner) {
    X11Target x = x11_target(window);
    if (!x.display) return;
    // The hints SDL already set are read and changed rather than replaced, so their other flags
    // survive; a zeroed struct is used when the window has none.
    XWMHints* hints = XGetWMHints(x.display, x.window);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags |= InputHint;
    h->input = False;
    XSetWMHints(x.display, x.window, h);
    if (hints) XFree(hints);
    // SDL offers WM_TAKE_FOCUS, which would let the window manager hand it the focus.
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(x.display, x.window, &protocols, &count)) {
        Atom take_focus = XInternAtom(x.display, "WM_TAKE_FOCUS", False);
        // std::remove moves the other protocols forward; the shortened count makes XSetWMProtocols
        // replace the list without WM_TAKE_FOCUS.
        Atom* end = std::remove(protocols, protocols + count, take_focus);
        XSetWMProtocols(x.display, x.window, protocols, static_cast<int>(end - protocols));
        XFree(protocols);
    }
    // The transient hint is set only when the owner is itself an X11 window.
    if (X11Target o = x11_target(owner); o.window) XSetTransientForHint(x.display, x.window, o.window);
    XFlush(x.display);
}

void set_x11_class(SDL_Window* window, const std::string& app_id) {
    X11Target x = x11_target(window);
    if (!x.display) return;
    XClassHint* hint = XAllocClassHint();
    if (!hint) return;
    std::string name = app_id;  // XSetClassHint takes non-const strings
    hint->res_name = name.data();
    hint->res_class = name.data();
    XSetClassHint(x.display, x.window, hint);
    // XFree releases only the structure; the strings belong to the local copy, which lives until
    // the function returns.
    XFree(hint);
    XFlush(x.display);
}

// SDL drops SDL_SYSWMEVENT by default; enabling it passes the raw X events on.
void watch_x11_events() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

unsigned long x11_destroyed_window(const SDL_Event& event) {
    // Zero also when SDL gives no message, the message is not from X11, or the X event is of any
    // other type.
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg) return 0;
    const SDL_SysWMmsg& msg = *event.syswm.msg;
    if (msg.subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& x = msg.msg.x11.event;
    return x.type == DestroyNotify ? x.xdestroywindow.window : 0;
}

}  // namespace orvek::gui
