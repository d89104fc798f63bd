// The editor view: the text area of one editor with its undo keys, line-number gutter
// and column ruler.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "gui/input.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"
#include "layout/layout.h"

namespace orvek {

// The state of a window's text area (selection, focus, desired x, scroll anchor). The
// window owns it and hands it to the view, the commands, the search dialog and the
// column selection; none until the area is first shown.
using TextAreaState = std::optional<gui::TextEditState>;

// What the view needs of its window and the frame.
struct EditorViewContext {
    std::uint64_t viewport = 0;          // the window's viewport id
    TextAreaState* text_area = nullptr;  // the window's text-area state
    gui::WindowInput* input = nullptr;   // this frame's events of the window
    gui::TextSystem* text = nullptr;
    double time = 0;                     // seconds
    bool enabled = true;                 // false while the window is busy or a dialog is open
    std::function<void(const std::string&)> set_clipboard;
    std::function<void(double seconds)> repaint_after; // 0 asks for the next frame
    // Told where the caret is while the text area has the focus (input method placement).
    std::function<void(const ImRect& caret)> caret_at;
    // Draws over the visible text once it is drawn (the spelling check's marks): the
    // laid-out text, its origin on the screen, the visible part and the selection.
    std::function<void(const gui::Galley&, ImVec2 galley_pos, const ImRect& visible, const gui::CursorRange&)>
        decorate;
};

// Draws the view into `area` (screen rectangle) for one frame. Returns true when typing,
// undo, redo or a column-selection edit changed the document in this frame.
bool show_editor(Editor& editor, EditorViewContext& context, ImRect area, const Layout& layout,
                 std::optional<std::size_t> cursor_request);

// Tells the laid-out text about a recorded change once it is applied: the record then
// holds the bytes that were removed and the length of what came in. Every edit made
// outside the text area (a command, undo, redo, a column edit) goes through here.
void announce_change(gui::TextSystem& text, const Document& doc, const DocumentChange& applied);

// The character index of the text-area cursor (none before the area exists).
std::optional<std::size_t> editor_cursor(const TextAreaState& text_area);

// A line number and the y of its row's centre, in galley coordinates.
struct LineNumber {
    std::size_t line = 0;
    float y = 0;
};
// The numbers of the paragraphs whose first row's centre lies within [y_min, y_max]:
// wrapped rows carry no number, only the visible rows are walked.
std::vector<LineNumber> visible_line_numbers(const gui::Galley& galley, float y_min, float y_max);

// The width of the line-number gutter for `lines` lines in the 12-point monospace font.
float gutter_width(gui::TextSystem& text, std::size_t lines);
// Points between the text and the window's left edge (without line numbers; the gutter
// has a margin of its own) and between the text and the scroll bar.
inline constexpr float TEXT_MARGIN = 8.0f;

}  // namespace orvek
