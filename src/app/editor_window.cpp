// One editor window's frame: its palette, its command, the menu bar, the text area, the
// status bar, its dialogs and the end of its task.
#include "app/editor_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/palette_window.h"
#include "app/recent_files.h"
#include "editor/file_job.h"
#include "formats/format.h"
#include "editor/search_dialog.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"
#include "layout/layout_dialog.h"
#include "editor/save_dialog_view.h"

namespace orvek {

std::string window_title(const Editor& editor) { return window_title(editor, editor.modified()); }

std::string window_title(const Editor& editor, bool modified) {
    // A name that is not valid UTF-8 shows U+FFFD for its invalid bytes, as the
    // recent-files labels do; the window manager would otherwise get them raw.
    std::string name = document_name(editor);
    if (modified) name += " *";
    return name + " – Orvek-Editor";
}

namespace {

// After this long a running file job shows its progress in the status bar.
constexpr double PROGRESS_AFTER = 0.3;  // seconds

Repaint repaint(gui::Frame& frame) {
    return Repaint([handle = frame.redraw_handle()] { handle.request(); });
}

// Runs an editing command on the window's editor with the text area's selection, then
// keeps the selection and gives the text area the focus when the command asks.
template <class F>
command::Focus with_selection(EditorWindow& window, F run) {
    TextAreaState& state = window.text_area;
    std::optional<command::Selection> selection;
    if (state) {
        const gui::CursorRange& r = state->range;
        selection = command::Selection{{r.primary.index, r.primary.prefer_next_row},
                                       {r.secondary.index, r.secondary.prefer_next_row}};
    }
    const std::optional<command::Selection> before = selection;
    command::Focus focus = run(selection);
    if (focus == command::Focus::Take || selection != before) {
        if (!state) state.emplace();
        if (selection) {
            state->range = gui::CursorRange{{selection->primary.index, selection->primary.prefer_next_row},
                                            {selection->secondary.index, selection->secondary.prefer_next_row}};
            state->desired_x.reset();
        }
        if (focus == command::Focus::Take) state->focused = true;
    }
    return focus;
}

bool is_file(const MenuAction& action, auto check) {
    const FileAction* f = action.file();
    return f && check(*f);
}

// Where the events behind the last one that `after` lost against `before` start: a
// modal takes the keys it answers to out of the frame's input.
std::size_t after_last_removed(const std::vector<gui::Event>& before, const std::vector<gui::Event>& after) {
    std::size_t mark = 0;
    for (std::size_t i = 0, j = 0; i < before.size(); ++i) {
        if (j < after.size() && before[i] == after[j]) {
            ++j;
        } else {
            mark = j;
        }
    }
    return mark;
}

// Where the events behind the key or click that closed a dialog drawn by ImGui start:
// behind the last press of Escape or Enter or of a pointer button; none found, behind
// everything.
std::size_t after_closing_press(const std::vector<gui::Event>& events) {
    for (std::size_t i = events.size(); i-- > 0;) {
        const gui::Event& e = events[i];
        if (const auto* key = std::get_if<gui::KeyEvent>(&e)) {
            if (key->pressed && (key->key == gui::Key::Escape || key->key == gui::Key::Enter ||
                                 key->key == gui::Key::KeypadEnter))
                return i + 1;
        } else if (const auto* button = std::get_if<gui::PointerButtonEvent>(&e); button && button->pressed) {
            return i + 1;
        }
    }
    return events.size();
}

// Typing: what the text area would do something with from the keyboard.
bool is_typing(const gui::Event& e) {
    return std::holds_alternative<gui::KeyEvent>(e) || std::holds_alternative<gui::TextEvent>(e) ||
           std::holds_alternative<gui::ImeCommit>(e) || std::holds_alternative<gui::PasteEvent>(e) ||
           std::holds_alternative<gui::CopyEvent>(e) || std::holds_alternative<gui::CutEvent>(e);
}

// More than anyone types while a file is read or written; a bound all the same.
constexpr std::size_t MAX_HELD_EVENTS = 10000;

}  // namespace

void EditorWindow::take_editor(Editor next, gui::TextSystem* text, bool fresh) {
    std::size_t old_bytes = editor.document.text.size();
    editor = std::move(next);
    editor.edits.replaced();  // whoever follows the document starts over
    if (text) text->note_edit(&editor.document, 0, old_bytes, editor.document.text.size());
    if (!text_area) return;
    if (fresh) {
        text_area->range = gui::CursorRange::caret(0);
        text_area->desired_x.reset();
        return;
    }
    // The same document came back (a save, a cancelled open): the caret and the view stay.
    const std::size_t chars = editor.document.styles.size();
    text_area->range.primary.index = std::min(text_area->range.primary.index, chars);
    text_area->range.secondary.index = std::min(text_area->range.secondary.index, chars);
}

void EditorWindow::focus_text_area() {
    if (!text_area) text_area.emplace();
    text_area->focused = true;
}

WindowFrame EditorWindow::show(WindowShared& shared, bool blocked, std::optional<MenuAction> action) {
    gui::Frame& frame = shared.frame;
    std::optional<MenuAction> handed_back;
    std::optional<std::filesystem::path> recorded;

    // The task first: an answer that arrived since the last frame (a dialog closed by a
    // key, a file written) ends it before this frame's keys reach the text area, which
    // would otherwise still be disabled for them.
    const bool polled = task.has_value();
    if (polled) poll_task(shared, recorded);

    // 1. Early handling.
    if (action) {
        if (action->is<MenuAction::OpenSearchDialog>() || action->is<MenuAction::MenuWillOpen>()) {
            layout_dialog.reset();
            palette.reset();
            if (action->is<MenuAction::MenuWillOpen>()) {
                search.reset();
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
            palette = pin->group;
            focus_text_area();
        }
        if (palette) {
            PaletteFrame shown = show_palette_window(frame, viewport, *palette, shared.text);
            if (shown.close) {
                palette.reset();
                frame.request_redraw();
            } else if (shown.chosen) {
                frame.focus(viewport, /*raise=*/false);
                action = MenuAction{MenuAction::InsertCharacter{*shown.chosen}};
            }
        }
    }

    // 3. The close button of a secondary 
    gui::WindowInput& input = frame.input(viewport);
    if (viewport != gui::ROOT_VIEWPORT && input.close_requested && !closed) {
        frame.cancel_close(viewport);
        if (!blocked) action = file_action(FileAction::Close{});
    }

    // 4. The command.
    if (action) carry_out(shared, action);

    // Escape in the printed window stops its print, as the status bar's button does.
    if (shared.print && shared.print->viewport == viewport && shared.print->cancel &&
        shared.print->progress.stage != gui::PrintProgress::Stage::Dialog && input.consume_key(gui::Key::Escape, {}))
        shared.print->cancel();

    std::string title = window_title(editor, modified());
    bool area_enabled = false;
    // Where the typing behind the key that closed a dialog of this window starts in
    // this frame's input; none while no dialog closed.
    std::optional<std::size_t> closed_at;
    frame.show_viewport(viewport, title, WINDOW_SIZE, [&] {
        ImVec2 origin = ImGui::GetCursorScreenPos();
        float bar = shared.menu.draw(menu_view, input);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + bar));
        float status_height = ImGui::GetFrameHeight() + 4.0f;
        area_enabled = !blocked && !task && !layout_dialog && !save_dialog;
        // 6. The editor area (5., the status bar, is drawn below it). Typing held from
        // the frames in which it was disabled comes before this frame's.
        if (area_enabled && !held_input.empty()) {
            input.events.insert(input.events.begin(), std::make_move_iterator(held_input.begin()),
                                std::make_move_iterator(held_input.end()));
            held_input.clear();
        }
        ImVec2 content_min = ImGui::GetCursorScreenPos();
        ImVec2 content_size = ImGui::GetContentRegionAvail();
        show_editor_area(shared, status_height, area_enabled);
        const bool area_took_keys = area_enabled && text_area && text_area->focused;
        std::string status = show_status_bar(shared, status_height);
        report_accessible(shared, area_enabled, std::move(status));
        // 7. The search dialog.
        if (search) {
            search::DialogContext context{viewport,
                                          {content_min.x, content_min.y, content_size.x, content_size.y},
                                          [handle = frame.redraw_handle()] { handle.request(); },
                                          text_area ? &*text_area : nullptr};
            search::Outcome outcome = search::Dialog::show(*search, context);
            if (std::holds_alternative<search::outcome::CloseDialog>(outcome)) {
                search.reset();
                frame.request_redraw();
                // Its fields had the keys: what was typed behind the key that closed it
                // is the text area's.
                if (!area_took_keys) {
                    closed_at = after_closing_press(input.events);
                    ImGui::ClearActiveID();  // the gone field would keep them one frame more
                }
            } else if (const auto* jump = std::get_if<search::outcome::JumpTo>(&outcome)) {
                cursor_request = jump->byte_offset;
                frame.request_redraw();
            } else if (auto* replace = std::get_if<search::outcome::ReplaceAll>(&outcome)) {
                std::vector<Match> matches = std::move(replace->matches);
                // A dialog that closes gives back its copy of the text and its preview
                // before the replacement makes the undo record beside the document.
                if (!search->replaced_all) search.reset();
                edit(shared, [&](auto&) { return command::replace_matches(editor, matches); });
                frame.request_redraw();
            }
        }
        // 8. The layout dialog.
        if (layout_dialog && !search) {
            Layout before = shared.layout;
            if (orvek::layout_dialog(shared.layout, viewport, *layout_dialog)) {
                layout_dialog.reset();
                frame.request_redraw();
                closed_at = after_closing_press(input.events);
            }
            // Windows drawn earlier in this frame still show the old settings.
            if (shared.layout != before) frame.request_redraw();
        }
        // 9. The save dialog.
        if (save_dialog) {
            const std::vector<gui::Event> offered = input.events;
            if (auto decision = show_save_dialog(*save_dialog, input)) {
                save_dialog.reset();
                frame.request_redraw();
                closed_at = after_last_removed(offered, input.events);
                if (decision->is<SaveDecision::Discard>()) {
                    closed = true;
                    frame.close(viewport);
                } else if (const auto* save = decision->get<SaveDecision::Save>()) {
                    task.emplace(Editor::start(editor, save->action, dialogs));
                }
            }
        }
    });

    // 10. A task started in this frame takes its first step.
    if (task && !polled) poll_task(shared, recorded);

    // Typing that the disabled text area could not take waits for it, unless the user
    // is answering a question: keys typed into a modal or while a native dialog is open
    // were meant for it. Behind a dialog that closed in this frame, only what followed
    // the key that closed it is kept.
    if (!closed && !save_dialog && !layout_dialog && !shared.asking && !frame.native_dialog_open()) {
        if (closed_at) {
            hold_typing(input, *closed_at);
        } else if (!area_enabled) {
            hold_typing(input, 0);
        }
        // Once nothing holds the text area any more, it takes the typing at once.
        if (!held_input.empty() && !task && !blocked) frame.request_redraw();
    }
    return WindowFrame{std::move(handed_back), std::move(recorded)};
}

void EditorWindow::poll_task(WindowShared& shared, std::optional<std::filesystem::path>& recorded) {
    gui::Frame& frame = shared.frame;
    auto result = task->poll(repaint(frame));
    if (!result) return;
    task.reset();
    if (result->editor.path && (!editor.path || !same_path(*result->editor.path, *editor.path)))
        recorded = result->editor.path;
    take_editor(std::move(result->editor), shared.text, result->new_document);
    if (result->close) {
        closed = true;
        frame.close(viewport);
    }
    frame.request_redraw();
}

void EditorWindow::hold_typing(const gui::WindowInput& input, std::size_t from) {
    for (std::size_t i = from; i < input.events.size() && held_input.size() < MAX_HELD_EVENTS; ++i) {
        if (is_typing(input.events[i])) held_input.push_back(input.events[i]);
    }
}

void EditorWindow::carry_out(WindowShared& shared, std::optional<MenuAction>& action) {
    gui::Frame& frame = shared.frame;
    Layout& layout = shared.layout;
    const MenuAction& a = *action;
    // Typing before and after a command never makes one undo step.
    editor.break_undo_merge();
    if (!task && is_file(a, [](const FileAction& f) { return f.is<FileAction::Close>(); })) {
        layout_dialog.reset();
        search.reset();
        palette.reset();
        if (!modified()) {
            closed = true;
            frame.close(viewport);
        } else {
            save_dialog = Editor::save_dialog(editor, FileAction{FileAction::Close{}});
            frame.focus(viewport);
        }
        return;
    }
    if (busy()) return;
    if (!a.is<MenuAction::OpenSearchDialog>()) {
        search.reset();
        layout_dialog.reset();
    }
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MenuAction::File>) {
                const FileAction& f = v.action;
                if (f.is<FileAction::Print>()) {
                    shared.menu.request_print(document_name(editor), editor.document, viewport);
                } else if (f.is<FileAction::Save>() || f.is<FileAction::SaveAs>()) {
                    save_dialog = Editor::save_dialog(editor, f);
                } else if (f.is<FileAction::New>()) {
                    task.emplace(Editor::start(editor, FileAction::New{}, dialogs));
                } else if (f.is<FileAction::Open>()) {
                    task.emplace(Editor::start(editor, FileAction::Open{}, dialogs));
                }
            } else if constexpr (std::is_same_v<T, MenuAction::SetLayout>) {
                switch (v.command.kind) {
                    case LayoutCommand::ToggleLineNumbers:
                        layout.show_line_numbers = !layout.show_line_numbers;
                        shared.menu.update_layout_titles(layout);
                        break;
                    case LayoutCommand::ToggleColumnNumbers:
                        layout.show_column_numbers = !layout.show_column_numbers;
                        shared.menu.update_layout_titles(layout);
                        break;
                    case LayoutCommand::Dialog:
                        layout_dialog = v.command.dialog;
                        break;
                }
            } else if constexpr (std::is_same_v<T, MenuAction::Characters>) {
                switch (v.command.kind) {
                    case CharacterCommand::ToggleInvisible:
                        layout.show_invisible = !layout.show_invisible;
                        break;
                    case CharacterCommand::RemoveInvisible:
                        edit(shared, [&](auto& sel) { return command::remove_invisible(editor, sel); });
                        break;
                    case CharacterCommand::Group:
                        break;
                }
            } else if constexpr (std::is_same_v<T, MenuAction::Mark>) {
                edit(shared, [&](auto& sel) { return command::mark(editor, sel, v.flag); });
            } else if constexpr (std::is_same_v<T, MenuAction::ChangeCase>) {
                edit(shared, [&](auto& sel) { return command::change_case(editor, sel, v.upper); });
            } else if constexpr (std::is_same_v<T, MenuAction::InsertCharacter>) {
                edit(shared, [&](auto& sel) { return command::insert_character(editor, sel, v.character); });
            } else if constexpr (std::is_same_v<T, MenuAction::OpenSearchDialog>) {
                if (!search) {
                    layout_dialog.reset();
                    search = search::open_dialog(editor.document.text.str(), search_scope(editor, text_area));
                    frame.focus(viewport);
                }
            }
            // Quit and PinCharacters: nothing more here.
        },
        a.value);
    frame.request_redraw();
}

void EditorWindow::edit(WindowShared& shared,
                        const std::function<command::Focus(std::optional<command::Selection>&)>& run) {
    const DocumentChange* last = editor.undo.empty() ? nullptr : editor.undo.back().get();
    std::size_t steps = editor.undo.size();
    with_selection(*this, run);
    if (editor.undo.empty() || (editor.undo.size() == steps && editor.undo.back().get() == last)) return;
    if (shared.text) announce_change(*shared.text, editor.document, *editor.undo.back());
}

void EditorWindow::show_editor_area(WindowShared& shared, float status_height, bool enabled) {
    gui::Frame& frame = shared.frame;
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImRect area(top_left, ImVec2(top_left.x + avail.x, top_left.y + std::max(1.0f, avail.y - status_height)));
    if (!shared.text) {
        ImGui::Dummy(area.GetSize());
        return;
    }
    EditorViewContext context;
    context.viewport = viewport;
    context.input = &frame.input(viewport);
    context.text = shared.text;
    context.text_area = &text_area;
    context.time = frame.time();
    context.enabled = enabled;
    context.set_clipboard = [&frame](const std::string& s) { frame.set_clipboard_text(s); };
    context.repaint_after = [&frame](double seconds) { frame.request_redraw_after(seconds); };
    context.caret_at = [&frame, id = viewport](const ImRect& caret) {
        frame.set_text_input_rect(id, caret.Min.x, caret.Min.y, caret.GetWidth(), caret.GetHeight());
    };
    spell::Markup markup = editor.path && Format::from_path(*editor.path) == Format::Latex ? spell::Markup::Latex
                                                                                         : spell::Markup::Plain;
    context.decorate = [this, markup, enabled, input = context.input](const gui::Galley& galley, ImVec2 pos,
                                                             const ImRect& visible, const gui::CursorRange& range) {
        show_spelling(spelling, editor, markup, galley, pos, visible, range, enabled ? input : nullptr);
    };
    if (enabled) spelling_menu_keys(spelling, *context.input);
    if (show_editor(editor, context, area, shared.layout, std::exchange(cursor_request, std::nullopt)))
        search.reset();
    carry_out_spelling(spelling, editor, text_area, shared.text);
    // F7's hunt goes on in the next frame.
    if (spelling.hunt) frame.request_redraw_after(0);
    ImGui::SetCursorScreenPos(ImVec2(top_left.x, area.Max.y));
}

std::string EditorWindow::show_status_bar(WindowShared& shared, float height) {
    gui::Frame& frame = shared.frame;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    draw->AddRectFilled(top_left, ImVec2(top_left.x + width, top_left.y + height),
                        ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    draw->AddLine(top_left, ImVec2(top_left.x + width, top_left.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 8.0f, top_left.y + 2.0f));
    ImGui::AlignTextToFramePadding();
    if (shared.layout.show_column_numbers) {
        std::size_t column_number = 0;
        with_selection(*this, [&](auto& sel) {
            column_number = command::cursor_column(editor, sel);
            return command::Focus::Keep;
        });
        std::string column = "Spalte " + std::to_string(column_number);
        ImGui::TextUnformatted(column.c_str());
        ImGui::SameLine(0, 6.0f);
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine(0, 6.0f);
    }
    // A moving bar after the text drawn last, for work whose length is not known.
    auto moving_bar = [&](double seconds) {
        ImGui::SameLine(0, 8.0f);
        ImVec2 p = ImGui::GetCursorScreenPos();
        float bar_width = 60.0f, bar_height = 6.0f;
        float y = p.y + (ImGui::GetFrameHeight() - bar_height) / 2;
        draw->AddRect(ImVec2(p.x, y), ImVec2(p.x + bar_width, y + bar_height), ImGui::GetColorU32(ImGuiCol_Border));
        float phase = static_cast<float>(std::fmod(seconds, 1.2) / 1.2);
        float block = 16.0f;
        float x = p.x + (bar_width - block) * (phase < 0.5f ? phase * 2 : 2 - phase * 2);
        draw->AddRectFilled(ImVec2(x, y), ImVec2(x + block, y + bar_height),
                            ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        ImGui::Dummy(ImVec2(bar_width, ImGui::GetFrameHeight()));  // what follows, after it
    };
    // The print this window asked for, once its pages are being laid out.
    if (shared.print && shared.print->viewport == viewport &&
        shared.print->progress.stage != gui::PrintProgress::Stage::Dialog) {
        const gui::PrintProgress& p = shared.print->progress;
        std::string what = "Druck wird vorbereitet: Seite " + std::to_string(std::max<std::size_t>(p.page, 1));
        if (p.stage == gui::PrintProgress::Stage::Printing && p.pages > 0) what += " von " + std::to_string(p.pages);
        ImGui::TextUnformatted(what.c_str());
        moving_bar(std::chrono::duration<double>(std::chrono::steady_clock::now() - shared.print->started).count());
        ImGui::SameLine(0, 12.0f);
        if (ImGui::SmallButton("Abbrechen (Esc)") && shared.print->cancel) shared.print->cancel();
        frame.request_redraw_after(1.0 / 30);
        return what;
    }
    // A file job of this window (or of the batch) running for a while: what it does,
    // with a moving bar, redrawn until it ends.
    if (!task && !shared.batch_running) progress.clear();
    if (task || shared.batch_running) {
        auto jobs = running_file_jobs();
        if (jobs.empty() && !progress.empty()) {
            // The job has ended; its result is being taken over.
            ImGui::TextUnformatted(progress.c_str());
            return progress;
        }
        if (!jobs.empty()) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - jobs.front().started).count();
            if (seconds >= PROGRESS_AFTER) {
                std::string what = (jobs.front().write ? "Datei wird gespeichert: " : "Datei wird geöffnet: ") +
                                   jobs.front().path.string();
                ImGui::TextUnformatted(what.c_str());
                progress = what;
                moving_bar(seconds);
            }
            frame.request_redraw_after(seconds >= PROGRESS_AFTER ? 1.0 / 30 : PROGRESS_AFTER - seconds);
            return seconds >= PROGRESS_AFTER ? progress : std::string();
        }
    }
    // While snapshots cannot be written, a modified document says so instead.
    const std::string& text = !modified()                       ? editor.status
                              : !shared.snapshot_problem.empty() ? shared.snapshot_problem
                                                                 : std::string("Ungespeicherte Änderungen");
    ImGui::TextUnformatted(text.c_str());
    return text;
}

void EditorWindow::report_accessible(WindowShared& shared, bool area_enabled, std::string status) {
    gui::Frame& frame = shared.frame;
    gui::AccessibleTree& tree = frame.accessibility();
    if (!tree.active()) return;
    const gui::NodeId window = gui::Frame::window_node(viewport);
    gui::report_menu_bar(tree, window, shared.menu.bar(), menu_view);
    using gui::AccessibleState;
    if (text_area) {
        const gui::NodeId area = gui::child_node_id(window, "text");
        gui::AccessibleInfo info;
        info.role = gui::AccessibleRole::Text;
        info.name = "Text";
        info.states.set(AccessibleState::MultiLine).set(AccessibleState::Focusable)
            .set(AccessibleState::SelectableText).set(AccessibleState::Showing).set(AccessibleState::Visible)
            .set(AccessibleState::Editable, area_enabled).set(AccessibleState::Enabled, area_enabled)
            .set(AccessibleState::Sensitive, area_enabled);
        tree.report(area, window, std::move(info));
        const gui::CursorRange& r = text_area->range;
        tree.report_text(area, {&editor.document, r.primary.index, r.start(), r.end()});
        // An open menu has the keyboard (its item is the focus, told by the menu bar).
        if (frame.has_focus(viewport) && area_enabled && text_area->focused && !menu_view.menu_open())
            tree.report_focus(area);
    }
    gui::AccessibleInfo bar;
    bar.role = gui::AccessibleRole::StatusBar;
    bar.name = std::move(status);
    bar.states.set(AccessibleState::Showing).set(AccessibleState::Visible).set(AccessibleState::Enabled);
    tree.report(gui::child_node_id(window, "status bar"), window, std::move(bar));
}

}  // namespace orvek
