/*
 * Tests of the replace preview, which turns a text and its list of matches into numbered old and
 * new lines, plus rows that pair those lines side by side. Small cases worked out by hand cover
 * line_starts, collect_lines and preview on joined, split, multi-line and insertion-only edits. A
 * naive reference_preview, built only from counting line feeds and recursion, is then compared
 * with preview on random regular-expression edits. The same run checks preview_index and its
 * line_text against the full lines. Matches come either from find or are written out directly as
 * Match values of replacement, start and end.
 */
#include "search/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "search/search.h"

namespace orvek::search {
namespace {

using Numbered = std::vector<std::pair<std::size_t, Line>>;

}  // namespace

// gtest finds this overload by argument-dependent lookup, so a failing comparison prints a Line as
// its text and both starts.
void PrintTo(const Line& line, std::ostream* os) {
    *os << "{\"" << line.text << "\", old " << line.old_start << ", new " << line.new_start << "}";
}

// Prints a Row as its old and new index, with a dash for a side that has no line in that row.
void PrintTo(const Row& row, std::ostream* os) {
    *os << "(" << (row.old_index ? std::to_string(*row.old_index) : "-") << ", "
        << (row.new_index ? std::to_string(*row.new_index) : "-") << ")";
}

namespace {

// Each start is 0 plus the offset just after every line feed, so a trailing line feed gives a
// start equal to the text size, and a carriage return is no break: in "ä\r\nö\n" the two-byte ä
// and the carriage return put the first line feed at 3, giving 4, and the second at 6, giving 7.
TEST(LineStarts, Table) {
    struct Case {
        const char* text;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"", {0}},         {"a", {0}},          {"a\n", {0, 2}},
        {"\n\n", {0, 1, 2}}, {"ab\ncd", {0, 3}}, {"ä\r\nö\n", {0, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(line_starts(c.text), c.expected);
    }
}

TEST(CollectLines, RangesTouchTheirLines) {
    const std::string text = "ab\r\ncd\n\nef";  // lines start at 0, 4, 7, 8
    const std::vector<std::size_t> starts = line_starts(text);
    struct Case {
        const char* name;
        std::size_t start;
        std::size_t end;
        std::vector<std::size_t> numbers;
    };
    const std::vector<Case> cases = {
        {"empty range at the very start", 0, 0, {1}},
        {"range ending on a line feed stays on its line", 4, 7, {2}},
        {"range ending just after a line feed", 5, 8, {2, 3}},
        {"empty range at a line start", 7, 7, {3}},
        {"range over every line", 0, 10, {1, 2, 3, 4}},
        {"empty range at the end", 10, 10, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::size_t, Line> lines;
        // The partner 99 is never checked here; only which line numbers appear matters.
        collect_lines(lines, text, starts, c.start, c.end, 99, Side::Old);
        std::vector<std::size_t> numbers;
        for (const auto& entry : lines) numbers.push_back(entry.first);
        EXPECT_EQ(numbers, c.numbers);
    }

    std::map<std::size_t, Line> lines;
    collect_lines(lines, text, starts, 1, 5, 42, Side::New);
    // The carriage return stays; the line feed goes; the partner is recorded as old_start.
    EXPECT_EQ(lines.at(1), (Line{"ab\r", 42, 0}));
    EXPECT_EQ(lines.at(2), (Line{"cd", 42, 4}));
    // A line already present keeps the partner of the range that added it first.
    collect_lines(lines, text, starts, 4, 9, 7, Side::New);
    EXPECT_EQ(lines.at(2), (Line{"cd", 42, 4}));
    EXPECT_EQ(lines.at(3), (Line{"", 7, 7}));
    EXPECT_EQ(lines.at(4), (Line{"ef", 7, 8}));
}

// A failed search is recorded as a test failure and yields empty lines, so the caller's
// comparisons still run.
ResultLines preview_of(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    SearchResult result = find(text, {0, text.size()}, pattern, tmpl, Syntax::RegularExpression, LetterCase::Sensitive);
    EXPECT_TRUE(result);
    return result ? preview(text, *result) : ResultLines{};
}

TEST(Preview, RemovedLineFeedJoinsTwoLinesInOneRow) {
    ResultLines lines = preview_of("a\nb", "\\n", "");
    EXPECT_EQ(lines.old_lines, (Numbered{{1, Line{"a", 0, 0}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{1, Line{"ab", 0, 0}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}}));
}

TEST(Preview, InsertedLineFeedAddsARowWithOnlyTheNewLine) {
    // The replacement makes the new text two lines starting at 0 and 2; both point back to old
    // start 0, and the second has no old line beside it.
    ResultLines lines = preview_of("x", "x", "x\ny");
    EXPECT_EQ(lines.old_lines, (Numbered{{1, Line{"x", 0, 0}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{1, Line{"x", 0, 0}}, {2, Line{"y", 0, 2}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}, {std::nullopt, 1}}));
}

TEST(Preview, SeveralMatchesOnALineGiveOneLinePerSide) {
    ResultLines lines = preview_of("first\na b a\nzzz", "a", "xy");
    EXPECT_EQ(lines.old_lines, (Numbered{{2, Line{"a b a", 6, 6}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{2, Line{"xy b xy", 6, 6}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}}));
}

TEST(Preview, MatchSpanningLinesListsEveryOldLine) {
    ResultLines lines = preview_of("one\ntwo\nthree\nfour", "e\\ntwo\\nt", "X");
    EXPECT_EQ(lines.old_lines,
              (Numbered{{1, Line{"one", 0, 0}}, {2, Line{"two", 4, 0}}, {3, Line{"three", 8, 0}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{1, Line{"onXhree", 0, 0}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}, {1, std::nullopt}, {2, std::nullopt}}));
}

TEST(Preview, InsertedLinesShiftLaterLineNumbers) {
    // Both x become two lines; the old line 3 lands on new lines 4 and 5.
    ResultLines lines = preview_of("x\ny\nx", "x", "1\n2");
    EXPECT_EQ(lines.old_lines, (Numbered{{1, Line{"x", 0, 0}}, {3, Line{"x", 4, 6}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{1, Line{"1", 0, 0}},
                                         {2, Line{"2", 0, 2}},
                                         {4, Line{"1", 4, 6}},
                                         {5, Line{"2", 4, 8}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}, {std::nullopt, 1}, {1, 2}, {std::nullopt, 3}}));
}

TEST(Preview, InsertionPointsAtLineStarts) {
    // An empty match before every line start (and at the end) inserts a marker.
    ResultLines lines = preview_of("ab\ncd\n", "(?<![^\\n])", "> ");
    EXPECT_EQ(lines.old_lines, (Numbered{{1, Line{"ab", 0, 0}}, {2, Line{"cd", 3, 5}}, {3, Line{"", 6, 10}}}));
    EXPECT_EQ(lines.new_lines, (Numbered{{1, Line{"> ab", 0, 0}}, {2, Line{"> cd", 3, 5}}, {3, Line{"> ", 6, 10}}}));
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(Preview, NoMatchesNoLines) {
    EXPECT_EQ(preview("abc", {}), ResultLines{});
}

// Rows worked out by hand for each way a row can form: a pair, an old line alone
// because its partner line is already taken, and a new line alone because an earlier
// replacement grew.
TEST(Preview, RowsPairLinesOfTheSameMatch) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Match> matches;
        ResultLines expected;
    };
    const Case cases[] = {
        {"removed line feed", "a\nb", {{"", 1, 2}},
         {{{1, Line{"a", 0, 0}}}, {{1, Line{"ab", 0, 0}}}, {{0, 0}}}},
        {"two removed lines, then a later match", "a\nb\nc\nd", {{"", 0, 4}, {"D", 6, 7}},
         {{{1, Line{"a", 0, 0}}, {2, Line{"b", 2, 0}}, {4, Line{"d", 6, 2}}},
          {{1, Line{"c", 0, 0}}, {2, Line{"D", 6, 2}}},
          {{0, 0}, {1, std::nullopt}, {2, 1}}}},
        {"a grown replacement, then a later match", "a\nb", {{"x\ny", 0, 1}, {"B", 2, 3}},
         {{{1, Line{"a", 0, 0}}, {2, Line{"b", 2, 4}}},
          {{1, Line{"x", 0, 0}}, {2, Line{"y", 0, 2}}, {3, Line{"B", 2, 4}}},
          {{0, 0}, {std::nullopt, 1}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview(c.text, c.matches), c.expected);
    }
}

// The preview worked out naively, without the code under test: line numbers by
// counting line feeds, lines cut out with find, rows by recursion over the two lists.
std::size_t line_number(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::size_t start_of_line(std::string_view text, std::size_t number) {
    std::size_t offset = 0;
    // Steps past number minus one line feeds; number may be at most one more than the text's count
    // of line feeds.
    for (std::size_t n = 1; n < number; ++n) offset = text.find('\n', offset) + 1;
    return offset;
}

std::string line_text(std::string_view text, std::size_t number) {
    std::size_t from = start_of_line(text, number);
    std::size_t to = text.find('\n', from);
    // A line runs to its line feed, or to the end for the last line; a carriage return before the
    // line feed is kept, as collect_lines keeps it.
    return std::string(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
}

void add_lines(std::map<std::size_t, Line>& lines, std::string_view text, std::size_t start, std::size_t end,
               std::size_t partner, bool old_side) {
    std::size_t last_offset = end == 0 ? 0 : std::max(end - 1, start);
    for (std::size_t n = line_number(text, start); n <= line_number(text, last_offset); ++n) {
        // Skipping lines already present lets the first match that reaches a line decide its
        // partner, as collect_lines does.
        if (lines.count(n)) continue;
        std::size_t own = start_of_line(text, n);
        lines[n] = old_side ? Line{line_text(text, n), own, partner} : Line{line_text(text, n), partner, own};
    }
}

void pair_from(const ResultLines& lines, std::size_t i, std::size_t j, std::vector<Row>& rows) {
    const std::size_t old_count = lines.old_lines.size();
    const std::size_t new_count = lines.new_lines.size();
    if (i == old_count && j == new_count) return;
    if (i == old_count) {
        rows.push_back({std::nullopt, j});
        return pair_from(lines, i, j + 1, rows);
    }
    if (j == new_count) {
        rows.push_back({i, std::nullopt});
        return pair_from(lines, i + 1, j, rows);
    }
    const Line& o = lines.old_lines[i].second;
    const Line& p = lines.new_lines[j].second;
    // A new line starting before the new-side place of the current old line belongs to an earlier
    // row, so it is emitted alone first.
    if (p.new_start < o.new_start) {
        rows.push_back({std::nullopt, j});
        return pair_from(lines, i, j + 1, rows);
    }
    // The lines share a row when the old line does not start before the new line's old partner;
    // otherwise the old line goes alone and j stays.
    bool together = o.old_start >= p.old_start;
    rows.push_back({i, together ? std::optional<std::size_t>(j) : std::nullopt});
    pair_from(lines, i + 1, together ? j + 1 : j, rows);
}

// Copies the gaps and replacements into the new text, records where each replacement lands, then
// adds the lines that each match and replacement touch. Matches must ascend and must not overlap,
// since each gap is m.start minus the previous end.
ResultLines reference_preview(std::string_view text, const std::vector<Match>& matches) {
    if (matches.empty()) return {};
    std::string replaced;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t copied = 0;
    for (const Match& m : matches) {
        replaced.append(text.substr(copied, m.start - copied));
        ranges.emplace_back(replaced.size(), replaced.size() + m.replacement.size());
        replaced += m.replacement;
        copied = m.end;
    }
    replaced.append(text.substr(copied));
    std::map<std::size_t, Line> old_map;
    std::map<std::size_t, Line> new_map;
    for (std::size_t n = 0; n < matches.size(); ++n) {
        // Partners are the start of the line where the other side's range begins, so every line of
        // one match points to the same place.
        std::size_t new_partner = start_of_line(replaced, line_number(replaced, ranges[n].first));
        std::size_t old_partner = start_of_line(text, line_number(text, matches[n].start));
        add_lines(old_map, text, matches[n].start, matches[n].end, new_partner, true);
        add_lines(new_map, replaced, ranges[n].first, ranges[n].second, old_partner, false);
    }
    ResultLines result;
    for (auto& entry : old_map) result.old_lines.push_back(entry);
    for (auto& entry : new_map) result.new_lines.push_back(entry);
    pair_from(result, 0, 0, result.rows);
    return result;
}

// Random texts, patterns and replacements (line feeds on both sides, empty matches,
// matches across lines): the preview agrees with the step list, and its rows show every
// line exactly once, in order.
TEST(Preview, AgreesWithTheStepListOnRandomEdits) {
    // The fixed seed makes every round replayable; the trace names seed and round.
    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {"a", "b", "\n", "ä", "ab\n", "\n\n", "\r\n", "bbbbbbbbbbbb"};
    const std::vector<std::string> patterns = {"a", "\\n", "b*", "a\\nb?", "$", "ä|\\n\\n", "^", "[^\\n]*\\n?", "b\\s+a"};
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        std::string text;
        // Zero to sixteen pieces, so empty texts, lone line feeds and long runs all occur; the
        // template below may add, remove or keep line feeds.
        for (int i = std::uniform_int_distribution<int>(0, 16)(random); i > 0; --i)
            text += pieces[random() % pieces.size()];
        const std::string pattern = patterns[random() % patterns.size()];
        std::string tmpl;
        for (int i = std::uniform_int_distribution<int>(0, 2)(random); i > 0; --i)
            tmpl += pieces[random() % pieces.size()];
        SearchResult result =
            find(text, {0, text.size()}, pattern, tmpl, Syntax::RegularExpression, LetterCase::Sensitive);
        ASSERT_TRUE(result);
        ResultLines lines = preview(text, *result);
        ASSERT_EQ(lines, reference_preview(text, *result)) << "text \"" << text << "\", pattern " << pattern;

        std::size_t next_old = 0;
        std::size_t next_new = 0;
        // Every row needs an index, and each side's indices must run 0, 1, 2 on; with the final
        // counts, each line shows once and in order.
        for (const Row& row : lines.rows) {
            EXPECT_TRUE(row.old_index || row.new_index);
            if (row.old_index) {
                EXPECT_EQ(*row.old_index, next_old++);
            }
            if (row.new_index) {
                EXPECT_EQ(*row.new_index, next_new++);
            }
        }
        EXPECT_EQ(next_old, lines.old_lines.size());
        EXPECT_EQ(next_new, lines.new_lines.size());

        // The index the search dialog keeps gives the same lines, whole or cut short.
        const PreviewIndex index = preview_index(text, *result);
        for (Side side : {Side::Old, Side::New}) {
            const auto& whole = side == Side::Old ? lines.old_lines : lines.new_lines;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const std::string& line = whole[i].second.text;
                // This line_text takes the index; its argument count sets it apart from the naive
                // helper above.
                EXPECT_EQ(line_text(index, text, *result, side, i), line);
                for (std::size_t limit : {0, 1, 2, 5}) {
                    std::size_t cut = 0;
                    // Finds the byte length of the first limit characters: each step takes one
                    // lead byte, then any continuation bytes of the form 10xxxxxx, so "äb" with
                    // limit 1 cuts after 2 bytes.
                    for (std::size_t chars = 0; cut < line.size() && chars < limit; ++chars) {
                        ++cut;
                        while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
                    }
                    EXPECT_EQ(line_text(index, text, *result, side, i, limit), line.substr(0, cut))
                        << "line " << i << ", at most " << limit << " characters";
                }
            }
        }
    }
}

TEST(Preview, ManyMatchesOnOneLongLine) {
    // One line, many matches: the line is listed once on each side.
    std::string text(200000, 'a');
    std::vector<Match> matches;
    // Each even offset is a one-byte match replaced by "b", giving 100000 matches on a single
    // line.
    for (std::size_t at = 0; at < text.size(); at += 2) matches.push_back({"b", at, at + 1});
    ResultLines lines = preview(text, matches);
    ASSERT_EQ(lines.old_lines.size(), 1u);
    ASSERT_EQ(lines.new_lines.size(), 1u);
    EXPECT_EQ(lines.new_lines[0].second.text.substr(0, 6), "bababa");
    EXPECT_EQ(lines.rows, (std::vector<Row>{{0, 0}}));
}

TEST(PreviewDeathTest, MatchesOutOfOrderStop) {
    std::vector<Match> matches = {{"", 2, 3}, {"", 0, 1}};
    // The second match starts before the first ends, so preview must abort with a message
    // containing the given text.
    EXPECT_DEATH(preview("abcd", matches), "aufsteigend");
}

}  // namespace
}  // namespace orvek::search
