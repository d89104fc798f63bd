// The application object: the frame loop's update over the windows, the application
// commands, the recent files, the batches and the print glue.
#include "app/editor_app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/palette_window.h"
#include "app/recent_files.h"
#include "document/unicode.h"
#include "gui/print_operation.h"
#include "gui/text_system.h"
#include "gui/x11_host.h"
#include "spell/session.h"

namespace orvek {

namespace {

bool is_file(const MenuAction& action, auto check) {
    const FileAction* f = action.file();
    return f && check(*f);
}

}  // namespace

EditorApp::EditorApp(gui::Frame& frame, gui::TextSystem* text, std::shared_ptr<DialogHost> dialogs)
    : frame_(frame), text_(text), dialogs_(std::move(dialogs)) {
    if (gui::KvStore* store = frame.store()) {
        if (auto stored = store->get(LAYOUT_KEY)) {
            if (auto read = read_stored(*stored)) layout = *read;
        }
        if (auto stored = store->get(RECENT_FILES_KEY)) {
            if (auto read = decode_recent_files(*stored)) recent_files = std::move(*read);
        }
        std::optional<std::string> language = store->get(SPELLING_LANGUAGE_KEY);
        std::optional<std::string> checking = store->get(SPELLING_CHECK_KEY);
        if (language || checking) spell::Session::set_start(language.value_or(""), checking != "false");
    }
    if (text_) {
        text_->set_edit_observer([&frame](const void* owner, std::size_t at, std::size_t removed, std::size_t inserted) {
            frame.accessibility().note_edit(owner, at, removed, inserted);
        });
    }
    menu_ = MenuTarget::install([handle = frame.redraw_handle()] { handle.request(); }, layout);
    menu_->set_text_system(text_);
    menu_->update_recent_files(recent_files);
    // "Hide Orvek-Editor" hides the program: every window of it, the palette too.
    menu_->bar().on_hide = [this] {
        for (const auto& w : windows) frame_.minimize(w->viewport);
        frame_.minimize(PALETTE_VIEWPORT);
    };
    menu_->bar().about_text = "Orvek-Editor\nEin Editor für leicht formatierten Text.";
    if (!frame.headless()) {
        menu_->print_runner = [this](PrintRequest request) { return run_print(std::move(request)); };
    }
    auto main_window = std::make_unique<EditorWindow>();
    main_window->viewport = gui::ROOT_VIEWPORT;
    main_window->dialogs = dialogs_for(gui::ROOT_VIEWPORT);
    windows.push_back(std::move(main_window));
    frame_.set_selection_source([this](gui::ViewportId id) { return selected_text(id); });
}

EditorApp::~EditorApp() {
    for (const auto& w : windows) frame_.withdraw_selection(w->viewport);
    frame_.set_selection_source(nullptr);
    if (text_) text_->set_edit_observer(nullptr);
}

std::optional<std::string> EditorApp::selected_text(gui::ViewportId id) {
    EditorWindow* w = find_window(id);
    if (!w || !w->text_area || w->text_area->range.empty()) return std::nullopt;
    std::string_view text = w->editor.document.text.view();
    const gui::CursorRange& range = w->text_area->range;
    std::size_t start = unicode::skip_chars(text, 0, range.start());
    std::size_t end = unicode::skip_chars(text, start, range.end() - range.start());
    return std::string(text.substr(start, end - start));
}

void EditorApp::offer_selections() {
    for (const auto& w : windows) {
        std::optional<gui::CursorRange> range;
        if (w->text_area && !w->text_area->range.empty() && !w->closed) range = w->text_area->range;
        if (range == w->offered_selection) continue;
        if (range) {
            frame_.offer_selection(w->viewport);
        } else {
            frame_.withdraw_selection(w->viewport);
        }
        w->offered_selection = range;
    }
}

std::shared_ptr<DialogHost> EditorApp::dialogs_for(gui::ViewportId viewport) const {
    std::shared_ptr<DialogHost> own = dialogs_->for_window(viewport);
    return own ? own : dialogs_;
}

Repaint EditorApp::repaint() const {
    return Repaint([handle = frame_.redraw_handle()] { handle.request(); });
}

EditorWindow& EditorApp::add_window() {
    auto window = std::make_unique<EditorWindow>();
    window->viewport = gui::viewport_id_for(next_window++);
    window->dialogs = dialogs_for(window->viewport);
    focused = window->viewport;
    windows.push_back(std::move(window));
    frame_.request_redraw();  // shown in this frame's loop, or in the next frame
    return *windows.back();
}

EditorWindow* EditorApp::find_window(gui::ViewportId id) {
    for (const auto& w : windows) {
        if (w->viewport == id) return w.get();
    }
    return nullptr;
}

bool EditorApp::any_busy() const {
    return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w->busy(); });
}

void EditorApp::open_path(EditorWindow& window, const std::filesystem::path& path) {
    // One window's task at a time: the dialogs of two opens (an error each, say) would
    // otherwise be shown at once, and their questions would interleave.
    if (batch || any_busy() || !queued_opens_.empty()) {
        queued_opens_.emplace_back(window.viewport, path);
        frame_.request_redraw();
        return;
    }
    window.task.emplace(Editor::start_recent(window.editor, path, window.dialogs));
    frame_.request_redraw();
}

void EditorApp::start_queued_open() {
    while (!queued_opens_.empty() && !batch && !any_busy()) {
        auto [id, path] = std::move(queued_opens_.front());
        queued_opens_.pop_front();
        EditorWindow* window = find_window(id);
        if (!window || window->closed) continue;
        window->task.emplace(Editor::start_recent(window->editor, path, window->dialogs));
        frame_.request_redraw();
    }
}

void EditorApp::take_editor(EditorWindow& window, Editor editor) {
    window.take_editor(std::move(editor), text_, /*fresh=*/true);
    frame_.request_redraw();
}

void EditorApp::record_recent(const std::filesystem::path& path) {
    record_recent_path(recent_files, path);
    menu_->update_recent_files(recent_files);
}

void EditorApp::start_batch(bool quit) {
    if (batch || any_busy()) return;
    BatchList list;
    for (const auto& w : windows) {
        if (w->closed) continue;
        // The transient dialogs go; the batch works on copies of the editors.
        w->search.reset();
        w->layout_dialog.reset();
        w->palette.reset();
        w->cursor_request.reset();
        list.emplace_back(w->viewport, w->editor);
    }
    batch.emplace(Editor::start_batch(std::move(list), quit, dialogs_));
    frame_.request_redraw();
}

void EditorApp::poll_batch() {
    if (!batch) return;
    if (auto result = batch->poll(repaint())) {
        batch.reset();
        finish_batch(std::move(*result));
    }
}

void EditorApp::finish_batch(BatchResult result) {
    for (auto& [id, editor] : result.editors) {
        EditorWindow* window = find_window(id);
        if (!window) continue;
        std::optional<std::filesystem::path> changed;
        if (editor.path && (!window->editor.path || !same_path(*editor.path, *window->editor.path)))
            changed = editor.path;
        window->take_editor(std::move(editor), text_, /*fresh=*/false);
        if (changed) record_recent(*changed);
    }
    if (result.quit) {
        closing = true;
        frame_.close(gui::ROOT_VIEWPORT);
    }
    frame_.request_redraw();
}

void EditorApp::open_recent(std::uint64_t index) {
    if (batch || any_busy() || index >= recent_files.size()) return;
    std::filesystem::path path = recent_files[index];
    for (const auto& w : windows) {
        if (w->editor.path && same_path(*w->editor.path, path)) {
            focused = w->viewport;
            frame_.focus(w->viewport);
            record_recent(path);
            return;
        }
    }
    EditorWindow* target = find_window(focused);
    if (!target || target->editor.path || target->modified()) target = &add_window();
    open_path(*target, path);
}

void EditorApp::update(gui::Frame& frame) {
    // 1. Closed windows go at the start of the next frame; the main window stays.
    std::erase_if(windows, [this](const auto& w) {
        if (!w->closed || w->viewport == gui::ROOT_VIEWPORT) return false;
        if (recovery) recovery->closed(*w);  // saved or discarded: its snapshot goes
        frame_.withdraw_selection(w->viewport);
        return true;
    });
    // 2. The focus follows the native windows.
    for (const auto& w : windows) {
        if (frame.has_focus(w->viewport)) {
            focused = w->viewport;
            break;
        }
    }
    if (!find_window(focused)) focused = gui::ROOT_VIEWPORT;

    // Key equivalents and menu keys of every window queue their commands like the menu
    // does, before the window's widgets see the keys.
    for (const auto& w : windows) menu_->handle_keys(w->menu_view, frame.input(w->viewport));
    // Ctrl+W closes the window as its close button does: the main window's close ends
    // the program, asking about every unsaved document; another window's asks about its
    // own. An auto-repeat closes nothing more.
    for (const auto& w : windows) {
        bool close = false;
        frame.input(w->viewport).remove_if([&](const gui::Event& e) {
            const auto* key = std::get_if<gui::KeyEvent>(&e);
            if (!key || !key->pressed || key->key != gui::Key::W || key->modifiers != gui::Modifiers{.ctrl = true})
                return false;
            close = close || !key->repeat;
            return true;
        });
        if (close) frame.close(w->viewport);
    }

    // 3. At most one action per frame: a handed-back one first, else the menu's oldest.
    std::optional<std::pair<gui::ViewportId, MenuAction>> action = std::exchange(pending, std::nullopt);
    if (!action) {
        if (auto queued = menu_->take_action()) action.emplace(focused, std::move(*queued));
        if (menu_->has_actions()) frame.request_redraw();
    }

    // 4. The palettes inside the character menus follow the main window's width.
    {
        gui::Size main_size = frame.viewport_size(gui::ROOT_VIEWPORT);
        std::optional<float> screen = gui::screen_visible_height();
        double usable = screen ? std::min<double>(*screen, main_size.height) : main_size.height;
        menu_->update_character_menus(main_size.width, usable);
    }

    // 5. Application-level commands.
    if (frame.input(gui::ROOT_VIEWPORT).close_requested && !closing) {
        frame.cancel_close(gui::ROOT_VIEWPORT);
        // The close may come from the session ending (SIGTERM, SIGHUP): the settings
        // and recent files are stored now; documents are only ever written by a save.
        frame.request_save();
        // The recovery snapshots are brought up to date before the question: the kill
        // that ends a session a few seconds later then loses nothing.
        if (recovery) recovery->bring_up_to_date(*this, frame);
        action.reset();
        start_batch(/*quit=*/true);
    } else if (action) {
        const MenuAction& a = action->second;
        if (a.is<MenuAction::Quit>()) {
            start_batch(/*quit=*/true);
            action.reset();
        } else if (is_file(a, [](const FileAction& f) { return f.is<FileAction::SaveAll>(); })) {
            start_batch(/*quit=*/false);
            action.reset();
        } else if (is_file(a, [](const FileAction& f) { return f.is<FileAction::NewTab>(); })) {
            if (!batch && !any_busy()) add_window();
            action.reset();
        } else if (const FileAction* f = a.file(); f && f->is<FileAction::OpenRecent>()) {
            open_recent(std::get<FileAction::OpenRecent>(f->value).index);
            action.reset();
        }
    }

    // 6. Files waiting to be opened, one after another.
    start_queued_open();

    // The batch before the windows: an answer that arrived since the last frame ends it
    // before this frame's keys reach the windows, which would otherwise still be
    // blocked for them. A batch started above takes its first step here.
    poll_batch();

    // 7. Who is blocked.
    const bool batch_running = batch.has_value();
    std::optional<gui::ViewportId> busy_window;
    for (const auto& w : windows) {
        if (w->busy()) {
            busy_window = w->viewport;
            break;
        }
    }

    // 8. Every window, in creation order.
    WindowShared shared{frame, text_, *menu_, layout, batch_running, print_status_ ? &*print_status_ : nullptr,
                        recovery ? recovery->problem() : std::string()};
    std::vector<std::filesystem::path> recorded;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EditorWindow& w = *windows[i];
        std::optional<MenuAction> mine;
        if (action && action->first == w.viewport) mine = action->second;
        bool blocked = batch_running || (busy_window && *busy_window != w.viewport);
        shared.asking = std::any_of(windows.begin(), windows.end(),
                                    [&w](const auto& other) { return other.get() != &w && other->save_dialog; });
        auto [handed_back, path] = w.show(shared, blocked, std::move(mine));
        if (handed_back) {
            pending.emplace(w.viewport, std::move(*handed_back));
            frame.request_redraw();
        }
        if (path) recorded.push_back(std::move(*path));
        if (w.closed) frame.request_redraw();
    }
    menu_->end_frame();
    // X's PRIMARY selection: what is selected now, offered without copying it.
    offer_selections();
    // 9. Paths opened or saved under a new name.
    for (const auto& path : recorded) record_recent(path);

    // 10. The batch was polled before the windows.
    // 11. The snapshots follow the documents.
    if (recovery) recovery->update(*this, frame);
    if (text_) text_->end_frame();
}

namespace {

// A print dialog that is open or printing; the menu keeps it until the dialog reports
// its end.
class RunningPrint final : public PrintInProgress {
public:
    explicit RunningPrint(std::unique_ptr<gui::PrintRun> run) : run_(std::move(run)) {}

private:
    std::unique_ptr<gui::PrintRun> run_;
};

}  // namespace

std::unique_ptr<PrintInProgress> EditorApp::run_print(PrintRequest request) {
    // The dialog may end before it returns (GTK refused it): then nothing is running.
    auto ended = std::make_shared<bool>(false);
    auto kept = std::make_shared<bool>(false);
    std::optional<unsigned long> parent;
    gui::ViewportId owner = frame_.viewport_exists(request.viewport) ? request.viewport : gui::ROOT_VIEWPORT;
    if (unsigned long id = gui::x11_window(frame_.sdl_window(owner))) parent = id;
    gui::PrintCallbacks callbacks;
    // The running print, for the status bar's cancel; gone once the print has ended.
    auto running = std::make_shared<gui::PrintRun*>(nullptr);
    callbacks.progress = [this, owner, running](const gui::PrintProgress& progress) {
        if (!print_status_) {
            print_status_ = PrintStatus{owner, progress, std::chrono::steady_clock::now(), [running] {
                                            if (*running) (*running)->cancel();
                                        }};
        }
        print_status_->progress = progress;
        frame_.request_redraw();
    };
    callbacks.finished = [this, ended, kept, running] {
        *ended = true;
        *running = nullptr;
        print_status_.reset();
        if (*kept) menu_->editor_print_finished();
        frame_.request_redraw();
    };
    std::unique_ptr<gui::PrintRun> run =
        gui::run_print_dialog(request.title, std::move(request.document), std::move(callbacks), parent);
    if (!run || *ended) return nullptr;
    *kept = true;
    *running = run.get();
    return std::make_unique<RunningPrint>(std::move(run));
}

void EditorApp::save(gui::KvStore& store) {
    store.set(LAYOUT_KEY, to_stored(layout));
    if (const spell::Session* spelling = spell::Session::opened()) {
        if (!spelling->language().empty()) store.set(SPELLING_LANGUAGE_KEY, spelling->language());
        store.set(SPELLING_CHECK_KEY, spelling->checking() ? "true" : "false");
    }
    // A list with a path that is not valid text is not written; the stored one stays.
    if (auto encoded = encode_recent_files(recent_files)) store.set(RECENT_FILES_KEY, std::move(*encoded));
}

}  // namespace orvek
