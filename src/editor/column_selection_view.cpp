// The column selection in the editor view: events in, ranges rebuilt from the laid-out
// rows, block and caret line drawn over the text.
#include "editor/column_selection_view.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "document/unicode.h"
#include "gui/frame.h"

namespace orvek {

namespace {

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool command_held(const gui::Modifiers& m) { return m.ctrl || m.super; }

bool is_press(const gui::Event& event, gui::Key key) {
    const auto* k = std::get_if<gui::KeyEvent>(&event);
    return k && k->pressed && k->key == key;
}

// Step 1: copy, cut, typing without line breaks and plain Tab presses, taken out of the
// input in order.
void collect_text(gui::WindowInput& input, ColumnKeys& keys) {
    input.remove_if([&](const gui::Event& event) {
        if (std::holds_alternative<gui::CopyEvent>(event)) return keys.copy = true;
        if (std::holds_alternative<gui::CutEvent>(event)) return keys.cut = true;
        const std::string* text = nullptr;
        if (const auto* t = std::get_if<gui::TextEvent>(&event)) text = &t->text;
        // A middle click's paste goes in at the pointer, not into the column.
        if (const auto* p = std::get_if<gui::PasteEvent>(&event); p && !p->at) text = &p->text;
        if (const auto* c = std::get_if<gui::ImeCommit>(&event)) text = &c->text;
        if (text) {
            if (has_line_break(*text)) return false;
            keys.typed += *text;
            return true;
        }
        const auto* k = std::get_if<gui::KeyEvent>(&event);
        if (k && k->pressed && k->key == gui::Key::Tab && !k->modifiers.any()) {
            keys.typed += '\t';
            return true;
        }
        return false;
    });
}

// Removes the first press of `key` without Ctrl (or Super); true when there was one.
bool consume_plain(gui::WindowInput& input, gui::Key key) {
    auto it = std::find_if(input.events.begin(), input.events.end(), [&](const gui::Event& event) {
        return is_press(event, key) && !command_held(std::get<gui::KeyEvent>(event).modifiers);
    });
    if (it == input.events.end()) return false;
    input.events.erase(it);
    return true;
}

// Step 3: what ends the selection among the events left.
bool ends_selection(gui::WindowInput& input) {
    bool end = consume_plain(input, gui::Key::Escape);
    for (const gui::Event& event : input.events) {
        if (is_press(event, gui::Key::Up) || is_press(event, gui::Key::Down)) end = true;
        if ((is_press(event, gui::Key::Left) || is_press(event, gui::Key::Right)) &&
            command_held(std::get<gui::KeyEvent>(event).modifiers))
            end = true;
        if (std::holds_alternative<gui::TextEvent>(event) || std::holds_alternative<gui::PasteEvent>(event) ||
            std::holds_alternative<gui::ImeCommit>(event))
            end = true;
    }
    return end;
}

// Tells the laid-out text which bytes the last recorded step replaced.
// The character index of byte `byte_offset` of the galley's text.
std::size_t char_of_byte(const gui::Galley& galley, std::string_view text, std::size_t byte_offset) {
    gui::ParagraphIndex::Position at = galley.paragraph_of_byte(byte_offset);
    std::size_t start = std::min(at.byte_start, byte_offset);
    return at.char_start + unicode::count_chars(text.substr(start, byte_offset - start));
}

// The x of the caret stop before the row's `local`-th character (its end beyond the
// last), row-relative.
float stop_x(const gui::RowView& row, std::size_t local) {
    std::span<const gui::Glyph> glyphs = row.glyphs();
    if (local < glyphs.size()) return glyphs[local].x;
    return glyphs.empty() ? 0.0f : glyphs.back().x + glyphs.back().advance;
}

// Steps 1 and 2: the press starts, grabs or ends the selection; the drag moves it.
// Returns false when there is no selection left to show.
bool follow_pointer(Editor& editor, const gui::WindowInput& input, const gui::TextEditOutput& response,
                    const ImRect& visible, TextAreaState& text_area) {
    const ImVec2 origin = response.galley_pos;
    auto to_text = [&](gui::Point p) { return Point{p.x - origin.x, p.y - origin.y}; };
    const gui::PointerButtonEvent* press = nullptr;
    for (const gui::Event& event : input.events) {
        const auto* b = std::get_if<gui::PointerButtonEvent>(&event);
        if (b && b->pressed && (b->button == gui::PointerButton::Primary || b->button == gui::PointerButton::Middle)) {
            press = b;
            break;
        }
    }
    auto take_focus = [&] {
        if (!text_area) text_area.emplace();
        text_area->focused = true;
    };
    std::optional<ColumnSelection>& selection = editor.column_selection;
    if (press) {
        ImVec2 at(press->position.x, press->position.y);
        Point p = to_text(press->position);
        // Alt, Shift+Alt or the middle button: many window managers take Alt+drag.
        const bool middle = press->button == gui::PointerButton::Middle;
        bool alt = press->modifiers.alt || input.modifiers.alt || middle;
        if (!response.rect.Contains(at) || !visible.Contains(at)) {
            selection.reset();
        } else if (!middle && selection && selection->caret_column() && selection->grabbable_at(p)) {
            selection->grab = ColumnSelection::Grab{p, selection->anchor, selection->head};
            selection->dragging = true;
            selection->from_keys = false;
            take_focus();
        } else if (alt) {
            take_focus();
            selection = ColumnSelection{.ranges = {}, .anchor = p, .head = p, .grab = std::nullopt,
                                        .dragging = true, .from_keys = false, .middle_button = middle};
        } else {
            selection.reset();
        }
    }
    if (!selection) return false;
    if (!selection->dragging) return true;

    if (input.pointer) {
        Point q = to_text(*input.pointer);
        if (const auto& grab = selection->grab) {
            Point d{q.x - grab->press.x, q.y - grab->press.y};
            selection->anchor = Point{grab->anchor.x + d.x, grab->anchor.y + d.y};
            selection->head = Point{grab->head.x + d.x, grab->head.y + d.y};
        } else {
            selection->head = q;
        }
        if (selection->middle_button && (std::abs(q.x - selection->anchor.x) > gui::MIDDLE_CLICK_SLOP ||
                                         std::abs(q.y - selection->anchor.y) > gui::MIDDLE_CLICK_SLOP))
            selection->middle_moved = true;
    }
    // The button is down from the press (or an earlier frame) until a release.
    const gui::PointerButton held = selection->middle_button ? gui::PointerButton::Middle : gui::PointerButton::Primary;
    bool down = true;
    for (const gui::Event& event : input.events) {
        const auto* b = std::get_if<gui::PointerButtonEvent>(&event);
        if (b && b->button == held) down = b->pressed;
    }
    selection->dragging = down;
    if (!down) {
        selection->grab.reset();
        // A middle click without a drag keeps its own meaning (it pastes): no column.
        if (!selection->shown()) {
            selection.reset();
            return false;
        }
        if (selection->caret_column()) selection->head.x = selection->anchor.x;
    }
    return true;
}

// Steps 3 to 5: the anchor and head of carets set by keys, the rows' ranges, the block
// fill or the caret line.
void rebuild_and_draw(ColumnSelection& selection, std::string_view text, const gui::Galley& galley, ImVec2 origin) {
    if (selection.from_keys && !selection.ranges.empty()) {
        ImRect first = galley.char_rect(char_of_byte(galley, text, selection.ranges.front().first));
        ImRect last = galley.char_rect(char_of_byte(galley, text, selection.ranges.back().first));
        selection.anchor = Point{first.Min.x, (first.Min.y + first.Max.y) / 2};
        selection.head = Point{first.Min.x, (last.Min.y + last.Max.y) / 2};
    }
    const std::size_t ra = galley.row_at_y(selection.anchor.y);
    const std::size_t rh = galley.row_at_y(selection.head.y);
    const std::size_t top = std::min(ra, rh);
    const std::size_t bottom = std::max(ra, rh);
    const bool zero_width = selection.caret_column();
    const float xl = zero_width ? selection.anchor.x : std::min(selection.anchor.x, selection.head.x);
    const float xr = zero_width ? selection.anchor.x : std::max(selection.anchor.x, selection.head.x);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!selection.from_keys) {
        const ImU32 fill = block_fill_color(ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg));
        selection.ranges.clear();
        for (std::size_t r = top; r <= bottom; ++r) {
            gui::RowView row = galley.row(r);
            if (row.index != r) break;  // beyond the last row
            gui::ParagraphIndex::Position paragraph = galley.paragraph_of_char(row.char_start);
            std::size_t row_byte =
                unicode::skip_chars(text, paragraph.byte_start, row.char_start - paragraph.char_start);
            std::size_t c0 = std::min(galley.nearest_char_in_row(r, xl) - row.char_start, row.char_count);
            std::size_t c1 = std::min(galley.nearest_char_in_row(r, xr) - row.char_start, row.char_count);
            std::size_t b0 = unicode::skip_chars(text, row_byte, c0);
            std::size_t b1 = unicode::skip_chars(text, b0, c1 - c0);
            selection.ranges.emplace_back(b0, b1);
            if (c0 == c1) continue;
            ImVec2 min(origin.x + row.min.x + stop_x(row, c0), origin.y + row.min.y);
            ImVec2 max(origin.x + row.min.x + stop_x(row, c1), origin.y + row.min.y + row.height);
            draw->AddRectFilled(min, max, fill);
        }
    }
    if (zero_width) {
        gui::RowView first = galley.row(top);
        gui::RowView last = galley.row(bottom);
        float x = origin.x + xl;
        draw->AddLine(ImVec2(x, origin.y + first.min.y), ImVec2(x, origin.y + last.min.y + last.height),
                      ImGui::GetColorU32(ImGuiCol_Text), 2.5f);
    }
}

}  // namespace

ImU32 block_fill_color(ImVec4 c) {
    // ImGui blends straight alpha: scale the premultiplied channels, then divide the
    // alpha back out.
    auto byte = [](float v) { return std::clamp(v, 0.0f, 1.0f) * 255.0f; };
    float a = std::round(byte(c.w) * 0.55f);
    if (a <= 0) return 0;
    auto channel = [&](float v) {
        float premultiplied = std::round(byte(v) * c.w * 0.55f);
        return static_cast<ImU32>(std::clamp(std::round(premultiplied * 255.0f / a), 0.0f, 255.0f));
    };
    return IM_COL32(channel(c.x), channel(c.y), channel(c.z), static_cast<ImU32>(a));
}

bool handle_column_selection_keys(Editor& editor, EditorViewContext& context) {
    gui::WindowInput& input = *context.input;
    ColumnKeys keys;
    collect_text(input, keys);
    if (consume_plain(input, gui::Key::Backspace)) {
        keys.deletion = ColumnDeletion::Backward;
    } else if (consume_plain(input, gui::Key::Delete)) {
        keys.deletion = ColumnDeletion::Forward;
    }
    if (consume_plain(input, gui::Key::Left)) {
        keys.move = ColumnMove::Left;
    } else if (consume_plain(input, gui::Key::Right)) {
        keys.move = ColumnMove::Right;
    }
    keys.end = ends_selection(input);

    ColumnKeysOutcome outcome = apply_column_keys(editor, keys);
    if (outcome.clipboard && context.set_clipboard) context.set_clipboard(*outcome.clipboard);
    if (outcome.changed && !editor.undo.empty()) announce_change(*context.text, editor.document, *editor.undo.back());
    if (outcome.repaint && context.repaint_after) context.repaint_after(0);
    return outcome.changed;
}

void show_column_selection(Editor& editor, EditorViewContext& context, const gui::TextEditOutput& response,
                           const ImRect& visible) {
    TextAreaState& text_area = *context.text_area;
    if (!follow_pointer(editor, *context.input, response, visible, text_area)) return;
    if (!editor.column_selection->shown()) return;
    rebuild_and_draw(*editor.column_selection, editor.document.text, *response.galley, response.galley_pos);
    // The text area's own selection stays collapsed while the column is shown.
    if (text_area) text_area->range.secondary = text_area->range.primary;
}

void show_column_pointer(const Editor& editor, const EditorViewContext& context,
                         const gui::TextEditOutput& response) {
    const bool dragging = editor.column_selection && editor.column_selection->dragging;
    if ((response.hovered || dragging) && context.input->modifiers.alt)
        ImGui::SetMouseCursor(gui::MOUSE_CURSOR_CROSSHAIR);
}

}  // namespace orvek
