/*
 * Tests the document transforms. `format` toggles one style flag over a range, or over the
 * blank-delimited word at an empty cursor. `change_case` maps letters while the styles follow the
 * character each result came from. `remove_invisible` drops characters together with their styles,
 * and `with_replacements` builds a new document from sorted, non-overlapping byte-range matches.
 * `replace_in_place` applies the same matches to the document itself and returns a change that
 * `apply` uses to restore the old one, and `word_or_selection` picks the range a command acts on.
 * Table cases are joined by random rounds checked against naive character-by-character models or
 * against a whole copy.
 */
#include "document/transform.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "document/change.h"
#include "document/unicode.h"

namespace orvek {
namespace {

// Like the shared helper, but style 0 by default and local to this file.
Document make(std::string_view text, Style style = 0) {
    Document doc;
    push(doc, text, style);
    return doc;
}

// A document whose characters carry the given styles one by one (line feeds included,
// as given: the caller keeps them 0).
Document styled(std::string_view text, std::vector<Style> styles) {
    // Styles are stored exactly as given, with no push, so tests can give states that `push` would
    // not produce.
    Document doc{std::string(text), std::move(styles)};
    // Each character must have exactly one style; a wrong fixture fails here instead of inside the
    // code under test.
    EXPECT_EQ(doc.styles.size(), unicode::count_chars(doc.text)) << "fixture breaks the invariant";
    return doc;
}

// ---- format ----------------------------------------------------------------------

TEST(Format, SetsOverAMixedRangeThenClearsOnTheSecondCall) {
    // The range mixes styles: only 'c' is bold, and the space counts as well.
    Document doc = styled("ab cd", {0, 0, 0, BOLD, 0});
    // Not every character has the flag, so the call sets it on all five.
    EXPECT_TRUE(format(doc, 0, 5, BOLD));
    EXPECT_EQ(doc.styles, (std::vector<Style>{BOLD, BOLD, BOLD, BOLD, BOLD}));
    // Now all five have the flag, so the same call clears it.
    EXPECT_TRUE(format(doc, 0, 5, BOLD));
    EXPECT_EQ(doc.styles, (std::vector<Style>{0, 0, 0, 0, 0}));
}

TEST(Format, EmptyRangeUsesTheBlankDelimitedWordAtTheCursor) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cursor;
        bool changed;
        std::vector<Style> styles;
    } cases[] = {
        {"inside the first word", "ab cd", 1, true, {BOLD, BOLD, 0, 0, 0}},
        {"at the start of a word", "ab cd", 3, true, {0, 0, 0, BOLD, BOLD}},
        {"on the space", "ab cd", 2, false, {0, 0, 0, 0, 0}},
        {"at the end", "ab cd", 5, false, {0, 0, 0, 0, 0}},
        {"beyond the end", "ab cd", 99, false, {0, 0, 0, 0, 0}},
        {"punctuation belongs to the word", "x (a-b). y", 4, true, {0, 0, BOLD, BOLD, BOLD, BOLD, BOLD, BOLD, 0, 0}},
        {"no-break space delimits", "a\u00A0b", 2, true, {0, 0, BOLD}},
        {"ideographic space delimits", "\u00E4\u3000\u00F6\u00FC", 3, true, {0, 0, BOLD, BOLD}},
        {"line feed delimits", "ab\ncd", 4, true, {0, 0, 0, BOLD, BOLD}},
        {"empty document", "", 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make(c.text);
        EXPECT_EQ(format(doc, c.cursor, c.cursor, BOLD), c.changed);
        EXPECT_EQ(doc.styles, c.styles);
        EXPECT_EQ(doc.text, c.text);
    }
}

TEST(Format, LineFeedsNeitherCountNorChange) {
    Document only_breaks = make("a\n\nb");
    // Characters 1 and 2 are both line feeds, so the call does nothing and reports false.
    EXPECT_FALSE(format(only_breaks, 1, 3, ITALIC));
    EXPECT_EQ(only_breaks.styles, (std::vector<Style>{0, 0, 0, 0}));

    // A line feed and one letter: only the letter changes, and the line feed (which
    // never has the flag) does not keep the range in set mode on the second call.
    Document doc = make("a\nb");
    // Only 'b' counts, and it lacks ITALIC, so the flag is set on it.
    EXPECT_TRUE(format(doc, 1, 3, ITALIC));
    EXPECT_EQ(doc.styles, (std::vector<Style>{0, 0, ITALIC}));
    // 'b' now has ITALIC, so the range clears; the line feed without the flag does not force set
    // mode.
    EXPECT_TRUE(format(doc, 1, 3, ITALIC));
    EXPECT_EQ(doc.styles, (std::vector<Style>{0, 0, 0}));
}

TEST(Format, ClampsTheRangeToTheDocument) {
    Document doc = make("abc");
    // The end 50 clamps to 3, so characters 1 and 2 get UNDERLINE.
    EXPECT_TRUE(format(doc, 1, 50, UNDERLINE));
    EXPECT_EQ(doc.styles, (std::vector<Style>{0, UNDERLINE, UNDERLINE}));
    // A start beyond the end becomes an empty range at the end: nothing to do.
    EXPECT_FALSE(format(doc, 9, 5, UNDERLINE));
}

TEST(Format, SuperscriptAndSubscriptExcludeEachOtherOnlyWhenSetting) {
    Document doc = styled("xy", {SUPERSCRIPT | BOLD, SUBSCRIPT});
    // Setting SUBSCRIPT on the first character drops its SUPERSCRIPT and keeps BOLD.
    EXPECT_TRUE(format(doc, 0, 1, SUBSCRIPT));
    EXPECT_EQ(doc.styles[0], SUBSCRIPT | BOLD);

    // Set mode over a subscript range removes the subscript for good.
    doc = styled("xy", {SUBSCRIPT, SUBSCRIPT});
    // Neither character has SUPERSCRIPT, so the flag is set and SUBSCRIPT is removed.
    EXPECT_TRUE(format(doc, 0, 2, SUPERSCRIPT));
    EXPECT_EQ(doc.styles, (std::vector<Style>{SUPERSCRIPT, SUPERSCRIPT}));
    // Both have SUPERSCRIPT, so the second call clears it, and SUBSCRIPT stays gone.
    EXPECT_TRUE(format(doc, 0, 2, SUPERSCRIPT));
    EXPECT_EQ(doc.styles, (std::vector<Style>{0, 0}));

    // Clearing one leaves the other untouched (values that push stores as given).
    doc = styled("x", {SUPERSCRIPT | SUBSCRIPT});
    // Clear mode removes only the named flag, here leaving SUPERSCRIPT.
    EXPECT_TRUE(format(doc, 0, 1, SUBSCRIPT));
    EXPECT_EQ(doc.styles[0], SUPERSCRIPT);
}

TEST(Format, KeepsOtherFlagsAndWorksAcrossMultiByteCharacters) {
    Document doc = styled("\u00E4\u20AC\U0001D538z", {ITALIC, 0, SMALL_CAPS, 0});
    // The range covers the first three characters, 2 + 3 + 4 bytes; each keeps its own flags and
    // gains OVERLINE, while 'z' at index 3 stays 0.
    EXPECT_TRUE(format(doc, 0, 3, OVERLINE));
    EXPECT_EQ(doc.styles, (std::vector<Style>{ITALIC | OVERLINE, OVERLINE, SMALL_CAPS | OVERLINE, 0}));
    // Cursor on the four-byte character: the whole blank-delimited word.
    EXPECT_TRUE(format(doc, 2, 2, STRIKETHROUGH));
    EXPECT_EQ(doc.styles, (std::vector<Style>{ITALIC | OVERLINE | STRIKETHROUGH, OVERLINE | STRIKETHROUGH,
                                              SMALL_CAPS | OVERLINE | STRIKETHROUGH, STRIKETHROUGH}));
}

// The naive form of the same rules, one character at a time, for random ranges of
// random documents with line feeds and multi-byte characters.
TEST(Format, AgreesWithANaiveModel) {
    const char* pieces[] = {"a", "\n", "\u00E9", "\u20AC", "\U0001F600", " ", "\n\n"};
    const Style flags[] = {BOLD, SUPERSCRIPT, SUBSCRIPT, SMALL_CAPS};
    std::uint32_t seed = 77;
    std::mt19937 rng(seed);
    for (int round = 0; round < 3000; ++round) {
        Document doc;
        // Random pieces with random styles from 0 to 31; `push` still gives each line feed 0.
        for (std::size_t i = rng() % 40; i > 0; --i) push(doc, pieces[rng() % 7], static_cast<Style>(rng() % 32));
        std::size_t n = doc.char_count();
        // The start can reach n + 1, so ranges beyond the end are drawn too.
        std::size_t start = rng() % (n + 2);
        std::size_t end = start + rng() % 12;
        Style flag = flags[rng() % 4];
        Document expected = doc;
        std::vector<bool> line_feed;
        // One entry per character, telling whether that character is a line feed.
        for (std::size_t b = 0; b < doc.text.size();) line_feed.push_back(unicode::decode(doc.text, b) == U'\n');
        // The model clamps both ends to the character count, as `format` does.
        std::size_t first = std::min(start, n), last = std::min(end, n);
        if (first >= last) continue;  // the word path, covered by the tables above
        bool set = false, any = false;
        for (std::size_t i = first; i < last; ++i) {
            if (line_feed[i]) continue;
            any = true;
            // Set mode holds when any character other than a line feed lacks the flag; `any`
            // records whether the range holds such a character at all.
            set = set || !(doc.styles[i] & flag);
        }
        // Only SUPERSCRIPT and SUBSCRIPT have a partner to drop, and only when setting.
        Style other = flag == SUPERSCRIPT ? SUBSCRIPT : flag == SUBSCRIPT ? SUPERSCRIPT : Style{0};
        for (std::size_t i = first; i < last && any; ++i) {
            if (line_feed[i]) continue;
            Style& style = expected.styles[i];
            style = set ? static_cast<Style>((style | flag) & ~other) : static_cast<Style>(style & ~flag);
        }
        // `format` must report a change exactly when the range holds a character other than a line
        // feed.
        EXPECT_EQ(format(doc, start, end, flag), any) << "seed " << seed << " round " << round;
        ASSERT_EQ(doc, expected) << "seed " << seed << " round " << round;
    }
}

// ---- change_case -----------------------------------------------------------------

TEST(ChangeCase, FullMappingsRepeatTheStyleOfTheCharacterTheyCameFrom) {
    struct Case {
        const char* name;
        Document doc;
        std::size_t start, end;
        LetterCase letter_case;
        Document expected;
    } cases[] = {
        {"sharp s grows", make("Ma\u00DF", BOLD), 0, 3, LetterCase::Upper, make("MASS", BOLD)},
        {"each style repeats for its own character", styled("a\u00DFb", {BOLD, ITALIC, UNDERLINE}), 0, 3,
         LetterCase::Upper, styled("ASSB", {BOLD, ITALIC, ITALIC, UNDERLINE})},
        {"dotted capital I lowers to two characters", styled("\u0130x", {SUBSCRIPT, 0}), 0, 2,
         LetterCase::Lower, styled("i\u0307x", {SUBSCRIPT, SUBSCRIPT, 0})},
        {"one character to three", styled("\u0390", {OVERLINE}), 0, 1, LetterCase::Upper,
         styled("\u0399\u0308\u0301", {OVERLINE, OVERLINE, OVERLINE})},
        {"only the range changes", styled("stra\u00DFe stra\u00DFe", {0, 0, 0, 0, BOLD, 0, 0, 1, 2, 3, 4, 5, 6}),
         7, 13, LetterCase::Upper,
         styled("stra\u00DFe STRASSE", {0, 0, 0, 0, BOLD, 0, 0, 1, 2, 3, 4, 5, 5, 6})},
        {"final sigma at the end of a word", make("\u039F\u0394\u039F\u03A3 \u03A3"), 0, 6, LetterCase::Lower,
         make("\u03BF\u03B4\u03BF\u03C2 \u03C3")},
        {"final sigma looks only inside the range", make("\u039F\u03A3\u039F"), 1, 2, LetterCase::Lower,
         make("\u039F\u03C3\u039F")},
        {"line feeds keep style 0", styled("a\n\u00DF", {BOLD, 0, BOLD}), 0, 3, LetterCase::Upper,
         styled("A\nSS", {BOLD, 0, BOLD, BOLD})},
        {"locale-independent i", make("i"), 0, 1, LetterCase::Upper, make("I")},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(change_case(c.doc, c.start, c.end, c.letter_case));
        EXPECT_EQ(c.doc.text, c.expected.text);
        EXPECT_EQ(c.doc.styles, c.expected.styles);
    }
}

TEST(ChangeCase, ReportsNoChangeWhenNothingMaps) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t start, end;
        LetterCase letter_case;
    } cases[] = {
        {"already upper", "ABC", 0, 3, LetterCase::Upper},
        {"already lower", "abc", 0, 3, LetterCase::Lower},
        {"no letters", "12 -\n", 0, 5, LetterCase::Upper},
        {"empty range", "abc", 1, 1, LetterCase::Upper},
        {"empty document", "", 0, 0, LetterCase::Lower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make(c.text, ITALIC);
        Document before = doc;
        // `change_case` returns false and leaves the document equal when no character maps or the
        // range is empty.
        EXPECT_FALSE(change_case(doc, c.start, c.end, c.letter_case));
        EXPECT_EQ(doc, before);
    }
}

// Every scalar value, upper- and lowercased in one range: the styles must still match
// the characters one to one, and follow the character they came from.
TEST(ChangeCase, KeepsOneStylePerCharacterOverAllOfUnicode) {
    Document doc;
    std::string piece;
    // Every scalar value but the 2048 surrogates: 1,112,063 characters. Styles cycle through c %
    // 251, so neighbouring characters differ.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        piece.clear();
        unicode::append_utf8(piece, c);
        push(doc, piece, static_cast<Style>(c % 251));
    }
    for (LetterCase letter_case : {LetterCase::Upper, LetterCase::Lower}) {
        Document mapped = doc;
        // Mapping all of them must change something, and must still leave one style per character.
        ASSERT_TRUE(change_case(mapped, 0, mapped.char_count(), letter_case));
        ASSERT_EQ(mapped.styles.size(), unicode::count_chars(mapped.text));
        // The oracle: each scalar value mapped alone through ICU's C++ string class,
        // every resulting character carrying the style of the one it came from.
        Document expected;
        for (char32_t c = 1; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            // Each value is mapped alone with the root locale, and `push` gives every resulting
            // character the source's style, or 0 for a line feed.
            icu::UnicodeString one(static_cast<UChar32>(c));
            if (letter_case == LetterCase::Upper) {
                one.toUpper(icu::Locale::getRoot());
            } else {
                one.toLower(icu::Locale::getRoot());
            }
            std::string utf8;
            one.toUTF8String(utf8);
            push(expected, utf8, static_cast<Style>(c % 251));
        }
        ASSERT_EQ(mapped.text, expected.text);
        // Comparing with `==` inside `EXPECT_TRUE` reports a mismatch without printing two vectors
        // of over a million styles.
        EXPECT_TRUE(mapped.styles == expected.styles);
    }
}

// Mappings that change the number of characters, written out by hand: the new
// characters take the style of the one they replace.
TEST(ChangeCase, GrowingMappingsRepeatTheStyle) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Style> styles;
        LetterCase letter_case;
        std::string mapped;
        std::vector<Style> mapped_styles;
    };
    const Case cases[] = {
        {"sharp s", "a\u00DFb", {1, 2, 3}, LetterCase::Upper, "ASSB", {1, 2, 2, 3}},
        {"ligature ffi", "\uFB03x", {5, 6}, LetterCase::Upper, "FFIX", {5, 5, 5, 6}},
        {"n with apostrophe", "\u0149", {7}, LetterCase::Upper, "\u02BCN", {7, 7}},
        {"capital I with dot", "\u0130a", {8, 9}, LetterCase::Lower, "i\u0307a", {8, 8, 9}},
        {"final sigma keeps one", "\u039F\u03A3", {1, 2}, LetterCase::Lower, "\u03BF\u03C2", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = styled(c.text, c.styles);
        ASSERT_TRUE(change_case(doc, 0, doc.char_count(), c.letter_case));
        EXPECT_EQ(doc.text, c.mapped);
        EXPECT_EQ(doc.styles, c.mapped_styles);
    }
}

TEST(ChangeCaseDeathTest, RangeOutOfOrderStopsTheProcess) {
    Document doc = make("abc");
    // An end before the start, or an end past the three characters, aborts with a message that
    // names `change_case`.
    EXPECT_DEATH(change_case(doc, 2, 1, LetterCase::Upper), "change_case");
    EXPECT_DEATH(change_case(doc, 0, 4, LetterCase::Upper), "change_case");
}

// ---- remove_invisible ------------------------------------------------------------

TEST(RemoveInvisible, DropsInvisibleCharactersWithTheirStyles) {
    // Eighteen characters with styles 1 to 18, except the line feed at 17, which has 0. Characters
    // 4, 8 and 10 to 16 are dropped with their styles, which leaves the nine styles below.
    Document doc = styled("a\tb\u200Bc\u0085d\u00ADe\uFEFF\u200E\u200F\x01\x7F\u0080\u009F\nf",
                          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 18});
    EXPECT_TRUE(remove_invisible(doc));
    EXPECT_EQ(doc.text, "a\tbc\u0085de\nf");
    EXPECT_EQ(doc.styles, (std::vector<Style>{1, 2, 3, 5, 6, 7, 9, 0, 18}));
}

TEST(RemoveInvisible, KeepsWhiteSpaceControlsPrivateUseAndUnassigned) {
    Document doc = make("\t\n\v\f\r\u0085\uE000\U000E0080x", BOLD);
    Document before = doc;
    // Nothing is removed, so the call returns false and the document stays equal.
    EXPECT_FALSE(remove_invisible(doc));
    EXPECT_EQ(doc, before);
}

TEST(RemoveInvisibleDeathTest, StylesOutnumberingCharactersStopTheProcess) {
    Document doc{"ab", {0, 0, 0}};
    // Both more styles than characters and fewer abort.
    EXPECT_DEATH(remove_invisible(doc), "one style per character");
    Document short_styles{"ab", {0}};
    EXPECT_DEATH(remove_invisible(short_styles), "one style per character");
}

// ---- with_replacements -----------------------------------------------------------

TEST(WithReplacements, ReplacementTakesOneStyleAndLineFeedsZero) {
    Document doc = styled("axb", {0, BOLD, ITALIC});
    // The match replaces byte 1 to 2, the 'x'.
    Document result = with_replacements(doc, {Match{"y\n", 1, 2}});
    EXPECT_EQ(result.text, "ay\nb");
    // "y" takes BOLD from the replaced 'x'; the line feed takes 0.
    EXPECT_EQ(result.styles, (std::vector<Style>{0, BOLD, 0, ITALIC}));
    EXPECT_EQ(doc, styled("axb", {0, BOLD, ITALIC})) << "the source document stays as it was";
}

TEST(WithReplacements, StyleOfTheNewText) {
    struct Case {
        const char* name;
        Document doc;
        std::vector<Match> matches;
        Document expected;
    } cases[] = {
        {"empty list gives an equal copy", styled("a\u00E9b", {1, 2, 3}), {}, styled("a\u00E9b", {1, 2, 3})},
        {"first replaced character", styled("abc", {1, 2, 3}), {{"XY", 1, 3}}, styled("aXY", {1, 2, 2})},
        {"unchanged text keeps its own styles", styled("abc", {1, 2, 3}), {{"bc", 1, 3}},
         styled("abc", {1, 2, 3})},
        {"insertion takes the next character", styled("abc", {1, 2, 3}), {{"Z", 1, 1}},
         styled("aZbc", {1, 2, 2, 3})},
        {"insertion at the start", styled("abc", {1, 2, 3}), {{"Z", 0, 0}}, styled("Zabc", {1, 1, 2, 3})},
        {"insertion at the very end takes the last", styled("abc", {1, 2, 3}), {{"Z", 3, 3}},
         styled("abcZ", {1, 2, 3, 3})},
        {"empty document gives style 0", Document{}, {{"Z\nZ", 0, 0}}, styled("Z\nZ", {0, 0, 0})},
        {"deletion", styled("abc", {1, 2, 3}), {{"", 0, 2}}, styled("c", {3})},
        {"multi-byte before, inside and after",
         styled("\u00E4\u20AC\U0001D538\u00F6", {1, 2, 3, 4}),
         {{"x", 2, 5}, {"\u00DF\u00DF", 9, 11}},
         styled("\u00E4x\U0001D538\u00DF\u00DF", {1, 2, 3, 4, 4})},
        {"adjacent and coinciding insertions in list order", styled("ab", {1, 2}),
         {{"X", 1, 1}, {"Y", 1, 1}, {"Z", 1, 2}}, styled("aXYZ", {1, 2, 2, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document result = with_replacements(c.doc, c.matches);
        EXPECT_EQ(result.text, c.expected.text);
        EXPECT_EQ(result.styles, c.expected.styles);
    }
}

TEST(WithReplacementsDeathTest, BrokenListsStopTheProcess) {
    // The text "aébc" has five bytes: a 0, é 1–2, b 3, c 4.
    Document doc = make("a\u00E9bc");  // é occupies bytes 1 and 2
    EXPECT_DEATH(with_replacements(doc, {{"x", 3, 4}, {"y", 0, 1}}), "unsorted");
    // The ranges 0–3 and 2–4 overlap; the empty pattern accepts any message.
    EXPECT_DEATH(with_replacements(doc, {{"x", 0, 3}, {"y", 2, 4}}), "");
    EXPECT_DEATH(with_replacements(doc, {{"x", 3, 1}}), "reversed");
    // Byte 2 lies inside é.
    EXPECT_DEATH(with_replacements(doc, {{"x", 2, 3}}), "boundaries");
    // The end 9 lies past the five bytes.
    EXPECT_DEATH(with_replacements(doc, {{"x", 4, 9}}), "beyond");
}

// The naive model: a list of (character, style) pairs, replacements applied from the
// back by character index.
struct ModelChar {
    char32_t c;
    Style style;
};

// Decodes one character for each style, so the model has as many entries as the document has
// styles.
std::vector<ModelChar> model_of(const Document& doc) {
    std::vector<ModelChar> out;
    std::size_t b = 0;
    for (Style style : doc.styles) out.push_back({unicode::decode(doc.text, b), style});
    return out;
}

std::vector<ModelChar> model_replace(std::vector<ModelChar> chars, const Document& doc,
                                     const std::vector<Match>& matches) {
    // Every new text takes its style from the original document, so decide all styles
    // before changing anything; then replace from the back, keeping indices valid.
    std::vector<std::optional<Style>> styles;  // none: the text stays as it is
    for (const Match& match : matches) {
        std::size_t first = char_index(doc, match.start);
        // A match whose replacement equals the text it covers gets no style: that text is kept as
        // it is.
        if (doc.text.view().compare(match.start, match.end - match.start, match.replacement) == 0) {
            styles.push_back(std::nullopt);
        } else if (first < chars.size()) {
            styles.push_back(chars[first].style);
        } else {
            styles.push_back(chars.empty() ? Style{0} : chars.back().style);
        }
    }
    // Applying from the back leaves the character indices of earlier matches valid.
    for (std::size_t k = matches.size(); k-- > 0;) {
        const Match& match = matches[k];
        if (!styles[k]) continue;
        std::size_t first = char_index(doc, match.start);
        std::size_t last = char_index(doc, match.end);
        std::vector<ModelChar> inserted;
        for (std::size_t b = 0; b < match.replacement.size();) {
            char32_t c = unicode::decode(match.replacement, b);
            // Line feeds in the new text get 0, whatever style was chosen.
            inserted.push_back({c, c == U'\n' ? Style{0} : *styles[k]});
        }
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(first),
                    chars.begin() + static_cast<std::ptrdiff_t>(last));
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(first), inserted.begin(), inserted.end());
    }
    return chars;
}

TEST(WithReplacements, AgreesWithANaiveModel) {
    const char* alphabet[] = {"a", "b", "\n", "\u00E9", "\u20AC", "\U0001F600", " "};
    std::uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    // `pick(n)` draws uniformly from 0 to n − 1, so n must be at least 1; n = count − at + 1 is,
    // as long as at ≤ count.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 2000; ++round) {
        Document doc;
        std::size_t length = pick(12);
        for (std::size_t i = 0; i < length; ++i) push(doc, alphabet[pick(7)], static_cast<Style>(pick(4)));
        // Ascending, non-overlapping character ranges, converted to byte offsets.
        std::vector<Match> matches;
        std::size_t at = 0;
        // The loop stops with chance 1/3 each time, so the list can be empty. A match can start
        // where the last one ended, which gives adjacent and coinciding insertions.
        while (at <= doc.char_count() && pick(3) != 0) {
            std::size_t first = at + pick(doc.char_count() - at + 1);
            std::size_t last = first + pick(doc.char_count() - first + 1);
            Match match;
            match.start = byte_offset(doc, first);
            match.end = byte_offset(doc, last);
            // One match in four repeats the text it covers, so the unchanged-text path is
            // exercised.
            if (pick(4) == 0) {
                match.replacement = doc.text.substr(match.start, match.end - match.start);
            } else {
                for (std::size_t k = pick(4); k > 0; --k) match.replacement += alphabet[pick(7)];
            }
            matches.push_back(match);
            at = last;
        }
        Document result = with_replacements(doc, matches);
        std::vector<ModelChar> expected = model_replace(model_of(doc), doc, matches);
        std::vector<ModelChar> actual = model_of(result);
        // Checks one style per character before the model comparison, which relies on it.
        ASSERT_EQ(result.styles.size(), unicode::count_chars(result.text)) << "seed " << seed << " round " << round;
        ASSERT_EQ(actual.size(), expected.size()) << "seed " << seed << " round " << round;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            ASSERT_EQ(actual[i].c, expected[i].c) << "seed " << seed << " round " << round << " char " << i;
            ASSERT_EQ(actual[i].style, expected[i].style) << "seed " << seed << " round " << round << " char " << i;
        }
    }
}

// In place, only the touched span is rebuilt: the result and the undo record must be
// exactly those of a whole copy, and applying the record must give the old document.
TEST(ReplaceInPlace, AgreesWithAWholeCopyAndItsRecord) {
    const char* alphabet[] = {"a", "b", "\n", "\u00E9", "\U0001F600", " "};
    std::uint32_t seed = 20261213;
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 2000; ++round) {
        Document doc;
        for (std::size_t i = pick(14); i > 0; --i) push(doc, alphabet[pick(6)], static_cast<Style>(pick(4)));
        std::vector<Match> matches;
        for (std::size_t at = 0; at <= doc.char_count() && pick(3) != 0;) {
            std::size_t first = at + pick(doc.char_count() - at + 1);
            std::size_t last = first + pick(doc.char_count() - first + 1);
            Match match{"", byte_offset(doc, first), byte_offset(doc, last)};
            if (pick(4) == 0) {
                match.replacement = doc.text.substr(match.start, match.end - match.start);
            } else {
                for (std::size_t k = pick(3); k > 0; --k) match.replacement += alphabet[pick(6)];
            }
            matches.push_back(match);
            at = last;
        }
        const Document before = doc;
        const Document expected = with_replacements(before, matches);
        // The document is edited in place, and the returned change is the record for undo.
        std::optional<DocumentChange> back = replace_in_place(doc, matches);
        ASSERT_EQ(doc, expected) << "seed " << seed << " round " << round;
        // The record must equal what `between` computes from the two whole documents, including
        // being empty when `between` gives none.
        ASSERT_EQ(back, between(before, expected)) << "seed " << seed << " round " << round;
        if (!back) continue;
        // Applying the record must restore the document from before the replacement.
        apply(*back, doc);
        ASSERT_EQ(doc, before) << "seed " << seed << " round " << round;
    }
}

// A replacement over most of the document that keeps its length edits the document's
// own buffers (no second document is built beside it); the record brings back the old.
TEST(ReplaceInPlace, EditsTheDocumentWhereItLies) {
    Document doc;
    // 4000 pieces of "und ", so a third of them are bold.
    for (int i = 0; i < 4000; ++i) push(doc, "und ", i % 3 == 0 ? BOLD : 0);
    const Document before = doc;
    std::vector<Match> matches;
    // After each match the search continues three bytes on.
    for (std::size_t at = doc.text.find("und"); at != std::string::npos; at = doc.text.find("und", at + 3))
        matches.push_back(Match{"UND", at, at + 3});
    (void)doc.text.view();
    (void)doc.styles.view();
    // The addresses are read after both views, and must be the same after the replacement.
    const char* text_storage = doc.text.storage();
    const Style* style_storage = doc.styles.storage();
    std::optional<DocumentChange> back = replace_in_place(doc, matches);
    EXPECT_EQ(doc.text.storage(), text_storage);
    EXPECT_EQ(doc.styles.storage(), style_storage);
    EXPECT_EQ(doc, with_replacements(before, matches));
    ASSERT_TRUE(back);
    // The document has 4000 × 4 = 16000 bytes, so the record's text has 15999.
    EXPECT_EQ(back->text.size(), before.text.size() - 1);  // up to the last "UND", not the space after it
    apply(*back, doc);
    EXPECT_EQ(doc, before);
}

// ---- word_or_selection -----------------------------------------------------------

TEST(WordOrSelection, SelectionOrLetterWordAtTheCursor) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t start, end;
        std::optional<CharSpan> expected;
    } cases[] = {
        {"hyphen ends the word", "over-all", 1, 1, CharSpan{0, 4}},
        {"cursor at the word's start", "over-all", 5, 5, CharSpan{5, 8}},
        {"cursor on the hyphen", "over-all", 4, 4, std::nullopt},
        {"cursor at the end", "over", 4, 4, std::nullopt},
        {"lone combining mark", "a \u0301 b", 2, 2, std::nullopt},
        {"combining marks join the word", "x e\u0301t\u00E9 y", 3, 3, CharSpan{2, 6}},
        {"digits and letter numbers are alphanumeric", "(12\u2163)", 2, 2, CharSpan{1, 4}},
        {"selection passes through", "abc def", 2, 5, CharSpan{2, 5}},
        {"selection clamped to the document", "abc", 1, 40, CharSpan{1, 3}},
        {"start beyond the clamped end is a cursor at the end", "abc", 7, 5, std::nullopt},
        {"underscore is not a word character", "a_b", 0, 0, CharSpan{0, 1}},
        {"multi-byte letters", "\u00DF\U0001D538\u00E4 z", 1, 1, CharSpan{0, 3}},
        {"empty document", "", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is `std::nullopt` whenever the cursor is not on a word character: on a
        // hyphen, at the end, or on a lone combining mark.
        EXPECT_EQ(word_or_selection(make(c.text), c.start, c.end), c.expected);
    }
}

}  // namespace
}  // namespace orvek
