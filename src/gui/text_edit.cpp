// The multi-line text area: keys, pointer, clipboard and input methods turned into
// buffer operations; selection, caret and text drawn from the laid-out rows.
#include "gui/text_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "document/unicode.h"
#include "gui/text_draw.h"

namespace orvek::gui {

namespace {

constexpr double BLINK_PERIOD = 1.0;  // seconds for one on and one off phase

}  // namespace

ImGuiID text_edit_id(std::uint64_t viewport_id) { return ImHashData(&viewport_id, sizeof viewport_id, 0); }

ImGuiID scroll_area_id(ImGuiID text_edit_id) {
    static constexpr char SALT[] = "editor-scroll";
    return ImHashData(SALT, sizeof SALT - 1, text_edit_id);
}

bool text_edit_takes_keys(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId == 0 || g.ActiveId == id || g.InputTextState.ID != g.ActiveId;
}

void focus_text_edit(ImGuiID id) {
    if (!text_edit_takes_keys(id)) ImGui::ClearActiveID();
}

namespace motion {

std::size_t row_start(const Galley& galley, const CCursor& cursor) {
    return galley.row(galley.row_of_char(cursor.index, cursor.prefer_next_row)).char_start;
}

std::size_t row_end(const Galley& galley, const CCursor& cursor) {
    RowView row = galley.row(galley.row_of_char(cursor.index, cursor.prefer_next_row));
    return row.char_start + row.char_count;
}

CCursor vertical(const Galley& galley, const CCursor& cursor, float x, long rows) {
    long current = static_cast<long>(galley.row_of_char(cursor.index, cursor.prefer_next_row));
    long last = static_cast<long>(galley.row_count()) - 1;
    long target = current + rows;
    if (target < 0) return CCursor{0, false};
    if (target > last) {
        // Rows beyond the part looked at so far are estimates: count them all.
        galley.paragraph_count();
        last = static_cast<long>(galley.row_count()) - 1;
    }
    if (target > last) return CCursor{galley.char_count(), false};
    std::size_t row = static_cast<std::size_t>(target);
    std::size_t index = galley.nearest_char_in_row(row, x);
    // A caret at the start of a wrapped row belongs to that row.
    return CCursor{index, index == galley.row(row).char_start && row > 0};
}

namespace {

// The stop of `row` that lies furthest left (or right) on the screen.
CCursor extreme_stop(const RowView& row, bool rightmost, const std::function<bool(std::size_t)>& is_stop) {
    std::size_t best = row.char_start;
    float best_x = row.stop_x(0);
    for (std::size_t k = 0; k <= row.char_count; ++k) {
        if (!is_stop(row.char_start + k)) continue;
        float x = row.stop_x(k);
        if (rightmost ? x > best_x : x < best_x) {
            best_x = x;
            best = row.char_start + k;
        }
    }
    return CCursor{best, best == row.char_start};
}

}  // namespace

std::optional<CCursor> visual_step(const Galley& galley, const CCursor& cursor, bool left,
                                   const std::function<bool(std::size_t)>& is_stop) {
    std::size_t ri = galley.row_of_char(cursor.index, cursor.prefer_next_row);
    RowView row = galley.row(ri);
    if (!row.row->bidi) return std::nullopt;
    std::size_t local = std::min(cursor.index - std::min(cursor.index, row.char_start), row.char_count);
    float here = row.stop_x(local);
    constexpr float SAME_PLACE = 0.01f;
    std::size_t best = local;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k <= row.char_count; ++k) {
        float distance = left ? here - row.stop_x(k) : row.stop_x(k) - here;
        if (distance <= SAME_PLACE || !is_stop(row.char_start + k)) continue;
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    if (best_distance < std::numeric_limits<float>::infinity())
        return CCursor{row.char_start + best, best == 0};
    // At the row's edge: on into the next row where the paragraph flows that way (right
    // in left-to-right text), else back into the row before.
    bool forward = left == row.paragraph->rtl;
    if (forward ? ri + 1 >= galley.row_count() : ri == 0) return cursor;
    RowView next = galley.row(forward ? ri + 1 : ri - 1);
    // entering from the left edge lands on the rightmost stop and the other way round
    return extreme_stop(next, left, is_stop);
}

}  // namespace motion

namespace {

// One frame of a text area: the state, the buffer and the laid-out text together.
class Session {
public:
    Session(const TextEditOptions& options, TextBuffer& buffer, const Layouter& layouter, TextEditState& state,
            float wrap_width)
        : options_(options), buffer_(buffer), layouter_(layouter), state_(state), wrap_width_(wrap_width) {
        relayout();
    }

    const Galley& galley() const { return *galley_; }
    std::shared_ptr<const Galley> galley_ptr() const { return galley_; }
    bool changed() const { return changed_; }
    // The caret moved by keys or typing: the view follows it.
    bool follow_caret() const { return follow_caret_; }
    void set_origin(ImVec2 origin) { origin_ = origin; }

    void handle(const Event& event, const ImRect& visible, float page_height);

private:
    void relayout() { galley_ = layouter_(wrap_width_); }
    void clamp() {
        std::size_t n = buffer_.char_count();
        state_.range.primary.index = std::min(state_.range.primary.index, n);
        state_.range.secondary.index = std::min(state_.range.secondary.index, n);
    }
    void moved() { state_.last_activity = options_.time; }

    // Editing, each through the buffer's operations.
    void edited(std::size_t byte_start, std::size_t removed, std::size_t inserted) {
        changed_ = true;
        if (options_.on_edit) options_.on_edit(byte_start, removed, inserted);
        relayout();
        moved();
    }
    void delete_range(std::size_t start, std::size_t end);
    void delete_selection();
    void insert(std::string_view text);
    // A middle click's paste: the text goes in at `at` (screen points) when that lies in
    // the visible text, whatever is selected (the selection is what PRIMARY offers).
    void paste_at(const std::string& text, Point at, const ImRect& visible);
    void copy() const;

    void key(const KeyEvent& event, float page_height);
    void move_to(CCursor cursor, bool extend) {
        state_.range.primary = cursor;
        if (!extend) state_.range.secondary = cursor;
        moved();
    }
    void pointer_press(const PointerButtonEvent& event, const ImRect& visible);
    void pointer_drag(ImVec2 point);
    ImVec2 to_galley(ImVec2 point) const { return ImVec2(point.x - origin_.x, point.y - origin_.y); }
    CursorRange unit_at(std::size_t index, int unit) const;
    // The grapheme-cluster boundary after (before) `index`.
    std::size_t cluster_step(std::size_t index, bool forward) const;
    // `index`, or when it lies inside a grapheme cluster, the cluster's end nearer to
    // the galley x `x`: the caret never stops between a base and its marks.
    std::size_t snap(std::size_t index, float x) const;

    const TextEditOptions& options_;
    TextBuffer& buffer_;
    const Layouter& layouter_;
    TextEditState& state_;
    float wrap_width_;
    std::shared_ptr<const Galley> galley_;
    ImVec2 origin_;
    bool changed_ = false;
    bool follow_caret_ = false;
};

// Grapheme boundaries read from a stretch of the buffer around `byte` (a document lies
// around its gap and is not joined for this); the stretch widens while the answer lies
// on its edge. kind: 1 the next boundary, -1 the previous one, 0 whether `byte` is one
// (then 1 or 0).
std::size_t grapheme_near(const TextBuffer& buffer, std::size_t byte, int kind) {
    const std::size_t size = buffer.byte_size();
    auto char_start = [&](std::size_t b) {
        while (b < size && !unicode::is_char_start(static_cast<unsigned char>(buffer.byte_at(b)))) ++b;
        return b;
    };
    for (std::size_t reach = 256;; reach *= 8) {
        std::size_t from = char_start(byte > reach ? byte - reach : 0);
        if (from > byte) from = byte;
        std::size_t to = char_start(std::min(size, byte + reach));
        std::string scratch;
        std::string_view window = buffer.text_piece(from, to - from, scratch);
        std::size_t local = byte - from;
        if (from > 0) {
            // Start the stretch where a cluster certainly starts, before `byte` (or at it,
            // unless the boundary before it is asked for); without one, read further back.
            std::size_t start = 1;
            const std::size_t last = kind < 0 ? local - std::min<std::size_t>(local, 1) : local;
            while (start <= last && !certain_grapheme_start(window, start)) ++start;
            if (start > last) continue;
            window.remove_prefix(start);
            from += start;
            local -= start;
        }
        // From here the stretch starts at a true boundary.
        if (kind > 0) {
            std::size_t next = next_grapheme_boundary(window, local);
            if (next < window.size() || to == size) return from + next;
        } else if (kind < 0) {
            return from + previous_grapheme_boundary(window, local);
        } else {
            return is_grapheme_boundary(window, local) ? 1 : 0;
        }
    }
}

std::size_t Session::cluster_step(std::size_t index, bool forward) const {
    std::size_t byte = buffer_.byte_offset(index);
    std::string scratch;
    if (forward) {
        std::size_t next = grapheme_near(buffer_, byte, 1);
        return index + unicode::count_chars(buffer_.text_piece(byte, next - byte, scratch));
    }
    std::size_t previous = grapheme_near(buffer_, byte, -1);
    return index - unicode::count_chars(buffer_.text_piece(previous, byte - previous, scratch));
}

std::size_t Session::snap(std::size_t index, float x) const {
    std::size_t byte = buffer_.byte_offset(index);
    if (grapheme_near(buffer_, byte, 0)) return index;
    std::size_t before = cluster_step(index, false);
    std::size_t after = cluster_step(index, true);
    float x_before = galley_->char_rect(before).Min.x;
    float x_after = galley_->char_rect(after).Min.x;
    return std::abs(x - x_before) <= std::abs(x - x_after) ? before : after;
}

void Session::delete_range(std::size_t start, std::size_t end) {
    if (start >= end) return;
    std::size_t byte_start = buffer_.byte_offset(start);
    std::size_t bytes_before = buffer_.byte_size();
    buffer_.delete_chars(start, end);
    edited(byte_start, bytes_before - buffer_.byte_size(), 0);
}

void Session::delete_selection() {
    std::size_t start = state_.range.start();
    delete_range(start, state_.range.end());
    state_.range = CursorRange::caret(start);
}

void Session::insert(std::string_view text) {
    delete_selection();
    std::size_t at = state_.range.primary.index;
    std::size_t byte_start = buffer_.byte_offset(at);
    std::size_t bytes_before = buffer_.byte_size();
    std::size_t cursor = at;
    buffer_.insert_limited(cursor, text);
    edited(byte_start, 0, buffer_.byte_size() - bytes_before);
    state_.range = CursorRange::caret(cursor);
}

void Session::paste_at(const std::string& text, Point at, const ImRect& visible) {
    ImVec2 point(at.x, at.y);
    if (text.empty() || !visible.Contains(point)) return;
    state_.desired_x.reset();
    std::size_t index = snap(galley_->char_at_point(to_galley(point)), to_galley(point).x);
    state_.range = CursorRange::caret(index);
    insert(text);
    follow_caret_ = true;
}

void Session::copy() const {
    if (state_.range.empty() || !options_.set_clipboard) return;
    options_.set_clipboard(buffer_.text_of_range(state_.range.start(), state_.range.end()));
}

CursorRange Session::unit_at(std::size_t index, int unit) const {
    std::string_view text = buffer_.full_text();
    if (unit == 3) {
        return CursorRange{{paragraph_end(text, index), false}, {paragraph_start(text, index), false}};
    }
    // A word: the run of word characters around the index, else the character itself.
    std::size_t n = buffer_.char_count();
    std::size_t byte = buffer_.byte_offset(index);
    auto is_word_at = [&](std::size_t b) { return b < text.size() && unicode::is_word_char(unicode::char_at(text, b)); };
    if (!is_word_at(byte)) {
        // Between a word and something else, take the word before.
        if (index > 0 && is_word_at(unicode::previous_char(text, byte))) {
            byte = unicode::previous_char(text, byte);
            --index;
        } else {
            // Something else: the grapheme cluster it belongs to.
            std::size_t start = is_grapheme_boundary(text, byte) ? index : cluster_step(index, false);
            return CursorRange{{std::min(cluster_step(index, true), n), false}, {start, false}};
        }
    }
    std::size_t start = index;
    std::size_t start_byte = byte;
    while (start_byte > 0 && is_word_at(unicode::previous_char(text, start_byte))) {
        start_byte = unicode::previous_char(text, start_byte);
        --start;
    }
    std::size_t end = index;
    std::size_t end_byte = byte;
    while (is_word_at(end_byte)) {
        end_byte = unicode::skip_chars(text, end_byte, 1);
        ++end;
    }
    return CursorRange{{end, false}, {start, false}};
}

void Session::pointer_press(const PointerButtonEvent& event, const ImRect& visible) {
    ImVec2 point(event.position.x, event.position.y);
    if (!visible.Contains(point)) return;
    state_.desired_x.reset();
    // The caret stops beside clusters; a word or cluster is taken where the pointer is.
    std::size_t hit = galley_->char_at_point(to_galley(point));
    std::size_t index = snap(hit, to_galley(point).x);
    int unit = std::clamp(event.clicks, 1, 3);
    if (event.modifiers.shift && unit == 1) {
        move_to(CCursor{index, false}, /*extend=*/true);
        state_.drag_unit = 1;
    } else if (unit == 1) {
        move_to(CCursor{index, false}, /*extend=*/false);
        state_.drag_unit = 1;
    } else {
        state_.range = unit_at(hit, unit);
        state_.drag_origin = state_.range;
        state_.drag_unit = unit;
        moved();
    }
    state_.dragging = true;
}

void Session::pointer_drag(ImVec2 point) {
    std::size_t index = galley_->char_at_point(to_galley(point));
    if (state_.drag_unit == 1) {
        index = snap(index, to_galley(point).x);
        state_.range.primary = CCursor{index, false};
    } else {
        // Extend by whole words or paragraphs, keeping the first one selected.
        CursorRange unit = unit_at(index, state_.drag_unit);
        std::size_t origin_start = state_.drag_origin.start();
        std::size_t origin_end = state_.drag_origin.end();
        if (index < origin_start) {
            state_.range = CursorRange{{unit.start(), false}, {origin_end, false}};
        } else {
            state_.range = CursorRange{{std::max(unit.end(), origin_end), false}, {origin_start, false}};
        }
    }
    moved();
}

void Session::key(const KeyEvent& event, float page_height) {
    const Modifiers& m = event.modifiers;
    // The text in one piece, only for what needs it (word motion and deletion, outdent).
    auto text = [&] { return buffer_.full_text(); };
    CursorRange& range = state_.range;
    const bool extend = m.shift;
    auto keep_desired_x = [&] {
        if (!state_.desired_x) state_.desired_x = galley_->char_rect(range.primary.index, range.primary.prefer_next_row).Min.x;
    };
    if (event.key != Key::Up && event.key != Key::Down && event.key != Key::PageUp && event.key != Key::PageDown)
        state_.desired_x.reset();

    switch (event.key) {
        case Key::Left:
        case Key::Right: {
            bool left = event.key == Key::Left;
            if (!range.empty() && !extend) {
                move_to(CCursor{left ? range.start() : range.end(), false}, false);
                return;
            }
            std::size_t i = range.primary.index;
            std::size_t n = buffer_.char_count();
            if (m.ctrl) {
                i = left ? previous_word_boundary(text(), i) : next_word_boundary(text(), i);
            } else if (auto step = motion::visual_step(*galley_, range.primary, left, [&](std::size_t index) {
                           return grapheme_near(buffer_, buffer_.byte_offset(index), 0) != 0;
                       })) {
                move_to(*step, extend);
                return;
            } else {
                i = left ? cluster_step(i, false) : std::min(cluster_step(i, true), n);
            }
            move_to(CCursor{i, !left}, extend);
            return;
        }
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown: {
            keep_desired_x();
            long rows = 1;
            if (event.key == Key::PageUp || event.key == Key::PageDown) {
                float row_height = galley_->row_count() ? galley_->row(0).height : 1.0f;
                rows = std::max(1L, static_cast<long>(page_height / std::max(row_height, 1.0f)));
            }
            if (event.key == Key::Up || event.key == Key::PageUp) rows = -rows;
            if (m.ctrl && (event.key == Key::Up || event.key == Key::Down)) return;
            CCursor target = motion::vertical(*galley_, range.primary, *state_.desired_x, rows);
            target.index = snap(target.index, *state_.desired_x);
            move_to(target, extend);
            return;
        }
        case Key::Home:
            move_to(m.ctrl ? CCursor{0, false} : CCursor{motion::row_start(*galley_, range.primary), true}, extend);
            return;
        case Key::End:
            move_to(m.ctrl ? CCursor{buffer_.char_count(), false}
                           : CCursor{motion::row_end(*galley_, range.primary), false},
                    extend);
            return;
        case Key::A:
            if (m.ctrl && !m.shift && !m.alt) {
                range = CursorRange{{buffer_.char_count(), false}, {0, false}};
                moved();
            }
            return;
        case Key::Backspace:
        case Key::Delete: {
            bool back = event.key == Key::Backspace;
            if (!range.empty()) {
                delete_selection();
                return;
            }
            std::size_t i = range.primary.index;
            std::size_t before = buffer_.char_count();
            std::size_t byte_start;
            std::size_t bytes_before = buffer_.byte_size();
            std::size_t cursor;
            if (back) {
                std::size_t from = m.ctrl ? word_deletion_start(text(), i) : (i > 0 ? i - 1 : 0);
                byte_start = buffer_.byte_offset(from);
                cursor = m.ctrl ? buffer_.delete_word_before(i) : buffer_.delete_char_before(i);
            } else {
                byte_start = buffer_.byte_offset(i);
                // Delete takes the whole cluster after the caret (no mark is left on
                // the character before); Backspace takes one character, so a mark
                // can be removed alone.
                if (m.ctrl) {
                    cursor = buffer_.delete_word_after(i);
                } else {
                    buffer_.delete_chars(i, cluster_step(i, true));
                    cursor = i;
                }
            }
            if (buffer_.char_count() != before) edited(byte_start, bytes_before - buffer_.byte_size(), 0);
            range = CursorRange::caret(cursor);
            return;
        }
        case Key::Enter:
        case Key::KeypadEnter:
            if (!m.ctrl && !m.alt) insert("\n");
            return;
        case Key::Tab: {
            if (!options_.code_editor || m.ctrl || m.alt) return;
            if (!m.shift) {
                insert("\t");
                return;
            }
            std::size_t cursor = range.primary.index;
            std::size_t line = paragraph_start(text(), cursor);
            std::size_t byte_start = buffer_.byte_offset(line);
            std::size_t bytes_before = buffer_.byte_size();
            buffer_.outdent_line(cursor);
            if (buffer_.byte_size() != bytes_before) {
                edited(byte_start, bytes_before - buffer_.byte_size(), 0);
                range = CursorRange::caret(cursor);
            }
            return;
        }
        default:
            return;
    }
}

void Session::handle(const Event& event, const ImRect& visible, float page_height) {
    if (const auto* press = std::get_if<PointerButtonEvent>(&event)) {
        if (press->button != PointerButton::Primary) return;
        if (press->pressed) {
            pointer_press(*press, visible);
        } else if (state_.dragging) {
            pointer_drag(ImVec2(press->position.x, press->position.y));
            state_.dragging = false;
        }
        return;
    }
    if (const auto* move = std::get_if<PointerMoved>(&event)) {
        if (state_.dragging) pointer_drag(ImVec2(move->position.x, move->position.y));
        return;
    }
    if (const auto* p = std::get_if<PasteEvent>(&event); p && p->at) {
        clamp();
        paste_at(p->text, *p->at, visible);
        return;
    }
    if (!state_.focused) return;
    clamp();
    // Keys, typing, pasting and cutting move the caret: the view follows it. The wheel
    // and copying leave the view where it is.
    const auto* key_event = std::get_if<KeyEvent>(&event);
    bool moves_caret = key_event ? key_event->pressed && key_event->key != Key::Unknown
                                 : !std::holds_alternative<WheelEvent>(event) &&
                                       !std::holds_alternative<CopyEvent>(event) &&
                                       !std::holds_alternative<ImePreedit>(event);
    if (moves_caret) follow_caret_ = true;
    if (const auto* k = std::get_if<KeyEvent>(&event)) {
        if (k->pressed) key(*k, page_height);
    } else if (const auto* t = std::get_if<TextEvent>(&event)) {
        insert(t->text);
    } else if (const auto* p = std::get_if<PasteEvent>(&event)) {
        if (!p->text.empty()) insert(p->text);
    } else if (std::holds_alternative<CopyEvent>(event)) {
        copy();
    } else if (std::holds_alternative<CutEvent>(event)) {
        copy();
        delete_selection();
    } else if (const auto* commit = std::get_if<ImeCommit>(&event)) {
        state_.preedit.clear();
        if (!commit->text.empty()) insert(commit->text);
    } else if (const auto* preedit = std::get_if<ImePreedit>(&event)) {
        state_.preedit = preedit->text;
    }
}

void draw_selection(ImDrawList* draw, const Galley& galley, ImVec2 origin, const CursorRange& range,
                    const ImRect& clip, ImU32 color) {
    if (range.empty()) return;
    std::size_t start = range.start();
    std::size_t end = range.end();
    galley.for_each_row(clip.Min.y - origin.y, clip.Max.y - origin.y, [&](const RowView& row) {
        std::size_t row_end = row.char_start + row.char_count + (row.ends_with_newline ? 1 : 0);
        if (end <= row.char_start || start >= row_end) return;
        std::span<const Glyph> glyphs = row.glyphs();
        if (row.row->bidi) {
            // right-to-left text: the selected characters' boxes, wherever they are shown
            std::size_t from = std::max(start, row.char_start) - row.char_start;
            std::size_t to = std::min(end, row.char_start + row.char_count) - row.char_start;
            for (std::size_t k = from; k < to; ++k) {
                draw->AddRectFilled(ImVec2(origin.x + row.min.x + glyphs[k].box_min(), origin.y + row.min.y),
                                    ImVec2(origin.x + row.min.x + glyphs[k].box_max(), origin.y + row.min.y + row.height),
                                    color);
            }
            return;
        }
        auto x_of = [&](std::size_t index) { return row.stop_x(index - row.char_start); };
        float x0 = x_of(std::max(start, row.char_start));
        float x1 = x_of(std::min(end, row.char_start + row.char_count));
        // A selected line feed shows as a little extra width.
        if (row.ends_with_newline && end > row.char_start + row.char_count) x1 += row.height * 0.3f;
        draw->AddRectFilled(ImVec2(origin.x + row.min.x + x0, origin.y + row.min.y),
                            ImVec2(origin.x + row.min.x + x1, origin.y + row.min.y + row.height), color);
    });
}

// The caret blinks while the text area and its window have the focus and nothing
// happens, until the desktop's timeout; then it stays and asks for no frames. Any input
// or movement shows it at once and starts the blinking again. Text being composed is shown underlined at the caret.
void draw_caret(ImDrawList* draw, const Galley& galley, ImVec2 origin, const TextEditState& state,
                const TextEditOptions& options) {
    ImRect caret = galley.char_rect(state.range.primary.index, state.range.primary.prefer_next_row);
    caret.Translate(origin);
    ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    if (!state.preedit.empty()) {
        ImVec2 at(caret.Min.x, caret.Min.y + std::max(0.0f, (caret.GetHeight() - ImGui::GetFontSize()) * 0.5f));
        draw->AddText(at, color, state.preedit.c_str());
        ImVec2 size = ImGui::CalcTextSize(state.preedit.c_str());
        draw->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), color);
        return;
    }
    if (!options.window_focused) {
        // Another window takes the typing: a steady, dimmed caret only marks the place.
        ImU32 dimmed = ImGui::GetColorU32(ImGuiCol_Text, 0.35f);
        draw->AddRectFilled(ImVec2(std::round(caret.Min.x), caret.Min.y),
                            ImVec2(std::round(caret.Min.x) + 1.5f, caret.Max.y), dimmed);
        return;
    }
    const CaretPhase phase = caret_phase(options.blink, BLINK_PERIOD, options.time - state.last_activity);
    if (options.repaint_after && phase.change_in >= 0) options.repaint_after(phase.change_in);
    if (!phase.shown) return;
    draw->AddRectFilled(ImVec2(std::round(caret.Min.x), caret.Min.y), ImVec2(std::round(caret.Min.x) + 1.5f, caret.Max.y), color);
}

}  // namespace

namespace {

// Whether a window of another root (a dialog, a popup) drawn above `window`'s root in
// the last frame covers `point`: what the user saw there was not the text.
bool covered_by_another_window(const ImGuiWindow* window, ImVec2 point) {
    const ImGuiContext& g = *GImGui;
    bool above = false;
    for (const ImGuiWindow* other : g.Windows) {  // back to front
        if (other == window->RootWindow) {
            above = true;
            continue;
        }
        if (!above || other->RootWindow == window->RootWindow || other->Hidden) continue;
        // Shown in the last frame (ImGui's implicit fallback window never is).
        if (!other->WasActive || other->IsFallbackWindow) continue;
        if (other->OuterRectClipped.Contains(point)) return true;
    }
    return false;
}

}  // namespace

TextEditOutput text_edit(const TextEditOptions& options, TextEditState& state, WindowInput& input,
                         TextBuffer& buffer, const Layouter& layouter) {
    state.focused = text_edit_takes_keys(options.id);
    // A window that gets the focus back shows its caret at once, and so does any input
    // into it (as in GTK's text fields, the blinking then starts again).
    if (options.window_focused && !state.window_focused) state.last_activity = options.time;
    if (options.window_focused && std::any_of(input.events.begin(), input.events.end(), [](const Event& event) {
            if (const auto* key = std::get_if<KeyEvent>(&event)) return key->pressed;
            if (const auto* button = std::get_if<PointerButtonEvent>(&event)) return button->pressed;
            return !std::holds_alternative<PointerMoved>(event) && !std::holds_alternative<PointerLeft>(event) &&
                   !std::holds_alternative<WheelEvent>(event);
        }))
        state.last_activity = options.time;
    state.window_focused = options.window_focused;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float wrap_width = std::max(options.min_size.x, 1.0f);

    Session session(options, buffer, layouter, state, wrap_width);
    session.set_origin(origin);
    ImRect visible = window->InnerClipRect;
    // The area the text area takes: its text, at least the minimum size. The height
    // counts every paragraph (those not laid out yet at their estimate), so that the
    // scroll range does not depend on how far the text was looked at.
    session.galley().paragraph_count();
    auto area = [&] {
        ImVec2 size(std::max(options.min_size.x, session.galley().size().x),
                    std::max(options.min_size.y, session.galley().height()));
        return ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    };
    ImRect hit = area();
    hit.ClipWith(visible);
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         input.pointer && hit.Contains(ImVec2(input.pointer->x, input.pointer->y));

    if (options.enabled) {
        for (const Event& event : input.events) {
            // Presses outside the text area are not the text area's (they leave it
            // the typing, see text_edit_takes_keys).
            if (const auto* press = std::get_if<PointerButtonEvent>(&event)) {
                if (press->pressed && !hovered) continue;
            }
            // A middle click on a dialog floating over the text pastes nothing into it.
            if (const auto* paste = std::get_if<PasteEvent>(&event);
                paste && paste->at && covered_by_another_window(window, ImVec2(paste->at->x, paste->at->y)))
                continue;
            session.handle(event, hit, visible.GetHeight());
        }
    }
    if (!options.enabled) state.dragging = false;

    // While dragging past the top or bottom, scroll towards the pointer.
    if (state.dragging && input.pointer) {
        float y = input.pointer->y;
        float step = 0;
        if (y < visible.Min.y) step = y - visible.Min.y;
        if (y > visible.Max.y) step = y - visible.Max.y;
        if (step != 0) {
            ImGui::SetScrollY(window, window->Scroll.y + step);
            if (options.repaint_after) options.repaint_after(0.016);
        }
    }

    const Galley& galley = session.galley();
    if (session.follow_caret() && state.focused) state.follow_frames = 30;
    float shift = 0;
    if (state.follow_frames > 0) {
        --state.follow_frames;
        // Rows not laid out yet have estimated heights: lay out a screen around the
        // caret first, so that it stops moving, then scroll to it.
        ImRect caret;
        for (int i = 0; i < 8; ++i) {
            caret = galley.char_rect(state.range.primary.index, state.range.primary.prefer_next_row);
            float height = galley.height();
            galley.for_each_row(caret.Min.y - visible.GetHeight(), caret.Max.y + visible.GetHeight(),
                                [](const RowView&) {});
            if (galley.height() == height) break;
        }
        float top = origin.y + caret.Min.y;
        float bottom = origin.y + caret.Max.y;
        shift = top < visible.Min.y ? top - visible.Min.y : bottom > visible.Max.y ? bottom - visible.Max.y : 0;
        // Far down a long text a float no longer holds every point (beyond 2^24 points
        // its steps are 2, 4, 8…): a scroll by less than a step never happens, and the
        // view would ask again in every frame. There the shift is rounded out to whole
        // steps, and a scroll asked for that moved nothing (held at the end) is not
        // asked again.
        const float scroll = window->Scroll.y;
        const float step = std::nextafter(std::abs(scroll), std::numeric_limits<float>::infinity()) - std::abs(scroll);
        if (shift != 0 && step > 1) {
            shift = (shift > 0 ? std::ceil(shift / step) : std::floor(shift / step)) * step;
            if (state.follow_from == scroll) shift = 0;
        }
        state.follow_from = shift != 0 ? std::optional<float>(scroll) : std::nullopt;
        if (shift != 0) ImGui::SetScrollY(window, scroll + shift);
    }
    const float height_before_drawing = galley.height();
    ImRect rect = area();
    ImGui::ItemSize(rect.GetSize());
    ImGui::ItemAdd(rect, options.id);

    // Selection behind the text, then the text, then the caret and any composition.
    ImDrawList* draw = window->DrawList;
    ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    if (options.transparent_selection) selection = 0;
    if (selection & IM_COL32_A_MASK) draw_selection(draw, galley, origin, state.range, visible, selection);
    if (options.atlas) draw_galley(draw, origin, galley, *options.atlas);
    if (state.focused && options.enabled && options.show_caret) draw_caret(draw, galley, origin, state, options);
    // Drawing lays out what it shows, which can move the caret: the view follows until
    // the caret is visible and the drawing changed nothing.
    if (state.follow_frames > 0) {
        if (shift == 0 && galley.height() == height_before_drawing) {
            state.follow_frames = 0;
        } else if (options.repaint_after) {
            options.repaint_after(0);
        }
    }

    state.wrap_width = wrap_width;
    ImRect caret = galley.char_rect(state.range.primary.index, state.range.primary.prefer_next_row);
    caret.Translate(origin);
    // The anchor for a resize, where the view stands once a pending scroll is done.
    const float caret_offset = caret.Min.y - visible.Min.y - shift;
    if (caret_offset >= 0 && caret_offset + caret.GetHeight() <= visible.GetHeight()) {
        state.anchor = state.range.primary;
        state.anchor_is_caret = true;
        state.anchor_offset = caret_offset;
    } else {
        // The row at the visible top.
        float top = visible.Min.y - origin.y + shift;
        std::optional<RowView> first;
        galley.for_each_row(top, top, [&](const RowView& row) {
            if (!first) first = row;
        });
        state.anchor = first ? CCursor{first->char_start, first->index > 0} : CCursor{};
        state.anchor_is_caret = false;
        state.anchor_offset = first ? first->min.y - top : 0;
    }
    return TextEditOutput{session.changed(), state.range, session.galley_ptr(), origin, rect, state.focused, hovered,
                          caret};
}

}  // namespace orvek::gui
