// What the document as the recovery journal holds it (its "mirror": the base and the
// records written so far, never held in memory) lacks of the current document: the
// spans where the two differ, kept up to date from the document's edits, and handed
// over as replacements a bounded number of bytes at a time. The frame thread so never
// copies a large document in one go, and a snapshot carries only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"
#include "editor/editor.h"

namespace orvek::recovery {

// A position or length in a document, in bytes and in characters.
struct Extent {
    std::int64_t bytes = 0;
    std::int64_t chars = 0;
    Extent operator+(const Extent& o) const { return {bytes + o.bytes, chars + o.chars}; }
    Extent operator-(const Extent& o) const { return {bytes - o.bytes, chars - o.chars}; }
    Extent& operator+=(const Extent& o) { return *this = *this + o; }
    bool operator==(const Extent&) const = default;
};

// Replaces `length` at `start` of the mirror by `text` and its `styles`. Replacements
// are applied in the order given; each one's coordinates count the ones before.
struct Replacement {
    Extent start;
    Extent length;
    std::string text;
    std::vector<Style> styles;
    bool operator==(const Replacement&) const = default;
};

// Applies `replacement` to `mirror`.
void apply(const Replacement& replacement, Document& mirror);

class MirrorTracker {
public:
    // The mirror is `mirror_size` long and must become the whole current document of
    // `current_size` (an empty mirror: a full copy is due).
    void reset(Extent mirror_size, Extent current_size);
    // Follows one edit of the current document.
    void add(const EditSpan& edit);
    // The mirror equals the current document.
    bool in_sync() const { return spans_.empty(); }
    // How long the mirror and the current document are by this bookkeeping; a current
    // size that differs from the document's shows an edit that was not reported.
    Extent mirror_size() const { return mirror_size_; }
    Extent current_size() const;
    // Replacements that bring the mirror closer to `current`, with at most about
    // `budget_bytes` of its text (at least one character when anything is due).
    std::vector<Replacement> take(const Document& current, std::size_t budget_bytes);
    // Differing spans, for tests.
    std::size_t span_count() const { return spans_.size(); }

    // More spans than this are merged into one.
    static constexpr std::size_t MAX_SPANS = 256;

private:
    struct Span {
        Extent mirror_start, mirror_length;
        Extent current_start, current_length;
        Extent current_end() const { return current_start + current_length; }
        Extent mirror_end() const { return mirror_start + mirror_length; }
    };
    void merge_all();

    std::vector<Span> spans_;  // ascending, disjoint
    Extent mirror_size_;
};

}  // namespace orvek::recovery
