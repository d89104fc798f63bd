// The check with the real dictionaries of the machine: what is marked in German, Swiss
// German, English, LaTeX source and text full of things that are not words.
#include "spell/check.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_home.h"
#include "spell/dictionary.h"

namespace orvek::spell {
namespace {

// One broker for the program, as in the editor, with its own personal word lists.
Speller& speller() {
    (void)test::private_home;
    static std::unique_ptr<Speller> instance = [] {
        Result<std::unique_ptr<Speller>> opened = Speller::open();
        if (!opened) ADD_FAILURE() << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }();
    return *instance;
}

Dictionary& dictionary(std::string_view tag) {
    Result<Dictionary*> found = speller().dictionary(tag);
    if (!found) {
        ADD_FAILURE() << found.error();
        std::abort();
    }
    return **found;
}

using Words = std::vector<std::string>;

Words marked(std::string_view text, std::string_view tag, Markup markup = Markup::Plain) {
    Words out;
    for (ByteRange r : misspellings(text, markup, dictionary(tag)))
        out.emplace_back(text.substr(r.start, r.end - r.start));
    return out;
}

TEST(SpellCheck, MarksWhatTheDictionaryDoesNotKnow) {
    struct Case {
        const char* name;
        const char* tag;
        Markup markup;
        std::string text;
        Words marked;
    };
    const Case cases[] = {
        {"German sentence", "de_DE", Markup::Plain, "Das Haus steht am Ende der Straße.", {}},
        {"German misspellings", "de_DE", Markup::Plain, "Das Hauss stet am Ende.", {"Hauss", "stet"}},
        {"capitalised sentence start", "de_DE", Markup::Plain, "Und dann. Aber wann?", {}},
        {"lower-case noun", "de_DE", Markup::Plain, "das haus", {"haus"}},
        {"compounds", "de_DE", Markup::Plain,
         "Die Donaudampfschifffahrtsgesellschaft prüft das Rechtschreibprüfungsprogramm.", {}},
        {"apostrophes", "de_DE", Markup::Plain, "Wie geht's? So geht\u2019s, gibt’s 'n Haus.", {}},
        {"wrong word before an apostrophe", "de_DE", Markup::Plain, "Wie gehtt's?", {"gehtt's"}},
        {"English contractions", "en_US", Markup::Plain, "Don't, isn’t, can't, dont't", {"dont't"}},
        {"hyphenated word", "de_DE", Markup::Plain, "Die E-Mail-Adresse", {}},
        {"wrong part of a hyphenated word", "de_DE", Markup::Plain, "Die Hauss-Tür", {"Hauss"}},
        {"left-out part", "de_DE", Markup::Plain, "Ein- und Ausgang", {}},
        {"abbreviations", "de_DE", Markup::Plain, "Äpfel, Birnen usw. und z.B. bzw. Nüsse", {}},
        {"Swiss ss in de_CH", "de_CH", Markup::Plain, "Die Strasse ist gross.", {}},
        {"Swiss ss in de_DE", "de_DE", Markup::Plain, "Die Strasse ist gross.", {"Strasse", "gross"}},
        {"Austrian", "de_AT", Markup::Plain, "Im Jänner", {}},
        {"American English", "en_US", Markup::Plain, "The color of teh house", {"teh"}},
        {"British English", "en_GB", Markup::Plain, "The colour and the color", {"color"}},
        {"IPA", "de_DE", Markup::Plain, "Haus [ˈhaʊ̯s], Ohr /oːɐ̯/", {}},
        {"Greek", "de_DE", Markup::Plain, "Der Winkel α und der λόγος", {}},
        {"mathematical characters", "de_DE", Markup::Plain, "Für alle \U0001D465 ∈ ℝ gilt ∑", {}},
        {"URLs and e-mail", "de_DE", Markup::Plain,
         "Siehe https://example.org/Hauss und www.hauss.de oder hauss@example.com", {}},
        {"numbers", "de_DE", Markup::Plain, "Am 3. Mai 2024 um 14:30 mit 3D-Druck und 5kg", {}},
        {"LaTeX commands skipped, emphasis checked", "de_DE", Markup::Latex,
         "\\section{Einleitung}\\label{sec:einleitung} Das \\emph{Hauss} steht, siehe "
         "\\ref{fig:hauss} und \\cite{hauss2020}; $\\alpha + \\beta$ und "
         "\\begin{equation} xyz \\end{equation}",
         {"Hauss"}},
        {"LaTeX source opened as plain text", "de_DE", Markup::Plain, "\\emph{Hauss} \\label{sec:einl}",
         {"emph", "Hauss", "label", "sec", "einl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.text, c.tag, c.markup), c.marked);
    }
}

TEST(SpellCheck, SuggestsTheRightWords) {
    Words for_hauss = dictionary("de_DE").suggest("Hauss");
    EXPECT_LE(for_hauss.size(), 5u);
    EXPECT_NE(std::find(for_hauss.begin(), for_hauss.end(), "Haus"), for_hauss.end());
    Words for_strasse = dictionary("de_DE").suggest("Strasse");
    EXPECT_NE(std::find(for_strasse.begin(), for_strasse.end(), "Straße"), for_strasse.end());
    Words for_teh = dictionary("en_GB").suggest("teh", 3);
    EXPECT_LE(for_teh.size(), 3u);
    EXPECT_NE(std::find(for_teh.begin(), for_teh.end(), "the"), for_teh.end());
}

TEST(SpellCheck, IgnoredWordsHoldInEveryDictionaryForTheSession) {
    // A word no dictionary knows, ignored while de_DE is open and en_US is not yet.
    Dictionary& german = dictionary("de_DE");
    EXPECT_EQ(marked("Quxlorbit", "de_DE"), Words{"Quxlorbit"});
    speller().ignore("Quxlorbit");
    EXPECT_TRUE(german.check("Quxlorbit"));
    EXPECT_EQ(marked("Quxlorbit", "de_DE"), Words{});
    EXPECT_EQ(marked("Quxlorbit", "en_US"), Words{});
    EXPECT_EQ(marked("Quxlorbitt", "de_DE"), Words{"Quxlorbitt"});
}

}  // namespace
}  // namespace orvek::spell
