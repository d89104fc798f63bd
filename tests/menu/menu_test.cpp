// The toolkit's menu model: shortcuts, key equivalents from real SDL events, delegates
// told of openings and closings, delayed calls.
#include "gui/menu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "menu_harness.h"

namespace orvek {
namespace {

using gui::Key;
using gui::KeyEquivalent;
using gui::Menu;
using gui::MenuEvent;
using gui::MenuItem;
using testing::MenuHarness;

TEST(MenuShortcut, LabelsUseGermanModifierNames) {
    struct Case {
        const char* name;
        KeyEquivalent key;
        const char* label;
    } cases[] = {
        {"none", {}, ""},
        {"command", {Key::S}, "Strg+S"},
        {"shift", {Key::S, /*shift=*/true}, "Strg+Umschalt+S"},
        {"option", {Key::S, /*shift=*/false, /*option=*/true}, "Strg+Alt+S"},
        {"both", {Key::P, /*shift=*/true, /*option=*/true}, "Strg+Umschalt+Alt+P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "Strg" leads every non-empty label, "Umschalt" comes before "Alt" when both are set, and
        // an empty key equivalent gives an empty label.
        EXPECT_EQ(gui::shortcut_label(c.key), c.label);
    }
}

// Records what the delegate hears.
struct Recorder : gui::MenuDelegate {
    // Each delegate call in order, as "open" or "close" followed by the menu's title.
    std::vector<std::string> log;
    // The event kind of each opening, in the same order as the "open" entries of log.
    std::vector<MenuEvent::Kind> kinds;
    void menu_will_open(Menu& menu, const MenuEvent& event) override {
        log.push_back("open " + menu.title);
        kinds.push_back(event.kind);
    }
    void menu_did_close(Menu& menu) override { log.push_back("close " + menu.title); }
};

// A bar with the application menu, "Datei" (three save items, one disabled) and "Layout".
class MenuModel : public ::testing::Test {
protected:
    // All three menus report to recorder; on_terminate logs "terminate" for Ctrl+Q. Here the
    // harness owns the bar outright.
    void SetUp() override {
        h.bar = gui::MenuBar::with_application_menu("Orvek-Editor");
        h.bar->menus.front()->delegate = &recorder;
        h.bar->on_terminate = [this] { chosen.push_back("terminate"); };
        auto file = std::make_shared<Menu>("Datei");
        file->delegate = &recorder;
        add(*file, "Speichern", {Key::S});
        add(*file, "Speichern unter…", {Key::S, true});
        add(*file, "Alle speichern", {Key::S, false, true});
        // add returns the stored item, so it can be disabled after adding.
        add(*file, "Drucken…", {Key::P}).enabled = false;
        auto layout = std::make_shared<Menu>("Layout");
        layout->delegate = &recorder;
        add(*layout, "Schriftart…", {});
        h.bar->menus.push_back(file);
        h.bar->menus.push_back(layout);
        // Draws the bar once so the titles have rectangles before any test clicks them.
        h.settle();
    }
    MenuItem& add(Menu& menu, const char* title, KeyEquivalent key) {
        MenuItem item;
        item.title = title;
        item.key_equivalent = key;
        // Each action logs its sender's title, so tests see exactly which item ran.
        item.action = [this](MenuItem& sender) { chosen.push_back(sender.title); };
        return menu.add(std::move(item));
    }
    // Looks through what the last drawn frame passed below the bar for a press of the key.
    bool key_press_left(Key key) const {
        for (const gui::Event& e : h.events_left) {
            auto* k = std::get_if<gui::KeyEvent>(&e);
            if (k && k->pressed && k->key == key) return true;
        }
        return false;
    }

    MenuHarness h;
    Recorder recorder;
    std::vector<std::string> chosen;
};

TEST_F(MenuModel, KeyEquivalentsFromSdlEventsChooseExactlyTheirItem) {
    // Ctrl+Shift+S matches "Speichern unter…" only, not plain "Speichern" on the same key.
    h.key(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Speichern unter…"}));
    EXPECT_FALSE(key_press_left(Key::S)) << "the matched press is taken from the input";

    chosen.clear();
    h.key(SDLK_s, KMOD_LCTRL | KMOD_LALT);
    // Right Ctrl counts as Ctrl too.
    h.key(SDLK_s, KMOD_RCTRL);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Alle speichern", "Speichern"}));
    EXPECT_TRUE(recorder.log.empty()) << "key equivalents open no menu";
}

TEST_F(MenuModel, UnmatchedDisabledAndRepeatedKeys) {
    h.key(SDLK_w, KMOD_LCTRL);
    // One pump and one frame, so events_left holds this key's frame; settle could run further
    // frames and overwrite it.
    h.frame->pump_events();
    h.frame->run_frame(h);
    EXPECT_TRUE(key_press_left(Key::W)) << "a key without an item reaches the widgets";

    h.key(SDLK_p, KMOD_LCTRL);
    h.frame->pump_events();
    h.frame->run_frame(h);
    EXPECT_TRUE(chosen.empty()) << "a disabled item does nothing";
    EXPECT_TRUE(key_press_left(Key::P));

    h.key(SDLK_s, KMOD_LCTRL, /*repeat=*/true);
    h.frame->pump_events();
    h.frame->run_frame(h);
    EXPECT_TRUE(chosen.empty()) << "an auto-repeat does not save again";
    // The repeated press is still kept from the widgets.
    EXPECT_FALSE(key_press_left(Key::S));

    h.key(SDLK_q, KMOD_LCTRL);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"terminate"})) << "Ctrl+Q is the application menu's quit";
}

TEST_F(MenuModel, ClickOpensAndClosesWithDelegateCalls) {
    h.click("Datei");
    EXPECT_TRUE(h.view.menu_open());
    ASSERT_EQ(recorder.log, (std::vector<std::string>{"open Datei"}));
    // A click reports LeftMouseDown, sliding over the bar reports Other and the keyboard reports
    // KeyDown.
    EXPECT_EQ(recorder.kinds.back(), MenuEvent::Kind::LeftMouseDown);

    // Sliding onto the next title closes the first and opens the second, not by a click.
    h.hover("Layout");
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open Datei", "close Datei", "open Layout"}));
    EXPECT_EQ(recorder.kinds.back(), MenuEvent::Kind::Other);

    h.key(SDLK_ESCAPE);
    h.settle();
    EXPECT_FALSE(h.view.menu_open());
    EXPECT_EQ(recorder.log.back(), "close Layout");
    EXPECT_FALSE(key_press_left(Key::Escape)) << "Escape closed the menu and nothing else";
}

TEST_F(MenuModel, ChoosingAnItemRunsItsActionAndClosesTheMenu) {
    h.click("Datei");
    h.click("Alle speichern");
    EXPECT_EQ(chosen, (std::vector<std::string>{"Alle speichern"}));
    EXPECT_FALSE(h.view.menu_open());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open Datei", "close Datei"}));
}

TEST_F(MenuModel, KeyboardOpensMenusAsOnLinuxDesktops) {
    struct Case {
        const char* name;
        SDL_Keycode sym;
        Uint16 mod;
        const char* opens;
    } cases[] = {
        {"F10 opens the first menu", SDLK_F10, KMOD_NONE, "open Orvek-Editor"},
        {"Alt pressed and released alone, as F10", SDLK_LALT, KMOD_NONE, "open Orvek-Editor"},
        {"Alt+D opens Datei", SDLK_d, KMOD_LALT, "open Datei"},
        {"Alt+L opens Layout", SDLK_l, KMOD_LALT, "open Layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.log.clear();
        h.key(c.sym, c.mod);
        h.settle();
        ASSERT_EQ(recorder.log, (std::vector<std::string>{c.opens}));
        EXPECT_EQ(recorder.kinds.back(), MenuEvent::Kind::KeyDown);
        EXPECT_TRUE(h.view.menu_open());
        h.key(SDLK_F10);  // F10 again closes
        h.settle();
        EXPECT_FALSE(h.view.menu_open());
    }
}

// With a menu open, Left and Right walk the bar (around at either end), as in every
// desktop program; Right on an item with a submenu opens that, Left in it closes it.
TEST_F(MenuModel, LeftAndRightWalkTheMenuBar) {
    // Adds a "Mehr" item with a submenu to "Layout", the bar's third menu; the submenu reports to
    // recorder as well.
    auto more = std::make_shared<Menu>("Mehr");
    more->delegate = &recorder;
    add(*more, "Eins", {});
    MenuItem sub;
    sub.title = "Mehr";
    sub.submenu = more;
    h.bar->menus[2]->add(std::move(sub));
    h.settle();
    // F10 opens the application menu, so the walk starts there.
    h.key(SDLK_F10);
    h.settle();
    struct Step {
        SDL_Keycode sym;
        std::vector<std::string> log;  // what the delegates hear
    };
    // Right from "Layout" wraps to the application menu and Left from it back to "Layout"; on
    // "Mehr" Right opens only the submenu, and the first Left closes only it.
    const Step steps[] = {
        {SDLK_RIGHT, {"close Orvek-Editor", "open Datei"}},
        {SDLK_RIGHT, {"close Datei", "open Layout"}},
        {SDLK_RIGHT, {"close Layout", "open Orvek-Editor"}},
        {SDLK_LEFT, {"close Orvek-Editor", "open Layout"}},
        {SDLK_LEFT, {"close Layout", "open Datei"}},
        {SDLK_RIGHT, {"close Datei", "open Layout"}},
        {SDLK_DOWN, {}},  // onto "Mehr"
        {SDLK_RIGHT, {"open Mehr"}},
        {SDLK_LEFT, {"close Mehr"}},
        {SDLK_LEFT, {"close Layout", "open Datei"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        recorder.log.clear();
        h.key(steps[i].sym);
        h.settle();
        EXPECT_EQ(recorder.log, steps[i].log);
        EXPECT_TRUE(h.view.menu_open());
        EXPECT_FALSE(key_press_left(Key::Left) || key_press_left(Key::Right)) << "the arrows stay in the menus";
    }
    // The keyboard is in the menu it walked to: Down and Enter choose its second item.
    h.key(SDLK_DOWN);
    h.settle();
    h.key(SDLK_RETURN);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Speichern unter…"}));
}

TEST_F(MenuModel, ArrowsAndEnterChooseAnItem) {
    // One Down from a keyboard opening reaches the second item.
    h.key(SDLK_d, KMOD_LALT);
    h.settle();
    ASSERT_TRUE(h.view.menu_open());
    h.key(SDLK_DOWN);
    h.settle();
    h.key(SDLK_RETURN);
    h.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Speichern unter…"}));
    EXPECT_FALSE(h.view.menu_open());
    EXPECT_FALSE(key_press_left(Key::Enter)) << "Enter chose the item and nothing else";
}

TEST_F(MenuModel, WhileAMenuIsOpenItsInputDoesNotReachTheWidgets) {
    h.click("Datei");
    ASSERT_TRUE(h.view.menu_open());
    // A plain key that no item claims; it still reaches no widget while the menu is open.
    h.key(SDLK_a);
    h.frame->pump_events();
    h.frame->run_frame(h);
    EXPECT_TRUE(h.events_left.empty());
    EXPECT_TRUE(h.view.menu_open());
}

TEST_F(MenuModel, DelayedCallsWaitForTheMenuToClose) {
    std::vector<std::string> ran;
    h.bar->delayed.post([&] { ran.push_back("default"); });
    // With no menu open a default call runs at the next run_delayed_calls.
    h.bar->run_delayed_calls();
    EXPECT_EQ(ran, (std::vector<std::string>{"default"}));

    h.click("Datei");
    h.bar->delayed.post([&] { ran.push_back("after"); });
    // Tracking-mode calls run even while a menu is open.
    h.bar->delayed.post([&] { ran.push_back("tracking"); }, gui::DelayedCalls::Mode::Tracking);
    // The redraw makes settle run frames with the menu still open.
    h.frame->request_redraw();
    h.settle();
    EXPECT_EQ(ran, (std::vector<std::string>{"default", "tracking"})) << "default calls wait while a menu is open";
    h.key(SDLK_ESCAPE);
    h.settle();
    // After Escape closes the menu, the waiting default call runs.
    EXPECT_EQ(ran, (std::vector<std::string>{"default", "tracking", "after"}));
}

TEST_F(MenuModel, CancelTrackingClosesEveryMenuWithoutChoosing) {
    h.click("Datei");
    h.bar->cancel_tracking();
    h.frame->request_redraw();
    // The redraw makes settle run frames in which the cancellation takes effect.
    h.settle();
    EXPECT_FALSE(h.view.menu_open());
    // The delegate still hears the close, and no item's action runs.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open Datei", "close Datei"}));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuModel, AboutShowsAWindowThatEscapeCloses) {
    h.click("Orvek-Editor");
    h.click("About Orvek-Editor");
    EXPECT_TRUE(h.view.about_open());
    h.key(SDLK_ESCAPE);
    h.settle();
    EXPECT_FALSE(h.view.about_open());
}

TEST_F(MenuModel, TheAboutBoxKeepsEveryKeyFromTheWidgetsAndEnterClosesIt) {
    h.click("Orvek-Editor");
    h.click("About Orvek-Editor");
    ASSERT_TRUE(h.view.about_open());
    auto frame_sees_nothing = [&](const char* what) {
        h.frame->pump_events();
        h.frame->run_frame(h);
        EXPECT_TRUE(h.events_left.empty()) << what << " reached the widgets below the About box";
        EXPECT_TRUE(h.view.about_open()) << what;
    };
    // Shift+Q arrives as a key press and as text input; neither may reach the widgets.
    h.key(SDLK_q, KMOD_LSHIFT);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = h.frame->sdl_window_id(gui::ROOT_VIEWPORT);
    std::strcpy(text.text.text, "Q");
    h.push(text);
    frame_sees_nothing("Q");
    // Without the About box Ctrl+S would choose "Speichern".
    h.key(SDLK_s, KMOD_LCTRL);
    frame_sees_nothing("Ctrl+S");
    EXPECT_TRUE(chosen.empty()) << "a key equivalent ran under the About box";
    h.key(SDLK_RETURN);
    h.frame->pump_events();
    h.frame->run_frame(h);
    // Enter's own frame passes nothing down; the box is checked closed only after the following
    // frames.
    EXPECT_TRUE(h.events_left.empty());
    h.settle();
    EXPECT_FALSE(h.view.about_open()) << "Enter closes the About box";
}

TEST_F(MenuModel, HideCallsTheWindowLayer) {
    int hidden = 0;
    // on_hide runs once for one choice of the hide item.
    h.bar->on_hide = [&] { ++hidden; };
    h.click("Orvek-Editor");
    h.click("Hide Orvek-Editor");
    EXPECT_EQ(hidden, 1);
}

}  // namespace
}  // namespace orvek
