// Helpers on the plain input values.
#include "gui/input.h"

namespace orvek::gui {

// Scans `events` in arrival order and erases only the first press whose key and whole modifier set
// match exactly, so asking for Ctrl+S leaves a Ctrl+Shift+S press alone. Releases and any later
// matching presses stay, and an auto-repeated press counts as a press.
bool WindowInput::consume_key(Key key, Modifiers mods) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        auto* k = std::get_if<KeyEvent>(&*it);
        if (k && k->pressed && k->key == key && k->modifiers == mods) {
            // Returning at once after the erase matters, since the loop's iterator is invalid from
            // here on.
            events.erase(it);
            return true;
        }
    }
    return false;
}

const char* key_name(Key key) {
    static const char* const LETTERS[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const DIGITS[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const FKEYS[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                        "F7", "F8", "F9", "F10", "F11", "F12"};
    int k = static_cast<int>(key);
    // These three ranges rely on the enum declaring letters, digits and F-keys contiguously and in
    // order. For example, Key::C is Key::A plus 2, so it picks LETTERS[2], "C".
    if (key >= Key::A && key <= Key::Z) return LETTERS[k - static_cast<int>(Key::A)];
    if (key >= Key::Num0 && key <= Key::Num9) return DIGITS[k - static_cast<int>(Key::Num0)];
    if (key >= Key::F1 && key <= Key::F12) return FKEYS[k - static_cast<int>(Key::F1)];
    switch (key) {
        case Key::Enter: return "Eingabe";
        case Key::KeypadEnter: return "Enter";
        case Key::Escape: return "Esc";
        case Key::Backspace: return "Rücktaste";
        case Key::Tab: return "Tab";
        case Key::Space: return "Leertaste";
        case Key::Insert: return "Einfg";
        case Key::Delete: return "Entf";
        case Key::Home: return "Pos1";
        case Key::End: return "Ende";
        case Key::PageUp: return "Bild auf";
        case Key::PageDown: return "Bild ab";
        case Key::Left: return "Links";
        case Key::Right: return "Rechts";
        case Key::Up: return "Hoch";
        case Key::Down: return "Runter";
        case Key::Minus: return "-";
        case Key::Plus: return "+";
        case Key::Comma: return ",";
        case Key::Period: return ".";
        case Key::Menu: return "Menü";
        // Unknown, Count and any value cast from outside the enum all fall to "?".
        case Key::Unknown: case Key::Count:
        default:
            return "?";
    }
}

}  // namespace orvek::gui
