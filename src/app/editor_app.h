// The application object driven by the frame: the editor windows, the shared display
// settings, the recent files, the focus, the one command carried out per frame, and the
// save-all and quit batches.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "editor/dialog_task.h"
#include "editor/commands.h"
#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/file_routines.h"
#include "editor/menu_action.h"
#include "editor/save_dialog.h"
#include "gui/frame.h"
#include "layout/layout.h"
#include "menu/menu_target.h"
#include "search/dialog.h"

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

// One native window showing one editor, with the dialogs on top of it and its pending
// operation.
struct EditorWindow {
    gui::ViewportId viewport = gui::ROOT_VIEWPORT;
    Editor editor;
    std::optional<search::Dialog> search;  // the search and replace dialog, while open
    std::optional<DialogTask<EditorTaskResult>> task;  // New, Open, Save or open-recent
    bool closed = false;  // removed at the start of the next frame (never the main window)
    std::optional<SaveDialog> save_dialog;
    std::optional<LayoutDialog> layout_dialog;
    std::optional<std::uint8_t> palette;        // the pinned character group
    std::optional<std::size_t> cursor_request;  // byte offset, used once by the next frame
    ModifiedCache modified_cache;
    gui::MenuBarView menu_view;  // this window's view of the shared menu bar
    std::string progress;        // what a long file job of its task was last seen doing

    bool busy() const { return task.has_value() || save_dialog.has_value(); }
    // The editor's document differs from its saved state.
    bool modified() { return modified_cache.modified(editor); }
};

class EditorApp final : public gui::FrameApp {
public:
    // The creation routine: the display settings from "editor-layout" and the recent
    // files from "recent-files" (defaults when absent or unreadable), the menu bar, one
    // main window with an empty document. `text` draws the documents (none: frames
    // without text, for tests); `dialogs` answers the native dialogs.
    EditorApp(gui::Frame& frame, gui::TextSystem* text, std::shared_ptr<DialogHost> dialogs);

    // Appends a window with a fresh identifier and an empty editor; it becomes focused.
    EditorWindow& add_window();
    // Opens `path` in `window` as the recent-files menu does (without a file dialog).
    void open_path(EditorWindow& window, const std::filesystem::path& path);

    void update(gui::Frame& frame) override;
    void save(gui::KvStore& store) override;

    // Puts a path at the front of the recent files and refreshes their menu.
    void record_recent(const std::filesystem::path& path);

    MenuTarget& menu() { return *menu_; }
    EditorWindow* find_window(gui::ViewportId id);
    // A window has a running task or an open save dialog.
    bool any_busy() const;

    std::vector<std::unique_ptr<EditorWindow>> windows;  // creation order; main window first
    std::vector<std::filesystem::path> recent_files;     // newest first, at most 50
    Layout layout;
    std::optional<std::pair<gui::ViewportId, MenuAction>> pending;  // handed back last frame
    gui::ViewportId focused = gui::ROOT_VIEWPORT;
    std::uint64_t next_window = 1;
    std::optional<DialogTask<BatchResult>> batch;
    bool closing = false;  // the quit is confirmed: the main window's close passes

private:
    void start_batch(bool quit);
    void open_recent(std::uint64_t index);
    void finish_batch(BatchResult result);
    // Returns the handed-back action and the path to record.
    std::pair<std::optional<MenuAction>, std::optional<std::filesystem::path>> show_window(
        gui::Frame& frame, EditorWindow& window, bool blocked, std::optional<MenuAction> action);
    void carry_out(gui::Frame& frame, EditorWindow& window, std::optional<MenuAction>& action);
    // The print dialog for a print request of the menu.
    std::unique_ptr<PrintOperation> run_print(PrintRequest request);
    // Runs an editing command and announces its change to the laid-out text.
    void edit(EditorWindow& window, const std::function<command::Focus(std::optional<command::Selection>&)>& run);
    void show_status_bar(gui::Frame& frame, EditorWindow& window, float height);
    void show_editor_area(gui::Frame& frame, EditorWindow& window, float status_height, bool enabled);
    Repaint repaint() const;

    gui::Frame& frame_;
    gui::TextSystem* text_;
    std::shared_ptr<DialogHost> dialogs_;
    std::unique_ptr<MenuTarget> menu_;
};

}  // namespace orvek
