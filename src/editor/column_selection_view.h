// The column selection inside the editor view: its keys before the text area sees them,
// and the pointer, the block and the caret line after the text area is drawn.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/editor.h"
#include "editor/editor_view.h"
#include "gui/input.h"
#include "gui/text_edit.h"

namespace orvek {

// The keyboard step: takes this frame's typing, deletion, arrow, copy and cut events
// away from the text area and applies them to every row. Call only with a column
// selection that has rows and is not being dragged, while the text area has the focus.
// Returns whether the document changed.
bool handle_column_selection_keys(Editor& editor, EditorViewContext& context);

// The pointer and drawing step, right after the text area: Alt presses start a
// selection, presses on a caret column grab it, drags move the head; the rows' ranges
// are rebuilt from the laid-out text and the block or caret line is drawn. `visible` is
// the visible part of the scroll area (screen coordinates).
void show_column_selection(Editor& editor, EditorViewContext& context, const gui::TextEditOutput& response,
                           const ImRect& visible);

// The crosshair while Alt is held over the text area or while a column is dragged.
void show_column_pointer(const Editor& editor, const EditorViewContext& context,
                         const gui::TextEditOutput& response);

// The block fill: the selection background with its premultiplied channels scaled by
// 0.55 and rounded, returned as the straight-alpha colour ImGui draws with.
ImU32 block_fill_color(ImVec4 selection_background);

}  // namespace orvek
