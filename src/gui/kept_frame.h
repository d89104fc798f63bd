// A window's last frame, kept in a framebuffer object of its own that survives the swap
// (the window's back buffer does not: after a swap its contents are undefined unless
// the driver says otherwise, and Xvfb's software GL does not). A new frame draws only
// its damaged rectangles into the kept one, and only those go to the window (or, where
// its pixels cannot be put directly, the whole frame is copied and swapped).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "gui/frame_damage.h"
#include "gui/x11_host.h"

struct SDL_Window;

namespace orvek::gui {

class KeptFrame {
public:
    KeptFrame() = default;
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;

    enum class Result {
        SWAP,         // drawn and copied whole into the window's back buffer: swap it
        PRESENTED,    // drawn, and what changed put into the window: nothing to swap
        UNCHANGED,    // nothing to draw: the window shows the frame already
        UNAVAILABLE,  // no framebuffer object (no OpenGL 3): draw into the window itself
    };
    // Draws `data` (everything, or only `damage`'s rectangles) into the kept frame of
    // `width` x `height` pixels and shows it in `window`, whose OpenGL context is
    // current: a frame puts only its rectangles (all, when drawn whole) into the X window;
    // where the window's pixels are not plain 32-bit words it goes whole to the back
    // buffer, to be swapped. A new size or window draws everything.
    // ORVEK_DRAW=full draws every frame whole, ORVEK_DRAW=swap always swaps.
    Result draw(SDL_Window* window, ImDrawData* data, const Damage& damage, int width, int height);
    // Frees the framebuffer object; the context that made it must be current.
    void release();
    // Triangles drawn by the last partial frame (for measurements and tests).
    std::size_t last_triangles() const { return damaged_.kept_triangles(); }

private:
    bool ensure(int width, int height);

    unsigned framebuffer_ = 0, color_ = 0;  // OpenGL names, 0 when none
    int width_ = 0, height_ = 0;                          // pixels
    bool failed_ = false;  // could not be made: the window is drawn directly
    SDL_Window* window_ = nullptr;  // the window the pixels went to last
    X11Pixels pixels_;              // where partial frames go; none: swap whole frames
    std::vector<std::uint32_t> read_, rows_;  // a rectangle read back, and turned over
    DamagedDrawData damaged_;
};

}  // namespace orvek::gui
