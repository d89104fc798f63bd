// The text buffer the multi-line text area edits, and the document as that buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.h"

namespace orvek {

// A selection between two character indices, in either order.
struct CharRange {
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t start() const { return a < b ? a : b; }
    std::size_t end() const { return a < b ? b : a; }
};

// What the text area needs of the text it edits. Implementations supply the four
// primitive operations; every standard editing operation below is built from them, so
// insertion and deletion alone keep whatever invariants the buffer has.
class TextBuffer {
public:
    virtual ~TextBuffer() = default;

    virtual bool is_editable() const = 0;
    virtual std::string_view full_text() const = 0;
    // Inserts `text` before the character at `char_index`; returns the characters inserted.
    virtual std::size_t insert_chars(std::string_view text, std::size_t char_index) = 0;
    // Removes the characters [start, end), clamped to the text.
    virtual void delete_chars(std::size_t start, std::size_t end) = 0;

    virtual std::size_t char_count() const;
    // The text's length in bytes and one byte of it, without needing it in one piece.
    virtual std::size_t byte_size() const { return full_text().size(); }
    virtual char byte_at(std::size_t byte) const { return full_text()[byte]; }
    // Bytes [from, from + count), clamped, in one piece: in place or copied to `scratch`.
    virtual std::string_view text_piece(std::size_t from, std::size_t count, std::string& scratch) const {
        (void)scratch;
        std::string_view text = full_text();
        return text.substr(std::min(from, text.size()), count);
    }
    // Uses `locator` when it gives a character start, else walks the text.
    virtual std::size_t byte_offset(std::size_t char_index) const;
    virtual std::size_t char_index(std::size_t byte_offset) const;

    // The standard operations, reduced to the four above.
    std::string text_of_range(std::size_t start, std::size_t end) const;
    void clear_contents();
    void replace_contents(std::string_view text);
    std::string take_contents();
    // Inserts at `cursor` at most (limit - char_count) characters and advances the cursor.
    void insert_limited(std::size_t& cursor, std::string_view text,
                        std::size_t limit = std::numeric_limits<std::size_t>::max());
    std::size_t delete_selection(CharRange selection);
    std::size_t delete_between(std::size_t first, std::size_t second);
    std::size_t delete_char_before(std::size_t cursor);
    std::size_t delete_char_after(std::size_t cursor);
    std::size_t delete_word_before(std::size_t cursor);
    std::size_t delete_word_after(std::size_t cursor);
    std::size_t delete_to_paragraph_start(CharRange selection);
    std::size_t delete_to_paragraph_end(CharRange selection);
    // Removes one leading tab, or up to four leading spaces, from the cursor's line.
    void outdent_line(std::size_t& cursor);

    // A faster way from a character index to its byte offset than walking the text,
    // for example the index of the laid-out paragraphs; none falls back to the walk.
    std::function<std::optional<std::size_t>(std::size_t char_index)> locator;
};

// The document as the text area's buffer: text and styles change together.
class DocumentBuffer final : public TextBuffer {
public:
    explicit DocumentBuffer(Document& doc) : doc_(doc) {}

    bool is_editable() const override { return true; }
    std::string_view full_text() const override { return doc_.text; }
    std::size_t insert_chars(std::string_view text, std::size_t char_index) override;
    void delete_chars(std::size_t start, std::size_t end) override;
    std::size_t char_count() const override { return doc_.char_count(); }
    std::size_t byte_size() const override { return doc_.text.size(); }
    char byte_at(std::size_t byte) const override { return doc_.text[byte]; }
    std::string_view text_piece(std::size_t from, std::size_t count, std::string& scratch) const override {
        return doc_.text.piece(from, count, scratch);
    }

    Document& document() { return doc_; }

private:
    Document& doc_;
};

// Word motion of the text area (word boundaries from ICU): the start of the word
// before `char_index`, or 0.
std::size_t previous_word_boundary(std::string_view text, std::size_t char_index);
// The end of the word after `char_index`, or the character count.
std::size_t next_word_boundary(std::string_view text, std::size_t char_index);

// Grapheme-cluster boundaries (ICU character break iterator) in valid UTF-8, as byte
// offsets: the first boundary after `byte` (the end at the end), the last one before it
// (0 at 0), and whether `byte` is one. Caret motion stops only there, so that nothing
// is typed between a base character and its marks.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t byte);
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t byte);
bool is_grapheme_boundary(std::string_view text, std::size_t byte);
// Whether a grapheme cluster starts at character start `byte` of `text` whatever came
// before `text`: the character before it joins nothing that follows it (no CR, prefix,
// Hangul, flag half or pictograph), and the one at it joins nothing before it (no
// extending or spacing mark, no joiner). A stretch read from the middle of a document
// gives true boundaries from such a place on (flags, say, are paired only from there).
bool certain_grapheme_start(std::string_view text, std::size_t byte);

// Start of the paragraph (line) holding `char_index`, and its end (before the line feed).
std::size_t paragraph_start(std::string_view text, std::size_t char_index);
std::size_t paragraph_end(std::string_view text, std::size_t char_index);

// What Ctrl+Backspace and Ctrl+Delete remove: the word before (after) `char_index`, but
// never beyond its line; at the line's start (end) only the line break.
std::size_t word_deletion_start(std::string_view text, std::size_t char_index);
std::size_t word_deletion_end(std::string_view text, std::size_t char_index);

}  // namespace orvek
