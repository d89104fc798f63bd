// Native handles of SDL windows.
#include "gui/native_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace orvek::gui {

std::optional<unsigned long> x11_window(SDL_Window* window) {
    if (!window) return std::nullopt;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version in the info before it fills the rest; if
    // it fails, there is no handle.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return std::nullopt;
#if defined(SDL_VIDEO_DRIVER_X11)
    // A window on X11 with a nonzero id gives it; without X11 support built in, or on another
    // subsystem, the answer is none.
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.window != 0) {
        return static_cast<unsigned long>(info.info.x11.window);
    }
#endif
    return std::nullopt;
}

}  // namespace orvek::gui
