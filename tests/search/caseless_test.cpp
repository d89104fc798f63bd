// Literal search with letter case ignored: the ASCII scan must find exactly what the
// regular-expression engine finds for the escaped query with its Unicode case folding.
#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/unicode.h"
#include "match_spans.h"

namespace orvek::search {
namespace {

using testing::Span;
using testing::spans;
using testing::whole;

// The literal search with letter case ignored, as the dialog runs it.
SearchResult caseless(std::string_view text, ByteRange scope, std::string_view query,
                      std::string_view replacement = "R") {
    return find(text, scope, query, replacement, Syntax::Literal, LetterCase::Ignored);
}

// The same query through the regular-expression engine's own caseless matching.
SearchResult engine_caseless(std::string_view text, ByteRange scope, std::string_view query) {
    return find(text, scope, escape_pattern(query), "R", Syntax::RegularExpression, LetterCase::Ignored);
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every ASCII character searched in a text of every Unicode scalar value: the engine's
// non-ASCII partners of ASCII characters are exactly the Kelvin sign for k and K and the
// long s for s and S, and the scan finds the same characters as the engine.
TEST(CaselessLiteral, AsciiCharactersAgainstEveryCodePoint) {
    std::string all;
    std::vector<std::size_t> offsets;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        offsets.push_back(all.size());
        all += utf8(c);
    }
    std::map<char, std::set<std::uint32_t>> partners;
    for (int a = 0; a < 0x80; ++a) {
        const std::string query(1, static_cast<char>(a));
        SCOPED_TRACE("ASCII " + std::to_string(a));
        std::vector<Span> expected = spans(engine_caseless(all, whole(all), query));
        ASSERT_EQ(spans(caseless(all, whole(all), query)), expected);
        for (const Span& s : expected) {
            auto at = std::lower_bound(offsets.begin(), offsets.end(), s.start);
            ASSERT_TRUE(at != offsets.end() && *at == s.start);
            auto code_point = static_cast<std::uint32_t>(at - offsets.begin());
            if (code_point >= 0xD800) code_point += 0x800;
            if (code_point >= 0x80) partners[static_cast<char>(a)].insert(code_point);
        }
    }
    const std::map<char, std::set<std::uint32_t>> pinned = {
        {'K', {0x212A}}, {'S', {0x017F}}, {'k', {0x212A}}, {'s', {0x017F}}};
    EXPECT_EQ(partners, pinned);
}

struct CaselessCase {
    const char* name;
    std::string text;
    std::string query;
    std::vector<Span> expected;
};

TEST(CaselessLiteral, Cases) {
    const std::vector<CaselessCase> cases = {
        {"ASCII case variants", "Und UND und uNd unt", "und", {{0, 3}, {4, 7}, {8, 11}, {12, 15}}},
        {"upper-case query", "und", "UND", {{0, 3}}},
        {"matches do not overlap", "aAaAa", "aa", {{0, 2}, {2, 4}}},
        {"at sign is not a case of the backquote", "a@b a`b A@B", "a@b", {{0, 3}, {8, 11}}},
        {"brackets are not cases of braces", "x{ X[ x[", "x[", {{3, 5}, {6, 8}}},
        {"digits and controls match only themselves", "1\x11 1\x01", "1\x01", {{3, 5}}},
        {"NUL in query and text", std::string("a\0b A\0B a b", 11), std::string("a\0b", 3), {{0, 3}, {4, 7}}},
        {"pattern syntax is literal", "A.B axb a.b", "a.b", {{0, 3}, {8, 11}}},
        {"Kelvin sign matches k", "\u212Aelvin kelvin KELVIN", "kelvin", {{0, 8}, {9, 15}, {16, 22}}},
        {"Kelvin sign as last character", "DAN\u212A dank", "dank", {{0, 6}, {7, 11}}},
        {"Kelvin sign in the middle", "ba\u212Aen", "BAKEN", {{0, 7}}},
        {"long s matches s", "Ma\u017Fs MASS mass", "mass", {{0, 5}, {6, 10}, {11, 15}}},
        {"long s matches upper-case S", "\u017F", "S", {{0, 2}}},
        {"k and s together", "\u212A\u017F ks KS", "ks", {{0, 5}, {6, 8}, {9, 11}}},
        {"partner characters alone", "\u212A\u212A\u017F", "kks", {{0, 8}}},
        {"neighbours of the Kelvin sign do not match", "\u2129 \u212B \u20AC \u01FF", "k", {}},
        {"K query does not match long s", "\u017F", "k", {}},
        {"other letters have no partners", "\u0130\u0131\u00E5\u212B\u1E9E", "i", {}},
        {"sharp s is not ss", "Stra\u00DFe STRASSE", "strasse", {{8, 15}}},
        {"query longer than text", "ab", "abc", {}},
        {"text shorter than a block", "xyzXYZ", "yzx", {{1, 4}}},
        {"non-ASCII query around an ASCII run", "Zwetschgenröster ZWETSCHGENRÖSTER zwetschgenroster",
         "zwetschgenRÖSTER", {{0, 17}, {18, 35}}},
        {"Kelvin sign before the run", "KÄSEbrot käsebrot", "kÄSEBROT", {{0, 11}, {12, 21}}},
        {"run at the very start and end", "über ÜBER", "über", {{0, 5}, {6, 11}}},
        {"long run, wide characters before it", "Σσςabc σσσABC", "σσσabc",
         {{0, 9}, {10, 19}}},
        {"overlapping candidates", "äaaaäaaa", "Äaaa", {{0, 5}, {5, 10}}},
    };
    for (const CaselessCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(caseless(c.text, whole(c.text), c.query)), c.expected);
        EXPECT_EQ(spans(engine_caseless(c.text, whole(c.text), c.query)), c.expected);
    }
}

TEST(CaselessLiteral, ReplacementIsInsertedAsTyped) {
    SearchResult result = caseless("Ab ab", {0, 5}, "AB", "$0 ${1} $$");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2u);
    for (const Match& m : *result) EXPECT_EQ(m.replacement, "$0 ${1} $$");
}

// A match placed at every offset of a longer text, for several query lengths: the scan's
// blocks of sixteen bytes and its tail must find it, and a scope that ends or starts one
// byte inside it must not.
TEST(CaselessLiteral, EveryOffsetAndScopeEdge) {
    for (std::string query : {"q", "Qz", "qUz", "q[z~x", "quietly spoken words", "k", "sk", "ask", "Kisses"}) {
        for (std::size_t total : {std::size_t{7}, std::size_t{16}, std::size_t{17}, std::size_t{48}}) {
            if (query.size() > total) continue;
            for (std::size_t offset = 0; offset + query.size() <= total; ++offset) {
                std::string text(total, '.');
                for (std::size_t i = 0; i < query.size(); ++i) {
                    char c = query[i];
                    if (i % 2 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    text[offset + i] = c;
                }
                const std::size_t end = offset + query.size();
                SCOPED_TRACE(query + " in " + text);
                EXPECT_EQ(spans(caseless(text, whole(text), query)), (std::vector<Span>{{offset, end}}));
                EXPECT_EQ(spans(caseless(text, {offset, end}, query)), (std::vector<Span>{{offset, end}}));
                EXPECT_TRUE(spans(caseless(text, {offset, end - 1}, query)).empty());
                EXPECT_TRUE(spans(caseless(text, {offset + 1, total}, query)).empty());
            }
        }
    }
}

TEST(CaselessLiteral, PartnerCutByScopeEnd) {
    const std::string text = "ma\u017F\u212A";  // m a ſ K
    EXPECT_EQ(spans(caseless(text, {0, 4}, "mas")), (std::vector<Span>{{0, 4}}));
    EXPECT_EQ(spans(caseless(text, {0, 7}, "mask")), (std::vector<Span>{{0, 7}}));
    EXPECT_EQ(spans(caseless(text, {4, 7}, "k")), (std::vector<Span>{{4, 7}}));
    EXPECT_TRUE(spans(caseless(text, {0, 2}, "mas")).empty());
}

// Random texts mixing ASCII with the partner characters, their neighbours and other
// letters that fold, with case variants of the query planted in them: the scans and the
// engine agree on every query and scope. Queries are ASCII, or hold characters outside
// ASCII around a run of at least three characters that only match ASCII.
TEST(CaselessLiteral, AgreesWithTheEngineOnRandomTexts) {
    const std::uint32_t seed = 20240917;
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {
        "a", "A", "k", "K", "s", "S", "x", "X", "@", "`", "[", "{", " ", "\n", "e", "E",
        "\u212A", "\u017F", "\u2129", "\u212B", "\u00E4", "\u00C4", "\u00DF", "\u1E9E", "\u20AC",
        "\u0130", "\u0131", "\u03A3", "\u03C3", "\u03C2", "\u01C5", "\u0138"};
    const std::string query_bytes = "aAkKsSxXeE@`[{ \n";
    const std::string run_bytes = "aAxXeE@`[{ ";
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // A text spelling that the query matches: ASCII letters in either case, k and s
    // sometimes as their partners, the few other letters in one of their cases.
    auto variant = [&](const std::string& query) {
        const std::map<std::string, std::vector<std::string>> cases = {
            {"k", {"k", "K", "\u212A"}}, {"K", {"k", "K", "\u212A"}}, {"s", {"s", "S", "\u017F"}},
            {"S", {"s", "S", "\u017F"}}, {"\u00E4", {"\u00E4", "\u00C4"}}, {"\u00C4", {"\u00E4", "\u00C4"}},
            {"\u03A3", {"\u03A3", "\u03C3", "\u03C2"}}, {"\u03C3", {"\u03A3", "\u03C3", "\u03C2"}},
            {"\u00DF", {"\u00DF", "\u1E9E"}}, {"\u1E9E", {"\u00DF", "\u1E9E"}}};
        std::string out;
        for (std::size_t i = 0; i < query.size();) {
            std::size_t length = 1;
            while (i + length < query.size() && !unicode::is_char_start(static_cast<unsigned char>(query[i + length])))
                ++length;
            std::string c = query.substr(i, length);
            i += length;
            if (auto found = cases.find(c); found != cases.end()) {
                out += found->second[pick(found->second.size())];
            } else if (c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])) != 0 && pick(2) == 0) {
                out += static_cast<char>(c[0] ^ 0x20);
            } else {
                out += c;
            }
        }
        return out;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string query;
        if (round % 2 == 0) {
            const std::size_t query_length = 1 + pick(4);
            for (std::size_t i = 0; i < query_length; ++i) query += query_bytes[pick(query_bytes.size())];
        } else {
            for (std::size_t i = pick(3); i > 0; --i) query += pieces[pick(pieces.size())];
            for (std::size_t i = 3 + pick(3); i > 0; --i) query += run_bytes[pick(run_bytes.size())];
            for (std::size_t i = pick(3); i > 0; --i) query += pieces[pick(pieces.size())];
        }
        std::vector<std::string> parts;
        for (std::size_t i = pick(120); i > 0; --i) parts.push_back(pieces[pick(pieces.size())]);
        for (std::size_t i = pick(4); i > 0; --i) {
            parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(pick(parts.size() + 1)), variant(query));
        }
        std::string text;
        std::vector<std::size_t> boundaries = {0};
        for (const std::string& part : parts) {
            text += part;
            boundaries.push_back(text.size());
        }
        std::size_t a = boundaries[pick(boundaries.size())];
        std::size_t b = boundaries[pick(boundaries.size())];
        if (round % 3 == 0) {
            a = 0;
            b = text.size();
        }
        const ByteRange scope{std::min(a, b), std::max(a, b)};
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " query \"" + query +
                     "\" scope " + std::to_string(scope.start) + ".." + std::to_string(scope.end) + " text \"" +
                     text + "\"");
        ASSERT_EQ(spans(caseless(text, scope, query)), spans(engine_caseless(text, scope, query)));
    }
}

}  // namespace
}  // namespace orvek::search
