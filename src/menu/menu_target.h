// The editor's menu bar on top of the toolkit's menu model: the menus "Datei",
// "Layout", "Format", "Zeichen" and "Suche/ersetze" beside the application menu, the
// target of their items and their delegate (MenuTarget), and its state (MenuState): the
// queue of commands for the frame loop, the search menu that acts as a button, the
// tracking flag, the character palettes inside the "Zeichen" menus and the print request.
// Nothing here touches a document: every choice becomes a MenuAction in the queue.
//
// The frame loop, on the main thread:
//   auto menu = MenuTarget::install(redraw, layout);     // once
//   menu->update_recent_files(paths);                     // after the list changed
//   each frame:
//     std::optional<MenuAction> action = menu->take_action();   // at most one
//     if (menu->has_actions()) request another frame;
//     menu->update_character_menus(main content width, height);  // see there
//     per window, before Frame::show_viewport:  menu->handle_keys(view, frame.input(id));
//     per window, first in its content:          float top = menu->draw(view, input);
//     after every window:                        menu->end_frame();
//   menu->update_layout_titles(layout) after a gutter toggle;
//   menu->request_print(title, document) for "Drucken…".
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "editor/menu_action.h"
#include "gui/menu.h"
#include "layout/layout.h"

namespace orvek::gui {
class TextSystem;
}

namespace orvek {

// A value that is used through one borrow at a time. Borrowing it while it is borrowed
// is a programming error and stops the process (it cannot happen on the main thread).
template <class T>
class Exclusive {
public:
    class Borrow {
    public:
        explicit Borrow(Exclusive& owner) : owner_(&owner) {}
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { owner_->borrowed_ = false; }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        Exclusive* owner_;
    };

    explicit Exclusive(const char* name) : name_(name) {}
    Borrow borrow() {
        if (borrowed_) {
            std::fprintf(stderr, "Orvek-Editor: %s ist bereits ausgeliehen (Programmfehler)\n", name_);
            std::abort();
        }
        borrowed_ = true;
        return Borrow(*this);
    }
    bool borrowed() const { return borrowed_; }

private:
    T value_{};
    const char* name_;
    bool borrowed_ = false;
};

// A print waiting to be run: the job title and a copy of the document.
struct PrintRequest {
    std::string title;
    Document document;
    std::uint64_t viewport = ~std::uint64_t{0};  // the window that asked: the dialog belongs to it
};

// A token for a print in progress (its dialog or its pages are not done yet): the print
// back end hands it to the menu target, which keeps it, and so refuses other requests,
// until the back end reports the end with MenuTarget::editor_print_finished.
class PrintInProgress {
public:
    virtual ~PrintInProgress() = default;
};

// Columns, maximum height and least width (whole points) of the palettes last built.
struct PaletteLayout {
    std::uint64_t columns = 0;
    std::uint64_t max_height = 0;
    std::uint64_t min_width = 345;
    bool operator==(const PaletteLayout&) const = default;
};

struct MenuState {
    std::function<void()> redraw;  // asks the frame loop for a frame
    Exclusive<std::deque<MenuAction>> actions{"die Befehlswarteschlange des Menüs"};
    gui::Menu* search_menu = nullptr;       // "Suche/ersetze" while it is open; not owned
    std::optional<double> last_event_time;  // seconds, of the last fresh event seen opening a menu
    std::optional<PaletteLayout> palette_layout;
    Exclusive<std::optional<PrintRequest>> print_request{"der Druckauftrag"};
    Exclusive<std::unique_ptr<PrintInProgress>> print_operation{"der laufende Druck"};
    bool menu_tracking = false;  // a menu other than "Suche/ersetze" opened and its closing is pending
};

// --- The palettes inside the "Zeichen" menus ---

// One cell of a palette: 24 and 26 times the single-precision 1.6, in double precision.
inline constexpr double PALETTE_CELL_WIDTH = 24.0 * static_cast<double>(1.6f);   // 38.40000057220459
inline constexpr double PALETTE_CELL_HEIGHT = 26.0 * static_cast<double>(1.6f);  // 41.600000619888306
inline constexpr std::uint64_t PALETTE_NO_HEIGHT_LIMIT = std::numeric_limits<std::uint64_t>::max();

// Maximum palette height: the screen's visible height minus 24, at least 1, whole
// points; no limit without a screen.
std::uint64_t palette_max_height(std::optional<double> screen_height);

// Where everything of a palette sits. Coordinates in points with the origin at the view's
// top left, y growing downwards.
struct PaletteGeometry {
    struct Label {
        std::string_view title;
        double x = 0, y = 0, width = 0, height = 0;
    };
    struct Button {
        char32_t character = 0;
        double x = 0, y = 0;  // size PALETTE_CELL_WIDTH × PALETTE_CELL_HEIGHT
    };
    double width = 0;   // V
    double height = 0;  // H
    std::uint64_t rows = 0;
    double pin_x = 0, pin_y = 0, pin_width = 160, pin_height = 24;
    std::vector<Label> labels;
    std::vector<Button> buttons;
    // Taller than the maximum height: shown in a scroll view of this size, at its top.
    bool scrolls = false;
    double scroll_width = 0, scroll_height = 0;
};
// `min_width`: the least width V of a palette, 345 unless the room beside the menu is
// narrower.
PaletteGeometry palette_geometry(std::size_t group, std::uint64_t columns, std::uint64_t max_height,
                                 double min_width = 345.0);

// --- Tags ---

// The command of a "chooseOrvekMenuItem" tag (0 to 28); none outside.
std::optional<MenuAction> action_for_tag(std::int64_t tag);

// The title of a recent-files entry: "b.txt — /a" for /a/b.txt; the whole path when it
// has no file name or no parent directory. Invalid UTF-8 is replaced.
std::string recent_label(const std::filesystem::path& path);

class MenuTarget final : public gui::MenuDelegate {
public:
    // Builds the menus into `bar` (by default a new bar with the application menu
    // "Orvek-Editor") and returns the target, which must live as long as the bar.
    // `redraw` is called after every queued action.
    static std::unique_ptr<MenuTarget> install(std::function<void()> redraw, const Layout& layout,
                                               std::unique_ptr<gui::MenuBar> bar = nullptr);
    ~MenuTarget() override;
    MenuTarget(const MenuTarget&) = delete;
    MenuTarget& operator=(const MenuTarget&) = delete;

    gui::MenuBar& bar() { return *bar_; }
    MenuState& state() { return state_; }

    // --- The frame loop ---

    // The oldest queued command, removed from the queue; none when it is empty.
    std::optional<MenuAction> take_action();
    bool has_actions();
    // Rebuilds "Öffne letzte" from the paths, newest first.
    void update_recent_files(const std::vector<std::filesystem::path>& recent_files);
    // Retitles the five "Layout" items after the gutter settings.
    void update_layout_titles(const Layout& layout);
    // Every frame: rebuilds the five palettes when the columns for `width` (the main
    // window's content width, points) or the maximum height changed. Once "Zeichen" was
    // shown, the palettes take no more columns (and no more than their least width)
    // than fit beside it, so that they open beside the menu instead of over it: menus
    // are drawn inside the window. `screen_height` is
    // the height the menus can use: the menus are drawn inside the window, so pass the
    // smaller of gui::screen_visible_height() and the main window's inner height.
    void update_character_menus(double width, std::optional<double> screen_height);
    // "Drucken…": keeps one request at a time (dropped while one is pending or running)
    // and runs it after the frame through `print_runner`.
    void request_print(std::string title, Document document, std::uint64_t viewport = ~std::uint64_t{0});
    // Runs a print request; returns the operation while its dialog is still open (then
    // it is kept until editor_print_finished), none when the print is over already.
    // While no runner is set, a request stays pending (print_request) and blocks others.
    std::function<std::unique_ptr<PrintInProgress>(PrintRequest request)> print_runner;

    // Draws character labels with the editor's text system (combining marks placed by
    // HarfBuzz); without one ImGui's font draws them.
    void set_text_system(gui::TextSystem* text) { text_ = text; }

    // Per window: see gui::handle_menu_keys and gui::draw_menu_bar.
    void handle_keys(gui::MenuBarView& view, gui::WindowInput& input) { gui::handle_menu_keys(*bar_, view, input); }
    float draw(gui::MenuBarView& view, gui::WindowInput& input) { return gui::draw_menu_bar(*bar_, view, input); }
    // After every window was shown.
    void end_frame() { bar_->run_delayed_calls(); }

    // --- Delegate and actions ---

    void menu_will_open(gui::Menu& menu, const gui::MenuEvent& current_event) override;
    void menu_did_close(gui::Menu& menu) override;
    void end_editor_menu_tracking();
    void dismiss_editor_menu(gui::Menu& menu);
    void open_search_dialog();
    void run_editor_print();
    void editor_print_finished();
    void request_quit();
    void pin_characters(std::int64_t group);
    void insert_character(std::int64_t code_point);
    void open_recent(const gui::MenuItem& sender);
    void choose_item(const gui::MenuItem& sender);

private:
    explicit MenuTarget(std::unique_ptr<gui::MenuBar> bar) : bar_(std::move(bar)) {}
    void queue(MenuAction action);
    // The "Rechtschreibung" submenu of the "Layout" menu as the program's spelling session
    // stands: checking while typing, one item per installed dictionary.
    void fill_spelling_menu(gui::Menu& layout_menu);
    void build(const Layout& layout);
    void draw_palette(const PaletteGeometry& geometry, std::size_t group);

    std::unique_ptr<gui::MenuBar> bar_;
    MenuState state_;
    gui::TextSystem* text_ = nullptr;
};

}  // namespace orvek
