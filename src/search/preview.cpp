// Building the replacement preview: the replaced text, its lines and the pairing of rows.
#include "search/preview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvek::search {
namespace {

[[noreturn]] void matches_out_of_order() {
    std::fputs("Fundstellen sind nicht aufsteigend oder überlappen sich.\n", stderr);
    std::abort();
}

std::vector<std::pair<std::size_t, Line>> to_list(std::map<std::size_t, Line>& lines) {
    std::vector<std::pair<std::size_t, Line>> list;
    list.reserve(lines.size());
    for (auto& [number, line] : lines) list.emplace_back(number, std::move(line));
    return list;
}

std::vector<Row> pair_rows(const std::vector<std::pair<std::size_t, Line>>& old_lines,
                           const std::vector<std::pair<std::size_t, Line>>& new_lines) {
    std::vector<Row> rows;
    rows.reserve(std::max(old_lines.size(), new_lines.size()));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_lines.size() || j < new_lines.size()) {
        if (i < old_lines.size() && j < new_lines.size()) {
            const Line& o = old_lines[i].second;
            const Line& p = new_lines[j].second;
            if (p.new_start < o.new_start) {
                rows.push_back(Row{std::nullopt, j++});
                continue;
            }
            if (o.old_start >= p.old_start) {
                rows.push_back(Row{i++, j++});
            } else {
                rows.push_back(Row{i++, std::nullopt});
            }
            continue;
        }
        if (i < old_lines.size()) {
            rows.push_back(Row{i++, std::nullopt});
        } else {
            rows.push_back(Row{std::nullopt, j++});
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

ResultLines preview(std::string_view text, const std::vector<Match>& matches) {
    if (matches.empty()) return {};

    // The replaced text, and where each replacement landed in it.
    std::size_t replaced_size = text.size();
    std::size_t previous_end = 0;
    for (const Match& m : matches) {
        if (m.start < previous_end || m.end < m.start || m.end > text.size()) matches_out_of_order();
        replaced_size = replaced_size - (m.end - m.start) + m.replacement.size();
        previous_end = m.end;
    }
    std::string replaced;
    replaced.reserve(replaced_size);
    std::vector<std::size_t> replacement_starts;
    replacement_starts.reserve(matches.size());
    std::size_t copied = 0;
    for (const Match& m : matches) {
        replaced.append(text, copied, m.start - copied);
        replacement_starts.push_back(replaced.size());
        replaced += m.replacement;
        copied = m.end;
    }
    replaced.append(text, copied);

    const std::vector<std::size_t> old_starts = line_starts(text);
    const std::vector<std::size_t> new_starts = line_starts(replaced);
    std::map<std::size_t, Line> old_map;
    std::map<std::size_t, Line> new_map;
    for (std::size_t n = 0; n < matches.size(); ++n) {
        const Match& m = matches[n];
        std::size_t r_start = replacement_starts[n];
        std::size_t r_end = r_start + m.replacement.size();
        std::size_t v = line_index(new_starts, r_start);
        std::size_t w = line_index(old_starts, m.start);
        collect_lines(old_map, text, old_starts, m.start, m.end, new_starts[v], Side::Old);
        collect_lines(new_map, replaced, new_starts, r_start, r_end, old_starts[w], Side::New);
    }

    ResultLines result;
    result.old_lines = to_list(old_map);
    result.new_lines = to_list(new_map);
    result.rows = pair_rows(result.old_lines, result.new_lines);
    return result;
}

}  // namespace orvek::search
