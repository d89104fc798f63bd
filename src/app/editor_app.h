// The application object driven by the frame: the editor windows, the shared display
// settings, the recent files, the focus, the one command carried out per frame, and the
// save-all and quit batches.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "app/editor_window.h"
#include "dialogs/dialog_task.h"
#include "editor/commands.h"
#include "dialogs/dialog_host.h"
#include "editor/editor.h"
#include "editor/file_routines.h"
#include "editor/menu_action.h"
#include "editor/save_dialog.h"
#include "gui/frame.h"
#include "layout/layout.h"
#include "menu/menu_target.h"
#include "search/dialog.h"
#include "app/recovery_link.h"

namespace orvek {

namespace gui {
class TextSystem;
}

// Key of the display settings in the key-value store.
inline constexpr const char* LAYOUT_KEY = "editor-layout";
// The spelling check's dictionary ("de_DE") and whether it checks while typing ("true",
// "false"): beside the layout, so that the layout's stored form stays as it is.
inline constexpr const char* SPELLING_LANGUAGE_KEY = "spelling-language";
inline constexpr const char* SPELLING_CHECK_KEY = "spelling-while-typing";

class EditorApp final : public gui::FrameApp {
public:
    // The creation routine: the display settings from "editor-layout" and the recent
    // files from "recent-files" (defaults when absent or unreadable), the menu bar, one
    // main window with an empty document. `text` draws the documents (none: frames
    // without text, for tests); `dialogs` answers the native dialogs.
    EditorApp(gui::Frame& frame, gui::TextSystem* text, std::shared_ptr<DialogHost> dialogs);
    // The frame stops asking the windows for their selected text.
    ~EditorApp() override;
    EditorApp(const EditorApp&) = delete;
    EditorApp& operator=(const EditorApp&) = delete;

    // Appends a window with a fresh identifier and an empty editor; it becomes focused.
    EditorWindow& add_window();
    // Opens `path` in `window` as the recent-files menu does (without a file dialog);
    // while another window's task runs, the open waits for it.
    void open_path(EditorWindow& window, const std::filesystem::path& path);

    void update(gui::Frame& frame) override;
    void save(gui::KvStore& store) override;

    // Puts `editor` into the window in place of its own (a restored document); the
    // laid-out text and the caret start afresh.
    void take_editor(EditorWindow& window, Editor editor);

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
    // Snapshots of the modified documents; none: not kept (tests, benchmarks).
    std::unique_ptr<RecoveryLink> recovery;

private:
    void start_batch(bool quit);
    void start_queued_open();
    void open_recent(std::uint64_t index);
    void poll_batch();
    void finish_batch(BatchResult result);
    // The print dialog for a print request of the menu.
    std::unique_ptr<PrintInProgress> run_print(PrintRequest request);
    Repaint repaint() const;
    // The text selected in a window, for X's PRIMARY selection; none without a selection.
    std::optional<std::string> selected_text(gui::ViewportId id);
    // Windows whose selection changed offer it as PRIMARY, or give it up.
    void offer_selections();
    // The dialogs of one window: transient for it, the keyboard back to it afterwards.
    std::shared_ptr<DialogHost> dialogs_for(gui::ViewportId viewport) const;

    gui::Frame& frame_;
    gui::TextSystem* text_;
    std::deque<std::pair<gui::ViewportId, std::filesystem::path>> queued_opens_;
    std::shared_ptr<DialogHost> dialogs_;
    std::optional<PrintStatus> print_status_;  // the print that runs, for its window's status bar
    std::unique_ptr<MenuTarget> menu_;
};

}  // namespace orvek
