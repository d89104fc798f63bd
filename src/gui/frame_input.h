// The edge between SDL and the frame: SDL events become plain input values, and the
// input values left after the editor's inspection are fed to one ImGui context.
#pragma once

#include <SDL.h>

#include <bitset>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/input.h"

struct ImGuiIO;

namespace orvek::gui {

Key key_from_keycode(SDL_Keycode keycode);
Modifiers modifiers_from_sdl(Uint16 mod);

// Asks for a paste: its text is fetched without waiting and arrives later as a
// PasteEvent (at the middle click's position `at` for PRIMARY).
using PasteRequest = std::function<void(PasteSource source, std::optional<Point> at)>;

// Translates the SDL events of one window into input values. Keeps what a single
// event does not carry: whether an input method is composing, the modifiers held,
// where the middle button went down.
class SdlTranslator {
public:
    // Appends what `event` means to `input.events` and updates the window's state
    // (modifiers, pointer, focus, close request). Alt pressed and released with nothing
    // in between becomes a press and release of F10, the menu key. Ctrl+V and Shift+Insert ask `paste`
    // for the CLIPBOARD; a middle click (press and release without a drag, after the
    // release is appended) asks for PRIMARY at the press position.
    void translate(const SDL_Event& event, WindowInput& input, const PasteRequest& paste);
    // Screen pixels per point: pointer positions arrive in pixels and leave in points.
    void set_scale(float pixels_per_point) { scale_ = pixels_per_point; }

private:
    void key(const SDL_KeyboardEvent& event, WindowInput& input, const PasteRequest& paste);

    float scale_ = 1;         // screen pixels per point
    bool composing_ = false;  // an input method shows uncommitted text
    // The last key pressed was a chord with Alt (not AltGr): the text the system sends
    // for it is not typed text.
    bool alt_chord_ = false;
    // Alt is held and nothing else was pressed or clicked since: its release alone is
    // the menu key (F10), as on desktops.
    bool alt_alone_ = false;
    // The last event translated was such a release: a focus loss right after it means
    // the system released Alt as the focus went (Alt+Tab), which is no menu key.
    bool alt_tap_sent_ = false;
    std::optional<Point> middle_press_;  // the middle button is down, pressed here
    bool middle_dragged_ = false;        // ...and the pointer has moved beyond the slop
};

// Feeds one ImGui context from the input values in order. ImGui 1.86 keeps only the
// current up/down state of each key and button, so a press and release inside one
// frame would be lost to its widgets: each frame takes at most one change per key and
// button, and everything from the first second change on waits for the next frame.
// ImGui reads the modifiers once per frame as well, so each key and button change
// carries the modifiers of its own event and sets them when it is applied: Shift
// released right after the arrow it extended a selection with stays held for ImGui
// until the arrow's press has been seen.
class ImGuiFeed {
public:
    void push(const Event& event);
    // The modifiers held after this frame's events. Modifier keys alone make no events,
    // so without this a released Ctrl would stay held for ImGui until the next key (and
    // its text fields ignore typed text while Ctrl is held).
    void hold(Modifiers modifiers);
    // Applies the changes due in this frame to `io`; true when some wait for later.
    bool apply(ImGuiIO& io);
    bool pending() const { return !queue_.empty(); }
    void clear() { queue_.clear(); }
    // The text of the last clipboard paste applied: what ImGui's text fields read as the
    // clipboard when they take the Ctrl+V that came with it (they never wait for it).
    const std::string& pasted() const { return pasted_; }

private:
    struct KeyChange { int index; bool down; Modifiers modifiers; };
    struct ButtonChange { int button; bool down; Modifiers modifiers; };
    struct ModifierChange { Modifiers modifiers; };
    struct MouseMove { float x; float y; };  // -FLT_MAX: the pointer left
    struct Wheel { float dx; float dy; };
    struct Chars { std::string text; };
    struct Pasted { std::string text; };
    using Change = std::variant<KeyChange, ButtonChange, ModifierChange, MouseMove, Wheel, Chars, Pasted>;

    void push_shortcut(Key key);

    std::deque<Change> queue_;
    std::string pasted_;
};

}  // namespace orvek::gui
