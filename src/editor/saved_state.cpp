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

// The saved side of a comparison: a span of text with its styles.
struct Span {
    std::string_view text;
    const Style* styles;
    std::size_t chars;
};

// The current side: a stretch of the document read where it lies in its buffers, so that
// following an edit never joins the text (which would move it all).
struct Lying {
    const GapText& text;
    std::size_t byte_from, bytes;
    const GapList<Style>& styles;
    std::size_t char_from, chars;

    char byte(std::size_t i) const { return text[byte_from + i]; }
    Style style(std::size_t i) const { return styles[char_from + i]; }
    void drop_front(std::size_t b, std::size_t c) {
        byte_from += b;
        bytes -= b;
        char_from += c;
        chars -= c;
    }
};

struct Length {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};

// The longest run of whole characters, equal in text and styles, that both start with.
Length common_start(Span a, const Lying& b) {
    const std::size_t limit = std::min(a.text.size(), b.bytes);
    std::size_t bytes = 0;
    while (bytes < limit && a.text[bytes] == b.byte(bytes)) ++bytes;
    // Equal bytes up to here: a character cut at `bytes` is cut in both.
    while (bytes > 0 && bytes < a.text.size() && !unicode::is_char_start(static_cast<unsigned char>(a.text[bytes])))
        --bytes;
    const std::size_t chars = unicode::count_chars(a.text.substr(0, bytes));
    std::size_t same = 0;
    while (same < chars && a.styles[same] == b.style(same)) ++same;
    if (same < chars) bytes = bytes_of_first(a.text, same);
    return {bytes, same};
}

// The longest run of whole characters, equal in text and styles, that both end with.
Length common_end(Span a, const Lying& b) {
    const std::size_t limit = std::min(a.text.size(), b.bytes);
    std::size_t bytes = 0;
    while (bytes < limit && a.text[a.text.size() - 1 - bytes] == b.byte(b.bytes - 1 - bytes)) ++bytes;
    // The run must begin at a character start (equal bytes: in both).
    while (bytes > 0 && !unicode::is_char_start(static_cast<unsigned char>(a.text[a.text.size() - bytes]))) --bytes;
    const std::size_t chars = unicode::count_chars(a.text.substr(a.text.size() - bytes));
    std::size_t same = 0;
    while (same < chars && a.styles[a.chars - 1 - same] == b.style(b.chars - 1 - same)) ++same;
    if (same < chars) bytes = bytes_of_last(a.text, same);
    return {bytes, same};
}

// Whether the document's [at, at + text's size) holds `text`, read where it lies.
bool holds_text(const GapText& current, std::size_t at, std::string_view text) {
    GapText::Parts p = current.parts(at, text.size());
    if (p.first.size() + p.second.size() != text.size()) return false;
    return text.substr(0, p.first.size()) == std::string_view(p.first.data(), p.first.size()) &&
           text.substr(p.first.size()) == std::string_view(p.second.data(), p.second.size());
}

bool holds_styles(const GapList<Style>& current, std::size_t at, const Style* styles, std::size_t chars) {
    GapList<Style>::Parts p = current.parts(at, chars);
    if (p.first.size() + p.second.size() != chars) return false;
    return std::equal(p.first.begin(), p.first.end(), styles) &&
           std::equal(p.second.begin(), p.second.end(), styles + p.first.size());
}

}  // namespace

void SavedState::mark(const Document& current) {
    regions_.clear();
    seen_bytes_ = current.text.size();
    seen_chars_ = current.styles.size();
}

void SavedState::assign(const Document& saved, const Document& current) {
    mark(current);
    regions_.push_back(Region{0, current.text.size(), 0, current.styles.size(), saved.text.str(), saved.styles.to_vector()});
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
        if (!holds_text(current.text, at, text) || !holds_styles(current.styles, char_at, styles, chars))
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
        const std::string between = current.text.substr(r.byte_end, next.byte_start - r.byte_end);
        const std::vector<Style> between_styles = current.styles.to_vector(r.char_end, next.char_start - r.char_end);
        if (!same(between, between_styles.data(), between_styles.size())) return false;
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
    Lying now{current.text, r.byte_start, r.byte_end - r.byte_start,
              current.styles, r.char_start, r.char_end - r.char_start};
    Span was{r.text, r.styles.data(), r.styles.size()};
    const Length head = common_start(was, now);
    now.drop_front(head.bytes, head.chars);
    was = Span{was.text.substr(head.bytes), was.styles + head.chars, was.chars - head.chars};
    const Length tail = common_end(was, now);
    if (now.bytes == tail.bytes && was.text.size() == tail.bytes) {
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
    std::string text;
    std::vector<Style> styles;
    for (const Region& r : regions_) {
        current.text.copy_to(text, at, r.byte_start - at);
        current.styles.copy_to(styles, char_at, r.char_start - char_at);
        text += r.text;
        styles.insert(styles.end(), r.styles.begin(), r.styles.end());
        at = r.byte_end;
        char_at = r.char_end;
    }
    current.text.copy_to(text, at, current.text.size() - at);
    current.styles.copy_to(styles, char_at, current.styles.size() - char_at);
    saved.text = text;
    saved.styles = styles;
    return saved;
}

std::size_t SavedState::held_bytes() const {
    std::size_t bytes = 0;
    for (const Region& r : regions_) bytes += r.text.size() + r.styles.size() * sizeof(Style);
    return bytes;
}

}  // namespace orvek
