// The application object in headless frames: titles, stored state, the one command per
// frame, recent files, windows, blocking while a window is busy, and quitting.
#include "app/editor_app.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>

#include "../gui/fake_font.h"
#include "../gui/drawn_text.h"
#include "app/palette_window.h"
#include "formats/transfer.h"
#include "formats/word_zip.h"
#include "gui/fonts.h"
#include "recovery/journal.h"
#include "recovery/store.h"
#include "spell/session.h"
#include "gui/text_system.h"

namespace orvek {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Native dialogs answered by the test: each question waits until the test answers it.
class HeldDialogs final : public DialogHost {
public:
    PathAnswer open_file(const std::string& title) override { return hold_path(title); }
    PathAnswer save_file(const std::string& title, const std::string&) override { return hold_path(title); }
    Channel<bool>::Receiver confirm(const std::string& title, const std::string&) override {
        asked.push_back(title);
        auto [s, r] = Channel<bool>::make();
        bools.push_back(std::move(s));
        return std::move(r);
    }
    Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string&,
                                                     const std::string&) override {
        asked.push_back(title);
        auto [s, r] = Channel<UnsavedAnswer>::make();
        unsaved.push_back(std::move(s));
        return std::move(r);
    }
    Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title, const std::string&) override {
        asked.push_back(title);
        auto [s, r] = Channel<RestoreAnswer>::make();
        restores.push_back(std::move(s));
        return std::move(r);
    }
    Channel<bool>::Receiver error(const std::string& title, const std::string& text) override {
        asked.push_back(title + ": " + text);
        if (!hold_errors) return ready_value(true);
        auto [sender, receiver] = Channel<bool>::make();
        errors.push_back(std::move(sender));
        return std::move(receiver);
    }

    bool hold_errors = false;  // error messages wait for the test, as a person reads them
    std::deque<Channel<bool>::Sender> errors;

    std::vector<std::string> asked;
    std::deque<Channel<std::optional<fs::path>>::Sender> paths;
    std::deque<Channel<bool>::Sender> bools;
    std::deque<Channel<UnsavedAnswer>::Sender> unsaved;
    std::deque<Channel<RestoreAnswer>::Sender> restores;

private:
    PathAnswer hold_path(const std::string& title) {
        asked.push_back(title);
        auto [s, r] = Channel<std::optional<fs::path>>::make();
        paths.push_back(std::move(s));
        return std::move(r);
    }
};

class EditorAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvek-app-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        gui::install_fonts(text_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::unique_ptr<gui::Frame> make_frame() {
        gui::FrameOptions options;
        options.headless = true;
        options.store_folder = folder_ / "store";
        auto frame = gui::Frame::create(options);
        EXPECT_TRUE(frame.has_value());
        return frame ? std::move(*frame) : nullptr;
    }

    // Runs frames until the file jobs have delivered and nothing is left to do; tasks
    // that wait for an unanswered dialog stay waiting. A job is listed from its start
    // until its result has woken the loop, so no frame is missed in between. The
    // deadline only bounds how long a failure takes on a busy machine.
    void run_until_idle(gui::Frame& frame, EditorApp& app) {
        auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool tasks = app.batch.has_value();
            for (const auto& w : app.windows) tasks = tasks || w->task.has_value();
            bool jobs = !running_file_jobs().empty();
            if (!frame.step(app, tasks || jobs ? 20ms : 0ms) && !jobs) return;
        }
        ADD_FAILURE() << "the frames never settled";
    }

    // The text the window drew with the UI font in the last frame (menu bar, status
    // bar, dialogs), top to bottom.
    static std::string shown(gui::Frame& frame, gui::ViewportId id) {
        ImGuiContext* context = frame.imgui_context(id);
        if (!context) return "<no window>";
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context);
        std::string text = gui::testing::drawn_text();
        ImGui::SetCurrentContext(previous);
        return text;
    }

    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Queues a command as the menu does.
    static void queue(EditorApp& app, MenuAction action) {
        app.menu().state().actions.borrow()->push_back(std::move(action));
        if (app.menu().state().redraw) app.menu().state().redraw();
    }

    static MenuAction toggle(std::uint8_t index) {
        return MenuAction{MenuAction::SetLayout{LayoutCommand::from_index(index)}};
    }

    void request_close(gui::Frame& frame, gui::ViewportId id) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = frame.sdl_window_id(id);
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        ASSERT_EQ(SDL_PushEvent(&close), 1);
    }

    // Ctrl+W pressed and released in the window, as SDL delivers it.
    static void ctrl_w(gui::Frame& frame, gui::ViewportId id) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame.sdl_window_id(id);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = SDLK_w;
            e.key.keysym.mod = KMOD_LCTRL;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }

    // Where the window drew `text` with the UI font in the last frame.
    static std::optional<ImVec2> drawn_at(gui::Frame& frame, gui::ViewportId id, std::string_view text) {
        ImGuiContext* context = frame.imgui_context(id);
        if (!context) return std::nullopt;
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(context);
        std::optional<ImVec2> at = gui::testing::drawn_text_center(text);
        ImGui::SetCurrentContext(previous);
        return at;
    }

    // A click of the left button at `at` in the window, as SDL delivers it.
    static void click(gui::Frame& frame, gui::ViewportId id, ImVec2 at) {
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.windowID = frame.sdl_window_id(id);
        move.motion.x = static_cast<int>(at.x);
        move.motion.y = static_cast<int>(at.y);
        ASSERT_EQ(SDL_PushEvent(&move), 1);
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame.sdl_window_id(id);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(at.x);
            e.button.y = static_cast<int>(at.y);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }

    // Answers the oldest unanswered file dialog with `path` (none: cancelled).
    void answer_path(std::optional<fs::path> path) {
        ASSERT_FALSE(dialogs_->paths.empty()) << "no file dialog is waiting";
        dialogs_->paths.front().send(std::move(path));
        dialogs_->paths.pop_front();
    }

    std::shared_ptr<HeldDialogs> dialogs_ = std::make_shared<HeldDialogs>();
    fs::path folder_;
    // The program's own text system with the installed fonts: the windows draw their
    // text area and status bar as they do for a user.
    gui::TextSystem text_{gui::default_font_definitions()};
};

TEST(WindowTitleTest, NameMarkerAndSuffix) {
    struct Case {
        const char* name;
        std::optional<fs::path> path;
        bool modified;
        std::string expected;
    };
    const Case cases[] = {
        {"untitled", std::nullopt, false, "Unbenannt – Orvek-Editor"},
        {"untitled, modified", std::nullopt, true, "Unbenannt * – Orvek-Editor"},
        {"file", fs::path("/a/b.txt"), false, "b.txt – Orvek-Editor"},
        {"file, modified", fs::path("/a/Grüße.html"), true, "Grüße.html * – Orvek-Editor"},
        {"path without file name", fs::path("/a/"), false, "Unbenannt – Orvek-Editor"},
        {"name that is not UTF-8", fs::path("/a/B\xE4r.txt"), false, "B\uFFFDr.txt – Orvek-Editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        editor.path = c.path;
        if (c.modified) push(editor.document, "x", 0);
        EXPECT_EQ(window_title(editor), c.expected);
    }
}

TEST_F(EditorAppTest, LayoutIsRestoredFromTheStoreAndWrittenBackAtExit) {
    {
        gui::KvStore store = gui::KvStore::load(folder_ / "store");
        store.set("editor-layout", "Layout(alignment:Center, font_size:12.5)");
        store.set("recent-files", "[\"/x/y.txt\"]");
        ASSERT_TRUE(store.flush().has_value());
    }
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EXPECT_EQ(app.layout.alignment, Alignment::Center);
    EXPECT_EQ(app.layout.font_size, 12.5f);
    EXPECT_TRUE(app.layout.monospace);
    app.layout.show_invisible = true;
    frame->close(gui::ROOT_VIEWPORT);
    EXPECT_EQ(frame->run(app), 0);

    gui::KvStore stored = gui::KvStore::load(folder_ / "store");
    EXPECT_EQ(stored.get("editor-layout"),
              "(monospace:true,font_size:12.5,line_height:20.0,alignment:Center,"
              "show_invisible:true,show_line_numbers:true,show_column_numbers:false)");
    EXPECT_EQ(stored.get("recent-files"), "[\"/x/y.txt\"]") << "other keys are kept";
}

TEST_F(EditorAppTest, UnreadableStoredLayoutGivesTheDefaults) {
    {
        gui::KvStore store = gui::KvStore::load(folder_ / "store");
        store.set("editor-layout", "(alignment:Middle)");
        ASSERT_TRUE(store.flush().has_value());
    }
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EXPECT_EQ(app.layout, Layout{});
}

TEST_F(EditorAppTest, SixtyStoredRecentFilesAreCutToFifty) {
    {
        gui::KvStore store = gui::KvStore::load(folder_ / "store");
        std::string sixty = "[";
        for (int i = 0; i < 60; ++i) sixty += (i ? ",\"/r/f" : "\"/r/f") + std::to_string(i) + "\"";
        store.set("recent-files", sixty + "]");
        ASSERT_TRUE(store.flush().has_value());
    }
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    ASSERT_EQ(app.recent_files.size(), 50u);
    EXPECT_EQ(app.recent_files.front(), "/r/f0");
    EXPECT_EQ(app.recent_files.back(), "/r/f49");
}

TEST_F(EditorAppTest, TwoQueuedCommandsRunInTwoFramesInOrder) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    run_until_idle(*frame, app);
    ASSERT_TRUE(app.layout.show_line_numbers);
    ASSERT_FALSE(app.layout.show_column_numbers);
    queue(app, toggle(3));
    queue(app, toggle(4));
    frame->run_frame(app);
    EXPECT_FALSE(app.layout.show_line_numbers);
    EXPECT_FALSE(app.layout.show_column_numbers) << "one command per frame";
    EXPECT_TRUE(frame->step(app, 0ms)) << "the second command asked for another frame";
    EXPECT_TRUE(app.layout.show_column_numbers);
}

TEST_F(EditorAppTest, FilesOpenInTheirOwnWindowsAndAreRecorded) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    fs::path first = write("a.txt", "Erste Datei\n");
    fs::path second = write("b.html", "<p><b>fett</b></p>");
    app.open_path(*app.windows.front(), first);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    EXPECT_EQ(app.focused, other_id);
    run_until_idle(*frame, app);
    app.open_path(other, second);
    run_until_idle(*frame, app);

    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_EQ(frame->viewport_count(), 2u);
    const Editor& a = app.windows[0]->editor;
    EXPECT_EQ(a.document.text, "Erste Datei\n");
    EXPECT_EQ(a.path, first);
    EXPECT_EQ(a.status, "Datei geöffnet: " + first.string());
    EXPECT_EQ(app.windows[1]->editor.document.text, "fett");
    EXPECT_EQ(app.recent_files, (std::vector<fs::path>{second, first})) << "newest first";

    // The user closes the second window: it goes at once, unmodified; the focus never
    // points at a window that is gone.
    request_close(*frame, other_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_FALSE(frame->viewport_exists(other_id));
    EXPECT_EQ(app.focused, gui::ROOT_VIEWPORT);
}

// Files the readers refuse: each shows the open error with its message, the window
// keeps its empty document and no task, and the next good file opens in it.
TEST_F(EditorAppTest, RefusedFilesShowTheirMessageAndTheWindowStaysUsable) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<div>";
    const std::string table_xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "</w:body></w:document>";
    Result<std::string> table = word_zip::write_package({{"word/document.xml", table_xml}});
    ASSERT_TRUE(table);
    fs::create_directory(folder_ / "ordner.txt");
    struct Case {
        const char* name;
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", folder_ / "fehlt.txt", "No such file or directory (os error 2)"},
        {"a directory", folder_ / "ordner.txt", "Is a directory (os error 21)"},
        {"not UTF-8", write("latin1.txt", "B\xE4r"), "stream did not contain valid UTF-8"},
        {"refused Word element", write("tabelle.docx", *table),
         "Word-Element tbl wird noch nicht unterst\u00fctzt."},
        {"no Word package", write("kaputt.docx", "kein ZIP"),
         "Die Word-Datei ist kein lesbares ZIP-Archiv: Not a zip archive"},
        {"too deep HTML", write("tief.html", deep), "Das HTML-Dokument ist zu tief verschachtelt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_->asked.clear();
        app.open_path(*app.windows.front(), c.path);
        run_until_idle(*frame, app);
        EXPECT_EQ(dialogs_->asked,
                  std::vector<std::string>{"Datei konnte nicht ge\u00f6ffnet werden: " + c.path.string() + "\n" +
                                           c.message});
        ASSERT_EQ(app.windows.size(), 1u);
        EXPECT_FALSE(app.windows.front()->task.has_value());
        EXPECT_EQ(app.windows.front()->editor.document.text, "");
        EXPECT_FALSE(app.windows.front()->editor.path.has_value());
    }
    fs::path good = write("gut.txt", "gut\n");
    app.open_path(*app.windows.front(), good);
    run_until_idle(*frame, app);
    EXPECT_EQ(app.windows.front()->editor.document.text, "gut\n");
    EXPECT_EQ(app.windows.front()->editor.path, good);
}

// Keys and typed text for a window, as SDL delivers them.
void press(gui::Frame& frame, gui::ViewportId id, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    for (bool pressed : {true, false}) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame.sdl_window_id(id);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
}

void type(gui::Frame& frame, gui::ViewportId id, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = frame.sdl_window_id(id);
    std::strncpy(e.text.text, text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A finished task that brought no new document (a save, a save under another name, a
// cancelled open, a failed save) leaves the caret, the selection and the view where
// they were: what is typed next continues at the caret. An opened file starts at its
// beginning.
TEST_F(EditorAppTest, TheCaretStaysWhereItWasAfterATaskThatBroughtNoNewDocument) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    gui::TextSystem text(std::make_unique<gui::testing::FakeFonts>());
    EditorApp app(*frame, &text, dialogs_);
    std::string lines = "Anfang\n";
    for (int i = 0; i < 200; ++i) lines += "Zeile " + std::to_string(i) + "\n";
    lines += "Ende\n";
    fs::path file = write("text.txt", lines);
    app.open_path(*app.windows.front(), file);
    run_until_idle(*frame, app);
    EditorWindow& window = *app.windows.front();
    ASSERT_EQ(window.editor.document.text, lines);
    press(*frame, window.viewport, SDLK_END, KMOD_LCTRL);
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.text_area.has_value());
    const std::size_t end = window.editor.document.styles.size();
    ASSERT_EQ(window.text_area->range, gui::CursorRange::caret(end));

    // Runs frames until the window's task has ended (its file job may still be starting).
    auto settle = [&] {
        for (int i = 0; i < 50; ++i) {
            run_until_idle(*frame, app);
            if (!window.task || !dialogs_->paths.empty() || !dialogs_->unsaved.empty()) return;
        }
    };
    fs::path gone = folder_ / "weg" / "text.txt";
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Save",
         [&] {
             queue(app, file_action(FileAction::Save{}));
             run_until_idle(*frame, app);
             ASSERT_TRUE(window.save_dialog.has_value());
             press(*frame, window.viewport, SDLK_RETURN);
             settle();
         }},
        {"Save As",
         [&] {
             queue(app, file_action(FileAction::SaveAs{}));
             run_until_idle(*frame, app);
             press(*frame, window.viewport, SDLK_RETURN);
             run_until_idle(*frame, app);
             ASSERT_EQ(dialogs_->paths.size(), 1u);
             dialogs_->paths.front().send(folder_ / "kopie.txt");
             dialogs_->paths.pop_front();
             settle();
             EXPECT_EQ(window.editor.path, folder_ / "kopie.txt");
         }},
        {"cancelled Open",
         [&] {
             queue(app, file_action(FileAction::Open{}));
             run_until_idle(*frame, app);
             ASSERT_EQ(dialogs_->paths.size(), 1u);
             dialogs_->paths.front().send(std::nullopt);
             dialogs_->paths.pop_front();
             run_until_idle(*frame, app);
         }},
        {"failed save",
         [&] {
             window.editor.path = gone;  // its folder does not exist
             queue(app, file_action(FileAction::Save{}));
             run_until_idle(*frame, app);
             press(*frame, window.viewport, SDLK_RETURN);
             settle();
             ASSERT_EQ(dialogs_->asked.size(), 1u);
             EXPECT_NE(dialogs_->asked.front().find("gespeichert"), std::string::npos) << dialogs_->asked.front();
         }},
    };
    std::string expected = lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_->asked.clear();
        type(*frame, window.viewport, "1");
        run_until_idle(*frame, app);
        expected += "1";
        ASSERT_EQ(window.editor.document.text, expected);
        const float scroll_anchor = window.text_area->anchor_offset;
        const std::size_t anchor = window.text_area->anchor.index;
        c.run();
        ASSERT_FALSE(window.task.has_value());
        EXPECT_EQ(window.text_area->range, gui::CursorRange::caret(window.editor.document.styles.size()));
        EXPECT_EQ(window.text_area->anchor.index, anchor) << "the view moved";
        EXPECT_EQ(window.text_area->anchor_offset, scroll_anchor) << "the view moved";
        type(*frame, window.viewport, "2");
        run_until_idle(*frame, app);
        expected += "2";
        EXPECT_EQ(window.editor.document.text, expected) << "typing after the task lands at the caret";
    }
    std::ifstream saved(folder_ / "kopie.txt", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, lines + "121") << "Save As wrote what was typed before it";

    // Opening a file brings a new document: its caret starts at the beginning.
    app.open_path(window, file);
    settle();
    dialogs_->asked.clear();
    if (!dialogs_->unsaved.empty()) {
        dialogs_->unsaved.front().send(UnsavedAnswer::Discard);
        dialogs_->unsaved.pop_front();
        settle();
    }
    ASSERT_EQ(window.editor.document.text, lines + "1") << "as the first save wrote it";
    EXPECT_EQ(window.text_area->range, gui::CursorRange::caret(0));
}

// Two files from the command line that cannot be read: the second open waits until the
// first one's message is answered, so the two messages are never shown at once.
TEST_F(EditorAppTest, OpensOfTwoWindowsShowTheirMessagesOneAfterTheOther) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    dialogs_->hold_errors = true;
    fs::path missing = folder_ / "fehlt.txt";
    fs::path latin1 = write("latin1.txt", "B\xE4r");
    app.open_path(*app.windows.front(), missing);
    app.open_path(app.add_window(), latin1);
    for (int i = 0; i < 20 && dialogs_->errors.empty(); ++i) run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->errors.size(), 1u);
    for (int i = 0; i < 5; ++i) run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->asked.size(), 1u) << "a second message while the first is shown";
    EXPECT_NE(dialogs_->asked[0].find("fehlt.txt"), std::string::npos);
    EXPECT_FALSE(app.windows[1]->task.has_value()) << "the second open started before the first ended";

    dialogs_->errors.front().send(true);
    dialogs_->errors.pop_front();
    for (int i = 0; i < 20 && dialogs_->errors.empty(); ++i) run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->asked.size(), 2u);
    EXPECT_NE(dialogs_->asked[1].find("latin1.txt"), std::string::npos);
    dialogs_->errors.front().send(true);
    dialogs_->errors.pop_front();
    run_until_idle(*frame, app);
    EXPECT_FALSE(app.windows[1]->task.has_value());
}

// The status bar: the column of the caret, the status message of the last file
// operation, and "Ungespeicherte Änderungen" while the document differs from the file.
TEST_F(EditorAppTest, TheStatusBarShowsTheColumnTheMessageAndUnsavedChanges) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    app.layout.show_column_numbers = true;
    fs::path file = write("status.txt", "abc\n");
    app.open_path(*app.windows.front(), file);
    run_until_idle(*frame, app);
    frame->run_frame(app);
    std::string text = shown(*frame, gui::ROOT_VIEWPORT);
    EXPECT_NE(text.find("Datei geöffnet: " + file.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Spalte 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Ungespeicherte"), std::string::npos) << text;

    EditorWindow& window = *app.windows.front();
    push(window.editor.document, "x", 0);
    frame->run_frame(app);
    text = shown(*frame, gui::ROOT_VIEWPORT);
    EXPECT_NE(text.find("Ungespeicherte Änderungen"), std::string::npos) << text;
    EXPECT_EQ(text.find("Datei geöffnet"), std::string::npos) << "the message gives way to the marker\n" << text;
}

// The save modal through the real windows: closing a modified secondary window opens
// it there with the format preset from the emphasis (HTML for bold text), the question
// and "Verwerfen"; "Sichern" in the main window opens it with the heading "Dokument
// speichern" and no "Verwerfen". Both show the four format labels.
TEST_F(EditorAppTest, TheSaveModalShowsItsHeadingFormatsAndPresetInItsWindow) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    push(other.editor.document, "fett", BOLD);
    push(app.windows[0]->editor.document, "schlicht", 0);
    run_until_idle(*frame, app);
    request_close(*frame, other_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 2u) << "a modified window does not close unasked";
    ASSERT_TRUE(app.windows[1]->save_dialog.has_value());
    EXPECT_EQ(*app.windows[1]->save_dialog, (SaveDialog{.save_as = false, .close = true, .format = Format::Html}));
    EXPECT_FALSE(app.windows[0]->save_dialog.has_value());
    const std::vector<std::string> formats = {"Dateiformat", "Klartext (.txt)", "HTML (.html)", "LaTeX (.tex)",
                                              "Word (.docx)"};
    auto expect_lines = [&](gui::ViewportId id, std::vector<std::string> lines, const char* absent) {
        frame->run_frame(app);
        std::string text = shown(*frame, id);
        for (const std::string& line : lines)
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " missing in\n" << text;
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    };
    std::vector<std::string> closing = {"Ungespeicherte Änderungen",
                                        "Möchtest du das Dokument vor dem Beenden speichern?"};
    closing.insert(closing.end(), formats.begin(), formats.end());
    closing.push_back("Speichern    Verwerfen    Abbrechen");
    expect_lines(other_id, closing, "Dokument speichern");
    expect_lines(gui::ROOT_VIEWPORT, {}, "Dateiformat");

    // With the other window's modal gone, "Sichern" in the main window opens it there.
    app.windows[1]->save_dialog.reset();
    frame->focus(gui::ROOT_VIEWPORT);
    run_until_idle(*frame, app);
    queue(app, file_action(FileAction::Save{}));
    run_until_idle(*frame, app);
    ASSERT_TRUE(app.windows[0]->save_dialog.has_value());
    EXPECT_EQ(*app.windows[0]->save_dialog, (SaveDialog{.save_as = false, .close = false, .format = Format::PlainText}));
    std::vector<std::string> saving = {"Dokument speichern"};
    saving.insert(saving.end(), formats.begin(), formats.end());
    saving.push_back("Speichern    Abbrechen");
    expect_lines(gui::ROOT_VIEWPORT, saving, "Verwerfen");
}

// Closing a modified secondary window and clicking "Verwerfen" in its save modal closes
// that window at once: nothing is written or asked, the main window keeps its text.
TEST_F(EditorAppTest, VerwerfenInTheSaveModalClosesTheSecondaryWindow) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    push(other.editor.document, "getippt", 0);
    push(app.windows[0]->editor.document, "bleibt", 0);
    run_until_idle(*frame, app);
    request_close(*frame, other_id);
    run_until_idle(*frame, app);
    ASSERT_TRUE(app.windows[1]->save_dialog.has_value());
    frame->run_frame(app);
    std::optional<ImVec2> discard = drawn_at(*frame, other_id, "Verwerfen");
    ASSERT_TRUE(discard) << shown(*frame, other_id);
    click(*frame, other_id, *discard);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_FALSE(frame->viewport_exists(other_id));
    EXPECT_TRUE(dialogs_->asked.empty()) << "a discarded document asks nothing more";
    EXPECT_EQ(app.windows[0]->editor.document.text, "bleibt");
    EXPECT_FALSE(app.windows[0]->save_dialog.has_value());
}

// A menu that opens closes the window's layout dialog, its palette and its search
// dialog; the document stays as it was.
TEST_F(EditorAppTest, AMenuThatOpensClosesTheLayoutDialogThePaletteAndTheSearchDialog) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    push(window.editor.document, "Haus", 0);
    run_until_idle(*frame, app);
    struct Case {
        const char* name;
        MenuAction open;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        {"layout dialog", MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::Dialog, LayoutDialog::Alignment}}},
         [&] { return window.layout_dialog.has_value(); }},
        {"palette", MenuAction{MenuAction::PinCharacters{4}},
         [&] { return window.palette.has_value() && frame->viewport_exists(PALETTE_VIEWPORT); }},
        {"search dialog", MenuAction{MenuAction::OpenSearchDialog{}}, [&] { return window.search.has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue(app, c.open);
        run_until_idle(*frame, app);
        ASSERT_TRUE(c.shown());
        queue(app, MenuAction{MenuAction::MenuWillOpen{}});
        run_until_idle(*frame, app);
        EXPECT_FALSE(window.layout_dialog.has_value());
        EXPECT_FALSE(window.palette.has_value());
        EXPECT_FALSE(window.search.has_value());
        EXPECT_FALSE(frame->viewport_exists(PALETTE_VIEWPORT));
        EXPECT_EQ(window.editor.document.text, "Haus");
    }
}

// "Suche/ersetze" while the dialog is open keeps it as it is (what was typed, its
// result); any other command closes it.
TEST_F(EditorAppTest, TheSearchDialogOpensOnceAndOtherCommandsCloseIt) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    push(window.editor.document, "Haus Maus Haus", 0);
    run_until_idle(*frame, app);
    const MenuAction search{MenuAction::OpenSearchDialog{}};
    queue(app, search);
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.search.has_value());
    // The query field takes the keyboard a few frames after the dialog appears.
    auto query_has_keyboard = [&] {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(window.viewport));
        ImGuiContext& g = *frame->imgui_context(window.viewport);
        ImGuiWindow* dialog = nullptr;
        for (ImGuiWindow* w : g.Windows) {
            if (std::string(w->Name) == std::string("Suche/ersetze###Suche/ersetze") + suffix) dialog = w;
        }
        return dialog && g.ActiveId == ImHashStr((std::string("##search-query") + suffix).c_str(), 0, dialog->ID);
    };
    for (int i = 0; i < 100 && !query_has_keyboard(); ++i) frame->run_frame(app);
    ASSERT_TRUE(query_has_keyboard());
    type(*frame, window.viewport, "Haus");
    run_until_idle(*frame, app);
    ASSERT_EQ(window.search->query, "Haus");
    queue(app, search);
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.search.has_value());
    EXPECT_EQ(window.search->query, "Haus") << "opened afresh";
    ASSERT_TRUE(window.search->result);
    EXPECT_EQ(window.search->result->size(), 2u);

    struct Case {
        const char* name;
        MenuAction action;
    };
    const Case cases[] = {
        {"Fett", MenuAction{MenuAction::Mark{BOLD}}},
        {"Großbuchstaben", MenuAction{MenuAction::ChangeCase{true}}},
        {"Zeilenzahlen", toggle(3)},
        {"Unsichtbare Zeichen ein-/ausblenden",
         MenuAction{MenuAction::Characters{CharacterCommand{CharacterCommand::ToggleInvisible}}}},
        {"a palette character", MenuAction{MenuAction::InsertCharacter{U'\u03B1'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue(app, search);
        run_until_idle(*frame, app);
        ASSERT_TRUE(window.search.has_value());
        queue(app, c.action);
        run_until_idle(*frame, app);
        EXPECT_FALSE(window.search.has_value());
    }
}

// "Drucken…" names the print after the file, or "Unbenannt" without one, and hands
// over the document.
TEST_F(EditorAppTest, APrintIsNamedAfterItsFileOrUnbenannt) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    std::vector<PrintRequest> printed;
    app.menu().print_runner = [&](PrintRequest request) -> std::unique_ptr<PrintInProgress> {
        printed.push_back(std::move(request));
        return nullptr;  // ended at once: the next print may start
    };
    push(window.editor.document, "Text", BOLD);
    struct Case {
        const char* name;
        std::optional<fs::path> path;
        std::string title;
    };
    const Case cases[] = {
        {"untitled", std::nullopt, "Unbenannt"},
        {"file", folder_ / "brief.html", "brief.html"},
        {"name that is not UTF-8", folder_ / "B\xE4r.txt", "B\uFFFDr.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        window.editor.path = c.path;
        queue(app, file_action(FileAction::Print{}));
        run_until_idle(*frame, app);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0].title, c.title);
        EXPECT_EQ(printed[0].document, window.editor.document);
        EXPECT_EQ(printed[0].viewport, window.viewport);
    }
}

// "Unsichtbare Zeichen ein-/ausblenden" switches the shared setting and leaves the text
// alone; "Unsichtbare Zeichen entfernen" removes them as one undo step and keeps the
// caret between the same visible characters.
TEST_F(EditorAppTest, TheInvisibleCharacterCommands) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    const std::string text = "ab\u200Bc\u200Bd";
    app.open_path(window, write("unsichtbar.txt", text));
    run_until_idle(*frame, app);
    ASSERT_EQ(window.editor.document.text, text);
    window.cursor_request = 6;  // after "c"
    frame->request_redraw();
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.text_area.has_value());
    ASSERT_EQ(window.text_area->range, gui::CursorRange::caret(4));

    const MenuAction toggle_invisible{MenuAction::Characters{CharacterCommand{CharacterCommand::ToggleInvisible}}};
    const bool shown = app.layout.show_invisible;
    for (bool expected : {!shown, shown}) {
        queue(app, toggle_invisible);
        run_until_idle(*frame, app);
        EXPECT_EQ(app.layout.show_invisible, expected);
        EXPECT_EQ(window.editor.document.text, text);
        EXPECT_FALSE(window.modified());
    }

    const MenuAction remove{MenuAction::Characters{CharacterCommand{CharacterCommand::RemoveInvisible}}};
    queue(app, remove);
    run_until_idle(*frame, app);
    EXPECT_EQ(window.editor.document.text, "abcd");
    EXPECT_EQ(window.text_area->range, gui::CursorRange::caret(3));
    EXPECT_TRUE(window.modified());
    EXPECT_EQ(window.editor.undo.size(), 1u);
    queue(app, remove);  // nothing left to remove: no second step
    run_until_idle(*frame, app);
    EXPECT_EQ(window.editor.undo.size(), 1u);
    press(*frame, window.viewport, SDLK_z, KMOD_LCTRL);
    run_until_idle(*frame, app);
    EXPECT_EQ(window.editor.document.text, text);
}

// The paths chosen while a save-all or a quit batch runs go to the front of the recent
// files, the last one first; a document saved to its own file adds nothing.
TEST_F(EditorAppTest, PathsChosenInASaveAllOrQuitBatchAreRecorded) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    fs::path a = write("a.txt", "A\n");
    app.open_path(*app.windows.front(), a);
    run_until_idle(*frame, app);
    push(app.windows[0]->editor.document, "!", 0);
    push(app.add_window().editor.document, "zwei", 0);
    push(app.add_window().editor.document, "drei", 0);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.recent_files, std::vector<fs::path>{a});

    queue(app, file_action(FileAction::SaveAll{}));
    run_until_idle(*frame, app);
    answer_path(folder_ / "zwei.txt");
    run_until_idle(*frame, app);
    answer_path(folder_ / "drei.txt");
    run_until_idle(*frame, app);
    ASSERT_FALSE(app.batch.has_value());
    EXPECT_EQ(app.windows[1]->editor.path, folder_ / "zwei.txt");
    EXPECT_EQ(app.recent_files, (std::vector<fs::path>{folder_ / "drei.txt", folder_ / "zwei.txt", a}));

    push(app.add_window().editor.document, "vier", 0);
    run_until_idle(*frame, app);
    queue(app, MenuAction{MenuAction::Quit{}});
    run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->unsaved.size(), 1u);
    dialogs_->unsaved.front().send(UnsavedAnswer::Save);
    dialogs_->unsaved.pop_front();
    run_until_idle(*frame, app);
    answer_path(folder_ / "vier.txt");
    run_until_idle(*frame, app);
    EXPECT_TRUE(app.closing);
    EXPECT_EQ(app.recent_files, (std::vector<fs::path>{folder_ / "vier.txt", folder_ / "drei.txt",
                                                       folder_ / "zwei.txt", a}));
}

TEST_F(EditorAppTest, ARecentFileAlreadyOpenOnlyRaisesItsWindow) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    fs::path a = write("a.txt", "A\n");
    fs::path b = write("b.txt", "B\n");
    app.open_path(*app.windows.front(), a);
    run_until_idle(*frame, app);
    app.open_path(app.add_window(), b);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.recent_files, (std::vector<fs::path>{b, a}));
    frame->focus(app.windows[1]->viewport);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.focused, app.windows[1]->viewport);

    queue(app, file_action(FileAction::OpenRecent{1}));  // a.txt, open in the main window
    run_until_idle(*frame, app);
    EXPECT_EQ(app.windows.size(), 2u) << "no new window";
    EXPECT_EQ(app.focused, gui::ROOT_VIEWPORT);
    EXPECT_EQ(app.recent_files, (std::vector<fs::path>{a, b})) << "moved to the front";

    // Not open: an untouched untitled focused window takes it, else a new window opens.
    fs::path c = write("c.txt", "C\n");
    fs::path d = write("d.txt", "D\n");
    app.record_recent(d);
    app.record_recent(c);
    EditorWindow& empty = app.add_window();
    gui::ViewportId empty_id = empty.viewport;
    run_until_idle(*frame, app);
    frame->focus(empty_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.focused, empty_id);
    queue(app, file_action(FileAction::OpenRecent{0}));  // c.txt
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 3u);
    EXPECT_EQ(app.find_window(empty_id)->editor.path, c);
    queue(app, file_action(FileAction::OpenRecent{1}));  // d.txt
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 4u);
    EXPECT_EQ(app.windows[3]->editor.path, d);
    queue(app, file_action(FileAction::OpenRecent{99}));
    run_until_idle(*frame, app);
    EXPECT_EQ(app.windows.size(), 4u) << "an index outside the list is ignored";
}

void middle_click(gui::Frame& frame, gui::ViewportId id, int x, int y) {
    for (bool pressed : {true, false}) {
        SDL_Event e{};
        e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = frame.sdl_window_id(id);
        e.button.button = SDL_BUTTON_MIDDLE;
        e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
}

// X's PRIMARY selection follows the selections: the window where text was selected
// last offers it, a middle click pastes it, and a window whose selection goes (or that
// closes) gives it up.
TEST_F(EditorAppTest, TheLastSelectionIsOfferedAsPrimaryAndAMiddleClickPastesIt) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    gui::TextSystem text(std::make_unique<gui::testing::FakeFonts>());
    EditorApp app(*frame, &text, dialogs_);
    EditorWindow& other = app.add_window();
    const gui::ViewportId other_id = other.viewport;
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->selection_owner(), std::nullopt);

    frame->focus(gui::ROOT_VIEWPORT);
    type(*frame, gui::ROOT_VIEWPORT, "eins zwei");
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->selection_owner(), std::nullopt) << "typing selects nothing";
    press(*frame, gui::ROOT_VIEWPORT, SDLK_a, KMOD_LCTRL);
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->selection_owner(), gui::ROOT_VIEWPORT);

    frame->focus(other_id);
    type(*frame, other_id, "drei");
    press(*frame, other_id, SDLK_LEFT, KMOD_LSHIFT);
    press(*frame, other_id, SDLK_LEFT, KMOD_LSHIFT);
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->selection_owner(), other_id) << "the newer selection";

    // Far below the one line of text: at its end.
    middle_click(*frame, gui::ROOT_VIEWPORT, 300, 250);
    run_until_idle(*frame, app);
    EXPECT_EQ(app.windows.front()->editor.document.text, "eins zweiei");
    EXPECT_EQ(frame->selection_owner(), other_id) << "the paste collapsed the main window's selection only";

    press(*frame, other_id, SDLK_RIGHT, KMOD_NONE);
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->selection_owner(), std::nullopt) << "the selection went, and PRIMARY with it";

    press(*frame, other_id, SDLK_LEFT, KMOD_LSHIFT);
    run_until_idle(*frame, app);
    ASSERT_EQ(frame->selection_owner(), other_id);
    app.windows[1]->closed = true;  // as after "Schließen" of an unmodified document
    frame->request_redraw();
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_EQ(frame->selection_owner(), std::nullopt) << "a closed window offers nothing";
}

TEST_F(EditorAppTest, WhileAWindowIsBusyOtherWindowsAreBlocked) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    push(other.editor.document, "getippt", 0);
    run_until_idle(*frame, app);

    // The main window starts "Öffnen…": its open dialog stays unanswered.
    frame->focus(gui::ROOT_VIEWPORT);
    run_until_idle(*frame, app);
    queue(app, file_action(FileAction::Open{}));
    run_until_idle(*frame, app);
    ASSERT_TRUE(app.windows[0]->task.has_value());
    ASSERT_EQ(dialogs_->asked, std::vector<std::string>{"Dokument öffnen"});

    // A close request of the other window is cancelled and forgotten.
    request_close(*frame, other_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_FALSE(app.windows[1]->save_dialog.has_value());
    EXPECT_TRUE(frame->viewport_exists(other_id));

    // A command for the other window is dropped, not queued.
    frame->focus(other_id);
    run_until_idle(*frame, app);
    queue(app, file_action(FileAction::Save{}));
    queue(app, file_action(FileAction::NewTab{}));
    queue(app, MenuAction{MenuAction::Quit{}});
    run_until_idle(*frame, app);
    EXPECT_FALSE(app.windows[1]->save_dialog.has_value());
    EXPECT_EQ(app.windows.size(), 2u);
    EXPECT_FALSE(app.batch.has_value());

    // The open dialog is cancelled: the task ends and nothing was carried out later.
    dialogs_->paths.front().send(std::nullopt);
    run_until_idle(*frame, app);
    EXPECT_FALSE(app.windows[0]->task.has_value());
    EXPECT_FALSE(app.windows[1]->save_dialog.has_value());
    EXPECT_EQ(app.windows[1]->editor.document.text, "getippt");
}

// What is typed in the frame in which a dialog's answer arrives, or while the save
// chosen in a modal is still being written, lands in the document after it; keys typed
// into an open modal do not.
TEST_F(EditorAppTest, KeysTypedAsADialogClosesAreNotLost) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    gui::TextSystem text(std::make_unique<gui::testing::FakeFonts>());
    EditorApp app(*frame, &text, dialogs_);
    EditorWindow& window = *app.windows.front();
    const gui::ViewportId id = window.viewport;
    window.editor.path = folder_ / "text.txt";
    run_until_idle(*frame, app);

    // Runs frames until the window's task has ended (its file job may still be starting).
    auto settle = [&] {
        for (int i = 0; i < 50; ++i) {
            run_until_idle(*frame, app);
            if (!window.task && !app.batch) return;
        }
    };
    struct Case {
        const char* name;
        std::function<void()> open;    // opens the dialog, which then waits for the answer
        std::function<void()> answer;  // answers it; "x" is queued right behind the answer
        std::string typed_before;      // what reaches the document before the "x"
    };
    const Case cases[] = {
        {"cancelled open dialog", [&] { queue(app, file_action(FileAction::Open{})); },
         [&] { answer_path(std::nullopt); }, ""},
        {"save modal, Escape", [&] { queue(app, file_action(FileAction::Save{})); },
         [&] { press(*frame, id, SDLK_ESCAPE); }, ""},
        // The save is written on its own thread for some frames after Enter.
        {"save modal, Enter", [&] { queue(app, file_action(FileAction::Save{})); },
         [&] { press(*frame, id, SDLK_RETURN); }, ""},
        {"quit question, Abbrechen", [&] { queue(app, MenuAction{MenuAction::Quit{}}); },
         [&] {
             ASSERT_FALSE(dialogs_->unsaved.empty());
             dialogs_->unsaved.front().send(UnsavedAnswer::Cancel);
             dialogs_->unsaved.pop_front();
         },
         ""},
        {"layout dialog, Escape",
         [&] { queue(app, MenuAction{MenuAction::SetLayout{LayoutCommand{LayoutCommand::Dialog, LayoutDialog::Alignment}}}); },
         [&] { press(*frame, id, SDLK_ESCAPE); }, ""},
        // Its query field has the keys until Escape closes the dialog.
        {"search dialog, Escape in its field",
         [&] {
             queue(app, MenuAction{MenuAction::OpenSearchDialog{}});
             for (int i = 0; i < 100 && (!window.text_area || window.text_area->focused); ++i) frame->run_frame(app);
             ASSERT_FALSE(window.text_area->focused) << "the query field never took the keys";
         },
         [&] { press(*frame, id, SDLK_ESCAPE); }, ""},
        // Text typed while the modal is open goes to the modal, which ignores it.
        {"typed into the save modal", [&] { queue(app, file_action(FileAction::Save{})); },
         [&] {
             type(*frame, id, "q");
             press(*frame, id, SDLK_ESCAPE);
         },
         ""},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(*frame, id, "a");  // modified, so that saving and quitting ask
        run_until_idle(*frame, app);
        expected += "a";
        ASSERT_EQ(window.editor.document.text, expected);
        c.open();
        run_until_idle(*frame, app);
        ASSERT_TRUE(window.task || window.save_dialog || app.batch || window.layout_dialog || window.search)
            << "no dialog is waiting";
        c.answer();
        type(*frame, id, "x");
        settle();
        expected += c.typed_before + "x";
        EXPECT_EQ(window.editor.document.text, expected);
        EXPECT_FALSE(window.layout_dialog || window.search || window.save_dialog) << "the dialog stayed open";
        expected = window.editor.document.text;
    }
    EXPECT_FALSE(frame->quitting());
}

// With the spelling check on, a typed letter is drawn in one frame: the word being typed
// is never marked, not even in the frame of the keystroke, before its undo step exists
// (it would flash red and draw a second frame).
TEST_F(EditorAppTest, ATypedLetterIsDrawnOnceWithTheSpellingCheckOn) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary()) GTEST_SKIP() << spelling.problem();
    ASSERT_TRUE(spelling.checking());
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    const gui::ViewportId id = app.windows.front()->viewport;
    run_until_idle(*frame, app);
    for (const char* letter : {"H", "a", "u", "s", "s", "x", "q"}) {
        SCOPED_TRACE(letter);
        const std::uint64_t before = frame->presented_frames(id);
        type(*frame, id, letter);
        run_until_idle(*frame, app);
        EXPECT_EQ(frame->presented_frames(id) - before, 1u);
    }
    EXPECT_EQ(app.windows.front()->editor.document.text, "Haussxq");
}

// The keyboard's ways to the suggestions of the word at the caret: Shift+F10 and the
// context-menu key (X's Menu keysym arrives as SDL's Application key, some keyboards send
// Menu). Each opens the menu of the marked word the caret stands in; Escape closes it.
TEST_F(EditorAppTest, TheContextMenuKeyOpensTheSuggestionsOfTheWordAtTheCaret) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary() || spelling.language().rfind("de", 0) != 0) GTEST_SKIP() << "no German dictionary";
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    const gui::ViewportId id = window.viewport;
    app.open_path(window, write("fehler.txt", "Ein Fehlerr hier.\n"));
    run_until_idle(*frame, app);
    struct Case {
        const char* name;
        SDL_Keycode key;
        Uint16 mod;
    };
    const Case cases[] = {
        {"Shift+F10", SDLK_F10, KMOD_LSHIFT},
        {"Application (X's Menu)", SDLK_APPLICATION, KMOD_NONE},
        {"Menu", SDLK_MENU, KMOD_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.cursor_request = 7;  // inside "Fehlerr"
        frame->request_redraw();
        run_until_idle(*frame, app);
        ASSERT_FALSE(window.spelling.menu.has_value());
        press(*frame, id, c.key, c.mod);
        run_until_idle(*frame, app);
        ASSERT_TRUE(window.spelling.menu.has_value());
        EXPECT_EQ(window.spelling.menu->word, "Fehlerr");
        const auto& suggestions = window.spelling.menu->suggestions;
        EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "Fehler"), suggestions.end());
        EXPECT_NE(shown(*frame, id).find("Ignorieren"), std::string::npos) << shown(*frame, id);
        press(*frame, id, SDLK_ESCAPE);
        run_until_idle(*frame, app);
        EXPECT_FALSE(window.spelling.menu.has_value());
        EXPECT_EQ(window.editor.document.text, "Ein Fehlerr hier.\n");
    }
    // Opened from the keyboard, the menu is worked from it too: Down and Up move through
    // the entries (typing does not reach the text meanwhile), Enter takes the
    // highlighted suggestion as one undo step.
    press(*frame, id, SDLK_APPLICATION);
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.spelling.menu.has_value());
    const std::vector<std::string> suggestions = window.spelling.menu->suggestions;
    ASSERT_GE(suggestions.size(), 2u);
    for (SDL_Keycode key : {SDLK_DOWN, SDLK_DOWN, SDLK_UP}) {
        press(*frame, id, key);
        run_until_idle(*frame, app);
    }
    type(*frame, id, "x");
    run_until_idle(*frame, app);
    ASSERT_TRUE(window.spelling.menu.has_value());
    EXPECT_EQ(window.spelling.menu->highlighted, 1u);
    press(*frame, id, SDLK_RETURN);
    run_until_idle(*frame, app);
    EXPECT_FALSE(window.spelling.menu.has_value());
    EXPECT_EQ(window.editor.document.text, "Ein " + suggestions[1] + " hier.\n");
    EXPECT_EQ(window.editor.undo.size(), 1u);
}

// The words of `text` at character ranges (the window's marks, F7's selection).
std::vector<std::string> words_at(const std::string& text,
                                  const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    std::vector<std::size_t> starts;  // byte offset of every character
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::vector<std::string> out;
    for (auto [first, last] : ranges) out.push_back(text.substr(starts.at(first), starts.at(last) - starts.at(first)));
    return out;
}

// LaTeX sources are checked in the window a line at a time, yet math and the skipped
// environments that span lines are left alone as in the whole source: the marks on the
// screen and F7's way from word to word show the same misspelled prose.
TEST_F(EditorAppTest, MathOverSeveralLinesOfALatexSourceIsNotChecked) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary() || spelling.language().rfind("de", 0) != 0) GTEST_SKIP() << "no German dictionary";
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> marked;
    };
    const Case cases[] = {
        {"\\[ \\]", "Ein Fehlerr.\n\\[\n  \\text{Hauss} = 1\n\\]\nNoch ein Wortt.\n", {"Fehlerr", "Wortt"}},
        {"$$", "Vorr $$\nHauss\n$$ Nachh\n", {"Vorr", "Nachh"}},
        {"equation", "\\begin{equation}\n\\text{Hauss}\n\\end{equation}\nDas Hauss.\n", {"Hauss"}},
        {"align*", "\\begin{align*}\n  a &= \\text{Wortt} \\\\\n  b &= c\n\\end{align*}\nTextt\n", {"Textt"}},
        {"inline $ over a line end", "Sei $a +\nHauss$ und Fehlerr\n", {"Fehlerr"}},
        {"verbatim with a blank line", "\\begin{verbatim}\nHauss\n\nWortt\n\\end{verbatim}\nFehlerr\n", {"Fehlerr"}},
        {"the same lines as plain text", "", {}},
    };
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    const gui::ViewportId id = window.viewport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.source.empty()) {
            // Read as plain text the math is prose: the control for the cases above.
            app.open_path(window, write("mathe.txt", "\\[\nHauss\n\\]\n"));
            run_until_idle(*frame, app);
            EXPECT_EQ(words_at(window.editor.document.text.str(), window.spelling.shown), std::vector<std::string>{"Hauss"});
            continue;
        }
        app.open_path(window, write("mathe.tex", c.source));
        run_until_idle(*frame, app);
        ASSERT_EQ(window.editor.document.text, c.source);
        EXPECT_EQ(words_at(c.source, window.spelling.shown), c.marked);
        // F7 from the start, word after word.
        std::vector<std::pair<std::size_t, std::size_t>> selected;
        for (std::size_t i = 0; i <= c.marked.size(); ++i) {
            press(*frame, id, SDLK_F7);
            run_until_idle(*frame, app);
            if (window.editor.status == "Kein weiterer Rechtschreibfehler.") break;
            auto [a, b] = std::minmax(window.text_area->range.primary.index, window.text_area->range.secondary.index);
            selected.emplace_back(a, b);
            window.cursor_request.reset();
        }
        EXPECT_EQ(words_at(c.source, selected), c.marked);
        EXPECT_EQ(window.editor.status, "Kein weiterer Rechtschreibfehler.");
    }
}

// F7 in a big document looks for the next misspelled word over as many frames as it
// takes, so the window goes on drawing and taking keys meanwhile; typing ends the hunt.
// Left alone, the hunt selects the word at the end.
TEST_F(EditorAppTest, F7InABigDocumentLooksOverSeveralFramesAndTypingGoesOn) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary() || spelling.language().rfind("de", 0) != 0) GTEST_SKIP() << "no German dictionary";
    std::string text;
    while (text.size() < 4'000'000) text += "Das Haus steht am Ende der Straße, und die Tür ist offen.\n";
    text += "Zuletzt ein Fehlerr.\n";
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& window = *app.windows.front();
    const gui::ViewportId id = window.viewport;
    app.open_path(window, write("gross.txt", text));
    run_until_idle(*frame, app);
    ASSERT_EQ(window.editor.document.text.size(), text.size());

    press(*frame, id, SDLK_F7);
    frame->step(app, 100ms);
    frame->step(app, 100ms);
    ASSERT_TRUE(window.spelling.hunt.has_value()) << "the whole document was checked in one frame";
    EXPECT_EQ(window.editor.status, "Suche den nächsten Rechtschreibfehler …");
    type(*frame, id, "x");
    frame->step(app, 100ms);
    EXPECT_EQ(window.editor.document.text.substr(0, 4), "xDas");
    EXPECT_FALSE(window.spelling.hunt.has_value());
    run_until_idle(*frame, app);
    EXPECT_TRUE(window.text_area->range.empty());
    EXPECT_EQ(window.editor.status, "");

    // Switching the check off ends it as well (and with it the frames it asks for).
    press(*frame, id, SDLK_F7);
    frame->step(app, 100ms);
    ASSERT_TRUE(window.spelling.hunt.has_value());
    spelling.set_checking(false);
    run_until_idle(*frame, app);
    spelling.set_checking(true);
    EXPECT_FALSE(window.spelling.hunt.has_value());
    EXPECT_EQ(window.editor.status, "");

    press(*frame, id, SDLK_F7);
    run_until_idle(*frame, app);
    EXPECT_FALSE(window.spelling.hunt.has_value());
    const std::size_t chars = window.editor.document.styles.size();
    auto [a, b] = std::minmax(window.text_area->range.primary.index, window.text_area->range.secondary.index);
    EXPECT_EQ(a, chars - 9);  // "Fehlerr.\n"
    EXPECT_EQ(b, chars - 2);
    EXPECT_EQ(window.editor.status, "");
}

TEST_F(EditorAppTest, QuittingWithNothingModifiedEndsWithoutAQuestion) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    app.add_window();
    app.add_window();
    run_until_idle(*frame, app);
    queue(app, MenuAction{MenuAction::Quit{}});
    for (int i = 0; i < 20 && !frame->quitting(); ++i) frame->step(app, 10ms);
    EXPECT_TRUE(frame->quitting());
    EXPECT_TRUE(app.closing);
    EXPECT_TRUE(dialogs_->asked.empty());
}

TEST_F(EditorAppTest, ClosingTheMainWindowAsksAboutEveryModifiedDocument) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& other = app.add_window();
    push(other.editor.document, "getippt", 0);
    run_until_idle(*frame, app);
    request_close(*frame, gui::ROOT_VIEWPORT);
    run_until_idle(*frame, app);
    EXPECT_FALSE(frame->quitting()) << "the other window's changes are asked about first";
    ASSERT_EQ(dialogs_->asked, std::vector<std::string>{"Ungespeicherte Änderungen"});
    dialogs_->unsaved.front().send(UnsavedAnswer::Cancel);
    run_until_idle(*frame, app);
    EXPECT_FALSE(frame->quitting());
    EXPECT_FALSE(app.closing);
    EXPECT_EQ(app.windows[1]->editor.document.text, "getippt");
}

// Ctrl+W closes the window it is pressed in as the window's close button does: an
// unmodified window goes at once, a modified one asks in its save modal first, and the
// main window's close asks about every modified document before the program ends.
TEST_F(EditorAppTest, CtrlWClosesTheWindowAsItsCloseButtonDoes) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, &text_, dialogs_);
    EditorWindow& modified = app.add_window();
    const gui::ViewportId modified_id = modified.viewport;
    push(modified.editor.document, "getippt", 0);
    const gui::ViewportId plain_id = app.add_window().viewport;
    run_until_idle(*frame, app);

    ctrl_w(*frame, plain_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_FALSE(frame->viewport_exists(plain_id));

    ctrl_w(*frame, modified_id);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 2u) << "a modified window does not close unasked";
    ASSERT_TRUE(app.windows[1]->save_dialog.has_value());
    EXPECT_TRUE(app.windows[1]->save_dialog->close);
    EXPECT_TRUE(dialogs_->asked.empty());

    app.windows[1]->save_dialog.reset();
    ctrl_w(*frame, gui::ROOT_VIEWPORT);
    run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->asked, std::vector<std::string>{"Ungespeicherte Änderungen"});
    EXPECT_FALSE(frame->quitting());
    dialogs_->unsaved.front().send(UnsavedAnswer::Cancel);
    run_until_idle(*frame, app);
    EXPECT_FALSE(frame->quitting());
    EXPECT_EQ(app.windows[1]->editor.document.text, "getippt");
}

// The snapshots joined to the windows: an ended editor's documents come back in windows
// of their own, modified with their paths; a closed window's snapshot goes.
TEST_F(EditorAppTest, RestoredDocumentsOpenInWindowsAndFollowThem) {
    const fs::path recovery_folder = folder_ / "state" / "recovery";
    const fs::path brief = write("brief.txt", "Hallo\n");
    {
        // Left by an editor that was killed: the lock is released, the files stay.
        auto ended = recovery::SnapshotSet::create(recovery_folder);
        ASSERT_TRUE(ended.has_value());
        recovery::SnapshotInfo with_path;
        with_path.path = brief;
        Document typed;
        push(typed, "XHallo\n", BOLD);
        ASSERT_TRUE(formats::write_bytes(ended->file_for(1), recovery::encode(with_path, typed)));
        Document untitled;
        push(untitled, "neu", ITALIC);
        ASSERT_TRUE(formats::write_bytes(ended->file_for(2), recovery::encode({}, untitled)));
    }
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, nullptr, dialogs_);
    recovery::Options options;
    options.folder = recovery_folder;
    options.delay = 0;
    app.recovery = std::make_unique<RecoveryLink>(options, dialogs_);
    app.recovery->offer_orphans();
    run_until_idle(*frame, app);
    ASSERT_EQ(dialogs_->asked, std::vector<std::string>{"Nicht gespeicherte Änderungen wiederherstellen?"});
    dialogs_->restores.front().send(RestoreAnswer::Restore);
    for (int i = 0; i < 400 && app.windows.size() < 2; ++i) frame->step(app, 20ms);
    ASSERT_EQ(app.windows.size(), 2u);
    EditorWindow& main = *app.windows[0];
    EditorWindow& second = *app.windows[1];
    EXPECT_EQ(window_title(main.editor), "brief.txt * – Orvek-Editor");
    EXPECT_EQ(main.editor.document.text, "XHallo\n");
    EXPECT_EQ(main.editor.document.styles[0], BOLD);
    EXPECT_TRUE(main.editor.undo.empty());
    EXPECT_EQ(window_title(second.editor), "Unbenannt * – Orvek-Editor");
    EXPECT_EQ(second.editor.document.styles, std::vector<Style>(3, ITALIC));
    // Both snapshots now belong to this editor's set, rewritten by it (as journals).
    run_until_idle(*frame, app);
    app.recovery->snapshots()->wait_idle();
    const recovery::SnapshotSet& own = app.recovery->snapshots()->set();
    auto kept = [](const fs::path& file) { return fs::exists(file) || fs::exists(recovery::journal_for(file)); };
    EXPECT_TRUE(fs::exists(recovery::journal_for(own.file_for(app.recovery->number_of(main.viewport)))));
    EXPECT_TRUE(fs::exists(recovery::journal_for(own.file_for(app.recovery->number_of(second.viewport)))));
    EXPECT_TRUE(app.recovery->snapshots()->take_orphans().empty());
    // A closed window (its document discarded) takes its snapshot along.
    const fs::path second_file = own.file_for(app.recovery->number_of(second.viewport));
    second.closed = true;
    frame->request_redraw();
    run_until_idle(*frame, app);
    app.recovery->snapshots()->wait_idle();
    EXPECT_FALSE(kept(second_file));
    EXPECT_TRUE(kept(own.file_for(app.recovery->number_of(main.viewport))));
    // The clean end leaves the folder empty.
    app.recovery.reset();
    EXPECT_TRUE(fs::is_empty(recovery_folder));
}

// Windows come back in the order they were opened, whichever was changed first: the
// set left by an editor (its files copied while it runs, as a kill leaves them) restores
// the main window's document first.
TEST_F(EditorAppTest, RestoredWindowsComeBackInTheOrderTheyWereOpened) {
    const fs::path running_folder = folder_ / "state" / "recovery";
    const fs::path killed_folder = folder_ / "state2" / "recovery";
    {
        auto frame = make_frame();
        ASSERT_TRUE(frame);
        gui::TextSystem text(std::make_unique<gui::testing::FakeFonts>());
        EditorApp app(*frame, &text, dialogs_);
        recovery::Options options;
        options.folder = running_folder;
        options.delay = 0;
        app.recovery = std::make_unique<RecoveryLink>(options, dialogs_);
        EditorWindow& second = app.add_window();
        run_until_idle(*frame, app);
        type(*frame, second.viewport, "zwei");  // the second window is changed first
        run_until_idle(*frame, app);
        type(*frame, gui::ROOT_VIEWPORT, "eins");
        run_until_idle(*frame, app);
        ASSERT_EQ(app.windows.front()->editor.document.text, "eins");
        ASSERT_EQ(second.editor.document.text, "zwei");
        app.recovery->snapshots()->wait_idle();
        fs::create_directories(killed_folder);
        for (const auto& entry : fs::directory_iterator(running_folder))
            fs::copy_file(entry.path(), killed_folder / entry.path().filename());
    }
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, nullptr, dialogs_);
    recovery::Options options;
    options.folder = killed_folder;
    app.recovery = std::make_unique<RecoveryLink>(options, dialogs_);
    app.recovery->offer_orphans();
    run_until_idle(*frame, app);
    ASSERT_FALSE(dialogs_->restores.empty());
    dialogs_->restores.front().send(RestoreAnswer::Restore);
    for (int i = 0; i < 400 && app.windows.size() < 2; ++i) frame->step(app, 20ms);
    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_EQ(app.windows[0]->editor.document.text, "eins");
    EXPECT_EQ(app.windows[1]->editor.document.text, "zwei");
}

// Snapshots that cannot start (the state folder is a file) leave a message for the
// status bars; the windows work as before.
TEST_F(EditorAppTest, SnapshotsThatCannotStartLeaveAMessage) {
    write("state", "kein Ordner");
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, nullptr, dialogs_);
    recovery::Options options;
    options.folder = folder_ / "state" / "recovery";
    app.recovery = std::make_unique<RecoveryLink>(options, dialogs_);
    app.recovery->offer_orphans();
    push(app.windows[0]->editor.document, "getippt", 0);
    run_until_idle(*frame, app);
    EXPECT_EQ(app.recovery->problem().rfind(recovery::SNAPSHOTS_FAILED, 0), 0u) << app.recovery->problem();
    EXPECT_TRUE(dialogs_->asked.empty());
    EXPECT_EQ(app.windows[0]->editor.document.text, "getippt");
}

}  // namespace
}  // namespace orvek
