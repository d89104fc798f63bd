// SDL events to input values, and input values to one ImGui context.
#include "gui/frame_input.h"

#include <utility>

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <optional>

namespace orvek::gui {

// Letters, digits and F1 to F12 map by offset from the first key of their range, e.g. SDLK_c is
// two past SDLK_a and gives the enumerator two past Key::A. This relies on SDL's keycodes being
// consecutive in each range, and on the Key enumerators after A, Num0 and F1 following in the same
// order. SDL's letter keycodes are lower case whether or not Shift is held.
Key key_from_keycode(SDL_Keycode keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (keycode - SDLK_a));
    }
    if (keycode >= SDLK_0 && keycode <= SDLK_9) {
        return static_cast<Key>(static_cast<int>(Key::Num0) + (keycode - SDLK_0));
    }
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + (keycode - SDLK_F1));
    }
    switch (keycode) {
        case SDLK_RETURN: return Key::Enter;
        case SDLK_KP_ENTER: return Key::KeypadEnter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        // The keypad's minus and plus give the same Key as the main keys, so shortcuts bound to
        // them work from either.
        case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        // X's Menu keysym reaches SDL as Application; some keyboards send Menu itself.
        case SDLK_APPLICATION: case SDLK_MENU: return Key::Menu;
        // Every other key, F13 and up included, is Unknown, and key() then sends no event for it.
        default: return Key::Unknown;
    }
}

// KMOD_CTRL and the other masks cover both the left and the right key, so either one sets the
// flag.
Modifiers modifiers_from_sdl(Uint16 mod) {
    return Modifiers{
        .ctrl = (mod & KMOD_CTRL) != 0,
        .shift = (mod & KMOD_SHIFT) != 0,
        .alt = (mod & KMOD_ALT) != 0,
        .super = (mod & KMOD_GUI) != 0,
    };
}

namespace {

// Mode, the AltGr key, counts as a modifier too, so pressing it alone sends no KeyEvent.
bool is_modifier_key(SDL_Keycode keycode) {
    switch (keycode) {
        case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
        case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
            return true;
        default:
            return false;
    }
}

// Control characters never count as typed text (some systems send them with Ctrl).
std::string printable(const char* text) {
    std::string out;
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass untouched; only
    // ASCII control bytes and DEL are dropped.
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) continue;
        out += static_cast<char>(c);
    }
    return out;
}

// Side buttons and any others give nullopt, and translate then sends no event for them.
std::optional<PointerButton> pointer_button(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
        default: return std::nullopt;
    }
}

// The last two events are the press and release of F10 that an Alt tap sends.
bool ends_with_menu_key(const std::vector<Event>& events) {
    // Fewer than two events cannot hold the pair.
    if (events.size() < 2) return false;
    auto is_f10 = [](const Event& e, bool pressed) {
        const auto* key = std::get_if<KeyEvent>(&e);
        // The empty modifiers match the pair that key() sends for an Alt tap, so an F10 pressed
        // with modifiers is never taken back.
        return key && key->key == Key::F10 && key->pressed == pressed && key->modifiers == Modifiers{};
    };
    return is_f10(events[events.size() - 2], true) && is_f10(events.back(), false);
}

}  // namespace

// Turns one SDL key event into modifier state and at most one event. An Alt press alone arms
// alt_alone_; a later release while still armed sends an F10 press and release. Any other key
// press disarms it, and translate disarms it on clicks, the wheel and focus changes. Ctrl+V,
// Shift+Insert, Ctrl+C, Ctrl+Insert, Ctrl+X and Shift+Delete presses become paste requests or copy
// and cut events, not keys.
void SdlTranslator::key(const SDL_KeyboardEvent& event, WindowInput& input, const PasteRequest& paste) {
    Modifiers mods = modifiers_from_sdl(event.keysym.mod);
    // The modifier state in the event is the one before this key changed it.
    switch (event.keysym.sym) {
        // The key's own press or release decides its flag, since the event's mod still shows the
        // state from before it.
        case SDLK_LCTRL: case SDLK_RCTRL: mods.ctrl = event.state == SDL_PRESSED; break;
        case SDLK_LSHIFT: case SDLK_RSHIFT: mods.shift = event.state == SDL_PRESSED; break;
        case SDLK_LALT: case SDLK_RALT: mods.alt = event.state == SDL_PRESSED; break;
        case SDLK_LGUI: case SDLK_RGUI: mods.super = event.state == SDL_PRESSED; break;
        default: break;
    }
    input.modifiers = mods;
    bool pressed = event.state == SDL_PRESSED;
    bool alt_key = event.keysym.sym == SDLK_LALT || event.keysym.sym == SDLK_RALT;
    // Auto-repeat of a held Alt matches none of the branches, so it neither arms nor disarms. Alt
    // held with Ctrl, Shift or Super is not armed.
    if (alt_key && pressed && event.repeat == 0) {
        alt_alone_ = !mods.ctrl && !mods.shift && !mods.super;
    } else if (alt_key && !pressed && std::exchange(alt_alone_, false)) {
        for (bool down : {true, false}) input.events.push_back(KeyEvent{.key = Key::F10, .modifiers = {}, .pressed = down});
        alt_tap_sent_ = true;
    } else if (pressed && !alt_key) {
        alt_alone_ = false;
    }
    // Modifier keys end here, having changed input.modifiers only.
    if (is_modifier_key(event.keysym.sym)) return;
    // AltGr (ISO_Level3_Shift) reaches SDL as Mode and types characters; Alt never does.
    if (pressed) alt_chord_ = mods.alt && (event.keysym.mod & KMOD_MODE) == 0;
    Key key = key_from_keycode(event.keysym.sym);
    if (key == Key::Unknown) return;
    if (pressed) {
        bool ctrl_only = mods.ctrl && !mods.alt && !mods.shift && !mods.super;
        bool shift_only = mods.shift && !mods.alt && !mods.ctrl && !mods.super;
        // Only presses are turned into shortcuts; the releases of V, C, X, Insert and Delete still
        // arrive as KeyEvents. Without a paste callback the press is swallowed all the same.
        if ((ctrl_only && key == Key::V) || (shift_only && key == Key::Insert)) {
            if (paste) paste(PasteSource::Clipboard, std::nullopt);
            return;
        }
        if ((ctrl_only && key == Key::C) || (ctrl_only && key == Key::Insert)) {
            input.events.push_back(CopyEvent{});
            return;
        }
        if ((ctrl_only && key == Key::X) || (shift_only && key == Key::Delete)) {
            input.events.push_back(CutEvent{});
            return;
        }
    }
    // The repeat flag lets receivers tell auto-repeat from a new press.
    input.events.push_back(KeyEvent{
        .key = key, .modifiers = mods, .pressed = pressed, .repeat = event.repeat != 0});
}

// alt_tap_sent_ is cleared at the start of every event, so alt_tap_before is true only while
// handling the event right after the one that sent an Alt tap. beyond_slop reads middle_press_ and
// is only called after checking that it is set.
void SdlTranslator::translate(const SDL_Event& event, WindowInput& input, const PasteRequest& paste) {
    auto beyond_slop = [this](Point at) {
        return std::abs(at.x - middle_press_->x) > MIDDLE_CLICK_SLOP ||
               std::abs(at.y - middle_press_->y) > MIDDLE_CLICK_SLOP;
    };
    bool alt_tap_before = std::exchange(alt_tap_sent_, false);
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key(event.key, input, paste);
            return;
        case SDL_TEXTEDITING: {
            std::string text = printable(event.edit.text);
            // An empty pre-edit string ends composition, so the next text input counts as plain
            // typing.
            composing_ = !text.empty();
            input.events.push_back(ImePreedit{std::move(text)});
            return;
        }
        case SDL_TEXTINPUT: {
            std::string text = printable(event.text.text);
            // Text typed by an Alt chord is dropped, unless an input method is composing, where it
            // is the commit.
            if (std::exchange(alt_chord_, false) && !composing_) return;
            // A commit is sent even when empty, so receivers can clear their pre-edit.
            if (composing_) {
                composing_ = false;
                input.events.push_back(ImeCommit{std::move(text)});
                return;
            }
            if (!text.empty()) input.events.push_back(TextEvent{std::move(text)});
            return;
        }
        case SDL_MOUSEMOTION: {
            // Positions are divided by scale_, e.g. with scale_ 2 an SDL x of 300 becomes 150.
            Point at{static_cast<float>(event.motion.x) / scale_, static_cast<float>(event.motion.y) / scale_};
            input.pointer = at;
            input.events.push_back(PointerMoved{at});
            // Once set, middle_dragged_ stays set until the next middle press, even if the pointer
            // comes back.
            if (middle_press_ && beyond_slop(at)) middle_dragged_ = true;
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            alt_alone_ = false;  // Alt with a click or drag (a column selection) is no menu key
            auto button = pointer_button(event.button.button);
            // An unsupported button sends nothing but has still disarmed the Alt tap.
            if (!button) return;
            Point at{static_cast<float>(event.button.x) / scale_, static_cast<float>(event.button.y) / scale_};
            input.pointer = at;
            input.events.push_back(PointerButtonEvent{
                .button = *button,
                .pressed = event.type == SDL_MOUSEBUTTONDOWN,
                .position = at,
                .modifiers = input.modifiers,
                .clicks = event.button.clicks,
            });
            if (*button != PointerButton::Middle) return;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                middle_press_ = at;
                middle_dragged_ = false;
                return;
            }
            // A middle click pastes PRIMARY where it went down; a drag was a column.
            if (middle_press_ && !middle_dragged_ && !beyond_slop(at) && paste)
                paste(PasteSource::Primary, *middle_press_);
            middle_press_.reset();
            return;
        }
        case SDL_MOUSEWHEEL: {
            alt_alone_ = false;
            float dx = event.wheel.preciseX;
            float dy = event.wheel.preciseY;
            // Flipped wheels are negated so that every WheelEvent has the same sign convention.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            input.events.push_back(WheelEvent{.dx = dx, .dy = dy, .modifiers = input.modifiers});
            return;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_LEAVE:
                    input.pointer.reset();
                    input.events.push_back(PointerLeft{});
                    return;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    input.focused = true;
                    alt_alone_ = false;
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    input.focused = false;
                    alt_alone_ = false;
                    // The menu key an Alt tap just sent is taken back: it is still the
                    // last pair of events unless the frame has taken them meanwhile.
                    if (alt_tap_before && ends_with_menu_key(input.events)) input.events.resize(input.events.size() - 2);
                    // Keys released elsewhere never reach this window.
                    input.modifiers = Modifiers{};
                    return;
                case SDL_WINDOWEVENT_CLOSE:
                    input.close_requested = true;
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

// apply lets a key change only once per frame, so the press reaches ImGui in one frame and the
// release in the next. The ModifierChange then clears the faked Ctrl after the release.
void ImGuiFeed::push_shortcut(Key key) {
    // ImGui's text fields take copy/cut/paste from Ctrl+key; a paste reads the text that
    // came with it through the clipboard callback.
    queue_.push_back(KeyChange{static_cast<int>(key), true, Modifiers{.ctrl = true}});
    queue_.push_back(KeyChange{static_cast<int>(key), false, Modifiers{.ctrl = true}});
    queue_.push_back(ModifierChange{Modifiers{}});
}

void ImGuiFeed::hold(Modifiers modifiers) { queue_.push_back(ModifierChange{modifiers}); }

void ImGuiFeed::push(const Event& event) {
    if (auto* k = std::get_if<KeyEvent>(&event)) {
        queue_.push_back(KeyChange{static_cast<int>(k->key), k->pressed, k->modifiers});
        return;
    }
    if (auto* t = std::get_if<TextEvent>(&event)) {
        queue_.push_back(Chars{t->text});
        return;
    }
    if (auto* t = std::get_if<ImeCommit>(&event)) {
        queue_.push_back(Chars{t->text});
        return;
    }
    // Pasted is queued before the Ctrl+V press, so apply has stored the text in pasted_ by the
    // time the press reaches ImGui.
    if (const auto* p = std::get_if<PasteEvent>(&event)) {
        // A middle click's paste belongs to the text under the pointer only.
        if (p->at) return;
        queue_.push_back(Pasted{p->text});
        return push_shortcut(Key::V);
    }
    if (std::holds_alternative<CopyEvent>(event)) return push_shortcut(Key::C);
    if (std::holds_alternative<CutEvent>(event)) return push_shortcut(Key::X);
    if (auto* m = std::get_if<PointerMoved>(&event)) {
        queue_.push_back(MouseMove{m->position.x, m->position.y});
        return;
    }
    if (std::holds_alternative<PointerLeft>(event)) {
        // ImGui takes -FLT_MAX on both axes as "no mouse", which ends hovering.
        queue_.push_back(MouseMove{-FLT_MAX, -FLT_MAX});
        return;
    }
    if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
        // The move comes first so the button change lands where the click was.
        queue_.push_back(MouseMove{b->position.x, b->position.y});
        queue_.push_back(ButtonChange{static_cast<int>(b->button), b->pressed, b->modifiers});
        return;
    }
    if (auto* w = std::get_if<WheelEvent>(&event)) {
        queue_.push_back(Wheel{w->dx, w->dy});
        return;
    }
    // ImePreedit: shown by our own text area only.
}

namespace {

void set_modifiers(ImGuiIO& io, const Modifiers& modifiers) {
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeyAlt = modifiers.alt;
    io.KeySuper = modifiers.super;
}

}  // namespace

// Applies queued changes to io in order and stops at the first one that ImGui could not tell apart
// within one frame. That is a second change of the same key or button, a change whose modifiers
// differ from those of a press already applied, or any move after a button change. Returns whether
// changes are left for later frames. Example: move, down, up, move applies the move and the down;
// the up applies next frame, and the last move the frame after.
bool ImGuiFeed::apply(ImGuiIO& io) {
    std::bitset<512> keys_changed;
    std::bitset<5> buttons_changed;
    bool button_changed = false;
    // The modifiers of the first press applied in this frame: ImGui reads them with the
    // press, so no other modifiers may follow in the same frame.
    std::optional<Modifiers> pressed_with;
    auto modifiers_fit = [&](const Modifiers& m) { return !pressed_with || *pressed_with == m; };
    while (!queue_.empty()) {
        Change& change = queue_.front();
        if (auto* k = std::get_if<KeyChange>(&change)) {
            // The stopping change stays at the front of the queue, because pop_front is reached
            // only after a change is applied.
            if (keys_changed[k->index] || !modifiers_fit(k->modifiers)) break;
            keys_changed[k->index] = true;
            io.KeysDown[k->index] = k->down;
            set_modifiers(io, k->modifiers);
            if (k->down) pressed_with = k->modifiers;
        } else if (auto* b = std::get_if<ButtonChange>(&change)) {
            if (buttons_changed[b->button] || !modifiers_fit(b->modifiers)) break;
            buttons_changed[b->button] = true;
            button_changed = true;
            io.MouseDown[b->button] = b->down;
            set_modifiers(io, b->modifiers);
            if (b->down) pressed_with = b->modifiers;
        } else if (auto* m = std::get_if<ModifierChange>(&change)) {
            if (!modifiers_fit(m->modifiers)) break;
            set_modifiers(io, m->modifiers);
        } else if (auto* m = std::get_if<MouseMove>(&change)) {
            // A click is taken where it happened: a later move waits for the next frame.
            if (button_changed) break;
            io.MousePos = ImVec2(m->x, m->y);
        } else if (auto* w = std::get_if<Wheel>(&change)) {
            // Wheel steps add up within a frame instead of waiting.
            io.MouseWheel += w->dy;
            io.MouseWheelH += w->dx;
        } else if (auto* c = std::get_if<Chars>(&change)) {
            // Text is appended to ImGui's character queue, which keeps every character in a frame.
            io.AddInputCharactersUTF8(c->text.c_str());
        } else if (auto* p = std::get_if<Pasted>(&change)) {
            // Only the latest pasted text is kept.
            pasted_ = std::move(p->text);
        }
        queue_.pop_front();
    }
    // A true result means the queue still holds changes that must wait for another call.
    return !queue_.empty();
}

}  // namespace orvek::gui
