// The layout dialog drawn as an ImGui modal.
#include "layout/layout_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "gui/accessible_item.h"
#include "gui/frame.h"

namespace orvek {
namespace {

// The lower bound on the modal's content width. The window's minimum adds the horizontal padding
// on both sides.
constexpr float MIN_CONTENT_WIDTH = 260.0f;

// A radio button that tells the accessibility tree what it is. True when chosen.
bool radio(const char* label, bool active) {
    // ImGui::RadioButton reports a press, not the current state, so callers set the value only
    // when it returns true.
    bool chosen = ImGui::RadioButton(label, active);
    gui::accessible_item(gui::AccessibleRole::RadioButton, label, active);
    return chosen;
}

void heading(const char* text) {
    ImGui::TextUnformatted(text);
    gui::accessible_label(text);
}

// A slider named by its label with its value, as a screen reader reads it.
void slider(const char* label, float& value, float min, float max) {
    ImGui::SliderFloat(label, &value, min, max, "%.1f");
    char named[64];
    // Gives e.g. "Schriftgröße 14.0", the same one-decimal value the slider shows. Text longer
    // than 63 bytes is cut.
    std::snprintf(named, sizeof named, "%s %.1f", label, static_cast<double>(value));
    gui::accessible_item(gui::AccessibleRole::Slider, named);
}

void font_page(Layout& layout) {
    heading("Schriftart");
    if (radio("Proportional", !layout.monospace)) layout.monospace = false;
    if (radio("Feste Zeichenbreite", layout.monospace)) layout.monospace = true;
    // The font size stays between 8 and 48 points, the same bounds page_keys clamps to.
    slider("Schriftgröße", layout.font_size, 8.0f, 48.0f);
}

void line_spacing_page(Layout& layout) {
    heading("Zeilenabstand");
    // The lower bound is the current font size, so the slider cannot set a line height below it.
    slider("Zeilenhöhe", layout.line_height, layout.font_size, 80.0f);
}

void alignment_page(Layout& layout) {
    heading("Ausrichtung");
    if (radio("Linksbündig", layout.alignment == Alignment::Min)) layout.alignment = Alignment::Min;
    if (radio("Zentriert", layout.alignment == Alignment::Center)) layout.alignment = Alignment::Center;
    if (radio("Rechtsbündig", layout.alignment == Alignment::Max)) layout.alignment = Alignment::Max;
}

// Repeat is on, so a held arrow key keeps stepping.
bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// Keys as in any dialog: Up and Down choose among the radio buttons, Left and Right move
// the slider by one point.
void page_keys(Layout& layout, LayoutDialog page) {
    // Down gives +1, Up gives -1, and both or neither give 0. nudge works the same way for Right
    // and Left.
    int step = (pressed(ImGuiKey_DownArrow) ? 1 : 0) - (pressed(ImGuiKey_UpArrow) ? 1 : 0);
    float nudge = (pressed(ImGuiKey_RightArrow) ? 1.0f : 0.0f) - (pressed(ImGuiKey_LeftArrow) ? 1.0f : 0.0f);
    switch (page) {
    case LayoutDialog::Font:
        // Down selects the second radio button (fixed width) and Up the first (proportional).
        if (step != 0) layout.monospace = step > 0;
        if (nudge != 0) layout.font_size = std::clamp(layout.font_size + nudge, 8.0f, 48.0f);
        return;
    case LayoutDialog::LineSpacing:
        if (nudge != 0) layout.line_height = std::clamp(layout.line_height + nudge, layout.font_size, 80.0f);
        return;
    case LayoutDialog::Alignment: {
        // This relies on Min, Center and Max having the values 0, 1 and 2 in declaration order.
        // The clamp stops at the ends, so Max plus Down stays Max.
        int a = std::clamp(static_cast<int>(layout.alignment) + step, 0, 2);
        if (step != 0) layout.alignment = static_cast<Alignment>(a);
        return;
    }
    }
}

}  // namespace

// Called every frame after the page is drawn, so raising the font size to 30 lifts a 20-point line
// height to 30.
void keep_line_height(Layout& layout) { layout.line_height = std::max(layout.line_height, layout.font_size); }

void reset_page(Layout& layout, LayoutDialog page) {
    switch (page) {
    case LayoutDialog::Font:
        // The line height follows in the next frame through keep_line_height.
        layout.monospace = true;
        layout.font_size = 14.0f;
        return;
    case LayoutDialog::LineSpacing:
        // Restores the default of 20, but never below the font size: with 24-point type it gives
        // 24.
        layout.line_height = std::max(layout.font_size, 20.0f);
        return;
    case LayoutDialog::Alignment:
        layout.alignment = Alignment::Min;
        return;
    }
}

// Edits go straight into layout each frame, so closing keeps them. The result is true in the frame
// the dialog closes.
bool layout_dialog(Layout& layout, std::uint64_t viewport, LayoutDialog page) {
    const std::string name = gui::window_label("Layout", "layout-dialog", viewport);
    // The popup is opened again on any call that finds it closed, so the caller only has to keep
    // calling. The label depends on viewport.
    if (!ImGui::IsPopupOpen(name.c_str())) ImGui::OpenPopup(name.c_str());
    ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(screen->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(MIN_CONTENT_WIDTH + 2 * ImGui::GetStyle().WindowPadding.x, 0),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopupModal(name.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
        return true;  // the modal is gone (closed by the toolkit)
    }
    gui::AccessibleGroup group("layout dialog", gui::AccessibleRole::Dialog, "Layout");
    // Keys are applied before the widgets are drawn, so the page shows the new values in the same
    // frame.
    page_keys(layout, page);
    switch (page) {
    case LayoutDialog::Font:
        font_page(layout);
        break;
    case LayoutDialog::LineSpacing:
        line_spacing_page(layout);
        break;
    case LayoutDialog::Alignment:
        alignment_page(layout);
        break;
    }
    keep_line_height(layout);
    ImGui::Dummy(ImVec2(0, 6.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6.0f));
    if (ImGui::Button("Standard")) reset_page(layout, page);
    gui::accessible_item(gui::AccessibleRole::PushButton, "Standard");
    ImGui::SameLine();
    bool close = ImGui::Button("Fertig");
    gui::accessible_item(gui::AccessibleRole::PushButton, "Fertig");
    // The modal's own close requests: Escape, or a press on the shaded backdrop.
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
    // Repeat is off here, so a held key closes the dialog only once.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) close = true;  // "Fertig"
    // A click closes the dialog only when neither the modal nor its child windows are hovered and
    // the mouse is outside the window's rectangle.
    if (io.MouseClicked[0] && !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        ImVec2 pos = ImGui::GetWindowPos();
        ImVec2 size = ImGui::GetWindowSize();
        ImRect inside(pos, ImVec2(pos.x + size.x, pos.y + size.y));
        if (!inside.Contains(io.MousePos)) close = true;
    }
    // This call must come before EndPopup, inside the popup's Begin/End pair.
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return close;
}

}  // namespace orvek
