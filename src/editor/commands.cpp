// The editing commands on the document and the selection.
#include "editor/commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "document/text_buffer.h"
#include "document/transform.h"
#include "document/unicode.h"

namespace orvek::command {

namespace {

LetterCase letter_case(bool upper) { return upper ? LetterCase::Upper : LetterCase::Lower; }

// The characters [start, end) of a document as a document of their own.
Document slice(const Document& doc, std::size_t start, std::size_t end) {
    // Characters are converted to byte offsets for the text, while `styles` holds one entry per
    // character and is cut by the character indices directly.
    std::size_t b0 = byte_offset(doc, start);
    std::size_t b1 = byte_offset(doc, end);
    Document out;
    out.text = doc.text.substr(b0, b1 - b0);
    out.styles.assign(doc.styles.begin() + static_cast<std::ptrdiff_t>(start),
                      doc.styles.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

bool has_invisible(std::string_view text) {
    for (std::size_t b = 0; b < text.size();) {
        // `decode` moves `b` past the character it reads, so each pass of the loop advances by one
        // UTF-8 character.
        if (unicode::is_invisible(unicode::decode(text, b))) return true;
    }
    return false;
}

}  // namespace

std::pair<const char*, const char*> latex_markup(Style flag) {
    switch (flag) {
        case BOLD: return {"\\textbf{", "}"};
        case ITALIC: return {"\\textit{", "}"};
        case UNDERLINE: return {"\\underline{", "}"};
        case SUPERSCRIPT: return {"\\textsuperscript{", "}"};
        case SUBSCRIPT: return {"\\textsubscript{", "}"};
        case STRIKETHROUGH: return {"\\sout{", "}"};
        case OVERLINE: return {"\\ensuremath{\\overline{\\mbox{", "}}}"};
        case SMALL_CAPS: return {"\\textsc{", "}"};
        // Flags without markup give an empty pair, which `mark` treats as nothing to do.
        default: return {"", ""};
    }
}

Focus mark(Editor& editor, std::optional<Selection>& selection, Style flag) {
    if (!selection) return Focus::Keep;
    Document& doc = editor.document;
    std::size_t start = selection->start();
    std::size_t end = selection->end();
    // Small capitals apply to a whole word, so a caret or partial selection is widened to the word
    // first.
    if (flag == SMALL_CAPS) {
        auto word = word_or_selection(doc, start, end);
        if (!word) return Focus::Keep;
        start = word->start;
        end = word->end;
    }
    // The copy is taken before any change so that the undo step can be computed from it.
    Document before = doc;
    if (!editor.latex_source) {
        // When `format` reports no change, no undo step is recorded and the focus stays where it
        // is.
        if (!format(doc, start, end, flag)) return Focus::Keep;
        editor.remember(std::move(before));
        return Focus::Take;
    }
    auto word = word_or_selection(doc, start, end);
    if (!word) return Focus::Keep;
    auto [open, close] = latex_markup(flag);
    std::string_view open_text(open), close_text(close);
    if (open_text.empty()) return Focus::Keep;
    DocumentBuffer buffer(doc);
    // The closing markup first, so that the start stays valid.
    buffer.insert_chars(close_text, word->end);
    buffer.insert_chars(open_text, word->start);
    editor.remember(std::move(before));
    // The markup is ASCII, so its byte count equals its character count. Example: wrapping a word
    // ending at index 10 in bold adds 8 + 1 characters, and the caret goes to 19.
    std::size_t after = word->end + open_text.size() + close_text.size();  // markup is ASCII
    selection = Selection::caret(after);
    return Focus::Take;
}

Focus change_case(Editor& editor, std::optional<Selection>& selection, bool upper) {
    if (!selection) return Focus::Keep;
    Document& doc = editor.document;
    auto span = word_or_selection(doc, selection->start(), selection->end());
    if (!span) return Focus::Keep;
    const std::size_t s = span->start, e = span->end;
    Document before = doc;
    std::size_t count_before = doc.char_count();
    if (!orvek::change_case(doc, s, e, letter_case(upper))) return Focus::Keep;
    // The span's end moves by the change in document length. Example: a span [0, 1) holding ß
    // becomes SS, the count grows by one, and `e_new` is 2.
    std::size_t e_new = e - count_before + doc.char_count();
    // Each cursor is clamped into the span. One inside it is mapped by converting the prefix [s,
    // index) of the unchanged document and taking its new length, because a case change can alter
    // the length unevenly.
    auto move = [&](Cursor& c) {
        std::size_t clamped = std::clamp(c.index, s, e);
        if (clamped == e) {
            c.index = e_new;
            return;
        }
        // `before` is used here because `doc` has already been converted.
        Document part = slice(before, s, clamped);
        orvek::change_case(part, 0, part.char_count(), letter_case(upper));
        c.index = s + part.char_count();
    };
    move(selection->primary);
    move(selection->secondary);
    editor.remember(std::move(before));
    return Focus::Take;
}

Focus insert_character(Editor& editor, std::optional<Selection>& selection, char32_t character) {
    Document& doc = editor.document;
    std::size_t count = doc.char_count();
    std::size_t start = count, end = count;
    if (selection) {
        // A stale selection past the end is clamped to the document's length.
        start = std::min(selection->start(), count);
        end = std::min(selection->end(), count);
    }
    Document before = doc;
    DocumentBuffer buffer(doc);
    buffer.delete_chars(start, end);
    std::string encoded;
    unicode::append_utf8(encoded, character);
    buffer.insert_chars(encoded, start);
    editor.remember(std::move(before));
    // Exactly one character was inserted, so the caret goes one index after the start.
    selection = Selection::caret(start + 1);
    return Focus::Take;
}

Focus remove_invisible(Editor& editor, std::optional<Selection>& selection) {
    Document& doc = editor.document;
    if (!has_invisible(doc.text.view())) return Focus::Keep;
    // The ends are remapped before the removal, while `doc` still holds the invisible characters
    // being counted.
    if (selection) {
        // The number of visible characters before each end.
        auto visible_before = [&](std::size_t index) {
            std::size_t visible = 0, b = 0;
            // An index past the text stops at the text's end. Example: if the second of three
            // characters is invisible, index 3 maps to 2.
            for (std::size_t i = 0; i < index && b < doc.text.size(); ++i) {
                if (!unicode::is_invisible(unicode::decode(doc.text, b))) ++visible;
            }
            return visible;
        };
        selection->primary.index = visible_before(selection->primary.index);
        selection->secondary.index = visible_before(selection->secondary.index);
    }
    Document before = doc;
    orvek::remove_invisible(doc);
    editor.remember(std::move(before));
    return Focus::Take;
}

Focus replace_matches(Editor& editor, const std::vector<Match>& matches) {
    // Only the span the matches touch is rebuilt: a column edit over a few rows of a
    // large document copies no more than those rows.
    if (std::optional<DocumentChange> back = replace_in_place(editor.document, matches))
        editor.remember_change(std::move(back));
    return Focus::Take;
}

std::size_t cursor_column(const Editor& editor, const std::optional<Selection>& selection) {
    const Document& doc = editor.document;
    // Without a selection the column is that of the document's start, which is 1.
    std::size_t c = selection ? std::min(selection->primary.index, doc.char_count()) : 0;
    std::size_t b = byte_offset(doc, c);
    std::size_t line_start = 0;
    if (b > 0) {
        // The search starts one byte before the caret, so a caret just after a line feed finds
        // that line feed and gives column 1. Example: in "ab\ncd", index 4 gives line_start 3 and
        // column 2.
        std::size_t lf = doc.text.rfind('\n', b - 1);
        if (lf != std::string::npos) line_start = lf + 1;
    }
    return 1 + unicode::count_chars(std::string_view(doc.text).substr(line_start, b - line_start));
}

}  // namespace orvek::command
