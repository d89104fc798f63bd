// The application object: windows, titles, status bars, the read-only document view,
// and the display settings kept in the store.
#include "app/editor_app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "formats/format.h"
#include "formats/transfer.h"
#include "editor/editor_view.h"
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

// The reader the open flow uses for a path: LaTeX as its source, every other format
// converted by the format its name implies.
Result<Document> read_for_window(const std::filesystem::path& path) {
    Format format = Format::from_path(path);
    if (format == Format::Latex) return read_latex_source(path);
    return formats::read(path, format);
}

}  // namespace

EditorApp::EditorApp(gui::Frame& frame, gui::TextSystem* text) : frame_(frame), text_(text) {
    if (gui::KvStore* store = frame.store()) {
        if (auto stored = store->get(LAYOUT_KEY)) {
            auto read = read_stored(*stored);
            if (read) {
                layout = *read;
            } else {
                std::fprintf(stderr, "Orvek-Editor: editor-layout: %s\n", read.error().c_str());
            }
        }
    }
    auto main_window = std::make_unique<EditorWindow>();
    main_window->viewport = gui::ROOT_VIEWPORT;
    windows.push_back(std::move(main_window));
}

EditorWindow& EditorApp::add_window() {
    auto window = std::make_unique<EditorWindow>();
    window->viewport = gui::viewport_id_for(next_window++);
    focused = window->viewport;
    windows.push_back(std::move(window));
    return *windows.back();
}

void EditorApp::open_file(EditorWindow& window, const std::filesystem::path& path) {
    std::packaged_task<Result<Document>()> task(
        [path, redraw = frame_.redraw_handle()]() {
            Result<Document> result = read_for_window(path);
            redraw.request();
            return result;
        });
    window.reading = PendingRead{path, task.get_future()};
    window.editor.status = "Datei wird gelesen …";
    std::thread(std::move(task)).detach();
}

void EditorApp::finish_read(EditorWindow& window) {
    if (!window.reading) return;
    auto& future = window.reading->result;
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::filesystem::path path = std::move(window.reading->path);
    Result<Document> result = future.get();
    window.reading.reset();
    Editor& editor = window.editor;
    if (!result) {
        std::string message = path.string() + "\n" + result.error();
        std::fprintf(stderr, "Orvek-Editor: %s\n", message.c_str());
        editor.status = "Datei konnte nicht geöffnet werden: " + result.error();
        return;
    }
    Format format = Format::from_path(path);
    editor = Editor{};
    editor.document = std::move(*result);
    editor.saved = editor.document;
    editor.path = path;
    editor.latex_source = format == Format::Latex;
    editor.imported = format == Format::Html || format == Format::Word;
    editor.status = "Datei geöffnet: " + path.string();
    window.modified_cache.invalidate();
}

void EditorApp::update(gui::Frame& frame) {
    // Closed windows go at the start of the next frame; the main window stays.
    std::erase_if(windows, [](const auto& w) {
        if (!w->closed || w->viewport == gui::ROOT_VIEWPORT) return false;
        gui::TextEditState::forget(gui::text_edit_id(w->viewport));  // its text area goes too
        return true;
    });
    for (const auto& w : windows) {
        if (frame.has_focus(w->viewport)) {
            focused = w->viewport;
            break;
        }
    }
    bool focused_exists = std::any_of(windows.begin(), windows.end(),
                                      [&](const auto& w) { return w->viewport == focused; });
    if (!focused_exists) focused = gui::ROOT_VIEWPORT;

    for (const auto& w : windows) {
        finish_read(*w);
        show_window(frame, *w);
    }
    if (text_) text_->end_frame();
}

void EditorApp::show_window(gui::Frame& frame, EditorWindow& window) {
    gui::WindowInput& input = frame.input(window.viewport);
    if (input.close_requested) {
        if (window.modified()) {
            // Never close over unsaved changes without asking.
            frame.cancel_close(window.viewport);
            window.confirm_close = true;
        } else if (window.viewport != gui::ROOT_VIEWPORT) {
            frame.cancel_close(window.viewport);
            window.closed = true;
            frame.request_redraw();
            return;
        }
    }
    frame.show_viewport(window.viewport, window_title(window.editor, window.modified()), WINDOW_SIZE, [&] {
        float status_height = ImGui::GetFrameHeight() + 4.0f;
        show_editor_area(frame, window, status_height);
        show_status_bar(window, status_height);
        show_close_question(frame, window);
    });
}

void EditorApp::show_editor_area(gui::Frame& frame, EditorWindow& window, float status_height) {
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
    context.enabled = !window.reading && !window.confirm_close;
    context.set_clipboard = [&frame](const std::string& s) { frame.set_clipboard_text(s); };
    context.repaint_after = [&frame](double seconds) { frame.request_redraw_after(seconds); };
    context.caret_at = [&frame, id = window.viewport](const ImRect& caret) {
        frame.set_text_input_rect(id, caret.Min.x, caret.Min.y, caret.GetWidth(), caret.GetHeight());
    };
    if (show_editor(window.editor, context, area, layout, std::exchange(window.cursor_request, std::nullopt)))
        window.modified_cache.invalidate();
    ImGui::SetCursorScreenPos(ImVec2(top_left.x, area.Max.y));
}

void EditorApp::show_close_question(gui::Frame& frame, EditorWindow& window) {
    if (!window.confirm_close) return;
    const char* title = "Ungespeicherte Änderungen";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Möchtest du das Dokument vor dem Beenden speichern?");
    ImGui::TextDisabled("Speichern ist in dieser Version noch nicht möglich.");
    if (ImGui::Button("Verwerfen")) {
        window.confirm_close = false;
        ImGui::CloseCurrentPopup();
        if (window.viewport == gui::ROOT_VIEWPORT) {
            // Nothing is left to keep: the next close request passes.
            window.editor.saved = window.editor.document;
            frame.close(window.viewport);
        } else {
            window.closed = true;
        }
        frame.request_redraw();
    }
    ImGui::SameLine();
    if (ImGui::Button("Abbrechen")) {
        window.confirm_close = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void EditorApp::show_status_bar(EditorWindow& window, float height) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    draw->AddRectFilled(top_left, ImVec2(top_left.x + width, top_left.y + height),
                        ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    draw->AddLine(top_left, ImVec2(top_left.x + width, top_left.y),
                  ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 8.0f, top_left.y + 2.0f));
    ImGui::AlignTextToFramePadding();
    const Editor& editor = window.editor;
    const std::string& text = window.modified() ? std::string("Ungespeicherte Änderungen")
                                                : editor.status;
    ImGui::TextUnformatted(text.c_str());
}

void EditorApp::save(gui::KvStore& store) {
    store.set(LAYOUT_KEY, to_stored(layout));
}

}  // namespace orvek
