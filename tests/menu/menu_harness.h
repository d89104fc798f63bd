// A headless frame whose main window shows a menu bar, driven by real SDL events.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/frame.h"
#include "gui/menu.h"

namespace orvek::testing {

class MenuHarness : public gui::FrameApp {
public:
    // `bar` and the per-frame hooks are set by the test.
    MenuHarness() {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
        frame = std::move(*created);
    }

    void update(gui::Frame& f) override {
        gui::WindowInput& input = f.input(gui::ROOT_VIEWPORT);
        if (before_show) before_show();
        gui::handle_menu_keys(*bar, view, input);
        gui::ViewportOptions options;
        options.follow_size = true;
        f.show_viewport(gui::ROOT_VIEWPORT, "Test", size, options, [&] {
            bar_height = gui::draw_menu_bar(*bar, view, input);
            events_left = input.events;
        });
        bar->run_delayed_calls();
    }

    // Runs frames until nothing is due any more (at most `limit`).
    void settle(int limit = 12) {
        for (int i = 0; i < limit; ++i) {
            if (!frame->step(*this, std::chrono::milliseconds(0))) break;
        }
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(gui::ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.repeat = repeat ? 1 : 0;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            push(e);
        }
    }
    void move(gui::Point at) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = frame->sdl_window_id(gui::ROOT_VIEWPORT);
        e.motion.x = static_cast<int>(at.x);
        e.motion.y = static_cast<int>(at.y);
        push(e);
    }
    void button(gui::Point at, bool pressed) {
        SDL_Event e{};
        e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = frame->sdl_window_id(gui::ROOT_VIEWPORT);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<int>(at.x);
        e.button.y = static_cast<int>(at.y);
        push(e);
    }
    // Moves there, presses and releases, in separate frames as a hand would.
    void click(gui::Point at) {
        move(at);
        settle();
        button(at, true);
        settle();
        button(at, false);
        settle();
    }
    // Clicks the menu title or item drawn with this title; fails when it is not drawn.
    void click(const std::string& title) {
        auto rect = view.rect_of(title);
        ASSERT_TRUE(rect.has_value()) << "not drawn: " << title;
        click(rect->center());
    }
    // Moves the pointer onto the title (sliding, no button).
    void hover(const std::string& title) {
        auto rect = view.rect_of(title);
        ASSERT_TRUE(rect.has_value()) << "not drawn: " << title;
        move(rect->center());
        settle();
    }

    std::unique_ptr<gui::Frame> frame;
    std::unique_ptr<gui::MenuBar> bar;
    gui::MenuBarView view;
    gui::Size size{800, 500};  // of the window
    std::function<void()> before_show;
    float bar_height = 0;
    std::vector<gui::Event> events_left;  // what the widgets below the bar would see
};

}  // namespace orvek::testing
