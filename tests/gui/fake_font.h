// A measurable fake font for layout tests: every character is one glyph of a fixed
// width per point of size; combining marks have no advance and are pulled back over
// their base; the bold family is wider.
#pragma once

#include <vector>

#include "document/unicode.h"
#include "gui/text_layout.h"

namespace orvek::gui::testing {

class FakeFonts final : public FontSource {
public:
    static constexpr FontId REGULAR = 0;
    static constexpr FontId BOLD = 1;
    static constexpr float REGULAR_ADVANCE = 0.5f; // per point: 7 points at 14 points
    static constexpr float BOLD_ADVANCE = 0.6f;

    FontId font_for(const FontFamily& family, char32_t) override {
        return family.name().find("bold") != std::string::npos ? BOLD : REGULAR;
    }
    FontVMetrics metrics(FontId font) override {
        return font == BOLD ? FontVMetrics{0.9f, 0.25f} : FontVMetrics{0.8f, 0.2f};
    }
    void shape(FontId font, std::u32string_view paragraph, std::size_t start, std::size_t length, std::uint32_t,
               bool, std::vector<ShapeOutput>& out) override {
        float advance = font == BOLD ? BOLD_ADVANCE : REGULAR_ADVANCE;
        for (std::size_t i = start; i < start + length; ++i) {
            char32_t c = paragraph[i];
            auto cluster = static_cast<std::uint32_t>(i);
            if (unicode::is_combining_mark(c)) out.push_back({c, cluster, 0, -advance * 0.7f, 0});
            else if (c == U'\u200B') out.push_back({c, cluster, 0, 0, 0});
            else out.push_back({c, cluster, advance, 0, 0});
        }
        ++shape_calls;
    }
    int shape_calls = 0;
};

}  // namespace orvek::gui::testing
