// Computing and applying change records.
#include "document/change.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "document/unicode.h"

namespace orvek {

namespace {

// The comparisons below run over whole documents for every recorded edit, so they go
// through memcmp (vectorised by the C library) in blocks, then eight bytes at a time,
// and only the last few bytes one by one.
constexpr std::size_t COMPARE_BLOCK = 4096;

// Length of the common prefix of two byte ranges of at least `limit` bytes.
std::size_t common_prefix(const void* a_data, const void* b_data, std::size_t limit) {
    const auto* a = static_cast<const unsigned char*>(a_data);
    const auto* b = static_cast<const unsigned char*>(b_data);
    std::size_t n = 0;
    while (n + COMPARE_BLOCK <= limit && std::memcmp(a + n, b + n, COMPARE_BLOCK) == 0) n += COMPARE_BLOCK;
    while (n + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) break;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Length of the common suffix of two byte ranges that end at `a_end` and `b_end`.
std::size_t common_suffix(const void* a_end_data, const void* b_end_data, std::size_t limit) {
    const auto* a_end = static_cast<const unsigned char*>(a_end_data);
    const auto* b_end = static_cast<const unsigned char*>(b_end_data);
    std::size_t n = 0;
    while (n + COMPARE_BLOCK <= limit &&
           std::memcmp(a_end - n - COMPARE_BLOCK, b_end - n - COMPARE_BLOCK, COMPARE_BLOCK) == 0)
        n += COMPARE_BLOCK;
    while (n + 8 <= limit) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a_end - n - 8, 8);
        std::memcpy(&y, b_end - n - 8, 8);
        if (x != y) break;
        n += 8;
    }
    auto back = [](std::size_t k) { return -1 - static_cast<std::ptrdiff_t>(k); };
    while (n < limit && a_end[back(n)] == b_end[back(n)]) ++n;
    return n;
}

[[noreturn]] void span_off_boundaries() {
    std::fputs("change record does not fit the document\n", stderr);
    std::abort();
}

}  // namespace

namespace {

// Where two documents differ: the smallest single span, in both.
struct DifferingSpan {
    std::size_t byte_start = 0;
    std::size_t char_start = 0;
    std::size_t suffix_bytes = 0;  // the equal tail, the same in both documents
    std::size_t suffix_chars = 0;
};

std::optional<DifferingSpan> differing_span(std::string_view tb, std::span<const Style> sb, std::string_view ta,
                                           std::span<const Style> sa) {
    const std::size_t nb = sb.size();
    const std::size_t na = sa.size();

    // Common prefix: equal bytes, cut back to a character start, then limited by styles.
    // Whole equal blocks are counted in characters while they are still in the cache.
    std::size_t counted_bytes = 0;
    std::size_t counted_chars = 0;
    const std::size_t shorter = std::min(tb.size(), ta.size());
    while (counted_bytes + COMPARE_BLOCK <= shorter &&
           std::memcmp(tb.data() + counted_bytes, ta.data() + counted_bytes, COMPARE_BLOCK) == 0) {
        counted_chars += unicode::count_chars(std::string_view(tb).substr(counted_bytes, COMPARE_BLOCK));
        counted_bytes += COMPARE_BLOCK;
    }
    std::size_t equal_bytes =
        counted_bytes + common_prefix(tb.data() + counted_bytes, ta.data() + counted_bytes, shorter - counted_bytes);
    std::size_t prefix_bytes = equal_bytes;
    bool bytes_end_together = equal_bytes == tb.size() && equal_bytes == ta.size();
    if (!bytes_end_together) {
        // The character containing the first difference is not common; a mismatch right
        // at a character start in one text is also one in the other (same bytes before).
        while (prefix_bytes > 0 && prefix_bytes < std::max(tb.size(), ta.size()) &&
               !unicode::is_char_start(static_cast<unsigned char>(
                   prefix_bytes < tb.size() ? tb[prefix_bytes] : ta[prefix_bytes])))
            --prefix_bytes;
        // When one text ends at equal_bytes, the other may continue with a continuation
        // byte only if the texts were invalid; the walk above handles valid UTF-8.
    }
    // Counting character starts is additive over byte ranges; the cut-back above may
    // step a few bytes below the counted blocks.
    std::string_view before_text = tb;
    std::size_t prefix_chars_text =
        prefix_bytes >= counted_bytes
            ? counted_chars + unicode::count_chars(before_text.substr(counted_bytes, prefix_bytes - counted_bytes))
            : counted_chars - unicode::count_chars(before_text.substr(prefix_bytes, counted_bytes - prefix_bytes));
    std::size_t style_limit = std::min({nb, na, prefix_chars_text});
    std::size_t prefix_chars = common_prefix(sb.data(), sa.data(), style_limit);
    if (prefix_chars == nb && prefix_chars == na && bytes_end_together) return std::nullopt;
    if (prefix_chars < prefix_chars_text) prefix_bytes = unicode::skip_chars(tb, 0, prefix_chars);

    // Common suffix, never overlapping the prefix in either document.
    std::size_t suffix_byte_limit = std::min(tb.size(), ta.size()) - prefix_bytes;
    std::size_t suffix_equal = common_suffix(tb.data() + tb.size(), ta.data() + ta.size(), suffix_byte_limit);
    // The suffix starts at the first character start inside the equal tail.
    std::size_t suffix_bytes = suffix_equal;
    while (suffix_bytes > 0 &&
           !unicode::is_char_start(static_cast<unsigned char>(tb[tb.size() - suffix_bytes])))
        --suffix_bytes;
    // Characters of the equal tail, counted through the (usually short) middle so that
    // the whole document is walked only once, for the prefix.
    std::size_t middle_chars = unicode::count_chars(
        std::string_view(tb).substr(prefix_bytes, tb.size() - suffix_bytes - prefix_bytes));
    if (middle_chars > nb - prefix_chars) style_invariant_broken();
    std::size_t suffix_chars_text = nb - prefix_chars - middle_chars;
    std::size_t suffix_style_limit = std::min({nb - prefix_chars, na - prefix_chars, suffix_chars_text});
    std::size_t suffix_chars = common_suffix(sb.data() + nb, sa.data() + na,
                                             suffix_style_limit);
    if (suffix_chars < suffix_chars_text) {
        // Styles differ inside the equal tail: the suffix starts that many characters later.
        std::size_t pos = unicode::skip_chars(tb, tb.size() - suffix_bytes, suffix_chars_text - suffix_chars);
        suffix_bytes = tb.size() - pos;
    }

    return DifferingSpan{prefix_bytes, prefix_chars, suffix_bytes, suffix_chars};
}

std::optional<DifferingSpan> differing_span(const Document& before, const Document& after) {
    return differing_span(before.text.view(), before.styles.view(), after.text.view(), after.styles.view());
}

// The record's span in `after`, given its content from `before`.
void set_span(DocumentChange& change, const DifferingSpan& span, const Document& after) {
    change.byte_start = span.byte_start;
    change.char_start = span.char_start;
    change.byte_length = after.text.size() - span.suffix_bytes - span.byte_start;
    change.char_length = after.char_count() - span.suffix_chars - span.char_start;
}

}  // namespace

std::optional<DocumentChange> between(const Document& before, const Document& after) {
    std::optional<DifferingSpan> span = differing_span(before, after);
    if (!span) return std::nullopt;
    DocumentChange change;
    change.text = before.text.substr(span->byte_start, before.text.size() - span->suffix_bytes - span->byte_start);
    change.styles.assign(before.styles.begin() + static_cast<std::ptrdiff_t>(span->char_start),
                         before.styles.end() - static_cast<std::ptrdiff_t>(span->suffix_chars));
    set_span(change, *span, after);
    return change;
}

std::optional<DocumentChange> between_taking(Document&& before, const Document& after) {
    std::optional<DifferingSpan> span = differing_span(before, after);
    if (!span) return std::nullopt;
    DocumentChange change;
    set_span(change, *span, after);
    // The span of the earlier document, copied out of its buffers as they are.
    change.text = before.text.substr(span->byte_start, before.text.size() - span->suffix_bytes - span->byte_start);
    change.styles = before.styles.to_vector(span->char_start,
                                            before.styles.size() - span->suffix_chars - span->char_start);
    return change;
}

std::optional<DocumentChange> between(std::string&& before_text, std::vector<Style>&& before_styles,
                                      std::string_view after_text, std::span<const Style> after_styles) {
    std::optional<DifferingSpan> span = differing_span(before_text, before_styles, after_text, after_styles);
    if (!span) return std::nullopt;
    DocumentChange change;
    change.byte_start = span->byte_start;
    change.char_start = span->char_start;
    change.byte_length = after_text.size() - span->suffix_bytes - span->byte_start;
    change.char_length = after_styles.size() - span->suffix_chars - span->char_start;
    // Cut down where they lie: the tail first, so that the head's removal moves no more
    // than what stays.
    change.text = std::move(before_text);
    change.text.erase(change.text.size() - span->suffix_bytes);
    change.text.erase(0, span->byte_start);
    change.styles = std::move(before_styles);
    change.styles.erase(change.styles.end() - static_cast<std::ptrdiff_t>(span->suffix_chars), change.styles.end());
    change.styles.erase(change.styles.begin(), change.styles.begin() + static_cast<std::ptrdiff_t>(span->char_start));
    // A record much smaller than the stretch it was cut from gives the rest back.
    if (change.text.capacity() > 2 * change.text.size() + 4096) change.text.shrink_to_fit();
    if (change.styles.capacity() > 2 * change.styles.size() + 4096) change.styles.shrink_to_fit();
    return change;
}

void apply(DocumentChange& change, Document& doc) {
    GapText& text = doc.text;
    auto on_boundary = [&](std::size_t byte) {
        return byte == text.size() ||
               (byte < text.size() && unicode::is_char_start(static_cast<unsigned char>(text[byte])));
    };
    if (change.byte_start + change.byte_length > text.size() ||
        change.char_start + change.char_length > doc.styles.size() ||
        !on_boundary(change.byte_start) || !on_boundary(change.byte_start + change.byte_length))
        span_off_boundaries();

    // Text, then styles, each swapped as soon as it is in place: the record's old content
    // goes before the next copy is made, so that a record over most of a large document
    // never exists twice beside the document.
    const std::size_t inserted_bytes = change.text.size();
    const std::size_t inserted_chars = change.styles.size();
    {
        std::string removed_text = text.substr(change.byte_start, change.byte_length);
        text.replace(change.byte_start, change.byte_length, change.text);
        change.text.swap(removed_text);
    }  // the old text goes here (a moved-to string may keep its buffer in the moved-from)
    {
        std::vector<Style> removed_styles = doc.styles.to_vector(change.char_start, change.char_length);
        doc.styles.erase(change.char_start, change.char_length);
        doc.styles.insert(change.char_start, change.styles.data(), change.styles.size());
        change.styles.swap(removed_styles);
    }

    change.byte_length = inserted_bytes;
    change.char_length = inserted_chars;
}

}  // namespace orvek
