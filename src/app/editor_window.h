// One editor window: its editor, the dialogs on top of it, its pending task and the
// state of its text area, with the frame that shows them and carries out its commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/spell_view.h"
#include "editor/commands.h"
#include "dialogs/dialog_task.h"
#include "dialogs/dialog_host.h"
#include "editor/editor.h"
#include "editor/editor_view.h"
#include "editor/file_routines.h"
#include "editor/menu_action.h"
#include "editor/save_dialog.h"
#include "gui/frame.h"
#include "gui/print_operation.h"
#include "layout/layout.h"
#include "menu/menu_target.h"
#include "search/dialog.h"

namespace orvek {

namespace gui {
class TextSystem;
}

// The inner size of a new window, in points.
inline constexpr gui::Size WINDOW_SIZE{640, 400};

// "{name}{marker} – Orvek-Editor": the file name of the editor's path or "Unbenannt",
// " *" while the document differs from its saved state.
std::string window_title(const Editor& editor);
std::string window_title(const Editor& editor, bool modified);

// A print that runs, as the window that asked for it shows it in its status bar.
struct PrintStatus {
    gui::ViewportId viewport = gui::ROOT_VIEWPORT;  // the window that asked for the print
    gui::PrintProgress progress;
    std::chrono::steady_clock::time_point started;  // when the pages began, for the moving bar
    std::function<void()> cancel;                    // stops the print; nothing once it has ended
};

// What the windows share; the application owns it and hands it to each window's frame.
struct WindowShared {
    gui::Frame& frame;
    gui::TextSystem* text = nullptr;  // none: frames without text (tests)
    MenuTarget& menu;
    Layout& layout;                   // the display settings of every window
    bool batch_running = false;       // a save-all or quit batch works on copies of the editors
    const PrintStatus* print = nullptr;  // the print that runs, if any
    std::string snapshot_problem;     // why recovery snapshots cannot be written; empty while they are
    bool asking = false;              // another window shows its unsaved-changes / format modal
};

// What one window's frame hands back to the application.
struct WindowFrame {
    std::optional<MenuAction> handed_back;           // an application command, run next frame
    std::optional<std::filesystem::path> recorded;   // a path opened or saved under a new name
};

// One native window showing one editor, with the dialogs on top of it and its pending
// operation. The window is the one owner of its text area's state: the view, the
// commands, the search dialog and the column selection get it from here.
struct EditorWindow {
    gui::ViewportId viewport = gui::ROOT_VIEWPORT;
    Editor editor;
    TextAreaState text_area;               // caret, selection, focus, desired x, scroll anchor
    std::shared_ptr<DialogHost> dialogs;   // the native dialogs of its commands, transient for it
    std::optional<search::Dialog> search;  // the search and replace dialog, while open
    std::optional<DialogTask<EditorTaskResult>> task;  // New, Open, Save or open-recent
    bool closed = false;  // removed at the start of the next frame (never the main window)
    std::optional<SaveDialog> save_dialog;
    std::optional<LayoutDialog> layout_dialog;
    std::optional<std::uint8_t> palette;        // the pinned character group
    std::optional<std::size_t> cursor_request;  // byte offset, used once by the next frame
    gui::MenuBarView menu_view;  // this window's view of the shared menu bar
    std::string progress;        // what a long file job of its task was last seen doing
    // The selection last offered as X's PRIMARY selection; none while it offers none.
    std::optional<gui::CursorRange> offered_selection;
    // Typing that reached the window while its text area could not take it (a task
    // still ending, a dialog that closed in the same frame), in arrival order: the text
    // area gets it first in the frame in which it takes input again.
    std::vector<gui::Event> held_input;
    SpellView spelling;  // its checked paragraphs and their misspelled words

    bool busy() const { return task.has_value() || save_dialog.has_value(); }
    // The editor's document differs from its saved state.
    bool modified() const { return editor.modified(); }

    // One frame of the window: its palette, the command `action` (none while `blocked`
    // by another window's task or a batch), the menu bar, the text, the status bar, the
    // dialogs and the end of its task.
    WindowFrame show(WindowShared& shared, bool blocked, std::optional<MenuAction> action);

    // Takes over an editor that a task or batch worked on, and tells the laid-out text.
    // A new document (`fresh`) starts with the caret at its beginning; otherwise the
    // caret, selection and scroll position stay where they were.
    void take_editor(Editor next, gui::TextSystem* text, bool fresh);

private:
    // Gives the text area the keyboard focus.
    void focus_text_area();
    void carry_out(WindowShared& shared, std::optional<MenuAction>& action);
    // Runs an editing command with the text area's selection and announces its change
    // to the laid-out text.
    void edit(WindowShared& shared, const std::function<command::Focus(std::optional<command::Selection>&)>& run);
    // Polls the task once; when it has ended, takes its editor over.
    void poll_task(WindowShared& shared, std::optional<std::filesystem::path>& recorded);
    // Keeps the typing of this frame's input from `from` on for the text area.
    void hold_typing(const gui::WindowInput& input, std::size_t from);
    void show_editor_area(WindowShared& shared, float status_height, bool enabled);
    // Returns the text it shows.
    std::string show_status_bar(WindowShared& shared, float height);
    // Tells the accessibility tree what the window shows: its menu bar, text area and
    // status bar.
    void report_accessible(WindowShared& shared, bool area_enabled, std::string status);
};

}  // namespace orvek
