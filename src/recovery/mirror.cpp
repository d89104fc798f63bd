// The differing spans between a document and its mirror. Outside the spans both agree,
// shifted by what the spans before changed in length.
#include "recovery/mirror.h"

#include <algorithm>

#include "document/unicode.h"

namespace orvek::recovery {

void apply(const Replacement& r, Document& mirror) {
    // The text is cut in bytes and the styles in characters, one style per character, so a
    // replacement's extents must agree in both coordinates.
    mirror.text.replace(static_cast<std::size_t>(r.start.bytes), static_cast<std::size_t>(r.length.bytes), r.text);
    auto at = static_cast<std::size_t>(r.start.chars);
    mirror.styles.erase(at, static_cast<std::size_t>(r.length.chars));
    mirror.styles.insert(at, r.styles.data(), r.styles.size());
}

void MirrorTracker::reset(Extent mirror_size, Extent current_size) {
    spans_.clear();
    mirror_size_ = mirror_size;
    // A single span from the start means the whole mirror is to be replaced by the whole current
    // document. It stays even when both sizes are zero, so in_sync() is false and take() hands
    // over one empty replacement.
    spans_.push_back(Span{{}, mirror_size, {}, current_size});
}

Extent MirrorTracker::current_size() const {
    Extent size = mirror_size_;
    for (const Span& s : spans_) size += s.current_length - s.mirror_length;
    return size;
}

void MirrorTracker::add(const EditSpan& edit) {
    const Extent p{static_cast<std::int64_t>(edit.byte_start), static_cast<std::int64_t>(edit.char_start)};
    const Extent removed{static_cast<std::int64_t>(edit.removed_bytes), static_cast<std::int64_t>(edit.removed_chars)};
    const Extent inserted{static_cast<std::int64_t>(edit.inserted_bytes),
                          static_cast<std::int64_t>(edit.inserted_chars)};
    // An edit that neither removes nor inserts changes nothing and adds no span.
    if (removed == Extent{} && inserted == Extent{}) return;
    const Extent end = p + removed;
    // The spans that overlap or touch [p, end] are merged with it.
    std::size_t lo = 0;
    Extent shift_lo;  // what the spans before `lo` changed in length
    // Spans ending before p stay apart, but one ending exactly at p touches the edit and is
    // merged. shift_lo turns a current position before the edit into a mirror one.
    while (lo < spans_.size() && spans_[lo].current_end().bytes < p.bytes) {
        shift_lo += spans_[lo].current_length - spans_[lo].mirror_length;
        ++lo;
    }
    std::size_t hi = lo;  // one past the last merged span
    Extent shift_hi = shift_lo;
    // Spans are compared by their current positions before this edit, so the later spans are moved
    // only afterwards.
    while (hi < spans_.size() && spans_[hi].current_start.bytes <= end.bytes) {
        shift_hi += spans_[hi].current_length - spans_[hi].mirror_length;
        ++hi;
    }
    Span merged;
    // Example: while in sync, inserting 2 bytes at 3 finds no span, so the new span starts at
    // current 3 and mirror 3 - 0, ends at 3, and gets current length 3 + 2 - 3 = 2 and mirror
    // length 0.
    if (lo < hi && spans_[lo].current_start.bytes <= p.bytes) {
        merged.current_start = spans_[lo].current_start;
        merged.mirror_start = spans_[lo].mirror_start;
    } else {
        merged.current_start = p;
        merged.mirror_start = p - shift_lo;
    }
    Extent current_end_before;
    Extent mirror_end;
    // The merged span ends at the later of the edit's end and the last merged span's end. Past
    // every span, a position maps to the mirror by subtracting the length changes before it.
    if (lo < hi && spans_[hi - 1].current_end().bytes >= end.bytes) {
        current_end_before = spans_[hi - 1].current_end();
        mirror_end = spans_[hi - 1].mirror_end();
    } else {
        current_end_before = end;
        mirror_end = end - shift_hi;
    }
    const Extent growth = inserted - removed;
    merged.current_length = current_end_before + growth - merged.current_start;
    merged.mirror_length = mirror_end - merged.mirror_start;
    // Spans after the edit move in current coordinates only; their mirror positions do not change.
    for (std::size_t k = hi; k < spans_.size(); ++k) spans_[k].current_start += growth;
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(lo), spans_.begin() + static_cast<std::ptrdiff_t>(hi));
    spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(lo), merged);
    // Past MAX_SPANS, all spans become one that also covers the unchanged text between them, which
    // take() then writes again.
    if (spans_.size() > MAX_SPANS) merge_all();
}

void MirrorTracker::merge_all() {
    if (spans_.size() < 2) return;
    const Span& first = spans_.front();
    const Span& last = spans_.back();
    Span all{first.mirror_start, last.mirror_end() - first.mirror_start, first.current_start,
             last.current_end() - first.current_start};
    spans_.assign(1, all);
}

std::vector<Replacement> MirrorTracker::take(const Document& current, std::size_t budget_bytes) {
    std::vector<Replacement> out;
    auto budget = static_cast<std::int64_t>(budget_bytes);
    bool first = true;
    // At least one round runs even with a zero budget, so each call moves the mirror forward when
    // anything is due.
    while (!spans_.empty() && (budget > 0 || first)) {
        Span& s = spans_.front();
        const auto byte_start = static_cast<std::size_t>(s.current_start.bytes);
        // A span with no current bytes, a pure deletion, fits any budget above zero; the second
        // test lets it through with a zero one.
        if (s.current_length.bytes <= budget || (first && s.current_length.bytes == 0)) {
            Replacement r{s.mirror_start, s.mirror_length,
                          current.text.substr(byte_start, static_cast<std::size_t>(s.current_length.bytes)),
                          current.styles.to_vector(static_cast<std::size_t>(s.current_start.chars),
                                                   static_cast<std::size_t>(s.current_length.chars))};
            const Extent growth = s.current_length - s.mirror_length;
            budget -= s.current_length.bytes;
            // Once applied, the mirror grows by the span's change in length, and later spans'
            // mirror starts move with it, since each replacement counts the ones before.
            mirror_size_ += growth;
            spans_.erase(spans_.begin());
            for (Span& later : spans_) later.mirror_start += growth;
            out.push_back(std::move(r));
            first = false;
            continue;
        }
        // The first part of the span, ending on a character boundary.
        std::size_t take_bytes = static_cast<std::size_t>(std::max<std::int64_t>(budget, 1));
        const GapText& text = current.text;
        while (take_bytes < static_cast<std::size_t>(s.current_length.bytes) &&
               !unicode::is_char_start(static_cast<unsigned char>(text[byte_start + take_bytes])))
            ++take_bytes;
        std::string part = text.substr(byte_start, take_bytes);
        const Extent taken{static_cast<std::int64_t>(take_bytes),
                           static_cast<std::int64_t>(unicode::count_chars(part))};
        // This inserts with zero mirror length, so the span's mirror text stays, to be replaced
        // once the rest of its current text is taken.
        Replacement r{s.mirror_start, {},
                      std::move(part),
                      current.styles.to_vector(static_cast<std::size_t>(s.current_start.chars),
                                               static_cast<std::size_t>(taken.chars))};
        // The taken part now agrees in both, so the span starts after it in both coordinates and
        // its current length shrinks by it.
        s.current_start += taken;
        s.current_length = s.current_length - taken;
        s.mirror_start += taken;
        mirror_size_ += taken;
        for (std::size_t k = 1; k < spans_.size(); ++k) spans_[k].mirror_start += taken;
        out.push_back(std::move(r));
        // A split span uses up the budget.
        break;
    }
    return out;
}

}  // namespace orvek::recovery
