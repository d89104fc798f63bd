// The application object in headless frames: titles, stored display settings, files
// read into windows, several windows.
#include "app/editor_app.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace orvek {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class EditorAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvek-app-XXXXXX";
        folder_ = ::mkdtemp(pattern);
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

    // Runs frames until the reader threads have delivered and nothing is left to do.
    void run_until_idle(gui::Frame& frame, EditorApp& app) {
        for (int i = 0; i < 200; ++i) {
            bool reading = false;
            for (const auto& w : app.windows) reading = reading || w->reading.has_value();
            if (!frame.step(app, reading ? 50ms : 0ms) && !reading) return;
        }
        ADD_FAILURE() << "the frames never settled";
    }

    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path folder_;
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
    EditorApp app(*frame, nullptr);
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
    EditorApp app(*frame, nullptr);
    EXPECT_EQ(app.layout, Layout{});
}

TEST_F(EditorAppTest, FilesOpenInTheirOwnWindowsAndSecondaryWindowsClose) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, nullptr);
    run_until_idle(*frame, app);
    EXPECT_EQ(frame->viewport_count(), 1u);

    fs::path first = write("a.txt", "Erste Datei\n");
    fs::path second = write("b.html", "<p><b>fett</b></p>");
    app.open_file(*app.windows.front(), first);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    EXPECT_NE(other_id, gui::ROOT_VIEWPORT);
    EXPECT_EQ(app.focused, other_id);
    app.open_file(other, second);
    app.open_file(app.add_window(), folder_ / "fehlt.txt");
    run_until_idle(*frame, app);

    ASSERT_EQ(app.windows.size(), 3u);
    EXPECT_EQ(frame->viewport_count(), 3u);
    const Editor& a = app.windows[0]->editor;
    EXPECT_EQ(a.document.text, "Erste Datei\n");
    EXPECT_EQ(a.path, first);
    EXPECT_FALSE(a.modified());
    EXPECT_EQ(window_title(a), "a.txt – Orvek-Editor");
    EXPECT_EQ(a.status, "Datei geöffnet: " + first.string());
    const Editor& b = app.windows[1]->editor;
    EXPECT_EQ(b.document.text, "fett");
    EXPECT_TRUE(b.imported);
    const Editor& missing = app.windows[2]->editor;
    EXPECT_FALSE(missing.path.has_value()) << "a failed read leaves the window untitled";
    EXPECT_NE(missing.status.find("nicht geöffnet"), std::string::npos) << missing.status;

    // The user closes the second window: it goes, the others stay.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = frame->sdl_window_id(other_id);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    run_until_idle(*frame, app);
    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_EQ(app.windows[0]->viewport, gui::ROOT_VIEWPORT);
    EXPECT_FALSE(frame->viewport_exists(other_id));
    EXPECT_EQ(frame->viewport_count(), 2u);
    EXPECT_NE(app.focused, other_id) << "focus never points at a window that is gone";
}

// Closing a window whose document has unsaved changes is held back for a question;
// an unchanged window closes at once.
TEST_F(EditorAppTest, ClosingOverUnsavedChangesAsksFirst) {
    auto frame = make_frame();
    ASSERT_TRUE(frame);
    EditorApp app(*frame, nullptr);
    EditorWindow& other = app.add_window();
    gui::ViewportId other_id = other.viewport;
    push(other.editor.document, "getippt", 0);
    run_until_idle(*frame, app);

    auto request_close = [&](gui::ViewportId id) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = frame->sdl_window_id(id);
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        ASSERT_EQ(SDL_PushEvent(&close), 1);
        run_until_idle(*frame, app);
    };
    request_close(other_id);
    ASSERT_EQ(app.windows.size(), 2u) << "the modified window stays";
    EXPECT_TRUE(app.windows[1]->confirm_close);
    EXPECT_EQ(app.windows[1]->editor.document.text, "getippt");

    // The main window asks as well while its document differs from the saved one.
    push(app.windows[0]->editor.document, "x", 0);
    request_close(gui::ROOT_VIEWPORT);
    EXPECT_FALSE(frame->quitting());
    EXPECT_TRUE(app.windows[0]->confirm_close);
    // Discarded (as "Verwerfen" does), the next close ends the program's loop.
    app.windows[0]->confirm_close = false;
    app.windows[0]->editor.saved = app.windows[0]->editor.document;
    request_close(gui::ROOT_VIEWPORT);
    EXPECT_TRUE(frame->quitting());
}

}  // namespace
}  // namespace orvek
