// The search dialog in the editor's main window in headless frames, driven by real SDL
// events through the frame; the window answers the dialog itself.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "../gui/drawn_text.h"
#include "../gui/fake_font.h"
#include "app/editor_app.h"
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

// The application's main window in headless frames: the dialog opened with Ctrl+F and
// answered by the window itself (its jumps, its replace-all, its closing).
class DialogHarness {
public:
    explicit DialogHarness(float width = 640, float height = 400)
        : WIDTH(width), HEIGHT(height), frame(make_frame(width, height)),
          app(*frame, &text, std::make_shared<NoDialogs>()),
          window(*app.windows.front()),
          editor(window.editor),
          text_area(window.text_area),
          dialog(window.search),
          request(window.cursor_request) {
        app.layout.show_line_numbers = false;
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

    static std::unique_ptr<gui::Frame> make_frame(float width, float height) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        options.initial_size = {width, height};
        return std::move(*gui::Frame::create(options));
    }

    // What the dialog drew and what the pointer is over, read after the frame from the
    // window's own ImGui context (its draw lists stay until the next frame).
    void probe() {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(frame->imgui_context(ROOT_VIEWPORT));
        ImGuiContext& g = *ImGui::GetCurrentContext();
        shown.clear();
        if (dialog) {
            shown = gui::testing::drawn_text("Suche/ersetze") + "\n" + gui::testing::drawn_text("Suchergebnisse");
        }
        hovered = g.HoveredId;
        active = g.ActiveId;
        hovered_disabled = g.HoveredIdDisabled;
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
        ImGui::SetCurrentContext(previous);
    }

    // Ctrl+F, as a person opens the dialog. The window is measured in its first frame,
    // asks for the focus in the second, and the query field has it from the third on.
    // Frames run until the query field has the keyboard (a bound, not a pause).
    void open() {
        key(SDLK_f, KMOD_LCTRL);
        ASSERT_TRUE(dialog.has_value()) << "Ctrl+F opened no dialog";
        for (int i = 0; i < 100 && !(dialog_window && active == ImHashStr(field("search-query").c_str(), 0, dialog_window->ID)); ++i)
            frame_now();
        ASSERT_TRUE(dialog_window && active == ImHashStr(field("search-query").c_str(), 0, dialog_window->ID))
            << "the query field never took the keyboard";
    }

    void frame_now() {
        frame->pump_events();
        frame->run_frame(app);
        probe();
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = pressed ? mod : Uint16{KMOD_NONE};  // the modifiers go up with the key
            push(e);
            frame_now();
        }
        frame_now();  // windows fit their new content one frame later
    }
    // How a chord's keys reach the program: one frame for each key, or all of them
    // before one frame, the chord's key or the modifiers let go first (xdotool lets go
    // of the modifiers first, people do either).
    enum class Timing { FramePerKey, OneFrameKeyUpFirst, OneFrameModifiersUpFirst };
    // Presses the modifier keys `held` (SDLK_LSHIFT, SDLK_LCTRL), then `sym`, and lets go.
    void chord(std::initializer_list<SDL_Keycode> held, SDL_Keycode sym, Timing timing) {
        Uint16 mod = 0;
        auto send = [&](SDL_Keycode k, bool pressed) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = k;
            e.key.keysym.mod = mod;  // the state before this key changed it
            push(e);
            Uint16 bit = k == SDLK_LSHIFT ? KMOD_LSHIFT : k == SDLK_LCTRL ? KMOD_LCTRL : 0;
            mod = pressed ? static_cast<Uint16>(mod | bit) : static_cast<Uint16>(mod & ~bit);
            if (timing == Timing::FramePerKey) frame_now();
        };
        for (SDL_Keycode m : held) send(m, true);
        send(sym, true);
        if (timing != Timing::OneFrameModifiersUpFirst) send(sym, false);
        for (auto m = std::rbegin(held); m != std::rend(held); ++m) send(*m, false);
        if (timing == Timing::OneFrameModifiersUpFirst) send(sym, false);
        frame_now();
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

    const float WIDTH;   // of the window
    const float HEIGHT;
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    std::unique_ptr<gui::Frame> frame;
    EditorApp app;
    EditorWindow& window;
    Editor& editor;
    TextAreaState& text_area;             // the window's text-area state
    std::optional<Dialog>& dialog;        // the window's search dialog
    std::optional<std::size_t>& request;  // the caret the window places in its next frame
    std::string shown;  // the text the dialog drew in the last frame
    ImGuiID hovered = 0;
    ImGuiID active = 0;             // the widget that has the keyboard or the pointer
    bool hovered_disabled = false;  // the widget under the pointer is disabled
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

// Escape closes the summary that "Alle ersetzen" leaves with the replaced lines shown,
// as it closes the dialog before: after the click, and after a click into the results.
TEST(SearchDialogView, EscapeClosesTheSummaryAfterReplacingAll) {
    for (bool click_results : {false, true}) {
        SCOPED_TRACE(click_results ? "after a click into the results" : "after the click on the button");
        DialogHarness h(1000, 500);
        push(h.editor.document, "eins\nHaus zwei\ndrei Haus", 0);
        h.open();
        h.type("Haus");
        h.key(SDLK_TAB);
        h.type("Boot");
        h.click_widget("Ersetzte Stellen anzeigen");
        h.click_widget("Alle ersetzen");
        ASSERT_TRUE(h.dialog && h.dialog->replaced_all);
        if (click_results) {
            ASSERT_TRUE(h.results_rect);
            h.click(ImVec2(h.results_rect->x + h.results_rect->width - 5, h.results_rect->y + 5));
            ASSERT_TRUE(h.dialog.has_value());
        }
        h.key(SDLK_ESCAPE);
        EXPECT_FALSE(h.dialog.has_value());
        EXPECT_EQ(h.editor.document.text, "eins\nBoot zwei\ndrei Boot");
    }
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

// While held, holds every search on the worker until released (or a minute has passed,
// so that a fault ends in a failure instead of a hang); lets them go when it goes.
class HeldSearches {
public:
    HeldSearches() {
        search::before_worker_search = [this] {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_; });
        };
    }
    ~HeldSearches() {
        release();
        search::before_worker_search = nullptr;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

// Over a large document the search runs on the worker, and the frames go on meanwhile.
// While a search runs (held here, so that every run sees it) the count reads "Suche
// läuft …" and "Alle ersetzen" is disabled, although the last result had matches, and
// does nothing, clicked or by Enter. Once the result is in, it replaces.
TEST(SearchDialogView, WhileASearchRunsAlleErsetzenIsDisabled) {
    HeldSearches held;
    DialogHarness h;
    std::string text;
    while (text.size() <= search::SYNCHRONOUS_SEARCH_LIMIT) text += "Haus Maus Boot Haus Straße\n";
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::string count = "Fundstellen: " + std::to_string(2 * lines);
    push(h.editor.document, text, 0);
    h.open();
    h.type("Haus");
    h.dialog->wait();
    h.frame_now();
    ASSERT_TRUE(h.shows(count.c_str())) << h.shown;

    held.hold();
    h.type(" ");  // "Haus ": the search of the new query waits on the worker
    ASSERT_TRUE(h.dialog->searching());
    EXPECT_TRUE(h.shows("Suche läuft …")) << h.shown;
    EXPECT_FALSE(h.shows("Fundstellen:")) << h.shown;
    h.key(SDLK_TAB);
    h.type("Heim ");
    ASSERT_TRUE(h.dialog->searching());
    h.key(SDLK_RETURN);  // Enter in the replacement field: nothing to replace yet
    ASSERT_TRUE(h.dialog.has_value());
    ASSERT_TRUE(h.locate("Alle ersetzen"));
    EXPECT_TRUE(h.hovered_disabled) << "the button is not disabled";
    h.click_widget("Alle ersetzen");
    ASSERT_TRUE(h.dialog.has_value());
    EXPECT_TRUE(h.dialog->searching());
    EXPECT_EQ(h.editor.document.text, text);
    EXPECT_TRUE(h.editor.undo.empty());

    held.release();
    h.dialog->wait();
    h.frame_now();
    EXPECT_FALSE(h.dialog->searching());
    EXPECT_TRUE(h.shows(count.c_str())) << h.shown;
    ASSERT_TRUE(h.locate("Alle ersetzen"));
    EXPECT_FALSE(h.hovered_disabled);
    h.click_widget("Alle ersetzen");
    std::string replaced;
    for (std::size_t i = 0; i < lines; ++i) replaced += "Heim Maus Boot Heim Straße\n";
    EXPECT_EQ(h.editor.document.text, replaced);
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

    h.click(ImVec2(h.WIDTH - 40, h.HEIGHT - 60));  // into the text area, below the dialog
    h.type("!");
    EXPECT_EQ(h.editor.document.text, "Haus!");
    EXPECT_FALSE(h.dialog.has_value());
}

// Shift with the arrows, Home and End extends the field's selection, so that typing
// replaces it; Ctrl+A after a click into a field selects the whole field. Each chord
// arrives in every timing a keyboard or xdotool gives it.
TEST(SearchDialogView, KeyboardSelectionInTheFields) {
    using Timing = DialogHarness::Timing;
    for (Timing timing : {Timing::FramePerKey, Timing::OneFrameKeyUpFirst, Timing::OneFrameModifiersUpFirst}) {
        SCOPED_TRACE(::testing::Message() << "timing " << static_cast<int>(timing));
        DialogHarness h;
        push(h.editor.document, "Haus", 0);
        h.open();
        h.type("Hausboot");
        h.chord({SDLK_LSHIFT}, SDLK_LEFT, timing);
        h.chord({SDLK_LSHIFT}, SDLK_LEFT, timing);
        h.type("X");
        EXPECT_EQ(h.dialog->query, "HausboX") << "Shift+Left twice, then typing";
        h.chord({SDLK_LSHIFT}, SDLK_HOME, timing);
        h.type("Y");
        EXPECT_EQ(h.dialog->query, "Y") << "Shift+Home, then typing";
        h.type("ab");
        h.key(SDLK_HOME);
        h.chord({SDLK_LSHIFT}, SDLK_RIGHT, timing);
        h.type("Z");
        EXPECT_EQ(h.dialog->query, "Zab") << "Home, Shift+Right, then typing";
        h.key(SDLK_HOME);
        h.chord({SDLK_LSHIFT}, SDLK_END, timing);
        h.type("W");
        EXPECT_EQ(h.dialog->query, "W") << "Home, Shift+End, then typing";

        h.key(SDLK_TAB);
        h.type("Boot");
        h.click_widget(DialogHarness::field("search-query").c_str());
        h.chord({SDLK_LCTRL}, SDLK_a, timing);
        h.type("Q");
        EXPECT_EQ(h.dialog->query, "Q") << "click, Ctrl+A, then typing";
        h.click_widget(DialogHarness::field("search-replacement").c_str());
        h.chord({SDLK_LCTRL}, SDLK_a, timing);
        h.type("R");
        EXPECT_EQ(h.dialog->replace_with, "R") << "click, Ctrl+A, then typing";
        EXPECT_EQ(h.editor.document.text, "Haus") << "the text is untouched";
    }
}

}  // namespace
}  // namespace orvek
