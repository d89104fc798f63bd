// The document: UTF-8 text with one emphasis style per character.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "document/gap_buffer.h"
#include "document/style.h"

namespace orvek {

// Invariant ("one style per character"): styles.size() equals the number of Unicode
// scalar values in text, entry i belonging to the i-th character. A line feed always
// carries style 0.
//
// Both are kept in gap buffers (document/gap_buffer.h): an edit moves only what lies
// between it and the previous one. Code that runs on every frame reads them by element,
// by copied stretch or by parts; whole-document work (saving, searching, converting) takes
// `text.view()`, the one contiguous view, which costs a move of the text after the last
// edit once per series of edits.
struct Document {
    GapText text;        // UTF-8; LF ends a line
    GapList<Style> styles; // one per Unicode scalar value of text

    std::size_t char_count() const { return styles.size(); }
    bool operator==(const Document&) const = default;
};

// Appends `text` with `style` on every character except line feeds, which get 0.
void push(Document& doc, std::string_view text, Style style);

// Some character carries an emphasis flag.
bool has_emphasis(const Document& doc);

// Byte offset at which character `char_index` starts; the text's length for an index at
// or beyond the character count. A linear walk from the start.
std::size_t byte_offset(const Document& doc, std::size_t char_index);

// Index of the character starting at `byte_offset` (which must be a character start).
std::size_t char_index(const Document& doc, std::size_t byte_offset);

// Stops the process: the document's styles no longer match its characters.
[[noreturn]] void style_invariant_broken();

// One maximal run of equal style: a slice of the document's text.
struct Run {
    std::string_view text;
    Style style;
    bool operator==(const Run&) const = default;
};

// The maximal runs of a document, produced lazily; slices refer into the document's text.
class Runs {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Run;
        using difference_type = std::ptrdiff_t;
        using pointer = const Run*;
        using reference = const Run&;

        iterator() = default;
        iterator(const Document* doc, std::size_t byte_pos, std::size_t char_pos)
            : doc_(doc), byte_pos_(byte_pos), char_pos_(char_pos) { advance(); }

        const Run& operator*() const { return run_; }
        const Run* operator->() const { return &run_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(const iterator& other) const { return done_ == other.done_; }

    private:
        void advance();

        const Document* doc_ = nullptr;
        std::size_t byte_pos_ = 0;  // start of the next run, in bytes
        std::size_t char_pos_ = 0;  // start of the next run, in characters
        Run run_{};
        bool done_ = true;
    };

    explicit Runs(const Document& doc) : doc_(&doc) {}
    iterator begin() const { return iterator(doc_, 0, 0); }
    iterator end() const { return iterator(); }

private:
    const Document* doc_;
};

inline Runs runs(const Document& doc) { return Runs(doc); }

}  // namespace orvek
