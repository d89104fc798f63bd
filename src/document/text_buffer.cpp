// Text-buffer operations: the document's insertion and deletion, and the standard
// editing operations built from them.
#include "document/text_buffer.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "document/unicode.h"

namespace orvek {

// Turns a buffer's four primitives (full text, character insertion, character deletion,
// editability) into the text area's editing operations, converting between character indices and
// byte offsets by walking UTF-8 or through `locator`. DocumentBuffer implements the primitives on
// a Document, keeping one style entry per character next to the text. The free functions find
// paragraph bounds, ICU word boundaries over a UTF-16 window that grows line by line around the
// cursor, and grapheme boundaries from a per-thread ICU character iterator over the UTF-8 bytes in
// place.
std::size_t TextBuffer::char_count() const { return unicode::count_chars(full_text()); }

// The locator's answer is used only if it is within the text and at a character start, or exactly
// the end; the short-circuit keeps byte_at from reading past the end. Anything else, including no
// locator, walks from byte 0.
std::size_t TextBuffer::byte_offset(std::size_t char_index) const {
    if (locator) {
        std::optional<std::size_t> byte = locator(char_index);
        std::size_t size = byte_size();
        if (byte && *byte <= size &&
            (*byte == size || unicode::is_char_start(static_cast<unsigned char>(byte_at(*byte)))))
            return *byte;
    }
    return unicode::skip_chars(full_text(), 0, char_index);
}

// Offsets past the end are clamped, so any larger offset gives the full character count.
std::size_t TextBuffer::char_index(std::size_t byte_offset) const {
    std::string_view text = full_text();
    return unicode::count_chars(text.substr(0, std::min(byte_offset, text.size())));
}

// When end is not past start, `to` equals `from` and the result is empty.
std::string TextBuffer::text_of_range(std::size_t start, std::size_t end) const {
    std::string_view text = full_text();
    std::size_t from = unicode::skip_chars(text, 0, start);
    std::size_t to = end > start ? unicode::skip_chars(text, from, end - start) : from;
    return std::string(text.substr(from, to - from));
}

// delete_chars clamps to the character count, so the byte length reaches the end.
void TextBuffer::clear_contents() { delete_chars(0, full_text().size()); }

// Clearing first means the insertion goes into an empty buffer, so DocumentBuffer gives the new
// text style 0.
void TextBuffer::replace_contents(std::string_view text) {
    clear_contents();
    insert_chars(text, 0);
}

// The copy is taken before clearing, because the view refers to the buffer's own text.
std::string TextBuffer::take_contents() {
    std::string text(full_text());
    clear_contents();
    return text;
}

// The maximum limit means unlimited and skips counting. Example: limit 10, 8 characters present,
// text "abcd": allowed is 2, only the bytes of "ab" are inserted, and the cursor advances by 2.
void TextBuffer::insert_limited(std::size_t& cursor, std::string_view text, std::size_t limit) {
    if (limit == std::numeric_limits<std::size_t>::max()) {
        cursor += insert_chars(text, cursor);
        return;
    }
    std::size_t count = char_count();
    if (count >= limit) return;
    std::size_t allowed = limit - count;
    std::size_t bytes = unicode::skip_chars(text, 0, allowed);
    cursor += insert_chars(text.substr(0, bytes), cursor);
}

// The caret goes to the lower end, whichever end was the anchor.
std::size_t TextBuffer::delete_selection(CharRange selection) {
    delete_chars(selection.start(), selection.end());
    return selection.start();
}

std::size_t TextBuffer::delete_between(std::size_t first, std::size_t second) {
    delete_chars(first, second);
    return first;
}

// Removes one code point, not a grapheme cluster. Nothing happens at 0.
std::size_t TextBuffer::delete_char_before(std::size_t cursor) {
    if (cursor == 0) return 0;
    delete_chars(cursor - 1, cursor);
    return cursor - 1;
}

// At the end of the text delete_chars clamps, so nothing is removed and the cursor stays.
std::size_t TextBuffer::delete_char_after(std::size_t cursor) {
    delete_chars(cursor, cursor + 1);
    return cursor;
}

std::size_t TextBuffer::delete_word_before(std::size_t cursor) {
    std::size_t boundary = word_deletion_start(full_text(), cursor);
    delete_chars(boundary, cursor);
    return boundary;
}

std::size_t TextBuffer::delete_word_after(std::size_t cursor) {
    std::size_t boundary = word_deletion_end(full_text(), cursor);
    delete_chars(cursor, boundary);
    return cursor;
}

// start equal to selection.end() means an empty selection at the line's start; then the preceding
// line break goes. Example: "ab\ncd" with the cursor at 3 removes '\n' and returns 2.
std::size_t TextBuffer::delete_to_paragraph_start(CharRange selection) {
    std::size_t start = paragraph_start(full_text(), selection.start());
    if (start == selection.end()) return delete_char_before(start);
    return delete_selection(CharRange{start, selection.end()});
}

// The mirror case: an empty selection at the line's end removes the following line break.
std::size_t TextBuffer::delete_to_paragraph_end(CharRange selection) {
    std::size_t end = paragraph_end(full_text(), selection.end());
    if (end == selection.start()) return delete_char_after(end);
    return delete_selection(CharRange{selection.start(), end});
}

// Only a leading tab, four spaces, or one to three spaces that run to the document's end count.
// Otherwise nothing changes, so "  x" is left as it is. In the short case removed is 4, but
// delete_chars clamps, so the real count is measured from char_count. The cursor moves back only
// by the removed characters in front of it: at line_start + 2 with four removed, it lands on
// line_start.
void TextBuffer::outdent_line(std::size_t& cursor) {
    std::size_t line_start = paragraph_start(full_text(), cursor);
    std::string_view text = full_text();
    std::size_t byte = byte_offset(line_start);
    std::size_t removed = 0;
    if (byte < text.size() && text[byte] == '\t') {
        removed = 1;
    } else {
        // Four spaces, or fewer when the document ends sooner.
        std::size_t spaces = 0;
        while (spaces < 4 && byte + spaces < text.size() && text[byte + spaces] == ' ') ++spaces;
        bool enough = spaces == 4 || (spaces > 0 && byte + spaces == text.size());
        if (enough) removed = 4;
    }
    if (removed == 0) return;
    std::size_t before = char_count();
    delete_chars(line_start, line_start + removed);
    std::size_t actually_removed = before - char_count();
    if (cursor != line_start) cursor -= std::min(cursor - line_start, actually_removed);
}

// The index is clamped to the count. New characters take the style of the character before them,
// or of the first character when inserting at 0, or 0 in an empty document; line feeds always get
// 0. One style is pushed per UTF-8 lead byte, so styles stays one per character. Example: "é\n" at
// 0 of "Ab" with A bold gives bold, then 0, and returns 2.
std::size_t DocumentBuffer::insert_chars(std::string_view text, std::size_t char_index) {
    std::size_t count = doc_.char_count();
    std::size_t index = std::min(char_index, count);
    Style style = 0;
    if (count > 0) style = doc_.styles[index == 0 ? 0 : index - 1];
    std::size_t byte = byte_offset(index);
    doc_.text.insert(byte, text);
    std::vector<Style> inserted;
    inserted.reserve(text.size());
    for (unsigned char c : text) {
        if (!unicode::is_char_start(c)) continue;
        inserted.push_back(c == '\n' ? Style{0} : style);
    }
    doc_.styles.insert(index, inserted.data(), inserted.size());
    return inserted.size();
}

// end is clamped to the count and start to end, so reversed or out-of-range ranges shrink,
// possibly to nothing. The byte span comes from start's offset plus end - start characters, and
// styles are erased by the same character range.
void DocumentBuffer::delete_chars(std::size_t start, std::size_t end) {
    std::size_t count = doc_.char_count();
    end = std::min(end, count);
    start = std::min(start, end);
    if (start == end) return;
    std::size_t from = byte_offset(start);
    std::size_t to = doc_.text.skip_chars(from, end - start);
    doc_.text.erase(from, to - from);
    doc_.styles.erase(start, end - start);
}

// Counts the characters between the last '\n' before the cursor and the cursor, then subtracts.
// Example: "ab\ncd", index 4: byte 4, '\n' at byte 2, start byte 3, one character "c", so 3.
std::size_t paragraph_start(std::string_view text, std::size_t char_index) {
    std::size_t byte = unicode::skip_chars(text, 0, char_index);
    std::size_t line = text.substr(0, byte).rfind('\n');
    std::size_t start_byte = line == std::string_view::npos ? 0 : line + 1;
    return char_index - unicode::count_chars(text.substr(start_byte, byte - start_byte));
}

// At a line's start the step back covers only the line break. Elsewhere the word boundary is
// clamped so it stays on the line.
std::size_t word_deletion_start(std::string_view text, std::size_t char_index) {
    std::size_t line = paragraph_start(text, char_index);
    if (line == char_index) return char_index > 0 ? char_index - 1 : 0;
    return std::max(previous_word_boundary(text, char_index), line);
}

// At a line's end one character forward, never past the character count. Otherwise the word end is
// clamped to the line's end.
std::size_t word_deletion_end(std::string_view text, std::size_t char_index) {
    std::size_t line = paragraph_end(text, char_index);
    if (line == char_index) return std::min(char_index + 1, unicode::count_chars(text));
    return std::min(next_word_boundary(text, char_index), line);
}

// Example: "ab\ncd", index 1: '\n' at byte 2, one character "b" between, so 2.
std::size_t paragraph_end(std::string_view text, std::size_t char_index) {
    std::size_t byte = unicode::skip_chars(text, 0, char_index);
    std::size_t line = text.find('\n', byte);
    std::size_t end_byte = line == std::string_view::npos ? text.size() : line;
    return char_index + unicode::count_chars(text.substr(byte, end_byte - byte));
}

namespace {

// A stretch of text handed to ICU's word break iterator, with the way back from
// UTF-16 positions to character indices.
struct WordWindow {
    std::size_t first_char = 0;              // character index of the window's start
    std::vector<UChar> utf16;
    // Both units of a surrogate pair map to the same character. The final entry is the window's
    // character count, so a break at the window's end maps too.
    std::vector<std::size_t> char_of_unit;   // per UTF-16 unit (and one past the end)
};

// Encodes UTF-16 by hand. Example U+1F600: 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF
// is 0x200, giving 0xDE00. index counts characters, and decode advances pos.
WordWindow make_window(std::string_view text, std::size_t from_byte, std::size_t to_byte,
                       std::size_t first_char) {
    WordWindow w;
    w.first_char = first_char;
    w.utf16.reserve(to_byte - from_byte);
    w.char_of_unit.reserve(to_byte - from_byte + 1);
    std::size_t pos = from_byte;
    std::size_t index = 0;
    while (pos < to_byte) {
        char32_t c = unicode::decode(text, pos);
        if (c >= 0x10000) {
            w.utf16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
            w.utf16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            w.char_of_unit.push_back(index);
            w.char_of_unit.push_back(index);
        } else {
            w.utf16.push_back(static_cast<UChar>(c));
            w.char_of_unit.push_back(index);
        }
        ++index;
    }
    w.char_of_unit.push_back(index);
    return w;
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// A null result makes the callers give up and return their window's start.
BreakIterator open_words(const WordWindow& w) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", w.utf16.data(),
                                   static_cast<int32_t>(w.utf16.size()), &status);
    if (U_FAILURE(status)) return nullptr;
    return BreakIterator(it);
}

// ICU gives rule statuses below UBRK_WORD_NONE_LIMIT to segments such as spaces and punctuation.
// Statuses at or above it mark numbers, letters, kana and ideographs.
bool is_word_status(int32_t status) { return status >= UBRK_WORD_NONE_LIMIT; }

// Byte offset of the start of the line `lines_back` lines before the one holding `byte`.
std::size_t lines_before(std::string_view text, std::size_t byte, int lines_back) {
    // Example: "a\nb\nc", byte 4. With lines_back 0 the result is 4; with 1, the first '\n' found
    // is at 3 and the next at 1, so 2, the start of "b". Running out of line feeds gives 0.
    std::size_t pos = byte;
    for (int i = 0; i <= lines_back; ++i) {
        std::size_t line = pos == 0 ? std::string_view::npos : text.substr(0, pos).rfind('\n');
        if (line == std::string_view::npos) return 0;
        pos = i == lines_back ? line + 1 : line;
    }
    return pos;
}

// Returns the line feed that ends the line lines_forward lines on, so the window excludes it, or
// the text's size. Example: "a\nb\nc" from 0: 1 with 0 lines, 3 with 1.
std::size_t lines_after(std::string_view text, std::size_t byte, int lines_forward) {
    std::size_t pos = byte;
    for (int i = 0; i <= lines_forward; ++i) {
        std::size_t line = text.find('\n', pos);
        if (line == std::string_view::npos) return text.size();
        pos = line + 1;
    }
    return pos - 1;
}

// A character break iterator over UTF-8 text in place (no UTF-16 copy): its indices are
// byte offsets. One per thread, pointed at the text for each question.
class GraphemeBreaks {
public:
    // The thread_local iterator is opened once per thread and given this text on each
    // construction. If either the UText or the iterator fails, it_ stays null and callers step by
    // code point.
    explicit GraphemeBreaks(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        thread_local BreakIterator iterator = [] {
            UErrorCode s = U_ZERO_ERROR;
            UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &s);
            return BreakIterator(U_FAILURE(s) ? nullptr : it);
        }();
        if (U_FAILURE(status) || !iterator) return;
        ubrk_setUText(iterator.get(), utext_, &status);
        if (U_SUCCESS(status)) it_ = iterator.get();
    }
    ~GraphemeBreaks() {
        if (utext_) utext_close(utext_);
    }
    GraphemeBreaks(const GraphemeBreaks&) = delete;
    GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

    UBreakIterator* get() const { return it_; }

private:
    UText* utext_ = nullptr;
    UBreakIterator* it_ = nullptr;
};

}  // namespace

// UBRK_DONE means no later boundary, so the end is returned.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t byte) {
    if (byte >= text.size()) return text.size();
    GraphemeBreaks breaks(text);
    if (!breaks.get()) return unicode::skip_chars(text, byte, 1);
    int32_t next = ubrk_following(breaks.get(), static_cast<int32_t>(byte));
    return next == UBRK_DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t byte) {
    if (byte == 0) return 0;
    GraphemeBreaks breaks(text);
    if (!breaks.get()) return unicode::previous_char(text, byte);
    int32_t previous = ubrk_preceding(breaks.get(), static_cast<int32_t>(byte));
    return previous == UBRK_DONE ? 0 : static_cast<std::size_t>(previous);
}

bool is_grapheme_boundary(std::string_view text, std::size_t byte) {
    if (byte == 0 || byte >= text.size()) return true;
    GraphemeBreaks breaks(text);
    if (!breaks.get()) return unicode::is_char_start(static_cast<unsigned char>(text[byte]));
    return ubrk_isBoundary(breaks.get(), static_cast<int32_t>(byte));
}

// Byte 0 is false because what precedes the text is unknown. The end of the text is true once the
// character before passes the check.
bool certain_grapheme_start(std::string_view text, std::size_t byte) {
    if (byte == 0 || byte > text.size() || (byte < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[byte]))))
        return false;
    // The character before: one that no rule joins to what follows, whatever precedes it
    // (not CR, a prefix, a Hangul jamo or syllable, a flag half, a pictograph).
    const std::size_t before_at = unicode::previous_char(text, byte);
    // previous_char did not land on a lead byte, so the bytes are malformed and no start is
    // certain.
    if (!unicode::is_char_start(static_cast<unsigned char>(text[before_at]))) return false;
    const auto before = static_cast<UChar32>(unicode::char_at(text, before_at));
    const int before_kind = u_getIntPropertyValue(before, UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (before == '\r' || u_hasBinaryProperty(before, UCHAR_EXTENDED_PICTOGRAPHIC) ||
        (before_kind != U_GCB_OTHER && before_kind != U_GCB_CONTROL && before_kind != U_GCB_LF))
        return false;
    if (byte == text.size()) return true;
    const int kind = u_getIntPropertyValue(static_cast<UChar32>(unicode::char_at(text, byte)), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind != U_GCB_EXTEND && kind != U_GCB_ZWJ && kind != U_GCB_SPACING_MARK;
}

// The window reaches 0, 1, 3, then 7 lines back, and so on. found keeps the start of the last
// word-status segment. A window already starting at byte 0 with no word answers 0.
std::size_t previous_word_boundary(std::string_view text, std::size_t char_index) {
    std::size_t cursor_byte = unicode::skip_chars(text, 0, char_index);
    // Widen the window line by line until a word lies before the cursor.
    for (int lines = 0;; lines = lines * 2 + 1) {
        std::size_t from = lines_before(text, cursor_byte, lines);
        std::size_t first_char =
            char_index - unicode::count_chars(text.substr(from, cursor_byte - from));
        WordWindow w = make_window(text, from, cursor_byte, first_char);
        BreakIterator it = open_words(w);
        if (!it) return first_char;
        // The window ends at the cursor: the last word segment in it is the answer.
        int32_t found = -1;
        int32_t previous = ubrk_first(it.get());
        for (int32_t b = ubrk_next(it.get()); b != UBRK_DONE; b = ubrk_next(it.get())) {
            if (is_word_status(ubrk_getRuleStatus(it.get()))) found = previous;
            previous = b;
        }
        if (found >= 0) return first_char + w.char_of_unit[static_cast<std::size_t>(found)];
        if (from == 0) return 0;
    }
}

// Each break whose segment has word status ends the first word after the cursor. If the window
// already reaches the text's end with no word, char_of_unit.back() moves the cursor to the
// character count.
std::size_t next_word_boundary(std::string_view text, std::size_t char_index) {
    std::size_t cursor_byte = unicode::skip_chars(text, 0, char_index);
    for (int lines = 0;; lines = lines * 2 + 1) {
        std::size_t to = lines_after(text, cursor_byte, lines);
        WordWindow w = make_window(text, cursor_byte, to, char_index);
        BreakIterator it = open_words(w);
        if (!it) return char_index;
        for (int32_t b = ubrk_following(it.get(), 0); b != UBRK_DONE; b = ubrk_next(it.get())) {
            if (is_word_status(ubrk_getRuleStatus(it.get()))) return char_index + w.char_of_unit[static_cast<std::size_t>(b)];
        }
        if (to == text.size()) return char_index + w.char_of_unit.back();
    }
}

}  // namespace orvek
