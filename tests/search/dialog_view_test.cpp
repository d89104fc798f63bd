// The search dialog in headless frames over an editor view, driven by real SDL events
// through the frame; the harness answers the dialog as an editor window does.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "../gui/drawn_text.h"
#include "../gui/fake_font.h"
#include "editor/commands.h"
#include "editor/editor_view.h"
#include "editor/search_dialog.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "search/dialog.h"

namespace orvek {
namespace {

using gui::ROOT_VIEWPORT;
using search::Dialog;


std::string window_name(const char* text) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(ROOT_VIEWPORT));
    return std::string(text) + "###" + text + suffix;
}

// One editor window with its view and, while open, its search dialog.
class DialogHarness : public gui::FrameApp {
public:
    explicit DialogHarness(float width = 640, float height = 400) : WIDTH(width), HEIGHT(height) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        options.initial_size = {WIDTH, HEIGHT};
        frame = std::move(*gui::Frame::create(options));
        layout.show_line_numbers = false;
    }

    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Test", {WIDTH, HEIGHT}, [&] {
            EditorViewContext context;
            context.viewport = ROOT_VIEWPORT;
            context.text_area = &text_area;
            context.input = &f.input(ROOT_VIEWPORT);
            context.text = &text;
            context.time = f.time();
            context.set_clipboard = [](const std::string&) {};
            context.repaint_after = [](double) {};
            ImRect area(ImVec2(0, 0), ImVec2(WIDTH, HEIGHT));
            if (show_editor(editor, context, area, layout, std::exchange(request, std::nullopt))) dialog.reset();
            shown.clear();
            if (!dialog) return;
            search::DialogContext dc{ROOT_VIEWPORT, {0, 0, WIDTH, HEIGHT}, [] {}, text_area ? &*text_area : nullptr};
            search::Outcome outcome = Dialog::show(*dialog, dc);
            shown = gui::testing::drawn_text("Suche/ersetze") + "\n" + gui::testing::drawn_text("Suchergebnisse");
            answer(std::move(outcome));
            probe();
        });
        text.end_frame();
    }

    // What an editor window does with the dialog's answer.
    void answer(search::Outcome outcome) {
        std::visit(
            [&](auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, search::outcome::CloseDialog>) {
                    dialog.reset();
                } else if constexpr (std::is_same_v<T, search::outcome::JumpTo>) {
                    request = o.byte_offset;
                } else if constexpr (std::is_same_v<T, search::outcome::ReplaceAll>) {
                    command::replace_matches(editor, o.matches);
                    if (!dialog->replaced_all) dialog.reset();
                }
            },
            outcome);
    }

    // Records what the pointer is over and where the two windows are.
    void probe() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        hovered = g.HoveredId;
        row_pitch = ImGui::GetFrameHeightWithSpacing();
        hovered_window = g.HoveredWindow ? g.HoveredWindow->RootWindow->Name : "";
        dialog_window = ImGui::FindWindowByName(window_name("Suche/ersetze").c_str());
        ImGuiWindow* results = ImGui::FindWindowByName(window_name("Suchergebnisse").c_str());
        results_rect.reset();
        if (results && results->Active) {
            results_rect = search::Rect{results->Pos.x, results->Pos.y, results->Size.x, results->Size.y};
        }
        if (dialog_window) {
            dialog_rect = search::Rect{dialog_window->Pos.x, dialog_window->Pos.y, dialog_window->Size.x,
                                       dialog_window->Size.y};
        }
    }

    void open() {
        dialog = search::open_dialog(editor.document.text, search_scope(editor, text_area));
        // The window is measured in its first frame, asks for the focus in the second,
        // and the query field has it from the third on.
        for (int i = 0; i < 3; ++i) frame_now();
    }

    void frame_now() {
        frame->pump_events();
        frame->run_frame(*this);
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void key(SDL_Keycode sym) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            push(e);
            frame_now();
        }
        frame_now();  // windows fit their new content one frame later
    }
    void type(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        std::strncpy(e.text.text, s, sizeof e.text.text - 1);
        push(e);
        frame_now();
        frame_now();
    }
    void move(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.motion.x = static_cast<int>(x);
        e.motion.y = static_cast<int>(y);
        push(e);
        frame_now();
    }
    void click(ImVec2 at) {
        move(at.x, at.y);
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(at.x);
            e.button.y = static_cast<int>(at.y);
            push(e);
            frame_now();
        }
        frame_now();
    }

    // Where the widget labelled `label` of the dialog window is, found by moving the
    // pointer down the window's left side until the widget reports the hover.
    std::optional<ImVec2> locate(const char* label) {
        if (!dialog_window) return std::nullopt;
        ImGuiID id = ImHashStr(label, 0, dialog_window->ID);
        search::Rect r = dialog_rect;
        for (float y = r.y + 1; y < r.bottom(); y += 3) {
            move(r.x + 24, y);
            if (hovered == id) return ImVec2(r.x + 24, y);
        }
        return std::nullopt;
    }
    void click_widget(const char* label) {
        auto at = locate(label);
        ASSERT_TRUE(at) << label << " not found";
        click(*at);
    }
    // The first line button of the results window, in the column starting at `x`.
    std::optional<ImVec2> locate_line(float x) {
        if (!results_rect) return std::nullopt;
        for (float y = results_rect->y + 1; y < results_rect->bottom(); y += 3) {
            move(x, y);
            if (hovered != 0 && hovered_window.find("Suchergebnisse") != std::string::npos) return ImVec2(x, y);
        }
        return std::nullopt;
    }

    // Whether the dialog or its results window drew `text` (wrapped lines count as one).
    bool shows(const char* text) const {
        std::string flat = shown;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        return flat.find(text) != std::string::npos;
    }
    static std::string field(const char* name) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(ROOT_VIEWPORT));
        return std::string("##") + name + suffix;
    }
    gui::CursorRange range() const {
        return text_area.value_or(gui::TextEditState{}).range;
    }

    const float WIDTH;   // of the window's content area
    const float HEIGHT;
    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Editor editor;
    TextAreaState text_area;  // the window's text-area state
    Layout layout;
    std::optional<Dialog> dialog;
    std::optional<std::size_t> request;
    std::string shown;  // the text the dialog drew in the last frame
    ImGuiID hovered = 0;
    float row_pitch = 0;  // distance between the result lines
    std::string hovered_window;
    ImGuiWindow* dialog_window = nullptr;
    search::Rect dialog_rect;
    std::optional<search::Rect> results_rect;
};

std::size_t found(const DialogHarness& h) { return h.dialog && h.dialog->result ? h.dialog->result->size() : 0; }

TEST(SearchDialogView, SelectionLimitsTheScope) {
    DialogHarness h;
    push(h.editor.document, "Haus Haus Haus", 0);
    h.frame_now();
    gui::TextEditState state;
    state.range = gui::CursorRange{{8, false}, {5, false}};  // "Hau", selected right to left
    h.text_area = state;
    h.open();
    EXPECT_TRUE(h.shows("Suchbereich: markierter Block")) << h.shown;
    h.type("a");
    ASSERT_EQ(found(h), 1u);
    EXPECT_EQ((*h.dialog->result)[0].start, 6u);

    h.dialog.reset();
    h.text_area = gui::TextEditState{};
    h.open();
    EXPECT_TRUE(h.shows("Suchbereich: gesamtes Dokument")) << h.shown;
    h.type("a");
    EXPECT_EQ(found(h), 3u);
}

TEST(SearchDialogView, InitialStateAndTheRegexSwitch) {
    DialogHarness h;
    push(h.editor.document, "a.b axb", 0);
    h.open();
    EXPECT_TRUE(h.shows("Fundstellen: 0")) << h.shown;
    EXPECT_TRUE(h.shows("Keine Fundstellen")) << h.shown;
    EXPECT_TRUE(h.shows("Vorschau der Ersetzungen") == false) << "the new column is off";
    EXPECT_TRUE(h.results_rect.has_value());
    // The query field has the focus: typing goes there.
    h.type("a");
    h.key(SDLK_BACKSPACE);
    EXPECT_EQ(h.dialog->query, "");
    // "Alle ersetzen" is there but disabled: clicking it does nothing.
    h.click_widget("Alle ersetzen");
    EXPECT_TRUE(h.dialog.has_value());
    EXPECT_EQ(h.editor.document.text, "a.b axb");

    h.click_widget(DialogHarness::field("search-query").c_str());
    h.type("a.b");
    EXPECT_EQ(h.dialog->query, "a.b");
    EXPECT_TRUE(h.shows("Fundstellen: 1")) << h.shown;
    EXPECT_FALSE(h.shows("Gruppen im Ersatz")) << h.shown;
    // Ticking the switch alone searches again, now as a pattern.
    h.click_widget("Regulärer Ausdruck");
    EXPECT_TRUE(h.dialog->regular_expression);
    EXPECT_TRUE(h.shows("Fundstellen: 2")) << h.shown;
    EXPECT_TRUE(h.shows("Gruppen im Ersatz: $1 oder ${name}. Ein wörtliches Dollarzeichen: $$.")) << h.shown;
}

TEST(SearchDialogView, InvalidPatternShowsTheMessageAndNoButton) {
    DialogHarness h;
    push(h.editor.document, "a(b", 0);
    h.open();
    h.click_widget("Regulärer Ausdruck");
    h.click_widget(DialogHarness::field("search-query").c_str());
    h.type("(");
    ASSERT_FALSE(h.dialog->result);
    EXPECT_TRUE(h.shows(h.dialog->result.error().c_str())) << h.shown;
    EXPECT_FALSE(h.shows("Fundstellen:")) << h.shown;
    EXPECT_FALSE(h.shows("Alle ersetzen")) << h.shown;
    // Correcting the pattern searches again.
    h.type("b");
    h.key(SDLK_BACKSPACE);
    h.key(SDLK_BACKSPACE);
    h.type("\\(");
    EXPECT_TRUE(h.shows("Fundstellen: 1")) << h.shown;
}

// A pattern whose backtracking explodes reaches the match limit: the dialog shows the
// German message at once, offers nothing to replace, and a corrected pattern searches
// again; the text is untouched throughout.
TEST(SearchDialogView, PathologicalPatternShowsTheMessageAndTheDialogStaysUsable) {
    DialogHarness h;
    const std::string text = std::string(40, 'a') + "!";
    push(h.editor.document, text, 0);
    h.open();
    h.click_widget("Regul\u00e4rer Ausdruck");
    h.click_widget(DialogHarness::field("search-query").c_str());
    h.type("(a+)+$");
    ASSERT_FALSE(h.dialog->result);
    EXPECT_EQ(h.dialog->result.error(), "Das Suchmuster ist zu aufwendig.");
    EXPECT_TRUE(h.shows("Das Suchmuster ist zu aufwendig.")) << h.shown;
    EXPECT_FALSE(h.shows("Alle ersetzen")) << h.shown;
    // Dropping the anchor makes an ordinary pattern of it.
    h.key(SDLK_BACKSPACE);
    EXPECT_TRUE(h.shows("Fundstellen: 1")) << h.shown;
    EXPECT_EQ(h.editor.document.text, text);
}

TEST(SearchDialogView, TabEnterReplaceAllAndClose) {
    DialogHarness h;
    push(h.editor.document, "Haus Maus Haus", 0);
    h.open();
    h.type("Haus");
    h.key(SDLK_TAB);
    h.type("Boot");
    EXPECT_EQ(h.dialog->query, "Haus");
    EXPECT_EQ(h.dialog->replace_with, "Boot");
    EXPECT_TRUE(h.shows("Fundstellen: 2")) << h.shown;
    // Enter in the replacement field replaces all; without the new column the dialog closes.
    h.key(SDLK_RETURN);
    EXPECT_EQ(h.editor.document.text, "Boot Maus Boot");
    EXPECT_FALSE(h.dialog.has_value());
    EXPECT_EQ(h.editor.undo.size(), 1u);

    // Escape closes.
    h.open();
    h.key(SDLK_ESCAPE);
    EXPECT_FALSE(h.dialog.has_value());
}

TEST(SearchDialogView, ReplaceAllWithReplacedLinesShownStaysOpen) {
    DialogHarness h(1000, 500);  // room for the headings
    push(h.editor.document, "eins\nHaus zwei\ndrei Haus", 0);
    h.open();
    h.type("Haus");
    h.key(SDLK_TAB);
    h.type("Boot");
    h.click_widget("Ersetzte Stellen anzeigen");
    EXPECT_TRUE(h.shows("Vorschau der Ersetzungen")) << h.shown;
    h.click_widget("Alle ersetzen");
    EXPECT_EQ(h.editor.document.text, "eins\nBoot zwei\ndrei Boot");
    ASSERT_TRUE(h.dialog.has_value());
    EXPECT_TRUE(h.dialog->replaced_all);
    EXPECT_TRUE(h.shows("Fundstellen: 2")) << h.shown;
    EXPECT_TRUE(h.shows("Ersetzte Stellen")) << h.shown;
    EXPECT_TRUE(h.shows("3  drei Boot")) << h.shown;
    h.click_widget("Schließen");
    EXPECT_FALSE(h.dialog.has_value());
}

TEST(SearchDialogView, LineJumpsBeforeAndAfterReplacing) {
    DialogHarness h;
    // The line feed is doubled and "Haus" becomes "X": the second line moves down.
    push(h.editor.document, "eins\nHaus", 0);
    h.open();
    h.type("(\\n)|Haus");
    h.key(SDLK_TAB);
    h.type("${1}${1}X");
    h.click_widget("Regulärer Ausdruck");
    ASSERT_TRUE(h.results_rect);
    EXPECT_TRUE(h.shows("Fundstellen: 2")) << h.shown;
    // Before replacing: the second line starts at character 5 of the document.
    auto first = h.locate_line(h.results_rect->x + 30);
    ASSERT_TRUE(first);
    h.click(ImVec2(first->x, first->y + h.row_pitch + 5));
    EXPECT_EQ(h.range(), gui::CursorRange::caret(5));

    h.click_widget("Ersetzte Stellen anzeigen");
    h.click_widget("Alle ersetzen");
    ASSERT_EQ(h.editor.document.text, "eins\n\nXX");
    ASSERT_TRUE(h.dialog && h.dialog->replaced_all);
    // After replacing, rows (1 | 1), ( | 2), (2 | 3): the old line "Haus" jumps to the
    // changed document's third line, at character 6.
    first = h.locate_line(h.results_rect->x + 30);
    ASSERT_TRUE(first);
    h.click(ImVec2(first->x, first->y + 2 * h.row_pitch + 5));
    EXPECT_EQ(h.range(), gui::CursorRange::caret(6));
}

TEST(SearchDialogView, TheResultsWindowSitsBesideTheDialog) {
    DialogHarness h;
    push(h.editor.document, std::string(300, 'x'), 0);
    h.open();
    h.type("x");
    // The label (cut after 240 characters, see line_label) is clipped to its button.
    EXPECT_TRUE(h.shows("1  xxxxxxxxxx")) << h.shown;
    ASSERT_TRUE(h.results_rect);
    search::Placement place = search::results_placement(h.dialog_rect, {0, 0, h.WIDTH, h.HEIGHT});
    EXPECT_FLOAT_EQ(h.results_rect->x, place.x);
    EXPECT_FLOAT_EQ(h.results_rect->y, place.y);
    EXPECT_FLOAT_EQ(h.results_rect->width, place.width);
}

// Over a large document the search runs on the worker: the count reads "Suche läuft …"
// and "Alle ersetzen" does nothing until the result is in.
TEST(SearchDialogView, LargeDocumentSearchesWithoutHoldingTheFrame) {
    DialogHarness h;
    std::string text;
    while (text.size() < (8u << 20)) text += "Haus Maus Boot Haus Straße\n";
    push(h.editor.document, text, 0);
    h.open();
    h.click_widget("Regulärer Ausdruck");
    h.click_widget(DialogHarness::field("search-query").c_str());
    h.type("(\\w+)\\s+(\\w+)\\s+B");
    ASSERT_TRUE(h.dialog->searching()) << "8 MB of this pattern take far longer than a frame";
    EXPECT_TRUE(h.shows("Suche läuft …")) << h.shown;
    EXPECT_FALSE(h.shows("Fundstellen:")) << h.shown;
    h.key(SDLK_TAB);
    h.key(SDLK_RETURN);  // Enter in the replacement field: nothing to replace yet
    EXPECT_TRUE(h.dialog.has_value());
    EXPECT_EQ(h.editor.document.text.size(), text.size());

    h.dialog->wait();
    h.frame_now();
    EXPECT_FALSE(h.dialog->searching());
    // One match per line.
    std::string count = "Fundstellen: " + std::to_string(std::count(text.begin(), text.end(), '\n'));
    EXPECT_TRUE(h.shows(count.c_str())) << h.shown;
}

// Opening the dialog takes the keyboard from the text area; a click into the text gives
// it back, and typing there changes the document (the window then drops the dialog)
// without reaching the query field.
TEST(SearchDialogView, KeyboardGoesEitherToTheDialogOrToTheText) {
    DialogHarness h;
    push(h.editor.document, "Haus", 0);
    h.request = 4;  // the text area has the focus and the caret at the end
    h.frame_now();
    h.open();
    h.type("x");
    EXPECT_EQ(h.dialog->query, "x");
    EXPECT_EQ(h.editor.document.text, "Haus") << "typing into the dialog leaves the text alone";

    h.click(ImVec2(h.WIDTH - 40, h.HEIGHT - 20));  // into the text area, below the dialog
    h.type("!");
    EXPECT_EQ(h.editor.document.text, "Haus!");
    EXPECT_FALSE(h.dialog.has_value());
}

}  // namespace
}  // namespace orvek
