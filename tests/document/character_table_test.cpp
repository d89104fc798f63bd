/*
 * Checks the built-in character table and the labels made for it. The table has five groups
 * holding twelve categories in a fixed order, and the flat category list must be those same
 * objects. Each category's exact code points are written out by hand and compared with the table,
 * with spot checks on positions and repeated entries. character_label puts a dotted circle before
 * combining marks so they show on a button, and leaves every other character alone. The helpers
 * code_points and span turn UTF-8 text and inclusive ranges into code-point strings, so categories
 * are compared as whole sequences.
 */
#include "document/character_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/unicode.h"

namespace orvek {
namespace {

// Relies on unicode::decode moving b past each character it reads; otherwise the loop would never
// end.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t b = 0; b < text.size();) out.push_back(unicode::decode(text, b));
    return out;
}

// A run of consecutive code points, first to last inclusive.
std::u32string span(char32_t first, char32_t last) {
    // When first is greater than last, the result is empty.
    std::u32string out;
    for (char32_t c = first; c <= last; ++c) out.push_back(c);
    return out;
}

// Titles are checked in order, both for the groups and for the categories inside each group.
TEST(CharacterTable, GroupsAndCategoryTitlesInOrder) {
    struct Expected {
        std::string_view group;
        std::vector<std::string_view> categories;
    } expected[] = {
        {"Phonetik",
         {"Lautzeichen", "Diakritika und Suprasegmentalia (mit Spatium)",
          "Diakritika und Suprasegmentalia (ohne Spatium)"}},
        {"Mathe/Logik", {"Logik", "Mengentheorie", "Arithmetik", "Andere"}},
        {"Klammern/Pfeile", {"Pfeile", "Klammern"}},
        {"Kombi", {"Kombinierende Zeichen"}},
        {"Griechisch", {"Kleinbuchstaben", "Großbuchstaben und Varianten"}},
    };
    auto groups = character_groups();
    ASSERT_EQ(groups.size(), 5u);
    std::size_t flat = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(groups[g].title);
        EXPECT_EQ(groups[g].title, expected[g].group);
        ASSERT_EQ(groups[g].categories.size(), expected[g].categories.size());
        for (std::size_t c = 0; c < groups[g].categories.size(); ++c) {
            EXPECT_EQ(groups[g].categories[c].title, expected[g].categories[c]);
            // The flat list is the groups' categories one after another.
            EXPECT_EQ(&character_categories()[flat++], &groups[g].categories[c]);
        }
    }
    // Three, four, two, one and two categories make the twelve of the flat list.
    EXPECT_EQ(flat, 12u);
}

TEST(CharacterTable, CategoriesHoldTheirCharactersExactly) {
    // The code point column of the table, written out independently of the source.
    std::u32string expected[12] = {
        // Lautzeichen
        U"\u0251\u0250\u0252\u00E6\u0253\u0299\u03B2\u0254\u0255\u00E7\u0257\u0256\u00F0\u02A4\u0259\u0258" +
            span(0x025A, 0x025F) +
            U"\u0284\u0261\u0260\u0262\u029B\u0266\u0267\u0127\u0265\u029C\u0268\u026A\u029D\u026D\u026C"
            U"\u026B\u026E\u1D53\u029F\u0271\u026F\u0270\u014B\u0273\u0272\u0274\u00F8\u0275\u0278\u03B8"
            U"\u0153\u0276\u0298\u0279\u027A\u027E\u027B\u0280\u0281\u027D\u0282\u0283\u0288\u02A7" +
            span(0x0289, 0x028B) +
            U"\u0071\u028C\u0263\u0264\u028D\u03C7\u028E\u028F\u0291\u0290\u0292\u0294\u02A1\u0295\u02A2" +
            span(0x01C0, 0x01C3),
        // Diakritika und Suprasegmentalia (mit Spatium)
        U"\u02C8\u02CC\u02D0\u02D1\u02BC\u02B4" + span(0x02B0, 0x02B2) + U"\u02B7\u02E0\u02E4\u02DE",
        // Diakritika und Suprasegmentalia (ohne Spatium)
        U"\u0325\u030A\u0324\u032A\u032C\u0330\u033A\u033C\u033B\u031A\u0339\u0303\u031C\u031F\u0320\u0308"
        U"\u0334\u026B\u033D\u031D\u0329\u031E\u032F\u0318\u0319\u0306\u030B\u0301\u0304\u0300\u030F\u035C"
        U"\u0361",
        // Logik
        U"\u2227\u2228\u2192\u2194\u21D2\u21D4\u00AC\u2200\u2203\u2204\u25A1\u25C7\u03BB\u03B9\u2234\u2261"
        U"\u005B\u005D\u27E6\u27E7\u301A\u301B\u27E8\u27E9\u21AF\u2245\u2246" +
            span(0x22A2, 0x22A8) + U"\u2261",
        // Mengentheorie
        U"\u2205\u22C2\u22C3\u220B\u2208\u2209\u23B4\u23B5" + span(0x23DC, 0x23DF) +
            U"\u2283\u2287\u2282\u2286\u2284\u2229\u222A\u2118\u007B\u007D",
        // Arithmetik
        U"\u003C\u2264\u003E\u2265\u223C\u2248\u2245\u2260\u2249\u2212\u0394\u00B1\u002B\u220F\u2211\u2295"
        U"\u2297\u229E\u2A01\u2A02\u22C5\u00D7\u2217\u00F7\u221A\u221E\u2115\u2124\u211A\u211D\u2102",
        // Andere
        U"\u2070\u00B9\u00B2\u00B3" + span(0x2074, 0x2079) + span(0x2080, 0x2089) + span(0x00BC, 0x00BE) +
            U"\u221D\u2295\u2297\u2115\u2124\u2102\u211A\u211C\u2111",
        // Pfeile
        span(0x2190, 0x2199) + U"\u219C\u219D" + span(0x21B5, 0x21B7) + span(0x21D0, 0x21D4) +
            span(0x21E0, 0x21E3) + span(0x21E6, 0x21E9) + U"\u21F6\u21F7\u226A\u226B\u25B2\u25B3\u25B6\u25B7"
            U"\u25BC\u25BD\u25C0\u25C1" + span(0x261C, 0x261E) + U"\u290C\u290D\u261F\u293A\u219C" +
            span(0x293B, 0x293D) + U"\u20D5" + span(0x27F5, 0x27FA) +
            U"\u27FC\u27FF\u219C\u219D\u03FF\u219D\u21DC\u21DD\u27FF\u2B33\u21F7\u21F8" + span(0x21D6, 0x21D9),
        // Klammern
        U"\u005B\u005D\u27E6\u27E7\u301A\u301B\u2329\u232A\u27E8\u27E9\u300A\u300B\u007B\u007D\u00AB\u00BB"
        U"\u00A6",
        // Kombinierende Zeichen
        span(0x20D0, 0x20F0),
        // Kleinbuchstaben
        span(0x03B1, 0x03C9),
        // Großbuchstaben und Varianten
        span(0x0391, 0x03A1) + span(0x03A3, 0x03B0) + U"\u03D1\u03D2\u03D6",
    };
    // Each count is checked against both the table and the hand-written expectation, so a mistake
    // in the test itself is reported apart from a change in the table.
    const std::size_t counts[12] = {88, 13, 33, 35, 22, 31, 32, 74, 17, 33, 25, 34};
    auto categories = character_categories();
    ASSERT_EQ(categories.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(categories[i].title);
        std::u32string actual = code_points(categories[i].characters);
        EXPECT_EQ(actual.size(), counts[i]);
        EXPECT_EQ(expected[i].size(), counts[i]) << "expectation miscounted";
        // The sequences are compared whole, so order and repeated entries matter as much as
        // membership.
        EXPECT_TRUE(actual == expected[i]);
        // Each category's characters must also be valid UTF-8 as stored.
        EXPECT_TRUE(unicode::is_valid_utf8(categories[i].characters));
    }
}

TEST(CharacterTable, SpotChecksOfPositionsAndRepeats) {
    auto categories = character_categories();
    std::u32string lautzeichen = code_points(categories[0].characters);
    // A plain Latin q sits among the phonetic symbols, at index 69.
    EXPECT_EQ(lautzeichen[69], U'q');
    EXPECT_EQ(lautzeichen.front(), U'\u0251');
    EXPECT_EQ(lautzeichen.back(), U'\u01C3');

    // In the combining diacritics only the eighteenth entry is a letter.
    std::u32string ohne = code_points(categories[2].characters);
    for (std::size_t i = 0; i < ohne.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 17, the eighteenth entry, is the one entry in this category that is not a
        // combining mark.
        EXPECT_EQ(unicode::is_combining_mark(ohne[i]), i != 17);
    }
    EXPECT_EQ(ohne[17], U'\u026B');

    // Among the arrows only the fifty-second entry is a combining mark.
    std::u32string pfeile = code_points(categories[7].characters);
    for (std::size_t i = 0; i < pfeile.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 51 is the only combining mark among the arrows, so it is the only arrow whose
        // label gets a circle.
        EXPECT_EQ(unicode::is_combining_mark(pfeile[i]), i == 51);
    }
    // Repeats are kept in the table rather than removed: both of these arrows appear three times.
    EXPECT_EQ(std::count(pfeile.begin(), pfeile.end(), U'\u219C'), 3);
    EXPECT_EQ(std::count(pfeile.begin(), pfeile.end(), U'\u219D'), 3);

    std::u32string logik = code_points(categories[3].characters);
    // The same character appears twice in Logik, at positions 15 and 34.
    EXPECT_EQ(logik[15], U'\u2261');
    EXPECT_EQ(logik[34], U'\u2261');

    std::u32string klein = code_points(categories[10].characters);
    EXPECT_EQ(klein[17], U'\u03C2') << "final sigma sits between rho and sigma";
    std::u32string gross = code_points(categories[11].characters);
    EXPECT_EQ(std::count(gross.begin(), gross.end(), U'\u03A2'), 0) << "the unassigned U+03A2 is left out";
}

// The cases sit on both sides of the edges of two combining ranges. Code points from 0x0300 to
// 0x036F and from 0x20D0 to 0x20FF get U+25CC placed before them. Their neighbours just outside
// those ranges, and ordinary letters, come back alone.
TEST(CharacterLabel, CombiningMarksSitOnADottedCircle) {
    struct Case {
        char32_t c;
        std::string label;
    } cases[] = {
        {0x0301, "\u25CC\u0301"}, {0x0300, "\u25CC\u0300"}, {0x036F, "\u25CC\u036F"},
        {0x20D0, "\u25CC\u20D0"}, {0x20F0, "\u25CC\u20F0"}, {0x20FF, "\u25CC\u20FF"},
        {0x026B, "\u026B"},       {0x02B0, "\u02B0"},       {0x02FF, "\u02FF"},
        {0x0370, "\u0370"},       {0x20CF, "\u20CF"},       {0x2100, "\u2100"},
        {U'q', "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(character_label(c.c), c.label);
    }
}

// For every entry of every category, the label must be the character alone, or U+25CC followed by
// it exactly when unicode::is_combining_mark says it is a mark.
TEST(CharacterLabel, EveryCombiningEntryOfTheTableGetsAVisibleLabel) {
    for (const CharacterCategory& category : character_categories()) {
        std::u32string chars = code_points(category.characters);
        for (char32_t c : chars) {
            SCOPED_TRACE(static_cast<unsigned>(c));
            std::string label = character_label(c);
            if (unicode::is_combining_mark(c)) {
                EXPECT_EQ(code_points(label), (std::u32string{U'\u25CC', c}));
            } else {
                EXPECT_EQ(code_points(label), std::u32string(1, c));
            }
        }
    }
}

}  // namespace
}  // namespace orvek
