// The character palette's window and grid.
#include "app/palette_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "document/character_table.h"
#include "document/unicode.h"
#include "gui/accessible_item.h"
#include "gui/text_draw.h"
#include "gui/text_system.h"

namespace orvek {
namespace {

constexpr float BUTTON_WIDTH = 35.2f;   // points
constexpr float BUTTON_HEIGHT = 38.4f;  // points
constexpr float SPACING = 2.0f;         // between buttons, both ways
constexpr float LABEL_SIZE = 25.6f;     // text size of the characters, points
constexpr float ROW_HEIGHT = BUTTON_HEIGHT + SPACING;
constexpr float TITLE_HEIGHT = 22.0f;   // per category title, and once for the margins

std::size_t character_count(std::string_view characters) {
    return static_cast<std::size_t>(std::count_if(characters.begin(), characters.end(), [](char c) {
        return unicode::is_char_start(static_cast<unsigned char>(c));
    }));
}

// The Unicode name of a character ("LATIN SMALL LETTER A WITH DIAERESIS"), as a screen
// reader says a button that shows only the character; looked up once per character.
const std::string& unicode_name(char32_t c) {
    static std::unordered_map<char32_t, std::string> names;
    auto [it, fresh] = names.try_emplace(c);
    if (fresh) {
        char buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
        if (U_SUCCESS(status) && n > 0) it->second.assign(buffer, static_cast<std::size_t>(n));
        if (it->second.empty()) {
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
            it->second = buffer;
        }
    }
    return it->second;
}

// A character chosen through its accessible action, taken by the next frame's grid.
std::optional<char32_t> asked_character;

// One character's button: borderless and transparent until hovered; the label drawn
// by our text system so that combining marks sit on their dotted circle.
bool character_button(char32_t c, gui::TextSystem* text) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size(BUTTON_WIDTH, BUTTON_HEIGHT);
    bool clicked = ImGui::InvisibleButton("##c", size, ImGuiButtonFlags_MouseButtonLeft);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 end(pos.x + size.x, pos.y + size.y);
    if (ImGui::IsItemHovered()) {
        ImU32 hover = ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered);
        draw->AddRectFilled(pos, end, ImGui::GetColorU32(ImGuiCol_Button));
        draw->AddRect(pos, end, hover, 0.0f, 0, 1.0f);
    }
    if (text && text->atlas()) {
        gui::TextFormat format;
        format.size = LABEL_SIZE;
        format.color = ImGui::GetColorU32(ImGuiCol_Text);
        gui::draw_in_cell(draw, pos, end, character_label(c), format, *text);
    }
    return clicked;
}

// The group's categories with their titles and rows of `columns` buttons.
std::optional<char32_t> draw_grid(std::size_t group, std::size_t columns, gui::TextSystem* text) {
    std::optional<char32_t> chosen;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(SPACING, SPACING));
    int id = 0;
    for (const CharacterCategory& category : character_groups()[group].categories) {
        ImGui::TextUnformatted(category.title.data(), category.title.data() + category.title.size());
        gui::accessible_label(category.title);
        std::size_t in_row = 0;
        std::size_t at = 0;
        while (at < category.characters.size()) {
            char32_t c = unicode::decode(category.characters, at);
            if (in_row == columns) in_row = 0;
            if (in_row > 0) ImGui::SameLine(0.0f, SPACING);
            ImGui::PushID(id++);
            if (character_button(c, text) && !chosen) chosen = c;
            gui::NodeId node = gui::accessible_item(gui::AccessibleRole::PushButton, unicode_name(c));
            gui::accessible_action(node, [c] { asked_character = c; });
            ImGui::PopID();
            ++in_row;
        }
    }
    ImGui::PopStyleVar();
    if (!chosen && asked_character) chosen = asked_character;
    asked_character.reset();
    return chosen;
}

}  // namespace

PaletteSize palette_size(std::size_t group, float content_width, std::optional<float> monitor_height) {
    PaletteSize out;
    out.columns = static_cast<std::size_t>(palette_columns(content_width));
    std::size_t rows = 0;
    const CharacterGroup& g = character_groups()[group];
    for (const CharacterCategory& category : g.categories) {
        rows += (character_count(category.characters) + out.columns - 1) / out.columns;
    }
    out.height = static_cast<float>(rows) * ROW_HEIGHT + static_cast<float>(g.categories.size()) * TITLE_HEIGHT +
                 TITLE_HEIGHT;
    if (monitor_height) out.height = std::min(out.height, std::max(*monitor_height - 100.0f, 1.0f));
    out.width = std::max(static_cast<float>(out.columns) * (BUTTON_WIDTH + SPACING) + 32.0f, 350.0f);
    return out;
}

PaletteFrame show_palette_window(gui::Frame& frame, gui::ViewportId owner, std::size_t group, gui::TextSystem* text) {
    PaletteFrame out;
    out.close = frame.input(PALETTE_VIEWPORT).close_requested;
    std::optional<gui::Size> monitor = frame.monitor_size(owner);
    PaletteSize size = palette_size(group, frame.viewport_size(owner).width,
                                    monitor ? std::optional<float>(monitor->height) : std::nullopt);
    gui::ViewportOptions options;
    options.always_on_top = true;
    options.take_focus = false;
    options.follow_size = true;
    options.owner = owner;
    frame.show_viewport(PALETTE_VIEWPORT, "Zeichenpalette", {size.width, size.height}, options, [&] {
        ImGui::BeginChild("##palette", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
        ImGui::SetCursorPos(ImVec2(8.0f, 4.0f));
        ImGui::BeginGroup();
        out.chosen = draw_grid(group, size.columns, text);
        ImGui::EndGroup();
        ImGui::EndChild();
    });
    // The keyboard stays with (or goes back to) the owner, which stays below the palette.
    if (out.chosen) frame.focus(owner, /*raise=*/false);
    return out;
}

}  // namespace orvek
