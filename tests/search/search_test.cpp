/*
 * Tests of find, which searches a byte range of a UTF-8 text for a literal or a regular
 * expression, with letter case kept or ignored, and returns either matches with their replacements
 * or an error message. Table cases fix match positions, the rule for empty matches, escaping of
 * literals and what a pattern sees around a scoped block. Error cases cover invalid, too costly
 * and non-UTF-8 queries and replacements, including fuzzer inputs read from fixture files. Random
 * runs check that matches end on character boundaries and that the literal scan agrees with
 * std::string::find. The spans helper reduces each result to start and end pairs.
 */
#include "search/search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "document/unicode.h"
#include "match_spans.h"

namespace orvek::search {
namespace {

using testing::Span;
using testing::spans;
using testing::whole;

// Case-sensitive regular-expression search over the whole text, with an empty replacement unless
// one is given.
SearchResult regex(std::string_view text, std::string_view pattern, std::string_view replacement = "") {
    return find(text, whole(text), pattern, replacement, Syntax::RegularExpression, LetterCase::Sensitive);
}

// One table row; the designated initializers below name each field.
struct SpanCase {
    const char* name;
    std::string text;
    std::string query;
    Syntax syntax;
    LetterCase letter_case;
    std::vector<Span> expected;
};

TEST(Find, MatchPositionsAndEmptyMatchRule) {
    // Offsets are bytes, so two-byte letters such as ä or Σ make "äöü" span 7..13 after the space
    // at 6. An empty match right after a match is dropped: "a*" over "aab" gives 0..2 and then
    // only the empty match at 3, and "a|" over "ab" gives the a, nothing at 1, then 2..2. Empty
    // matches step by whole characters, so in "äb€" they fall at 0, 2, 3 and 6.
    const std::vector<SpanCase> cases = {
        {.name = "literal dot is no wildcard", .text = "a.b axb", .query = "a.b", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 3}}},
        {.name = "literal dot ignoring case", .text = "A.B axb", .query = "a.b", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Ignored, .expected = {{0, 3}}},
        {.name = "literal pattern syntax", .text = "(a|b)* [x] \\d ^$ {2}", .query = "(a|b)*",
         .syntax = Syntax::Literal, .letter_case = LetterCase::Ignored, .expected = {{0, 6}}},
        {.name = "literal backslash and brackets", .text = "x\\d [x] \\Q\\E", .query = "\\Q\\E",
         .syntax = Syntax::Literal, .letter_case = LetterCase::Ignored, .expected = {{8, 12}}},
        {.name = "literal matches do not overlap", .text = "aaaa", .query = "aa", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 2}, {2, 4}}},
        {.name = "literal needle longer than text", .text = "ab", .query = "abc", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Sensitive, .expected = {}},
        {.name = "case sensitive", .text = "abc ABC aBc", .query = "abc", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 3}}},
        {.name = "case ignored", .text = "abc ABC aBc", .query = "abc", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Ignored, .expected = {{0, 3}, {4, 7}, {8, 11}}},
        {.name = "case ignored beyond ASCII", .text = "ÄÖÜ äöü Σσς", .query = "äöü", .syntax = Syntax::Literal,
         .letter_case = LetterCase::Ignored, .expected = {{0, 6}, {7, 13}}},
        {.name = "Greek sigma forms fold together", .text = "ΣΑΣ σας", .query = "σασ",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Ignored, .expected = {{0, 6}, {7, 13}}},
        {.name = "x* over ab", .text = "ab", .query = "x*", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 0}, {1, 1}, {2, 2}}},
        {.name = "a* over aab", .text = "aab", .query = "a*", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 2}, {3, 3}}},
        {.name = "empty matches step by characters", .text = "äb€", .query = "x*",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive,
         .expected = {{0, 0}, {2, 2}, {3, 3}, {6, 6}}},
        {.name = "empty text", .text = "", .query = "x*", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 0}}},
        {.name = "empty match after a match is skipped, next one kept", .text = "ab", .query = "a|",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive, .expected = {{0, 1}, {2, 2}}},
        {.name = "dollar only at the very end", .text = "a\na", .query = "a$", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{2, 3}}},
        {.name = "dollar not before a final line feed", .text = "a\n", .query = "a$",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive, .expected = {}},
        {.name = "caret only at the start", .text = "a\na", .query = "^a", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{0, 1}}},
        {.name = "dot does not match a line feed", .text = "a\nb a b", .query = "a.b",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive, .expected = {{4, 7}}},
        {.name = "a line feed in a pattern", .text = "a\nb", .query = "\\n", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{1, 2}}},
        {.name = "word class is Unicode", .text = "Straße 42", .query = "\\w+",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive, .expected = {{0, 7}, {8, 10}}},
        {.name = "Unicode property class", .text = "aÄbΩ", .query = "\\p{Lu}", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{1, 3}, {4, 6}}},
        {.name = "digits beyond ASCII", .text = "x٣y", .query = "\\d", .syntax = Syntax::RegularExpression,
         .letter_case = LetterCase::Sensitive, .expected = {{1, 3}}},
        {.name = "word boundary with umlauts", .text = "über uber", .query = "\\bber",
         .syntax = Syntax::RegularExpression, .letter_case = LetterCase::Sensitive, .expected = {}},
    };
    // In the anchor cases $ holds only at the very end, never before a final line feed, and ^ only
    // at 0; "\bber" finds nothing, as ü counts as a word character.
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(find(c.text, whole(c.text), c.query, "", c.syntax, c.letter_case)), c.expected);
    }
}

TEST(Find, EmptyTextWithoutStorage) {
    // A view of nothing at all still gets the empty match of an empty pattern.
    EXPECT_EQ(spans(find(std::string_view(), {0, 0}, "x*", "", Syntax::RegularExpression, LetterCase::Ignored)),
              (std::vector<Span>{{0, 0}}));
    // A literal needle in the same empty view finds nothing, yet the search succeeds.
    EXPECT_EQ(spans(find(std::string_view(), {0, 0}, "x", "", Syntax::Literal, LetterCase::Sensitive)),
              (std::vector<Span>{}));
}

TEST(Find, EmptyQueryFindsNothingInEitherMode) {
    for (Syntax syntax : {Syntax::Literal, Syntax::RegularExpression}) {
        // An empty query succeeds with no matches even as a regular expression, where an empty
        // pattern would otherwise match at every offset as x* does above.
        SearchResult result = find("abc", {0, 3}, "", "x", syntax, LetterCase::Ignored);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
    }
}

TEST(Find, LiteralReplacementIsInsertedAsTyped) {
    for (LetterCase letter_case : {LetterCase::Sensitive, LetterCase::Ignored}) {
        // In literal mode the replacement is stored as given, so group references and dollar signs
        // stay unexpanded with either letter case.
        SearchResult result = find("a.b axb", {0, 7}, "a.b", "$1 ${x} $$", Syntax::Literal, letter_case);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), 1u);
        EXPECT_EQ((*result)[0], (Match{"$1 ${x} $$", 0, 3}));
    }
}

TEST(Find, ScopeIsSearchedAsIfItWereTheWholeText) {
    // "xx foobar xx": the block "bar x" starts in the middle of a word.
    const std::string text = "xx foobar xx";
    // Block 6..11 is "bar x": b at 6, a space at 9, an x at 10, while the final x at 11 lies
    // outside it.
    const ByteRange block{6, 11};
    struct Case {
        const char* name;
        const char* pattern;
        std::vector<Span> expected;
    };
    // Inside the block ^ and \b hold at 6 although "foo" precedes it, $ holds at 11, and q* gives
    // one empty match at each of the six offsets 6 to 11.
    const std::vector<Case> cases = {
        {"caret at the block start", "^\\w", {{6, 7}}},
        {"dollar at the block end", "\\w$", {{10, 11}}},
        {"word boundary at the block start", "\\bbar", {{6, 9}}},
        {"lookbehind sees nothing before the block", "(?<=o)bar", {}},
        {"nothing outside the block", "x", {{10, 11}}},
        {"empty matches only inside", "q*", {{6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(find(text, block, c.pattern, "", Syntax::RegularExpression, LetterCase::Sensitive)),
                  c.expected);
    }
    // Literal search, with and without case, also stays inside the block and finds only the x at
    // 10.
    EXPECT_EQ(spans(find(text, block, "x", "", Syntax::Literal, LetterCase::Sensitive)), (std::vector<Span>{{10, 11}}));
    EXPECT_EQ(spans(find(text, block, "X", "", Syntax::Literal, LetterCase::Ignored)), (std::vector<Span>{{10, 11}}));
    // A literal that crosses the block's end is not found.
    EXPECT_EQ(spans(find(text, block, "x x", "", Syntax::Literal, LetterCase::Sensitive)), (std::vector<Span>{}));
}

TEST(Find, InvalidPatternGivesTheEnginesMessage) {
    // The parenthesis is never closed; the message must hold both the fixed prefix with position 4
    // and the engine's own text.
    SearchResult result = regex("abc", "a(b");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Ungültiger regulärer Ausdruck bei Zeichen 4"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("missing closing parenthesis"), std::string::npos) << result.error();
    // The position counts characters, not bytes.
    result = regex("abc", "ää[");
    // "ää[" is five bytes but three characters, and the reported position is 4, as for the
    // three-byte "a(b".
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Zeichen 4:"), std::string::npos) << result.error();
    // The same query is fine as a literal.
    EXPECT_TRUE(find("a(b", {0, 3}, "a(b", "", Syntax::Literal, LetterCase::Ignored));
}

// \C matches one byte even in UTF mode, so it could end a match inside a character; the
// engine refuses it like any other invalid pattern. As a literal it is just two characters.
TEST(Find, SingleByteEscapeIsRefused) {
    // The escape appears alone, after a character, in a lookbehind and under repetition, and each
    // is tried with both letter cases.
    for (const char* pattern : {"\\C", "a\\C", "(?<=\\C)b", "[a]\\C+"}) {
        SCOPED_TRACE(pattern);
        for (LetterCase letter_case : {LetterCase::Sensitive, LetterCase::Ignored}) {
            SearchResult result = find("äb", {0, 3}, pattern, "_", Syntax::RegularExpression, letter_case);
            ASSERT_FALSE(result);
            // rfind from position 0 checks that the message begins with the prefix, whatever
            // position number follows.
            EXPECT_EQ(result.error().rfind("Ungültiger regulärer Ausdruck bei Zeichen ", 0), 0u) << result.error();
        }
    }
    // As a literal the query is the two bytes backslash and C, found at 1..3.
    EXPECT_EQ(spans(find("a\\Cb", {0, 4}, "\\C", "", Syntax::Literal, LetterCase::Sensitive)),
              (std::vector<Span>{{1, 3}}));
}

// Random patterns over texts of one- to four-byte characters: whatever the pattern, every
// match starts and ends on a character boundary (the replacement machinery relies on it).
TEST(Find, MatchesOfRandomPatternsLieOnCharacterBoundaries) {
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {
        ".", "\\C", "\\X", "a", "ä", "€", "😀", "\\w", "\\W", "\\b", "\\B", "\\s", "\\S", "\\d",
        "\\p{L}", "\\P{L}", "\\R", "\\N", "[^a]", "[ä-😀]", "\\x{e4}", "(?=.)", "(?<=ä)", "(?<!a)",
        "*", "+", "?", "*?", "{0,2}", "{2}", "|", "(", ")", "(?:", "^", "$", "(?i)", "\\K", "\\z"};
    // One- to four-byte characters, a line feed and a combining mark put character boundaries at
    // varied offsets.
    const std::vector<std::string> alphabet = {"a", "b", "ä", "€", "😀", "\n", " ", "A", "Ä", "\u0301"};
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string pattern;
        for (int i = std::uniform_int_distribution<int>(1, 6)(random); i > 0; --i)
            pattern += pieces[random() % pieces.size()];
        std::string text;
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i)
            text += alphabet[random() % alphabet.size()];
        // Odd rounds ignore case.
        LetterCase letter_case = round % 2 ? LetterCase::Ignored : LetterCase::Sensitive;
        SearchResult result = find(text, whole(text), pattern, "", Syntax::RegularExpression, letter_case);
        // Invalid patterns, for instance with unbalanced parentheses or \C, are counted and
        // skipped.
        if (!result) {
            ++refused;
            continue;
        }
        for (const Match& m : *result) {
            // An end is on a boundary when it equals the text size or its byte begins a character;
            // start must not exceed end.
            bool on_boundaries = m.start <= m.end && m.end <= text.size() &&
                                 (m.start == text.size() || unicode::is_char_start(text[m.start])) &&
                                 (m.end == text.size() || unicode::is_char_start(text[m.end]));
            ASSERT_TRUE(on_boundaries) << "seed " << seed << ", round " << round << ": pattern \"" << pattern
                                       << "\" over \"" << text << "\" matched " << m.start << ".." << m.end;
        }
    }
    // Most random patterns are valid; the test would prove nothing if they were not.
    EXPECT_LT(refused, 2000);
}

TEST(Find, TooCostlyPatternEndsWithAMessage) {
    struct Case {
        const char* name;
        std::string text;
        const char* pattern;
    };
    // The first two can fail only after trying many ways to split the run of a; the third nests
    // two million opening parentheses under a recursive group.
    const std::vector<Case> cases = {
        {"nested repetition", std::string(40, 'a') + "!", "(a+)+$"},
        {"alternation of overlapping choices", std::string(60, 'a') + "!", "(a|aa)+\\d"},
        {"deep recursion", std::string(2000000, '('), "(\\((?1)*\\)?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchResult result = regex(c.text, c.pattern);
        ASSERT_FALSE(result);
        // Each case must end with exactly the TOO_COSTLY message rather than a match list.
        EXPECT_EQ(result.error(), TOO_COSTLY);
    }
}

TEST(Find, LongRunsStillMatch) {
    // Long but linear work must not be mistaken for a runaway pattern.
    std::string text = "x" + std::string(1'000'000, 'a') + "b";
    // The text is x, a million a, then b; both patterns must match once from 1 to the end.
    EXPECT_EQ(spans(regex(text, "(?:a|b)+")), (std::vector<Span>{{1, text.size()}}));
    EXPECT_EQ(spans(regex(text, "a*b")), (std::vector<Span>{{1, text.size()}}));
}

TEST(Find, EscapedQueryMatchesOnlyItself) {
    // Bytes 1 to 127 once each, so every metacharacter and control byte of a regular expression
    // appears in the query.
    const std::string every_ascii = [] {
        std::string s;
        for (int c = 1; c < 128; ++c) s += static_cast<char>(c);
        return s;
    }();
    const std::string text = "#" + every_ascii + "#";
    SearchResult result = find(text, whole(text), every_ascii, "", Syntax::Literal, LetterCase::Ignored);
    // Between the two # the 127-byte query must match once at 1..128 and nowhere else, even with
    // case ignored.
    EXPECT_EQ(spans(result), (std::vector<Span>{{1, 1 + every_ascii.size()}}));
}

// The byte scan of case-sensitive literal search against a naive search, on texts where
// candidates crowd together and needles straddle every block boundary.
TEST(Find, LiteralScanAgreesWithNaiveSearch) {
    const unsigned seed = 7;
    std::mt19937 random(seed);
    const std::vector<std::string> alphabet = {"a", "b", "ä", "\n"};
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        std::string text;
        for (int i = std::uniform_int_distribution<int>(0, 70)(random); i > 0; --i)
            text += alphabet[random() % (round % 2 ? 2 : alphabet.size())];
        std::string needle;
        // Needles use only a and b, up to 20 long when the round is a multiple of 3 and up to 3
        // otherwise.
        for (int i = std::uniform_int_distribution<int>(1, round % 3 ? 3 : 20)(random); i > 0; --i)
            needle += alphabet[random() % 2];
        // The scope starts at a random offset, moved forward past continuation bytes onto a
        // character start, since find requires boundaries.
        std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;

        std::vector<Span> expected;
        // Each search resumes after the previous needle, giving non-overlapping matches from the
        // scope start, the same rule as the "aaaa" case.
        for (std::size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + needle.size()))
            expected.push_back({at, at + needle.size()});
        EXPECT_EQ(spans(find(text, {from, text.size()}, needle, "", Syntax::Literal, LetterCase::Sensitive)), expected)
            << "text \"" << text << "\", needle \"" << needle << "\"";
    }
}

// The dialog passes UTF-8 only, but the command line passes whatever bytes it gets: a
// query that is no UTF-8 could match inside a character, a replacement would put broken
// UTF-8 into the document.
TEST(Find, QueryOrReplacementNotUtf8IsRefused) {
    const std::string QUERY = "Der Suchtext ist kein gültiges UTF-8.";
    const std::string REPLACEMENT = "Der Ersatztext ist kein gültiges UTF-8.";
    struct Case {
        const char* name;
        std::string query;
        std::string replacement;
        Syntax syntax;
        LetterCase letter_case;
        std::string message;
    };
    // Each case breaks UTF-8 in only one of the query and the replacement, and the two messages
    // tell which.
    const std::vector<Case> cases = {
        {"continuation byte as literal query", "\xA4", "", Syntax::Literal, LetterCase::Sensitive, QUERY},
        {"cut character as caseless query", "\xC3", "x", Syntax::Literal, LetterCase::Ignored, QUERY},
        {"surrogate in a pattern", "a\xED\xA0\x80", "", Syntax::RegularExpression, LetterCase::Sensitive,
         QUERY},
        {"stray byte in a literal replacement", "a", "\xFF", Syntax::Literal, LetterCase::Sensitive,
         REPLACEMENT},
        {"overlong form in a template", "(a)", "$1\xC0\xAF", Syntax::RegularExpression, LetterCase::Ignored,
         REPLACEMENT},
    };
    // The text itself is valid, so each failure comes from the query or the replacement.
    const std::string text = "aä";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchResult result = find(text, whole(text), c.query, c.replacement, c.syntax, c.letter_case);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

// Inputs the fuzzer (fuzz/search_fuzz.cpp) found, kept as they were minimised: one byte
// of options (bit 0 regular expression, bit 1 ignore case, bit 2 only the middle half of
// the text), then query NUL template NUL text.
TEST(Find, FuzzFindingsStayFixed) {
    struct Case {
        const char* file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"replacement-not-utf8", "Der Ersatztext ist kein gültiges UTF-8."},
        {"query-inside-character", "Der Suchtext ist kein gültiges UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Fixtures are read in binary from the directory named by ORVEK_FIXTURES, so NUL and every
        // other byte arrive unchanged.
        std::ifstream in(std::string(ORVEK_FIXTURES) + "/fuzz/search/" + c.file, std::ios::binary);
        ASSERT_TRUE(in);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(input.empty());
        const unsigned char options = static_cast<unsigned char>(input[0]);
        std::string_view rest = std::string_view(input).substr(1);
        // The query runs to the first NUL and the template to the second; both must be present.
        std::size_t first = rest.find('\0');
        std::size_t second = rest.find('\0', first + 1);
        ASSERT_NE(second, std::string_view::npos);
        std::string_view text = rest.substr(second + 1);
        ByteRange scope = whole(text);
        // The middle half of an 8-byte text is 2..6, with each end moved forward if it falls on a
        // continuation byte.
        if (options & 4) {
            auto boundary = [&](std::size_t at) {
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
                return at;
            };
            scope = {boundary(text.size() / 4), boundary(text.size() * 3 / 4)};
        }
        SearchResult result = find(text, scope, rest.substr(0, first), rest.substr(first + 1, second - first - 1),
                                   options & 1 ? Syntax::RegularExpression : Syntax::Literal,
                                   options & 2 ? LetterCase::Ignored : LetterCase::Sensitive);
        // Both findings must fail with their UTF-8 message and give no matches.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(FindDeathTest, ScopeOffCharacterBoundaryStops) {
    // "ä" is two bytes, so 1..2 starts inside it; 0..3 ends past "ab"; 2..1 starts after its end.
    // Each call must abort with the given text.
    EXPECT_DEATH(find("ä", {1, 2}, "x", "", Syntax::Literal, LetterCase::Sensitive), "Zeichengrenzen");
    EXPECT_DEATH(find("ab", {0, 3}, "x", "", Syntax::Literal, LetterCase::Sensitive), "Zeichengrenzen");
    EXPECT_DEATH(find("ab", {2, 1}, "x", "", Syntax::Literal, LetterCase::Sensitive), "Zeichengrenzen");
}

}  // namespace
}  // namespace orvek::search
