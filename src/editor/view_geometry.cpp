// Editor view geometry: ruler, line count, cursor requests.
#include "editor/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/unicode.h"

namespace orvek {

std::vector<RulerTick> ruler_ticks(float left, float right, float column_width) {
    // Clamping the width to at least 1 keeps the division finite; e.g. left 10, right 45, width 10
    // gives span 35, three ticks, at x 15, 25 and 35.
    float w = std::max(column_width, 1.0f);
    float span = right - left;
    // An empty or reversed span yields no ticks, which also keeps the reserve count from going
    // negative.
    int n = span > 0 ? static_cast<int>(std::floor(span / w)) : 0;
    std::vector<RulerTick> ticks;
    ticks.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        float length = i % 10 == 0 ? 5.0f : i % 5 == 0 ? 3.5f : 2.0f;
        ticks.push_back(RulerTick{i, left + w * (static_cast<float>(i) - 0.5f), length, i % 10 == 0});
    }
    return ticks;
}

std::size_t line_count(std::string_view text) {
    std::size_t lines = 1;
    const char* p = text.data();
    const char* end = p + text.size();
    // Once the last feed is passed the search length can reach zero, and memchr then finds
    // nothing; an empty text counts as one line.
    while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(hit) + 1;
    }
    return lines;
}

std::size_t cursor_request_index(std::string_view text, std::size_t byte_offset) {
    if (byte_offset > text.size()) return 0;
    // A continuation byte at the offset means it splits a character; an offset equal to the size
    // counts every character.
    if (byte_offset < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[byte_offset])))
        return 0;
    return unicode::count_chars(text.substr(0, byte_offset));
}

}  // namespace orvek
