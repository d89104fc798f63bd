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
};

// Draws the modal over the current window while `dialog` exists, once per frame; the
// radio buttons change `dialog.format`. Returns the decision in the frame the user makes
// it: a button, Enter ("Speichern", the default button), Escape or a press on the
// backdrop (both "Abbrechen"). Keys come from the window's own `input`; the Enter or
// Escape press it acts on is removed. `layout`, when given, receives where things are.
std::optional<SaveDecision> show_save_dialog(SaveDialog& dialog, gui::WindowInput& input,
                                             SaveDialogLayout* layout = nullptr);

}  // namespace orvek
