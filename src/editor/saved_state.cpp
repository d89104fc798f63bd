// Following the edits of a document with the stretches in which it differs from its
// saved state.
#include "editor/saved_state.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "document/unicode.h"

namespace orvek {

namespace {

// Bytes taken by the first `chars` characters of `text`.
std::size_t bytes_of_first(std::string_view text, std::size_t chars) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (unicode::is_char_start(static_cast<unsigned char>(text[at])) && seen++ == chars) break;
    }
    return at;
}

// Bytes taken by the last `chars` characters of `text`.
std::size_t bytes_of_last(std::string_view text, std::size_t chars) {
    std::size_t at = text.size();
    for (std::size_t seen = 0; seen < chars && at > 0;) {
        --at;
        if (unicode::is_char_start(static_cast<unsigned char>(text[at]))) ++seen;
    }
    return text.size() - at;
}

// One side of a comparison: a span of text with its styles.
struct Span {
    std::string_view text;
    const Style* styles;
    std::size_t chars;
};

struct Length {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};

// The longest run of whole characters, equal in text and styles, that both spans start with.
Length common_start(Span a, Span b) {
    const std::size_t limit = std::min(a.text.size(), b.text.size());
    std::size_t bytes =
        static_cast<std::size_t>(std::mismatch(a.text.begin(), a.text.begin() + static_cast<std::ptrdiff_t>(limit),
                                               b.text.begin())
                                     .first -
                                 a.text.begin());
    // Equal bytes up to here: a character cut at `bytes` is cut in both.
    while (bytes > 0 && bytes < a.text.size() && !unicode::is_char_start(static_cast<unsigned char>(a.text[bytes])))
        --bytes;
    std::size_t chars = unicode::count_chars(a.text.substr(0, bytes));
    std::size_t same = static_cast<std::size_t>(std::mismatch(a.styles, a.styles + chars, b.styles).first - a.styles);
    if (same < chars) bytes = bytes_of_first(a.text, same);
    return {bytes, same};
}

// The longest run of whole characters, equal in text and styles, that both spans end with.
Length common_end(Span a, Span b) {
    const std::size_t limit = std::min(a.text.size(), b.text.size());
    std::size_t bytes = static_cast<std::size_t>(
        std::mismatch(a.text.rbegin(), a.text.rbegin() + static_cast<std::ptrdiff_t>(limit), b.text.rbegin()).first -
        a.text.rbegin());
    // The run must begin at a character start (equal bytes: in both).
    while (bytes > 0 && !unicode::is_char_start(static_cast<unsigned char>(a.text[a.text.size() - bytes]))) --bytes;
    std::size_t chars = unicode::count_chars(a.text.substr(a.text.size() - bytes));
    auto a_end = std::make_reverse_iterator(a.styles + a.chars);
    auto b_end = std::make_reverse_iterator(b.styles + b.chars);
    std::size_t same = static_cast<std::size_t>(std::mismatch(a_end, a_end + static_cast<std::ptrdiff_t>(chars), b_end).first - a_end);
    if (same < chars) bytes = bytes_of_last(a.text, same);
    return {bytes, same};
}

}  // namespace

void SavedState::mark(const Document& current) {
    regions_.clear();
    seen_bytes_ = current.text.size();
    seen_chars_ = current.styles.size();
}

void SavedState::assign(const Document& saved, const Document& current) {
    mark(current);
    regions_.push_back(Region{0, current.text.size(), 0, current.styles.size(), saved.text, saved.styles});
    trim(0, current);
}

void SavedState::follow(const DocumentChange& applied, const Document& after) {
    const std::size_t start = applied.byte_start;
    const std::size_t char_start = applied.char_start;
    const std::size_t end = start + applied.text.size();  // of the removed span, before the edit
    const std::size_t char_end = char_start + applied.styles.size();
    // Regions that overlap or touch the removed span merge with it.
    auto first = std::lower_bound(regions_.begin(), regions_.end(), start,
                                  [](const Region& r, std::size_t at) { return r.byte_end < at; });
    auto last = first;
    while (last != regions_.end() && last->byte_start <= end) ++last;

    Region merged;
    if (first == last) {
        // Outside every region the document was equal to the saved state: the removed
        // text is what the saved state holds there.
        merged = Region{start, end, char_start, char_end, applied.text, applied.styles};
    } else {
        merged.byte_start = std::min(start, first->byte_start);
        merged.char_start = std::min(char_start, first->char_start);
        merged.byte_end = std::max(end, std::prev(last)->byte_end);
        merged.char_end = std::max(char_end, std::prev(last)->char_end);
        // The saved text of the merged span: each region's own, and between them (inside
        // the removed span) the removed text.
        std::size_t at = merged.byte_start;
        std::size_t char_at = merged.char_start;
        auto take_removed = [&](std::size_t to, std::size_t char_to) {
            if (at >= to) return;
            merged.text.append(applied.text, at - start, to - at);
            merged.styles.insert(merged.styles.end(),
                                 applied.styles.begin() + static_cast<std::ptrdiff_t>(char_at - char_start),
                                 applied.styles.begin() + static_cast<std::ptrdiff_t>(char_to - char_start));
        };
        // One region that the edit does not extend to the left keeps its buffers (typing
        // at its end appends); otherwise the merged text is sized once, since a change over
        // most of a large document merges megabytes here.
        const bool keep_buffers = std::next(first) == last && first->byte_start <= start;
        std::size_t bytes = merged.byte_end - merged.byte_start;
        std::size_t chars = merged.char_end - merged.char_start;
        for (auto r = first; r != last; ++r) {
            bytes = bytes - (r->byte_end - r->byte_start) + r->text.size();
            chars = chars - (r->char_end - r->char_start) + r->styles.size();
        }
        if (!keep_buffers) {
            merged.text.reserve(bytes);
            merged.styles.reserve(chars);
        }
        for (auto r = first; r != last; ++r) {
            take_removed(r->byte_start, r->char_start);
            if (keep_buffers) {
                merged.text = std::move(r->text);
                merged.styles = std::move(r->styles);
            } else {
                merged.text += r->text;
                merged.styles.insert(merged.styles.end(), r->styles.begin(), r->styles.end());
            }
            at = r->byte_end;
            char_at = r->char_end;
        }
        take_removed(end, char_end);
    }
    // From here on, positions are in the document after the edit.
    merged.byte_end = merged.byte_end - applied.text.size() + applied.byte_length;
    merged.char_end = merged.char_end - applied.styles.size() + applied.char_length;
    auto at = regions_.erase(first, last);
    at = regions_.insert(at, std::move(merged));
    const auto index = static_cast<std::size_t>(at - regions_.begin());
    for (++at; at != regions_.end(); ++at) {
        at->byte_start = at->byte_start - applied.text.size() + applied.byte_length;
        at->byte_end = at->byte_end - applied.text.size() + applied.byte_length;
        at->char_start = at->char_start - applied.styles.size() + applied.char_length;
        at->char_end = at->char_end - applied.styles.size() + applied.char_length;
    }
    trim(index, after);
    if (same_as_saved(after)) regions_.clear();
    seen_bytes_ = after.text.size();
    seen_chars_ = after.styles.size();
}

bool SavedState::same_as_saved(const Document& current) const {
    if (regions_.empty()) return true;
    // The regions may cancel each other out (a character deleted here and the same typed
    // a little further on): equal lengths, and the stretch from the first region to the
    // last reads the same. Compared only when the lengths allow it; the comparison
    // stops at the first difference.
    std::size_t saved_bytes = 0, now_bytes = 0, saved_chars = 0, now_chars = 0;
    for (const Region& r : regions_) {
        saved_bytes += r.text.size();
        now_bytes += r.byte_end - r.byte_start;
        saved_chars += r.styles.size();
        now_chars += r.char_end - r.char_start;
    }
    if (saved_bytes != now_bytes || saved_chars != now_chars) return false;
    std::size_t at = regions_.front().byte_start;       // in the current text
    std::size_t char_at = regions_.front().char_start;  // in the current styles
    auto same = [&](std::string_view text, const Style* styles, std::size_t chars) {
        if (std::string_view(current.text).substr(at, text.size()) != text) return false;
        if (!std::equal(styles, styles + chars, current.styles.begin() + static_cast<std::ptrdiff_t>(char_at)))
            return false;
        at += text.size();
        char_at += chars;
        return true;
    };
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        if (!same(r.text, r.styles.data(), r.styles.size())) return false;
        if (i + 1 == regions_.size()) break;
        // The current text between this region and the next stands in the saved one too,
        // shifted by what the regions so far changed in length.
        const Region& next = regions_[i + 1];
        std::string_view between = std::string_view(current.text).substr(r.byte_end, next.byte_start - r.byte_end);
        const Style* between_styles = current.styles.data() + r.char_end;
        if (!same(between, between_styles, next.char_start - r.char_end)) return false;
    }
    return true;
}

void SavedState::trim(std::size_t i, const Document& current) {
    Region& r = regions_[i];
    // A document changed behind the history's back cannot move the span out of it.
    r.byte_end = std::min(r.byte_end, current.text.size());
    r.byte_start = std::min(r.byte_start, r.byte_end);
    r.char_end = std::min(r.char_end, current.styles.size());
    r.char_start = std::min(r.char_start, r.char_end);
    Span now{std::string_view(current.text).substr(r.byte_start, r.byte_end - r.byte_start),
             current.styles.data() + r.char_start, r.char_end - r.char_start};
    Span was{r.text, r.styles.data(), r.styles.size()};
    const Length head = common_start(now, was);
    now = Span{now.text.substr(head.bytes), now.styles + head.chars, now.chars - head.chars};
    was = Span{was.text.substr(head.bytes), was.styles + head.chars, was.chars - head.chars};
    const Length tail = common_end(now, was);
    if (now.text.size() == tail.bytes && was.text.size() == tail.bytes) {
        regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    if (head.bytes == 0 && tail.bytes == 0) return;
    r.text.erase(r.text.size() - tail.bytes);
    r.text.erase(0, head.bytes);
    r.styles.erase(r.styles.end() - static_cast<std::ptrdiff_t>(tail.chars), r.styles.end());
    r.styles.erase(r.styles.begin(), r.styles.begin() + static_cast<std::ptrdiff_t>(head.chars));
    // What an undo cut down from a large change gives its memory back.
    if (r.text.capacity() > 2 * r.text.size() + 4096) r.text.shrink_to_fit();
    if (r.styles.capacity() > 2 * r.styles.size() + 4096) r.styles.shrink_to_fit();
    r.byte_start += head.bytes;
    r.char_start += head.chars;
    r.byte_end -= tail.bytes;
    r.char_end -= tail.chars;
}

Document SavedState::document(const Document& current) const {
    Document saved;
    std::size_t at = 0;
    std::size_t char_at = 0;
    for (const Region& r : regions_) {
        saved.text.append(current.text, at, r.byte_start - at);
        saved.styles.insert(saved.styles.end(), current.styles.begin() + static_cast<std::ptrdiff_t>(char_at),
                            current.styles.begin() + static_cast<std::ptrdiff_t>(r.char_start));
        saved.text += r.text;
        saved.styles.insert(saved.styles.end(), r.styles.begin(), r.styles.end());
        at = r.byte_end;
        char_at = r.char_end;
    }
    saved.text.append(current.text, at);
    saved.styles.insert(saved.styles.end(), current.styles.begin() + static_cast<std::ptrdiff_t>(char_at),
                        current.styles.end());
    return saved;
}

std::size_t SavedState::held_bytes() const {
    std::size_t bytes = 0;
    for (const Region& r : regions_) bytes += r.text.size() + r.styles.size() * sizeof(Style);
    return bytes;
}

}  // namespace orvek
