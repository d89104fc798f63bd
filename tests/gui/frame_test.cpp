// The frame in headless mode: real SDL event queue, real ImGui contexts, no display.
#include "gui/frame.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "document/character_table.h"
#include "document/unicode.h"
#include "gui/text_draw.h"
#include "gui/text_system.h"

namespace orvek::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An application whose update is a test's function.
class ScriptApp : public FrameApp {
public:
    std::function<void(Frame&)> on_update;
    std::function<void(KvStore&)> on_save;
    int updates = 0;
    int saves = 0;

    void update(Frame& frame) override {
        ++updates;
        if (on_update) {
            on_update(frame);
        } else {
            frame.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [] {});
        }
    }
    void save(KvStore& store) override {
        ++saves;
        if (on_save) on_save(store);
    }
};

std::unique_ptr<Frame> headless_frame(FrameOptions options = {}) {
    options.headless = true;
    if (!options.store_folder) options.no_store = true;
    auto frame = Frame::create(std::move(options));
    EXPECT_TRUE(frame.has_value()) << (frame ? "" : frame.error());
    return frame ? std::move(*frame) : nullptr;
}

// Runs frames until the frame has nothing left to do.
void settle(Frame& frame, FrameApp& app) {
    for (int i = 0; i < 20 && frame.step(app, 0ms); ++i) {
    }
}

void push_key(Frame& frame, ViewportId id, SDL_Keycode sym, Uint16 mod, bool pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = frame.sdl_window_id(id);
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_text(Frame& frame, ViewportId id, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = frame.sdl_window_id(id);
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_button(Frame& frame, ViewportId id, bool pressed, int x, int y) {
    SDL_Event e{};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = frame.sdl_window_id(id);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_motion(Frame& frame, ViewportId id, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = frame.sdl_window_id(id);
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void push_window_event(Frame& frame, ViewportId id, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = frame.sdl_window_id(id);
    e.window.event = what;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST(FrameTest, RunsFramesWithoutDisplayAndTheUiFontHasTheGermanCharacters) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    float label_width = 0;
    std::vector<char32_t> missing;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Unbenannt – Orvek-Editor", {640, 400}, [&] {
            ImGui::TextUnformatted("Ungespeicherte Änderungen");
            label_width = ImGui::GetItemRectSize().x;
            for (char32_t c : {U'ä', U'ß', U'Ü', U'–', U'…', U'„', U'“', U'€'}) {
                if (!ImGui::GetFont()->FindGlyphNoFallback(static_cast<ImWchar>(c))) {
                    missing.push_back(c);
                }
            }
        });
    };
    frame->run_frame(app);
    EXPECT_EQ(app.updates, 1);
    EXPECT_GT(label_width, 100.0f);
    EXPECT_TRUE(missing.empty()) << "first missing glyph U+" << std::hex
                                 << (missing.empty() ? 0u : unsigned(missing[0]));
    EXPECT_TRUE(frame->viewport_exists(ROOT_VIEWPORT));
    EXPECT_TRUE(frame->has_focus(ROOT_VIEWPORT)) << "the main window starts focused";
}

// Fields, result lines, menus and the status bar show what the text area shows: IPA,
// Greek, the palettes' characters and the replacement character of undecodable file
// names, not "?" (as far as ImGui's 16-bit characters reach).
TEST(FrameTest, TheUiFontHasThePalettesIpaAndTheReplacementCharacter) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    std::vector<char32_t> wanted = {U'ʃ', U'ə', U'ŋ', U'ˈ', U'α', U'Ω', U'ж', U'∀', U'≠', U'\uFFFD'};
    for (const CharacterCategory& category : character_categories()) {
        for (std::size_t at = 0; at < category.characters.size();) {
            char32_t c = unicode::decode(category.characters, at);
            if (c <= 0xFFFF) wanted.push_back(c);
        }
    }
    std::vector<char32_t> missing;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Unbenannt – Orvek-Editor", {640, 400}, [&] {
            for (char32_t c : wanted) {
                if (!ImGui::GetFont()->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing.push_back(c);
            }
        });
    };
    frame->run_frame(app);
    std::string listed;
    for (char32_t c : missing) unicode::append_utf8(listed, c);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << wanted.size() << " missing: " << listed;
}

TEST(FrameTest, EventsArriveInOrderAndRemovedOnesNeverReachTheWidgets) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    std::vector<Event> seen_before;
    std::vector<Event> seen_inside;
    bool ctrl_s_seen_by_imgui = false;
    app.on_update = [&](Frame& f) {
        WindowInput& input = f.input(ROOT_VIEWPORT);
        seen_before = input.events;
        // A menu shortcut taken by the application before the widgets run.
        input.consume_key(Key::S, Modifiers{.ctrl = true});
        f.show_viewport(ROOT_VIEWPORT, "T", {640, 400}, [&] {
            seen_inside = f.input(ROOT_VIEWPORT).events;
            ctrl_s_seen_by_imgui =
                ctrl_s_seen_by_imgui || ImGui::IsKeyDown(static_cast<int>(Key::S));
        });
    };
    settle(*frame, app);
    ViewportId root = ROOT_VIEWPORT;
    push_text(*frame, root, "G");
    push_key(*frame, root, SDLK_s, KMOD_LCTRL, true);
    push_text(*frame, root, "r");
    push_button(*frame, root, true, 10, 20);
    push_text(*frame, root, "üß");
    push_key(*frame, root, SDLK_s, KMOD_LCTRL, false);
    ASSERT_TRUE(frame->step(app, 0ms));

    std::vector<Event> expected{
        TextEvent{"G"},
        KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}},
        TextEvent{"r"},
        PointerButtonEvent{.position = {10, 20}, .modifiers = {.ctrl = true}},
        TextEvent{"üß"},
        KeyEvent{.key = Key::S, .modifiers = {.ctrl = true}, .pressed = false},
    };
    EXPECT_EQ(seen_before, expected);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(seen_inside, expected);
    settle(*frame, app);
    EXPECT_FALSE(ctrl_s_seen_by_imgui);
}

// Alt+Tab as the window sees it: Alt pressed and released (the menu key, F10, is sent),
// then the focus goes, and the menu key is taken back. All three in one pump of the
// loop once ended the program: the menu key had been passed on already.
TEST(FrameTest, AnAltTapTakenBackByTheFocusLeavingReachesNothing) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    std::vector<Event> seen;
    app.on_update = [&](Frame& f) {
        const auto& events = f.input(ROOT_VIEWPORT).events;
        seen.insert(seen.end(), events.begin(), events.end());
        f.show_viewport(ROOT_VIEWPORT, "T", {640, 400}, [] {});
    };
    settle(*frame, app);
    seen.clear();
    push_text(*frame, ROOT_VIEWPORT, "a");
    push_key(*frame, ROOT_VIEWPORT, SDLK_LALT, KMOD_NONE, true);
    push_key(*frame, ROOT_VIEWPORT, SDLK_LALT, KMOD_LALT, false);
    push_window_event(*frame, ROOT_VIEWPORT, SDL_WINDOWEVENT_FOCUS_LOST);
    settle(*frame, app);
    EXPECT_EQ(seen, std::vector<Event>{TextEvent{"a"}});
    EXPECT_FALSE(frame->has_focus(ROOT_VIEWPORT));
}

TEST(FrameTest, NothingIsLostBetweenFramesAndImGuiFieldsGetEveryCharacter) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    std::string field;
    std::vector<std::vector<Event>> frames;
    app.on_update = [&](Frame& f) {
        frames.push_back(f.input(ROOT_VIEWPORT).events);
        f.show_viewport(ROOT_VIEWPORT, "T", {640, 400}, [&] {
            static char buffer[64] = "";
            if (f.frame_number() == 1) {
                buffer[0] = 0;
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::InputText("##field", buffer, sizeof buffer);
            field = buffer;
        });
    };
    settle(*frame, app);  // the field takes the focus in the frame after the request
    push_text(*frame, ROOT_VIEWPORT, "Grü");
    // Backspace pressed and released inside one frame, then more text: ImGui must
    // still see the press, in its place between the texts.
    push_key(*frame, ROOT_VIEWPORT, SDLK_BACKSPACE, KMOD_NONE, true);
    push_key(*frame, ROOT_VIEWPORT, SDLK_BACKSPACE, KMOD_NONE, false);
    push_text(*frame, ROOT_VIEWPORT, "üße");
    frame->step(app, 0ms);
    push_text(*frame, ROOT_VIEWPORT, "!");
    settle(*frame, app);
    EXPECT_EQ(field, "Grüße!");
    std::size_t total = 0;
    for (const auto& events : frames) total += events.size();
    EXPECT_EQ(total, 5u) << "every event is delivered exactly once";
}

TEST(FrameTest, RedrawRequestFromAnotherThreadWakesTheSleepingLoop) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    settle(*frame, app);

    // Nothing happens: the loop sleeps for the whole timeout and runs no frame.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(frame->step(app, 60ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    int before = app.updates;
    RedrawHandle handle = frame->redraw_handle();
    std::thread worker([handle] {
        std::this_thread::sleep_for(30ms);
        handle.request();
        handle.request();  // merged with the first
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(frame->step(app, 10s));
    auto waited = std::chrono::steady_clock::now() - start;
    worker.join();
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(app.updates, before + 1);
    settle(*frame, app);
    EXPECT_FALSE(frame->step(app, 0ms)) << "the merged second request ran another frame";
}

TEST(FrameTest, CloseRequestsCanBeCancelledAndTheStoreIsWrittenAtExit) {
    char pattern[] = "/tmp/orvek-frame-XXXXXX";
    fs::path folder = ::mkdtemp(pattern);
    FrameOptions options;
    options.store_folder = folder;
    auto frame = headless_frame(options);
    ASSERT_TRUE(frame);
    ScriptApp app;
    int close_requests = 0;
    app.on_update = [&](Frame& f) {
        if (f.input(ROOT_VIEWPORT).close_requested) {
            if (++close_requests == 1) {
                f.cancel_close(ROOT_VIEWPORT);
                push_window_event(f, ROOT_VIEWPORT, SDL_WINDOWEVENT_CLOSE);  // the user insists
            }
        }
        f.show_viewport(ROOT_VIEWPORT, "T", {640, 400}, [] {});
    };
    app.on_save = [](KvStore& store) { store.set("editor-layout", "(font_size:12.5)"); };
    push_window_event(*frame, ROOT_VIEWPORT, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(frame->run(app), 0);
    EXPECT_EQ(close_requests, 2);
    EXPECT_EQ(app.saves, 1);
    EXPECT_EQ(KvStore::load(folder).get("editor-layout"), "(font_size:12.5)");
    fs::remove_all(folder);
}

TEST(FrameTest, IdleLoopWakesToSaveAtEveryIntervalAndOnceMoreAtExit) {
    char pattern[] = "/tmp/orvek-frame-XXXXXX";
    fs::path folder = ::mkdtemp(pattern);
    FrameOptions options;
    options.store_folder = folder;
    options.save_interval = 40ms;
    auto frame = headless_frame(options);
    ASSERT_TRUE(frame);
    ScriptApp app;
    app.on_save = [&](KvStore& store) {
        store.set("saves", std::to_string(app.saves));
        if (app.saves == 2) frame->close(ROOT_VIEWPORT);  // from the save point: no input
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(frame->run(app), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    EXPECT_EQ(app.saves, 3);
    EXPECT_LT(app.updates, 20) << "the loop ran frames while nothing happened";
    EXPECT_EQ(KvStore::load(folder).get("saves"), "3");
    fs::remove_all(folder);
}

TEST(FrameTest, SecondaryWindowsLiveWhileShownAndRouteTheirOwnEvents) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    const ViewportId second = viewport_id_for(1);
    bool show_second = true;
    std::vector<Event> root_events;
    std::vector<Event> second_events;
    bool second_close = false;
    app.on_update = [&](Frame& f) {
        root_events = f.input(ROOT_VIEWPORT).events;
        f.show_viewport(ROOT_VIEWPORT, "Unbenannt – Orvek-Editor", {640, 400}, [] {});
        if (!show_second) return;
        second_events = f.input(second).events;
        if (f.input(second).close_requested) {
            second_close = true;
            f.cancel_close(second);
        }
        f.show_viewport(second, "b.txt – Orvek-Editor", {640, 400},
                        [] { ImGui::TextUnformatted("zweites Fenster"); });
    };
    settle(*frame, app);
    ASSERT_EQ(frame->viewport_count(), 2u);
    ASSERT_NE(frame->sdl_window_id(second), frame->sdl_window_id(ROOT_VIEWPORT));

    push_text(*frame, second, "b");
    push_text(*frame, ROOT_VIEWPORT, "a");
    push_window_event(*frame, second, SDL_WINDOWEVENT_CLOSE);
    ASSERT_TRUE(frame->step(app, 0ms));
    EXPECT_EQ(root_events, std::vector<Event>{TextEvent{"a"}});
    EXPECT_EQ(second_events, std::vector<Event>{TextEvent{"b"}});
    EXPECT_TRUE(second_close);
    settle(*frame, app);
    EXPECT_EQ(frame->viewport_count(), 2u) << "a cancelled close keeps the window";

    // Keyboard events without a window go to the focused one.
    frame->focus(second);
    settle(*frame, app);
    EXPECT_TRUE(frame->has_focus(second));
    EXPECT_FALSE(frame->has_focus(ROOT_VIEWPORT));
    push_key(*frame, 0, SDLK_F3, KMOD_NONE, true);
    ASSERT_TRUE(frame->step(app, 0ms));
    EXPECT_EQ(second_events, (std::vector<Event>{KeyEvent{.key = Key::F3, .modifiers = {}}}));

    // The window that got the press owns the pointer until the release.
    push_button(*frame, second, true, 5, 5);
    push_button(*frame, ROOT_VIEWPORT, false, 7, 7);
    ASSERT_TRUE(frame->step(app, 0ms));
    EXPECT_TRUE(root_events.empty());
    ASSERT_EQ(second_events.size(), 2u);
    EXPECT_FALSE(std::get<PointerButtonEvent>(second_events[1]).pressed);

    show_second = false;
    settle(*frame, app);
    EXPECT_EQ(frame->viewport_count(), 1u);
    EXPECT_FALSE(frame->viewport_exists(second));
}

// A floating window re-requests its size each frame and leaves the focus where it was.
TEST(FrameTest, FloatingWindowFollowsItsSizeWithoutTakingTheFocus) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    const ViewportId palette = viewport_id_for(7);
    Size requested{350, 205.6f};
    std::optional<Size> seen;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Editor", {640, 400}, [] {});
        ViewportOptions options;
        options.always_on_top = true;
        options.take_focus = false;
        options.follow_size = true;
        f.show_viewport(palette, "Zeichenpalette", requested, options,
                        [&] { seen = Size{ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y}; });
    };
    settle(*frame, app);
    EXPECT_TRUE(frame->has_focus(ROOT_VIEWPORT));
    EXPECT_FALSE(frame->has_focus(palette));
    ASSERT_TRUE(seen);
    EXPECT_FLOAT_EQ(seen->width, 350);
    EXPECT_FLOAT_EQ(seen->height, 205.6f);

    requested = Size{701.6f, 411.2f};
    frame->request_redraw();
    settle(*frame, app);
    EXPECT_FLOAT_EQ(frame->viewport_size(palette).width, 701.6f);
    EXPECT_FLOAT_EQ(seen->height, 411.2f) << "the new size counts in the frame it is requested";
    EXPECT_FALSE(frame->monitor_size(palette)) << "no monitor without a display";
}

TEST(FrameTest, ViewportIdentifiersAreDistinctAndNeverTheRoot) {
    std::set<ViewportId> ids;
    for (std::uint64_t n = 0; n < 100000; ++n) {
        ViewportId id = viewport_id_for(n);
        ASSERT_NE(id, ROOT_VIEWPORT);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100000u);
    EXPECT_EQ(ROOT_VIEWPORT, 0xFFFFFFFFFFFFFFFFull);
}

// A window with a button that opens a modal question, whose button closes it again.
class QuestionApp : public FrameApp {
public:
    bool asking = false;
    bool question_visible = false;  // the question was drawn in the last frame
    ImVec2 open_button;             // centre of the button that opens the question
    ImVec2 cancel_button;           // centre of the question's button

    void update(Frame& frame) override {
        frame.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [this] {
            if (ImGui::Button("Schließen")) asking = true;
            open_button = centre();
            if (asking && !ImGui::IsPopupOpen("Frage")) ImGui::OpenPopup("Frage");
            if (ImGui::BeginPopupModal("Frage", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::TextUnformatted("Wirklich schließen?");
                if (ImGui::Button("Abbrechen")) {
                    asking = false;
                    ImGui::CloseCurrentPopup();
                }
                cancel_button = centre();
                ImGui::EndPopup();
            }
            ImGuiWindow* question = ImGui::FindWindowByName("Frage");
            question_visible = question && question->Active && !question->Hidden;
        });
    }

private:
    static ImVec2 centre() {
        ImVec2 min = ImGui::GetItemRectMin();
        ImVec2 max = ImGui::GetItemRectMax();
        return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    }
};

TEST(FrameTest, AClickThatOpensOrClosesAQuestionIsDrawnBeforeTheLoopSleeps) {
    // A click is pressed and released within one frame's events, or in two batches.
    for (bool one_batch : {true, false}) {
        SCOPED_TRACE(one_batch ? "press and release together" : "press and release apart");
        auto frame = headless_frame();
        ASSERT_TRUE(frame);
        QuestionApp app;
        settle(*frame, app);
        auto click = [&](ImVec2 at) {
            int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
            push_motion(*frame, ROOT_VIEWPORT, x, y);
            push_button(*frame, ROOT_VIEWPORT, true, x, y);
            if (!one_batch) settle(*frame, app);
            push_button(*frame, ROOT_VIEWPORT, false, x, y);
            settle(*frame, app);
            EXPECT_FALSE(frame->step(app, 0ms)) << "the loop has settled";
        };
        click(app.open_button);
        EXPECT_TRUE(app.asking);
        EXPECT_TRUE(app.question_visible) << "the last frame before sleeping shows the question";
        click(app.cancel_button);
        EXPECT_FALSE(app.asking);
        EXPECT_FALSE(app.question_visible) << "the last frame before sleeping shows no question";
    }
}

TEST(FrameTest, AnActiveImGuiTextFieldKeepsBlinkingInTheFocusedWindowOnly) {
    for (bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused window" : "window without focus");
        auto frame = headless_frame();
        ASSERT_TRUE(frame);
        ScriptApp app;
        char field[32] = "Suche";
        ImVec2 at;
        app.on_update = [&](Frame& f) {
            f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
                ImGui::InputText("##feld", field, sizeof field);
                at = ImGui::GetItemRectMin();
            });
        };
        settle(*frame, app);
        push_motion(*frame, ROOT_VIEWPORT, static_cast<int>(at.x) + 5, static_cast<int>(at.y) + 5);
        push_button(*frame, ROOT_VIEWPORT, true, static_cast<int>(at.x) + 5, static_cast<int>(at.y) + 5);
        push_button(*frame, ROOT_VIEWPORT, false, static_cast<int>(at.x) + 5, static_cast<int>(at.y) + 5);
        settle(*frame, app);
        if (!focused) {
            push_window_event(*frame, ROOT_VIEWPORT, SDL_WINDOWEVENT_FOCUS_LOST);
            settle(*frame, app);
        }
        ASSERT_EQ(frame->has_focus(ROOT_VIEWPORT), focused);
        ASSERT_FALSE(frame->step(app, 0ms));
        // The caret's next change is at most 1.1 s away (0.3 s held after a click, 0.8 s
        // shown): the loop wakes for it, but only where the typing goes (a change asked
        // for before the focus left may still come once).
        if (!focused) frame->step(app, 1500ms);
        EXPECT_EQ(frame->step(app, 1500ms), focused);
    }
}

// ImGui's own text fields (in dialogs) stop blinking after the desktop's timeout too.
TEST(FrameTest, AnImGuiTextFieldStopsBlinkingAfterTheTimeout) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    char field[32] = "Suche";
    ImVec2 at;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            ImGui::InputText("##feld", field, sizeof field);
            at = ImGui::GetItemRectMin();
        });
    };
    settle(*frame, app);
    const int x = static_cast<int>(at.x) + 5, y = static_cast<int>(at.y) + 5;
    push_motion(*frame, ROOT_VIEWPORT, x, y);
    push_button(*frame, ROOT_VIEWPORT, true, x, y);
    push_button(*frame, ROOT_VIEWPORT, false, x, y);
    settle(*frame, app);
    ASSERT_TRUE(frame->timed_frame_in().has_value()) << "the field's caret blinks";
    // Ten seconds of blinking later (ImGui's clock for the caret advances with the frames).
    ImGuiContext* context = frame->imgui_context(ROOT_VIEWPORT);
    ASSERT_TRUE(context);
    ASSERT_NE(context->InputTextState.ID, 0u);
    context->InputTextState.CursorAnim = 10.0f;
    frame->request_redraw();
    settle(*frame, app);
    // A change asked for before runs once more.
    for (int i = 0; i < 20 && frame->timed_frame_in(); ++i) frame->step(app, 200ms);
    EXPECT_FALSE(frame->timed_frame_in().has_value());
    const std::uint64_t presented = frame->presented_frames(ROOT_VIEWPORT);
    EXPECT_FALSE(frame->step(app, 1500ms)) << "no frame for a caret that stands still";
    EXPECT_EQ(frame->presented_frames(ROOT_VIEWPORT), presented);

    push_text(*frame, ROOT_VIEWPORT, "n");  // typing into the field starts it again
    settle(*frame, app);
    EXPECT_STREQ(field, "nSuche");
    EXPECT_TRUE(frame->timed_frame_in().has_value());
}

TEST(FrameTest, ContentThatChangesInEveryFrameDoesNotKeepTheLoopRunning) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            // A popup opened in one frame and closed in the next, forever.
            if (f.frame_number() % 2 == 0) {
                ImGui::OpenPopup("Flackern");
            } else if (ImGui::BeginPopup("Flackern")) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        });
    };
    int frames = 0;
    while (frames < 100 && frame->step(app, 0ms)) ++frames;
    EXPECT_LT(frames, 20) << "the loop went to sleep";
}

// A frame that would look as the one a window shows is neither drawn nor counted; one
// that changes anything, or whose window lost its pixels, is.
TEST(FrameTest, OnlyAFrameThatLooksDifferentIsPresented) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    ScriptApp app;
    std::string label = "Suche";
    ImVec4 clip(0, 0, 640, 400);
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            ImGui::PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), false);
            ImGui::TextUnformatted(label.c_str());
            ImGui::PopClipRect();
        });
    };
    settle(*frame, app);
    ASSERT_GE(frame->presented_frames(ROOT_VIEWPORT), 1u) << "the first frame is shown";
    struct Case {
        const char* what;
        std::function<void()> change;
        bool presented;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"a frame asked for without a change", [&] { frame->request_redraw(); }, false},
        {"the pointer moved over nothing", [&] { push_motion(*frame, ROOT_VIEWPORT, 600, 380); }, false},
        {"one letter", [&] { label = "Suchen"; }, true},
        {"the same letter again", [&] { label = "Suchen"; }, false},
        {"a clip rectangle only", [&] { clip.w = 399; }, true},
        {"the window was exposed", [&] { push_window_event(*frame, ROOT_VIEWPORT, SDL_WINDOWEVENT_EXPOSED); }, true},
        {"the window was shown again", [&] { push_window_event(*frame, ROOT_VIEWPORT, SDL_WINDOWEVENT_SHOWN); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = frame->presented_frames(ROOT_VIEWPORT);
        const int updates = app.updates;
        c.change();
        frame->request_redraw();
        settle(*frame, app);
        EXPECT_GT(app.updates, updates) << "a frame ran";
        EXPECT_EQ(frame->presented_frames(ROOT_VIEWPORT) - before, c.presented ? 1u : 0u);
    }
}

// What one window shows at a desktop scale: the same layout in points, each point two
// pixels, and text rasterised for those pixels (not a small bitmap stretched).
struct ScaledView {
    ImVec2 display_size, framebuffer_scale;
    float font_size = 0;       // ImGui's text size, points
    float label_width = 0;     // points
    float ui_font_pixels = 0;  // the UI font's rasterised size
    std::optional<Point> pointer;
    float glyph_points = 0;    // height of a drawn glyph quad, points
    float glyph_texels = 0;    // height of its bitmap in the glyph atlas, pixels
};

ScaledView view_at(std::optional<float> scale) {
    FrameOptions options;
    options.ui_scale = scale;
    auto frame = headless_frame(options);
    ScaledView out;
    if (!frame) return out;
    TextSystem text(install_fonts(default_font_definitions()));
    ScriptApp app;
    app.on_update = [&](Frame& f) {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            ImGuiIO& io = ImGui::GetIO();
            out.display_size = io.DisplaySize;
            out.framebuffer_scale = io.DisplayFramebufferScale;
            out.font_size = ImGui::GetFontSize();
            out.ui_font_pixels = ImGui::GetFont()->FontSize;
            ImGui::TextUnformatted("Ungespeicherte Änderungen");
            out.label_width = ImGui::GetItemRectSize().x;
            out.pointer = f.input(ROOT_VIEWPORT).pointer;
            LayoutJob job;
            TextFormat format;
            format.size = 14;
            job.append("H", format);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            int first = draw->VtxBuffer.Size;
            draw_galley(draw, ImVec2(10, 50), *text.layout(std::move(job)), *text.atlas());
            if (draw->VtxBuffer.Size >= first + 4) {
                const ImDrawVert* quad = draw->VtxBuffer.Data + first;
                out.glyph_points = quad[2].pos.y - quad[0].pos.y;
                out.glyph_texels = (quad[2].uv.y - quad[0].uv.y) * static_cast<float>(text.atlas()->height());
            }
        });
    };
    frame->run_frame(app);
    push_motion(*frame, ROOT_VIEWPORT, 300, 200); // pixels
    settle(*frame, app);
    return out;
}

TEST(FrameTest, AtTwiceTheDesktopScaleSizesStayInPointsAndTextIsRasterisedForThePixels) {
    ScaledView one = view_at(std::nullopt); // headless: scale 1
    ScaledView two = view_at(2.0f);
    EXPECT_EQ(one.framebuffer_scale.x, 1.0f);
    EXPECT_EQ(two.framebuffer_scale.x, 2.0f);
    EXPECT_EQ(two.framebuffer_scale.y, 2.0f);
    // the window's layout is the same in points: 640 x 400 points, 1280 x 800 pixels
    EXPECT_EQ(two.display_size.x, 640.0f);
    EXPECT_EQ(two.display_size.y, 400.0f);
    EXPECT_EQ(two.font_size, one.font_size);
    // (hinted at 32 pixels instead of 16, the advances differ a little)
    EXPECT_NEAR(two.label_width, one.label_width, one.label_width * 0.06f);
    // the menus' font is rasterised at twice its size in points
    EXPECT_EQ(two.ui_font_pixels, 2 * one.ui_font_pixels);
    // the pointer arrives in pixels and is handed on in points
    ASSERT_TRUE(one.pointer && two.pointer);
    EXPECT_EQ(*one.pointer, (Point{300, 200}));
    EXPECT_EQ(*two.pointer, (Point{150, 100}));
    // a glyph of the document's text: as tall in points, twice as many texels
    ASSERT_GT(one.glyph_points, 5.0f);
    EXPECT_NEAR(two.glyph_points, one.glyph_points, 1.0f);
    EXPECT_NEAR(one.glyph_texels, one.glyph_points, 0.01f);
    EXPECT_NEAR(two.glyph_texels, 2 * two.glyph_points, 0.01f);
}

// The palette's buttons: a dotted circle with an enclosing mark stays inside its button,
// with the mark around the circle (not beside it, over the next button).
TEST(FrameTest, EnclosingMarksInAPaletteCellStayInsideIt) {
    auto frame = headless_frame();
    ASSERT_TRUE(frame);
    TextSystem text(install_fonts(default_font_definitions()));
    const ImVec2 cell(35.2f, 38.4f); // the palette window's button
    struct Drawn {
        std::string label;
        ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f}; // of every glyph quad
        ImVec2 circle_middle, mark_middle;          // of the first and the last quad
        int quads = 0;
    };
    std::vector<Drawn> drawn;
    ScriptApp app;
    app.on_update = [&](Frame& f) {
        drawn.clear();
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            ImDrawList* draw = ImGui::GetWindowDrawList();
            float x = 20;
            for (const char* mark : {"\u20DD", "\u20DE", "\u20DF", "\u20E0", "\u20E2", "\u20E3", "\u20E4"}) {
                Drawn d;
                d.label = std::string("\u25CC") + mark;
                TextFormat format;
                format.size = 25.6f; // the palette's size
                int first = draw->VtxBuffer.Size;
                draw_in_cell(draw, ImVec2(x, 100), ImVec2(x + cell.x, 100 + cell.y), d.label, format, text);
                for (int v = first; v + 3 < draw->VtxBuffer.Size; v += 4) {
                    const ImDrawVert* q = draw->VtxBuffer.Data + v;
                    ImVec2 middle((q[0].pos.x + q[2].pos.x) / 2, (q[0].pos.y + q[2].pos.y) / 2);
                    if (d.quads++ == 0) d.circle_middle = middle;
                    d.mark_middle = middle;
                    d.min = ImVec2(std::min(d.min.x, q[0].pos.x - x), std::min(d.min.y, q[0].pos.y - 100));
                    d.max = ImVec2(std::max(d.max.x, q[2].pos.x - x), std::max(d.max.y, q[2].pos.y - 100));
                }
                drawn.push_back(d);
                x += cell.x + 2;
            }
        });
    };
    frame->run_frame(app);
    ASSERT_EQ(drawn.size(), 7u);
    for (const Drawn& d : drawn) {
        SCOPED_TRACE(d.label);
        ASSERT_GE(d.quads, 1);
        EXPECT_GE(d.min.x, 0.0f);
        EXPECT_GE(d.min.y, 0.0f);
        EXPECT_LE(d.max.x, cell.x);
        EXPECT_LE(d.max.y, cell.y);
        if (d.quads == 2) {
            EXPECT_NEAR(d.mark_middle.x, d.circle_middle.x, cell.x * 0.1f);
        }
    }
}

}  // namespace
}  // namespace orvek::gui
