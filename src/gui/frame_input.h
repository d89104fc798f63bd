// The edge between SDL and the frame: SDL events become plain input values, and the
// input values left after the editor's inspection are fed to one ImGui context.
#pragma once

#include <SDL.h>

#include <bitset>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "gui/input.h"

struct ImGuiIO;

namespace orvek::gui {

Key key_from_keycode(SDL_Keycode keycode);
Modifiers modifiers_from_sdl(Uint16 mod);

// Translates the SDL events of one window into input values. Keeps what a single
// event does not carry: whether an input method is composing, the modifiers held.
class SdlTranslator {
public:
    // Appends what `event` means to `input.events` and updates the window's state
    // (modifiers, pointer, focus, close request). `clipboard` is read only for a paste.
    void translate(const SDL_Event& event, WindowInput& input,
                   const std::function<std::string()>& clipboard);
    // Screen pixels per point: pointer positions arrive in pixels and leave in points.
    void set_scale(float pixels_per_point) { scale_ = pixels_per_point; }

private:
    void key(const SDL_KeyboardEvent& event, WindowInput& input,
             const std::function<std::string()>& clipboard);

    float scale_ = 1;         // screen pixels per point
    bool composing_ = false;  // an input method shows uncommitted text
    // The last key pressed was a chord with Alt (not AltGr): the text the system sends
    // for it is not typed text.
    bool alt_chord_ = false;
};

// Feeds one ImGui context from the input values in order. ImGui 1.86 keeps only the
// current up/down state of each key and button, so a press and release inside one
// frame would be lost to its widgets: each frame takes at most one change per key and
// button, and everything from the first second change on waits for the next frame.
class ImGuiFeed {
public:
    void push(const Event& event);
    // Applies the changes due in this frame to `io`; true when some wait for later.
    bool apply(ImGuiIO& io);
    bool pending() const { return !queue_.empty(); }
    void clear() { queue_.clear(); }

private:
    struct KeyChange { int index; bool down; };
    struct ButtonChange { int button; bool down; };
    struct ModifierChange { Modifiers modifiers; };
    struct MouseMove { float x; float y; };  // -FLT_MAX: the pointer left
    struct Wheel { float dx; float dy; };
    struct Chars { std::string text; };
    using Change = std::variant<KeyChange, ButtonChange, ModifierChange, MouseMove, Wheel, Chars>;

    void push_shortcut(Key key);

    std::deque<Change> queue_;
};

}  // namespace orvek::gui
