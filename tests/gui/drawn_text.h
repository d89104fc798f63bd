// Reads back the text that ImGui windows drew in the current frame from their draw
// lists: every glyph quad of the UI font is mapped back to its character, glyphs are
// grouped into lines by baseline and separated by spaces where the gap asks for them.
// For tests that check what a window shows, including text drawn without widgets.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::gui::testing {

namespace detail {

inline void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Placed {
    float x;
    float right;
    unsigned codepoint;
};

// The glyphs of the UI font drawn so far in this frame by the windows whose root
// window's name contains `name`, by line top (rounded), each line left to right.
struct DrawnLines {
    std::map<long, std::vector<Placed>> lines;
    float space = 0;        // the width of a space
    float line_height = 0;  // the font's size
};

inline DrawnLines drawn_lines(std::string_view name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImFont* font = ImGui::GetFont();
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& glyph : font->Glyphs) {
        if (glyph.Visible) by_uv[{glyph.U0, glyph.V0}] = &glyph;
    }
    DrawnLines out;
    for (ImGuiWindow* window : g.Windows) {
        if (!window->Active || window->Hidden) continue;
        if (!name.empty() && std::string_view(window->RootWindow->Name).find(name) == std::string_view::npos) continue;
        const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto found = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (found == by_uv.end()) continue;
            const ImFontGlyph& glyph = *found->second;
            if (v[i + 1].uv.x != glyph.U1 || v[i + 2].uv.y != glyph.V1) continue;
            float scale = (v[i + 1].pos.x - v[i].pos.x) / std::max(glyph.X1 - glyph.X0, 0.001f);
            float pen = v[i].pos.x - glyph.X0 * scale;
            float top = v[i].pos.y - glyph.Y0 * scale;
            out.lines[std::lround(top)].push_back({pen, pen + glyph.AdvanceX * scale, glyph.Codepoint});
            i += 3;
        }
    }
    for (auto& [top, glyphs] : out.lines) {
        std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    }
    out.space = font->FindGlyph(' ')->AdvanceX;
    out.line_height = ImGui::GetFontSize();
    return out;
}

// One line's text, with spaces where the gaps ask for them; `glyph_of`, when given,
// receives the index of the glyph each byte belongs to.
inline std::string line_text(const std::vector<Placed>& glyphs, float space, std::vector<std::size_t>* glyph_of) {
    std::string out;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        if (k > 0) {
            long gap = std::lround((glyphs[k].x - glyphs[k - 1].right) / space);
            out.append(static_cast<std::size_t>(std::clamp(gap, 0L, 8L)), ' ');
            if (glyph_of) glyph_of->resize(out.size(), k);
        }
        append_utf8(out, glyphs[k].codepoint);
        if (glyph_of) glyph_of->resize(out.size(), k);
    }
    return out;
}

}  // namespace detail

// The text drawn so far in this frame by the windows whose root window's name contains
// `name` (all windows for an empty name), lines joined by line feeds, top to bottom.
// Call inside the frame, after the windows have been drawn (or after the frame, with
// the window's context current: the draw lists stay until the next frame).
inline std::string drawn_text(std::string_view name = {}) {
    detail::DrawnLines drawn = detail::drawn_lines(name);
    std::string out;
    for (const auto& [top, glyphs] : drawn.lines) {
        if (!out.empty()) out += '\n';
        out += detail::line_text(glyphs, drawn.space, nullptr);
    }
    return out;
}

// The middle of where `text` was drawn on one line, in the window's points: where a
// person clicks a button with that label. None when it was not drawn.
inline std::optional<ImVec2> drawn_text_center(std::string_view text, std::string_view name = {}) {
    if (text.empty()) return std::nullopt;
    detail::DrawnLines drawn = detail::drawn_lines(name);
    for (const auto& [top, glyphs] : drawn.lines) {
        std::vector<std::size_t> glyph_of;
        std::string line = detail::line_text(glyphs, drawn.space, &glyph_of);
        std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        const detail::Placed& first = glyphs[glyph_of[at]];
        const detail::Placed& last = glyphs[glyph_of[at + text.size() - 1]];
        return ImVec2((first.x + last.right) / 2, static_cast<float>(top) + drawn.line_height / 2);
    }
    return std::nullopt;
}

}  // namespace orvek::gui::testing
