// Drawing the search dialog "Suche/ersetze" and its results window "Suchergebnisse" with
// Dear ImGui inside the editor window's frame.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "gui/accessible_item.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "search/dialog.h"

namespace orvek::search {
namespace {

const ImVec4 ERROR_COLOR{1.0f, 0.42f, 0.42f, 1.0f};

// "{text}###{text}-{viewport}": shows `text` and gives every editor window its own id.
std::string window_id(const char* text, std::uint64_t viewport) { return gui::window_label(text, text, viewport); }

// A hidden label for a field: its id hashes the text and the viewport.
std::string field_id(const char* text, std::uint64_t viewport) { return gui::hidden_label(text, viewport); }

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// A button whose label is drawn as it stands (ImGui would hide what follows "##" in a
// line of the document). True when clicked.
bool text_button(const char* id, const std::string& label, ImVec2 size) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, size);
    ImU32 fill = ImGui::GetColorU32(ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                                    : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                             : ImGuiCol_Button);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 end(pos.x + size.x, pos.y + size.y);
    draw->AddRectFilled(pos, end, fill, ImGui::GetStyle().FrameRounding);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec4 clip(pos.x, pos.y, end.x - style.FramePadding.x, end.y);
    ImVec2 text_pos(pos.x + style.FramePadding.x, pos.y + (size.y - ImGui::GetFontSize()) * 0.5f);
    draw->AddText(nullptr, 0.0f, text_pos, ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                  label.data() + label.size(), 0.0f, &clip);
    return clicked;
}

// A heading of column width × row height.
void heading(const char* text, ImVec2 size) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImVec2 text_pos(pos.x + ImGui::GetStyle().FramePadding.x, pos.y + (size.y - ImGui::GetFontSize()) * 0.5f);
    ImGui::RenderText(text_pos, text);
}

// A check box that also tells the accessibility tree what it is. True when toggled.
bool check_box(const char* label, bool& value) {
    bool toggled = ImGui::Checkbox(label, &value);
    gui::accessible_item(gui::AccessibleRole::CheckBox, label, value);
    return toggled;
}

struct Content {
    bool close = false;  // Escape
    Outcome outcome = outcome::Keep{};
};

void draw_count_and_button(Dialog& dialog, Content& out) {
    if (!dialog.result) {
        ImGui::PushStyleColor(ImGuiCol_Text, ERROR_COLOR);
        ImGui::TextWrapped("%s", dialog.result.error().c_str());
        ImGui::PopStyleColor();
        return;
    }
    if (dialog.searching()) {
        ImGui::TextUnformatted("Suche läuft …");
    } else {
        ImGui::Text("Fundstellen: %zu", dialog.result->size());
    }
    ImGui::BeginDisabled(dialog.searching() || dialog.result->empty());
    bool clicked = ImGui::Button("Alle ersetzen");
    gui::accessible_item(gui::AccessibleRole::PushButton, "Alle ersetzen");
    ImGui::EndDisabled();
    if (clicked) {
        if (auto replace = dialog.replace_all()) out.outcome = std::move(*replace);
    }
}

Content draw_dialog(Dialog& dialog, DialogContext& context) {
    Content out;
    if (dialog.replaced_all) {
        ImGui::Text("Fundstellen: %zu", dialog.result ? dialog.result->size() : 0);
        check_box("Originalstellen anzeigen", dialog.show_found);
        check_box("Ersetzte Stellen anzeigen", dialog.show_replaced);
        if (ImGui::Button("Schließen")) out.outcome = outcome::CloseDialog{};
        gui::accessible_item(gui::AccessibleRole::PushButton, "Schließen");
        return out;
    }
    ImGui::TextUnformatted(dialog.in_block ? "Suchbereich: markierter Block" : "Suchbereich: gesamtes Dokument");
    ImGui::TextUnformatted("Suchen");
    const gui::NodeId query_label = gui::accessible_label("Suchen");
    // Not in the frame the window appears in: it is measured then, and a focus request
    // made in it is dropped.
    if (dialog.focus_query && !ImGui::IsWindowAppearing()) {
        // A field of an earlier dialog may still be active with its own copy of the text.
        ImGui::ClearActiveID();
        ImGui::SetKeyboardFocusHere();
        dialog.focus_query = false;
        // The text area gives up the keyboard, or typing would reach both.
        if (context.text_area) context.text_area->focused = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    bool changed = ImGui::InputText(field_id("search-query", context.viewport).c_str(), &dialog.query);
    gui::accessible_item(gui::AccessibleRole::Entry, "Suchen", false, query_label);
    ImGui::TextUnformatted("Ersetzen durch");
    const gui::NodeId replacement_label = gui::accessible_label("Ersetzen durch");
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string before = dialog.replace_with;
    // Enter in the replacement field does what "Alle ersetzen" does.
    bool enter = ImGui::InputText(field_id("search-replacement", context.viewport).c_str(), &dialog.replace_with,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    gui::accessible_item(gui::AccessibleRole::Entry, "Ersetzen durch", false, replacement_label);
    changed |= dialog.replace_with != before;
    changed |= check_box("Regulärer Ausdruck", dialog.regular_expression);
    if (dialog.regular_expression) {
        ImGui::TextWrapped("Gruppen im Ersatz: $1 oder ${name}. Ein wörtliches Dollarzeichen: $$.");
    }
    changed |= check_box("Groß-/Klein unterscheiden", dialog.case_sensitive);
    if (changed) {
        dialog.run_search(context.wake);
    } else {
        dialog.poll();
    }
    check_box("Originalstellen anzeigen", dialog.show_found);
    check_box("Ersetzte Stellen anzeigen", dialog.show_replaced);
    draw_count_and_button(dialog, out);
    if (enter && std::holds_alternative<outcome::Keep>(out.outcome)) {
        if (auto replace = dialog.replace_all()) out.outcome = std::move(*replace);
    }
    return out;
}

// The line list; sets a jump when a line is clicked (the old column first).
void draw_lines(Dialog& dialog, DialogContext& context, Outcome& outcome) {
    const PreviewIndex& lines = dialog.lines;
    bool old_column = dialog.show_found;
    bool new_column = dialog.show_replaced;
    int columns = (old_column ? 1 : 0) + (new_column ? 1 : 0);
    float column_width = std::max((ImGui::GetContentRegionAvail().x - 20.0f) / static_cast<float>(columns), 20.0f);
    float row_height = ImGui::GetFrameHeight();
    ImVec2 cell(column_width, row_height);
    if (old_column) {
        heading("Originalstellen", cell);
        if (new_column) ImGui::SameLine();
    }
    if (new_column) heading(dialog.replaced_all ? "Ersetzte Stellen" : "Vorschau der Ersetzungen", cell);

    std::size_t count = old_column && new_column ? lines.rows.size()
                        : old_column            ? lines.old_lines.size()
                                                : lines.new_lines.size();
    if (count == 0) {
        ImGui::TextUnformatted("Keine Fundstellen");
        return;
    }
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    float list_height = std::min(static_cast<float>(count) * (row_height + spacing),
                                 std::max(context.content.height * 0.65f, 40.0f));
    ImGui::BeginChild("##lines", ImVec2(0, list_height));
    std::optional<std::size_t> jump;
    // Only the rows on screen build their labels.
    auto cell_button = [&](Side side, std::size_t index, int id) {
        if (index == NO_LINE) {
            ImGui::Dummy(cell);
            return;
        }
        const LineRef& line = side == Side::Old ? lines.old_lines[index] : lines.new_lines[index];
        ImGui::PushID(id);
        bool clicked = text_button("##line", dialog.line_label(side, index), cell);
        ImGui::PopID();
        if (clicked && !jump) jump = dialog.replaced_all ? line.new_start : line.old_start;
    };
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count), row_height + spacing);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            auto index = static_cast<std::size_t>(i);
            std::size_t old_line = NO_LINE;
            std::size_t new_line = NO_LINE;
            if (old_column && new_column) {
                old_line = lines.rows[index].old_index;
                new_line = lines.rows[index].new_index;
            } else if (old_column) {
                old_line = index;
            } else {
                new_line = index;
            }
            if (old_column) {
                cell_button(Side::Old, old_line, i * 2);
                if (new_column) ImGui::SameLine();
            }
            if (new_column) cell_button(Side::New, new_line, i * 2 + 1);
        }
    }
    ImGui::EndChild();
    if (jump) outcome = outcome::JumpTo{*jump};
}

void draw_results(Dialog& dialog, DialogContext& context, Rect dialog_rect, Outcome& outcome) {
    Placement place = results_placement(dialog_rect, context.content);
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(place.width, 0), ImVec2(place.width, FLT_MAX));
    bool open = true;
    if (ImGui::Begin(window_id("Suchergebnisse", context.viewport).c_str(), &open,
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        draw_lines(dialog, context, outcome);
        // The results belong to the dialog: Escape there closes it as in the dialog
        // itself. The results window takes the focus as it appears (after "Alle
        // ersetzen" too), so without this Escape would do nothing until a click.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && key_pressed(ImGuiKey_Escape))
            outcome = outcome::CloseDialog{};
    }
    ImGui::End();
    if (!open) {
        dialog.show_found = false;
        dialog.show_replaced = false;
    }
}

}  // namespace

Outcome Dialog::show(Dialog& dialog, DialogContext& context) {
    const Rect& area = context.content;
    ImGui::SetNextWindowPos(ImVec2(area.x + 12.0f, area.y + 48.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(dialog_width(area.width), 0.0f), ImGuiCond_Always);
    bool open = true;
    bool drawn = ImGui::Begin(window_id("Suche/ersetze", context.viewport).c_str(), &open,
                              ImGuiWindowFlags_NoSavedSettings);
    Content content;
    Rect dialog_rect;
    if (drawn) {
        gui::AccessibleGroup group("search dialog", gui::AccessibleRole::Dialog, "Suche/ersetze");
        content = draw_dialog(dialog, context);
        bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        if (focused && key_pressed(ImGuiKey_Escape)) open = false;
        ImVec2 pos = ImGui::GetWindowPos();
        ImVec2 size = ImGui::GetWindowSize();
        dialog_rect = Rect{pos.x, pos.y, size.x, size.y};
    }
    ImGui::End();
    if (!open) return outcome::CloseDialog{};
    if (!drawn || !std::holds_alternative<outcome::Keep>(content.outcome)) return std::move(content.outcome);
    Outcome outcome = outcome::Keep{};
    if (dialog.show_found || dialog.show_replaced) draw_results(dialog, context, dialog_rect, outcome);
    return outcome;
}

}  // namespace orvek::search
