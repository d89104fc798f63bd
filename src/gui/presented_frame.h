// What a window shows: the draw data of the frame last presented in it, kept so that a
// frame that would look the same is neither rendered nor swapped. Software OpenGL (remote
// desktops, virtual machines, Xvfb) rasterises every glyph quad of a frame again, so a
// frame that changes nothing costs as much as one that changes everything.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/frame_damage.h"

namespace orvek::gui {

class PresentedFrame {
public:
    // True when `data`, drawn into a framebuffer of `width` x `height` pixels, would look
    // different from the frame kept (or none is kept); the new frame is then kept as the
    // one presented. Compares every draw list's vertices, indices and commands (clip
    // rectangles, textures, offsets, element counts, callbacks) and the display's place,
    // size and scale.
    bool differs(const ImDrawData* data, int width, int height);
    // After differs() said true: what the new frame changes against the one kept before.
    const Damage& damage() const { return damage_; }
    // The window's pixels are gone (shown again, exposed, resized): the next frame is
    // presented whatever it holds, and drawn everywhere.
    void forget() {
        kept_ = false;
        tracker_.forget();
    }
    // Frames presented in this window so far.
    std::uint64_t count() const { return count_; }

private:
    std::vector<unsigned char> last_;  // the presented frame, flattened
    std::vector<unsigned char> next_;  // the frame being compared (reused)
    bool kept_ = false;
    std::uint64_t count_ = 0;
    FrameDamage tracker_;  // the presented frame's triangles
    Damage damage_;
};

}  // namespace orvek::gui
