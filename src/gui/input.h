// The input of one window in one frame, as plain values: what the editor inspects and
// may remove before the widgets see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvek::gui {

// Keys by their meaning on the active keyboard layout (the key labelled Z is Key::Z on
// a German keyboard too). The values index ImGui's key-state array.
enum class Key : std::uint16_t {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Escape, Backspace, Tab, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Left, Right, Up, Down,
    Minus, Plus, Comma, Period, KeypadEnter,
    Menu,  // the context-menu key (Application, Menu)
    Count
};

// Modifier keys held during an event. Ctrl stands for the Command key of the
// specification of shortcuts, Alt for Option.
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    bool command() const { return ctrl; }
    bool option() const { return alt; }
    bool any() const { return ctrl || shift || alt || super; }
    bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

// Positions are in points, relative to the window's inner top-left corner.
struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct KeyEvent {
    Key key = Key::Unknown;
    Modifiers modifiers;
    bool pressed = true;   // false for a release
    bool repeat = false;   // an auto-repeated press
    bool operator==(const KeyEvent&) const = default;
};
// Typed text (one or more characters, never control characters).
struct TextEvent {
    std::string text;
    bool operator==(const TextEvent&) const = default;
};
// Where a paste takes its text from: the CLIPBOARD (Ctrl+V, Shift+Insert) or X's
// PRIMARY selection, the text last selected in any program (a middle click).
enum class PasteSource : std::uint8_t { Clipboard, Primary };

// How far the pointer may move between the middle button's press and release for the
// two to be a click (which pastes PRIMARY) rather than a drag (a column selection), in
// points along either axis.
inline constexpr float MIDDLE_CLICK_SLOP = 3.0f;

// The text of a paste, once it has arrived from the selection's owner: Ctrl+V or
// Shift+Insert (the CLIPBOARD, inserted at the caret), or a middle click without a drag
// (PRIMARY, inserted where the click was).
struct PasteEvent {
    std::string text;
    std::optional<Point> at = std::nullopt;  // a middle click's position; none for the clipboard
    bool operator==(const PasteEvent&) const = default;
};
// Ctrl+C or Ctrl+Insert.
struct CopyEvent {
    bool operator==(const CopyEvent&) const = default;
};
// Ctrl+X or Shift+Delete.
struct CutEvent {
    bool operator==(const CutEvent&) const = default;
};
struct PointerMoved {
    Point position;
    bool operator==(const PointerMoved&) const = default;
};
struct PointerLeft {
    bool operator==(const PointerLeft&) const = default;
};
struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    Point position;
    Modifiers modifiers;
    int clicks = 1;  // 2 for a double click, 3 for a triple click
    bool operator==(const PointerButtonEvent&) const = default;
};
// Wheel turn in notches: positive dy when turned away from the user (scrolling up),
// positive dx when turned to the right.
struct WheelEvent {
    float dx = 0;
    float dy = 0;
    Modifiers modifiers;
    bool operator==(const WheelEvent&) const = default;
};
// Text being composed by an input method (shown, not yet inserted); empty ends it.
struct ImePreedit {
    std::string text;
    bool operator==(const ImePreedit&) const = default;
};
// Text that an input method finished composing.
struct ImeCommit {
    std::string text;
    bool operator==(const ImeCommit&) const = default;
};

using Event = std::variant<KeyEvent, TextEvent, PasteEvent, CopyEvent, CutEvent, PointerMoved,
                           PointerLeft, PointerButtonEvent, WheelEvent, ImePreedit, ImeCommit>;

// One window's input for the current frame. `events` holds everything that arrived
// since the previous frame, in arrival order; nothing is dropped between frames.
struct WindowInput {
    std::vector<Event> events;
    Modifiers modifiers;            // held at the end of this frame's events
    std::optional<Point> pointer;   // last position inside the window; none when outside
    bool focused = false;           // the window has keyboard focus
    bool close_requested = false;   // the user asked to close the window in this frame

    // Removes the first press of `key` with exactly `modifiers`; true when one was found.
    bool consume_key(Key key, Modifiers modifiers);

    // Removes every event for which `pred` holds.
    template <class Pred>
    void remove_if(Pred pred) {
        std::erase_if(events, pred);
    }
};

// A readable name of a key ("A", "F5", "Eingabe"...), for menus and diagnostics.
const char* key_name(Key key);

}  // namespace orvek::gui
