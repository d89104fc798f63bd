// Whole-range transformations of a document: emphasis, letter case, removal of
// invisible characters, replacement lists and the word at the cursor.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "document/change.h"
#include "document/document.h"
#include "document/style.h"
#include "document/match.h"

namespace orvek {

// A range of character indices, start inclusive, end exclusive, start <= end.
struct CharSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const CharSpan&) const = default;
};

enum class LetterCase { Upper, Lower };

// Sets or clears `flag` (one of the eight style flags) over the characters
// [start, end), line feeds excepted. With an empty range it works on the
// blank-delimited word holding the character at the cursor (`end` after clamping).
// The flag is set when some character of the range lacks it, else cleared; setting
// SUPERSCRIPT clears SUBSCRIPT and vice versa. Returns whether the document changed.
bool format(Document& doc, std::size_t start, std::size_t end, Style flag);

// Replaces the characters [start, end) by their full, locale-independent case mapping
// (ß -> SS, final sigma within the range). Each character's style repeats once per
// character of its own mapping. start <= end <= char_count() is the caller's
// contract; breaking it stops the process. Returns whether the document changed.
bool change_case(Document& doc, std::size_t start, std::size_t end, LetterCase letter_case);

// Removes every invisible character (unicode::is_invisible) together with its style.
// Returns whether anything was removed.
bool remove_invisible(Document& doc);

// The document that results from replacing each match's byte range by its text. The
// list must be ascending, without overlap and on character boundaries; anything else
// stops the process. An unchanged replacement keeps its styles; any other takes one
// style (line feeds 0): that of the first replaced character, for an insertion that
// of the next character, at the very end that of the last one.
Document with_replacements(const Document& doc, const std::vector<Match>& matches);

// The same replacements made in place: only the span from the first match to the last
// (and the character after it, which gives an insertion its style) is copied and
// rebuilt. Returns the record that turns the new document back into the old one, or
// none when nothing changed. The cost follows the span, not the document.
std::optional<DocumentChange> replace_in_place(Document& doc, const std::vector<Match>& matches);

// The range [start, end) clamped to the document when it is not empty; otherwise the
// letter word (alphanumerics and combining marks, holding at least one alphanumeric)
// that contains the character at the cursor; otherwise nothing.
std::optional<CharSpan> word_or_selection(const Document& doc, std::size_t start,
                                          std::size_t end);

}  // namespace orvek
