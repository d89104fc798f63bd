// The application object: the frame loop's update, the windows with their commands,
// titles and status bars, the recent files and the batches.
#include "app/editor_app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/recent_files.h"
#include "app/palette_window.h"
#include "editor/commands.h"
#include "editor/search_dialog.h"
#include "layout/layout_dialog.h"
#include "editor/editor_view.h"
#include "editor/file_job.h"
#include "editor/save_dialog_view.h"
#include "formats/format.h"
#include "gui/print_operation.h"
#include "gui/x11_host.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace orvek {

std::string window_title(const Editor& editor) { return window_title(editor, editor.modified()); }

std::string window_title(const Editor& editor, bool modified) {
    std::string name = "Unbenannt";
    if (editor.path && editor.path->has_filename()) {
        // u8string never throws on names that are not valid text; invalid bytes are
        // kept, which ImGui and SDL show as replacement characters.
        auto file_name = editor.path->filename().u8string();
        name.assign(file_name.begin(), file_name.end());
    }
    if (modified) name += " *";
    return name + " – Orvek-Editor";
}

namespace {

// After this long a running file job shows its progress in the status bar.
constexpr double PROGRESS_AFTER = 0.3;  // seconds

// Gives the window's text area the keyboard focus.
void focus_text_area(gui::ViewportId viewport) {
    ImGuiID id = gui::text_edit_id(viewport);
    gui::TextEditState state = gui::TextEditState::load(id).value_or(gui::TextEditState{});
    state.focused = true;
    gui::TextEditState::store(id, state);
}

// Puts the caret of the window's text area at the start, keeping its focus.
void reset_text_area(gui::ViewportId viewport) {
    ImGuiID id = gui::text_edit_id(viewport);
    auto state = gui::TextEditState::load(id);
    if (!state) return;
    state->range = gui::CursorRange::caret(0);
    state->desired_x.reset();
    gui::TextEditState::store(id, *state);
}

// Runs an editing command on the window's editor with the text area's selection, then
// stores the selection back and gives the text area the focus when the command asks.
template <class F>
command::Focus with_selection(EditorWindow& window, F run) {
    ImGuiID id = gui::text_edit_id(window.viewport);
    std::optional<gui::TextEditState> state = gui::TextEditState::load(id);
    std::optional<command::Selection> selection;
    if (state) {
        const gui::CursorRange& r = state->range;
        selection = command::Selection{{r.primary.index, r.primary.prefer_next_row},
                                       {r.secondary.index, r.secondary.prefer_next_row}};
    }
    const std::optional<command::Selection> before = selection;
    command::Focus focus = run(selection);
    if (focus == command::Focus::Take || selection != before) {
        gui::TextEditState next = state.value_or(gui::TextEditState{});
        if (selection) {
            next.range = gui::CursorRange{{selection->primary.index, selection->primary.prefer_next_row},
                                          {selection->secondary.index, selection->secondary.prefer_next_row}};
            next.desired_x.reset();
        }
        if (focus == command::Focus::Take) next.focused = true;
        gui::TextEditState::store(id, next);
        window.modified_cache.invalidate();
    }
    return focus;
}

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
    }
    menu_ = MenuTarget::install([handle = frame.redraw_handle()] { handle.request(); }, layout);
    menu_->set_text_system(text_);
    menu_->update_recent_files(recent_files);
    menu_->bar().on_hide = [this] { frame_.minimize(focused); };
    menu_->bar().about_text = "Orvek-Editor\nEin Editor für leicht formatierten Text.";
    if (!frame.headless()) {
        menu_->print_runner = [this](PrintRequest request) { return run_print(std::move(request)); };
    }
    auto main_window = std::make_unique<EditorWindow>();
    main_window->viewport = gui::ROOT_VIEWPORT;
    windows.push_back(std::move(main_window));
}

Repaint EditorApp::repaint() const {
    return Repaint([handle = frame_.redraw_handle()] { handle.request(); });
}

EditorWindow& EditorApp::add_window() {
    auto window = std::make_unique<EditorWindow>();
    window->viewport = gui::viewport_id_for(next_window++);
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
    window.task.emplace(Editor::start_recent(window.editor, path, dialogs_));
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

void EditorApp::finish_batch(BatchResult result) {
    for (auto& [id, editor] : result.editors) {
        EditorWindow* window = find_window(id);
        if (!window) continue;
        std::optional<std::filesystem::path> changed;
        if (editor.path && (!window->editor.path || !same_path(*editor.path, *window->editor.path)))
            changed = editor.path;
        std::size_t old_bytes = window->editor.document.text.size();
        window->editor = std::move(editor);
        window->modified_cache.invalidate();
        if (text_) text_->note_edit(&window->editor.document, 0, old_bytes, window->editor.document.text.size());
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
    std::erase_if(windows, [](const auto& w) {
        if (!w->closed || w->viewport == gui::ROOT_VIEWPORT) return false;
        gui::TextEditState::forget(gui::text_edit_id(w->viewport));  // its text area goes too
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
    std::vector<std::filesystem::path> recorded;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EditorWindow& w = *windows[i];
        std::optional<MenuAction> mine;
        if (action && action->first == w.viewport) mine = action->second;
        bool blocked = batch_running || (busy_window && *busy_window != w.viewport);
        auto [handed_back, path] = show_window(frame, w, blocked, std::move(mine));
        if (handed_back) {
            pending.emplace(w.viewport, std::move(*handed_back));
            frame.request_redraw();
        }
        if (path) recorded.push_back(std::move(*path));
        if (w.closed) frame.request_redraw();
    }
    menu_->end_frame();
    // 9. Paths opened or saved under a new name.
    for (const auto& path : recorded) record_recent(path);

    // 10. The batch.
    if (batch) {
        if (auto result = batch->poll(repaint())) {
            batch.reset();
            finish_batch(std::move(*result));
        }
    }
    if (text_) text_->end_frame();
}

std::pair<std::optional<MenuAction>, std::optional<std::filesystem::path>> EditorApp::show_window(
    gui::Frame& frame, EditorWindow& window, bool blocked, std::optional<MenuAction> action) {
    std::optional<MenuAction> handed_back;
    std::optional<std::filesystem::path> recorded;

    // 1. Early handling.
    if (action) {
        if (action->is<MenuAction::OpenSearchDialog>() || action->is<MenuAction::MenuWillOpen>()) {
            window.layout_dialog.reset();
            window.palette.reset();
            if (action->is<MenuAction::MenuWillOpen>()) {
                window.search.reset();
                action.reset();
            }
        } else if (is_file(*action, [](const FileAction& f) {
                       return f.is<FileAction::OpenRecent>() || f.is<FileAction::NewTab>() ||
                              f.is<FileAction::SaveAll>();
                   })) {
            handed_back = std::move(action);
            action.reset();
        }
    }
    if (blocked) action.reset();

    // 2. The character palette.
    if (!blocked) {
        if (const auto* pin = action ? action->get<MenuAction::PinCharacters>() : nullptr) {
            window.palette = pin->group;
            focus_text_area(window.viewport);
        }
        if (window.palette) {
            PaletteFrame palette = show_palette_window(frame, window.viewport, *window.palette, text_);
            if (palette.close) {
                window.palette.reset();
                frame.request_redraw();
            } else if (palette.chosen) {
                frame.focus(window.viewport);
                action = MenuAction{MenuAction::InsertCharacter{*palette.chosen}};
            }
        }
    }

    // 3. The close button of a secondary window.
    gui::WindowInput& input = frame.input(window.viewport);
    if (window.viewport != gui::ROOT_VIEWPORT && input.close_requested && !window.closed) {
        frame.cancel_close(window.viewport);
        if (!blocked) action = file_action(FileAction::Close{});
    }

    // 4. The command.
    if (action) carry_out(frame, window, action);

    std::string title = window_title(window.editor, window.modified());
    frame.show_viewport(window.viewport, title, WINDOW_SIZE, [&] {
        ImVec2 origin = ImGui::GetCursorScreenPos();
        float bar = menu_->draw(window.menu_view, input);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + bar));
        float status_height = ImGui::GetFrameHeight() + 4.0f;
        bool enabled = !blocked && !window.task && !window.layout_dialog && !window.save_dialog;
        // 6. The editor area (5., the status bar, is drawn below it).
        ImVec2 content_min = ImGui::GetCursorScreenPos();
        ImVec2 content_size = ImGui::GetContentRegionAvail();
        show_editor_area(frame, window, status_height, enabled);
        show_status_bar(frame, window, status_height);
        // 7. The search dialog.
        if (window.search) {
            search::DialogContext context{window.viewport,
                                          {content_min.x, content_min.y, content_size.x, content_size.y},
                                          [handle = frame.redraw_handle()] { handle.request(); }};
            search::Outcome outcome = search::Dialog::show(*window.search, context);
            if (std::holds_alternative<search::outcome::CloseDialog>(outcome)) {
                window.search.reset();
                frame.request_redraw();
            } else if (const auto* jump = std::get_if<search::outcome::JumpTo>(&outcome)) {
                window.cursor_request = jump->byte_offset;
                frame.request_redraw();
            } else if (auto* replace = std::get_if<search::outcome::ReplaceAll>(&outcome)) {
                std::vector<Match> matches = std::move(replace->matches);
                edit(window, [&](auto&) { return command::replace_matches(window.editor, matches); });
                if (!window.search->replaced_all) window.search.reset();
                frame.request_redraw();
            }
        }
        // 8. The layout dialog.
        if (window.layout_dialog && !window.search) {
            Layout before = layout;
            if (layout_dialog(layout, window.viewport, *window.layout_dialog)) {
                window.layout_dialog.reset();
                frame.request_redraw();
            }
            // Windows drawn earlier in this frame still show the old settings.
            if (layout != before) frame.request_redraw();
        }
        // 9. The save dialog.
        if (window.save_dialog) {
            if (auto decision = show_save_dialog(*window.save_dialog, input)) {
                window.save_dialog.reset();
                frame.request_redraw();
                if (decision->is<SaveDecision::Discard>()) {
                    window.closed = true;
                    frame.close(window.viewport);
                } else if (const auto* save = decision->get<SaveDecision::Save>()) {
                    window.task.emplace(Editor::start(window.editor, FileAction{save->action}, dialogs_));
                }
            }
        }
    });

    // 10. The task.
    if (window.task) {
        if (auto result = window.task->poll(repaint())) {
            window.task.reset();
            if (result->editor.path &&
                (!window.editor.path || !same_path(*result->editor.path, *window.editor.path)))
                recorded = result->editor.path;
            std::size_t old_bytes = window.editor.document.text.size();
            window.editor = std::move(result->editor);
            window.modified_cache.invalidate();
            if (text_) text_->note_edit(&window.editor.document, 0, old_bytes, window.editor.document.text.size());
            // A new document starts with the caret at its beginning.
            reset_text_area(window.viewport);
            if (result->close) {
                window.closed = true;
                frame.close(window.viewport);
            }
            frame.request_redraw();
        }
    }
    return {std::move(handed_back), std::move(recorded)};
}

void EditorApp::carry_out(gui::Frame& frame, EditorWindow& window, std::optional<MenuAction>& action) {
    const MenuAction& a = *action;
    // Typing before and after a command never makes one undo step.
    window.editor.break_undo_merge();
    if (!window.task && is_file(a, [](const FileAction& f) { return f.is<FileAction::Close>(); })) {
        window.layout_dialog.reset();
        window.search.reset();
        window.palette.reset();
        if (!window.modified()) {
            window.closed = true;
            frame.close(window.viewport);
        } else {
            window.save_dialog = Editor::save_dialog(window.editor, FileAction{FileAction::Close{}});
            frame.focus(window.viewport);
        }
        return;
    }
    if (window.busy()) return;
    if (!a.is<MenuAction::OpenSearchDialog>()) {
        window.search.reset();
        window.layout_dialog.reset();
    }
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MenuAction::File>) {
                const FileAction& f = v.action;
                if (f.is<FileAction::Print>()) {
                    std::string name = "Unbenannt";
                    if (window.editor.path && window.editor.path->has_filename())
                        name = window.editor.path->filename().string();
                    menu_->request_print(name, window.editor.document);
                } else if (f.is<FileAction::Save>() || f.is<FileAction::SaveAs>()) {
                    window.save_dialog = Editor::save_dialog(window.editor, f);
                } else if (f.is<FileAction::New>() || f.is<FileAction::Open>()) {
                    window.task.emplace(Editor::start(window.editor, f, dialogs_));
                }
            } else if constexpr (std::is_same_v<T, MenuAction::SetLayout>) {
                switch (v.command.kind) {
                    case LayoutCommand::ToggleLineNumbers:
                        layout.show_line_numbers = !layout.show_line_numbers;
                        menu_->update_layout_titles(layout);
                        break;
                    case LayoutCommand::ToggleColumnNumbers:
                        layout.show_column_numbers = !layout.show_column_numbers;
                        menu_->update_layout_titles(layout);
                        break;
                    case LayoutCommand::Dialog:
                        window.layout_dialog = v.command.dialog;
                        break;
                }
            } else if constexpr (std::is_same_v<T, MenuAction::Characters>) {
                switch (v.command.kind) {
                    case CharacterCommand::ToggleInvisible:
                        layout.show_invisible = !layout.show_invisible;
                        break;
                    case CharacterCommand::RemoveInvisible:
                        edit(window, [&](auto& sel) { return command::remove_invisible(window.editor, sel); });
                        break;
                    case CharacterCommand::Group:
                        break;
                }
            } else if constexpr (std::is_same_v<T, MenuAction::Mark>) {
                edit(window, [&](auto& sel) { return command::mark(window.editor, sel, v.flag); });
            } else if constexpr (std::is_same_v<T, MenuAction::ChangeCase>) {
                edit(window, [&](auto& sel) { return command::change_case(window.editor, sel, v.upper); });
            } else if constexpr (std::is_same_v<T, MenuAction::InsertCharacter>) {
                edit(window, [&](auto& sel) { return command::insert_character(window.editor, sel, v.character); });
            } else if constexpr (std::is_same_v<T, MenuAction::OpenSearchDialog>) {
                if (!window.search) {
                    window.layout_dialog.reset();
                    window.search = search_dialog(window.editor, window.viewport);
                    frame.focus(window.viewport);
                }
            }
            // Quit and PinCharacters: nothing more here.
        },
        a.value);
    frame.request_redraw();
}

namespace {

// A print dialog that is open; the menu keeps it until the dialog reports its end.
class RunningPrint final : public PrintOperation {};

}  // namespace

std::unique_ptr<PrintOperation> EditorApp::run_print(PrintRequest request) {
    // The dialog may end before it returns (GTK refused it): then nothing is running.
    auto ended = std::make_shared<bool>(false);
    auto kept = std::make_shared<bool>(false);
    std::optional<unsigned long> parent;
    if (unsigned long id = gui::x11_window(frame_.sdl_window(gui::ROOT_VIEWPORT))) parent = id;
    bool started = gui::run_print_dialog(
        request.title, std::move(request.document),
        [this, ended, kept] {
            *ended = true;
            if (*kept) menu_->editor_print_finished();
            frame_.request_redraw();
        },
        parent);
    if (!started || *ended) return nullptr;
    *kept = true;
    return std::make_unique<RunningPrint>();
}

void EditorApp::edit(EditorWindow& window,
                     const std::function<command::Focus(std::optional<command::Selection>&)>& run) {
    const DocumentChange* last = window.editor.undo.empty() ? nullptr : window.editor.undo.back().get();
    std::size_t steps = window.editor.undo.size();
    with_selection(window, run);
    window.modified_cache.invalidate();
    const Editor& editor = window.editor;
    if (editor.undo.empty() || (editor.undo.size() == steps && editor.undo.back().get() == last)) return;
    // The laid-out text follows the recorded change: the record holds the bytes the
    // command removed and the length of what it put in.
    const DocumentChange& change = *editor.undo.back();
    if (text_) text_->note_edit(&editor.document, change.byte_start, change.text.size(), change.byte_length);
}

void EditorApp::show_editor_area(gui::Frame& frame, EditorWindow& window, float status_height, bool enabled) {
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImRect area(top_left, ImVec2(top_left.x + avail.x, top_left.y + std::max(1.0f, avail.y - status_height)));
    if (!text_) {
        ImGui::Dummy(area.GetSize());
        return;
    }
    EditorViewContext context;
    context.viewport = window.viewport;
    context.input = &frame.input(window.viewport);
    context.text = text_;
    context.time = frame.time();
    context.enabled = enabled;
    context.set_clipboard = [&frame](const std::string& s) { frame.set_clipboard_text(s); };
    context.repaint_after = [&frame](double seconds) { frame.request_redraw_after(seconds); };
    context.caret_at = [&frame, id = window.viewport](const ImRect& caret) {
        frame.set_text_input_rect(id, caret.Min.x, caret.Min.y, caret.GetWidth(), caret.GetHeight());
    };
    if (show_editor(window.editor, context, area, layout, std::exchange(window.cursor_request, std::nullopt))) {
        window.modified_cache.invalidate();
        window.search.reset();
    }
    ImGui::SetCursorScreenPos(ImVec2(top_left.x, area.Max.y));
}

void EditorApp::show_status_bar(gui::Frame& frame, EditorWindow& window, float height) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    draw->AddRectFilled(top_left, ImVec2(top_left.x + width, top_left.y + height),
                        ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    draw->AddLine(top_left, ImVec2(top_left.x + width, top_left.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 8.0f, top_left.y + 2.0f));
    ImGui::AlignTextToFramePadding();
    if (layout.show_column_numbers) {
        std::size_t column_number = 0;
        with_selection(window, [&](auto& sel) {
            column_number = command::cursor_column(window.editor, sel);
            return command::Focus::Keep;
        });
        std::string column = "Spalte " + std::to_string(column_number);
        ImGui::TextUnformatted(column.c_str());
        ImGui::SameLine(0, 6.0f);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6.0f);
    }
    // A file job of this window (or of the batch) running for a while: what it does,
    // with a moving bar, redrawn until it ends.
    if (!window.task && !batch) window.progress.clear();
    if (window.task || batch) {
        auto jobs = running_file_jobs();
        if (jobs.empty() && !window.progress.empty()) {
            // The job has ended; its result is being taken over.
            ImGui::TextUnformatted(window.progress.c_str());
            return;
        }
        if (!jobs.empty()) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - jobs.front().started).count();
            if (seconds >= PROGRESS_AFTER) {
                std::string what = (jobs.front().write ? "Datei wird gespeichert: " : "Datei wird geöffnet: ") +
                                   jobs.front().path.string();
                ImGui::TextUnformatted(what.c_str());
                window.progress = what;
                ImGui::SameLine(0, 8.0f);
                ImVec2 p = ImGui::GetCursorScreenPos();
                float bar_width = 60.0f, bar_height = 6.0f;
                float y = p.y + (ImGui::GetFrameHeight() - bar_height) / 2;
                draw->AddRect(ImVec2(p.x, y), ImVec2(p.x + bar_width, y + bar_height),
                              ImGui::GetColorU32(ImGuiCol_Border));
                float phase = static_cast<float>(std::fmod(seconds, 1.2) / 1.2);
                float block = 16.0f;
                float x = p.x + (bar_width - block) * (phase < 0.5f ? phase * 2 : 2 - phase * 2);
                draw->AddRectFilled(ImVec2(x, y), ImVec2(x + block, y + bar_height),
                                    ImGui::GetColorU32(ImGuiCol_PlotHistogram));
            }
            frame.request_redraw_after(seconds >= PROGRESS_AFTER ? 1.0 / 30 : PROGRESS_AFTER - seconds);
            return;
        }
    }
    const std::string& text = window.modified() ? std::string("Ungespeicherte Änderungen") : window.editor.status;
    ImGui::TextUnformatted(text.c_str());
}

void EditorApp::save(gui::KvStore& store) {
    store.set(LAYOUT_KEY, to_stored(layout));
    // A list with a path that is not valid text is not written; the stored one stays.
    if (auto encoded = encode_recent_files(recent_files)) store.set(RECENT_FILES_KEY, std::move(*encoded));
}

}  // namespace orvek
