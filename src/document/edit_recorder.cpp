// Recording the undo step of buffer edits from the window of touched text.
#include "document/edit_recorder.h"

#include <algorithm>

#include "document/unicode.h"

namespace orvek {

void RecordingBuffer::cover(std::size_t start, std::size_t end) {
    std::size_t count = doc_.char_count();
    end = std::min(end, count);
    start = std::min(start, end);
    if (!active_) {
        active_ = true;
        window_char_start_ = start;
        window_char_end_ = start;
        window_byte_start_ = inner_.byte_offset(start);
        window_byte_end_ = window_byte_start_;
    }
    if (start < window_char_start_) {
        // Text before the window is untouched: it joins the window as it is.
        std::size_t byte = inner_.byte_offset(start);
        original_text_.insert(0, doc_.text.substr(byte, window_byte_start_ - byte));
        std::vector<Style> head = doc_.styles.to_vector(start, window_char_start_ - start);
        original_styles_.insert(original_styles_.begin(), head.begin(), head.end());
        window_char_start_ = start;
        window_byte_start_ = byte;
    }
    if (end > window_char_end_) {
        std::size_t byte = doc_.text.skip_chars(window_byte_end_, end - window_char_end_);
        doc_.text.copy_to(original_text_, window_byte_end_, byte - window_byte_end_);
        doc_.styles.copy_to(original_styles_, window_char_end_, end - window_char_end_);
        window_char_end_ = end;
        window_byte_end_ = byte;
    }
}

std::size_t RecordingBuffer::insert_chars(std::string_view text, std::size_t char_index) {
    std::size_t index = std::min(char_index, doc_.char_count());
    // The inserted characters take the style of their neighbour, which must be inside
    // the window for nothing else to matter: the neighbour itself is not changed.
    cover(index, index);
    std::size_t bytes_before = doc_.text.size();
    std::size_t inserted = inner_.insert_chars(text, index);
    window_char_end_ += inserted;
    window_byte_end_ += doc_.text.size() - bytes_before;
    return inserted;
}

void RecordingBuffer::delete_chars(std::size_t start, std::size_t end) {
    std::size_t count = doc_.char_count();
    end = std::min(end, count);
    start = std::min(start, end);
    if (start == end) return;
    cover(start, end);
    std::size_t bytes_before = doc_.text.size();
    inner_.delete_chars(start, end);
    window_char_end_ -= end - start;
    window_byte_end_ -= bytes_before - doc_.text.size();
}

namespace {

// A document given as up to three pieces of text with their styles, read character by
// character from either end.
struct Piece {
    std::string_view text;
    const Style* styles;
    std::size_t chars;
};

struct Pieces {
    Piece parts[3];
    int count;
};

class ForwardReader {
public:
    ForwardReader(const Pieces& pieces, int part, std::size_t byte, std::size_t index)
        : pieces_(pieces), part_(part), byte_(byte), index_(index) { settle(); }
    bool done() const { return part_ >= pieces_.count; }
    // The current character's bytes and style.
    std::string_view bytes() const {
        const Piece& p = pieces_.parts[part_];
        std::size_t end = unicode::skip_chars(p.text, byte_, 1);
        return p.text.substr(byte_, end - byte_);
    }
    Style style() const { return pieces_.parts[part_].styles[index_]; }
    void next(std::size_t length) {
        byte_ += length;
        ++index_;
        settle();
    }

private:
    void settle() {
        while (part_ < pieces_.count && index_ >= pieces_.parts[part_].chars) {
            ++part_;
            byte_ = 0;
            index_ = 0;
        }
    }
    const Pieces& pieces_;
    int part_;
    std::size_t byte_;
    std::size_t index_;
};

class BackwardReader {
public:
    BackwardReader(const Pieces& pieces, int part, std::size_t byte, std::size_t index)
        : pieces_(pieces), part_(part), byte_(byte), index_(index) { settle(); }
    bool done() const { return part_ < 0; }
    std::string_view bytes() const {
        const Piece& p = pieces_.parts[part_];
        std::size_t start = unicode::previous_char(p.text, byte_);
        return p.text.substr(start, byte_ - start);
    }
    Style style() const { return pieces_.parts[part_].styles[index_ - 1]; }
    void next(std::size_t length) {
        byte_ -= length;
        --index_;
        settle();
    }

private:
    void settle() {
        while (part_ >= 0 && index_ == 0) {
            --part_;
            if (part_ >= 0) {
                byte_ = pieces_.parts[part_].text.size();
                index_ = pieces_.parts[part_].chars;
            }
        }
    }
    const Pieces& pieces_;
    int part_;
    std::size_t byte_;
    std::size_t index_;
};

// Appends characters [from, to) of `pieces` (character indices into their whole).
void extract(const Pieces& pieces, std::size_t from, std::size_t to, std::string& text,
             std::vector<Style>& styles) {
    std::size_t base = 0;
    for (int i = 0; i < pieces.count && from < to; ++i) {
        const Piece& p = pieces.parts[i];
        if (from < base + p.chars) {
            std::size_t a = from - base;
            std::size_t b = std::min(to - base, p.chars);
            std::size_t byte_a = unicode::skip_chars(p.text, 0, a);
            std::size_t byte_b = unicode::skip_chars(p.text, byte_a, b - a);
            text.append(p.text.substr(byte_a, byte_b - byte_a));
            styles.insert(styles.end(), p.styles + a, p.styles + b);
            from = base + b;
        }
        base += p.chars;
    }
}

}  // namespace

std::optional<DocumentChange> RecordingBuffer::finish() {
    if (!active_) return std::nullopt;
    active_ = false;
    std::string original_text = std::move(original_text_);
    std::vector<Style> original_styles = std::move(original_styles_);
    original_text_.clear();
    original_styles_.clear();

    const std::size_t na = doc_.char_count();
    const std::size_t ws = window_char_start_;
    const std::size_t we = window_char_end_;
    const std::size_t bws = window_byte_start_;
    const std::size_t bwe = window_byte_end_;
    const std::size_t nb = ws + original_styles.size() + (na - we);
    const std::size_t text_size = doc_.text.size();
    const std::size_t before_bytes = bws + original_text.size() + (text_size - bwe);

    // The document as head, window and tail, read where they lie: the gap is at the last
    // edit, inside the window, so only a window that straddles it is copied.
    std::string head_scratch, window_scratch, tail_scratch;
    std::vector<Style> head_styles, window_styles, tail_styles;
    auto styles_of = [&](std::size_t from, std::size_t count, std::vector<Style>& scratch) -> const Style* {
        auto parts = doc_.styles.parts(from, count);
        if (parts.second.empty()) return parts.first.data();
        scratch = doc_.styles.to_vector(from, count);
        return scratch.data();
    };
    const Piece head{doc_.text.piece(0, bws, head_scratch), styles_of(0, ws, head_styles), ws};
    const Piece window{doc_.text.piece(bws, bwe - bws, window_scratch), styles_of(ws, we - ws, window_styles),
                       we - ws};
    const Piece tail{doc_.text.piece(bwe, text_size - bwe, tail_scratch), styles_of(we, na - we, tail_styles),
                     na - we};

    // The state before: head, original window, tail. The state after: the document.
    Pieces before{{head, {original_text, original_styles.data(), original_styles.size()}, tail}, 3};
    Pieces after{{head, window, tail}, 3};

    // Common prefix: everything before the window is common; go on from there.
    std::size_t p = ws;
    std::size_t prefix_bytes = bws;
    {
        ForwardReader b(before, 1, 0, 0);
        ForwardReader a(after, 1, 0, 0);
        while (!b.done() && !a.done()) {
            std::string_view cb = b.bytes();
            if (cb != a.bytes() || b.style() != a.style()) break;
            b.next(cb.size());
            a.next(cb.size());
            ++p;
            prefix_bytes += cb.size();
        }
    }
    if (p == nb && p == na) return std::nullopt;

    // Common suffix, not overlapping the prefix: the tail after the window is common.
    std::size_t limit = std::min(nb - p, na - p);
    std::size_t s = std::min(limit, na - we);
    if (s == na - we && s < limit) {
        BackwardReader b(before, 1, original_text.size(), original_styles.size());
        BackwardReader a(after, 1, window.text.size(), window.chars);
        while (s < limit && !b.done() && !a.done()) {
            std::string_view cb = b.bytes();
            if (cb != a.bytes() || b.style() != a.style()) break;
            b.next(cb.size());
            a.next(cb.size());
            ++s;
        }
    }

    DocumentChange change;
    change.byte_start = prefix_bytes;
    change.char_start = p;
    extract(before, p, nb - s, change.text, change.styles);
    // The suffix has the same bytes in both states: what the state before has after
    // its middle.
    std::size_t suffix_bytes = before_bytes - prefix_bytes - change.text.size();
    std::size_t after_middle_end = text_size - suffix_bytes;
    change.byte_length = after_middle_end - prefix_bytes;
    change.char_length = na - s - p;
    return change;
}

}  // namespace orvek
