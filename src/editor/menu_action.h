// The commands of the menu bar and of the windows, as small values that the frame loop
// hands to the focused window.
#pragma once

#include <cstdint>
#include <variant>

#include "document/style.h"
#include "formats/format.h"
#include "layout/layout.h"

namespace orvek {

// The commands of the "Datei" menu, of the recent-files menu and of a window's close
// button.
struct FileAction {
    struct New {
        bool operator==(const New&) const = default;
    };
    struct Open {
        bool operator==(const Open&) const = default;
    };
    struct OpenRecent {
        std::uint64_t index = 0;  // into the recent-files list
        bool operator==(const OpenRecent&) const = default;
    };
    struct NewTab {
        bool operator==(const NewTab&) const = default;
    };
    struct SaveAll {
        bool operator==(const SaveAll&) const = default;
    };
    struct Print {
        bool operator==(const Print&) const = default;
    };
    struct SaveAs {
        bool operator==(const SaveAs&) const = default;
    };
    struct Save {
        bool operator==(const Save&) const = default;
    };
    // The "Speichern" button of a save dialog; never queued by the menu.
    struct SaveWith {
        Format format = Format::PlainText;
        bool save_as = false;
        bool close = false;
        bool operator==(const SaveWith&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };

    using Value = std::variant<New, Open, OpenRecent, NewTab, SaveAll, Print, SaveAs, Save, SaveWith, Close>;
    Value value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    bool operator==(const FileAction&) const = default;
};

// The "Layout" menu: a dialog, or one of the two gutter toggles. Payload byte 0 … 4.
struct LayoutCommand {
    enum Kind : std::uint8_t { Dialog, ToggleLineNumbers, ToggleColumnNumbers };
    Kind kind = Dialog;
    LayoutDialog dialog = LayoutDialog::Font;  // for Dialog only

    // 0 … 2 the dialogs, 3 and 4 the toggles.
    static LayoutCommand from_index(std::uint8_t index) {
        if (index <= 2) return {Dialog, static_cast<LayoutDialog>(index)};
        return {index == 3 ? ToggleLineNumbers : ToggleColumnNumbers, LayoutDialog::Font};
    }
    bool operator==(const LayoutCommand&) const = default;
};

// The "Zeichen" menu: a character group 0 … 4, then the two commands on invisible
// characters. Payload byte 0 … 6.
struct CharacterCommand {
    enum Kind : std::uint8_t { Group, ToggleInvisible, RemoveInvisible };
    Kind kind = Group;
    std::uint8_t group = 0;  // for Group only

    static CharacterCommand from_index(std::uint8_t index) {
        if (index <= 4) return {Group, index};
        return {index == 5 ? ToggleInvisible : RemoveInvisible, 0};
    }
    bool operator==(const CharacterCommand&) const = default;
};

// A command of the menu bar or handed back by a window.
struct MenuAction {
    struct File {
        FileAction action;
        bool operator==(const File&) const = default;
    };
    struct SetLayout {
        LayoutCommand command;
        bool operator==(const SetLayout&) const = default;
    };
    struct Mark {
        Style flag = 0;  // exactly one flag
        bool operator==(const Mark&) const = default;
    };
    struct ChangeCase {
        bool upper = true;
        bool operator==(const ChangeCase&) const = default;
    };
    struct Characters {
        CharacterCommand command;
        bool operator==(const Characters&) const = default;
    };
    struct InsertCharacter {
        char32_t character = 0;  // a Unicode scalar value
        bool operator==(const InsertCharacter&) const = default;
    };
    struct PinCharacters {
        std::uint8_t group = 0;  // 0 … 4
        bool operator==(const PinCharacters&) const = default;
    };
    struct OpenSearchDialog {
        bool operator==(const OpenSearchDialog&) const = default;
    };
    struct Quit {
        bool operator==(const Quit&) const = default;
    };
    // A menu other than "Suche/ersetze" starts to open.
    struct MenuWillOpen {
        bool operator==(const MenuWillOpen&) const = default;
    };

    using Value = std::variant<File, SetLayout, Mark, ChangeCase, Characters, InsertCharacter, PinCharacters,
                               OpenSearchDialog, Quit, MenuWillOpen>;
    Value value;

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    // The file action inside a File command, or none.
    const FileAction* file() const {
        const File* f = get<File>();
        return f ? &f->action : nullptr;
    }
    bool operator==(const MenuAction&) const = default;
};

// Shorthand: MenuAction::file_action(FileAction::Open{}).
inline MenuAction file_action(FileAction::Value value) { return MenuAction{MenuAction::File{FileAction{value}}}; }

}  // namespace orvek
