// Placement of native windows on the screen.
#include "gui/window_placement.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace orvek::gui {

namespace {

// `rect` moved into `area`, shrunk to the area's size when larger.
WindowRect clamp_into(WindowRect rect, const WindowRect& area) {
    // The size is shrunk first so that the clamp's lower bound never exceeds its upper bound; a
    // 400 px wide window at x 1800 in an area 0..1920 ends at x 1520.
    rect.width = std::min(rect.width, area.width);
    rect.height = std::min(rect.height, area.height);
    rect.x = std::clamp(rect.x, area.x, area.x + area.width - rect.width);
    rect.y = std::clamp(rect.y, area.y, area.y + area.height - rect.height);
    return rect;
}

// Edges are summed in 64 bits so that x + width cannot overflow int; a zero or negative extent on
// either axis gives 0.
std::int64_t overlap(const WindowRect& a, const WindowRect& b) {
    std::int64_t w = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
                     std::max(a.x, b.x);
    std::int64_t h = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
                     std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Touching edges count as inside: a window exactly the size of the area is inside it.
bool inside(const WindowRect& rect, const WindowRect& area) {
    return rect.x >= area.x && rect.y >= area.y &&
           std::int64_t{rect.x} + rect.width <= std::int64_t{area.x} + area.width &&
           std::int64_t{rect.y} + rect.height <= std::int64_t{area.y} + area.height;
}

}  // namespace

WindowRect cascade_after(const WindowRect& previous, int width, int height,
                         const WindowRect& area, int step) {
    // With previous at (100, 100) and step 30 the new corner is (130, 130); if that crosses the
    // area's edge the cascade restarts at the area's corner, and the clamp shrinks a window larger
    // than the area.
    WindowRect next{previous.x + step, previous.y + step, width, height};
    if (!inside(next, area)) next = WindowRect{area.x, area.y, width, height};
    return clamp_into(next, area);
}

WindowRect beside(const WindowRect& owner, int width, int height, const WindowRect& area, int gap, int clear_right) {
    WindowRect out{0, owner.y, width, height};
    const int right = area.x + area.width;
    const int bottom = area.y + area.height;
    auto fit_vertically = [&](WindowRect r) {
        // The min is applied before the max, so when the window is taller than the area its top is
        // at the area's top.
        r.y = std::max(area.y, std::min(r.y, bottom - height));
        return r;
    };
    auto fit_horizontally = [&](WindowRect r) {
        r.x = std::max(area.x, std::min(r.x, right - width));
        return r;
    };
    // Owner {100, 0, 800, 600}, gap 10, width 300, area right edge 1920: 100 + 800 + 10 + 300 =
    // 1210 fits, so x is 910.
    if (owner.x + owner.width + gap + width <= right) {
        out.x = owner.x + owner.width + gap;
        return fit_vertically(out);
    }
    if (owner.x - gap - width >= area.x) {
        out.x = owner.x - gap - width;
        return fit_vertically(out);
    }
    // Below or above it, at its right edge.
    out.x = owner.x + owner.width - width;
    if (owner.y + owner.height + gap + height <= bottom) {
        out.y = owner.y + owner.height + gap;
        return fit_horizontally(out);
    }
    if (owner.y - gap - height >= area.y) {
        out.y = owner.y - gap - height;
        return fit_horizontally(out);
    }
    // Over the owner at the bottom, where it covers the least of it and never its
    // scroll bar (unless nothing else is possible): at either edge of the screen or of
    // the owner.
    const WindowRect scroll_bar{owner.x + owner.width - clear_right, owner.y, clear_right, owner.height};
    std::optional<WindowRect> best;
    std::int64_t best_cost = 0;
    // Where the cost is the same, the right side first: there the lines end.
    for (int x : {owner.x + owner.width - clear_right - width, right - width, area.x, owner.x}) {
        for (int y : {bottom - height, owner.y + owner.height - height}) {
            WindowRect candidate = fit_vertically(fit_horizontally(WindowRect{x, y, width, height}));
            // Covering the scroll bar costs more than covering all of the owner.
            std::int64_t cost = overlap(candidate, owner) +
                                (overlap(candidate, scroll_bar) > 0 ? std::int64_t{owner.width} * owner.height + 1 : 0);
            if (!best || cost < best_cost) {
                best = candidate;
                best_cost = cost;
            }
        }
    }
    // best is always set, since the loops run eight times.
    return *best;
}

WindowRect keep_on_screen(const WindowRect& rect, std::span<const WindowRect> areas) {
    if (areas.empty()) return rect;
    const WindowRect* best = &areas.front();
    // Starting at -1 makes the first area win when the rectangle overlaps none of them.
    std::int64_t best_overlap = -1;
    for (const WindowRect& area : areas) {
        // An area that fully contains the rectangle ends the search at once, before any overlap is
        // weighed.
        if (inside(rect, area)) return rect;
        std::int64_t o = overlap(rect, area);
        if (o > best_overlap) {
            best_overlap = o;
            best = &area;
        }
    }
    return clamp_into(rect, *best);
}

std::string encode_window_rect(const WindowRect& rect) {
    return "(x:" + std::to_string(rect.x) + ",y:" + std::to_string(rect.y) +
           ",width:" + std::to_string(rect.width) + ",height:" + std::to_string(rect.height) + ")";
}

std::optional<WindowRect> decode_window_rect(std::string_view text) {
    WindowRect rect;
    const std::pair<std::string_view, int*> fields[] = {
        {"(x:", &rect.x}, {",y:", &rect.y}, {",width:", &rect.width}, {",height:", &rect.height}};
    for (const auto& [label, value] : fields) {
        if (!text.starts_with(label)) return std::nullopt;
        text.remove_prefix(label.size());
        // from_chars accepts a leading '-', so negative positions on a screen left of or above the
        // primary one are decoded; blanks and '+' are refused.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
        if (error != std::errc{}) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    // Any text after the closing parenthesis is refused, as is a zero or negative size.
    if (text != ")" || rect.width < 1 || rect.height < 1) return std::nullopt;
    return rect;
}

}  // namespace orvek::gui
