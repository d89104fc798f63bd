// The words found for checking, without a dictionary.
#include "spell/words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvek::spell {
namespace {

std::vector<std::string> found_words(std::string_view text, Markup markup = Markup::Plain,
                                     std::string_view language = "de_DE") {
    std::vector<std::string> out;
    for_each_word(text, markup, Alphabet::for_language(language), [&](const Word& word) {
        out.emplace_back(text.substr(word.range.start, word.range.end - word.range.start));
    });
    return out;
}

using Words = std::vector<std::string>;

TEST(SpellWords, FindsWordsAsReadersSeeThem) {
    struct Case {
        const char* name;
        std::string text;
        Words words;
    };
    const Case cases[] = {
        {"plain sentence", "Das Haus, am Ende.", {"Das", "Haus", "am", "Ende"}},
        {"umlauts and sharp s", "Größe Übermaß", {"Größe", "Übermaß"}},
        {"apostrophes", "Wie geht's? Wie geht\u2019s?", {"Wie", "geht's", "Wie", "geht\u2019s"}},
        {"hyphenated words are one", "Die E-Mail-Adresse", {"Die", "E-Mail-Adresse"}},
        {"HYPHEN joins as well", "E\u2010Mail", {"E\u2010Mail"}},
        {"a hyphen for a left-out part", "Ein- und Ausgang", {"Ein-", "und", "Ausgang"}},
        {"a dash is not a hyphen", "Haus - Tür", {"Haus", "Tür"}},
        {"abbreviation with inner dot", "z.B. hier", {"z.B", "hier"}},
        {"combining marks stay with their letter", "Cafe\u0301", {"Cafe\u0301"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found_words(c.text), c.words);
    }
}

TEST(SpellWords, SkipsWhatIsNotAWordOfTheDictionary) {
    struct Case {
        const char* name;
        std::string text;
        Words words;
    };
    const Case cases[] = {
        {"numbers and words with digits", "Am 3. Mai 2024 um 14:30 H2O 3D-Druck A4", {"Am", "Mai", "um"}},
        {"URL", "Siehe https://example.org/Pfad/Hauss?x=1. Dann", {"Siehe", "Dann"}},
        {"URL in parentheses", "(http://a.de/Wort) gut", {"gut"}},
        {"www without scheme", "auf www.beispiel-seite.de nachlesen", {"auf", "nachlesen"}},
        {"e-mail address", "an max.mustermann@example.com schreiben.", {"an", "schreiben"}},
        {"an at sign alone is no address", "Hans @ Haus", {"Hans", "Haus"}},
        {"IPA transcription", "Haus [ˈhaʊ̯s] und /haʊs/ oder [ə]", {"Haus", "und", "oder"}},
        {"modifier letters", "lang aː und pʰ", {"lang", "und"}},
        {"Greek", "Der Winkel α im λόγος", {"Der", "Winkel", "im"}},
        {"mathematical letters", "Die Menge \U0001D538 und \u211D", {"Die", "Menge", "und"}},
        {"Cyrillic word in German text", "Wort слово Wort", {"Wort", "Wort"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found_words(c.text), c.words);
    }
}

TEST(SpellWords, AlphabetFollowsTheDictionarysScript) {
    // A Greek dictionary checks Greek words and leaves the German ones alone.
    EXPECT_EQ(found_words("Der λόγος", Markup::Plain, "el_GR"), Words{"λόγος"});
    EXPECT_EQ(found_words("Der λόγος", Markup::Plain, "en_GB"), Words{"Der"});
}

TEST(SpellWords, AddressRangesCoverTheWholeAddress) {
    std::string text = "Mail: a.b@c.de, Web: https://x.org/a_b.";
    std::vector<ByteRange> ranges = address_ranges(text);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(text.substr(ranges[0].start, ranges[0].end - ranges[0].start), "a.b@c.de");
    EXPECT_EQ(text.substr(ranges[1].start, ranges[1].end - ranges[1].start), "https://x.org/a_b");
}

TEST(SpellWords, DotFollowsMarksPossibleAbbreviations) {
    std::string text = "usw. Haus";
    std::vector<Word> words;
    for_each_word(text, Markup::Plain, Alphabet::for_language("de_DE"), [&](const Word& w) { words.push_back(w); });
    ASSERT_EQ(words.size(), 2u);
    EXPECT_TRUE(words[0].dot_follows);
    EXPECT_FALSE(words[1].dot_follows);
}

TEST(SpellWords, LatexMarkupIsSkippedOnlyInLatexSource) {
    std::string text = "\\section{Einleitung} Text \\label{sec:einl} \\emph{betont} $x+y$";
    EXPECT_EQ(found_words(text, Markup::Latex), (Words{"Einleitung", "Text", "betont"}));
    EXPECT_EQ(found_words(text, Markup::Plain),
              (Words{"section", "Einleitung", "Text", "label", "sec", "einl", "emph", "betont", "x", "y"}));
}

}  // namespace
}  // namespace orvek::spell
