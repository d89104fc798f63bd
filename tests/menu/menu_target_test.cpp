// The editor's menus: titles, tags, recent files, palettes, the search menu that acts as
// a button, MenuWillOpen, quitting and the print request, in headless frames.
#include "menu/menu_target.h"

#include <gtest/gtest.h>

#include "document/character_table.h"
#include "menu_harness.h"

namespace orvek {
namespace {

using testing::MenuHarness;

// Sees the editor's menus in the main window of a headless frame.
class EditorMenus : public ::testing::Test {
protected:
    // Builds the editor's bar, hands ownership to MenuTarget::install and keeps a raw pointer so
    // the harness draws the very bar the target holds; the closing settle draws the first frames,
    // so every title has a rectangle before a test clicks it.
    void install(const Layout& layout = Layout{}) {
        auto bar = gui::MenuBar::with_application_menu("Orvek-Editor");
        gui::MenuBar* raw = bar.get();
        // The callback counts redraw requests; FormatItemsChosenWithThePointer expects at least
        // one after commands were queued.
        target = MenuTarget::install([this] { ++redraws; }, layout, std::move(bar));
        // The harness draws the target's bar; it does not own it.
        h.bar.reset(raw);
        // Runs at the start of every frame, before menu keys are handled: a width of 760 gives the
        // palettes 18 columns (see PaletteGeometry), and no height means no height limit.
        h.before_show = [this] { target->update_character_menus(760, std::nullopt); };
        h.settle();
    }
    // Gives up the harness's pointer without deleting it, since the bar belongs to target;
    // TearDown runs before the members are destroyed, so target later frees the bar exactly once.
    void TearDown() override { (void)h.bar.release(); }

    // Takes the target's queue empty in order, so each expectation sees only the actions queued
    // since the previous drain.
    std::vector<MenuAction> drain() {
        std::vector<MenuAction> out;
        while (auto a = target->take_action()) out.push_back(*a);
        return out;
    }
    // A missing title is named in the failure message.
    gui::Menu& menu(const char* title) {
        gui::Menu* m = target->bar().menu_titled(title);
        EXPECT_NE(m, nullptr) << title;
        return *m;
    }

    MenuHarness h;
    std::unique_ptr<MenuTarget> target;
    int redraws = 0;
};

// Queued each time a menu whose delegate is the target opens; the tests below expect one per
// opening, not one per frame.
const MenuAction WILL_OPEN{MenuAction::MenuWillOpen{}};
// Queued by the search title, which opens no menu.
const MenuAction SEARCH{MenuAction::OpenSearchDialog{}};

TEST_F(EditorMenus, MenuBarOrderTitlesAndShortcuts) {
    install();
    std::vector<std::string> titles;
    for (const auto& m : target->bar().menus) titles.push_back(m->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Orvek-Editor", "Datei", "Layout", "Format", "Zeichen",
                                                "Suche/ersetze"}));
    std::vector<std::string> file;
    for (const auto& item : menu("Datei").items) {
        // Items without a key equivalent, such as the "Öffne letzte" submenu, appear by title
        // alone.
        file.push_back(item.title + (item.key_equivalent.empty() ? "" : " " + gui::shortcut_label(item.key_equivalent)));
    }
    EXPECT_EQ(file, (std::vector<std::string>{"Neu Strg+N", "Neuer Tab Strg+T", "Öffnen… Strg+O", "Öffne letzte",
                                              "Speichern unter… Strg+Umschalt+S", "Speichern Strg+S",
                                              "Alle speichern Strg+Alt+S", "Drucken… Strg+P"}));
    std::vector<std::string> app;
    for (const auto& item : menu("Orvek-Editor").items) {
        if (!item.separator) app.push_back(item.title);
    }
    EXPECT_EQ(app, (std::vector<std::string>{"About Orvek Editor", "Hide Orvek Editor", "Quit Orvek-Editor"}));
    // The application menu reports to the target too, so opening it queues MenuWillOpen like the
    // editor's own menus (see QuitItemQueuesQuitAndEndsNothing).
    EXPECT_EQ(menu("Orvek-Editor").delegate, target.get());
    // Only presence is checked here; FormatItemsChosenWithThePointer presses Ctrl+B and Ctrl+U.
    for (const char* shortcut_item : {"Fett", "Kursiv", "Unterstreichen"}) {
        EXPECT_FALSE(menu("Format").item_titled(shortcut_item)->key_equivalent.empty()) << shortcut_item;
    }
    // The key equivalent sits on the search menu itself, the empty menu that acts as a button.
    EXPECT_EQ(gui::shortcut_label(menu("Suche/ersetze").key_equivalent), "Strg+F");
}

TEST_F(EditorMenus, LayoutTitlesFollowTheGutterSettings) {
    struct Case {
        const char* name;
        bool lines, columns;
        const char* fourth;
        const char* fifth;
    } cases[] = {
        {"defaults", true, false, "Zeilenzahlen ausblenden", "Spaltenzahlen einblenden"},
        {"both shown", true, true, "Zeilenzahlen ausblenden", "Spaltenzahlen ausblenden"},
        {"both hidden", false, false, "Zeilenzahlen einblenden", "Spaltenzahlen einblenden"},
        {"columns only", false, true, "Zeilenzahlen einblenden", "Spaltenzahlen ausblenden"},
    };
    // Each case installs its own target, so no title carries over from one gutter setting to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.show_line_numbers = c.lines;
        layout.show_column_numbers = c.columns;
        // An empty redraw callback is enough, since nothing here draws or queues actions.
        auto t = MenuTarget::install({}, layout);
        gui::Menu& m = *t->bar().menu_titled("Layout");
        // The five layout items, then the spelling check's submenu after a separator.
        ASSERT_EQ(m.items.size(), 7u);
        EXPECT_TRUE(m.items[5].separator);
        EXPECT_EQ(m.items[6].title, "Rechtschreibung");
        EXPECT_TRUE(m.items[6].submenu);
        // Items 3 and 4 are the line and column toggles; each title names what choosing it would
        // do, so a shown gutter reads "ausblenden".
        EXPECT_EQ(m.items[3].title, c.fourth);
        EXPECT_EQ(m.items[4].title, c.fifth);
        // And after a toggle, through the update.
        Layout toggled = layout;
        toggled.show_line_numbers = !c.lines;
        // Only the line-number flag flips, so item 4 keeps its title and item 0 is untouched;
        // "defaults", for example, goes from "Zeilenzahlen ausblenden" to "Zeilenzahlen
        // einblenden".
        t->update_layout_titles(toggled);
        EXPECT_EQ(m.items[0].title, "Schriftart…");
        EXPECT_EQ(m.items[3].title, c.lines ? "Zeilenzahlen einblenden" : "Zeilenzahlen ausblenden");
        EXPECT_EQ(m.items[4].title, c.fifth);
    }
}

TEST_F(EditorMenus, RecentFilesMenu) {
    install();
    gui::Menu& recent = *menu("Datei").item_titled("Öffne letzte")->submenu;
    // An empty list leaves one disabled placeholder rather than an empty submenu.
    target->update_recent_files({});
    ASSERT_EQ(recent.items.size(), 1u);
    EXPECT_EQ(recent.items[0].title, "Keine zuletzt geöffneten Dateien");
    EXPECT_FALSE(recent.items[0].enabled);

    // The new list replaces the placeholder; each item's tag is its index, which becomes the
    // OpenRecent index when chosen.
    target->update_recent_files({"/a/b.txt", "/c/d.html", "/e/f.docx"});
    ASSERT_EQ(recent.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recent.items[i].tag, static_cast<std::int64_t>(i));
        EXPECT_TRUE(recent.items[i].enabled);
    }
    // The title is recent_label of the path: the file name, a dash, then its folder.
    EXPECT_EQ(recent.items[1].title, "d.html — /c");

    // Chosen through the menus with the pointer.
    h.click("Datei");
    h.hover("Öffne letzte");
    h.click("d.html — /c");
    // Only opening "Datei" queues MenuWillOpen; the recent-files submenu adds none, and the chosen
    // item's tag 1 becomes OpenRecent{1}.
    EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, file_action(FileAction::OpenRecent{1})}));
}

// Menus are drawn inside their window, so a submenu wider than the room beside its menu
// used to be pushed back over it: long recent-file titles and the character palettes
// covered the menu they came from. Each window size is checked with the palette of the
// first group and a recent-files menu of long paths.
TEST(SubmenuPlacement, SubmenusOpenBesideTheirMenuInEveryWindowSize) {
    // Long enough that the recent-file titles outgrow the room beside "Datei" in every listed
    // window size.
    const std::string folder = "/home/nutzerin/Dokumente/Dissertation/Kapitel-3-Phonologie/Entwürfe/ältere Fassungen";
    struct Case {
        gui::Size window;
        bool all_columns;  // the palettes keep the columns of the window width, else fewer
    };
    // The two smaller windows expect fewer palette columns than palette_columns gives for their
    // width, and the largest expects all of them.
    for (const Case& c : {Case{{640, 400}, false}, Case{{1000, 600}, false}, Case{{1440, 900}, true}}) {
        SCOPED_TRACE(::testing::Message() << c.window.width << "x" << c.window.height);
        // A fresh harness and target per size, so nothing opened in one case is still open in the
        // next.
        MenuHarness h;
        h.size = c.window;
        // The harness draws the target's bar; it does not own it.
        std::unique_ptr<MenuTarget> t = MenuTarget::install([] {}, Layout{});
        // The harness borrows the target's bar for drawing; the release at the end of each pass
        // keeps it from deleting the bar.
        h.bar.reset(&t->bar());
        // Unlike the fixture, a height is passed here, so the palettes are capped in height as
        // well.
        h.before_show = [&] { t->update_character_menus(c.window.width, c.window.height); };
        t->update_recent_files({folder + "/bericht.txt", folder + "/notizen.html"});
        h.settle();

        // Checks that the submenu lies inside the window and overlaps its parent horizontally by
        // at most 8 points.
        auto beside = [&](const std::string& parent, const std::string& sub) {
            auto p = h.view.menu_rect(parent), s = h.view.menu_rect(sub);
            ASSERT_TRUE(p && s) << parent << " / " << sub << " not shown";
            EXPECT_GE(s->min.x, 0);
            EXPECT_LE(s->max.x, c.window.width);
            EXPECT_LE(s->max.y, c.window.height);
            // ImGui lets a submenu overlap its menu by the inner item spacing (4 points)
            // to show the nesting; never more.
            float covered = std::min(p->max.x, s->max.x) - std::max(p->min.x, s->min.x);
            EXPECT_LE(covered, 8) << sub << " covers " << parent;
        };
        h.click("Zeichen");
        h.hover("Phonetik");
        beside("Zeichen", "Phonetik");
        // The state records the geometry the palettes were last built with, set by the update in
        // before_show.
        ASSERT_TRUE(t->state().palette_layout.has_value());
        std::uint64_t columns = t->state().palette_layout->columns;
        if (c.all_columns) EXPECT_EQ(columns, palette_columns(c.window.width));
        else EXPECT_LT(columns, palette_columns(c.window.width));
        // Escape closes the palette and its menu before "Datei" is opened from the bar.
        h.key(SDLK_ESCAPE);
        h.settle();

        h.click("Datei");
        h.hover("Öffne letzte");
        beside("Datei", "Öffne letzte");
        // A shortened title is still the item: it opens its file.
        while (t->take_action()) {
        }
        // The loop above discards the MenuWillOpen actions queued so far, so the next take_action
        // yields the item's own action; the second path has tag 1.
        h.click(recent_label(folder + "/notizen.html"));
        std::optional<MenuAction> chosen = t->take_action();
        EXPECT_EQ(chosen, file_action(FileAction::OpenRecent{1}));
        (void)h.bar.release();
    }
}

TEST(RecentLabel, FileNameThenFolder) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* label;
    } cases[] = {
        {"file in a folder", "/a/b.txt", "b.txt — /a"},
        {"file at the root", "/b.txt", "b.txt — /"},
        {"root directory", "/", "/"},
        {"no parent", "b.txt", "b.txt"},
        {"trailing separator", "/a/b/", "b — /a"},
        {"invalid UTF-8", "/a/\xff.txt", "\xEF\xBF\xBD.txt — /a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Beyond the plain case: the root alone gives "/", a path without a parent gives just the
        // name, a trailing separator still labels the last component "b" under "/a", and a byte
        // that is not valid UTF-8 comes out as the replacement character.
        EXPECT_EQ(recent_label(c.path), c.label);
    }
}

TEST(MenuTags, EveryTagQueuesItsCommand) {
    struct Case {
        std::int64_t tag;
        std::optional<MenuAction> action;
    } cases[] = {
        {-1, std::nullopt},
        {0, file_action(FileAction::New{})},
        {1, file_action(FileAction::NewTab{})},
        {2, file_action(FileAction::Open{})},
        {3, file_action(FileAction::SaveAs{})},
        {4, file_action(FileAction::Save{})},
        {5, file_action(FileAction::SaveAll{})},
        {6, file_action(FileAction::Print{})},
        {7, MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::Dialog, LayoutDialog::Font}}}},
        {9, MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::Dialog, LayoutDialog::Alignment}}}},
        {10, MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::ToggleLineNumbers}}}},
        {11, MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::ToggleColumnNumbers}}}},
        {12, MenuAction{MenuAction::Mark{BOLD}}},
        {15, MenuAction{MenuAction::Mark{STRIKETHROUGH}}},
        {16, MenuAction{MenuAction::Mark{OVERLINE}}},
        {17, MenuAction{MenuAction::Mark{SUPERSCRIPT}}},
        {19, MenuAction{MenuAction::Mark{SMALL_CAPS}}},
        {20, MenuAction{MenuAction::ChangeCase{true}}},
        {21, MenuAction{MenuAction::ChangeCase{false}}},
        {22, MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::Group, 0}}}},
        {26, MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::Group, 4}}}},
        {27, MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::ToggleInvisible}}}},
        {28, MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::RemoveInvisible}}}},
        {29, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The table samples the tags in menu order, 0 to 6 file commands, 7 to 11 layout, 12 to 21
        // format, 22 to 28 characters; -1 below and 29 past the end map to no action.
        EXPECT_EQ(action_for_tag(c.tag), c.action);
    }
}

TEST_F(EditorMenus, FormatItemsChosenWithThePointer) {
    install();
    h.click("Format");
    h.click("Kleinbuchstaben");
    h.click("Format");
    h.click("Überstreichen");
    // Each opening of "Format" queues MenuWillOpen ahead of the chosen item's command.
    EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, MenuAction{MenuAction::ChangeCase{false}}, WILL_OPEN,
                                                MenuAction{MenuAction::Mark{OVERLINE}}}));
    EXPECT_GT(redraws, 0) << "every queued command asks for a frame";

    h.key(SDLK_b, KMOD_LCTRL);
    h.key(SDLK_u, KMOD_LCTRL);
    h.settle();
    // Key equivalents queue their commands without opening a menu, so no MenuWillOpen comes before
    // them.
    EXPECT_EQ(drain(), (std::vector<MenuAction>{MenuAction{MenuAction::Mark{BOLD}}, MenuAction{MenuAction::Mark{UNDERLINE}}}));
}

// Every item of "Format" and "Zeichen", chosen by its title with the pointer, does what
// the title says. The table is written here by hand, apart from the menu's own list, so
// two titles swapped over there fail. A character group's item opens its palette: the
// first button inserts the group's first character.
TEST_F(EditorMenus, EveryFormatAndCharacterTitleDoesWhatItSays) {
    install();
    struct Case {
        const char* menu;
        const char* title;
        MenuAction action;
    };
    const Case items[] = {
        {"Format", "Fett", MenuAction{MenuAction::Mark{BOLD}}},
        {"Format", "Kursiv", MenuAction{MenuAction::Mark{ITALIC}}},
        {"Format", "Unterstreichen", MenuAction{MenuAction::Mark{UNDERLINE}}},
        {"Format", "Durchstreichen", MenuAction{MenuAction::Mark{STRIKETHROUGH}}},
        {"Format", "Überstreichen", MenuAction{MenuAction::Mark{OVERLINE}}},
        {"Format", "Hochstellen", MenuAction{MenuAction::Mark{SUPERSCRIPT}}},
        {"Format", "Tiefstellen", MenuAction{MenuAction::Mark{SUBSCRIPT}}},
        {"Format", "Kapitälchen", MenuAction{MenuAction::Mark{SMALL_CAPS}}},
        {"Format", "Großbuchstaben", MenuAction{MenuAction::ChangeCase{true}}},
        {"Format", "Kleinbuchstaben", MenuAction{MenuAction::ChangeCase{false}}},
        {"Zeichen", "Unsichtbare Zeichen ein-/ausblenden",
         MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::ToggleInvisible}}}},
        {"Zeichen", "Unsichtbare Zeichen entfernen",
         MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::RemoveInvisible}}}},
    };
    std::size_t format_items = 0, character_items = 0;
    for (const Case& c : items) {
        SCOPED_TRACE(c.title);
        (std::string_view(c.menu) == "Format" ? format_items : character_items) += 1;
        h.click(c.menu);
        h.click(c.title);
        EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, c.action}));
    }
    struct Group {
        const char* title;
        char32_t first;
    };
    // In the order of the "Zeichen" menu, so the indices match character_groups; "Kombi" is group
    // 3.
    const Group groups[] = {
        {"Phonetik", U'\u0251'},         // ɑ
        {"Mathe/Logik", U'\u2227'},      // ∧
        {"Klammern/Pfeile", U'\u2190'},  // ←
        {"Kombi", U'\u20D0'},
        {"Griechisch", U'\u03B1'},       // α
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.title);
        ++character_items;
        h.click("Zeichen");
        h.hover(g.title);
        auto view = h.view.rect_of(std::string("Palette: ") + g.title);
        ASSERT_TRUE(view.has_value());
        // 8 is the palette's left margin and 56 the top of its first row (see
        // PlacesEverythingTopDown); adding 19 and 20, about half of a 38.4 by 41.6 cell, lands in
        // the middle of the first button.
        h.click(gui::Point{view->min.x + 8 + 19, view->min.y + 56 + 20});
        // A character button keeps the menus open, so Escape closes them before the next group is
        // tried.
        h.key(SDLK_ESCAPE);
        h.settle();
        EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, MenuAction{MenuAction::InsertCharacter{g.first}}}));
    }
    // The counts hold every table row and every group, so an item added to either menu without a
    // row here fails these checks.
    EXPECT_EQ(menu("Format").items.size(), format_items) << "an item without a row in the table";
    EXPECT_EQ(menu("Zeichen").items.size(), character_items) << "an item without a row in the table";
}

TEST_F(EditorMenus, SearchMenuActsAsAButton) {
    install();
    h.click("Suche/ersetze");
    EXPECT_EQ(drain(), std::vector<MenuAction>{SEARCH}) << "exactly one dialog, no MenuWillOpen";
    EXPECT_FALSE(h.view.menu_open()) << "the empty menu is gone at once";
    // The state keeps no search menu once the dialog was queued.
    EXPECT_EQ(target->state().search_menu, nullptr);

    // Sliding onto it from an open menu opens nothing and closes the menus.
    h.click("Datei");
    h.hover("Suche/ersetze");
    // The redraw makes settle run frames although no input is pending, so the slide onto the
    // search title is processed.
    h.frame->request_redraw();
    h.settle();
    // Only the opening of "Datei" queued anything; the slide queued no dialog.
    EXPECT_EQ(drain(), std::vector<MenuAction>{WILL_OPEN});
    EXPECT_FALSE(h.view.menu_open());
    EXPECT_FALSE(target->state().menu_tracking);

    // A click on it afterwards opens the dialog again; so does Ctrl+F.
    h.click("Suche/ersetze");
    // Ctrl+F, the search menu's key equivalent, queues the same action as the click.
    h.key(SDLK_f, KMOD_LCTRL);
    h.settle();
    EXPECT_EQ(drain(), (std::vector<MenuAction>{SEARCH, SEARCH}));
}

TEST_F(EditorMenus, MenuWillOpenOncePerOpening) {
    install();
    h.click("Datei");
    // Forces further frames with the menu open, to show that they queue nothing.
    h.frame->request_redraw();
    h.settle();
    EXPECT_EQ(drain(), std::vector<MenuAction>{WILL_OPEN}) << "frames of an open menu queue nothing more";
    EXPECT_TRUE(target->state().menu_tracking);
    h.hover("Format");
    h.hover("Zeichen");
    h.hover("Kombi");  // a palette submenu: no delegate of its own
    // Sliding onto "Format" and then "Zeichen" queues one each; the palette adds none.
    EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, WILL_OPEN}));
    h.key(SDLK_ESCAPE);
    h.settle();
    // Escape ends tracking, so the next opening counts anew.
    EXPECT_FALSE(target->state().menu_tracking);
    // Alt+L opens "Layout" from the keyboard and queues one MenuWillOpen, as a click does.
    h.key(SDLK_l, KMOD_LALT);
    h.settle();
    EXPECT_EQ(drain(), std::vector<MenuAction>{WILL_OPEN});
}

TEST_F(EditorMenus, QuitItemQueuesQuitAndEndsNothing) {
    install();
    h.click("Orvek-Editor");
    h.click("Quit Orvek-Editor");
    h.key(SDLK_q, KMOD_LCTRL);
    h.settle();
    EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, MenuAction{MenuAction::Quit{}}, MenuAction{MenuAction::Quit{}}}));
    // Choosing quit, by item or by Ctrl+Q, only queues an action; the frame itself does not start
    // quitting.
    EXPECT_FALSE(h.frame->quitting());
}

TEST(PaletteGeometry, ColumnsAndMaximumHeight) {
    struct Case {
        double width;
        std::uint64_t columns;
    } cases[] = {{-50, 1}, {0, 1}, {300, 1}, {303, 1}, {304, 1}, {328, 2}, {712, 18}, {760, 18}, {5000, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(palette_columns(c.width), c.columns);
    }
    EXPECT_EQ(palette_max_height(std::nullopt), PALETTE_NO_HEIGHT_LIMIT);
    // The cases expect the whole points of the height less 24, so 1000.7 gives 976, and never less
    // than 1, as 10 shows; 900 likewise gives 876 further down.
    EXPECT_EQ(palette_max_height(1000.7), 976u);
    EXPECT_EQ(palette_max_height(10), 1u);
}

TEST(PaletteGeometry, SizesOfTheFiveGroups) {
    // The exact doubles that the floats 38.4 and 41.6 become; EXPECT_EQ pins the constants bit for
    // bit.
    const double W = 38.40000057220459, H = 41.600000619888306;
    EXPECT_EQ(PALETTE_CELL_WIDTH, W);
    EXPECT_EQ(PALETTE_CELL_HEIGHT, H);
    // Expected sizes follow one rule: rows sum ceil(count / columns) over the categories; width is
    // columns * W + 16 but at least 345; height is 56 down to the first row, rows * H, 24 per
    // further category and 8 below. Kombi at 10 columns: ceil(33 / 10) = 4 rows and 4 * H + 64
    // high.
    struct Case {
        const char* name;
        std::size_t group;
        std::uint64_t columns;
        std::uint64_t rows;
        double width, height;
    } cases[] = {
        // Kombi: 33 characters, one category.
        {"Kombi, 10 columns", 3, 10, 4, 10 * W + 16, 4 * H + 24 + 24 + 16},
        {"Kombi, 1 column: at least 345 wide", 3, 1, 33, 345, 33 * H + 64},
        // Phonetik: 88/18 → 5, 13/18 → 1, 33/18 → 2.
        {"Phonetik, 18 columns", 0, 18, 8, 18 * W + 16, 8 * H + 3 * 24 + 40},
        // Griechisch: 25/8 → 4, 34/8 → 5.
        {"Griechisch, 8 columns", 4, 8, 9, 345, 9 * H + 2 * 24 + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteGeometry g = palette_geometry(c.group, c.columns, PALETTE_NO_HEIGHT_LIMIT);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_DOUBLE_EQ(g.width, c.width);
        EXPECT_DOUBLE_EQ(g.height, c.height);
        // With no height limit none of them scrolls.
        EXPECT_FALSE(g.scrolls);
    }
}

TEST(PaletteGeometry, PlacesEverythingTopDown) {
    const double W = PALETTE_CELL_WIDTH, H = PALETTE_CELL_HEIGHT;
    // Group 4 at 8 columns is 345 wide, since 8 * W + 16 would be only 323.2.
    PaletteGeometry g = palette_geometry(4, 8, PALETTE_NO_HEIGHT_LIMIT);  // Griechisch, 345 wide
    EXPECT_DOUBLE_EQ(g.pin_x, 8);
    EXPECT_DOUBLE_EQ(g.pin_y, 8);
    ASSERT_EQ(g.labels.size(), 2u);
    EXPECT_EQ(g.labels[0].title, "Kleinbuchstaben");
    // The first label sits 21 above the first button row at 56.
    EXPECT_DOUBLE_EQ(g.labels[0].y, 35);
    // Labels span the palette less the 8-point margin on each side.
    EXPECT_DOUBLE_EQ(g.labels[0].width, 345 - 16);
    ASSERT_EQ(g.buttons.size(), 25u + 34u);
    EXPECT_EQ(g.buttons[0].character, U'α');
    EXPECT_DOUBLE_EQ(g.buttons[0].y, 56);
    EXPECT_DOUBLE_EQ(g.buttons[8].x, 8);  // the ninth starts the second row
    EXPECT_DOUBLE_EQ(g.buttons[8].y, 56 + H);
    EXPECT_DOUBLE_EQ(g.buttons[9].x, 8 + W);
    // The second category under the four rows of the first, its label 24 higher.
    EXPECT_DOUBLE_EQ(g.labels[1].y, 56 + 4 * H + 24 - 21);
    // The second category starts at index 25, straight after the first's 25 characters, back at
    // the left margin.
    EXPECT_EQ(g.buttons[25].character, U'Α');
    EXPECT_DOUBLE_EQ(g.buttons[25].x, 8);
    EXPECT_DOUBLE_EQ(g.buttons[25].y, 56 + 4 * H + 24);
    // 8 points below the last row.
    EXPECT_NEAR(g.buttons.back().y + H + 8, g.height, 1e-9);
}

TEST(PaletteGeometry, TallerThanTheScreenScrolls) {
    // 88 + 13 + 33 characters in one column make 134 rows of H, far above the 800 limit.
    PaletteGeometry g = palette_geometry(0, 1, 800);  // Phonetik in one column: 134 rows
    EXPECT_TRUE(g.scrolls);
    // The scrolling view is 16 wider than the 345 palette and exactly as high as the limit.
    EXPECT_DOUBLE_EQ(g.scroll_width, 345 + 16);
    EXPECT_DOUBLE_EQ(g.scroll_height, 800);
    // One whole point above Kombi's natural height at 10 columns, so this limit does not make it
    // scroll.
    std::uint64_t exact = static_cast<std::uint64_t>(palette_geometry(3, 10, PALETTE_NO_HEIGHT_LIMIT).height) + 1;
    EXPECT_FALSE(palette_geometry(3, 10, exact).scrolls);
}

TEST_F(EditorMenus, PalettesAreRebuiltOnlyWhenTheirGeometryChanges) {
    install();
    gui::Menu& characters = menu("Zeichen");
    // 300 wide and 900 high: one column, at most 876 high.
    target->update_character_menus(300, 900);
    auto first = characters.items[0].submenu;
    ASSERT_NE(first, nullptr);
    target->update_character_menus(303, 900.4);  // still 1 column, still 876 high
    // Same geometry, so the same submenu object is kept instead of rebuilt.
    EXPECT_EQ(characters.items[0].submenu, first);
    // 330 gives two columns, so every palette is rebuilt.
    target->update_character_menus(330, 900);
    EXPECT_NE(characters.items[0].submenu, first);
    EXPECT_EQ(target->state().palette_layout, (PaletteLayout{2, 876}));
    for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_NE(characters.items[k].submenu, nullptr);
        EXPECT_EQ(characters.items[k].submenu->title, character_groups()[k].title);
        // Palette submenus have no delegate, so opening one queues no MenuWillOpen.
        EXPECT_EQ(characters.items[k].submenu->delegate, nullptr);
    }
    // Item 5 toggles invisible characters and has no submenu.
    EXPECT_EQ(characters.items[5].submenu, nullptr);
}

TEST_F(EditorMenus, CharacterButtonInsertsAndKeepsTheMenuOpenPinCloses) {
    install();
    h.click("Zeichen");
    h.hover("Kombi");
    auto view = h.view.rect_of("Palette: Kombi");
    ASSERT_TRUE(view.has_value());
    gui::Point origin = view->min;
    h.click(gui::Point{origin.x + 8 + 19, origin.y + 56 + 20});
    EXPECT_TRUE(h.view.menu_open());
    // One cell of 38.4 further right is the second button.
    h.click(gui::Point{origin.x + 8 + 38.4f + 19, origin.y + 56 + 20});
    EXPECT_TRUE(h.view.menu_open());
    // The pin control starts at pin_x and pin_y 8.
    h.click(gui::Point{origin.x + 8 + 80, origin.y + 8 + 12});  // "Palette anheften"
    EXPECT_FALSE(h.view.menu_open());
    // Kombi is group 3, so pinning queues PinCharacters{3}; the two inserts are its first two
    // characters, each without a further MenuWillOpen since the menu stayed open.
    EXPECT_EQ(drain(), (std::vector<MenuAction>{WILL_OPEN, MenuAction{MenuAction::InsertCharacter{U'\u20D0'}},
                                                MenuAction{MenuAction::InsertCharacter{U'\u20D1'}},
                                                MenuAction{MenuAction::PinCharacters{3}}}));
}

TEST_F(EditorMenus, OutOfRangeSendersAreIgnored) {
    install();
    // A surrogate, a value past the last code point, a group index past the five groups and tag 29
    // all queue nothing; U+10FFFF, the last code point, is accepted.
    target->insert_character(0xD800);
    target->insert_character(0x110000);
    target->pin_characters(5);
    gui::MenuItem item;
    item.tag = 29;
    target->choose_item(item);
    EXPECT_FALSE(target->has_actions());
    target->insert_character(0x10FFFF);
    EXPECT_EQ(drain(), std::vector<MenuAction>{MenuAction{MenuAction::InsertCharacter{U'\U0010FFFF'}}});
}

// Returned by print_runner while sheet is true, so the target sees a print still running until
// editor_print_finished.
struct FakePrint : PrintInProgress {};

TEST_F(EditorMenus, OnePrintAtATime) {
    install();
    std::vector<std::string> printed;
    bool sheet = true;
    // The runner logs every request it receives; a null result means the print ended at once.
    target->print_runner = [&](PrintRequest r) -> std::unique_ptr<PrintInProgress> {
        printed.push_back(r.title);
        if (sheet) return std::make_unique<FakePrint>();
        return nullptr;
    };
    target->request_print("a.txt", Document{});
    target->request_print("b.txt", Document{});  // dropped: one is pending
    // end_frame hands the one pending request to the runner.
    target->end_frame();
    EXPECT_EQ(printed, std::vector<std::string>{"a.txt"});
    target->request_print("c.txt", Document{});  // dropped: the sheet runs
    target->end_frame();
    EXPECT_EQ(printed, std::vector<std::string>{"a.txt"});
    // Ends the running print, so requests are accepted again.
    target->editor_print_finished();
    sheet = false;
    target->request_print("Unbenannt", Document{});
    target->end_frame();
    target->request_print("d.txt", Document{});  // accepted: the last print ended at once
    target->end_frame();
    EXPECT_EQ(printed, (std::vector<std::string>{"a.txt", "Unbenannt", "d.txt"}));
}

TEST(MenuStateDeathTest, BorrowingTheQueueTwiceStops) {
    MenuState state;
    // Both borrows are alive in the same scope, so the second one aborts with the queue's message.
    EXPECT_DEATH(
        {
            auto first = state.actions.borrow();
            auto second = state.actions.borrow();
        },
        "bereits ausgeliehen");
}

}  // namespace
}  // namespace orvek
