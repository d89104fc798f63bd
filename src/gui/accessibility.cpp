// The accessibility tree: nodes kept by id from frame to frame, the text of text areas
// read from their documents on request, and the events that changes make.
#include "gui/accessibility.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>

namespace orvek::gui {

namespace {

// A byte starts a UTF-8 character unless its top two bits are 10, so counting lead bytes counts
// characters: in "é" (0xC3 0xA9) only 0xC3 is a lead.
bool is_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Characters in the bytes [from, to) of `doc`.
std::size_t chars_between(const Document& doc, std::size_t from, std::size_t to) {
    // The caller must pass from <= to, or the length wraps around.
    std::size_t n = 0;
    // The range comes back as two pieces that together cover it, and both are counted.
    auto parts = doc.text.parts(from, to - from);
    for (auto part : {parts.first, parts.second})
        for (char c : part) n += is_lead(c);
    return n;
}

// Byte offset of character `n` in the UTF-8 string `s` (its size at or past the end).
std::size_t utf8_offset(std::string_view s, std::size_t n) {
    // Each step passes one lead byte and then every continuation byte after it. For "aé b" and n =
    // 2, b becomes 1 after 'a', then 2, then skips 0xA9 to stop at 3.
    std::size_t b = 0;
    for (; b < s.size() && n > 0; --n) {
        ++b;
        while (b < s.size() && !is_lead(s[b])) ++b;
    }
    return b;
}

std::size_t characters_in(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += is_lead(c);
    return n;
}

// Characters kept on either side of the caret (and of a selection up to SELECTION_KEPT
// characters) to name what a deletion removed.
constexpr std::size_t AROUND_CARET = 256;
constexpr std::size_t SELECTION_KEPT = 8192;

// A run of equal emphasis is looked for this far on either side of a character at
// most, so that asking for the attributes in a long document without emphasis costs a
// bounded time; a longer run is reported in pieces of equal attributes.
constexpr std::size_t RUN_SEARCH_LIMIT = 1 << 16;  // characters
// Words and sentences are cut within this many bytes on either side of the offset.
constexpr std::size_t BREAK_WINDOW = 4096;

// Builds an event with both details defaulting to zero; text, state and child keep their defaults
// until the caller sets them.
AccessibleEvent event(AccessibleEvent::Kind kind, NodeId node, std::int32_t detail1 = 0, std::int32_t detail2 = 0) {
    AccessibleEvent e{};
    e.kind = kind;
    e.node = node;
    e.detail1 = detail1;
    e.detail2 = detail2;
    return e;
}

// The 64-bit FNV offset basis and prime, used by child_node_id.
constexpr std::uint64_t FNV_OFFSET = 1469598103934665603ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

}  // namespace

// Hashes the parent's eight bytes, lowest first, and then the key's bytes, xoring each in and
// multiplying by the prime. The same parent and key therefore give the same id in every frame. A
// hash that equals ACCESSIBLE_ROOT becomes 1, so a child never takes the root's id.
NodeId child_node_id(NodeId parent, std::string_view key) {
    std::uint64_t h = FNV_OFFSET;
    for (int i = 0; i < 8; ++i) h = (h ^ ((parent >> (8 * i)) & 0xFF)) * FNV_PRIME;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * FNV_PRIME;
    return h == ACCESSIBLE_ROOT ? 1 : h;
}

NodeId child_node_id(NodeId parent, std::uint64_t index) {
    // The index's own bytes in memory serve as the key.
    return child_node_id(parent, std::string_view(reinterpret_cast<const char*>(&index), sizeof index));
}

// Every attribute is listed, with its off value when the bit is clear, so even a run without
// emphasis names all seven. Superscript wins when both position bits are set.
std::vector<std::pair<std::string, std::string>> text_attributes(Style style) {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("weight", style & BOLD ? "700" : "400");
    out.emplace_back("style", style & ITALIC ? "italic" : "normal");
    out.emplace_back("underline", style & UNDERLINE ? "single" : "none");
    out.emplace_back("strikethrough", style & STRIKETHROUGH ? "true" : "false");
    out.emplace_back("text-position", style & SUPERSCRIPT ? "super" : style & SUBSCRIPT ? "sub" : "baseline");
    out.emplace_back("variant", style & SMALL_CAPS ? "small_caps" : "normal");
    // No standard attribute names an overline.
    out.emplace_back("overline", style & OVERLINE ? "single" : "none");
    return out;
}

// --- TextReader ---

std::size_t TextReader::byte_at(const Document& doc, std::size_t char_index) {
    const std::size_t n = doc.char_count();
    const std::size_t size = doc.text.size();
    if (char_index >= n) return size;
    // An anchor beyond this document's end (left by a longer text) is dropped rather than walked
    // from.
    if (anchor_.ch > n || anchor_.byte > size) anchor_ = {};
    // Start from the nearest of the beginning, the anchor and the end.
    Anchor from = anchor_;
    // Picks the cheapest start. With n = 1000 and the anchor at character 600: asking for 50
    // starts from the beginning (50 < 550), and asking for 980 starts from the end (20 < 380).
    std::size_t best = from.ch > char_index ? from.ch - char_index : char_index - from.ch;
    if (char_index < best) from = {}, best = char_index;
    if (n - char_index < best) from = {size, n};
    std::size_t b = from.byte, c = from.ch;
    // Forward steps land just past each character's continuation bytes. Backward steps back up to
    // a lead byte.
    while (c < char_index) {
        ++b;
        while (b < size && !is_lead(doc.text[b])) ++b;
        ++c;
    }
    while (c > char_index) {
        --b;
        while (b > 0 && !is_lead(doc.text[b])) --b;
        --c;
    }
    // Leaving the anchor at the answer keeps the next nearby lookup short.
    anchor_ = {b, c};
    return b;
}

// End is clamped to the document, and an empty or reversed range gives "". The second byte_at
// starts from the anchor the first one left, so its cost is the length of the range.
std::string TextReader::text(const Document& doc, std::size_t start, std::size_t end) {
    end = std::min(end, doc.char_count());
    if (start >= end) return {};
    std::size_t b0 = byte_at(doc, start);
    std::size_t b1 = byte_at(doc, end);
    std::string out;
    doc.text.copy_to(out, b0, b1 - b0);
    return out;
}

TextSlice TextReader::at_offset(const Document& doc, std::size_t offset, TextGranularity granularity) {
    const std::size_t n = doc.char_count();
    if (offset >= n) return {std::string(), n, n};
    if (granularity == TextGranularity::Char) return {text(doc, offset, offset + 1), offset, offset + 1};
    const std::size_t size = doc.text.size();
    const std::size_t b = byte_at(doc, offset);
    // The paragraph around the offset, its line feed included.
    std::size_t pb = b, pc = offset;
    while (pb > 0 && doc.text[pb - 1] != '\n') {
        --pb;
        pc -= is_lead(doc.text[pb]);
    }
    std::size_t eb = b;
    while (eb < size && doc.text[eb] != '\n') ++eb;
    // The paragraph's own line feed is part of it; the last paragraph may have none.
    if (eb < size) ++eb;
    // Lines are answered with the whole paragraph, the same as Paragraph.
    if (granularity == TextGranularity::Line || granularity == TextGranularity::Paragraph) {
        std::size_t ec = offset + chars_between(doc, b, eb);
        return {text(doc, pc, ec), pc, ec};
    }
    // Words and sentences: ICU's boundaries within a window of the paragraph.
    std::size_t wb = pb, wc = pc;
    // ICU sees at most BREAK_WINDOW bytes on each side. The window's start is moved forward onto a
    // lead byte so that it never begins mid-character, and its character index is found by
    // counting back from the offset.
    if (b - wb > BREAK_WINDOW) {
        wb = b - BREAK_WINDOW;
        while (wb < b && !is_lead(doc.text[wb])) ++wb;
        wc = offset - chars_between(doc, wb, b);
    }
    std::size_t we = std::min(eb, b + BREAK_WINDOW);
    while (we < eb && !is_lead(doc.text[we])) ++we;
    std::string window;
    doc.text.copy_to(window, wb, we - wb);
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the window's bytes in place, so `window` must outlive it until utext_close.
    UText* ut = utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(granularity == TextGranularity::Word
                                               ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                                               : icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    // The offset's byte position inside the window.
    const std::size_t local = b - wb;
    // If ICU fails to start, the whole window is returned as the slice.
    std::size_t start = 0, end = window.size();
    if (U_SUCCESS(status)) {
        it->setText(ut, status);
        // A word runs from its first letter to the next word's (the space behind it
        // included), as AT-SPI's word-start boundary asks.
        std::size_t p = static_cast<std::size_t>(it->first());
        bool found_start = false;
        for (std::int32_t q = it->next(); q != icu::BreakIterator::DONE; q = it->next()) {
            const bool word = granularity != TextGranularity::Word || it->getRuleStatus() != UBRK_WORD_NONE;
            if (word && p <= local) {
                start = p;
                found_start = true;
            } else if (word && p > local) {
                end = p;
                break;
            }
            p = static_cast<std::size_t>(q);
        }
        // When no word starts at or before the offset (it lies in leading spaces), the slice
        // begins at the window's start.
        if (!found_start) start = 0;
    }
    utext_close(ut);
    // Byte bounds in the window are turned back into character indices by counting from the
    // window's first character, wc.
    const std::size_t sc = wc + chars_between(doc, wb, wb + start);
    const std::size_t ec = sc + chars_between(doc, wb + start, wb + end);
    return {window.substr(start, end - start), sc, ec};
}

TextAttributeRun TextReader::attribute_run(const Document& doc, std::size_t offset) {
    const std::size_t n = doc.char_count();
    // Past the end the run is empty at n and carries the no-emphasis attributes.
    if (offset >= n) return {text_attributes(0), n, n};
    // doc.styles is indexed by character, one Style per character.
    const Style s = doc.styles[offset];
    std::size_t start = offset, end = offset + 1;
    while (start > 0 && offset - start < RUN_SEARCH_LIMIT && doc.styles[start - 1] == s) --start;
    while (end < n && end - offset < RUN_SEARCH_LIMIT && doc.styles[end] == s) ++end;
    return {text_attributes(s), start, end};
}

TextReader::Edit TextReader::note_edit(const Document& doc, std::size_t old_chars, std::size_t old_bytes,
                                       std::size_t byte_start, std::size_t removed_bytes,
                                       std::size_t inserted_bytes) {
    // `doc` is already edited here. The char count and byte count passed in describe the text
    // before the edit.
    const std::size_t size = doc.text.size();
    const std::size_t n = doc.char_count();
    byte_start = std::min(byte_start, size);
    // The bytes before the edit are as they were, and so are those after it counted from
    // the end: an anchor in either part stays good.
    std::size_t at = 0;
    // Anchor before the edit: count forward from it to byte_start in the new text, since the bytes
    // in between are unchanged.
    if (anchor_.byte <= byte_start && anchor_.byte <= old_bytes && anchor_.ch <= old_chars) {
        at = anchor_.ch + chars_between(doc, anchor_.byte, byte_start);
    } else if (anchor_.byte >= byte_start + removed_bytes && anchor_.byte <= old_bytes &&
               anchor_.ch <= old_chars && old_bytes - anchor_.byte <= size) {
        const std::size_t tail_bytes = old_bytes - anchor_.byte, tail_chars = old_chars - anchor_.ch;
        const std::size_t after = byte_start + inserted_bytes;
        at = (n - tail_chars) - chars_between(doc, after, size - tail_bytes) - chars_between(doc, byte_start, after);
    } else if (byte_start <= size - byte_start) {
        at = chars_between(doc, 0, byte_start);
    } else {
        at = n - chars_between(doc, byte_start, size);
    }
    Edit edit;
    edit.at = at;
    edit.inserted = chars_between(doc, byte_start, std::min(size, byte_start + inserted_bytes));
    // Old count + inserted - new count gives the characters removed: 100 + 5 - 95 = 10. A result
    // below zero, which an inconsistent length would produce, becomes 0.
    edit.removed = old_chars + edit.inserted >= n ? old_chars + edit.inserted - n : 0;
    // The anchor is placed just after the inserted text, where the next read is most likely.
    anchor_ = {byte_start + inserted_bytes, at + edit.inserted};
    return edit;
}

// --- AccessibleTree ---

AccessibleTree::AccessibleTree() {
    // The root is the only node end_frame never drops, so it exists whether or not the tree is
    // active.
    Node root;
    root.info.role = AccessibleRole::Application;
    root.info.name = "Orvek-Editor";
    nodes_.emplace(ACCESSIBLE_ROOT, std::move(root));
}

void AccessibleTree::set_active(bool on) {
    if (active_ == on) return;
    active_ = on;
    if (on) return;
    // Only the root's info survives switching off. Its child list is cleared too, so the first
    // frame after switching on again announces every widget as ChildAdded.
    Node root = std::move(nodes_.at(ACCESSIBLE_ROOT));
    root.children.clear();
    nodes_.clear();
    nodes_.emplace(ACCESSIBLE_ROOT, std::move(root));
    events_.clear();
    calls_.clear();
    focus_.reset();
}

void AccessibleTree::begin_frame() {
    if (!active_) return;
    // Nodes stamped with the new frame number are the ones reported in this frame. Child lists and
    // focus are rebuilt from empty, so a frame that reports no focus means no focus.
    ++frame_;
    for (auto& [id, node] : nodes_) node.reported_children.clear();
    reported_focus_.reset();
}

void AccessibleTree::report(NodeId id, NodeId parent, AccessibleInfo info) {
    if (!active_ || id == ACCESSIBLE_ROOT) return;
    auto [it, fresh] = nodes_.try_emplace(id);
    Node& node = it->second;
    // Changes are compared only on a node's first report in a frame and against what an earlier
    // frame said. A new node makes no change events; end_frame announces it as ChildAdded.
    if (!fresh && node.frame != frame_) {
        if (node.info.name != info.name) emit(event(AccessibleEvent::Kind::NameChanged, id));
        // Only these four states produce StateChanged; other state bits change silently.
        for (AccessibleState s : {AccessibleState::Checked, AccessibleState::Enabled, AccessibleState::Sensitive,
                                  AccessibleState::Showing}) {
            if (node.info.states.has(s) != info.states.has(s)) {
                AccessibleEvent e = event(AccessibleEvent::Kind::StateChanged, id, info.states.has(s) ? 1 : 0);
                e.state = s;
                emit(std::move(e));
            }
        }
        if (info.role == AccessibleRole::Frame || info.role == AccessibleRole::Window ||
            info.role == AccessibleRole::Dialog) {
            bool was = node.info.states.has(AccessibleState::Active), now = info.states.has(AccessibleState::Active);
            if (was != now)
                emit(event(now ? AccessibleEvent::Kind::WindowActivated : AccessibleEvent::Kind::WindowDeactivated, id));
        }
    }
    node.info = std::move(info);
    node.parent = parent;
    if (node.frame != frame_) {
        node.frame = frame_;
        // A parent must already exist when its child is reported, or the child is missing from its
        // list this frame. A repeated report in the same frame does not list the child again.
        if (Node* p = find(parent)) p->reported_children.push_back(id);
    }
}

void AccessibleTree::report_text(NodeId id, const AccessibleTextState& text) {
    // Text is only taken for a node already reported this frame or kept from before.
    Node* node = active_ ? find(id) : nullptr;
    if (!node || !text.document) return;
    // A new reader is made for a first report or a different document, and the lengths are
    // recorded for the next note_edit. No caret or selection events are sent in that case.
    if (!node->reader || !node->text || node->text->document != text.document) {
        node->reader = std::make_shared<TextReader>();
        node->text_chars = text.document->char_count();
        node->text_bytes = text.document->text.size();
    } else {
        if (node->text->caret != text.caret) {
            emit(event(AccessibleEvent::Kind::CaretMoved, id, static_cast<std::int32_t>(text.caret)));
        }
        // A caret without a selection that moves selects nothing.
        const bool had = node->text->selection_start != node->text->selection_end;
        const bool has = text.selection_start != text.selection_end;
        if ((had || has) && (node->text->selection_start != text.selection_start ||
                             node->text->selection_end != text.selection_end))
            emit(event(AccessibleEvent::Kind::SelectionChanged, id));
        if (node->text->caret != text.caret || node->text->selection_start != text.selection_start ||
            node->text->selection_end != text.selection_end)
            node->around_valid = false;
    }
    node->text = text;
    if (!node->around_valid) {
        // Keeps the span from the caret or selection start to the caret or selection end, widened
        // by AROUND_CARET characters on each side. With the caret at 1000 and no selection,
        // characters 744 to 1256 are kept (text() clamps the end). A selection over SELECTION_KEPT
        // characters keeps only the caret's surroundings.
        std::size_t from = std::min(text.caret, text.selection_start), to = std::max(text.caret, text.selection_end);
        if (to - from > SELECTION_KEPT) from = to = text.caret;
        from = from > AROUND_CARET ? from - AROUND_CARET : 0;
        to += AROUND_CARET;
        node->around = node->reader->text(*text.document, from, to);
        node->around_start = from;
        node->around_valid = true;
    }
}

void AccessibleTree::report_action(NodeId id, std::function<void()> action) {
    if (Node* node = active_ ? find(id) : nullptr) node->action = std::move(action);
}

void AccessibleTree::report_focus(std::optional<NodeId> id) {
    if (active_) reported_focus_ = id;
}

void AccessibleTree::note_edit(const void* document, std::size_t byte_start, std::size_t removed_bytes,
                               std::size_t inserted_bytes) {
    if (!active_) return;
    for (auto& [id, node] : nodes_) {
        // Documents are matched by pointer. Each node showing the same document uses its own
        // reader and its own recorded lengths.
        if (!node.text || node.text->document != document || !node.reader) continue;
        const Document& doc = *node.text->document;
        TextReader::Edit edit = node.reader->note_edit(doc, node.text_chars, node.text_bytes, byte_start,
                                                       removed_bytes, inserted_bytes);
        // The lengths are updated here so that the next edit is measured from this one.
        node.text_chars = doc.char_count();
        node.text_bytes = doc.text.size();
        if (edit.removed > 0) {
            AccessibleEvent e = event(AccessibleEvent::Kind::TextRemoved, id, static_cast<std::int32_t>(edit.at),
                                      static_cast<std::int32_t>(edit.removed));
            // Known when the whole removal lies in what was kept around the caret.
            if (node.around_valid && edit.at >= node.around_start &&
                edit.at + edit.removed <= node.around_start + characters_in(node.around)) {
                // Character positions inside `around` are turned into byte offsets there.
                const std::size_t b0 = utf8_offset(node.around, edit.at - node.around_start);
                const std::size_t b1 = utf8_offset(node.around, edit.at - node.around_start + edit.removed);
                e.text = node.around.substr(b0, b1 - b0);
            }
            emit(std::move(e));
        }
        if (edit.inserted > 0) {
            AccessibleEvent e = event(AccessibleEvent::Kind::TextInserted, id, static_cast<std::int32_t>(edit.at),
                              static_cast<std::int32_t>(edit.inserted));
            // Only the change travels: a whole document pasted or opened is announced
            // by its length with the beginning of its text.
            constexpr std::size_t SHOWN = 4096;
            // detail2 carries the full inserted length, while the text stops at SHOWN characters.
            e.text = node.reader->text(doc, edit.at, edit.at + std::min(edit.inserted, SHOWN));
            emit(std::move(e));
        }
        // What was kept around the caret follows the edit when it lies inside it.
        if (node.around_valid) {
            const std::size_t kept_chars = characters_in(node.around);
            // `around` is patched by putting the inserted text in place of the removed characters,
            // so a later deletion can still name what it takes. Edits outside it, or inserts over
            // SELECTION_KEPT characters, invalidate it, and the next report_text reads it again.
            if (edit.at >= node.around_start && edit.at + edit.removed <= node.around_start + kept_chars &&
                edit.inserted <= SELECTION_KEPT) {
                const std::size_t b0 = utf8_offset(node.around, edit.at - node.around_start);
                const std::size_t b1 = utf8_offset(node.around, edit.at - node.around_start + edit.removed);
                node.around.replace(b0, b1 - b0, node.reader->text(doc, edit.at, edit.at + edit.inserted));
            } else {
                node.around_valid = false;
            }
        }
    }
}

void AccessibleTree::end_frame() {
    if (!active_) return;
    std::vector<NodeId> gone;
    for (const auto& [id, node] : nodes_)
        if (id != ACCESSIBLE_ROOT && node.frame != frame_) gone.push_back(id);
    for (NodeId id : gone) nodes_.erase(id);
    for (auto& [id, node] : nodes_) {
        if (node.children == node.reported_children) continue;
        // Removed from the back so that each index holds when its event is read.
        for (std::size_t i = node.children.size(); i-- > 0;) {
            if (std::find(node.reported_children.begin(), node.reported_children.end(), node.children[i]) !=
                node.reported_children.end())
                continue;
            AccessibleEvent e = event(AccessibleEvent::Kind::ChildRemoved, id, static_cast<std::int32_t>(i));
            e.child = node.children[i];
            emit(std::move(e));
        }
        for (std::size_t i = 0; i < node.reported_children.size(); ++i) {
            if (std::find(node.children.begin(), node.children.end(), node.reported_children[i]) != node.children.end())
                continue;
            AccessibleEvent e = event(AccessibleEvent::Kind::ChildAdded, id, static_cast<std::int32_t>(i));
            e.child = node.reported_children[i];
            emit(std::move(e));
        }
        node.children = node.reported_children;
    }
    // Focus on a node that no longer exists counts as none. Losing focus emits nothing; only
    // gaining focus or moving it emits Focused.
    if (reported_focus_ && !find(*reported_focus_)) reported_focus_.reset();
    if (reported_focus_ != focus_) {
        focus_ = reported_focus_;
        if (focus_) emit(event(AccessibleEvent::Kind::Focused, *focus_, 1));
    }
}

const AccessibleTree::Node* AccessibleTree::find(NodeId id) const {
    // The pointer stays valid across later insertions, since unordered_map keeps references to its
    // elements; it becomes invalid when that node is erased.
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

AccessibleTree::Node* AccessibleTree::find(NodeId id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

}  // namespace orvek::gui
