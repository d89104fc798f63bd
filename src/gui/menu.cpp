// The menu model, its key handling and its drawing with Dear ImGui.
#include "gui/menu.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "gui/ui_scale.h"

namespace orvek::gui {

// Ctrl is always required; Shift and Alt must match the equivalent exactly, and Super must be up.
// Example: KeyEquivalent{Key::Q} matches Ctrl+Q but neither Ctrl+Shift+Q nor Ctrl+Alt+Q. Releases
// and empty equivalents never match.
bool KeyEquivalent::matches(const KeyEvent& event) const {
    if (empty() || !event.pressed || event.key != key) return false;
    const Modifiers& m = event.modifiers;
    return m.ctrl && m.shift == shift && m.alt == option && !m.super;
}

// The modifiers come first, always in the order Strg, Umschalt, Alt, followed by key_name's text
// for the key; an empty equivalent gives an empty label.
std::string shortcut_label(const KeyEquivalent& key) {
    if (key.empty()) return {};
    std::string label = "Strg+";
    if (key.shift) label += "Umschalt+";
    if (key.option) label += "Alt+";
    label += key_name(key.key);
    return label;
}

// This is the accessibility form, with the modifiers in angle brackets before the key. A
// one-character name is lowercased. Example: Shift and Alt with a key named S give
// <Shift><Alt><Control>s.
std::string key_binding(const KeyEquivalent& key) {
    if (key.empty()) return {};
    std::string out;
    if (key.shift) out += "<Shift>";
    if (key.option) out += "<Alt>";
    out += "<Control>";
    std::string name = key_name(key.key);
    if (name.size() == 1) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return out + name;
}

namespace {

// Menus are always reported visible and showing; Enabled and Sensitive both follow the one flag.
AccessibleStates menu_states(bool enabled) {
    AccessibleStates s;
    s.set(AccessibleState::Visible).set(AccessibleState::Showing);
    s.set(AccessibleState::Enabled, enabled).set(AccessibleState::Sensitive, enabled);
    return s;
}

// The item the keyboard is on in an open menu: its menu and index.
using FocusedItem = std::optional<std::pair<const Menu*, std::size_t>>;

// Each item becomes a child of `id`, numbered by its index, and submenus recurse one level deeper.
// Focus goes to the single item whose menu pointer and index equal `focused`.
void report_menu(AccessibleTree& tree, NodeId id, const std::shared_ptr<Menu>& menu, MenuBar& bar, MenuBarView& view,
                 const FocusedItem& focused, std::size_t depth) {
    // Deep enough for every menu we build; a menu that contains itself stops here.
    if (depth > 8) return;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem& item = menu->items[i];
        const NodeId item_id = child_node_id(id, i);
        AccessibleInfo info;
        info.name = item.title;
        info.states = menu_states(item.enabled);
        if (item.separator) {
            info.role = AccessibleRole::Separator;
            // Separators are reported without a name, action or focus.
            info.name.clear();
            tree.report(item_id, id, std::move(info));
            continue;
        }
        if (item.submenu) {
            info.role = AccessibleRole::Menu;
            info.states.set(AccessibleState::HasPopup);
            tree.report(item_id, id, std::move(info));
            if (focused && focused->first == menu.get() && focused->second == i)
                tree.report_focus(item_id);
            report_menu(tree, item_id, item.submenu, bar, view, focused, depth + 1);
            continue;
        }
        // Items that draw a view of their own are reported as panels and get no action; the rest
        // carry their key binding.
        info.role = item.view ? AccessibleRole::Panel : AccessibleRole::MenuItem;
        info.key_binding = key_binding(item.key_equivalent);
        tree.report(item_id, id, std::move(info));
        if (focused && focused->first == menu.get() && focused->second == i)
            tree.report_focus(item_id);
        if (item.view) continue;
        // The menu may change before the action runs: the item is found again by its
        // place and title.
        tree.report_action(item_id, [&bar, &view, weak = std::weak_ptr<Menu>(menu), i, title = item.title] {
            std::shared_ptr<Menu> m = weak.lock();
            if (!m || i >= m->items.size() || m->items[i].title != title) return;
            bar.perform(m->items[i], &view);
        });
    }
}

}  // namespace

// This does nothing while the tree is inactive. Menus are numbered by index under the bar node.
// Each menu's action sets keyboard_open_, which opens the menu at the next draw. The top menus'
// items start at depth 1, so report_menu reaches eight levels.
void report_menu_bar(AccessibleTree& tree, NodeId window, MenuBar& bar, MenuBarView& view) {
    if (!tree.active()) return;
    const NodeId bar_id = child_node_id(window, "menu bar");
    AccessibleInfo info;
    info.role = AccessibleRole::MenuBar;
    info.states = menu_states(true);
    tree.report(bar_id, window, std::move(info));
    for (std::size_t i = 0; i < bar.menus.size(); ++i) {
        const std::shared_ptr<Menu>& menu = bar.menus[i];
        const NodeId menu_id = child_node_id(bar_id, i);
        AccessibleInfo m;
        m.role = AccessibleRole::Menu;
        m.name = menu->title;
        m.states = menu_states(true).set(AccessibleState::HasPopup);
        tree.report(menu_id, bar_id, std::move(m));
        tree.report_action(menu_id, [&view, i] { view.open_by_keyboard(i); });
        report_menu(tree, menu_id, menu, bar, view, view.focused_item_, 1);
    }
}

// The reference points into the vector and is no longer valid after a later add reallocates it.
MenuItem& Menu::add(MenuItem item) {
    items.push_back(std::move(item));
    return items.back();
}

// Separators never match, even when they carry the title; the first match wins.
MenuItem* Menu::item_titled(std::string_view wanted) {
    for (MenuItem& item : items) {
        if (!item.separator && item.title == wanted) return &item;
    }
    return nullptr;
}

void DelayedCalls::post(std::function<void()> call, Mode mode) {
    calls_.push_back(Call{std::move(call), mode});
}

// The queue is split before anything runs, so calls that a running call posts wait for the next
// run, and calls of the other mode keep their order.
void DelayedCalls::run(Mode mode) {
    std::vector<std::function<void()>> due;
    std::vector<Call> rest;
    for (Call& c : calls_) {
        if (c.mode == mode) {
            due.push_back(std::move(c.call));
        } else {
            rest.push_back(std::move(c));
        }
    }
    calls_ = std::move(rest);
    for (auto& call : due) call();
}

std::size_t DelayedCalls::pending(Mode mode) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.mode == mode; }));
}

// The bar starts with one menu: About, Hide, a separator and Quit on Ctrl+Q, all carried out
// through perform's standard actions.
std::unique_ptr<MenuBar> MenuBar::with_application_menu(const std::string& app_name) {
    auto bar = std::make_unique<MenuBar>();
    auto app = std::make_shared<Menu>(app_name);
    MenuItem about;
    about.title = "About " + app_name;
    about.standard = StandardAction::About;
    app->add(std::move(about));
    MenuItem hide;
    hide.title = "Hide " + app_name;
    hide.standard = StandardAction::Hide;
    app->add(std::move(hide));
    app->add(MenuItem::separator_item());
    MenuItem quit;
    quit.title = "Quit " + app_name;
    quit.standard = StandardAction::Terminate;
    quit.key_equivalent = KeyEquivalent{Key::Q};
    app->add(std::move(quit));
    bar->menus.push_back(std::move(app));
    bar->about_text = app_name + "\nEin Editor für leicht formatierten Text.";
    return bar;
}

Menu* MenuBar::menu_titled(std::string_view title) {
    for (const auto& menu : menus) {
        if (menu && menu->title == title) return menu.get();
    }
    return nullptr;
}

// draw_menu_bar sets the flag while a menu stays open; clearing it here means each setting holds
// back exactly one run.
void MenuBar::run_delayed_calls() {
    // Like the default run-loop mode: nothing runs while a menu is being tracked.
    if (!tracking_this_frame_) delayed.run(DelayedCalls::Mode::Default);
    tracking_this_frame_ = false;
}

// Disabled items do nothing, and an action callback wins over the standard action. About only
// raises a flag that draw_menu_bar turns into the dialog, so without a view it does nothing.
void MenuBar::perform(MenuItem& item, MenuBarView* view) {
    if (!item.enabled) return;
    if (item.action) {
        // The callback may outlive a change of the item's menu: call a copy.
        MenuCallback action = item.action;
        action(item);
        return;
    }
    switch (item.standard) {
        case StandardAction::None:
            return;
        case StandardAction::About:
            if (view) view->about_requested_ = true;
            return;
        case StandardAction::Hide:
            if (on_hide) on_hide();
            return;
        case StandardAction::Terminate:
            if (on_terminate) on_terminate();
            return;
    }
}

// menu_rects_ is refilled each draw, only for menus past their hidden measuring frame; with
// duplicate titles the first one found wins.
std::optional<MenuBarView::Rect> MenuBarView::menu_rect(const std::string& title) const {
    for (const auto& [t, rect] : menu_rects_) {
        if (t == title) return rect;
    }
    return std::nullopt;
}

// rooms_ keeps one entry per title across draws, updated whenever that menu is drawn visible.
std::optional<float> MenuBar::room_beside(std::string_view menu_title) const {
    for (const auto& [title, room] : rooms_) {
        if (title == menu_title) return room;
    }
    return std::nullopt;
}

// rects_ holds the bar titles and the items drawn in the last draw, relative to the main viewport;
// the first matching title wins.
std::optional<MenuBarView::Rect> MenuBarView::rect_of(const std::string& title) const {
    for (const auto& [t, rect] : rects_) {
        if (t == title) return rect;
    }
    return std::nullopt;
}

namespace {

// The search is depth-first in menu order, and the first match wins. A disabled submenu item hides
// its whole submenu, and an item counts only when it has an action or a standard action.
MenuItem* find_in(Menu& menu, const KeyEvent& event) {
    for (MenuItem& item : menu.items) {
        if (item.separator || !item.enabled) continue;
        if (item.key_equivalent.matches(event) && (item.action || item.standard != StandardAction::None)) {
            return &item;
        }
        if (item.submenu) {
            if (MenuItem* found = find_in(*item.submenu, event)) return found;
        }
    }
    return nullptr;
}

// The letter a title starts with, as the key that opens it with Alt.
Key first_letter_key(const std::string& title) {
    if (title.empty()) return Key::Unknown;
    char c = title[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return Key::Unknown;
    return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
}

bool only_alt(const Modifiers& m) { return m.alt && !m.ctrl && !m.shift && !m.super; }

// The width a submenu of the current menu window can take beside it without covering
// it, on the side with more room, by the rules ImGui places submenus with: right of the
// parent where it fits, else left of it; one that fits on neither side is pushed back
// into the window over its parent, since menus cannot leave the window they belong to.
float room_beside_current_window() {
    // The safe-area padding applies only when the viewport is wider than twice that padding.
    // Example: viewport 0 to 1000, no padding, a window at 700 that is 200 wide, overlap 4 and no
    // scroll bar: right = 1000 − 896 = 104, left = 704, so the result is 704.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float safe = viewport->Size.x > style.DisplaySafeAreaPadding.x * 2 ? style.DisplaySafeAreaPadding.x : 0.0f;
    float outer_min = viewport->Pos.x + safe;
    float outer_max = viewport->Pos.x + viewport->Size.x - safe;
    float overlap = style.ItemInnerSpacing.x;
    float right = outer_max - (window->Pos.x + window->Size.x - overlap - window->ScrollbarSizes.x);
    float left = window->Pos.x + overlap - outer_min;
    return std::max({right, left, 0.0f});
}

// The widest title the items of `menu` can have so that the menu fits into `room`: what
// is left beside the window padding, the check-mark column, the widest shortcut and a
// scroll bar.
float title_limit(const Menu& menu, float room) {
    // Example: font size 13 and item spacing 8 give a mark column of floor(15.6) + 8 = 23. With a
    // room of 300, window padding 8, no shortcuts and scroll bar 14, the limit is 300 − 16 − 23 −
    // 14 − 1 = 246.
    const ImGuiStyle& style = ImGui::GetStyle();
    float shortcuts = 0;
    for (const MenuItem& item : menu.items) {
        if (item.separator || item.view) continue;
        std::string label = shortcut_label(item.key_equivalent);
        if (!label.empty()) shortcuts = std::max(shortcuts, ImGui::CalcTextSize(label.c_str()).x + style.ItemSpacing.x);
    }
    float mark = std::floor(ImGui::GetFontSize() * 1.2f) + style.ItemSpacing.x;
    return room - 2 * style.WindowPadding.x - mark - shortcuts - style.ScrollbarSize - 1;
}

// The title shortened in its middle with "…" to at most `limit` wide, as file choosers
// shorten paths; whole characters are kept from both ends.
std::string elided(const std::string& title, float limit) {
    // Text after ## is not measured, as in the title ImGui shows. `starts` records every byte that
    // is not a UTF-8 continuation byte (10xxxxxx), so a cut never splits a character.
    auto width = [](const std::string& s) { return ImGui::CalcTextSize(s.c_str(), nullptr, true).x; };
    if (width(title) <= limit) return title;
    std::vector<std::size_t> starts;  // of the characters, then the end
    for (std::size_t i = 0; i < title.size(); ++i) {
        if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(title.size());
    std::size_t n = starts.size() - 1;
    // keep(k) keeps k characters, the extra one at the head when k is odd. Example: "abcdefgh",
    // keep(3) gives "ab…h".
    auto keep = [&](std::size_t k) {
        std::size_t head = (k + 1) / 2, tail = k / 2;
        return title.substr(0, starts[head]) + "\u2026" + title.substr(starts[n - tail]);
    };
    // A binary search finds the largest k that still fits; when not even the ellipsis alone fits,
    // keep(0) is returned anyway.
    std::size_t low = 0, high = n;  // keep(low) fits or is the shortest there is
    while (low < high) {
        std::size_t mid = (low + high + 1) / 2;
        if (width(keep(mid)) <= limit) low = mid;
        else high = mid - 1;
    }
    return keep(low);
}

// This is steady-clock time in seconds, used for MenuEvent timestamps; only differences between
// values mean anything.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Menus are searched in bar order, skipping null ones.
MenuItem* MenuBar::find_key_equivalent(const KeyEvent& event) {
    for (const auto& menu : menus) {
        if (!menu) continue;
        if (MenuItem* found = find_in(*menu, event)) return found;
    }
    return nullptr;
}

// Events are edited in place: a consumed event is erased without advancing i, so the same index
// then holds the next one. Only key presses are looked at.
void handle_menu_keys(MenuBar& bar, MenuBarView& view, WindowInput& input) {
    auto& events = input.events;
    for (std::size_t i = 0; i < events.size();) {
        const auto* k = std::get_if<KeyEvent>(&events[i]);
        if (!k || !k->pressed) {
            ++i;
            continue;
        }
        KeyEvent key = *k;
        // A menu counts as open when it is drawn open or when it is due to open by keyboard at the
        // next draw.
        bool open = view.menu_open() || view.keyboard_open_.has_value();
        auto take = [&] { events.erase(events.begin() + static_cast<std::ptrdiff_t>(i)); };
        // The About box is modal: Enter and Escape close it, no other key reaches
        // anything below it (nor runs a key equivalent).
        if (view.about_open_ || view.about_requested_) {
            take();
            bool enter = key.key == Key::Enter || key.key == Key::KeypadEnter;
            if ((enter || key.key == Key::Escape) && !key.modifiers.any()) view.close_requested_ = true;
            continue;
        }
        // Enter chooses the highlighted item, as on every desktop; ImGui's navigation
        // activates with Space. The press becomes a Space press and release.
        if (open && (key.key == Key::Enter || key.key == Key::KeypadEnter) && !key.modifiers.any()) {
            KeyEvent space = key;
            space.key = Key::Space;
            events[i] = space;
            space.pressed = false;
            events.insert(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, space);
            // Skipping both events keeps the new Space press from being looked at again.
            i += 2;
            continue;
        }
        if (key.key == Key::F10 && !key.modifiers.any()) {
            take();
            // A repeated F10 is swallowed without toggling the menus.
            if (key.repeat) continue;
            if (open) {
                view.close_requested_ = true;
                view.keyboard_open_.reset();
            } else if (!bar.menus.empty()) {
                view.keyboard_open_ = 0;
            }
            continue;
        }
        if ((key.key == Key::Left || key.key == Key::Right) && !key.modifiers.any() && view.menu_open()) {
            // Into a submenu and out of one, ImGui's navigation moves as it does.
            bool right = key.key == Key::Right;
            bool in_submenu = right ? view.nav_on_submenu_ : view.nav_depth_ > 0;
            std::size_t count = bar.menus.size();
            auto top = std::find(bar.menus.begin(), bar.menus.end(), view.open_.front().lock());
            // The key stays for ImGui when Right would enter a submenu, when Left would leave one,
            // when the outermost open menu is not in the bar, or when there are fewer than two
            // menus.
            if (in_submenu || top == bar.menus.end() || count < 2) {
                ++i;
                continue;
            }
            take();
            auto index = static_cast<std::size_t>(top - bar.menus.begin());
            view.close_requested_ = true;
            // Example: four menus with the first open, Left gives (0 + 3) % 4 = 3, wrapping to the
            // last.
            view.keyboard_open_ = right ? (index + 1) % count : (index + count - 1) % count;
            continue;
        }
        if (key.key == Key::Escape && !key.modifiers.any() && (open || view.about_open_)) {
            take();
            view.close_requested_ = true;
            view.keyboard_open_.reset();
            continue;
        }
        // With no menu title starting with the letter, the key stays in the input.
        if (only_alt(key.modifiers) && key.key >= Key::A && key.key <= Key::Z) {
            std::optional<std::size_t> index;
            for (std::size_t m = 0; m < bar.menus.size() && !index; ++m) {
                if (bar.menus[m] && first_letter_key(bar.menus[m]->title) == key.key) index = m;
            }
            if (index) {
                take();
                if (!key.repeat) view.keyboard_open_ = *index;
                continue;
            }
        }
        // A menu's own key equivalent opens that menu before item equivalents are searched.
        // Repeats are swallowed without effect in both cases.
        if (key.modifiers.ctrl) {
            std::optional<std::size_t> menu_index;
            for (std::size_t m = 0; m < bar.menus.size() && !menu_index; ++m) {
                if (bar.menus[m] && bar.menus[m]->key_equivalent.matches(key)) menu_index = m;
            }
            if (menu_index) {
                take();
                if (!key.repeat) view.keyboard_open_ = *menu_index;
                continue;
            }
            if (MenuItem* item = bar.find_key_equivalent(key)) {
                take();
                if (!key.repeat) bar.perform(*item, &view);
                continue;
            }
        }
        ++i;
    }
}

// One draw of the bar in one window.
struct MenuDrawPass {
    MenuBar& bar;
    MenuBarView& view;
    MenuEvent event;
    // previous_closed runs parallel to previous, so each delegate hears menu_did_close at most
    // once per draw.
    std::vector<std::weak_ptr<Menu>> previous;  // open at the last draw, outermost first
    std::vector<bool> previous_closed;          // did_close already told
    std::vector<std::shared_ptr<Menu>> now_open;
    // This is the bar's serial when the draw began; any other value after a delegate, view or
    // delayed call means the tracking was cancelled.
    std::uint64_t cancel_serial;
    bool cancelled = false;
    std::shared_ptr<Menu> chosen_menu;          // an item chosen in this draw
    std::size_t chosen_index = 0;

    void note_rect(const std::string& title, ImVec2 min, ImVec2 max) {
        // Rectangles are kept relative to the main viewport's origin.
        ImVec2 origin = ImGui::GetMainViewport()->Pos;
        view.rects_.push_back({title, {{min.x - origin.x, min.y - origin.y}, {max.x - origin.x, max.y - origin.y}}});
    }
    void note_item(const std::string& title) { note_rect(title, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

    bool was_open_at(std::size_t depth, const Menu* menu) const {
        return depth < previous.size() && !previous_closed[depth] && previous[depth].lock().get() == menu;
    }

    void close_previous_from(std::size_t depth) {
        // Menus are closed innermost first, down to `depth`.
        for (std::size_t i = previous.size(); i-- > depth;) {
            if (previous_closed[i]) continue;
            previous_closed[i] = true;
            if (auto menu = previous[i].lock(); menu && menu->delegate) menu->delegate->menu_did_close(*menu);
        }
    }

    // `menu` is open at `depth` in this draw: tells its delegate when it just opened and
    // runs the calls that wait for a tracked menu. False when the tracking was cancelled.
    bool opened(const std::shared_ptr<Menu>& menu, std::size_t depth) {
        // A menu's first frame only measures it, hidden, at no settled place.
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        if (window->HiddenFramesCannotSkipItems == 0 && window->HiddenFramesCanSkipItems == 0) {
            ImVec2 origin = ImGui::GetMainViewport()->Pos;
            Point min{window->Pos.x - origin.x, window->Pos.y - origin.y};
            view.menu_rects_.push_back({menu->title, {min, {min.x + window->Size.x, min.y + window->Size.y}}});
            // The room beside the menu, less padding on both sides, is stored per title; an
            // existing entry is updated in place.
            float room = room_beside_current_window() - 2 * ImGui::GetStyle().WindowPadding.x;
            auto known = std::find_if(bar.rooms_.begin(), bar.rooms_.end(), [&](const auto& r) { return r.first == menu->title; });
            if (known != bar.rooms_.end()) known->second = room;
            else bar.rooms_.emplace_back(menu->title, room);
        }
        // A different menu at this depth first closes the one there and all deeper ones, so
        // delegates hear of a close before the next open.
        if (!was_open_at(depth, menu.get())) {
            close_previous_from(depth);
            if (menu->delegate) menu->delegate->menu_will_open(*menu, event);
        }
        if (GImGui->NavWindow == ImGui::GetCurrentWindow()) view.nav_depth_ = depth;
        now_open.push_back(menu);
        // Tracking-mode delayed calls run once for each open menu in each draw.
        bar.delayed.run(DelayedCalls::Mode::Tracking);
        if (bar.cancel_serial() != cancel_serial) cancelled = true;
        return !cancelled;
    }

    // `limit`: the widest an item's title is shown; longer ones are shortened.
    void draw_items(const std::shared_ptr<Menu>& menu, std::size_t depth, float limit = FLT_MAX) {
        for (std::size_t i = 0; i < menu->items.size() && !cancelled; ++i) {
            MenuItem& item = menu->items[i];
            // Pushing the index as an ImGui ID keeps items with equal titles apart.
            ImGui::PushID(static_cast<int>(i));
            if (item.separator) {
                ImGui::Separator();
            } else if (item.view) {
                ImVec2 at = ImGui::GetCursorScreenPos();
                note_rect(item.title, at, at);
                auto view_fn = item.view;  // the view may replace menus
                view_fn(item);
                if (bar.cancel_serial() != cancel_serial) cancelled = true;
            } else if (item.submenu) {
                std::shared_ptr<Menu> sub = item.submenu;  // alive while drawn
                // Titles too long for the room beside this menu are shortened, so that
                // the submenu opens beside it instead of over it.
                float room = room_beside_current_window();  // of this menu, before the submenu begins
                // This marks keyboard navigation resting on this submenu's title, which tells
                // handle_menu_keys to leave Right to ImGui.
                if (GImGui->NavWindow == ImGui::GetCurrentWindow() && GImGui->NavId == ImGui::GetID(item.title.c_str()))
                    view.nav_on_submenu_ = true;
                bool open = ImGui::BeginMenu(item.title.c_str(), item.enabled);
                note_item(item.title);
                if (ImGui::IsItemFocused()) view.focused_item_ = {menu.get(), i};
                if (open) {
                    // The submenu's titles are limited by the room measured before its BeginMenu.
                    if (opened(sub, depth + 1)) draw_items(sub, depth + 1, title_limit(*sub, room));
                    if (cancelled) ImGui::CloseCurrentPopup();
                    ImGui::EndMenu();
                }
            } else {
                std::string shortcut = shortcut_label(item.key_equivalent);
                // Only items inside submenus get a limit; the rectangle is still noted under the
                // full title.
                std::string shown = limit < FLT_MAX ? elided(item.title, limit) : item.title;
                bool chosen = ImGui::MenuItem(shown.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                                              false, item.enabled);
                note_item(item.title);
                if (ImGui::IsItemFocused()) view.focused_item_ = {menu.get(), i};
                // The choice is carried out after drawing, so an action that changes the menus
                // cannot disturb this loop; with several choices the last one wins.
                if (chosen) {
                    chosen_menu = menu;
                    chosen_index = i;
                }
            }
            ImGui::PopID();
        }
    }
};

namespace {

void close_all_popups() {
    ImGuiContext& g = *GImGui;
    // Level 0 closes every open popup, and the true restores focus to the window below.
    if (g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

// Removes what the widgets below must not act on while a menu is open.
void keep_input_from_widgets(WindowInput& input) {
    // Pointer motion and any other event type not listed still reach the widgets.
    input.remove_if([](const Event& e) {
        return std::holds_alternative<KeyEvent>(e) || std::holds_alternative<TextEvent>(e) ||
               std::holds_alternative<PasteEvent>(e) || std::holds_alternative<CopyEvent>(e) ||
               std::holds_alternative<CutEvent>(e) || std::holds_alternative<PointerButtonEvent>(e) ||
               std::holds_alternative<WheelEvent>(e) || std::holds_alternative<ImeCommit>(e);
    });
}

// The title comes from the About item in the first non-null menu, otherwise the fallback. A
// request opens the popup once; `close` comes from Enter or Escape.
void draw_about(MenuBar& bar, MenuBarView& view, bool& about_open, bool& requested, bool close) {
    const char* title = "About##orvek";
    for (const auto& menu : bar.menus) {
        if (!menu) continue;
        for (const MenuItem& item : menu->items) {
            if (item.standard == StandardAction::About) title = item.title.c_str();
        }
        break;
    }
    (void)view;
    if (requested) {
        ImGui::OpenPopup("##about");
        requested = false;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    about_open = ImGui::BeginPopupModal("##about", nullptr,
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                            ImGuiWindowFlags_NoMove);
    if (!about_open) return;
    ImGui::TextUnformatted(title);
    ImGui::Separator();
    ImGui::TextUnformatted(bar.about_text.c_str());
    ImGui::Spacing();
    // The box closes on its OK button or on a close request.
    if (ImGui::Button("OK", ImVec2(120, 0)) || close) {
        ImGui::CloseCurrentPopup();
        about_open = false;
    }
    ImGui::EndPopup();
}

}  // namespace

float draw_menu_bar(MenuBar& bar, MenuBarView& view, WindowInput& input) {
    bool open_before = view.menu_open();
    // While a menu or the About box is open, the widgets below see none of the input.
    if (open_before || view.about_open_ || view.about_requested_) keep_input_from_widgets(input);

    // Every previous menu starts as not yet told closed; the serial given here is replaced below,
    // once a cancellation is known.
    MenuDrawPass pass{bar, view, {}, view.open_, std::vector<bool>(view.open_.size(), false), {}, view.cancel_seen_, false, nullptr, 0};
    bool keyboard = view.keyboard_open_.has_value();
    pass.event.timestamp = now_seconds();
    if (keyboard) {
        pass.event.kind = MenuEvent::Kind::KeyDown;
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        pass.event.kind = MenuEvent::Kind::LeftMouseDown;
    }

    view.rects_.clear();
    view.menu_rects_.clear();
    view.focused_item_.reset();
    view.nav_depth_ = 0;
    view.nav_on_submenu_ = false;
    bool close_about = false;
    // Close requests and cancellations from between draws close the popups before BeginMenu runs.
    if ((view.close_requested_ || bar.cancel_serial_ != view.cancel_seen_) && open_before) {
        close_all_popups();  // their BeginMenu reports them closed from now on
    }
    // When no menu was open, a close request is meant for the About box.
    if (view.close_requested_ && !open_before) close_about = view.about_open_;
    view.close_requested_ = false;
    view.cancel_seen_ = bar.cancel_serial_;
    pass.cancel_serial = bar.cancel_serial_;

    float height = 0;
    if (ImGui::BeginMainMenuBar()) {
        height = ImGui::GetWindowSize().y;
        for (std::size_t m = 0; m < bar.menus.size(); ++m) {
            std::shared_ptr<Menu> menu = bar.menus[m];
            if (!menu) continue;
            // keyboard_open_ is reset after the bar, so the keyboard opens a menu for one draw
            // only.
            if (view.keyboard_open_ == m && !pass.cancelled) ImGui::OpenPopup(menu->title.c_str());
            bool open = ImGui::BeginMenu(menu->title.c_str());
            pass.note_item(menu->title);
            if (!open) {
                if (!menu->key_equivalent.empty() && ImGui::IsItemHovered()) {
                    ImGui::SetTooltip("%s", shortcut_label(menu->key_equivalent).c_str());
                }
                continue;
            }
            if (!pass.cancelled && pass.opened(menu, 0)) pass.draw_items(menu, 0);
            if (pass.cancelled) ImGui::CloseCurrentPopup();
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    view.keyboard_open_.reset();
    // After a cancellation no item is carried out and no menu stays open, so every previous menu
    // is told closed below.
    if (pass.cancelled) {
        close_all_popups();
        pass.now_open.clear();
        pass.chosen_menu.reset();
    }

    // Menus open at the last draw and not any more have closed.
    for (std::size_t i = pass.previous.size(); i-- > 0;) {
        if (pass.previous_closed[i]) continue;
        auto menu = pass.previous[i].lock();
        bool still = menu && std::find(pass.now_open.begin(), pass.now_open.end(), menu) != pass.now_open.end();
        if (still) continue;
        pass.previous_closed[i] = true;
        if (menu && menu->delegate) menu->delegate->menu_did_close(*menu);
    }
    // Only weak pointers are kept between draws.
    view.open_.assign(pass.now_open.begin(), pass.now_open.end());

    // The chosen menu's shared pointer keeps it alive; the index is checked because a view or
    // delegate may have shortened its items.
    if (pass.chosen_menu && pass.chosen_index < pass.chosen_menu->items.size()) {
        bar.perform(pass.chosen_menu->items[pass.chosen_index], &view);
    }

    bool open_now = view.menu_open();
    if (open_now) {
        bar.tracking_this_frame_ = true;
        // A menu that opened during this draw did not filter the input at the top, so it is
        // filtered now.
        if (!open_before) keep_input_from_widgets(input);
    } else {
        // A press on the bar itself is not for the widgets below it.
        input.remove_if([&](const Event& e) {
            const auto* b = std::get_if<PointerButtonEvent>(&e);
            return b && b->position.y < height;
        });
    }

    // Arrow keys, Enter and Escape move through open menus.
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation is switched on only while a menu is open, and switched off only if it
    // was switched on here, so an application's own setting stays.
    if (open_now && !(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        view.nav_enabled_by_menu_ = true;
    } else if (!open_now && view.nav_enabled_by_menu_) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
        view.nav_enabled_by_menu_ = false;
    }

    // The About box is drawn after the bar in every frame, even while it is closed, so that a
    // request opens it.
    draw_about(bar, view, view.about_open_, view.about_requested_, close_about);
    return height;
}

std::optional<float> screen_visible_height() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
    SDL_Rect rect;
    // There is no height when SDL video is not initialized or display 0's usable bounds are
    // unavailable or empty; otherwise the pixels are divided by desktop_scale().
    if (SDL_GetDisplayUsableBounds(0, &rect) != 0 || rect.h <= 0) return std::nullopt;
    return static_cast<float>(rect.h) / desktop_scale();
}

}  // namespace orvek::gui
