// The editor view in headless frames, driven by real SDL events through the frame.
#include "editor/editor_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "../gui/fake_font.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "layout/typeset.h"
#include "../document/make_document.h"

namespace orvek {
namespace {

using namespace std::chrono_literals;
using gui::ROOT_VIEWPORT;

using testing::make;

// One editor shown in the main window of a headless frame, with the fake font
// (7 points per character at 14 points, rows 20 points high). Without line numbers the
// view's area starts one text margin left of the window, so that the text starts at the
// window's left edge, where the tests' coordinates expect it (unless `whole_window`).
class ViewHarness : public gui::FrameApp {
public:
    ViewHarness() {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
        frame = std::move(*created);
        layout.show_line_numbers = false;
    }

    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            EditorViewContext context;
            context.viewport = ROOT_VIEWPORT;
            context.text_area = &text_area;
            context.input = &f.input(ROOT_VIEWPORT);
            context.text = &text;
            context.time = clock.value_or(f.time());
            context.set_clipboard = [&](const std::string& s) {
                clipboard = s;
                f.set_clipboard_text(s);
            };
            context.repaint_after = [&](double seconds) {
                repaints.push_back(seconds);
                if (timers) f.request_redraw_after(seconds);
            };
            // The view fills the window above a status bar, as in an editor window.
            gui::Size size = f.viewport_size(ROOT_VIEWPORT);
            const float left = whole_window || layout.show_line_numbers ? 0 : -TEXT_MARGIN;
            ImRect area(ImVec2(left, 0), ImVec2(size.width, size.height - status_height));
            context.caret_at = [&](const ImRect& caret) { caret_screen = caret; };
            changed = show_editor(editor, context, area, layout, std::exchange(request, std::nullopt));
            events_left = f.input(ROOT_VIEWPORT).events.size();
            scroll_bar_size = ImGui::GetStyle().ScrollbarSize;
            if (with_field) {
                // A dialog's input field in the status bar's place.
                ImGui::SetCursorScreenPos(ImVec2(300, area.Max.y + 2));
                ImGui::SetNextItemWidth(200);
                ImGui::InputText("##feld", field, sizeof field);
            }
            if (with_dialog) {
                // A dialog floating over the text's top left corner.
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(120, 60));
                ImGui::Begin("Dialog", nullptr, ImGuiWindowFlags_NoSavedSettings);
                ImGui::TextUnformatted("Suchen");
                ImGui::End();
            }
        });
        text.end_frame();
    }

    // Runs one frame with whatever was pushed.
    void frame_now() {
        frame->pump_events();
        frame->run_frame(*this);
    }

    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }
    // Presses or releases a modifier key alone (held across other events).
    void modifier(SDL_Keycode sym, Uint16 mod, bool pressed) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = pressed ? mod : Uint16{KMOD_NONE};
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void type(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        std::strncpy(e.text.text, s, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void click(int x, int y, int clicks = 1, bool release = true) {
        for (bool pressed : {true, false}) {
            if (!pressed && !release) break;
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = static_cast<Uint8>(clicks);
            e.button.x = x;
            e.button.y = y;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }
    void middle(bool pressed, int x, int y) {
        SDL_Event e{};
        e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.button.button = SDL_BUTTON_MIDDLE;
        e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void move(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void window_event(Uint8 kind, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.window.event = kind;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void wheel(int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.wheel.y = dy;
        e.wheel.preciseY = static_cast<float>(dy);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Focuses the text area with the caret at `index` through a cursor request.
    void place(std::size_t byte) {
        request = byte;
        frame_now();
    }
    gui::CursorRange range() const {
        return text_area.value_or(gui::TextEditState{}).range;
    }

    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Editor editor;
    TextAreaState text_area;  // the window's text-area state
    Layout layout;
    std::optional<std::size_t> request;
    std::string clipboard;
    bool changed = false;
    std::size_t events_left = 0;
    std::vector<double> repaints;   // the frames the view asked for, seconds ahead
    std::optional<double> clock;    // the view's clock when set, else the frame's
    bool timers = false;            // the frames asked for are the frame's timers as well
    ImRect caret_screen;            // where the view last drew the caret
    ImRect caret_rect() const { return caret_screen; }
    float status_height = 0;
    float scroll_bar_size = 0;      // ImGui's, points
    bool whole_window = false;      // the view's area is the whole window, margin and all
    bool with_field = false;
    bool with_dialog = false;
    char field[64] = {};
};

TEST(EditorView, TypingInOneFrameIsOneUndoStepAndContinuesTheEmphasis) {
    ViewHarness h;
    h.editor.document = make("x", BOLD);
    h.place(1);
    h.type("a");
    h.type("b");
    h.key(SDLK_BACKSPACE);
    h.type("c");
    h.frame_now();
    EXPECT_TRUE(h.changed);
    EXPECT_EQ(h.editor.document, make("xac", BOLD));
    EXPECT_EQ(h.editor.undo.size(), 1u);
    // A frame with input but no change records nothing.
    h.key(SDLK_LEFT);
    h.frame_now();
    EXPECT_FALSE(h.changed);
    EXPECT_EQ(h.editor.undo.size(), 1u);
}

TEST(EditorView, UndoRedoKeys) {
    ViewHarness h;
    h.clock = 0;
    h.place(0);
    h.type("hallo");
    h.frame_now();
    h.clock = 5;  // a pause: the next typing is a step of its own
    h.type("!");
    h.frame_now();
    ASSERT_EQ(h.editor.undo.size(), 2u);

    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_TRUE(h.changed);
    EXPECT_EQ(h.editor.document.text, "hallo");
    EXPECT_EQ(h.range(), gui::CursorRange::caret(5)) << "the caret goes where the step ended";

    // Ctrl+Shift+Z redoes; it does not undo.
    h.key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "hallo!");

    h.key(SDLK_z, KMOD_LCTRL);
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "");
    h.key(SDLK_y, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "hallo");

    // With nothing to undo the key is still taken: it never reaches the text area.
    h.key(SDLK_z, KMOD_LCTRL);
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "");
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_FALSE(h.changed);
    EXPECT_EQ(h.events_left, 1u) << "only the key release is left";
}

TEST(EditorView, CursorRequests) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t byte;
        std::size_t index;
    } cases[] = {
        {"after the line feed", "ab\ncdef", 7, 7},
        {"inside a two-byte character", "aé", 2, 0},
        {"beyond the end", "ab", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.editor.document = make(c.text, 0);
        h.place(c.byte);
        EXPECT_EQ(h.range(), gui::CursorRange::caret(c.index));
        EXPECT_TRUE(h.text_area->focused);
        // Typing goes to the placed cursor.
        h.type("X");
        h.frame_now();
        EXPECT_EQ(h.editor.document.text.find('X'), byte_offset(h.editor.document, c.index));
    }
}

// Thirty rows "abc" for the paging rows of the key table, and what typing X gives there.
const char* const PAGED = "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                          "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                          "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc";
const char* const PAGED_X_ON_ROW_20 = "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                                      "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                                      "abXc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc";
const char* const PAGED_X_ON_ROW_5 = "abc\nabc\nabc\nabc\nabc\nabXc\nabc\nabc\nabc\nabc\n"
                                     "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                                     "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc";
const char* const PAGED_X_AT_START = "Xabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                                     "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\n"
                                     "abc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc";
const char* const PAGED_FROM_ROW_20 = "Xabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc\nabc";

TEST(EditorView, KeysEditThroughTheBuffer) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t at;  // byte of the caret
        std::vector<std::pair<SDL_Keycode, Uint16>> keys;
        const char* typed;  // typed after the keys, or null
        const char* expected;
    } cases[] = {
        {"backspace", "abc", 2, {{SDLK_BACKSPACE, 0}}, nullptr, "ac"},
        {"delete", "abc", 1, {{SDLK_DELETE, 0}}, nullptr, "ac"},
        {"ctrl backspace deletes the word", "eins zwei", 9, {{SDLK_BACKSPACE, KMOD_LCTRL}}, nullptr, "eins "},
        {"ctrl delete deletes the word", "eins zwei", 0, {{SDLK_DELETE, KMOD_LCTRL}}, nullptr, " zwei"},
        {"ctrl backspace at a line start takes only the line break", "eins\nzwei", 5, {{SDLK_BACKSPACE, KMOD_LCTRL}}, nullptr, "einszwei"},
        {"ctrl delete at a line end takes only the line break", "eins\nzwei", 4, {{SDLK_DELETE, KMOD_LCTRL}}, nullptr, "einszwei"},
        {"ctrl backspace after indentation stays in the line", "eins\n  zwei", 7, {{SDLK_BACKSPACE, KMOD_LCTRL}}, nullptr, "eins\nzwei"},
        {"ctrl delete before trailing blanks stays in the line", "eins  \nzwei", 4, {{SDLK_DELETE, KMOD_LCTRL}}, nullptr, "eins\nzwei"},
        {"enter", "ab", 1, {{SDLK_RETURN, 0}}, nullptr, "a\nb"},
        {"tab inserts a tab", "ab", 1, {{SDLK_TAB, 0}}, nullptr, "a\tb"},
        {"shift tab outdents", "x\n      y", 8, {{SDLK_TAB, KMOD_LSHIFT}}, nullptr, "x\n  y"},
        {"home then type", "ab\ncd", 5, {{SDLK_HOME, 0}}, "X", "ab\nXcd"},
        {"end then type", "ab\ncd", 0, {{SDLK_END, 0}}, "X", "abX\ncd"},
        {"ctrl end", "ab\ncd", 0, {{SDLK_END, KMOD_LCTRL}}, "X", "ab\ncdX"},
        {"down keeps the column", "abc\nabc", 2, {{SDLK_DOWN, 0}}, "X", "abc\nabXc"},
        {"up at the first row goes to the start", "abc", 2, {{SDLK_UP, 0}}, "X", "Xabc"},
        {"ctrl left by word", "eins zwei", 9, {{SDLK_LEFT, KMOD_LCTRL}}, "X", "eins Xzwei"},
        {"shift left selects, typing replaces", "abcd", 3, {{SDLK_LEFT, KMOD_LSHIFT}, {SDLK_LEFT, KMOD_LSHIFT}}, "X", "aXd"},
        {"ctrl a selects all", "abcd", 0, {{SDLK_a, KMOD_LCTRL}}, "X", "X"},
        {"left collapses a selection", "abcd", 3, {{SDLK_LEFT, KMOD_LSHIFT}, {SDLK_LEFT, 0}}, "X", "abXcd"},
        // Grapheme clusters: e + combining acute, thumbs up + skin tone, a flag.
        {"right passes a base and its mark", "e\u0301x", 0, {{SDLK_RIGHT, 0}}, "X", "e\u0301Xx"},
        {"right passes a skin-tone modifier", "\U0001F44D\U0001F3FD!", 0, {{SDLK_RIGHT, 0}}, "X", "\U0001F44D\U0001F3FDX!"},
        {"left passes a flag", "a\U0001F1E9\U0001F1EA", 9, {{SDLK_LEFT, 0}}, "X", "aX\U0001F1E9\U0001F1EA"},
        {"shift right selects the cluster", "e\u0301x", 0, {{SDLK_RIGHT, KMOD_LSHIFT}}, "X", "Xx"},
        {"down lands beside a cluster", "abc\ne\u0301x", 1, {{SDLK_DOWN, 0}}, "X", "abc\ne\u0301Xx"},
        {"backspace removes the mark alone", "e\u0301x", 3, {{SDLK_BACKSPACE, 0}}, nullptr, "ex"},
        {"delete removes the whole cluster", "e\u0301x", 0, {{SDLK_DELETE, 0}}, nullptr, "x"},
        // The area is 400 points high and rows are 20: a page is 20 rows.
        {"page down moves twenty rows and keeps the column", PAGED, 2, {{SDLK_PAGEDOWN, 0}}, "X",
         PAGED_X_ON_ROW_20},
        {"page up moves twenty rows back", PAGED, 25 * 4 + 2, {{SDLK_PAGEUP, 0}}, "X", PAGED_X_ON_ROW_5},
        {"page up on the first page goes to the start", PAGED, 3 * 4 + 2, {{SDLK_PAGEUP, 0}}, "X",
         PAGED_X_AT_START},
        {"shift page down selects twenty rows", PAGED, 0, {{SDLK_PAGEDOWN, KMOD_LSHIFT}}, "X",
         PAGED_FROM_ROW_20},
        {"shift right over umlauts, typing replaces", "Gr\u00FC\u00DFe", 2,
         {{SDLK_RIGHT, KMOD_LSHIFT}, {SDLK_RIGHT, KMOD_LSHIFT}}, "X", "GrXe"},
        // Arrows move on the screen where right-to-left text shows: "ab \u05D0\u05D1 cd"
        // reads "ab \u05D1\u05D0 cd", the caret after "ab " stands between \u05D0 and the space.
        {"right moves right on the screen beside hebrew", "ab \u05D0\u05D1 cd", 3, {{SDLK_RIGHT, 0}}, "X",
         "ab \u05D0\u05D1 Xcd"},
        {"left moves left on the screen into hebrew", "ab \u05D0\u05D1 cd", 3, {{SDLK_LEFT, 0}}, "X",
         "ab \u05D0X\u05D1 cd"},
        {"left at the left end of a hebrew line goes on to the next line", "\u05D0\u05D1\n\u05D2\u05D3", 4,
         {{SDLK_LEFT, 0}}, "X", "\u05D0\u05D1\nX\u05D2\u05D3"},
        {"right at the right end of a hebrew line goes back to the line before", "\u05D0\u05D1\n\u05D2\u05D3", 5,
         {{SDLK_RIGHT, 0}}, "X", "\u05D0\u05D1X\n\u05D2\u05D3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.editor.document = make(c.text, 0);
        h.place(c.at);
        for (auto [sym, mod] : c.keys) h.key(sym, mod);
        if (c.typed) h.type(c.typed);
        h.frame_now();
        EXPECT_EQ(h.editor.document.text, c.expected);
        EXPECT_EQ(h.editor.document.char_count(), unicode::count_chars(h.editor.document.text));
    }
}

TEST(EditorView, MouseSelectsAndClipboardCopiesCutsPastes) {
    ViewHarness h;
    h.editor.document = make("eins zwei drei\nvier", 0);
    h.frame_now();
    // Rows are 20 high; characters 7 wide. Click before "zwei" (x = 5 * 7).
    h.click(35, 10);
    h.frame_now();
    EXPECT_EQ(h.range(), gui::CursorRange::caret(5));
    // Drag to the end of "zwei".
    h.click(35, 10, 1, /*release=*/false);
    h.move(63, 10);
    h.frame_now();
    EXPECT_EQ(h.range().start(), 5u);
    EXPECT_EQ(h.range().end(), 9u);
    h.key(SDLK_c, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.clipboard, "zwei");

    // Double click selects the word, triple click the paragraph.
    h.click(80, 10, 2);
    h.frame_now();
    EXPECT_EQ(h.range().start(), 10u);
    EXPECT_EQ(h.range().end(), 14u);
    h.click(80, 10, 3);
    h.frame_now();
    EXPECT_EQ(h.range().start(), 0u);
    EXPECT_EQ(h.range().end(), 14u);

    h.key(SDLK_x, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.clipboard, "eins zwei drei");
    EXPECT_EQ(h.editor.document.text, "\nvier");
    h.frame->set_clipboard_text("neu");
    h.key(SDLK_v, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "neu\nvier");
}

// Clicks and double clicks stop at grapheme-cluster boundaries, at the nearer end.
TEST(EditorView, ClicksStopBesideClusters) {
    // Seven points per character in the fake font; the mark has no width: e from 0 to 7,
    // its mark and x at 7, the thumb from 14, its modifier from 21, ! from 28.
    struct Case {
        const char* name;
        int x;
        int clicks;
        gui::CursorRange expected;
    } cases[] = {
        {"right half of the base", 5, 1, gui::CursorRange::caret(2)},
        {"left half of the base", 2, 1, gui::CursorRange::caret(0)},
        {"right half of the thumb", 19, 1, gui::CursorRange::caret(3)},
        {"left half of the modifier", 23, 1, gui::CursorRange::caret(5)},
        {"double click on the modifier selects the cluster", 22, 2, gui::CursorRange{{5, false}, {3, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.editor.document = make("e\u0301x\U0001F44D\U0001F3FD!", 0);
        h.frame_now();
        h.click(c.x, 10, c.clicks);
        h.frame_now();
        EXPECT_EQ(h.range(), c.expected);
    }
}

// Clicks on the gutter, the scroll bar and the status bar keep the typing in the text
// area; only a dialog's text field takes it, until something else is clicked.
TEST(EditorView, ClicksBesideTheTextKeepTheTyping) {
    ViewHarness h;
    h.layout.show_line_numbers = true;
    h.status_height = 30;
    h.with_field = true;
    h.editor.document = make("ab", 0);
    h.place(2);
    struct Click {
        const char* name;
        int x;
        int y;
    } clicks[] = {
        {"line-number gutter", 5, 10},
        {"scroll bar", 634, 200},
        {"status bar", 100, 385},
    };
    std::string expected = "ab";
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        h.click(c.x, c.y);
        h.frame_now();
        h.type("x");
        h.key(SDLK_a, KMOD_LCTRL);
        h.frame_now();
        expected += "x";
        EXPECT_EQ(h.editor.document.text, expected);
        EXPECT_EQ(h.range().start(), 0u) << "Ctrl+A reached the text area";
        EXPECT_EQ(h.range().end(), expected.size());
        h.key(SDLK_END, KMOD_NONE);  // the caret to the end, Ctrl released
        h.frame_now();
    }
    // The dialog's field takes the typing ...
    h.move(350, 385);
    h.click(350, 385);
    h.frame_now();
    h.frame_now();
    h.type("q");
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, expected);
    EXPECT_STREQ(h.field, "q");
    // ... and a paste, with the text that came with its Ctrl+V (the field never reads
    // the clipboard itself).
    h.frame->set_clipboard_text("Z");
    h.key(SDLK_v, KMOD_LCTRL);
    for (int i = 0; i < 4; ++i) h.frame_now();
    EXPECT_STREQ(h.field, "qZ");
    EXPECT_EQ(h.editor.document.text, expected);
    // ... until the window is clicked elsewhere.
    h.move(5, 10);
    h.click(5, 10);
    h.frame_now();
    h.frame_now();
    h.type("y");
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, expected + "y");
    EXPECT_STREQ(h.field, "qZ");
}

// Only the window with the keyboard focus blinks its caret; the others ask for no frames.
TEST(EditorView, OnlyTheFocusedWindowBlinks) {
    ViewHarness h;
    h.editor.document = make("ab", 0);
    h.place(1);
    h.repaints.clear();
    h.frame_now();
    EXPECT_FALSE(h.repaints.empty()) << "the focused window's caret blinks";

    h.window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    h.frame_now();
    h.repaints.clear();
    h.frame_now();
    h.frame_now();
    EXPECT_TRUE(h.repaints.empty()) << "an unfocused window idles";

    h.window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    h.frame_now();
    ASSERT_FALSE(h.repaints.empty());
    EXPECT_GT(h.repaints.back(), 0.0) << "the caret shows at once and blinks on";
}

// A keystroke shows its change in one drawn frame: the frames the loop runs after it
// (for ImGui to settle) look the same and are not drawn again.
TEST(EditorView, AKeystrokeIsDrawnOnce) {
    ViewHarness h;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "zeile " + std::to_string(i) + " mit etwas Text\n";
    h.editor.document = make(text, 0);
    h.clock = 1.0;  // the caret shows and does not blink on
    h.place(0);
    auto settle = [&] {
        int frames = 0;
        while (frames < 40 && h.frame->step(h, 0ms)) ++frames;
        return frames;
    };
    settle();
    struct Case {
        const char* what;
        std::function<void()> press;
        std::uint64_t drawn;
    };
    const Case cases[] = {
        {"a letter", [&] { h.type("x"); }, 1},
        {"an arrow key", [&] { h.key(SDLK_RIGHT); }, 1},
        {"Backspace", [&] { h.key(SDLK_BACKSPACE); }, 1},
        {"Page Down", [&] { h.key(SDLK_PAGEDOWN); }, 1},
        {"Shift alone", [&] { h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, true); h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = h.frame->presented_frames(ROOT_VIEWPORT);
        c.press();
        const int frames = settle();
        EXPECT_GE(frames, 1);
        EXPECT_EQ(h.frame->presented_frames(ROOT_VIEWPORT) - before, c.drawn) << frames << " frames ran";
    }
}

// The caret blinks until the desktop's timeout after the last input (GTK's default,
// 10 s); then it stays shown and the window asks for no frames at all, so that nothing
// is drawn while it idles. Any key starts the blinking again.
TEST(EditorView, TheCaretStopsBlinkingAfterTheTimeoutAndTheIdleWindowDrawsNothing) {
    ViewHarness h;
    h.timers = true;
    h.editor.document = make("ab", 0);
    h.clock = 100.0;
    h.place(1);  // the caret moves: its blinking starts
    auto settle = [&] {
        for (int i = 0; i < 40 && h.frame->step(h, 0ms); ++i) {
        }
    };
    settle();
    const std::uint64_t shown = h.frame->presented_frames(ROOT_VIEWPORT);

    h.clock = 109.7;  // off, 0.3 s before the timeout
    h.repaints.clear();
    h.frame->request_redraw();
    settle();
    ASSERT_FALSE(h.repaints.empty()) << "still blinking";
    EXPECT_NEAR(h.repaints.back(), 0.3, 1e-6) << "the next change is the last, at the timeout";
    EXPECT_EQ(h.frame->presented_frames(ROOT_VIEWPORT), shown + 1) << "the caret went off";
    EXPECT_TRUE(h.frame->timed_frame_in().has_value());

    h.clock = 110.0;
    h.repaints.clear();
    ASSERT_TRUE(h.frame->step(h, 2000ms)) << "the timed frame runs";
    settle();
    EXPECT_TRUE(h.repaints.empty()) << "no more blinking";
    EXPECT_EQ(h.frame->presented_frames(ROOT_VIEWPORT), shown + 2) << "the caret came back on";

    // Idle: a second without a single frame, and none waiting.
    h.clock = 200.0;
    EXPECT_FALSE(h.frame->timed_frame_in().has_value());
    EXPECT_FALSE(h.frame->step(h, 1000ms));
    EXPECT_EQ(h.frame->presented_frames(ROOT_VIEWPORT), shown + 2);

    // A key that moves nothing starts the blinking again.
    h.key(SDLK_ESCAPE);
    settle();
    ASSERT_TRUE(h.text_area.has_value());
    EXPECT_EQ(h.text_area->last_activity, 200.0);
    ASSERT_FALSE(h.repaints.empty());
    EXPECT_NEAR(h.repaints.back(), 0.5, 1e-6);
    EXPECT_EQ(h.frame->presented_frames(ROOT_VIEWPORT), shown + 2) << "the caret stays shown, nothing to draw";
}

// Typing one character per frame makes one undo step per word, and undo restores each
// state exactly.
TEST(EditorView, TypingMergesIntoOneStepPerWord) {
    ViewHarness h;
    h.clock = 0;
    h.editor.document = make("", BOLD);
    h.place(0);
    std::vector<Document> states;
    for (char c : std::string("Alpha Beta  Gamma")) {
        *h.clock += 0.2;
        h.type(std::string(1, c).c_str());
        h.frame_now();
        states.push_back(h.editor.document);
    }
    ASSERT_EQ(h.editor.document.text, "Alpha Beta  Gamma");
    // A word ends with the space typed after it; the second space starts the next step:
    // undo goes back to "Alpha Beta ", "Alpha ", then the start.
    const std::size_t typed[] = {11, 6, 0};
    EXPECT_EQ(h.editor.undo.size(), std::size(typed));
    for (std::size_t n : typed) {
        SCOPED_TRACE(n);
        h.key(SDLK_z, KMOD_LCTRL);
        h.frame_now();
        EXPECT_EQ(h.editor.document, n > 0 ? states[n - 1] : make("", BOLD));
    }
    while (h.editor.redo_step()) {
    }
    EXPECT_EQ(h.editor.document, states.back());
}

// What ends a step of typing: the next typing is undone separately.
TEST(EditorView, TypingStepsEnd) {
    struct Case {
        const char* name;
        std::function<void(ViewHarness&)> between;
        std::vector<std::string> undone;  // the text after each undo
    } cases[] = {
        {"nothing", [](ViewHarness&) {}, {"[]"}},
        {"key releases and pointer motion", [](ViewHarness& h) { h.move(300, 300); h.frame_now(); }, {"[]"}},
        {"a pause of more than a second", [](ViewHarness& h) { *h.clock += 1.5; }, {"[ab]", "[]"}},
        {"the caret moves away and back",
         [](ViewHarness& h) {
             h.key(SDLK_LEFT);
             h.frame_now();
             h.key(SDLK_RIGHT);
             h.frame_now();
         },
         {"[ab]", "[]"}},
        {"a click at the caret", [](ViewHarness& h) { h.click(21, 10); h.frame_now(); }, {"[ab]", "[]"}},
        {"a command", [](ViewHarness& h) { h.editor.break_undo_merge(); }, {"[ab]", "[]"}},
        {"a deletion", [](ViewHarness& h) { h.key(SDLK_BACKSPACE); h.frame_now(); }, {"[a]", "[ab]", "[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.clock = 0;
        h.editor.document = make("[]", 0);
        h.place(1);
        for (const char* s : {"a", "b"}) {
            *h.clock += 0.3;
            h.type(s);
            h.frame_now();
        }
        c.between(h);
        for (const char* s : {"c", "d"}) {
            *h.clock += 0.3;
            h.type(s);
            h.frame_now();
        }
        for (const std::string& text : c.undone) {
            ASSERT_TRUE(h.editor.undo_step());
            EXPECT_EQ(h.editor.document.text, text);
        }
        EXPECT_TRUE(h.editor.undo.empty());
    }
}

// Consecutive Backspaces and Deletes are one step; undo brings back text and styles.
TEST(EditorView, DeletionsMergeIntoOneStep) {
    ViewHarness h;
    h.clock = 0;
    const Document start = Document{"abcdef", {0, BOLD, ITALIC, BOLD, 0, ITALIC}};
    h.editor.document = start;
    h.place(4);
    for (int i = 0; i < 3; ++i) {
        *h.clock += 0.2;
        h.key(SDLK_BACKSPACE);
        h.frame_now();
    }
    for (int i = 0; i < 2; ++i) {
        *h.clock += 0.2;
        h.key(SDLK_DELETE);
        h.frame_now();
    }
    EXPECT_EQ(h.editor.document.text, "a");
    EXPECT_EQ(h.editor.undo.size(), 1u);
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document, start);
}

// The caret's whole row stays inside the area the view was given (above the status bar)
// after every Page Down and Page Up, also where paragraph heights were estimates.
// Shift+click extends the selection from the caret; it does not start a new one.
TEST(EditorView, ShiftClickExtendsTheSelection) {
    ViewHarness h;
    h.editor.document = make("eins zwei drei\nvier", 0);
    h.frame_now();
    h.click(35, 10);  // before "zwei"
    h.frame_now();
    h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, true);
    h.click(98, 10);  // after "drei"
    h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, false);
    h.frame_now();
    EXPECT_EQ(h.range().start(), 5u);
    EXPECT_EQ(h.range().end(), 14u);
    // Backwards from the caret, into the next paragraph's start.
    h.click(63, 10);  // after "zwei"
    h.frame_now();
    h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, true);
    h.click(0, 10);
    h.modifier(SDLK_LSHIFT, KMOD_LSHIFT, false);
    h.frame_now();
    EXPECT_EQ(h.range(), (gui::CursorRange{{0, false}, {9, false}}));
}

// A drag that started with a double click grows by whole words, one that started with
// a triple click by whole paragraphs, in both directions, keeping the first unit.
TEST(EditorView, DragsByWordAndByParagraph) {
    struct Case {
        const char* name;
        int clicks;
        int press_x, press_y, drag_x, drag_y;
        std::size_t start, end;
    };
    // "eins zwei drei" / "vier fuenf" / "sechs": characters 7 wide, rows 20 high.
    const Case cases[] = {
        {"words to the right", 2, 40, 10, 80, 10, 5, 14},
        {"words to the left", 2, 80, 10, 10, 10, 0, 14},
        {"words into the next paragraph", 2, 40, 10, 10, 30, 5, 19},
        {"paragraphs down", 3, 40, 10, 10, 30, 0, 25},
        {"paragraphs up", 3, 10, 50, 10, 10, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.editor.document = make("eins zwei drei\nvier fuenf\nsechs", 0);
        h.frame_now();
        h.click(c.press_x, c.press_y, c.clicks, /*release=*/false);
        h.frame_now();
        h.move(c.drag_x, c.drag_y);
        h.frame_now();
        EXPECT_EQ(h.range().start(), c.start);
        EXPECT_EQ(h.range().end(), c.end);
    }
}

// Copy and cut take whole multi-byte characters and clusters, as bytes unchanged.
TEST(EditorView, CopyAndCutOverMultiByteText) {
    ViewHarness h;
    const std::string text = "Gr\u00FC\u00DFe \U0001F600 e\u0301x \u20AC";
    h.editor.document = make(text, 0);
    h.place(2);  // after "Gr"
    for (int i = 0; i < 8; ++i) h.key(SDLK_RIGHT, KMOD_LSHIFT);  // ü ß e space 😀 space e+́ x
    h.key(SDLK_c, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.clipboard, "\u00FC\u00DFe \U0001F600 e\u0301x");
    h.key(SDLK_x, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.clipboard, "\u00FC\u00DFe \U0001F600 e\u0301x");
    EXPECT_EQ(h.editor.document.text, "Gr \u20AC");
    EXPECT_EQ(h.editor.document.styles.size(), 4u);
    h.key(SDLK_v, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, text);
    EXPECT_EQ(h.editor.document.styles.size(), unicode::count_chars(text));
}

TEST(EditorView, PagingKeepsTheCaretRowInsideTheArea) {
    ViewHarness h;
    h.status_height = 27;
    std::mt19937 rng(77);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "zeile " + std::string(rng() % 200, 'w') + "\n";
    h.editor.document = make(text, 0);
    h.place(0);
    auto keys = std::vector<SDL_Keycode>(12, SDLK_PAGEDOWN);
    keys.push_back(SDLK_PAGEUP);
    keys.push_back(SDLK_PAGEUP);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(k);
        h.key(keys[k]);
        for (int i = 0; i < 3; ++i) h.frame_now();
        const float bottom = 400 - h.status_height;
        ImRect caret = h.caret_rect();
        EXPECT_GE(caret.Min.y, 0.0f);
        EXPECT_LE(caret.Max.y, bottom);
    }
}

// A resized window keeps the caret's row where it was in the view (moved up only as far
// as a lower window needs), however the text wraps at the new width.
TEST(EditorView, ResizingKeepsTheCaretRowInPlace) {
    ViewHarness h;
    h.status_height = 27;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "zeile " + std::to_string(i) + " " + std::string(i % 7 * 20, 'w') + "\n";
    h.editor.document = make(text, 0);
    h.place(byte_offset(h.editor.document, 5000));
    for (int i = 0; i < 3; ++i) h.frame_now();
    float offset = h.caret_rect().Min.y;
    ASSERT_GT(offset, 100.0f) << "the placed caret is centred";
    struct Size {
        int width;
        int height;
    } sizes[] = {{400, 400}, {900, 400}, {300, 200}, {640, 700}, {640, 400}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        h.window_event(SDL_WINDOWEVENT_SIZE_CHANGED, size.width, size.height);
        h.frame_now();
        const float bottom = size.height - h.status_height;
        ImRect caret = h.caret_rect();
        EXPECT_GE(caret.Min.y, 0.0f);
        EXPECT_LE(caret.Max.y, bottom);
        EXPECT_NEAR(caret.Min.y, std::min(offset, bottom - caret.GetHeight()), 1.0f) << "in the first frame";
        for (int i = 0; i < 3; ++i) h.frame_now();
        EXPECT_NEAR(h.caret_rect().Min.y, caret.Min.y, 1.0f) << "and it stays";
        offset = h.caret_rect().Min.y;
    }
}

// A middle click pastes PRIMARY (here the view's own selection, as the application
// offers it) where the pointer is, not at the caret and not over the selection; the
// paste is one undo step. A middle drag makes a column and pastes nothing.
TEST(EditorView, MiddleClickPastesPrimaryAtThePointer) {
    ViewHarness h;
    h.editor.document = make("eins zwei drei", 0);
    h.frame->set_selection_source([&](gui::ViewportId) -> std::optional<std::string> {
        gui::CursorRange r = h.range();
        if (r.empty()) return std::nullopt;
        return h.editor.document.text.substr(r.start(), r.end() - r.start());
    });
    h.frame->offer_selection(ROOT_VIEWPORT);
    h.frame_now();
    h.click(45, 10, 2);  // "zwei", characters 5 to 9
    h.frame_now();
    ASSERT_EQ(h.range().start(), 5u);
    ASSERT_EQ(h.range().end(), 9u);
    const std::size_t steps = h.editor.undo.size();

    h.middle(true, 2, 10);  // before "eins"
    h.frame_now();
    EXPECT_EQ(h.range().start(), 5u) << "a middle press leaves the selection alone";
    EXPECT_EQ(h.range().end(), 9u);
    h.middle(false, 2, 10);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "zweieins zwei drei");
    EXPECT_EQ(h.range(), gui::CursorRange::caret(4)) << "the caret ends after the pasted text";
    EXPECT_EQ(h.editor.undo.size(), steps + 1);
    EXPECT_FALSE(h.editor.column_selection) << "a click is no column";

    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "eins zwei drei") << "undone in one step";

    // A drag with the middle button selects a column; nothing is pasted.
    h.click(45, 10, 2);
    h.frame_now();
    h.middle(true, 2, 10);
    h.move(30, 10);
    h.frame_now();
    h.middle(false, 30, 10);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "eins zwei drei");
    ASSERT_TRUE(h.editor.column_selection);
    EXPECT_FALSE(h.editor.column_selection->ranges.empty());
}

// A middle click on a dialog that floats over the text is the dialog's: nothing is
// pasted into the text under it; beside the dialog the click pastes.
TEST(EditorView, AMiddleClickOnAFloatingDialogPastesNothingUnderIt) {
    ViewHarness h;
    h.editor.document = make("eins zwei drei", 0);
    h.frame->set_selection_source([](gui::ViewportId) -> std::optional<std::string> { return "X"; });
    h.frame->offer_selection(ROOT_VIEWPORT);
    h.with_dialog = true;
    h.frame_now();
    h.frame_now();
    for (bool pressed : {true, false}) {
        h.middle(pressed, 14, 10);  // inside the dialog, over "eins"
        h.frame_now();
    }
    EXPECT_EQ(h.editor.document.text, "eins zwei drei");
    for (bool pressed : {true, false}) {
        h.middle(pressed, 130, 10);  // right of the dialog, after "drei"
        h.frame_now();
    }
    EXPECT_EQ(h.editor.document.text, "eins zwei dreiX");
}

// Flags are pairs of regional indicators, paired from the start of their run. A click
// between the two halves of a flag far into a run (beyond the stretch first read around
// the caret) still puts the caret beside the flag, never inside it.
TEST(EditorView, AClickInsideAFlagFarIntoARunOfFlagsLandsBesideIt) {
    ViewHarness h;
    std::string flag = "\U0001F1E9\U0001F1EA";  // two regional indicators, one flag
    std::string flags;
    for (int i = 0; i < 40; ++i) flags += flag;
    h.editor.document = make(flags, 0);
    h.frame_now();
    h.click(71 * 7 + 2, 10);  // beside the second half of the 36th flag
    h.frame_now();
    const std::size_t caret = h.range().primary.index;
    EXPECT_EQ(caret % 2, 0u) << "caret " << caret << " inside a flag";
    h.type("x");
    h.frame_now();
    std::string expected;
    for (std::size_t i = 0; i < 40; ++i) expected += (i == caret / 2 ? "x" : "") + flag;
    EXPECT_EQ(h.editor.document.text.str(), expected);
}

TEST(EditorView, PastedLineEndsBecomeLineFeeds) {
    struct Case {
        const char* name;
        const char* pasted;
        const char* expected;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", "[a\nb\n]"},
        {"lone CR", "a\rb\r", "[a\nb\n]"},
        {"mixed, CR CR LF is two lines", "a\r\r\nb\n\rc", "[a\n\nb\n\nc]"},
        {"LF stays", "a\nb", "[a\nb]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        h.editor.document = make("[]", 0);
        h.place(1);
        h.frame->set_clipboard_text(c.pasted);
        h.key(SDLK_v, KMOD_LCTRL);
        h.frame_now();
        EXPECT_EQ(h.editor.document.text, c.expected);
        EXPECT_EQ(h.editor.document.char_count(), unicode::count_chars(h.editor.document.text));
        EXPECT_EQ(h.range(), gui::CursorRange::caret(h.editor.document.char_count() - 1)) << "the caret ends after the paste";
    }
}

// Random frames of typing, deleting and cursor placement over multi-byte text and line
// feeds: the document stays sound (the byte lookups through the laid-out paragraphs
// never miss), and undoing every step gives back the start.
TEST(EditorView, RandomEditingStaysSoundAndUndoesToTheStart) {
    const unsigned seed = 1213;
    std::mt19937 rng(seed);
    ViewHarness h;
    Document start = make("Grüße\naus 𝔸then\n\nende", ITALIC);
    h.editor.document = start;
    h.frame_now();
    const char* pieces[] = {"a", "é", "€", "𝔸", " ", "xy"};
    const SDL_Keycode keys[] = {SDLK_BACKSPACE, SDLK_DELETE, SDLK_RETURN, SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " frame " + std::to_string(frame));
        if (rng() % 5 == 0) {
            h.request = byte_offset(h.editor.document, rng() % (h.editor.document.char_count() + 1));
        }
        int events = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < events; ++e) {
            if (rng() % 2) {
                h.type(pieces[rng() % 6]);
            } else {
                h.key(keys[rng() % 7], rng() % 4 == 0 ? KMOD_LCTRL : KMOD_NONE);
            }
        }
        h.frame_now();
        const Document& doc = h.editor.document;
        ASSERT_TRUE(unicode::is_valid_utf8(doc.text));
        ASSERT_EQ(doc.char_count(), unicode::count_chars(doc.text));
    }
    while (h.editor.undo_step()) {
    }
    EXPECT_EQ(h.editor.document, start);
}

TEST(EditorView, TheWheelScrollsTheText) {
    ViewHarness h;
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "zeile\n";
    h.editor.document = make(lines, 0);
    h.frame_now();
    h.move(100, 100);
    h.frame_now();
    h.frame_now();  // the scroll area knows its content's height from the frame before
    h.wheel(-5);
    h.frame_now();
    h.frame_now();
    // A click at the top now lands on a later line.
    h.click(3, 5);
    h.frame_now();
    EXPECT_GT(h.range().primary.index, 6u * 5);
}

TEST(EditorView, LineNumbersOfWrappedParagraphsAndTheTrailingEmptyLine) {
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Layout layout;
    // 70 points wrap ten characters per row: the first paragraph takes three rows.
    Document doc = make("aaaa aaaa bbbb bbbb cccc\nzwei\n", 0);
    auto galley = typeset(layout, text, doc, 70.0f, IM_COL32_WHITE);
    auto numbers = visible_line_numbers(*galley, 0, 1000);
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].line, 1u);
    EXPECT_EQ(numbers[1].line, 2u);
    EXPECT_EQ(numbers[2].line, 3u);
    EXPECT_FLOAT_EQ(numbers[0].y, 10);
    EXPECT_FLOAT_EQ(numbers[1].y, 70) << "line 2 follows three rows of line 1";
    EXPECT_FLOAT_EQ(numbers[2].y, 90);
    // Only rows whose centre is visible.
    auto partial = visible_line_numbers(*galley, 65, 85);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].line, 2u);
}

TEST(EditorView, MovingDownPastTheScannedPartFindsTheRealRow) {
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Layout layout;
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "zeile\n";  // 600 KB, six characters a line
    Document doc = make(lines, 0);
    auto galley = typeset(layout, text, doc, 500.0f, IM_COL32_WHITE);
    gui::CCursor down = gui::motion::vertical(*galley, gui::CCursor{0, false}, 0, 90000);
    EXPECT_EQ(down.index, 90000u * 6);
    gui::CCursor past = gui::motion::vertical(*galley, down, 0, 20000);
    EXPECT_EQ(past.index, doc.char_count());
}

// The caret's rectangle and the rows drawn at its height agree, also after lookups
// that lay out paragraphs whose heights were estimates.
TEST(EditorView, CaretAtTheEndLiesOnTheLastDrawnRow) {
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Layout layout;
    std::string paragraphs;
    for (int i = 0; i < 800; ++i) paragraphs += std::string(300, 'w') + " " + std::string(100, 'v') + "\n";
    paragraphs += "ende";
    Document doc = make(paragraphs, 0);
    auto galley = typeset(layout, text, doc, 500.0f, IM_COL32_WHITE);
    galley->paragraph_count();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ImRect caret = galley->char_rect(doc.char_count());
        std::vector<std::size_t> last_chars;
        galley->for_each_row(caret.Min.y + 1, caret.Max.y - 1, [&](const gui::RowView& row) {
            last_chars.push_back(row.char_start + row.char_count);
        });
        ASSERT_EQ(last_chars.size(), 1u);
        EXPECT_EQ(last_chars[0], doc.char_count());
        // Looking at the rows above lays them out and changes the heights.
        galley->for_each_row(caret.Min.y - 400, caret.Max.y, [](const gui::RowView&) {});
    }
}

TEST(EditorView, GutterOfAnEmptyDocumentFitsTheDigitOne) {
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    // 12-point monospace: one digit is 6 points wide in the fake font.
    EXPECT_FLOAT_EQ(gutter_width(text, 1), 6 + 16);
    EXPECT_FLOAT_EQ(gutter_width(text, 100), 18 + 16);
}

// The text keeps a margin from the window's left edge when no line numbers stand
// there, and from the scroll bar when it is aligned to the right: the caret at the start
// of left-aligned text and at the end of right-aligned text shows where the text ends.
TEST(EditorView, TheTextKeepsAMarginFromTheWindowEdgeAndTheScrollBar) {
    struct Case {
        const char* name;
        Alignment alignment;
        std::size_t caret;  // byte offset in "ab"
    };
    const Case cases[] = {
        {"left-aligned, caret at the start", Alignment::Min, 0},
        {"right-aligned, caret at the end", Alignment::Max, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h;  // line numbers hidden
        h.whole_window = true;
        h.layout.alignment = c.alignment;
        h.editor.document = make("ab", 0);
        h.place(c.caret);
        h.frame_now();
        const float scroll_bar_left = 640 - h.scroll_bar_size;
        EXPECT_GE(h.caret_rect().Min.x, 4.0f) << "the text touches the window's left edge";
        EXPECT_LE(h.caret_rect().Max.x, scroll_bar_left - 4.0f) << "the text touches the scroll bar";
    }
}

// Typing, deleting and moving the caret in the middle of a large document touch only
// the text near the caret: no frame joins the whole text into one piece (which would
// move everything after the caret), in short lines and in one long paragraph.
TEST(EditorView, EditingFramesLeaveTheTextWhereItLies) {
    struct Case {
        const char* name;
        const char* separator;
    };
    for (const Case& c : {Case{"lines", "\n"}, Case{"one paragraph", " "}}) {
        SCOPED_TRACE(c.name);
        ViewHarness h;
        std::string text;
        for (int i = 0; i < 40000; ++i) (text += "Zeile mit Wörtern") += c.separator;  // 720 KB
        h.editor.document = make(text, 0);
        h.editor.mark_saved();
        const std::size_t middle = text.size() / 2 - (text.size() / 2) % 18;  // a word start
        h.place(middle);
        h.frame_now();
        // The first edit opens the gap at the caret (one move of what follows it).
        h.type("x");
        h.frame_now();
        const Document& doc = h.editor.document;
        const std::size_t moved_before = doc.text.moved() + doc.styles.moved();
        for (int i = 1; i < 20; ++i) {
            h.type("x");
            h.frame_now();
        }
        for (SDL_Keycode key : {SDLK_BACKSPACE, SDLK_LEFT, SDLK_LEFT, SDLK_DELETE, SDLK_RIGHT, SDLK_UP, SDLK_DOWN}) {
            h.key(key);
            h.frame_now();
        }
        h.type("y");
        h.frame_now();
        EXPECT_LT(doc.text.moved() + doc.styles.moved() - moved_before, std::size_t{64} << 10) << "bytes moved";
        std::string expected = text;
        expected.insert(middle, std::string(18, 'x') + "y");
        EXPECT_EQ(doc.text, expected);
        EXPECT_EQ(doc.styles.size(), h.editor.document.char_count());
    }
}

}  // namespace
}  // namespace orvek
