// Change records: the smallest span in which two document states differ.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace orvek {

// Applying a record swaps its content with the document's span, so once applied it is
// the record that reverses the application.
struct DocumentChange {
    std::string text;           // the text to put into the span
    std::vector<Style> styles;  // one per character of text
    std::size_t byte_start = 0; // span start in the document the record applies to
    std::size_t char_start = 0;
    std::size_t byte_length = 0; // span length in that document
    std::size_t char_length = 0;
    bool operator==(const DocumentChange&) const = default;
};

// The record that turns `after` back into `before`; none when they are equal.
std::optional<DocumentChange> between(const Document& before, const Document& after);

// The same record as between(), made from `before`'s own buffers, cut down in place to
// the span, instead of a copy of it: for a caller that drops `before` anyway, so that a
// change over most of a large document never holds a third copy. `before` is left
// empty (or, when the documents are equal, untouched).
std::optional<DocumentChange> between_taking(Document&& before, const Document& after);

// The record between two versions of one stretch of a document, with positions from the
// stretch's start: it turns `after_*` back into `before_*`. The earlier version's buffers
// become the record's, cut down to the difference where they lie. None when equal.
std::optional<DocumentChange> between(std::string&& before_text, std::vector<Style>&& before_styles,
                                      std::string_view after_text, std::span<const Style> after_styles);

// Replaces the record's span of `doc` by the record's content and makes the record its
// own inverse. A span off the document's character boundaries stops the process.
void apply(DocumentChange& change, Document& doc);

}  // namespace orvek
