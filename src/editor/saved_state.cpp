// Following the edits of a document with the stretches in which it differs from its
// saved state.
#include "editor/saved_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "document/unicode.h"

namespace orvek {

namespace {

template <class T>
using Chunks = std::vector<std::span<const T>>;

// A region's saved text and styles as the contiguous stretches its pieces lie in.
struct Saved {
    Chunks<char> text;
    Chunks<Style> styles;
    std::size_t bytes = 0;
    std::size_t chars = 0;
};

template <class T>
void add_parts(Chunks<T>& out, typename GapBuffer<T>::Parts parts) {
    if (!parts.first.empty()) out.push_back(parts.first);
    if (!parts.second.empty()) out.push_back(parts.second);
}

Saved saved_of(const auto& pieces, const Document& doc) {
    Saved s;
    for (const auto& p : pieces) {
        if (p.record) {
            s.text.push_back(std::span<const char>(p.record->text).subspan(p.byte, p.bytes));
            s.styles.push_back(std::span<const Style>(p.record->styles).subspan(p.first_char, p.chars));
        } else if (p.in_document) {
            add_parts(s.text, doc.text.parts(p.byte, p.bytes));
            add_parts(s.styles, doc.styles.parts(p.first_char, p.chars));
        } else {
            s.text.push_back(std::span<const char>(p.text));
            s.styles.push_back(std::span<const Style>(p.styles));
        }
        s.bytes += p.bytes;
        s.chars += p.chars;
    }
    return s;
}

// The first index where `a` and `b` differ, or `n`; the same memory is equal at once (a
// piece that lies where it is compared, in the document).
template <class T>
std::size_t first_difference(const T* a, const T* b, std::size_t n) {
    if (a == b) return n;
    std::size_t i = 0;
    constexpr std::size_t BLOCK = 4096;
    while (i + BLOCK <= n && std::memcmp(a + i, b + i, BLOCK * sizeof(T)) == 0) i += BLOCK;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

template <class T>
std::size_t last_difference(const T* a_end, const T* b_end, std::size_t n) {
    if (a_end == b_end) return n;
    std::size_t i = 0;
    while (i < n && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
    return i;
}

// How many elements, at most `limit`, the chunks and the buffer from `at` start with alike.
template <class T>
std::size_t common_start_of(const Chunks<T>& saved, const GapBuffer<T>& doc, std::size_t at, std::size_t limit) {
    std::size_t n = 0;
    for (std::span<const T> chunk : saved) {
        const std::size_t size = std::min(chunk.size(), limit - n);
        if (size == 0) break;
        typename GapBuffer<T>::Parts p = doc.parts(at + n, size);
        for (std::span<const T> part : {p.first, p.second}) {
            const std::size_t same = first_difference(chunk.data(), part.data(), part.size());
            n += same;
            if (same < part.size()) return n;
            chunk = chunk.subspan(part.size());
        }
        if (p.first.size() + p.second.size() < size) return n;
    }
    return n;
}

// How many elements, at most `limit`, the chunks and the buffer up to `end` end with alike.
template <class T>
std::size_t common_end_of(const Chunks<T>& saved, const GapBuffer<T>& doc, std::size_t end, std::size_t limit) {
    std::size_t n = 0;
    for (auto c = saved.rbegin(); c != saved.rend(); ++c) {
        std::span<const T> chunk = *c;
        const std::size_t size = std::min(chunk.size(), limit - n);
        if (size == 0 || end < n + size) break;
        typename GapBuffer<T>::Parts p = doc.parts(end - n - size, size);
        for (std::span<const T> part : {p.second, p.first}) {
            const std::size_t same = last_difference(chunk.data() + chunk.size(), part.data() + part.size(), part.size());
            n += same;
            if (same < part.size()) return n;
            chunk = chunk.first(chunk.size() - part.size());
        }
    }
    return n;
}

char byte_at(const Chunks<char>& text, std::size_t i) {
    for (std::span<const char> chunk : text) {
        if (i < chunk.size()) return chunk[i];
        i -= chunk.size();
    }
    return 0;
}

// Characters in [from, to) of the chunks.
std::size_t count_chars(const Chunks<char>& text, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    std::size_t at = 0;
    for (std::span<const char> chunk : text) {
        const std::size_t lo = std::max(from, at), hi = std::min(to, at + chunk.size());
        if (lo < hi) count += unicode::count_chars(std::string_view(chunk.data() + (lo - at), hi - lo));
        at += chunk.size();
    }
    return count;
}

// Bytes taken by the first `chars` characters of the chunks.
std::size_t bytes_of_first(const Chunks<char>& text, std::size_t chars) {
    std::size_t at = 0;
    std::size_t seen = 0;
    for (std::span<const char> chunk : text) {
        for (char c : chunk) {
            if (unicode::is_char_start(static_cast<unsigned char>(c)) && seen++ == chars) return at;
            ++at;
        }
    }
    return at;
}

// Bytes taken by the last `chars` characters of the chunks.
std::size_t bytes_of_last(const Chunks<char>& text, std::size_t chars) {
    std::size_t bytes = 0;
    std::size_t seen = 0;
    for (auto c = text.rbegin(); c != text.rend() && seen < chars; ++c) {
        for (std::size_t i = c->size(); i > 0 && seen < chars; --i) {
            ++bytes;
            if (unicode::is_char_start(static_cast<unsigned char>((*c)[i - 1]))) ++seen;
        }
    }
    return bytes;
}

// The current side of a comparison: a stretch of the document where it lies.
struct Lying {
    std::size_t byte_from, bytes;
    std::size_t char_from, chars;
};

struct Length {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};

// The longest run of whole characters, equal in text and styles, that both start with.
Length common_start(const Saved& a, const Lying& b, const Document& doc) {
    std::size_t bytes = common_start_of(a.text, doc.text, b.byte_from, std::min(a.bytes, b.bytes));
    // Equal bytes up to here: a character cut at `bytes` is cut in both.
    while (bytes > 0 && bytes < a.bytes && !unicode::is_char_start(static_cast<unsigned char>(byte_at(a.text, bytes))))
        --bytes;
    const std::size_t chars = count_chars(a.text, 0, bytes);
    const std::size_t same = common_start_of(a.styles, doc.styles, b.char_from, chars);
    if (same < chars) bytes = bytes_of_first(a.text, same);
    return {bytes, same};
}

// The longest run of whole characters, equal in text and styles, that both end with.
Length common_end(const Saved& a, const Lying& b, const Document& doc) {
    std::size_t bytes = common_end_of(a.text, doc.text, b.byte_from + b.bytes, std::min(a.bytes, b.bytes));
    // The run must begin at a character start (equal bytes: in both).
    while (bytes > 0 && !unicode::is_char_start(static_cast<unsigned char>(byte_at(a.text, a.bytes - bytes)))) --bytes;
    const std::size_t chars = count_chars(a.text, a.bytes - bytes, a.bytes);
    const std::size_t same = common_end_of(a.styles, doc.styles, b.char_from + b.chars, chars);
    if (same < chars) bytes = bytes_of_last(a.text, same);
    return {bytes, same};
}

// Whether the document holds the chunks from `at` and `char_at` on.
bool holds(const Saved& s, const Document& doc, std::size_t at, std::size_t char_at) {
    return at + s.bytes <= doc.text.size() && char_at + s.chars <= doc.styles.size() &&
           common_start_of(s.text, doc.text, at, s.bytes) == s.bytes &&
           common_start_of(s.styles, doc.styles, char_at, s.chars) == s.chars;
}

// Drops `bytes` and `chars` (whole characters) from the front or the back of the pieces.
void cut_front(auto& pieces, std::size_t bytes, std::size_t chars) {
    auto p = pieces.begin();
    while (p != pieces.end() && (bytes > 0 || chars > 0) && p->bytes <= bytes && p->chars <= chars) {
        bytes -= p->bytes;
        chars -= p->chars;
        ++p;
    }
    p = pieces.erase(pieces.begin(), p);
    if (p == pieces.end() || (bytes == 0 && chars == 0)) return;
    if (!p->record && !p->in_document) {
        p->text.erase(0, bytes);
        p->styles.erase(p->styles.begin(), p->styles.begin() + static_cast<std::ptrdiff_t>(chars));
    }
    p->byte += bytes;
    p->first_char += chars;
    p->bytes -= bytes;
    p->chars -= chars;
}

void cut_back(auto& pieces, std::size_t bytes, std::size_t chars) {
    while (!pieces.empty() && (bytes > 0 || chars > 0) && pieces.back().bytes <= bytes &&
           pieces.back().chars <= chars) {
        bytes -= pieces.back().bytes;
        chars -= pieces.back().chars;
        pieces.pop_back();
    }
    if (pieces.empty() || (bytes == 0 && chars == 0)) return;
    auto& p = pieces.back();
    if (!p.record && !p.in_document) {
        p.text.erase(p.text.size() - bytes);
        p.styles.erase(p.styles.end() - static_cast<std::ptrdiff_t>(chars), p.styles.end());
    }
    p.bytes -= bytes;
    p.chars -= chars;
}

// Appends a piece, joined with the last one where that costs little: a small copy after
// a copy, or the continuation of the same stretch of a record or of the document.
void add_piece(auto& pieces, auto&& piece) {
    if (piece.bytes == 0 && piece.chars == 0) return;
    if (!pieces.empty()) {
        auto& last = pieces.back();
        const bool own = !last.record && !last.in_document && !piece.record && !piece.in_document;
        if (own && piece.bytes <= 4096) {
            last.text += piece.text;
            last.styles.insert(last.styles.end(), piece.styles.begin(), piece.styles.end());
            last.bytes += piece.bytes;
            last.chars += piece.chars;
            return;
        }
        const bool continues = !own && last.record == piece.record && last.in_document == piece.in_document &&
                               last.byte + last.bytes == piece.byte && last.first_char + last.chars == piece.first_char;
        if (continues) {
            last.bytes += piece.bytes;
            last.chars += piece.chars;
            return;
        }
    }
    pieces.push_back(std::move(piece));
}

}  // namespace

void SavedState::mark(const Document& current) {
    regions_.clear();
    seen_bytes_ = current.text.size();
    seen_chars_ = current.styles.size();
}

void SavedState::assign(const Document& saved, const Document& current) {
    mark(current);
    Piece all;
    all.text = saved.text.str();
    all.styles = saved.styles.to_vector();
    all.bytes = all.text.size();
    all.chars = all.styles.size();
    regions_.push_back(Region{0, current.text.size(), 0, current.styles.size(), {}});
    regions_.back().pieces.push_back(std::move(all));
    trim(0, current);
}

void SavedState::follow(const DocumentChange& applied, const Document& after) { follow(applied, nullptr, after); }

void SavedState::follow(const std::shared_ptr<const DocumentChange>& applied, const Document& after) {
    follow(*applied, applied, after);
}

long SavedState::references(const DocumentChange& record) const {
    long count = 0;
    for (const Region& r : regions_) {
        for (const Piece& p : r.pieces) count += p.record.get() == &record;
    }
    return count;
}

void SavedState::follow(const DocumentChange& applied, const std::shared_ptr<const DocumentChange>& shared,
                        const Document& after) {
    // Pieces of the record that was just applied in place: what they held is in the
    // document now, where the record's span starts.
    bool in_document = false;
    for (Region& r : regions_) {
        for (Piece& p : r.pieces) {
            if (p.record.get() != &applied) continue;
            p.record.reset();
            p.in_document = true;
            p.byte += applied.byte_start;
            p.first_char += applied.char_start;
            in_document = true;
        }
    }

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
    merged.byte_start = first == last ? start : std::min(start, first->byte_start);
    merged.char_start = first == last ? char_start : std::min(char_start, first->char_start);
    merged.byte_end = first == last ? end : std::max(end, std::prev(last)->byte_end);
    merged.char_end = first == last ? char_end : std::max(char_end, std::prev(last)->char_end);
    // The saved text of the merged span: each region's own, and between them (inside the
    // removed span) the removed text.
    std::size_t at = merged.byte_start;
    std::size_t char_at = merged.char_start;
    auto take_removed = [&](std::size_t to, std::size_t char_to) {
        if (at >= to) return;
        Piece removed;
        removed.byte = at - start;
        removed.bytes = to - at;
        removed.first_char = char_at - char_start;
        removed.chars = char_to - char_at;
        if (shared) {
            removed.record = shared;
        } else {
            removed.text = applied.text.substr(removed.byte, removed.bytes);
            removed.styles.assign(applied.styles.begin() + static_cast<std::ptrdiff_t>(removed.first_char),
                                  applied.styles.begin() + static_cast<std::ptrdiff_t>(removed.first_char + removed.chars));
        }
        add_piece(merged.pieces, std::move(removed));
    };
    for (auto r = first; r != last; ++r) {
        take_removed(r->byte_start, r->char_start);
        for (Piece& p : r->pieces) add_piece(merged.pieces, std::move(p));
        at = r->byte_end;
        char_at = r->char_end;
    }
    take_removed(end, char_end);

    // From here on, positions are in the document after the edit.
    merged.byte_end = merged.byte_end - applied.text.size() + applied.byte_length;
    merged.char_end = merged.char_end - applied.styles.size() + applied.char_length;
    auto placed = regions_.erase(first, last);
    placed = regions_.insert(placed, std::move(merged));
    const auto index = static_cast<std::size_t>(placed - regions_.begin());
    for (++placed; placed != regions_.end(); ++placed) {
        placed->byte_start = placed->byte_start - applied.text.size() + applied.byte_length;
        placed->byte_end = placed->byte_end - applied.text.size() + applied.byte_length;
        placed->char_start = placed->char_start - applied.styles.size() + applied.char_length;
        placed->char_end = placed->char_end - applied.styles.size() + applied.char_length;
    }
    trim(index, after);
    if (same_as_saved(after)) regions_.clear();
    seen_bytes_ = after.text.size();
    seen_chars_ = after.styles.size();

    // What is left of the pieces that lay in the document is copied before it changes.
    if (!in_document) return;
    for (Region& r : regions_) {
        for (Piece& p : r.pieces) {
            if (!p.in_document) continue;
            p.text = after.text.substr(p.byte, p.bytes);
            p.styles = after.styles.to_vector(p.first_char, p.chars);
            p.in_document = false;
            p.byte = p.first_char = 0;
        }
    }
}

bool SavedState::same_as_saved(const Document& current) const {
    if (regions_.empty()) return true;
    // The regions may cancel each other out (a character deleted here and the same typed
    // a little further on): equal lengths, and the stretch from the first region to the
    // last reads the same. Compared only when the lengths allow it; the comparison
    // stops at the first difference.
    std::size_t saved_bytes = 0, now_bytes = 0, saved_chars = 0, now_chars = 0;
    for (const Region& r : regions_) {
        for (const Piece& p : r.pieces) {
            saved_bytes += p.bytes;
            saved_chars += p.chars;
        }
        now_bytes += r.byte_end - r.byte_start;
        now_chars += r.char_end - r.char_start;
    }
    if (saved_bytes != now_bytes || saved_chars != now_chars) return false;
    std::size_t at = regions_.front().byte_start;       // in the current text
    std::size_t char_at = regions_.front().char_start;  // in the current styles
    auto same = [&](const Saved& s) {
        if (!holds(s, current, at, char_at)) return false;
        at += s.bytes;
        char_at += s.chars;
        return true;
    };
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        if (!same(saved_of(r.pieces, current))) return false;
        if (i + 1 == regions_.size()) break;
        // The current text between this region and the next stands in the saved one too,
        // shifted by what the regions so far changed in length.
        const Region& next = regions_[i + 1];
        Piece between;
        between.in_document = true;
        between.byte = r.byte_end;
        between.bytes = next.byte_start - r.byte_end;
        between.first_char = r.char_end;
        between.chars = next.char_start - r.char_end;
        if (!same(saved_of(std::span<const Piece>(&between, 1), current))) return false;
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
    Lying now{r.byte_start, r.byte_end - r.byte_start, r.char_start, r.char_end - r.char_start};
    const Length head = common_start(saved_of(r.pieces, current), now, current);
    cut_front(r.pieces, head.bytes, head.chars);
    now = Lying{now.byte_from + head.bytes, now.bytes - head.bytes, now.char_from + head.chars, now.chars - head.chars};
    const Saved rest = saved_of(r.pieces, current);
    const Length tail = common_end(rest, now, current);
    if (now.bytes == tail.bytes && rest.bytes == tail.bytes && now.chars == tail.chars && rest.chars == tail.chars) {
        regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    cut_back(r.pieces, tail.bytes, tail.chars);
    // What an undo cut down from a large change gives its memory back.
    for (Piece& p : r.pieces) {
        if (p.text.capacity() > 2 * p.text.size() + 4096) p.text.shrink_to_fit();
        if (p.styles.capacity() > 2 * p.styles.size() + 4096) p.styles.shrink_to_fit();
    }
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
        const Saved s = saved_of(r.pieces, current);
        for (std::span<const char> chunk : s.text) text.append(chunk.data(), chunk.size());
        for (std::span<const Style> chunk : s.styles) styles.insert(styles.end(), chunk.begin(), chunk.end());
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
    for (const Region& r : regions_) {
        for (const Piece& p : r.pieces) bytes += p.bytes + p.chars * sizeof(Style);
    }
    return bytes;
}

std::size_t SavedState::copied_bytes() const {
    std::size_t bytes = 0;
    for (const Region& r : regions_) {
        for (const Piece& p : r.pieces) bytes += p.text.size() + p.styles.size() * sizeof(Style);
    }
    return bytes;
}

}  // namespace orvek
