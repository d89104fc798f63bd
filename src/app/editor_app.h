// The application object driven by the frame: the editor windows, the shared display
// settings, the focus, and what is persisted between runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/result.h"
#include "editor/editor.h"
#include "gui/frame.h"
#include "layout/layout.h"

namespace orvek {

namespace gui {
class TextSystem;
}

// Key of the display settings in the key-value store.
inline constexpr const char* LAYOUT_KEY = "editor-layout";

// The inner size of a new window, in points.
inline constexpr gui::Size WINDOW_SIZE{640, 400};

// "{name}{marker} – Orvek-Editor": the file name of the editor's path or "Unbenannt",
// " *" while the document differs from its saved state.
std::string window_title(const Editor& editor);
std::string window_title(const Editor& editor, bool modified);

// A file being read for a window: the path and the reader running on its own thread.
struct PendingRead {
    std::filesystem::path path;
    std::future<Result<Document>> result;
};

// One native window showing one editor.
struct EditorWindow {
    gui::ViewportId viewport = gui::ROOT_VIEWPORT;
    Editor editor;
    bool closed = false;  // removed at the start of the next frame (never the main window)
    std::optional<PendingRead> reading;
    // The user asked to close the window while its document has unsaved changes; the
    // question is open.
    bool confirm_close = false;
    std::optional<std::size_t> cursor_request;  // byte offset, used once by the next frame
    ModifiedCache modified_cache;

    // The editor's document differs from its saved state.
    bool modified() { return modified_cache.modified(editor); }
};

class EditorApp final : public gui::FrameApp {
public:
    // The creation routine: the display settings from the store's "editor-layout"
    // (defaults when absent or unreadable), one main window with an empty document.
    // `text` draws the documents; none shows them without text (tests of the frame).
    EditorApp(gui::Frame& frame, gui::TextSystem* text);

    // Appends a window with a fresh identifier and an empty editor; it becomes focused.
    EditorWindow& add_window();

    // Reads `path` into `window` on a background thread, choosing the reader by the
    // file name; the window shows the document once it has arrived.
    void open_file(EditorWindow& window, const std::filesystem::path& path);

    void update(gui::Frame& frame) override;
    void save(gui::KvStore& store) override;

    std::vector<std::unique_ptr<EditorWindow>> windows;  // creation order; main window first
    Layout layout;
    gui::ViewportId focused = gui::ROOT_VIEWPORT;
    std::uint64_t next_window = 1;

private:
    void finish_read(EditorWindow& window);
    void show_window(gui::Frame& frame, EditorWindow& window);
    void show_status_bar(EditorWindow& window, float height);
    void show_editor_area(gui::Frame& frame, EditorWindow& window, float status_height);
    void show_close_question(gui::Frame& frame, EditorWindow& window);

    gui::Frame& frame_;
    gui::TextSystem* text_;
};

}  // namespace orvek
