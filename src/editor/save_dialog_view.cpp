// The save modal: heading, format radio buttons and the row of buttons.
#include "editor/save_dialog_view.h"

#include <cfloat>
#include <string>
#include <variant>

#include "gui/accessible_item.h"

namespace orvek {

namespace {

constexpr const char* POPUP_ID = "##save-dialog";
constexpr float MIN_CONTENT_WIDTH = 280;  // points
constexpr float SEPARATOR_SPACING = 6;    // points, above and below together

ImRect last_item() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void spaced_separator() {
    ImGui::Dummy(ImVec2(0, SEPARATOR_SPACING / 2));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, SEPARATOR_SPACING / 2));
}

std::string radio_label(Format format) {
    return std::string(format.name()) + " (." + std::string(format.extension()) + ")";
}

// The parts the keyboard focus moves through with Tab, in this order: the formats (by
// their index in ALL_FORMATS), then the buttons. NO_FOCUS until the first Tab.
constexpr int NO_FOCUS = -1;
constexpr int SAVE_STOP = static_cast<int>(ALL_FORMATS.size());
constexpr int DISCARD_STOP = SAVE_STOP + 1;
constexpr int CANCEL_STOP = SAVE_STOP + 2;

// The stop after (`step` 1) or before (-1) `focus`, around at either end; "Verwerfen"
// only when closing.
int next_stop(int focus, int step, bool close) {
    constexpr int COUNT = CANCEL_STOP + 1;
    do focus = (focus + step + COUNT) % COUNT;
    while (focus == DISCARD_STOP && !close);
    return focus;
}

// A frame around the last item: it has the keyboard focus.
void draw_focus_frame(std::optional<ImRect>& focused) {
    ImRect rect = last_item();
    rect.Expand(2.0f);
    ImGui::GetWindowDrawList()->AddRect(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_NavHighlight),
                                        ImGui::GetStyle().FrameRounding, 0, 2.0f);
    focused = rect;
}

bool pressed_outside(const gui::WindowInput& input, const ImRect& box) {
    for (const gui::Event& event : input.events) {
        const auto* button = std::get_if<gui::PointerButtonEvent>(&event);
        if (button && button->pressed && !box.Contains(ImVec2(button->position.x, button->position.y)))
            return true;
    }
    return false;
}

}  // namespace

std::optional<SaveDecision> show_save_dialog(SaveDialog& dialog, gui::WindowInput& input, SaveDialogLayout* layout) {
    if (!ImGui::IsPopupOpen(POPUP_ID)) ImGui::OpenPopup(POPUP_ID);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(MIN_CONTENT_WIDTH + 2 * style.WindowPadding.x, 0),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopupModal(POPUP_ID, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
        return std::nullopt;

    SaveDialogLayout where;
    // The focus lives with the modal's window and starts afresh each time it opens.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID focus_key = ImGui::GetID("##keyboard-focus");
    if (ImGui::IsWindowAppearing()) storage->SetInt(focus_key, NO_FOCUS);
    int focus = storage->GetInt(focus_key, NO_FOCUS);
    auto frame_if = [&](int stop) {
        if (focus == stop) draw_focus_frame(where.focused);
    };
    gui::AccessibleGroup group("save dialog", gui::AccessibleRole::Dialog,
                               dialog.close ? "Ungespeicherte Änderungen" : "Dokument speichern");
    // What the accessibility tree hears of each focus stop, and which has the keyboard.
    auto said = [&](gui::AccessibleRole role, const std::string& name, int stop, bool checked = false) {
        gui::NodeId node = gui::accessible_item(role, name, checked);
        if (focus == stop) gui::accessible_focus(node);
    };
    if (dialog.close) {
        ImGui::SetWindowFontScale(1.2f);
        ImGui::TextUnformatted("Ungespeicherte Änderungen");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::TextUnformatted("Möchtest du das Dokument vor dem Beenden speichern?");
        gui::accessible_label("Möchtest du das Dokument vor dem Beenden speichern?");
    } else {
        ImGui::SetWindowFontScale(1.2f);
        ImGui::TextUnformatted("Dokument speichern");
        ImGui::SetWindowFontScale(1.0f);
    }
    spaced_separator();
    ImGui::TextUnformatted("Dateiformat");
    gui::accessible_label("Dateiformat");
    // The light style fills an empty radio circle with the box's own colour: outline it.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    for (std::size_t i = 0; i < ALL_FORMATS.size(); ++i) {
        const Format format = ALL_FORMATS[i];
        if (ImGui::RadioButton(radio_label(format).c_str(), dialog.format == format)) dialog.format = format;
        said(gui::AccessibleRole::RadioButton, radio_label(format), static_cast<int>(i), dialog.format == format);
        where.formats[i] = last_item();
        frame_if(static_cast<int>(i));
    }
    ImGui::PopStyleVar();
    spaced_separator();

    std::optional<SaveDecision> decision;
    // "Speichern" is the default button: drawn in the active colour, chosen by Enter.
    ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
    if (ImGui::Button("Speichern")) decision = save_decision(dialog);
    ImGui::PopStyleColor();
    said(gui::AccessibleRole::PushButton, "Speichern", SAVE_STOP);
    where.save = last_item();
    frame_if(SAVE_STOP);
    if (dialog.close) {
        ImGui::SameLine();
        if (ImGui::Button("Verwerfen")) decision = SaveDecision{SaveDecision::Discard{}};
        said(gui::AccessibleRole::PushButton, "Verwerfen", DISCARD_STOP);
        where.discard = last_item();
        frame_if(DISCARD_STOP);
    }
    ImGui::SameLine();
    if (ImGui::Button("Abbrechen")) decision = SaveDecision{SaveDecision::Cancel{}};
    said(gui::AccessibleRole::PushButton, "Abbrechen", CANCEL_STOP);
    where.cancel = last_item();
    frame_if(CANCEL_STOP);
    const ImVec2 top_left = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    where.box = ImRect(top_left, ImVec2(top_left.x + size.x, top_left.y + size.y));

    const gui::Modifiers none;
    const gui::Modifiers shift{.shift = true};
    // Up and Down move through the formats, as in any radio group; a focus on the
    // formats moves along.
    const Format before = dialog.format;
    while (input.consume_key(gui::Key::Down, none)) dialog.format = ALL_FORMATS[(dialog.format + 1) % ALL_FORMATS.size()];
    while (input.consume_key(gui::Key::Up, none))
        dialog.format = ALL_FORMATS[(dialog.format + ALL_FORMATS.size() - 1) % ALL_FORMATS.size()];
    if (dialog.format != before && focus >= 0 && focus < SAVE_STOP) focus = static_cast<int>(dialog.format.value);
    while (input.consume_key(gui::Key::Tab, none))
        focus = focus == NO_FOCUS ? static_cast<int>(dialog.format.value) : next_stop(focus, 1, dialog.close);
    while (input.consume_key(gui::Key::Tab, shift)) focus = focus == NO_FOCUS ? CANCEL_STOP : next_stop(focus, -1, dialog.close);
    storage->SetInt(focus_key, focus);
    // The focused button, as Space or Enter press it.
    auto focused_button = [&]() -> std::optional<SaveDecision> {
        if (focus == SAVE_STOP) return save_decision(dialog);
        if (focus == DISCARD_STOP) return SaveDecision{SaveDecision::Discard{}};
        if (focus == CANCEL_STOP) return SaveDecision{SaveDecision::Cancel{}};
        return std::nullopt;
    };
    if (!decision && input.consume_key(gui::Key::Space, none)) {
        if (focus >= 0 && focus < SAVE_STOP) dialog.format = ALL_FORMATS[static_cast<std::size_t>(focus)];
        decision = focused_button();
    }
    if (!decision && (input.consume_key(gui::Key::Enter, none) || input.consume_key(gui::Key::KeypadEnter, none)))
        decision = focused_button().value_or(save_decision(dialog));
    if (!decision && input.consume_key(gui::Key::Escape, none)) decision = SaveDecision{SaveDecision::Cancel{}};
    // The box has no size yet in the frame it appears.
    if (!decision && !ImGui::IsWindowAppearing() && pressed_outside(input, where.box))
        decision = SaveDecision{SaveDecision::Cancel{}};

    if (decision) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (layout) *layout = where;
    return decision;
}

}  // namespace orvek
