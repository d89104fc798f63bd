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

// The word-wise scans below take the lowest byte of a word to be the first in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Number of character starts (bytes that are no UTF-8 continuation bytes) among the
// `size` bytes at `p`, where `limit` bytes may be read from `p`. Short stretches, the
// usual length of a run, go eight bytes at a time; the last word is read whole when
// the text goes on far enough and its bytes beyond the stretch are masked off.
std::size_t count_starts(const char* p, std::size_t size, std::size_t limit) {
    if (size >= 64) return unicode::count_chars(std::string_view(p, size));
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    auto continuations = [](std::uint64_t word) {
        std::uint64_t bits = (word & ~(word << 1) & HIGH) >> 7;
        return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
    };
    std::size_t starts = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        starts += 8 - continuations(word);
    }
    std::size_t rest = size - i;
    if (rest == 0) return starts;
    if (i + 8 <= limit) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // Little-endian: the first bytes of the stretch are the low ones.
        word &= (std::uint64_t{1} << (8 * rest)) - 1;
        return starts + rest - continuations(word);
    }
    for (; i < size; ++i) starts += unicode::is_char_start(static_cast<unsigned char>(p[i]));
    return starts;
}

// As unicode::skip_chars for a `from` that starts a character, in steps as wide as the
// characters still to skip.
std::size_t skip_run(std::string_view text, std::size_t from, std::size_t count) {
    const char* p = text.data();
    std::size_t n = text.size();
    if (from < n && !unicode::is_char_start(static_cast<unsigned char>(p[from])))
        return unicode::skip_chars(text, from, count);
    std::size_t end = from;
    // A stretch of `count` bytes holds at most `count` starts.
    while (count > 0 && end < n) {
        std::size_t width = std::min(count, n - end);
        count -= count_starts(p + end, width, n - end);
        end += width;
    }
    // The last character's continuation bytes belong to it.
    while (end < n && !unicode::is_char_start(static_cast<unsigned char>(p[end]))) ++end;
    return end;
}

}  // namespace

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
    // Eight entries at a time: the lowest differing byte ends the run.
    const std::uint64_t repeated = style * 0x0101010101010101ULL;
    bool ended = false;
    while (char_end + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s + char_end, 8);
        if (std::uint64_t different = word ^ repeated) {
            char_end += static_cast<std::size_t>(__builtin_ctzll(different)) / 8;
            ended = true;
            break;
        }
        char_end += 8;
    }
    if (!ended)
        while (char_end < n && s[char_end] == style) ++char_end;
    std::size_t byte_end = skip_run(text, byte_pos_, char_end - char_pos_);
    // Styles may run out before the text does only when the invariant is broken; the
    // next call detects that. Styles beyond the text are ignored.
    run_ = Run{std::string_view(text).substr(byte_pos_, byte_end - byte_pos_), style};
    done_ = false;
    byte_pos_ = byte_end;
    char_pos_ = char_end;
}

}  // namespace orvek
