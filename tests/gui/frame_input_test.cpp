// SDL events to input values, and the per-frame feed of ImGui's key state.
#include "gui/frame_input.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <vector>

namespace orvek::gui {
namespace {

// mod is the modifier state SDL reports with the event.
SDL_Event key_event(SDL_Keycode sym, Uint16 mod, bool pressed, bool repeat = false) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// TEXTINPUT fills the text field of the event union and TEXTEDITING fills the edit field. strncpy
// copies at most size - 1 bytes into a zeroed event, so the text always ends in a zero.
SDL_Event text_event(Uint32 type, const char* text) {
    SDL_Event e{};
    e.type = type;
    char* field = type == SDL_TEXTINPUT ? e.text.text : e.edit.text;
    std::strncpy(field, text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    return e;
}

// Translates `events`; each paste asked for arrives at once, as a PasteEvent with the
// text `clipboard` (Ctrl+V) or "PRIMARY" (a middle click).
std::vector<Event> translate_all(std::initializer_list<SDL_Event> events,
                                 std::string clipboard = "") {
    // A fresh translator and input are used per call, so no modifier or menu-key state leaks
    // between calls.
    SdlTranslator translator;
    WindowInput input;
    for (const SDL_Event& e : events) {
        // The callback appends the paste at once, inside translate(), so the paste lands in order
        // among the other events.
        translator.translate(e, input, [&](PasteSource source, std::optional<Point> at) {
            input.events.push_back(PasteEvent{source == PasteSource::Primary ? "PRIMARY" : clipboard, at});
        });
    }
    // Only the events are returned. Modifiers, pointer and focus are dropped.
    return input.events;
}

// This request is passed wherever a test does not look at pastes.
const PasteRequest none;

TEST(SdlTranslatorTest, ShortcutsBecomeClipboardEventsAndOtherKeysStayKeys) {
    struct Case {
        const char* name;
        SDL_Event event;
        Event expected;
    };
    const Case cases[] = {
        {"Ctrl+V pastes the clipboard", key_event(SDLK_v, KMOD_LCTRL, true),
         PasteEvent{"Zwischenablage ä"}},
        {"Shift+Insert pastes", key_event(SDLK_INSERT, KMOD_LSHIFT, true),
         PasteEvent{"Zwischenablage ä"}},
        {"Ctrl+C copies", key_event(SDLK_c, KMOD_RCTRL, true), CopyEvent{}},
        {"Ctrl+Insert copies", key_event(SDLK_INSERT, KMOD_LCTRL, true), CopyEvent{}},
        {"Ctrl+X cuts", key_event(SDLK_x, KMOD_LCTRL, true), CutEvent{}},
        {"Shift+Delete cuts", key_event(SDLK_DELETE, KMOD_LSHIFT, true), CutEvent{}},
        {"Ctrl+Shift+V is a key (not a paste)", key_event(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT, true),
         KeyEvent{.key = Key::V, .modifiers = {.ctrl = true, .shift = true}}},
        {"Ctrl+Z with Ctrl as Command", key_event(SDLK_z, KMOD_LCTRL, true),
         KeyEvent{.key = Key::Z, .modifiers = {.ctrl = true}}},
        {"Alt+S with Alt as Option", key_event(SDLK_s, KMOD_LALT, true),
         KeyEvent{.key = Key::S, .modifiers = {.alt = true}}},
        {"auto-repeated arrow", key_event(SDLK_LEFT, KMOD_NONE, true, true),
         KeyEvent{.key = Key::Left, .modifiers = {}, .pressed = true, .repeat = true}},
        {"release of V", key_event(SDLK_v, KMOD_LCTRL, false),
         KeyEvent{.key = Key::V, .modifiers = {.ctrl = true}, .pressed = false}},
        {"context-menu key (X's Menu keysym)", key_event(SDLK_APPLICATION, KMOD_NONE, true),
         KeyEvent{.key = Key::Menu, .modifiers = {}}},
        {"context-menu key sent as Menu", key_event(SDLK_MENU, KMOD_NONE, true),
         KeyEvent{.key = Key::Menu, .modifiers = {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is one key press that must give exactly one event. The paste cases get their
        // text from the clipboard argument passed here.
        auto events = translate_all({c.event}, "Zwischenablage ä");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], c.expected);
    }
}

TEST(SdlTranslatorTest, ModifierKeysOnlyChangeStateAndPointerEventsCarryThem) {
    SdlTranslator translator;
    WindowInput input;
    // Alt alone gives no event, only held state.
    translator.translate(key_event(SDLK_LALT, KMOD_NONE, true), input, none);
    EXPECT_TRUE(input.events.empty());
    EXPECT_TRUE(input.modifiers.option());
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 12;
    press.button.y = 34;
    press.button.clicks = 2;
    // The click comes while Alt is held. It carries Alt in its modifiers and also stops the Alt
    // release from counting as a menu key, which leaves exactly one event.
    translator.translate(press, input, none);
    // The release carries KMOD_LALT in its mod field, yet Alt must come out as no longer held.
    translator.translate(key_event(SDLK_LALT, KMOD_LALT, false), input, none);
    EXPECT_FALSE(input.modifiers.option());
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0], Event(PointerButtonEvent{.button = PointerButton::Primary,
                                                        .pressed = true,
                                                        .position = {12, 34},
                                                        .modifiers = {.alt = true},
                                                        .clicks = 2}));
    // The button event also updates the pointer position.
    EXPECT_EQ(input.pointer, (Point{12, 34}));
}

SDL_Event middle(bool pressed, int x, int y) {
    SDL_Event e{};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_MIDDLE;
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// A middle click (no drag) pastes PRIMARY where the button went down, after the
// release; a drag beyond the slop is a column selection and pastes nothing.
TEST(SdlTranslatorTest, MiddleClickPastesPrimaryAtThePressAndADragDoesNot) {
    const PasteEvent at_press{"PRIMARY", Point{100, 50}};
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        bool pastes;
    };
    // A move of 2,3 stays within the slop, while a move of 4 along x leaves it. Leaving once
    // cancels the paste even if the pointer comes back to the press point.
    const Case cases[] = {
        {"click", {middle(true, 100, 50), middle(false, 100, 50)}, true},
        {"a tremble within the slop", {middle(true, 100, 50), motion(102, 47), middle(false, 103, 47)}, true},
        {"drag to the right", {middle(true, 100, 50), motion(104, 50), middle(false, 104, 50)}, false},
        {"drag away and back", {middle(true, 100, 50), motion(100, 80), motion(100, 50), middle(false, 100, 50)},
         false},
        {"release without a press seen", {middle(false, 100, 50)}, false},
        {"primary button click", {[] { SDL_Event e = middle(true, 100, 50); e.button.button = SDL_BUTTON_LEFT; return e; }(),
                                  [] { SDL_Event e = middle(false, 100, 50); e.button.button = SDL_BUTTON_LEFT; return e; }()},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlTranslator translator;
        WindowInput input;
        std::vector<std::pair<PasteSource, std::optional<Point>>> asked;
        // Records how many events existed when the paste was asked for, to check that the release
        // was queued first.
        std::size_t events_at_request = 0;
        for (const SDL_Event& e : c.events) {
            translator.translate(e, input, [&](PasteSource source, std::optional<Point> at) {
                asked.emplace_back(source, at);
                events_at_request = input.events.size();
            });
        }
        if (!c.pastes) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, PasteSource::Primary);
        EXPECT_EQ(asked[0].second, at_press.at);
        // An equal count means the release was already in the queue, and nothing came after the
        // request.
        EXPECT_EQ(events_at_request, input.events.size()) << "asked after the release was appended";
        ASSERT_FALSE(input.events.empty());
        // The last event is the middle button's release, still passed on as a pointer event.
        const auto* release = std::get_if<PointerButtonEvent>(&input.events.back());
        ASSERT_TRUE(release);
        EXPECT_FALSE(release->pressed);
    }
}

TEST(SdlTranslatorTest, TextInputMethodAndControlCharacters) {
    auto events = translate_all({
        text_event(SDL_TEXTINPUT, "ä"),
        text_event(SDL_TEXTINPUT, "\x7f"),  // some systems send DEL as text: not typed text
        text_event(SDL_TEXTEDITING, "ka"),
        text_event(SDL_TEXTINPUT, "か"),
        text_event(SDL_TEXTINPUT, "€"),
    });
    // DEL sent as text is dropped. Text that follows a preedit commits it as ImeCommit, and the
    // next text is an ordinary TextEvent again.
    std::vector<Event> expected{TextEvent{"ä"}, ImePreedit{"ka"}, ImeCommit{"か"},
                                TextEvent{"€"}};
    EXPECT_EQ(events, expected);
}

TEST(SdlTranslatorTest, TextOfAnAltChordIsNotTyped) {
    // What X11 sends for Alt+S, Alt+X, Alt+ö (a key SDL has no name for), and AltGr+Q
    // on a German layout ("@", which must be typed), then an ordinary key.
    auto events = translate_all({
        key_event(SDLK_s, KMOD_LALT, true),
        text_event(SDL_TEXTINPUT, "s"),
        key_event(SDLK_x, KMOD_RALT, true),
        text_event(SDL_TEXTINPUT, "x"),
        key_event(0xF6, KMOD_LALT, true),
        text_event(SDL_TEXTINPUT, "ö"),
        key_event(SDLK_q, KMOD_RALT | KMOD_MODE, true),
        text_event(SDL_TEXTINPUT, "@"),
        key_event(SDLK_b, KMOD_NONE, true),
        text_event(SDL_TEXTINPUT, "b"),
    });
    // Only typed text is collected here. The key events of the chords are not checked.
    std::vector<std::string> typed;
    for (const Event& e : events) {
        if (const auto* t = std::get_if<TextEvent>(&e)) typed.push_back(t->text);
    }
    // Right Alt alone (Alt+X) counts as Alt, so its text is dropped. Right Alt with KMOD_MODE is
    // AltGr, and its "@" is kept.
    EXPECT_EQ(typed, (std::vector<std::string>{"@", "b"}));
}

// Alt pressed and released with nothing in between is the menu key, F10, as on every
// desktop; Alt in a chord, with a click or a turn of the wheel, or released by the
// system as the focus goes (Alt+Tab) is not.
TEST(SdlTranslatorTest, AltPressedAndReleasedAloneIsTheMenuKey) {
    // Builds a window event of the given kind with every other field zeroed.
    auto window_event = [](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        return e;
    };
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // A zeroed wheel event would carry no movement, so preciseY is set to a nonzero value.
    wheel.wheel.preciseY = 1;
    const SDL_Event alt_down = key_event(SDLK_LALT, KMOD_NONE, true);
    const SDL_Event alt_up = key_event(SDLK_LALT, KMOD_LALT, false);
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        int menu_keys;  // F10 presses that must come out
    };
    // An auto-repeat of Alt itself does not break the tap. A Shift press, a click, the wheel, a
    // focus loss while held, or a Ctrl already held all cancel it. A focus loss right after the
    // release takes the F10 back.
    const Case cases[] = {
        {"left Alt alone", {alt_down, alt_up}, 1},
        {"right Alt alone", {key_event(SDLK_RALT, KMOD_NONE, true), key_event(SDLK_RALT, KMOD_RALT, false)}, 1},
        {"held with auto-repeat", {alt_down, key_event(SDLK_LALT, KMOD_LALT, true, true), alt_up}, 1},
        {"twice", {alt_down, alt_up, alt_down, alt_up}, 2},
        {"Alt+S", {alt_down, key_event(SDLK_s, KMOD_LALT, true), key_event(SDLK_s, KMOD_LALT, false), alt_up}, 0},
        {"Alt+Shift", {alt_down, key_event(SDLK_LSHIFT, KMOD_LALT, true), key_event(SDLK_LSHIFT, KMOD_LALT | KMOD_LSHIFT, false), alt_up}, 0},
        {"Ctrl held", {key_event(SDLK_LCTRL, KMOD_NONE, true), key_event(SDLK_LALT, KMOD_LCTRL, true),
                       key_event(SDLK_LALT, KMOD_LCTRL | KMOD_LALT, false)}, 0},
        {"Alt with a click", {alt_down, click, alt_up}, 0},
        {"Alt with the wheel", {alt_down, wheel, alt_up}, 0},
        {"Alt+Tab: released by the system as the focus goes", {alt_down, alt_up, window_event(SDL_WINDOWEVENT_FOCUS_LOST)}, 0},
        {"focus lost and back while held", {alt_down, window_event(SDL_WINDOWEVENT_FOCUS_LOST),
                                            window_event(SDL_WINDOWEVENT_FOCUS_GAINED), alt_up}, 0},
        {"AltGr", {key_event(SDLK_MODE, KMOD_NONE, true), key_event(SDLK_MODE, KMOD_MODE, false)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlTranslator translator;
        WindowInput input;
        for (const SDL_Event& e : c.events) translator.translate(e, input, none);
        int presses = 0;
        for (const Event& e : input.events) {
            const auto* k = std::get_if<KeyEvent>(&e);
            // Only F10 presses are counted, and each must carry no modifiers, even though Alt was
            // held when it came out.
            if (k && k->key == Key::F10 && k->pressed) {
                ++presses;
                EXPECT_FALSE(k->modifiers.any());
            }
        }
        EXPECT_EQ(presses, c.menu_keys);
        if (c.menu_keys > 0) {  // only Alt was pressed: nothing else came out
            // Each tap gives exactly a press and a release of F10, and the last event is that
            // release.
            ASSERT_EQ(input.events.size(), 2u * c.menu_keys);
            EXPECT_EQ(input.events.back(), Event(KeyEvent{.key = Key::F10, .modifiers = {}, .pressed = false}));
        }
    }
}

// The menu key of an Alt tap is taken back by a focus loss only while it is still the
// last pair of events: once a frame has taken it, the events after it stay.
TEST(SdlTranslatorTest, AFocusLossTakesBackOnlyTheMenuKeyItself) {
    SDL_Event focus_lost{};
    focus_lost.type = SDL_WINDOWEVENT;
    focus_lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SdlTranslator translator;
    WindowInput input;
    translator.translate(key_event(SDLK_LALT, KMOD_NONE, true), input, none);
    translator.translate(key_event(SDLK_LALT, KMOD_LALT, false), input, none);
    // The tap gave an F10 press and its release.
    ASSERT_EQ(input.events.size(), 2u);
    // A frame took the menu key; a paste's text arrived behind it.
    input.events = {PasteEvent{.text = "ab"}, TextEvent{"c"}};
    translator.translate(focus_lost, input, none);
    // The focus loss removes nothing, because the last two events are no longer the menu key.
    EXPECT_EQ(input.events, (std::vector<Event>{PasteEvent{.text = "ab"}, TextEvent{"c"}}));
}

TEST(SdlTranslatorTest, WindowEventsSetFocusCloseAndPointerLeaving) {
    SdlTranslator translator;
    WindowInput input;
    auto window_event = [](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        return e;
    };
    // Ctrl held gives no event. The focus events that follow give none either.
    translator.translate(key_event(SDLK_LCTRL, KMOD_NONE, true), input, none);
    translator.translate(window_event(SDL_WINDOWEVENT_FOCUS_GAINED), input, none);
    EXPECT_TRUE(input.focused);
    translator.translate(window_event(SDL_WINDOWEVENT_FOCUS_LOST), input, none);
    EXPECT_FALSE(input.focused);
    // Losing focus clears the held modifiers.
    EXPECT_FALSE(input.modifiers.ctrl) << "a key released in another window would stick";
    translator.translate(window_event(SDL_WINDOWEVENT_CLOSE), input, none);
    EXPECT_TRUE(input.close_requested);
    input.pointer = Point{1, 2};
    translator.translate(window_event(SDL_WINDOWEVENT_LEAVE), input, none);
    EXPECT_FALSE(input.pointer.has_value());
    // PointerLeft is the only event, because the Ctrl press and the focus and close events add
    // none.
    EXPECT_EQ(input.events, std::vector<Event>{PointerLeft{}});
}

TEST(WindowInputTest, ConsumeKeyRemovesOnlyTheFirstExactMatch) {
    WindowInput input;
    input.events = {KeyEvent{.key = Key::S, .modifiers = {.ctrl = true, .shift = true}},
                    TextEvent{"s"},
                    KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}, .pressed = false},
                    KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}},
                    KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}}};
    // An exact match needs the same key, the same modifiers and a press. The first event has Shift
    // as well and the third is a release, so the match is at index 3. The old index 4 then moves
    // to index 3.
    EXPECT_TRUE(input.consume_key(Key::S, Modifiers{.ctrl = true}));
    ASSERT_EQ(input.events.size(), 4u);
    EXPECT_EQ(input.events[3], Event(KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}}));
    EXPECT_TRUE(input.consume_key(Key::S, Modifiers{.ctrl = true}));
    // Both exact matches are gone, so the third call finds none and three events remain.
    EXPECT_FALSE(input.consume_key(Key::S, Modifiers{.ctrl = true}));
    EXPECT_EQ(input.events.size(), 3u);
}

class ImGuiFeedTest : public ::testing::Test {
protected:
    // Each test gets its own ImGui context, so io state from one test never reaches another.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiIO& io() { return ImGui::GetIO(); }

    ImGuiContext* context_ = nullptr;
};

// A frame takes events in order until one would change a key that already changed in that frame.
// That event and all later ones wait for the next frame. Here A goes down in frame 1. A's release
// and B's press come in frame 2. A's second press comes in frame 3.
TEST_F(ImGuiFeedTest, PressAndReleaseInOneFrameReachImGuiInTwoFrames) {
    ImGuiFeed feed;
    const int a = static_cast<int>(Key::A);
    const int b = static_cast<int>(Key::B);
    feed.push(KeyEvent{.key = Key::A, .modifiers = {}});
    feed.push(KeyEvent{.key = Key::A, .modifiers = {}, .pressed = false});
    feed.push(KeyEvent{.key = Key::B, .modifiers = {}});
    feed.push(KeyEvent{.key = Key::A, .modifiers = {}});

    // apply returns true while events are still waiting for a later frame.
    EXPECT_TRUE(feed.apply(io()));
    EXPECT_TRUE(io().KeysDown[a]);
    EXPECT_FALSE(io().KeysDown[b]) << "B came after the second change of A: it waits too";

    EXPECT_TRUE(feed.apply(io()));
    EXPECT_FALSE(io().KeysDown[a]);
    EXPECT_TRUE(io().KeysDown[b]);

    // The third frame applies A's second press and leaves nothing queued.
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_TRUE(io().KeysDown[a]);
    EXPECT_FALSE(feed.pending());
}

TEST_F(ImGuiFeedTest, ClickIsTakenWhereItHappenedAndTextArrivesInOrder) {
    ImGuiFeed feed;
    feed.push(PointerMoved{{5, 5}});
    feed.push(PointerButtonEvent{.position = {10, 20}, .modifiers = {}});
    feed.push(PointerMoved{{30, 40}});
    feed.push(TextEvent{"x"});
    feed.push(PointerButtonEvent{.pressed = false, .position = {30, 40}, .modifiers = {}});

    // The move to 5,5 and the press are applied. The move to 30,40 waits, so the press is seen at
    // 10,20. The text after it waits too, keeping its place in the order.
    EXPECT_TRUE(feed.apply(io()));
    EXPECT_EQ(io().MousePos.x, 10);
    EXPECT_EQ(io().MousePos.y, 20);
    EXPECT_TRUE(io().MouseDown[0]);
    EXPECT_EQ(io().InputQueueCharacters.Size, 0);

    // The move, the text and the release come in the second frame. The characters stay in the
    // queue because no ImGui frame has run to clear them.
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_EQ(io().MousePos.x, 30);
    EXPECT_FALSE(io().MouseDown[0]);
    ASSERT_EQ(io().InputQueueCharacters.Size, 1);
    EXPECT_EQ(io().InputQueueCharacters[0], 'x');
}

// The paste becomes a Ctrl+V press for one frame. The next frame releases both V and Ctrl.
TEST_F(ImGuiFeedTest, PasteIsCtrlVForImGuiTextFields) {
    ImGuiFeed feed;
    const int v = static_cast<int>(Key::V);
    feed.push(PasteEvent{"abc"});
    EXPECT_TRUE(feed.apply(io()));
    EXPECT_TRUE(io().KeyCtrl);
    EXPECT_TRUE(io().KeysDown[v]);
    EXPECT_EQ(feed.pasted(), "abc") << "what the text field reads as the clipboard with that Ctrl+V";
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_FALSE(io().KeysDown[v]);
    EXPECT_FALSE(io().KeyCtrl);
}

TEST_F(ImGuiFeedTest, AMiddleClickPasteIsNotCtrlV) {
    ImGuiFeed feed;
    // A paste with a position is not pressed as Ctrl+V, and nothing is queued for it.
    feed.push(PasteEvent{"primär", Point{3, 4}});
    EXPECT_FALSE(feed.pending());
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_FALSE(io().KeysDown[static_cast<int>(Key::V)]);
    EXPECT_EQ(feed.pasted(), "");
}

// ImGui reads the modifiers once per frame: a key's press is seen with the modifiers of
// its own event, even when the modifier was let go within the same frame (xdotool lets
// go of Shift before the arrow; a quick hand does too).
TEST_F(ImGuiFeedTest, APressIsSeenWithItsOwnModifiers) {
    const int left = static_cast<int>(Key::Left);
    const Modifiers shift{.shift = true};
    struct Case {
        const char* name;
        std::vector<Event> events;  // one frame's events after Shift was pressed
        Modifiers held_after;       // what the window holds at the end of the frame
    };
    // In each case the arrow's press carries Shift. The later events or the held state then drop
    // Shift within the same frame.
    const Case cases[] = {
        {"Shift let go first",
         {KeyEvent{.key = Key::Left, .modifiers = shift}, KeyEvent{.key = Key::Left, .modifiers = {}, .pressed = false}}, {}},
        {"the arrow let go first",
         {KeyEvent{.key = Key::Left, .modifiers = shift}, KeyEvent{.key = Key::Left, .modifiers = shift, .pressed = false}},
         {}},
        {"a plain key right after",
         {KeyEvent{.key = Key::Left, .modifiers = shift}, KeyEvent{.key = Key::Home, .modifiers = {}}}, {}},
        {"Shift still held", {KeyEvent{.key = Key::Left, .modifiers = shift}}, shift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiFeed feed;
        for (const Event& e : c.events) feed.push(e);
        // hold sets what the window holds once these events are applied. ImGui takes that state
        // only after the queue is drained.
        feed.hold(c.held_after);
        feed.apply(io());
        EXPECT_TRUE(io().KeysDown[left]);
        EXPECT_TRUE(io().KeyShift) << "the frame that presses the arrow has Shift held";
        // Up to 4 more frames drain the queue.
        for (int frame = 0; frame < 4 && feed.pending(); ++frame) feed.apply(io());
        EXPECT_FALSE(feed.pending());
        EXPECT_EQ(io().KeyShift, c.held_after.shift) << "afterwards ImGui holds what the window holds";
        // The fixture's context lasts for the whole test, so the keys this case pressed are
        // released by hand before the next case.
        io().KeysDown[left] = false;
        io().KeysDown[static_cast<int>(Key::Home)] = false;
    }
}

// Modifier keys alone make no key events: what the window holds after its events
// reaches ImGui, so a Ctrl let go does not stay held (ImGui's fields drop typed text
// while Ctrl is held).
TEST_F(ImGuiFeedTest, ModifiersHeldAfterTheEventsReachImGui) {
    ImGuiFeed feed;
    // A's release is a second change of A, so it waits for the second frame. Ctrl stays held in
    // the first frame because the press carried Ctrl.
    feed.push(KeyEvent{.key = Key::A, .modifiers = {.ctrl = true}});
    feed.push(KeyEvent{.key = Key::A, .modifiers = {.ctrl = true}, .pressed = false});
    feed.hold(Modifiers{});
    EXPECT_TRUE(feed.apply(io()));
    EXPECT_TRUE(io().KeyCtrl);
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_FALSE(io().KeyCtrl);
    // Text with nothing held arrives in a single frame, with Ctrl no longer held.
    feed.push(TextEvent{"q"});
    feed.hold(Modifiers{});
    EXPECT_FALSE(feed.apply(io()));
    EXPECT_FALSE(io().KeyCtrl);
    ASSERT_EQ(io().InputQueueCharacters.Size, 1);
}

}  // namespace
}  // namespace orvek::gui
