// The save modal drawn in a window: format choice, and when closing, the unsaved-changes
// question.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>

#include "editor/save_dialog.h"
#include "gui/input.h"

namespace orvek {

// Where the modal put its parts in the last frame, in window points.
struct SaveDialogLayout {
    ImRect box;                        // the modal's frame; a press outside it cancels
    std::array<ImRect, 4> formats{};   // the radio buttons, in ALL_FORMATS order
    ImRect save;
    std::optional<ImRect> discard;     // only when closing
    ImRect cancel;
    std::optional<ImRect> focused;     // the part with the keyboard focus, if any
};

// Draws the modal over the current window while `dialog` exists, once per frame; the
// radio buttons change `dialog.format`. Returns the decision in the frame the user makes
// it: a button, Enter ("Speichern", the default button), Escape or a press on the
// backdrop (both "Abbrechen"). Up and Down choose the next or previous format. Tab and
// Shift+Tab move the keyboard focus through the formats and the buttons (the first Tab
// goes to the chosen format, the first Shift+Tab to "Abbrechen"), shown by a frame:
// Space then chooses the focused format or presses the focused button, and Enter on a
// focused button presses it. Keys come from the window's own `input`; the presses it acts
// on are removed. `layout`, when given, receives where things are.
std::optional<SaveDecision> show_save_dialog(SaveDialog& dialog, gui::WindowInput& input,
                                             SaveDialogLayout* layout = nullptr);

}  // namespace orvek
