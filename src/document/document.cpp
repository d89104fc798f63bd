// Document construction, runs and position conversion.
#include "document/document.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/unicode.h"

namespace orvek {

void style_invariant_broken() {
    std::fputs("one style per character\n", stderr);
    std::abort();
}

void push(Document& doc, std::string_view text, Style style) {
    doc.text.append(text);
    std::size_t first = doc.styles.size();
    std::size_t needed = first + unicode::count_chars(text);
    // Grow geometrically: converters push run by run, and an exact reservation per call
    // would copy the whole list every time.
    if (needed > doc.styles.capacity())
        doc.styles.reserve(std::max(needed, 2 * doc.styles.capacity()));
    doc.styles.resize(needed, style);
    if (style == 0) return;
    // Line feeds carry the empty style: find them whole stretches at a time.
    std::size_t index = first;
    std::size_t done = 0;
    for (;;) {
        const void* found = std::memchr(text.data() + done, '\n', text.size() - done);
        if (!found) break;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        index += unicode::count_chars(text.substr(done, at - done));
        doc.styles[index++] = 0;
        done = at + 1;
    }
}

std::size_t byte_offset(const Document& doc, std::size_t char_index) {
    if (char_index >= doc.char_count()) return doc.text.size();
    return unicode::skip_chars(doc.text, 0, char_index);
}

std::size_t char_index(const Document& doc, std::size_t byte_offset) {
    if (byte_offset >= doc.text.size()) return doc.char_count();
    return unicode::count_chars(std::string_view(doc.text).substr(0, byte_offset));
}

void Runs::iterator::advance() {
    if (!doc_ || byte_pos_ >= doc_->text.size()) {
        done_ = true;
        return;
    }
    const std::string& text = doc_->text;
    const std::vector<Style>& styles = doc_->styles;
    if (char_pos_ >= styles.size()) style_invariant_broken();
    Style style = styles[char_pos_];
    // Extend over the following characters of equal style: first the style entries,
    // then the same number of characters in the text.
    std::size_t char_end = char_pos_ + 1;
    const Style* s = styles.data();
    std::size_t n = styles.size();
    while (char_end < n && s[char_end] == style) ++char_end;
    std::size_t byte_end = unicode::skip_chars(text, byte_pos_, char_end - char_pos_);
    // Styles may run out before the text does only when the invariant is broken; the
    // next call detects that. Styles beyond the text are ignored.
    run_ = Run{std::string_view(text).substr(byte_pos_, byte_end - byte_pos_), style};
    done_ = false;
    byte_pos_ = byte_end;
    char_pos_ = char_end;
}

}  // namespace orvek
