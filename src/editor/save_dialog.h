// The per-window modal that chooses the format before saving, or asks what to do with
// unsaved changes when a window closes; its answer is a SaveDecision.
#pragma once

#include <variant>

#include "editor/menu_action.h"
#include "formats/format.h"

namespace orvek {

// The state of a window's save modal while it is open.
struct SaveDialog {
    bool save_as = false;  // always ask for a target path ("Speichern unter…")
    bool close = false;    // opened by closing the window: offers "Verwerfen", and the
                           // window closes once the file has been written
    Format format = Format::PlainText;  // bound to the radio buttons
    bool operator==(const SaveDialog&) const = default;
};

// What the user chose in the modal.
struct SaveDecision {
    // "Speichern": the save routine with the dialog's format and flags.
    struct Save {
        FileAction::SaveWith action;
        bool operator==(const Save&) const = default;
    };
    // "Verwerfen" (only offered when closing): close without saving.
    struct Discard {
        bool operator==(const Discard&) const = default;
    };
    // "Abbrechen", Escape or a click beside the box: the modal closes, nothing else.
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };

    using Value = std::variant<Save, Discard, Cancel>;
    Value value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    bool operator==(const SaveDecision&) const = default;
};

// The decision "Speichern" for the dialog as it stands.
inline SaveDecision save_decision(const SaveDialog& dialog) {
    return SaveDecision{SaveDecision::Save{FileAction::SaveWith{dialog.format, dialog.save_as, dialog.close}}};
}

}  // namespace orvek
