// A window's last frame, kept in a framebuffer object of its own that survives the swap
// (the window's back buffer does not: after a swap its contents are undefined unless
// the driver says otherwise, and Xvfb's software GL does not). A new frame draws only
// its damaged rectangles into the kept one, then the whole is copied into the window.
#pragma once

#include <imgui.h>

#include "gui/frame_damage.h"

namespace orvek::gui {

class KeptFrame {
public:
    KeptFrame() = default;
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;

    enum class Result {
        SWAP,         // drawn and copied whole into the window's back buffer: swap it
        PRESENTED,    // drawn, and what changed copied into the window: nothing to swap
        UNCHANGED,    // nothing to draw: the window shows the frame already
        UNAVAILABLE,  // no framebuffer object (no OpenGL 3): draw into the window itself
    };
    // Draws `data` (everything, or only `damage`'s rectangles) into the kept frame of
    // `width` x `height` pixels and shows it in the window whose OpenGL context is
    // current: with GLX_MESA_copy_sub_buffer only the rectangles are copied to the window,
    // else the whole frame goes to the back buffer, to be swapped. A new size draws
    // everything. ORVEK_DRAW=full draws every frame whole, ORVEK_DRAW=swap always swaps.
    Result draw(ImDrawData* data, const Damage& damage, int width, int height);
    // Frees the framebuffer object; the context that made it must be current.
    void release();
    // Triangles drawn by the last partial frame (for measurements and tests).
    std::size_t last_triangles() const { return damaged_.kept_triangles(); }

private:
    bool ensure(int width, int height);

    unsigned framebuffer_ = 0, color_ = 0;  // OpenGL names, 0 when none
    int width_ = 0, height_ = 0;                          // pixels
    bool failed_ = false;  // could not be made: the window is drawn directly
    DamagedDrawData damaged_;
};

}  // namespace orvek::gui
