// The editor view: undo keys first, then the text area editing the document through a
// recording buffer (one undo step per frame with input), gutter and ruler around it.
#include "editor/editor_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "document/edit_recorder.h"
#include "document/unicode.h"
#include "editor/column_selection_view.h"
#include "editor/view_geometry.h"
#include "formats/transfer.h"
#include "gui/text_draw.h"
#include "gui/text_edit.h"
#include "layout/typeset.h"

namespace orvek {

namespace {

constexpr float NUMBER_FONT_SIZE = 12.0f;

std::shared_ptr<const gui::Galley> label(gui::TextSystem& text, const std::string& s, float size, bool monospace,
                                         ImU32 color) {
    gui::LayoutJob job;
    gui::TextFormat format;
    format.family = monospace ? gui::FontFamily::monospace() : gui::FontFamily::proportional();
    format.size = size;
    format.color = color;
    job.append(s, format);
    return text.layout(std::move(job));
}

void draw_label(ImDrawList* draw, gui::TextSystem& text, const gui::Galley& galley, ImVec2 pos) {
    if (text.atlas()) gui::draw_galley(draw, pos, galley, *text.atlas());
}

// Undo and redo keys; the caret goes to the end of what the step put back, where the
// view follows it.
bool undo_keys(Editor& editor, gui::WindowInput& input, gui::TextSystem& text, gui::TextEditState& state,
               double time) {
    using gui::Key;
    using gui::Modifiers;
    bool changed = false;
    auto step = [&](bool redo) {
        bool done = redo ? editor.redo_step() : editor.undo_step();
        if (!done) return;
        const DocumentChange& applied = redo ? *editor.undo.back() : *editor.redo.back();
        announce_change(text, editor.document, applied);
        state.range = gui::CursorRange::caret(applied.char_start + applied.char_length);
        state.desired_x.reset();
        state.last_activity = time;
        state.follow_frames = 30;
        changed = true;
    };
    // Shift+Z first: a check for Ctrl+Z alone would also see it.
    while (input.consume_key(Key::Z, Modifiers{.ctrl = true, .shift = true})) step(/*redo=*/true);
    while (input.consume_key(Key::Y, Modifiers{.ctrl = true})) step(/*redo=*/true);
    while (input.consume_key(Key::Z, Modifiers{.ctrl = true})) step(/*redo=*/false);
    return changed;
}

void draw_ruler(gui::TextSystem& text, const Layout& layout, ImRect strip, float gutter) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    draw->PushClipRect(strip.Min, strip.Max, true);
    float left = strip.Min.x + gutter;
    float bottom = strip.Max.y - 1;
    if (left < strip.Max.x) draw->AddLine(ImVec2(left, bottom), ImVec2(strip.Max.x, bottom), weak, 1.0f);
    auto zero = label(text, "0", layout.font_size, layout.monospace, weak);
    float w = std::max(zero->size().x, 1.0f);
    for (const RulerTick& tick : ruler_ticks(left, strip.Max.x, w)) {
        draw->AddLine(ImVec2(tick.x, bottom - tick.length), ImVec2(tick.x, bottom), weak, 1.0f);
        if (!tick.numbered) continue;
        auto number = label(text, std::to_string(tick.column), NUMBER_FONT_SIZE, true, weak);
        ImVec2 size = number->size();
        draw_label(draw, text, *number, ImVec2(tick.x - size.x / 2, bottom - tick.length - 1 - size.y));
    }
    draw->PopClipRect();
}

void draw_line_numbers(gui::TextSystem& text, const gui::Galley& galley, ImVec2 galley_pos, float right,
                       const ImRect& visible) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    for (const LineNumber& n : visible_line_numbers(galley, visible.Min.y - galley_pos.y, visible.Max.y - galley_pos.y)) {
        auto number = label(text, std::to_string(n.line), NUMBER_FONT_SIZE, true, weak);
        ImVec2 size = number->size();
        draw_label(draw, text, *number, ImVec2(right - size.x, galley_pos.y + n.y - size.y / 2));
    }
}

// A press that starts a column selection inside `visible`: the primary button with Alt
// held (in the event or now), or the middle button.
bool alt_press_inside(const gui::WindowInput& input, const ImRect& visible) {
    for (const gui::Event& event : input.events) {
        const auto* press = std::get_if<gui::PointerButtonEvent>(&event);
        if (!press || !press->pressed) continue;
        // A middle press is a click (a paste) until the pointer leaves its slop.
        if (press->button != gui::PointerButton::Primary) continue;
        if (!press->modifiers.alt && !input.modifiers.alt) continue;
        if (visible.Contains(ImVec2(press->position.x, press->position.y))) return true;
    }
    return false;
}

// The window was resized: scroll the area (from this frame on, before it begins) so that
// the row of the text area's anchor stands where it stood, at the width the text will
// wrap at now. A caret that was visible stays wholly visible, and the text area follows
// it for a few frames in case the scroll range of the last frame cut the scroll short.
void keep_in_place(gui::TextEditState& state, gui::TextSystem& text, const Layout& layout, const Document& doc,
                   ImVec2 size) {
    float wrap = std::max(state.wrap_width + size.x - state.view_size.x, 1.0f);
    auto galley = typeset(layout, text, doc, wrap);
    // Rows not laid out yet have estimated heights: lay out a screen around the anchor.
    ImRect row;
    for (int i = 0; i < 8; ++i) {
        row = galley->char_rect(state.anchor.index, state.anchor.prefer_next_row);
        float height = galley->height();
        galley->for_each_row(row.Min.y - size.y, row.Max.y + size.y, [](const gui::RowView&) {});
        if (galley->height() == height) break;
    }
    float offset = state.anchor_offset;
    if (state.anchor_is_caret) {
        offset = std::clamp(offset, 0.0f, std::max(0.0f, size.y - row.GetHeight()));
        state.follow_frames = 30;
    }
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, row.Min.y - offset)));
}

}  // namespace

std::vector<LineNumber> visible_line_numbers(const gui::Galley& galley, float y_min, float y_max) {
    std::vector<LineNumber> numbers;
    galley.for_each_row(y_min, y_max, [&](const gui::RowView& row) {
        bool starts_line = row.index == 0 || galley.row(row.index - 1).ends_with_newline;
        if (!starts_line) return;
        float y = row.min.y + row.height / 2;
        if (y < y_min || y > y_max) return;
        numbers.push_back(LineNumber{row.paragraph_index + 1, y});
    });
    return numbers;
}

float gutter_width(gui::TextSystem& text, std::size_t lines) {
    return label(text, std::to_string(lines), NUMBER_FONT_SIZE, true, 0)->size().x + 16;
}

void announce_change(gui::TextSystem& text, const Document& doc, const DocumentChange& applied) {
    text.note_edit(&doc, applied.byte_start, applied.text.size(), applied.byte_length);
}

std::optional<std::size_t> editor_cursor(const TextAreaState& text_area) {
    if (!text_area) return std::nullopt;
    return text_area->range.primary.index;
}

bool show_editor(Editor& editor, EditorViewContext& context, ImRect area, const Layout& layout,
                 std::optional<std::size_t> cursor_request) {
    gui::WindowInput& input = *context.input;
    gui::TextSystem& text = *context.text;
    const ImGuiID id = gui::text_edit_id(context.viewport);
    if (cursor_request) editor.column_selection.reset();

    TextAreaState& state = *context.text_area;
    if (!state) {
        // A new window's text area starts with the caret at the start.
        state = gui::TextEditState{};
        state->last_activity = context.time;
    }
    // The typing goes to the text area wherever the window was clicked, unless a text
    // field of a dialog in the window is being edited.
    state->focused = gui::text_edit_takes_keys(id);
    bool changed = false;
    // A shown column selection takes its keys before the undo keys and the text area.
    const ColumnSelection* column = editor.column_selection ? &*editor.column_selection : nullptr;
    if (context.enabled && state->focused && column && !column->dragging && !column->ranges.empty())
        changed = handle_column_selection_keys(editor, context);
    if (context.enabled && state->focused && undo_keys(editor, input, text, *state, context.time)) changed = true;

    // Pasted text gets LF line ends, as a plain-text file that is opened.
    for (gui::Event& event : input.events) {
        if (auto* paste = std::get_if<gui::PasteEvent>(&event))
            paste->text = formats::normalize_line_ends(std::move(paste->text));
    }

    const bool record = context.enabled && !input.events.empty();
    std::optional<std::size_t> cursor_before;
    if (layout.show_column_numbers) cursor_before = state->range.primary.index;

    std::optional<std::size_t> placed;
    if (cursor_request) {
        std::size_t index = cursor_request_index(editor.document.text, *cursor_request);
        state->range = gui::CursorRange::caret(index);
        state->focused = true;
        gui::focus_text_edit(id);
        state->desired_x.reset();
        state->last_activity = context.time;
        placed = index;
    }

    ImGui::SetCursorScreenPos(area.Min);
    // The wrap width of the last frame gives the laid-out text whose paragraph count
    // sizes the gutter (no pass over the text); it changes only with the window's width
    // or the number of digits, and then this frame lays out at the new width.
    float wrap_guess = state->wrap_width > 0 ? state->wrap_width : std::max(area.GetWidth() - 30, 1.0f);
    // Left of the text: the line numbers, or a margin from the window's edge.
    float gutter = TEXT_MARGIN;
    if (layout.show_line_numbers)
        gutter = gutter_width(text, typeset(layout, text, editor.document, wrap_guess)->paragraph_count());
    if (layout.show_column_numbers) {
        float height = std::min(area.GetHeight(), 20.0f);
        ImRect strip(area.Min, ImVec2(area.Max.x, area.Min.y + height));
        draw_ruler(text, layout, strip, gutter);
        ImGui::SetCursorScreenPos(ImVec2(area.Min.x, strip.Max.y));
    }

    ImVec2 scroll_size(area.Max.x - ImGui::GetCursorScreenPos().x, area.Max.y - ImGui::GetCursorScreenPos().y);
    if (state->view_size.x > 0 && (scroll_size.x != state->view_size.x || scroll_size.y != state->view_size.y) &&
        !placed)
        keep_in_place(*state, text, layout, editor.document, scroll_size);
    // The scroll bar stays, so that the wrap width does not change with the text's height.
    ImGui::BeginChild(gui::scroll_area_id(id), scroll_size, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImVec2 available = ImGui::GetContentRegionAvail();
    ImVec2 content_min = ImGui::GetCursorScreenPos();
    ImRect visible = ImGui::GetCurrentWindow()->InnerClipRect;

    gui::TextEditOptions options;
    options.id = id;
    options.min_size = ImVec2(std::max(available.x - gutter - TEXT_MARGIN, 1.0f), available.y);

    // The text area edits through a recording buffer that finds byte offsets through
    // the laid-out paragraphs instead of walking the text.
    RecordingBuffer buffer(editor.document);
    std::shared_ptr<const gui::Galley> galley = typeset(layout, text, editor.document, options.min_size.x);
    buffer.set_locator([galley, doc = &editor.document](std::size_t char_index) -> std::optional<std::size_t> {
        if (char_index >= doc->styles.size()) return doc->text.size();
        gui::ParagraphIndex::Position at = galley->paragraph_of_char(char_index);
        if (at.char_start > char_index || at.byte_start > doc->text.size()) return std::nullopt;
        return doc->text.skip_chars(at.byte_start, char_index - at.char_start);
    });
    options.enabled = context.enabled;
    options.window_focused = input.focused;
    options.set_clipboard = context.set_clipboard;
    options.repaint_after = context.repaint_after;
    options.time = context.time;
    options.atlas = text.atlas();
    // An Alt press in the visible text starts a column selection: the text area's own
    // selection is not shown meanwhile.
    const bool column_press = alt_press_inside(input, visible);
    const bool column_shown = editor.column_selection && editor.column_selection->shown();
    options.transparent_selection = (column_shown && editor.column_selection->dragging) || column_press;
    // A shown column selection draws its own carets.
    options.show_caret = !column_shown && !column_press;
    const Document* doc = &editor.document;
    options.on_edit = [&text, doc](std::size_t start, std::size_t removed, std::size_t inserted) {
        text.note_edit(doc, start, removed, inserted);
    };
    ImGui::SetCursorScreenPos(ImVec2(content_min.x + gutter, content_min.y));
    const gui::CursorRange range_before = state->range;
    gui::Layouter layouter = [&](float wrap_width) { return typeset(layout, text, editor.document, wrap_width); };
    gui::TextEditOutput out = gui::text_edit(options, *state, input, buffer, layouter);

    if (out.changed) editor.column_selection.reset();
    if (out.hovered && context.enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (context.enabled) {
        show_column_selection(editor, context, out, visible);
        show_column_pointer(editor, context, out);
    }
    if (out.focused && context.caret_at) context.caret_at(out.caret);
    if (layout.show_line_numbers)
        draw_line_numbers(text, *out.galley, out.galley_pos, content_min.x + gutter - 8, visible);
    if (context.decorate) context.decorate(*out.galley, out.galley_pos, visible, out.range);
    if (placed) {
        // Centre the placed cursor in the visible part.
        ImRect caret = out.galley->char_rect(*placed);
        float y = out.galley_pos.y + (caret.Min.y + caret.Max.y) / 2;
        ImGui::SetScrollY(ImGui::GetScrollY() + y - (visible.Min.y + visible.Max.y) / 2);
        if (context.repaint_after) context.repaint_after(0);
    }
    ImGui::EndChild();

    state->view_size = scroll_size;

    if (layout.show_column_numbers && cursor_before != out.range.primary.index && context.repaint_after)
        context.repaint_after(0);

    // Frames that only type at the caret grow the undo step of the typing before them;
    // pasting, cutting, clicking or moving the caret start a new one.
    const bool typing_only = std::none_of(input.events.begin(), input.events.end(), [](const gui::Event& e) {
        const auto* press = std::get_if<gui::PointerButtonEvent>(&e);
        return std::holds_alternative<gui::PasteEvent>(e) || std::holds_alternative<gui::CutEvent>(e) ||
               (press && press->pressed);
    });
    std::optional<DocumentChange> step = buffer.finish();
    if (out.changed) {
        if (record && typing_only && !placed) {
            std::optional<std::size_t> caret_before;
            if (range_before.empty()) caret_before = range_before.primary.index;
            editor.remember_typing(std::move(step), TypedEdit{caret_before, out.range.primary.index, context.time});
        } else if (record) {
            editor.remember_change(std::move(step));
        } else {
            // Not a step of the history, but still an edit its followers must see.
            if (step) editor.applied(*step);
            editor.break_undo_merge();
        }
        changed = true;
    } else if (!typing_only || placed || out.range.start() != range_before.start() ||
               out.range.end() != range_before.end()) {
        editor.break_undo_merge();
    }
    return changed;
}

}  // namespace orvek
