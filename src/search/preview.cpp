// Building the replacement preview: the replaced text, its lines and the pairing of rows.
#include "search/preview.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvek::search {
namespace {

[[noreturn]] void matches_out_of_order() {
    std::fputs("Fundstellen sind nicht aufsteigend oder überlappen sich.\n", stderr);
    std::abort();
}

std::vector<RowRef> pair_rows(const std::vector<LineRef>& old_lines, const std::vector<LineRef>& new_lines) {
    std::vector<RowRef> rows;
    rows.reserve(std::max(old_lines.size(), new_lines.size()));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_lines.size() || j < new_lines.size()) {
        if (i < old_lines.size() && j < new_lines.size()) {
            const LineRef& o = old_lines[i];
            const LineRef& p = new_lines[j];
            if (p.new_start < o.new_start) {
                rows.push_back(RowRef{NO_LINE, j++});
                continue;
            }
            if (o.old_start >= p.old_start) {
                rows.push_back(RowRef{i++, j++});
            } else {
                rows.push_back(RowRef{i++, NO_LINE});
            }
            continue;
        }
        if (i < old_lines.size()) {
            rows.push_back(RowRef{i++, NO_LINE});
        } else {
            rows.push_back(RowRef{NO_LINE, j++});
        }
    }
    return rows;
}

}  // namespace

std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    const char* base = text.data();
    const char* at = base;
    const char* end = base + text.size();
    while (at < end) {
        const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (!hit) break;
        at = static_cast<const char*>(hit) + 1;
        starts.push_back(static_cast<std::size_t>(at - base));
    }
    return starts;
}

std::size_t line_index(const std::vector<std::size_t>& starts, std::size_t byte_offset) {
    auto after = std::upper_bound(starts.begin(), starts.end(), byte_offset);
    return static_cast<std::size_t>(after - starts.begin()) - 1;
}

void collect_lines(std::map<std::size_t, Line>& lines, std::string_view text, const std::vector<std::size_t>& starts,
                   std::size_t start, std::size_t end, std::size_t partner, Side side) {
    std::size_t first = line_index(starts, start);
    std::size_t last = line_index(starts, std::max(end == 0 ? 0 : end - 1, start));
    for (std::size_t k = first; k <= last; ++k) {
        std::size_t number = k + 1;
        // Matches arrive in ascending order, so new lines nearly always go at the end.
        auto hint = lines.lower_bound(number);
        if (hint != lines.end() && hint->first == number) continue;
        std::size_t line_end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        std::string_view body = text.substr(starts[k], line_end - starts[k]);
        while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        Line line{std::string(body), 0, 0};
        line.old_start = side == Side::Old ? starts[k] : partner;
        line.new_start = side == Side::Old ? partner : starts[k];
        lines.emplace_hint(hint, number, std::move(line));
    }
}

namespace {

// Number of line feeds in [at, at + size). Sixteen bytes at a time: each comparison
// adds one to the byte lanes that hold a line feed, and the lanes are summed before any
// can overflow.
std::size_t count_line_feeds(const char* at, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (i + 16 <= size) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));  // a match is -1
        }
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < size; ++i) count += at[i] == '\n';
    return count;
}

// A forward-only position in a text that knows its line: walking the matches in order
// counts every line feed once, where a full list of line starts would store them all.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}

    // Moves to `offset` (not before the current position).
    void advance_to(std::size_t offset) {
        if (offset <= pos_) return;
        const char* from = text_.data() + pos_;
        std::size_t size = offset - pos_;
        std::size_t feeds = count_line_feeds(from, size);
        if (feeds > 0) {
            line_ += feeds;
            const void* last = memrchr(from, '\n', size);
            line_start_ = static_cast<std::size_t>(static_cast<const char*>(last) - text_.data()) + 1;
        }
        pos_ = offset;
    }
    std::size_t line() const { return line_; }              // index from 0
    std::size_t line_start() const { return line_start_; }  // byte offset

    // The next line feed in [position, limit), if any.
    std::optional<std::size_t> line_feed_before(std::size_t limit) const {
        if (limit <= pos_) return std::nullopt;
        const void* hit = std::memchr(text_.data() + pos_, '\n', limit - pos_);
        if (!hit) return std::nullopt;
        return static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
    }
    // The current line's text, without its line feed.
    std::string_view line_text() const {
        const void* hit = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
        std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
        return text_.substr(line_start_, end - line_start_);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    std::size_t line_start_ = 0;
};

// collect_lines for ranges that arrive in ascending order: a line is new exactly when its
// number is above the last one collected, so a list replaces the map.
void collect_ascending(std::vector<LineRef>& lines, LineCursor& cursor, std::size_t start, std::size_t end,
                       std::size_t partner, Side side) {
    cursor.advance_to(start);
    const std::size_t last = std::max(end == 0 ? 0 : end - 1, start);
    while (true) {
        std::size_t number = cursor.line() + 1;
        if (lines.empty() || lines.back().number < number) {
            std::size_t line_start = cursor.line_start();
            lines.push_back(LineRef{number, side == Side::Old ? line_start : partner,
                                    side == Side::Old ? partner : line_start});
        }
        // The range goes on to the next line only past a line feed before its last byte.
        std::optional<std::size_t> feed = cursor.line_feed_before(last);
        if (!feed) return;
        cursor.advance_to(*feed + 1);
    }
}

constexpr std::size_t WHOLE_LINE = static_cast<std::size_t>(-1);

// Appends `piece` up to its first line feed, and at most `room` more characters (counted
// down); true when the line ended there (a line feed, or no room left).
bool append_until_feed(std::string& line, std::string_view piece, std::size_t& room) {
    if (room == WHOLE_LINE) {
        const void* hit = std::memchr(piece.data(), '\n', piece.size());
        if (!hit) {
            line += piece;
            return false;
        }
        line.append(piece.data(), static_cast<std::size_t>(static_cast<const char*>(hit) - piece.data()));
        return true;
    }
    // A label needs the first characters only: never look further (a line may be the
    // whole document).
    std::size_t at = 0;
    for (; at < piece.size() && piece[at] != '\n'; ++at) {
        if (unicode::is_char_start(static_cast<unsigned char>(piece[at]))) {
            if (room == 0) break;
            --room;
        }
    }
    line.append(piece.data(), at);
    return at < piece.size();
}

// The replaced text without building it: the old text's stretches between matches and
// the replacements, in order. Replacement k occupies [starts[k], starts[k] + its size).
class ReplacedText {
public:
    ReplacedText(std::string_view text, const std::vector<Match>& matches, const std::vector<std::size_t>& starts)
        : text_(text), matches_(matches), starts_(starts) {}

    std::size_t start(std::size_t k) const { return starts_[k]; }
    std::size_t end(std::size_t k) const { return starts_[k] + matches_[k].replacement.size(); }

    // The line that starts at `offset`, up to (without) the next line feed, at most
    // `max_chars` characters of it.
    std::string line_from(std::size_t offset, std::size_t max_chars) const {
        std::string line;
        std::size_t room = max_chars;
        // The first replacement that ends after the offset; before it lies old text. The
        // ends ascend with the starts (a replacement ends before the next one starts).
        std::size_t k = static_cast<std::size_t>(
            std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
        if (k > 0 && end(k - 1) > offset) --k;
        for (;; ++k) {
            // The stretch of old text before replacement k (or after the last one).
            std::size_t gap_end = k < matches_.size() ? starts_[k] : std::string::npos;
            if (offset < gap_end) {
                std::size_t old_from = offset - (k > 0 ? end(k - 1) : 0) + (k > 0 ? matches_[k - 1].end : 0);
                std::size_t old_to = k < matches_.size() ? matches_[k].start : text_.size();
                if (append_until_feed(line, text_.substr(old_from, old_to - old_from), room)) return line;
                if (k == matches_.size()) return line;
                offset = starts_[k];
            }
            const std::string& replacement = matches_[k].replacement;
            if (append_until_feed(line, std::string_view(replacement).substr(offset - starts_[k]), room))
                return line;
            offset = end(k);
        }
    }

private:
    std::string_view text_;
    const std::vector<Match>& matches_;
    const std::vector<std::size_t>& starts_;
};

std::vector<std::size_t> replacement_starts(const std::vector<Match>& matches) {
    std::vector<std::size_t> starts;
    starts.reserve(matches.size());
    std::size_t shift = 0;  // replaced offset minus old offset, after the previous match
    for (const Match& m : matches) {
        starts.push_back(m.start + shift);
        shift = m.start + shift + m.replacement.size() - m.end;
    }
    return starts;
}

// The old line that starts at `offset`, without its line feed, at most `max_chars` characters.
std::string old_line_from(std::string_view text, std::size_t offset, std::size_t max_chars) {
    std::string line;
    std::size_t room = max_chars;
    append_until_feed(line, text.substr(offset), room);
    return line;
}

}  // namespace

PreviewIndex preview_index(std::string_view text, const std::vector<Match>& matches) {
    if (matches.empty()) return {};
    std::size_t previous_end = 0;
    for (const Match& m : matches) {
        if (m.start < previous_end || m.end < m.start || m.end > text.size()) matches_out_of_order();
        previous_end = m.end;
    }

    // The replaced text equals the old one between replacements, so only the old text is
    // scanned for line feeds; the replaced side adds those of the replacements.
    PreviewIndex result;
    result.replaced_starts = replacement_starts(matches);
    // Usually a line or less per match; a list that grew by doubling gives back the rest.
    result.old_lines.reserve(matches.size());
    result.new_lines.reserve(matches.size());
    LineCursor old_cursor(text);
    std::size_t old_line_at_previous_end = 0;
    std::size_t new_line = 0;        // line index in the replaced text at the previous replacement's end
    std::size_t new_line_start = 0;  // and the offset where that line starts
    for (std::size_t n = 0; n < matches.size(); ++n) {
        const Match& m = matches[n];
        const std::string_view replacement = m.replacement;
        const std::size_t r_start = result.replaced_starts[n];
        old_cursor.advance_to(m.start);
        const std::size_t old_line_start = old_cursor.line_start();
        if (std::size_t feeds = old_cursor.line() - old_line_at_previous_end; feeds > 0) {
            new_line += feeds;
            new_line_start = r_start - (m.start - old_line_start);
        }
        collect_ascending(result.old_lines, old_cursor, m.start, m.end, new_line_start, Side::Old);

        // The lines of the replaced text that [r_start, r_end) touches; any line feed
        // before its last byte lies inside the replacement.
        const std::size_t last = replacement.empty() ? 0 : replacement.size() - 1;
        std::size_t at = 0;  // offset into the replacement
        while (true) {
            if (result.new_lines.empty() || result.new_lines.back().number < new_line + 1)
                result.new_lines.push_back(LineRef{new_line + 1, old_line_start, new_line_start});
            std::size_t feed = replacement.substr(0, last).find('\n', at);
            if (feed == std::string_view::npos) break;
            ++new_line;
            new_line_start = r_start + feed + 1;
            at = feed + 1;
        }
        for (std::size_t feed = replacement.find('\n', at); feed != std::string_view::npos;
             feed = replacement.find('\n', feed + 1)) {
            ++new_line;
            new_line_start = r_start + feed + 1;
        }
        old_cursor.advance_to(m.end);
        old_line_at_previous_end = old_cursor.line();
    }
    for (std::vector<LineRef>* lines : {&result.old_lines, &result.new_lines}) {
        if (lines->capacity() > lines->size() + lines->size() / 4) lines->shrink_to_fit();
    }
    result.rows = pair_rows(result.old_lines, result.new_lines);
    return result;
}

std::string line_text(const PreviewIndex& preview, std::string_view text, const std::vector<Match>& matches,
                      Side side, std::size_t index, std::size_t max_chars) {
    if (side == Side::Old) return old_line_from(text, preview.old_lines[index].old_start, max_chars);
    return ReplacedText(text, matches, preview.replaced_starts).line_from(preview.new_lines[index].new_start, max_chars);
}

ResultLines preview(std::string_view text, const std::vector<Match>& matches) {
    const PreviewIndex index = preview_index(text, matches);
    const ReplacedText replaced(text, matches, index.replaced_starts);
    const std::size_t whole = WHOLE_LINE;
    ResultLines result;
    result.old_lines.reserve(index.old_lines.size());
    for (const LineRef& l : index.old_lines)
        result.old_lines.emplace_back(l.number, Line{old_line_from(text, l.old_start, whole), l.old_start, l.new_start});
    result.new_lines.reserve(index.new_lines.size());
    for (const LineRef& l : index.new_lines)
        result.new_lines.emplace_back(l.number, Line{replaced.line_from(l.new_start, whole), l.old_start, l.new_start});
    result.rows.reserve(index.rows.size());
    for (const RowRef& r : index.rows) {
        result.rows.push_back(Row{r.old_index == NO_LINE ? std::nullopt : std::optional<std::size_t>(r.old_index),
                                  r.new_index == NO_LINE ? std::nullopt : std::optional<std::size_t>(r.new_index)});
    }
    return result;
}

}  // namespace orvek::search
