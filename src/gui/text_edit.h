// The multi-line text area: edits an external TextBuffer through its operations, lays
// the text out through a callback and keeps its cursor range under an id between frames.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document/text_buffer.h"
#include "gui/caret_blink.h"
#include "gui/glyph_atlas.h"
#include "gui/input.h"
#include "gui/text_layout.h"

namespace orvek::gui {

// A cursor: a character index with the preference for the next row at a wrap point.
struct CCursor {
    std::size_t index = 0;
    bool prefer_next_row = false;
    bool operator==(const CCursor&) const = default;
};

// The selection between the primary end (where the caret is) and the secondary end.
struct CursorRange {
    CCursor primary;
    CCursor secondary;

    static CursorRange caret(std::size_t index) { return CursorRange{{index, false}, {index, false}}; }
    bool empty() const { return primary.index == secondary.index; }
    std::size_t start() const { return std::min(primary.index, secondary.index); }
    std::size_t end() const { return std::max(primary.index, secondary.index); }
    CharRange chars() const { return CharRange{primary.index, secondary.index}; }
    bool operator==(const CursorRange&) const = default;
};

// What a text area remembers between frames.
struct TextEditState {
    CursorRange range;
    bool focused = false;
    std::optional<float> desired_x;   // galley x kept while moving up and down
    bool dragging = false;            // the primary button went down in the text area
    int drag_unit = 1;                // 1 characters, 2 words, 3 paragraphs
    CursorRange drag_origin;          // the word or paragraph first selected by the drag
    std::string preedit;              // text being composed by an input method
    double last_activity = 0;         // time of the last input or caret movement (the caret blinks)
    // Frames in which the view still checks that the caret is visible: heights of text
    // not laid out before are estimates, and scrolling to it makes them exact.
    int follow_frames = 0;
    std::optional<float> follow_from;  // the scroll position when it last asked to scroll
    float wrap_width = 0;             // the width the text was last laid out at, points
    bool window_focused = false;      // the window had the keyboard focus last frame
    // Where the view stood at the end of the last frame, so that a resized window can
    // keep it: a character (the caret when it was visible, else the first visible row's
    // first character), how far its row's top lay below the visible top, in points, and
    // the size of the area around the text area.
    CCursor anchor;
    bool anchor_is_caret = false;
    float anchor_offset = 0;
    ImVec2 view_size{0, 0};
};

// Derives the ImGui id of a window's text area from its viewport id. The area's state
// is not kept under it: the window owns its TextEditState and hands it to the area.
ImGuiID text_edit_id(std::uint64_t viewport_id);
// The id of the scroll area around the text area.
ImGuiID scroll_area_id(ImGuiID text_edit_id);

// Whether the text area `id` takes the window's typing: always, unless another text
// field of the current ImGui context (an input field of a dialog in the same window) is
// active. Clicks on anything else in the window (gutter, scroll bar, status bar,
// buttons) leave the typing in the text area.
bool text_edit_takes_keys(ImGuiID id);
// Gives the typing back to the text area `id`: ends the editing of another text field.
void focus_text_edit(ImGuiID id);

// Lays the buffer's text out at a wrap width. Called again after edits, so it must
// reflect the buffer's current text.
using Layouter = std::function<std::shared_ptr<const Galley>(float wrap_width)>;

struct TextEditOptions {
    ImGuiID id = 0;
    ImVec2 min_size{1, 1};           // points; the area grows with its text
    bool enabled = true;
    bool code_editor = true;         // Tab inserts a tab and keeps the focus
    bool transparent_selection = false;
    // False while another selection (a column selection) shows carets of its own: a
    // second caret of the text area would be a stray one.
    bool show_caret = true;
    // The window has the keyboard focus: only then the caret blinks (and asks for the
    // frames to blink); otherwise it stands still, dimmed, and costs no frames.
    bool window_focused = true;
    std::function<void(const std::string&)> set_clipboard;
    // Asks for a frame after `seconds` (the caret blinks).
    std::function<void(double seconds)> repaint_after;
    // Told after every edit of the buffer, with the byte range that changed.
    std::function<void(std::size_t byte_start, std::size_t removed, std::size_t inserted)> on_edit;
    double time = 0;                 // seconds, for the caret blink
    // How the caret blinks: the desktop's setting, read when the options are made.
    CaretBlink blink = desktop_caret_blink();
    GlyphAtlas* atlas = nullptr;     // draws the glyphs; none draws no text (tests)
};

struct TextEditOutput {
    bool changed = false;            // the text changed in this frame
    CursorRange range;
    std::shared_ptr<const Galley> galley;
    ImVec2 galley_pos;               // screen position of the galley's origin
    ImRect rect;                     // the area the text area occupies
    bool focused = false;
    bool hovered = false;
    ImRect caret;                    // screen rectangle of the caret
};

// Shows the text area at the current ImGui cursor position of the current window and
// handles this frame's `input` (events it uses stay in the list; callers remove what
// they consumed before).
TextEditOutput text_edit(const TextEditOptions& options, TextEditState& state, WindowInput& input,
                         TextBuffer& buffer, const Layouter& layouter);

// Cursor motion on laid-out text, shared with the column selection.
namespace motion {
std::size_t row_start(const Galley& galley, const CCursor& cursor);
std::size_t row_end(const Galley& galley, const CCursor& cursor);
// One row up or down at `x`; clamps at the first and last row.
CCursor vertical(const Galley& galley, const CCursor& cursor, float x, long rows);
// Left or right on the screen from `cursor` in a row that shows right-to-left text: to
// the nearest caret stop that way that `is_stop` accepts (a grapheme boundary), and past
// the row's edge to the next or previous row as the paragraph flows. Nothing for a row
// of left-to-right text only, where text order is screen order.
std::optional<CCursor> visual_step(const Galley& galley, const CCursor& cursor, bool left,
                                   const std::function<bool(std::size_t)>& is_stop);
}  // namespace motion

}  // namespace orvek::gui
