// Which pixels of a window a new frame changes: the draw data is cut into its triangles
// (three vertices, the texture and the clip rectangle: all that decides the pixels they
// cover), the triangles of the frame presented before and of the new one are matched in
// order, and what is left unmatched on either side is damage. A pixel outside every
// damaged rectangle is covered by the same triangles in the same order in both frames,
// so it keeps its colour; the rectangles alone are drawn again.
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace orvek::gui {

// A rectangle of framebuffer pixels, from the top left, x1 and y1 excluded.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What must be drawn again: everything, or the pixels inside `rects` (a few rectangles
// that do not overlap, rounded outwards and padded for anti-aliased edges).
struct Damage {
    bool full = true;
    std::vector<PixelRect> rects;
};

// The framebuffer ImGui's OpenGL back end draws `data` into (its display size times the
// framebuffer scale, cut to whole pixels).
PixelRect framebuffer_of(const ImDrawData& data);

class FrameDamage {
public:
    // The damage of `data` against the frame given last (everything for the first frame,
    // after forget(), when the display's place, size or scale changed, or when a draw
    // callback draws what the draw data does not show); `data` is kept as the last frame.
    Damage update(const ImDrawData* data);
    // The window's pixels are gone: the next frame is damaged everywhere.
    void forget() { kept_ = false; }

    struct Triangle {
        std::uint64_t key = 0;  // hash of its vertices, texture and clip rectangle
        PixelRect bounds;       // the pixels it may touch (clipped), rounded outwards
    };

private:
    std::vector<Triangle> last_, next_;
    ImVec2 display_pos_{}, display_size_{}, scale_{};
    bool kept_ = false;
    // Reused by the matching: an open-addressed table from key to the first triangle
    // of the last frame with it, and the next one with the same key.
    std::vector<std::uint64_t> table_keys_;
    std::vector<std::int32_t> table_first_, same_next_;
};

// The triangles of `data`, in drawing order, with their keys and pixel bounds.
void collect_triangles(const ImDrawData& data, std::vector<FrameDamage::Triangle>& out);

// The scissor rectangle ImGui's OpenGL back end sets for a clip rectangle of `data`, in
// OpenGL's window coordinates (from the bottom left), with the back end's own arithmetic.
PixelRect backend_scissor(const ImDrawData& data, const ImVec4& clip);
// A clip rectangle more than a million pixels off, or not a number, whose scissor the
// back end's conversion to int leaves undefined.
bool clip_is_far(const ImDrawData& data, const ImVec4& clip);

// A copy of draw data that draws only the pixels inside `rects` (OpenGL window
// coordinates, from the bottom left): for each rectangle, each command again with its
// clip rectangle cut so that the back end's scissor is exactly its own scissor within
// the rectangle, and with only the triangles that touch it. Rectangles apart from each
// other are drawn one after the other; in each, the triangles keep their order.
class DamagedDrawData {
public:
    DamagedDrawData() = default;
    DamagedDrawData(const DamagedDrawData&) = delete;
    DamagedDrawData& operator=(const DamagedDrawData&) = delete;
    ~DamagedDrawData();

    // Rebuilds the copy; the result lives until the next call. Null when a clip rectangle
    // cannot be cut exactly in floating point (then draw everything).
    ImDrawData* build(const ImDrawData& data, const std::vector<PixelRect>& rects);
    // Triangles drawn by the last build (one drawn in two rectangles counts twice).
    std::size_t kept_triangles() const { return kept_; }

private:
    struct Kept {
        int list, command;
        unsigned first_index;
        PixelRect bounds;  // from the top left
    };
    std::vector<ImDrawList*> lists_;  // owned, one per list of the draw data
    std::vector<Kept> touching_;      // reused
    ImDrawData data_;
    std::size_t kept_ = 0;
};

}  // namespace orvek::gui
