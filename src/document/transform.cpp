// Document transformations behind the editing commands: emphasis, letter case,
// invisible characters, replacement lists, the word at the cursor.
#include "document/transform.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "document/unicode.h"

namespace orvek {

namespace {

// A caller broke the contract of an operation here: a programming error, no user
// input reaches it.
[[noreturn]] void contract_broken(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// ---- format --------------------------------------------------------------------

// The blank-delimited word holding the character at `char_index` (< char count) that
// starts at `byte`; nothing when that character is white space.
std::optional<CharSpan> blank_delimited_word(const Document& doc, std::size_t char_index,
                                             std::size_t byte) {
    std::string_view text = doc.text;
    if (unicode::is_white_space(unicode::char_at(text, byte))) return std::nullopt;
    CharSpan span{char_index, char_index};
    std::size_t back = byte;
    while (back > 0) {
        std::size_t previous = unicode::previous_char(text, back);
        if (unicode::is_white_space(unicode::char_at(text, previous))) break;
        back = previous;
        --span.start;
    }
    std::size_t forward = byte;
    while (forward < text.size()) {
        std::size_t next = forward;
        if (unicode::is_white_space(unicode::decode(text, next))) break;
        forward = next;
        ++span.end;
    }
    return span;
}

// Calls visit(first, last) for each maximal stretch of characters [first, last) within
// [start, end) that holds no line feed, while visit returns true. The first character
// begins at `byte`. Word-wide scans (memchr, character counting) instead of a branch
// per character.
template <class Visit>
void for_each_line_stretch(std::string_view text, std::size_t byte, std::size_t start, std::size_t end,
                           Visit visit) {
    std::size_t end_byte = unicode::skip_chars(text, byte, end - start);
    std::size_t i = start;
    while (byte < end_byte) {
        const void* found = std::memchr(text.data() + byte, '\n', end_byte - byte);
        std::size_t line_feed =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : end_byte;
        std::size_t chars = unicode::count_chars(text.substr(byte, line_feed - byte));
        if (chars > 0 && !visit(i, i + chars)) return;
        i += chars + 1;
        byte = line_feed + 1;
    }
}

// ---- change_case ---------------------------------------------------------------

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

CaseMapper mapper_for(LetterCase letter_case) {
    return letter_case == LetterCase::Upper ? u_strToUpper : u_strToLower;
}

// Runs an ICU conversion into `out`, growing it once when the first guess is too small.
template <class Convert>
bool convert_into(std::u16string& out, std::size_t guess, Convert convert) {
    out.resize(std::max<std::size_t>(guess, 1));
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = convert(out.data(), static_cast<int32_t>(out.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        error = U_ZERO_ERROR;
        length = convert(out.data(), static_cast<int32_t>(out.size()), &error);
    }
    if (U_FAILURE(error)) return false;
    out.resize(static_cast<std::size_t>(length));
    return true;
}

// The full case mapping of `text` with the root locale; nothing for text ICU refuses
// (not well-formed UTF-8, or beyond ICU's 32-bit lengths).
std::optional<std::string> case_mapped(std::string_view text, LetterCase letter_case) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    std::u16string source;
    bool ok = convert_into(source, text.size(), [&](char16_t* dest, int32_t capacity, UErrorCode* error) {
        int32_t length = 0;
        u_strFromUTF8(reinterpret_cast<UChar*>(dest), capacity, &length, text.data(),
                      static_cast<int32_t>(text.size()), error);
        return length;
    });
    if (!ok) return std::nullopt;
    CaseMapper map = mapper_for(letter_case);
    std::u16string mapped;
    ok = convert_into(mapped, source.size() + source.size() / 4 + 16,
                      [&](char16_t* dest, int32_t capacity, UErrorCode* error) {
                          return map(reinterpret_cast<UChar*>(dest), capacity,
                                     reinterpret_cast<const UChar*>(source.data()),
                                     static_cast<int32_t>(source.size()), "", error);
                      });
    if (!ok) return std::nullopt;
    std::string result(mapped.size() * 3, '\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &length,
                reinterpret_cast<const UChar*>(mapped.data()), static_cast<int32_t>(mapped.size()),
                &error);
    if (U_FAILURE(error)) return std::nullopt;
    result.resize(static_cast<std::size_t>(length));
    return result;
}

// Number of characters of the full case mapping of `c` on its own (1, 2 or 3).
std::size_t mapped_length(char32_t c, LetterCase letter_case) {
    if (c < 0x80) return 1;
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UChar mapped[8];
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = mapper_for(letter_case)(mapped, 8, source, source_length, "", &error);
    if (U_FAILURE(error)) return 1;
    return static_cast<std::size_t>(u_countChar32(mapped, length));
}

// ---- with_replacements ---------------------------------------------------------

bool on_boundary(std::string_view text, std::size_t byte) {
    return byte == text.size() ||
           (byte < text.size() && unicode::is_char_start(static_cast<unsigned char>(text[byte])));
}

void check_replacements(std::string_view text, const std::vector<Match>& matches) {
    std::size_t previous_end = 0;
    for (const Match& match : matches) {
        if (match.start > match.end || match.end > text.size())
            contract_broken("replacement range reversed or beyond the text");
        if (match.start < previous_end) contract_broken("replacements unsorted or overlapping");
        if (!on_boundary(text, match.start) || !on_boundary(text, match.end))
            contract_broken("replacement range off character boundaries");
        previous_end = match.end;
    }
}

}  // namespace

bool format(Document& doc, std::size_t start, std::size_t end, Style flag) {
    const std::size_t count = doc.char_count();
    end = std::min(end, count);
    start = std::min(start, end);
    std::size_t byte = byte_offset(doc, start);
    if (start >= end) {
        if (end >= count) return false;
        auto word = blank_delimited_word(doc, end, byte);
        if (!word) return false;
        start = word->start;
        end = word->end;
        byte = byte_offset(doc, start);
    }

    // One pass to decide the mode, ignoring line feeds; a second one to change.
    Style* styles = doc.styles.data();
    bool any_char = false;
    bool set_mode = false;
    for_each_line_stretch(doc.text, byte, start, end, [&](std::size_t first, std::size_t last) {
        any_char = true;
        set_mode = std::any_of(styles + first, styles + last, [&](Style style) { return !(style & flag); });
        return !set_mode;
    });
    if (!any_char) return false;

    Style also_clear = flag == SUPERSCRIPT ? SUBSCRIPT : flag == SUBSCRIPT ? SUPERSCRIPT : Style{0};
    Style keep = set_mode ? static_cast<Style>(~also_clear) : static_cast<Style>(~flag);
    Style add = set_mode ? flag : Style{0};
    for_each_line_stretch(doc.text, byte, start, end, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) styles[i] = static_cast<Style>((styles[i] | add) & keep);
        return true;
    });
    return true;
}

bool change_case(Document& doc, std::size_t start, std::size_t end, LetterCase letter_case) {
    if (start > end || end > doc.char_count())
        contract_broken("change_case: range reversed or beyond the document");
    std::size_t from = byte_offset(doc, start);
    std::size_t to = unicode::skip_chars(doc.text, from, end - start);
    std::string_view range = std::string_view(doc.text).substr(from, to - from);
    std::optional<std::string> converted = case_mapped(range, letter_case);
    if (!converted || *converted == range) return false;

    // Mappings never shrink a character, so equal counts mean one character each and
    // the styles stay as they are.
    std::size_t converted_chars = unicode::count_chars(*converted);
    if (converted_chars != end - start) {
        std::vector<Style> styles;
        styles.reserve(converted_chars);
        std::size_t b = 0;
        for (std::size_t i = start; i < end; ++i) {
            std::size_t repeat = mapped_length(unicode::decode(range, b), letter_case);
            styles.insert(styles.end(), repeat, doc.styles[i]);
        }
        // Only the final-sigma rule looks at context, and it maps one character to one,
        // so the single mappings add up to the whole.
        if (styles.size() != converted_chars) style_invariant_broken();
        // The range only grows: overwrite it, then insert the rest (one move of the tail).
        auto grown = styles.begin() + static_cast<std::ptrdiff_t>(end - start);
        std::copy(styles.begin(), grown, doc.styles.begin() + static_cast<std::ptrdiff_t>(start));
        doc.styles.insert(doc.styles.begin() + static_cast<std::ptrdiff_t>(end), grown, styles.end());
    }
    doc.text.replace(from, to - from, *converted);
    return true;
}

bool remove_invisible(Document& doc) {
    // Works on the contiguous buffers.
    std::string_view text = doc.text.view();
    char* bytes = doc.text.data();
    Style* styles = doc.styles.data();
    const std::size_t style_count = doc.styles.size();
    // Compacts text and styles in place; `kept_*` trail the read positions.
    std::size_t kept_bytes = 0;
    std::size_t kept_chars = 0;
    std::size_t char_index = 0;
    std::size_t b = 0;
    while (b < text.size()) {
        if (char_index >= style_count) style_invariant_broken();
        std::size_t next = b;
        char32_t c = unicode::decode(text, next);
        if (!unicode::is_invisible(c)) {
            if (kept_bytes != b) std::memmove(bytes + kept_bytes, bytes + b, next - b);
            kept_bytes += next - b;
            styles[kept_chars++] = styles[char_index];
        }
        ++char_index;
        b = next;
    }
    if (char_index != style_count) style_invariant_broken();
    bool changed = kept_chars != char_index;
    doc.text.resize(kept_bytes);
    doc.styles.resize(kept_chars);
    return changed;
}

Document with_replacements(const Document& doc, const std::vector<Match>& matches) {
    std::string_view text = doc.text;
    check_replacements(text, matches);
    std::span<const Style> styles = doc.styles.view();
    auto style_at = [&](std::size_t char_index) {
        if (char_index >= styles.size()) style_invariant_broken();
        return styles[char_index];
    };
    auto copy_old = [&](Document& out, std::size_t byte, std::size_t char_index, std::size_t byte_end) {
        std::string_view piece = text.substr(byte, byte_end - byte);
        std::size_t chars = unicode::count_chars(piece);
        if (char_index + chars > styles.size()) style_invariant_broken();
        out.text.append(piece);
        out.styles.insert(out.styles.end(), styles.begin() + static_cast<std::ptrdiff_t>(char_index),
                          styles.begin() + static_cast<std::ptrdiff_t>(char_index + chars));
        return chars;
    };

    Document out;
    out.text.reserve(text.size());
    out.styles.reserve(styles.size());
    std::size_t byte = 0;
    std::size_t char_index = 0;
    for (const Match& match : matches) {
        char_index += copy_old(out, byte, char_index, match.start);
        std::string_view replaced = text.substr(match.start, match.end - match.start);
        if (match.replacement == replaced) {
            char_index += copy_old(out, match.start, char_index, match.end);
        } else {
            Style style = 0;
            if (!replaced.empty() || char_index < styles.size()) {
                style = style_at(char_index);
            } else if (!styles.empty()) {
                style = styles.back();
            }
            push(out, match.replacement, style);
            char_index += unicode::count_chars(replaced);
        }
        byte = match.end;
    }
    copy_old(out, byte, char_index, text.size());
    return out;
}

std::optional<DocumentChange> replace_in_place(Document& doc, const std::vector<Match>& matches) {
    check_replacements(doc.text, matches);
    if (matches.empty()) return std::nullopt;
    const std::string_view text = doc.text;
    std::size_t byte_start = matches.front().start;
    std::size_t byte_end = matches.back().end;
    // An insertion takes the style of the character after it, at the very end that of
    // the last character: keep that one in the span.
    if (byte_end < text.size()) {
        byte_end = unicode::skip_chars(text, byte_end, 1);
    } else if (byte_start > 0) {
        byte_start = unicode::previous_char(text, byte_start);
    }
    // Count from the nearer end of the text (one style per character gives the other).
    const std::size_t char_start = byte_start <= text.size() / 2
                                       ? unicode::count_chars(text.substr(0, byte_start))
                                       : doc.styles.size() - unicode::count_chars(text.substr(byte_start));

    // The span as it was: what the replacements read, and then the undo record, cut
    // down to the difference. The document itself is edited where it lies, so that a
    // span over most of a large document exists twice (the record and the document)
    // and never three times.
    std::string old_text(text.substr(byte_start, byte_end - byte_start));
    const std::size_t span_chars = unicode::count_chars(old_text);
    if (char_start + span_chars > doc.styles.size()) style_invariant_broken();
    std::vector<Style> old_styles = doc.styles.to_vector(char_start, span_chars);

    // Room for what the replacements add, made once.
    std::size_t added_bytes = 0;
    std::size_t added_chars = 0;
    for (const Match& match : matches) {
        const std::size_t bytes = match.end - match.start;
        if (match.replacement.size() > bytes) added_bytes += match.replacement.size() - bytes;
        const std::size_t chars = unicode::count_chars(match.replacement);
        const std::size_t replaced_chars = unicode::count_chars(text.substr(match.start, bytes));
        if (chars > replaced_chars) added_chars += chars - replaced_chars;
    }
    if (added_bytes > 0) doc.text.make_room(byte_start, added_bytes);
    if (added_chars > 0) doc.styles.make_room(char_start, added_chars);

    // Old positions are relative to the span; the document's lie `shift` further on.
    std::size_t old_byte = 0;
    std::size_t old_char = 0;
    std::ptrdiff_t byte_shift = 0;
    std::ptrdiff_t char_shift = 0;
    std::vector<Style> styles;
    const std::string_view old = old_text;
    for (const Match& match : matches) {
        const std::size_t from = match.start - byte_start;
        const std::size_t to = match.end - byte_start;
        old_char += unicode::count_chars(old.substr(old_byte, from - old_byte));
        const std::string_view replaced = old.substr(from, to - from);
        const std::size_t replaced_chars = unicode::count_chars(replaced);
        if (match.replacement != replaced) {
            // The span holds the character after an insertion, and the last one at the end.
            Style style = 0;
            if (old_char < old_styles.size()) {
                style = old_styles[old_char];
            } else if (!old_styles.empty()) {
                style = old_styles.back();
            }
            styles.clear();
            for (std::size_t i = 0; i < match.replacement.size(); ++i) {
                const char c = match.replacement[i];
                if (unicode::is_char_start(static_cast<unsigned char>(c))) styles.push_back(c == '\n' ? 0 : style);
            }
            const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(match.start) + byte_shift);
            const auto char_at =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(char_start + old_char) + char_shift);
            doc.text.replace(at, replaced.size(), match.replacement);
            doc.styles.erase(char_at, replaced_chars);
            doc.styles.insert(char_at, styles.data(), styles.size());
            byte_shift += static_cast<std::ptrdiff_t>(match.replacement.size()) - static_cast<std::ptrdiff_t>(replaced.size());
            char_shift += static_cast<std::ptrdiff_t>(styles.size()) - static_cast<std::ptrdiff_t>(replaced_chars);
        }
        old_byte = to;
        old_char += replaced_chars;
    }

    // The record from the new span back to the old one, narrowed to the difference.
    const std::size_t new_bytes = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_text.size()) + byte_shift);
    const std::size_t new_chars = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span_chars) + char_shift);
    std::optional<DocumentChange> back = between(std::move(old_text), std::move(old_styles),
                                                 doc.text.view().substr(byte_start, new_bytes),
                                                 doc.styles.view().subspan(char_start, new_chars));
    if (!back) return std::nullopt;
    back->byte_start += byte_start;
    back->char_start += char_start;
    return back;
}

std::optional<CharSpan> word_or_selection(const Document& doc, std::size_t start,
                                          std::size_t end) {
    const std::size_t count = doc.char_count();
    end = std::min(end, count);
    if (start < end) return CharSpan{start, end};
    if (end >= count) return std::nullopt;

    std::string_view text = doc.text;
    std::size_t byte = byte_offset(doc, end);
    char32_t at_cursor = unicode::char_at(text, byte);
    if (!unicode::is_word_char(at_cursor)) return std::nullopt;
    bool alphanumeric = unicode::is_alphanumeric(at_cursor);
    CharSpan span{end, end + 1};
    for (std::size_t back = byte; back > 0;) {
        std::size_t previous = unicode::previous_char(text, back);
        char32_t c = unicode::char_at(text, previous);
        if (!unicode::is_word_char(c)) break;
        alphanumeric = alphanumeric || unicode::is_alphanumeric(c);
        back = previous;
        --span.start;
    }
    for (std::size_t forward = unicode::skip_chars(text, byte, 1); forward < text.size();) {
        char32_t c = unicode::decode(text, forward);
        if (!unicode::is_word_char(c)) break;
        alphanumeric = alphanumeric || unicode::is_alphanumeric(c);
        ++span.end;
    }
    if (!alphanumeric) return std::nullopt;
    return span;
}

}  // namespace orvek
