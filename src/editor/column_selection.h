// The rectangular selection of an editor.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace orvek {

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct ColumnSelection {
    struct Grab {
        Point press;
        Point anchor;
        Point head;
        bool operator==(const Grab&) const = default;
    };

    // One byte range (start, end) into the document text per covered visual row, top to
    // bottom; an empty range is a caret.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    Point anchor;  // where the drag started, relative to the laid-out text's origin
    Point head;    // where the drag is now or ended
    std::optional<Grab> grab;  // while an existing caret column is dragged
    bool dragging = false;
    bool from_keys = false;
    bool operator==(const ColumnSelection&) const = default;
};

}  // namespace orvek
