// The editor's menus, their target and delegate, and the character palettes.
#include "menu/menu_target.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "document/character_table.h"
#include "document/unicode.h"
#include "gui/text_draw.h"
#include "gui/text_system.h"
#include "spell/session.h"

namespace orvek {

namespace {

using gui::Key;
using gui::KeyEquivalent;
using gui::Menu;
using gui::MenuItem;

// These titles are also the keys by which menus and items are found again (menu_titled,
// item_titled) and by which menu_will_open recognises the Layout and search menus, so a renamed
// title changes those lookups too.
constexpr std::string_view FILE_MENU = "Datei";
constexpr std::string_view RECENT_MENU = "Öffne letzte";
constexpr std::string_view LAYOUT_MENU = "Layout";
constexpr std::string_view SPELLING_MENU = "Rechtschreibung";
constexpr std::string_view FORMAT_MENU = "Format";
constexpr std::string_view CHARACTER_MENU = "Zeichen";
constexpr std::string_view SEARCH_MENU = "Suche/ersetze";
constexpr std::string_view NO_RECENT_FILES = "Keine zuletzt geöffneten Dateien";

// Each item's tag selects its action in action_for_tag, in consecutive blocks: seven file items,
// five layout items, eight marks, two case changes, and from 22 the character groups followed by
// the two invisible-character items. A new entry in a block means moving the later starts and
// LAST_TAG with it.
constexpr std::int64_t FILE_TAGS = 0;       // 0 … 6
constexpr std::int64_t LAYOUT_TAGS = 7;     // 7 … 11
constexpr std::int64_t MARK_TAGS = 12;      // 12 … 19
constexpr std::int64_t CASE_TAGS = 20;      // 20, 21
constexpr std::int64_t CHARACTER_TAGS = 22; // 22 … 28
constexpr std::int64_t LAST_TAG = 28;

// One "Datei" item: the file action it stands for, its title and its key equivalent.
struct FileEntry {
    FileAction::Value action;
    const char* title;
    KeyEquivalent key;
};
// The "Datei" items in tag order; "Öffne letzte" goes in at index 3 afterwards.
const std::array<FileEntry, 7>& file_entries() {
    // Built once on first use; position t here is tag FILE_TAGS + t, and action_for_tag indexes
    // this array by that tag.
    static const std::array<FileEntry, 7> entries{{
        {FileAction::New{}, "Neu", {Key::N}},
        {FileAction::NewTab{}, "Neuer Tab", {Key::T}},
        {FileAction::Open{}, "Öffnen…", {Key::O}},
        {FileAction::SaveAs{}, "Speichern unter…", {Key::S, /*shift=*/true}},
        {FileAction::Save{}, "Speichern", {Key::S}},
        {FileAction::SaveAll{}, "Alle speichern", {Key::S, /*shift=*/false, /*option=*/true}},
        {FileAction::Print{}, "Drucken…", {Key::P}},
    }};
    return entries;
}

// One "Format" item: the style flag it toggles, its title and its key equivalent (empty for most).
struct MarkEntry {
    Style flag;
    const char* title;
    KeyEquivalent key;
};
// Position t is tag MARK_TAGS + t, so tag 14 toggles UNDERLINE; the order here is the menu order.
constexpr std::array<MarkEntry, 8> MARK_ENTRIES{{
    {BOLD, "Fett", {Key::B}},
    {ITALIC, "Kursiv", {Key::I}},
    {UNDERLINE, "Unterstreichen", {Key::U}},
    {STRIKETHROUGH, "Durchstreichen", {}},
    {OVERLINE, "Überstreichen", {}},
    {SUPERSCRIPT, "Hochstellen", {}},
    {SUBSCRIPT, "Tiefstellen", {}},
    {SMALL_CAPS, "Kapitälchen", {}},
}};

// The five "Layout" titles in tag order; the last two name the opposite of the current visibility,
// so they must be recomputed when the layout changes (update_layout_titles).
std::array<std::string, 5> layout_titles(const Layout& layout) {
    return {"Schriftart…", "Zeilenabstand…", "Ausrichtung…",
            layout.show_line_numbers ? "Zeilenzahlen ausblenden" : "Zeilenzahlen einblenden",
            layout.show_column_numbers ? "Spaltenzahlen ausblenden" : "Spaltenzahlen einblenden"};
}


// Decodes the whole UTF-8 string into code points, one per decode step.
std::u32string decode_all(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out.push_back(unicode::decode(text, i));
    return out;
}

}  // namespace

// --- Palettes ---

std::uint64_t palette_max_height(std::optional<double> screen_height) {
    // Without a known screen height the palette is never made to scroll.
    if (!screen_height) return PALETTE_NO_HEIGHT_LIMIT;
    // 24 points are kept free of the screen height; e.g. 900.7 becomes floor(876.7) = 876.
    double height = std::floor(*screen_height - 24.0);
    // Also catches NaN, since every comparison with it is false; the smallest height handed on is
    // 1.
    if (!(height >= 1)) return 1;
    return static_cast<std::uint64_t>(height);
}

// Computes every frame of a group's palette once, so that drawing only places what is stored here.
PaletteGeometry palette_geometry(std::size_t group_index, std::uint64_t columns, std::uint64_t max_height,
                                 double min_width) {
    const CharacterGroup& group = character_groups()[group_index];
    // Zero columns would divide by zero below; one column is the least.
    columns = std::max<std::uint64_t>(columns, 1);
    PaletteGeometry g;
    for (const CharacterCategory& category : group.categories) {
        std::uint64_t count = unicode::count_chars(category.characters);
        // Each category starts on a new row: 10 characters in 4 columns take (10 + 3) / 4 = 3
        // rows.
        g.rows += (count + columns - 1) / columns;
    }
    double n = static_cast<double>(group.categories.size());
    g.width = std::max(static_cast<double>(columns) * PALETTE_CELL_WIDTH + 16.0, min_width);
    // Rows of cells, one 24-point label per category, 24 points for the pin button and 16 of
    // margin.
    g.height = static_cast<double>(g.rows) * PALETTE_CELL_HEIGHT + n * 24.0 + 24.0 + 16.0;
    const double H = g.height;
    // Placed as the menu view is specified, from the bottom left corner; each frame is
    // turned into top-left coordinates as it is stored.
    auto top = [&](double bottom_y, double height) { return H - bottom_y - height; };
    g.pin_x = 8;
    // The pin button's bottom lies 32 points below the palette's top, so its top is at 32 minus
    // its height.
    g.pin_y = top(H - 32, g.pin_height);
    // y walks downward: 24 points for each category's 21-point label, then one cell height
    // whenever a row begins (column 0).
    double y = H - 32;
    for (const CharacterCategory& category : group.categories) {
        y -= 24;
        g.labels.push_back({category.title, 8, top(y, 21), g.width - 16, 21});
        std::uint64_t j = 0;
        for (char32_t c : decode_all(category.characters)) {
            std::uint64_t column = j++ % columns;
            if (column == 0) y -= PALETTE_CELL_HEIGHT;
            g.buttons.push_back({c, 8 + static_cast<double>(column) * PALETTE_CELL_WIDTH, top(y, PALETTE_CELL_HEIGHT)});
        }
    }
    // Too tall for the screen: the view is cut to max_height and widened by 16 points for the
    // vertical scroll bar, while width and height keep the full content size.
    if (H > static_cast<double>(max_height)) {
        g.scrolls = true;
        g.scroll_width = g.width + 16;
        g.scroll_height = static_cast<double>(max_height);
    }
    return g;
}

// --- Tags and labels ---

std::optional<MenuAction> action_for_tag(std::int64_t tag) {
    // Tags outside 0 … 28 give no action; the "Öffne letzte" item carries no tag of its own here.
    if (tag < FILE_TAGS || tag > LAST_TAG) return std::nullopt;
    if (tag < LAYOUT_TAGS) return file_action(file_entries()[static_cast<std::size_t>(tag)].action);
    if (tag < MARK_TAGS) {
        // Tag 9, for example, becomes LayoutCommand::from_index(2).
        return MenuAction{MenuAction::SetLayout{LayoutCommand::from_index(static_cast<std::uint8_t>(tag - LAYOUT_TAGS))}};
    }
    if (tag < CASE_TAGS) return MenuAction{MenuAction::Mark{MARK_ENTRIES[static_cast<std::size_t>(tag - MARK_TAGS)].flag}};
    // Tag 20 ("Großbuchstaben") gives ChangeCase{true}, tag 21 ("Kleinbuchstaben")
    // ChangeCase{false}.
    if (tag < CHARACTER_TAGS) return MenuAction{MenuAction::ChangeCase{tag == CASE_TAGS}};
    return MenuAction{
        MenuAction::Characters{CharacterCommand::from_index(static_cast<std::uint8_t>(tag - CHARACTER_TAGS))}};
}

// Shows the file name first and its folder after a dash; a path with no parent or no file name is
// shown whole, as it was given, trailing slashes included.
std::string recent_label(const std::filesystem::path& path) {
    // A trailing separator does not hide the last component ("/a/b/" is b in /a).
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::filesystem::path p(text);
    if (p.has_filename() && p.has_parent_path()) {
        return unicode::with_replacement_characters(p.filename().native()) + " \u2014 " + unicode::with_replacement_characters(p.parent_path().native());
    }
    return unicode::with_replacement_characters(path.native());
}

// --- The target ---

std::unique_ptr<MenuTarget> MenuTarget::install(std::function<void()> redraw, const Layout& layout,
                                                std::unique_ptr<gui::MenuBar> bar) {
    // Without a bar of its own the target makes one with an application menu under the editor's
    // name.
    if (!bar) bar = gui::MenuBar::with_application_menu("Orvek-Editor");
    std::unique_ptr<MenuTarget> target(new MenuTarget(std::move(bar)));
    // The redraw callback is stored on the fresh target before its menus are built.
    target->state_.redraw = std::move(redraw);
    target->build(layout);
    return target;
}

// Only menus that still name this target as delegate are cleared; menus with another delegate are
// left alone.
MenuTarget::~MenuTarget() {
    // The menus stay in the bar; they must not call a target that is gone.
    for (const auto& menu : bar_->menus) {
        if (menu && menu->delegate == this) menu->delegate = nullptr;
    }
}

void MenuTarget::build(const Layout& layout) {
    auto choose = [this](MenuItem& sender) { choose_item(sender); };

    // The application menu, as far as it exists.
    if (!bar_->menus.empty() && bar_->menus.front()) {
        Menu& app = *bar_->menus.front();
        if (!app.delegate) app.delegate = this;
        bool quit_done = false;
        for (MenuItem& item : app.items) {
            if (item.standard == gui::StandardAction::About) item.title = "About Orvek Editor";
            if (item.standard == gui::StandardAction::Hide) item.title = "Hide Orvek Editor";
            // Only the first Terminate item is retitled and rerouted; instead of ending the
            // program it queues a Quit action.
            if (item.standard == gui::StandardAction::Terminate && !quit_done) {
                quit_done = true;
                item.title = "Quit Orvek-Editor";
                item.action = [this](MenuItem&) { request_quit(); };
            }
        }
    }

    auto add_menu = [&](std::string_view title) {
        auto menu = std::make_shared<Menu>(std::string(title));
        menu->delegate = this;
        bar_->menus.push_back(menu);
        return menu;
    };
    // Every item made here reports through choose_item, which turns its tag into an action.
    auto item = [&](std::string title, std::int64_t tag, KeyEquivalent key = {}) {
        MenuItem i;
        i.title = std::move(title);
        i.tag = tag;
        i.key_equivalent = key;
        i.action = choose;
        return i;
    };

    // Tags are given in loop order, before the recent-files item goes in, so they stay 0 … 6.
    auto file = add_menu(FILE_MENU);
    for (std::size_t t = 0; t < file_entries().size(); ++t) {
        const FileEntry& e = file_entries()[t];
        file->add(item(e.title, FILE_TAGS + static_cast<std::int64_t>(t), e.key));
    }
    MenuItem recent;
    recent.title = std::string(RECENT_MENU);
    recent.submenu = std::make_shared<Menu>(std::string(RECENT_MENU));
    // Placed between "Öffnen…" and "Speichern unter…"; it has no action of its own and its submenu
    // is filled by update_recent_files.
    file->items.insert(file->items.begin() + 3, std::move(recent));

    auto layout_menu = add_menu(LAYOUT_MENU);
    auto titles = layout_titles(layout);
    for (std::size_t t = 0; t < titles.size(); ++t) {
        layout_menu->add(item(titles[t], LAYOUT_TAGS + static_cast<std::int64_t>(t)));
    }
    // After the layout items (their titles are updated by position): the spelling check's
    // submenu, filled whenever the menu opens.
    layout_menu->add(MenuItem::separator_item());
    MenuItem spelling;
    spelling.title = std::string(SPELLING_MENU);
    spelling.submenu = std::make_shared<Menu>(std::string(SPELLING_MENU));
    layout_menu->add(std::move(spelling));

    auto format = add_menu(FORMAT_MENU);
    for (std::size_t t = 0; t < MARK_ENTRIES.size(); ++t) {
        format->add(item(MARK_ENTRIES[t].title, MARK_TAGS + static_cast<std::int64_t>(t), MARK_ENTRIES[t].key));
    }
    format->add(item("Großbuchstaben", CASE_TAGS));
    format->add(item("Kleinbuchstaben", CASE_TAGS + 1));

    auto characters = add_menu(CHARACTER_MENU);
    // The character groups take consecutive tags from 22, and the two invisible-character items
    // follow them; update_character_menus likewise expects the groups to come first.
    std::int64_t tag = CHARACTER_TAGS;
    for (const CharacterGroup& group : character_groups()) characters->add(item(std::string(group.title), tag++));
    characters->add(item("Unsichtbare Zeichen ein-/ausblenden", tag++));
    characters->add(item("Unsichtbare Zeichen entfernen", tag++));

    auto search = add_menu(SEARCH_MENU);
    // The search menu holds only a separator: opening it is caught in menu_will_open, which opens
    // the search dialog and closes the menu again.
    search->add(MenuItem::separator_item());
    search->key_equivalent = KeyEquivalent{Key::F};
}

void MenuTarget::queue(MenuAction action) {
    {
        // The borrow ends with this block, before redraw runs, so that a redraw can read the queue
        // through take_action or has_actions.
        auto actions = state_.actions.borrow();
        actions->push_back(std::move(action));
    }
    if (state_.redraw) state_.redraw();
}

// Actions are taken out in the order they were queued, one per call; an empty queue gives nullopt.
std::optional<MenuAction> MenuTarget::take_action() {
    auto actions = state_.actions.borrow();
    if (actions->empty()) return std::nullopt;
    MenuAction action = std::move(actions->front());
    actions->pop_front();
    return action;
}

bool MenuTarget::has_actions() {
    auto actions = state_.actions.borrow();
    return !actions->empty();
}

// Rebuilds the recent-files submenu from the list; it does nothing when the file menu or its
// submenu cannot be found.
void MenuTarget::update_recent_files(const std::vector<std::filesystem::path>& recent_files) {
    Menu* file = bar_->menu_titled(FILE_MENU);
    if (!file) return;
    MenuItem* entry = file->item_titled(RECENT_MENU);
    if (!entry || !entry->submenu) return;
    Menu& menu = *entry->submenu;
    menu.remove_all_items();
    for (std::size_t i = 0; i < recent_files.size(); ++i) {
        MenuItem item;
        item.title = recent_label(recent_files[i]);
        // The item's tag is its index into `recent_files`, which open_recent passes on as
        // OpenRecent.
        item.tag = static_cast<std::int64_t>(i);
        item.action = [this](MenuItem& sender) { open_recent(sender); };
        menu.add(std::move(item));
    }
    // An empty list shows a single disabled line, so the submenu never opens empty.
    if (recent_files.empty()) {
        MenuItem none;
        none.title = std::string(NO_RECENT_FILES);
        none.enabled = false;
        menu.add(std::move(none));
    }
}

// Rebuilt every time the Layout menu opens, so its marks show the session's current state.
void MenuTarget::fill_spelling_menu(Menu& layout_menu) {
    MenuItem* entry = layout_menu.item_titled(SPELLING_MENU);
    if (!entry || !entry->submenu) return;
    Menu& menu = *entry->submenu;
    menu.remove_all_items();
    spell::Session& session = spell::Session::program();
    // "» " marks what is on or chosen (the menu font has no check mark).
    auto marked = [](bool on, const std::string& title) { return on ? "» " + title : title; };
    auto redraw = [this] {
        if (state_.redraw) state_.redraw();
    };
    MenuItem checking;
    checking.title = marked(session.checking(), "Während der Eingabe prüfen");
    // Checking as one types can be switched only while the session has a dictionary.
    checking.enabled = session.dictionary() != nullptr;
    checking.action = [&session, redraw](MenuItem&) {
        session.set_checking(!session.checking());
        redraw();
    };
    menu.add(std::move(checking));
    menu.add(MenuItem::separator_item());
    for (const spell::Language& language : session.languages()) {
        MenuItem item;
        item.title = marked(language.tag == session.language(), language.name);
        // The language tag is copied into the action; the session is the program-wide one from
        // Session::program(), captured by reference.
        item.action = [&session, redraw, tag = language.tag](MenuItem&) {
            (void)session.choose(tag);
            redraw();
        };
        menu.add(std::move(item));
    }
    // Without any language the submenu shows the session's problem as a disabled line.
    if (session.languages().empty()) {
        MenuItem none;
        none.title = session.problem();
        none.enabled = false;
        menu.add(std::move(none));
    }
}

void MenuTarget::update_layout_titles(const Layout& layout) {
    Menu* menu = bar_->menu_titled(LAYOUT_MENU);
    if (!menu) return;
    auto titles = layout_titles(layout);
    // Bounded by the item count, so a menu with fewer items is updated only as far as it goes.
    for (std::size_t i = 0; i < titles.size() && i < menu->items.size(); ++i) menu->items[i].title = titles[i];
}

// Fits the character palettes to the window and to the room beside the "Zeichen" menu, and
// rebuilds them only when the result changes.
void MenuTarget::update_character_menus(double width, std::optional<double> screen_height) {
    PaletteLayout wanted{palette_columns(width), palette_max_height(screen_height)};
    if (std::optional<float> room = bar_->room_beside(CHARACTER_MENU)) {
        // What the palette's view may take of the room: a scroll bar may be drawn beside it.
        double view = std::floor(*room - 16.0 - 1.0);
        double fitting = std::floor((view - 16.0) / PALETTE_CELL_WIDTH);
        // The columns never exceed what fits, and never drop below one.
        wanted.columns = std::min(wanted.columns, static_cast<std::uint64_t>(std::max(fitting, 1.0)));
        wanted.min_width = static_cast<std::uint64_t>(std::clamp(view, 0.0, 345.0));
    }
    // Rebuilding is skipped when the wanted layout is the one already built, so calling this every
    // frame costs little.
    if (state_.palette_layout == wanted) return;
    Menu* characters = bar_->menu_titled(CHARACTER_MENU);
    if (!characters) return;
    for (std::size_t k = 0; k < CHARACTER_GROUP_COUNT && k < characters->items.size(); ++k) {
        MenuItem& entry = characters->items[k];
        auto palette = std::make_shared<Menu>(entry.title);
        MenuItem view;
        view.title = "Palette: " + entry.title;
        // The geometry is computed once here and kept by value inside the view's callback, which
        // draws it each time the submenu is shown.
        view.view = [this, k, geometry = palette_geometry(k, wanted.columns, wanted.max_height,
                                                                   static_cast<double>(wanted.min_width))](MenuItem&) {
            draw_palette(geometry, k);
        };
        palette->add(std::move(view));
        entry.submenu = std::move(palette);
    }
    state_.palette_layout = wanted;
}

void MenuTarget::draw_palette(const PaletteGeometry& g, std::size_t group) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // When scrolling, the child is only as tall as the screen allows, while the Dummy below keeps
    // the full content size for scrolling.
    ImVec2 outer = g.scrolls ? ImVec2(static_cast<float>(g.scroll_width), static_cast<float>(g.scroll_height))
                             : ImVec2(static_cast<float>(g.width), static_cast<float>(g.height));
    // Flattened: the keyboard moves from the menu into the palette's buttons as into
    // the menu's own items, so that Enter reaches "Palette anheften".
    ImGuiWindowFlags flags = ImGuiWindowFlags_NavFlattened |
                             (g.scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar
                                        : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::BeginChild("##palette", outer, false, flags);
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(static_cast<float>(g.width), static_cast<float>(g.height)));
    ImVec2 origin = ImGui::GetWindowPos();
    // Labels are drawn straight into the draw list, so their origin is moved by the scroll offset
    // to move with the content.
    origin.y -= ImGui::GetScrollY();
    auto at = [&](double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); };

    ImGui::SetCursorPos(at(g.pin_x, g.pin_y));
    if (ImGui::Button("Palette anheften", at(g.pin_width, g.pin_height))) pin_characters(static_cast<std::int64_t>(group));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const PaletteGeometry::Label& label : g.labels) {
        ImVec2 min(origin.x + static_cast<float>(label.x), origin.y + static_cast<float>(label.y));
        ImVec2 max(min.x + static_cast<float>(label.width), min.y + static_cast<float>(label.height));
        // Each label is clipped to its own frame, so a long title is cut off rather than drawn
        // into the cells beside it.
        dl->PushClipRect(min, max, true);
        dl->AddText(ImVec2(min.x, min.y + 2), ImGui::GetColorU32(ImGuiCol_Text), label.title.data(),
                    label.title.data() + label.title.size());
        dl->PopClipRect();
    }

    const ImVec2 cell = at(PALETTE_CELL_WIDTH, PALETTE_CELL_HEIGHT);
    const float label_size = ImGui::GetFontSize() * 1.6f;  // the button font enlarged 1.6 times
    for (std::size_t i = 0; i < g.buttons.size(); ++i) {
        const PaletteGeometry::Button& b = g.buttons[i];
        ImGui::SetCursorPos(at(b.x, b.y));
        // Every button has the same label "##c", so the index is pushed to give each one its own
        // ID.
        ImGui::PushID(static_cast<int>(i));
        bool clicked = ImGui::InvisibleButton("##c", cell);
        ImGui::PopID();
        ImVec2 min = ImGui::GetItemRectMin();
        ImVec2 max = ImGui::GetItemRectMax();
        // A cell scrolled out of view is not drawn, and the click check below is skipped for it
        // too.
        if (!ImGui::IsRectVisible(min, max)) continue;
        if (ImGui::IsItemHovered()) {
            dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                                                                                 : ImGuiCol_ButtonHovered));
        }
        std::string text = character_label(b.character);
        ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
        // The text system draws the character when it has an atlas; otherwise the ImGui font draws
        // it centred in the cell.
        if (text_ && text_->atlas()) {
            gui::TextFormat format;
            format.size = label_size;
            format.color = color;
            gui::draw_in_cell(dl, min, max, text, format, *text_);
        } else {
            ImVec2 size = ImGui::GetFont()->CalcTextSizeA(label_size, FLT_MAX, 0, text.c_str());
            dl->AddText(ImGui::GetFont(), label_size, ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2),
                        color, text.c_str());
        }
        if (clicked) insert_character(static_cast<std::int64_t>(b.character));
    }
    ImGui::EndChild();
}

// Only one print is pending or running at a time: while either exists, a new request is dropped.
void MenuTarget::request_print(std::string title, Document document, std::uint64_t viewport) {
    {
        auto request = state_.print_request.borrow();
        auto operation = state_.print_operation.borrow();
        if (request->has_value() || *operation) return;  // one print at a time
        *request = PrintRequest{std::move(title), std::move(document), viewport};
    }
    // The print itself runs later from the bar's delayed calls.
    bar_->delayed.post([this] { run_editor_print(); });
    if (state_.redraw) state_.redraw();
}

void MenuTarget::run_editor_print() {
    // Without a print runner the request stays stored, and a later request is refused until one
    // exists.
    if (!print_runner) return;  // stays pending until a print back end is there
    std::optional<PrintRequest> request;
    {
        auto pending = state_.print_request.borrow();
        // The request is taken out, so a second delayed call finds nothing and returns.
        request = std::exchange(*pending, std::nullopt);
    }
    if (!request) return;
    std::unique_ptr<PrintInProgress> running = print_runner(std::move(*request));
    // Only a returned operation is kept; a null result leaves no print running, so the next
    // request is accepted.
    if (running) *state_.print_operation.borrow() = std::move(running);
}

void MenuTarget::editor_print_finished() { state_.print_operation.borrow()->reset(); }

// --- Delegate ---

void MenuTarget::menu_will_open(Menu& menu, const gui::MenuEvent& current_event) {
    // The spelling submenu is refilled before the Layout menu is shown.
    if (menu.title == LAYOUT_MENU) fill_spelling_menu(menu);
    bool is_search = menu.title == SEARCH_MENU;
    bool fresh = false;
    // Events of kind Other leave the timestamp alone; any other event counts as fresh when its
    // time differs from the last one seen.
    if (current_event.kind != gui::MenuEvent::Kind::Other) {
        fresh = state_.last_event_time != current_event.timestamp;
        state_.last_event_time = current_event.timestamp;
    }
    if (is_search) {
        state_.search_menu = &menu;
        // Posted in tracking mode so that the search menu is closed again straight after it opens.
        bar_->delayed.post([this, &menu] { dismiss_editor_menu(menu); }, gui::DelayedCalls::Mode::Tracking);
        // Clicking the title opens the dialog; sliding onto it from another open menu
        // only closes it again.
        if (fresh || !state_.menu_tracking) bar_->delayed.post([this] { open_search_dialog(); });
        return;
    }
    // Any other menu marks tracking as under way and tells the editor through a MenuWillOpen
    // action.
    state_.menu_tracking = true;
    queue(MenuAction{MenuAction::MenuWillOpen{}});
}

void MenuTarget::menu_did_close(Menu& menu) {
    if (state_.search_menu == &menu) state_.search_menu = nullptr;
    if (menu.title == SEARCH_MENU) return;
    // Posted rather than done at once, so a menu opened straight after this one closes (sliding
    // along the bar) still finds tracking set.
    bar_->delayed.post([this] { end_editor_menu_tracking(); });
}

void MenuTarget::end_editor_menu_tracking() { state_.menu_tracking = false; }

void MenuTarget::dismiss_editor_menu(Menu& menu) {
    // Only the search menu that is still recorded is dismissed; one already closed or replaced is
    // left alone.
    if (state_.search_menu != &menu) return;
    state_.search_menu = nullptr;
    bar_->cancel_tracking();
}

// --- Actions ---

void MenuTarget::open_search_dialog() { queue(MenuAction{MenuAction::OpenSearchDialog{}}); }

void MenuTarget::request_quit() { queue(MenuAction{MenuAction::Quit{}}); }

void MenuTarget::pin_characters(std::int64_t group) {
    // Groups outside 0 … 4 are ignored.
    if (group < 0 || group > 4) return;
    {
        auto actions = state_.actions.borrow();
        // Pushed directly rather than through queue, so that tracking is cancelled, closing the
        // menu, before the redraw is asked for.
        actions->push_back(MenuAction{MenuAction::PinCharacters{static_cast<std::uint8_t>(group)}});
    }
    bar_->cancel_tracking();
    if (state_.redraw) state_.redraw();
}

void MenuTarget::insert_character(std::int64_t code_point) {
    // Only Unicode scalar values go through: negative values, values above 0x10FFFF and surrogates
    // are dropped.
    if (code_point < 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return;
    queue(MenuAction{MenuAction::InsertCharacter{static_cast<char32_t>(code_point)}});
}

void MenuTarget::open_recent(const MenuItem& sender) {
    // A negative tag is ignored; any other tag is handed on as an index into the recent files.
    if (sender.tag < 0) return;
    queue(file_action(FileAction::OpenRecent{static_cast<std::uint64_t>(sender.tag)}));
}

void MenuTarget::choose_item(const MenuItem& sender) {
    // An item whose tag has no action queues nothing.
    if (auto action = action_for_tag(sender.tag)) queue(std::move(*action));
}

}  // namespace orvek
