// The menu model of the toolkit layer and its drawing: menus of items (title, tag, key
// equivalent, action, enabled flag, submenu or custom view), menu delegates told when a
// menu opens and closes, a queue of delayed calls, and a menu bar drawn by Dear ImGui at
// the top of every editor window. All of it lives on the main thread.
//
// Use per frame (the frame loop):
//   1. before Frame::show_viewport of a window: handle_menu_keys(bar, view, input) takes
//      the key equivalents (Ctrl = Command, Alt = Option), F10 and Alt+first letter out
//      of the window's input and performs them;
//   2. first thing inside the window's content: draw_menu_bar(bar, view, input) draws the
//      bar and its open menus and returns the bar's height; lay the rest out below it;
//   3. after every window was shown: bar.run_delayed_calls().
// `bar` is shared by all windows; each window keeps its own MenuBarView.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/accessibility.h"
#include "gui/input.h"

namespace orvek::gui {

// A key equivalent: Ctrl (the Command key of the shortcuts) with a key, plus Shift and
// Alt (Option) when set. Key::Unknown is no key equivalent.
struct KeyEquivalent {
    Key key = Key::Unknown;
    bool shift = false;
    bool option = false;

    bool empty() const { return key == Key::Unknown; }
    // A press of exactly these keys: Ctrl held, Shift and Alt as required, no Super.
    bool matches(const KeyEvent& event) const;
    bool operator==(const KeyEquivalent&) const = default;
};

// How a shortcut is shown beside its item on Linux: "Strg+S", "Strg+Umschalt+S",
// "Strg+Alt+S"; empty for none.
std::string shortcut_label(const KeyEquivalent& key);

// The actions that the menu bar itself performs for the application menu when an item
// has no action of its own.
enum class StandardAction : std::uint8_t { None, About, Hide, Terminate };

class Menu;
struct MenuItem;

// What an item does when chosen; the item is the sender (its tag tells items apart).
using MenuCallback = std::function<void(MenuItem& sender)>;

struct MenuItem {
    std::string title;
    std::int64_t tag = 0;
    KeyEquivalent key_equivalent;
    MenuCallback action;                    // empty: the standard action, if any
    StandardAction standard = StandardAction::None;
    bool enabled = true;
    bool separator = false;                 // a separator line; nothing else counts
    std::shared_ptr<Menu> submenu;          // opens beside the item
    // A custom view drawn with ImGui in place of the title (inside the open menu); the
    // item's action is not called for it, its own widgets act.
    std::function<void(MenuItem& item)> view;

    static MenuItem separator_item() {
        MenuItem item;
        item.separator = true;
        return item;
    }
};

// The event that caused a menu to open, as far as the menu bar knows it.
struct MenuEvent {
    enum class Kind : std::uint8_t { Other, KeyDown, LeftMouseDown };
    Kind kind = Kind::Other;
    double timestamp = 0;  // seconds, steady clock; the same for one event
};

// Told when a menu opens and when it closes. Called while the menu bar is drawn, before
// the menu's items are drawn (so a delegate may cancel the tracking at once).
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menu_will_open(Menu& menu, const MenuEvent& current_event) = 0;
    virtual void menu_did_close(Menu& menu) = 0;
};

class Menu {
public:
    explicit Menu(std::string title) : title(std::move(title)) {}

    std::string title;
    std::vector<MenuItem> items;
    MenuDelegate* delegate = nullptr;  // not owned; outlives the menu
    // Opens this top-level menu as Alt+letter does (shown as a tooltip on its title).
    KeyEquivalent key_equivalent;

    MenuItem& add(MenuItem item);
    // The first item with this title; none when missing.
    MenuItem* item_titled(std::string_view title);
    void remove_all_items() { items.clear(); }
};

// Calls made "after a delay of 0": Default calls run once the current frame is done and
// no menu is being tracked; Tracking calls run while a menu is tracked, right after the
// menu delegates were told of an opening (and at every later draw of an open menu).
class DelayedCalls {
public:
    enum class Mode : std::uint8_t { Default, Tracking };

    void post(std::function<void()> call, Mode mode = Mode::Default);
    // Runs the calls of `mode` that were posted before this call, oldest first; calls
    // that they post wait for the next run.
    void run(Mode mode);
    std::size_t pending(Mode mode) const;

private:
    struct Call {
        std::function<void()> call;
        Mode mode;
    };
    std::vector<Call> calls_;
};

class MenuBarView;
struct MenuDrawPass;

// The menu bar of the application, shared by every window.
class MenuBar {
public:
    // A bar holding only the application menu, titled `app_name`, with "About …",
    // "Hide …" and "Quit …" (Ctrl+Q) carrying the standard actions.
    static std::unique_ptr<MenuBar> with_application_menu(const std::string& app_name);

    std::vector<std::shared_ptr<Menu>> menus;  // left to right; the application menu first
    DelayedCalls delayed;
    std::function<void()> on_hide;       // "Hide": minimise the window
    std::function<void()> on_terminate;  // "Quit" while it keeps its standard action
    std::string about_text;              // the body of the About window

    // The top-level menu with this title; none when missing.
    Menu* menu_titled(std::string_view title);
    // Closes every open menu of every window (at the window's next draw, or at once in
    // the window being drawn), without calling any item.
    void cancel_tracking() { ++cancel_serial_; }
    // Runs the Default delayed calls unless a window showed an open menu in this frame.
    // Call once per frame after every window was shown.
    void run_delayed_calls();
    // Counts the cancellations of tracking so far.
    std::uint64_t cancel_serial() const { return cancel_serial_; }
    // A window showed an open menu during the current frame.
    bool tracking() const { return tracking_this_frame_; }
    // The width (points) the content of a submenu of the menu with this title can take
    // beside it (its window padding aside), on the side with more room, as of the last
    // draw that showed that menu open; none
    // before it was first shown. Menus are drawn inside their window, so a submenu
    // wider than this covers its parent.
    std::optional<float> room_beside(std::string_view menu_title) const;

    // Calls the item's action (or its standard action); `view` is the window it was
    // chosen in, none for a key equivalent without a window.
    void perform(MenuItem& item, MenuBarView* view);
    // The enabled item anywhere in the bar whose key equivalent matches, if any.
    MenuItem* find_key_equivalent(const KeyEvent& event);

private:
    friend float draw_menu_bar(MenuBar&, MenuBarView&, WindowInput&);
    friend struct MenuDrawPass;
    std::uint64_t cancel_serial_ = 0;
    bool tracking_this_frame_ = false;
    std::vector<std::pair<std::string, float>> rooms_;  // by menu title, of the last draw
};

// The state of the menu bar inside one window (its ImGui context): which menus are open,
// keyboard requests, the About window.
class MenuBarView {
public:
    // Some menu of this window is open (as of its last draw).
    bool menu_open() const { return !open_.empty(); }
    bool about_open() const { return about_open_; }
    // Opens the top-level menu at `index` at the next draw, as a key press would.
    void open_by_keyboard(std::size_t index) { keyboard_open_ = index; }
    // Where the last draw put a menu title or an item of an open menu with this title
    // (window coordinates, points; for a custom view the top left of the view); none
    // when it was not drawn. For tests and scripted checks.
    struct Rect {
        Point min, max;
        Point center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    };
    std::optional<Rect> rect_of(const std::string& title) const;
    // Where the last draw showed the open menu with this title (its whole window).
    std::optional<Rect> menu_rect(const std::string& title) const;

private:
    friend class MenuBar;
    friend struct MenuDrawPass;
    friend float draw_menu_bar(MenuBar&, MenuBarView&, WindowInput&);
    friend void handle_menu_keys(MenuBar&, MenuBarView&, WindowInput&);
    friend void report_menu_bar(AccessibleTree&, NodeId, MenuBar&, MenuBarView&);
    std::vector<std::weak_ptr<Menu>> open_;     // open menus, outermost first
    std::optional<std::size_t> keyboard_open_;  // top-level index to open
    bool close_requested_ = false;              // Escape or F10 while open
    std::uint64_t cancel_seen_ = 0;
    bool about_open_ = false;
    bool about_requested_ = false;
    bool nav_enabled_by_menu_ = false;  // keyboard navigation switched on for open menus
    // Where the keyboard navigation was at the last draw: the depth of the open menu
    // holding it (0: a menu of the bar) and whether it is on an item with a submenu.
    std::size_t nav_depth_ = 0;
    bool nav_on_submenu_ = false;
    // The item the keyboard is on in an open menu (its menu and index), as of the last
    // draw; the accessibility tree's focus.
    std::optional<std::pair<const Menu*, std::size_t>> focused_item_;
    std::vector<std::pair<std::string, Rect>> rects_;       // of the last draw
    std::vector<std::pair<std::string, Rect>> menu_rects_;  // of the last draw
};

// Before the window's widgets see its input: performs the key equivalents of enabled
// items (each matching press is removed; auto-repeats are removed and not performed),
// F10 (opens the first menu, or closes the open one; the frame turns Alt pressed and
// released alone into F10), Alt+letter (opens the first menu whose title starts with
// that letter), Escape while a menu is open (closes it) and Left and Right while one is
// open: they walk the bar to the neighbouring menu (around at either end), except that
// Right on an item with a submenu opens it and Left in a submenu closes it.
void handle_menu_keys(MenuBar& bar, MenuBarView& view, WindowInput& input);

// Draws the bar at the top of the current ImGui window's viewport and the open menus;
// tells the delegates about openings and closings and performs chosen items. While a
// menu is open the window's key, text, clipboard, pointer-button and wheel events are
// removed after ImGui saw them, so the widgets below do not act on them. Returns the
// height of the bar in points.
float draw_menu_bar(MenuBar& bar, MenuBarView& view, WindowInput& input);

// Tells the accessibility tree what the menu bar of a window holds: under `window`, the
// bar, its menus, their items and submenus with titles, key bindings and enabled
// states; choosing an item by its accessible action performs it as a click would (in
// the next frame), and a top-level menu's action opens it. Nothing while the tree is
// inactive.
void report_menu_bar(AccessibleTree& tree, NodeId window, MenuBar& bar, MenuBarView& view);
// The AT-SPI key binding of a key equivalent: "<Control><Shift>s"; empty for none.
std::string key_binding(const KeyEquivalent& key);

// The usable height of the main screen in points (without panels), none without a
// display.
std::optional<float> screen_visible_height();

}  // namespace orvek::gui
