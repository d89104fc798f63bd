// The character palette: its size by the editor window's width and the monitor, its
// window in headless frames clicked through real SDL events, and a click inserting into
// the editor window's document.
#include "app/palette_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "document/character_table.h"
#include "app/editor_app.h"
#include "document/unicode.h"
#include "editor/editor.h"
#include "gui/text_system.h"
#include "../gui/fake_font.h"
#include "gui/frame.h"

namespace orvek {
namespace {

using gui::ROOT_VIEWPORT;

constexpr std::size_t PHONETIK = 0;
constexpr std::size_t KOMBI = 3;
constexpr std::size_t GRIECHISCH = 4;

TEST(PaletteSize, ColumnsWidthAndHeight) {
    struct Case {
        const char* name;
        std::size_t group;
        float content_width;
        std::optional<float> monitor_height;
        std::size_t columns;
        float width;
        float height;
    } cases[] = {
        // 300 - 280 = 20, 20 / 24 truncates to 0, raised to 1; Griechisch: 25 + 34 rows.
        {"narrow window", GRIECHISCH, 300, std::nullopt, 1, 350, 59 * 40.4f + 2 * 22 + 22},
        {"below 280", GRIECHISCH, 100, std::nullopt, 1, 350, 59 * 40.4f + 2 * 22 + 22},
        {"18 columns", GRIECHISCH, 712, std::nullopt, 18, 701.6f, (2 + 2) * 40.4f + 2 * 22 + 22},
        {"never above 18", GRIECHISCH, 1000, std::nullopt, 18, 701.6f, (2 + 2) * 40.4f + 2 * 22 + 22},
        // 33 characters in 10 columns: 4 rows.
        {"Kombi", KOMBI, 520, std::nullopt, 10, 404, 205.6f},
        // 88 / 18 -> 5, 13 / 18 -> 1, 33 / 18 -> 2.
        {"Phonetik", PHONETIK, 712, std::nullopt, 18, 701.6f, 411.2f},
        {"monitor 400 high", PHONETIK, 712, 400.0f, 18, 701.6f, 300},
        {"monitor above the palette", KOMBI, 520, 1080.0f, 10, 404, 205.6f},
        {"tiny monitor", KOMBI, 520, 50.0f, 10, 404, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteSize size = palette_size(c.group, c.content_width, c.monitor_height);
        EXPECT_EQ(size.columns, c.columns);
        EXPECT_NEAR(size.width, c.width, 1e-3);
        EXPECT_NEAR(size.height, c.height, 1e-3);
    }
}

// An editor window (the main one) with its palette window, in headless frames.
class PaletteHarness : public gui::FrameApp {
public:
    explicit PaletteHarness(std::size_t group) : group(group) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        frame = std::move(*gui::Frame::create(options));
    }

    void update(gui::Frame& f) override {
        PaletteFrame result;
        if (open) result = show_palette_window(f, ROOT_VIEWPORT, group, nullptr);
        f.show_viewport(ROOT_VIEWPORT, "Editor", {640, 400}, [] {});
        if (result.chosen) chosen = result.chosen;
        if (result.close) open = false;
    }

    void frame_now() {
        frame->pump_events();
        frame->run_frame(*this);
    }
    gui::ViewportId target() const { return PALETTE_VIEWPORT; }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void click(float x, float y) {
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.windowID = frame->sdl_window_id(target());
        m.motion.x = static_cast<int>(x);
        m.motion.y = static_cast<int>(y);
        push(m);
        frame_now();
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(target());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(x);
            e.button.y = static_cast<int>(y);
            push(e);
            frame_now();
        }
    }
    // Where the button of `c` (the first of its category) is: clicked down the left
    // column from `top` until it answers with `c`.
    std::optional<std::pair<float, float>> find_first(char32_t c, float x, float top) {
        for (float y = top; y < top + 800; y += 4) {
            chosen.reset();
            click(x, y);
            if (chosen == c) return std::pair(x, y);
        }
        return std::nullopt;
    }

    std::size_t group;
    std::unique_ptr<gui::Frame> frame;
    bool open = true;
    std::optional<char32_t> chosen;
};

TEST(PaletteWindow, OpensBesideItsEditorWithTheComputedSize) {
    PaletteHarness h(GRIECHISCH);
    h.frame_now();
    ASSERT_TRUE(h.frame->viewport_exists(PALETTE_VIEWPORT));
    EXPECT_FALSE(h.frame->has_focus(PALETTE_VIEWPORT)) << "the editor keeps the focus";
    EXPECT_TRUE(h.frame->has_focus(ROOT_VIEWPORT));
    // 640 points: 15 columns; 25 and 34 characters make 2 + 3 rows.
    gui::Size size = h.frame->viewport_size(PALETTE_VIEWPORT);
    EXPECT_NEAR(size.width, 15 * 37.2f + 32, 1e-3);
    EXPECT_NEAR(size.height, 5 * 40.4f + 2 * 22 + 22, 1e-3);

    // Clicking α chooses α; the next button in the row is β.
    auto alpha = h.find_first(U'α', 25, 0);
    ASSERT_TRUE(alpha);
    h.click(alpha->first + 37.2f, alpha->second);
    EXPECT_EQ(h.chosen, U'β');
    // The first character of the second row of "Kleinbuchstaben" (15 columns) is π.
    h.click(alpha->first, alpha->second + 40.4f);
    EXPECT_EQ(h.chosen, U'π');
    EXPECT_TRUE(h.open) << "choosing does not close the palette";

    // The close button of the window closes the palette; the window goes with it.
    h.frame->close(PALETTE_VIEWPORT);
    h.frame_now();
    h.frame_now();
    EXPECT_FALSE(h.open);
    h.frame_now();
    EXPECT_FALSE(h.frame->viewport_exists(PALETTE_VIEWPORT));
}

// The application with its main window, in headless frames: the palette pinned from the
// menu, clicked as a person clicks it, inserting through the window's own command.
class PaletteInTheWindow : public ::testing::Test {
protected:
    PaletteInTheWindow() {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        frame = std::move(*gui::Frame::create(options));
        app.emplace(*frame, &text, std::make_shared<NoDialogs>());
    }

    // Native dialogs are never asked for here.
    class NoDialogs final : public DialogHost {
    public:
        PathAnswer open_file(const std::string&) override { return ready_value(std::optional<std::filesystem::path>()); }
        PathAnswer save_file(const std::string&, const std::string&) override {
            return ready_value(std::optional<std::filesystem::path>());
        }
        Channel<bool>::Receiver confirm(const std::string&, const std::string&) override { return ready_value(false); }
        Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string&, const std::string&, const std::string&) override {
            return ready_value(UnsavedAnswer::Cancel);
        }
        Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string&, const std::string&) override {
            return ready_value(RestoreAnswer::Later);
        }
        Channel<bool>::Receiver error(const std::string&, const std::string&) override { return ready_value(true); }
    };

    EditorWindow& window() { return *app->windows.front(); }
    void frame_now() {
        frame->pump_events();
        frame->run_frame(*app);
    }
    void settle() {
        for (int i = 0; i < 20 && frame->step(*app, std::chrono::milliseconds(0)); ++i) {
        }
    }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    // A click into the palette window; exactly one frame for each of the move, the press
    // and the release, so that the caller sees the frame the click was made in.
    void click(float x, float y) {
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.windowID = frame->sdl_window_id(PALETTE_VIEWPORT);
        m.motion.x = static_cast<int>(x);
        m.motion.y = static_cast<int>(y);
        push(m);
        frame_now();
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(PALETTE_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(x);
            e.button.y = static_cast<int>(y);
            push(e);
            frame_now();
        }
    }
    // The character a click at (x, y) put into the document, if any.
    std::optional<char32_t> inserted_by_click(float x, float y) {
        const std::string before = window().editor.document.text.str();
        click(x, y);
        const std::string after = window().editor.document.text.str();
        if (after.size() <= before.size()) return std::nullopt;
        std::size_t at = 0;
        while (at < before.size() && before[at] == after[at]) ++at;
        while (at > 0 && (static_cast<unsigned char>(after[at]) & 0xC0) == 0x80) --at;
        return unicode::decode(after, at);
    }
    // Where the button of `c` (the first of its category) is: clicked down the left
    // column until a click inserts `c`.
    std::optional<std::pair<float, float>> find_first(char32_t c, float x) {
        for (float y = 0; y < 800; y += 4) {
            if (inserted_by_click(x, y) == c) return std::pair(x, y);
        }
        return std::nullopt;
    }
    // Gives the window a new document `text` with the caret at its end.
    void start_with(const std::string& text) {
        settle();
        Editor editor;
        orvek::push(editor.document, text, 0);
        app->take_editor(window(), std::move(editor));
        window().cursor_request = text.size();
        settle();
    }

    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    std::optional<EditorApp> app;
};

// A combining mark from the palette goes into the document alone (not with the dotted
// circle its button shows), after the caret, in the frame of the click.
TEST_F(PaletteInTheWindow, AClickInsertsTheMarkAloneInTheSameFrame) {
    settle();
    app->menu().pin_characters(PHONETIK);
    settle();
    ASSERT_TRUE(frame->viewport_exists(PALETTE_VIEWPORT));
    ASSERT_EQ(window().palette, PHONETIK);
    // "Diakritika und Suprasegmentalia (ohne Spatium)" starts with U+0325; U+0301 is its
    // 28th entry: row 1, column 12 at 15 columns.
    start_with("x");
    auto first = find_first(U'\u0325', 25);
    ASSERT_TRUE(first);

    start_with("e");
    ASSERT_TRUE(window().text_area.has_value());
    ASSERT_EQ(window().text_area->range, gui::CursorRange::caret(1));
    click(first->first + 12 * 37.2f, first->second + 40.4f);
    EXPECT_EQ(window().editor.document.text, "e\u0301") << "in the frame of the release";
    EXPECT_EQ(window().text_area->range, gui::CursorRange::caret(2));
    EXPECT_TRUE(window().palette.has_value()) << "choosing does not close the palette";
    EXPECT_TRUE(frame->has_focus(window().viewport)) << "the keyboard stays with the editor";
    ASSERT_EQ(window().editor.undo.size(), 1u);
}

}  // namespace
}  // namespace orvek
