// The languages, the personal word list and what happens without Enchant or a dictionary.
#include "spell/dictionary.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "private_home.h"

namespace orvek::spell {
namespace {

using test::private_home;

std::unique_ptr<Speller> open_speller() {
    Result<std::unique_ptr<Speller>> opened = Speller::open();
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    return std::move(*opened);
}

TEST(SpellDictionary, ListsTheInstalledDictionariesWithGermanNames) {
    std::unique_ptr<Speller> speller = open_speller();
    ASSERT_TRUE(speller);
    const std::vector<Language>& languages = speller->languages();
    for (const Language& expected : {Language{"de_DE", "Deutsch (Deutschland)"}, Language{"de_AT", "Deutsch (Österreich)"},
                                    Language{"de_CH", "Deutsch (Schweiz)"}, Language{"en_US", "Englisch (Vereinigte Staaten)"},
                                    Language{"en_GB", "Englisch (Vereinigtes Königreich)"}}) {
        SCOPED_TRACE(expected.tag);
        EXPECT_NE(std::find(languages.begin(), languages.end(), expected), languages.end());
    }
    EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end(),
                               [](const Language& a, const Language& b) { return a.name < b.name; }));
}

TEST(SpellDictionary, DefaultFollowsTheDesktopsLanguageElseGerman) {
    const std::vector<Language> installed = {
        {"de_AT", ""}, {"de_CH", ""}, {"de_DE", ""}, {"en_GB", ""}, {"en_US", ""}};
    struct Case {
        const char* name;
        std::vector<Language> languages;
        const char* locale;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"exact", installed, "de_CH.UTF-8", "de_CH"},
        {"with modifier", installed, "de_AT@euro", "de_AT"},
        {"English desktop", installed, "en_GB.UTF-8", "en_GB"},
        {"same language, the language's own country", installed, "de_LI.UTF-8", "de_DE"},
        {"same language, any country", installed, "en_IE.UTF-8", "en_GB"},
        {"language without dictionary", installed, "fr_FR.UTF-8", "de_DE"},
        {"C locale", installed, "C.UTF-8", "de_DE"},
        {"nothing set", installed, "", "de_DE"},
        {"no German either", {{"en_US", ""}, {"fr_FR", ""}}, "it_IT", "en_US"},
        {"German without Germany", {{"de_CH", ""}, {"en_US", ""}}, "", "de_CH"},
        {"no dictionary", {}, "de_DE.UTF-8", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_language(c.languages, c.locale), c.chosen);
    }
}

TEST(SpellDictionary, DisplayNamesComeFromIcu) {
    EXPECT_EQ(display_name("de_DE"), "Deutsch (Deutschland)");
    EXPECT_EQ(display_name("en_GB"), "Englisch (Vereinigtes Königreich)");
    EXPECT_EQ(display_name("fr"), "Französisch");
}

TEST(SpellDictionary, AddedWordGoesToEnchantsPersonalListAndHoldsForEveryone) {
    const std::string word = "Orvekwortliste";
    std::unique_ptr<Speller> speller = open_speller();
    ASSERT_TRUE(speller);
    Result<Dictionary*> german = speller->dictionary("de_DE");
    ASSERT_TRUE(german) << german.error();
    EXPECT_FALSE((*german)->check(word));
    ASSERT_TRUE((*german)->add(word));
    EXPECT_TRUE((*german)->check(word));
    // The same dictionary for every window of the program.
    EXPECT_EQ(*speller->dictionary("de_DE"), *german);

    // Enchant's own file, where every program using Enchant finds it.
    std::ifstream file(private_home.root / "config" / "enchant" / "de_DE.dic");
    ASSERT_TRUE(file) << "no personal word list in " << (private_home.root / "config" / "enchant");
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_NE(content.str().find(word + "\n"), std::string::npos) << content.str();

    // Another broker (another program) reads it.
    std::unique_ptr<Speller> other = open_speller();
    ASSERT_TRUE(other);
    Result<Dictionary*> other_german = other->dictionary("de_DE");
    ASSERT_TRUE(other_german);
    EXPECT_TRUE((*other_german)->check(word));
}

TEST(SpellDictionary, MissingLibraryOrDictionaryIsReported) {
    Result<std::unique_ptr<Speller>> without = Speller::open("libenchant-fehlt.so.9");
    ASSERT_FALSE(without);
    EXPECT_NE(without.error().find("Enchant"), std::string::npos) << without.error();
    // A library that is no Enchant.
    Result<std::unique_ptr<Speller>> wrong = Speller::open("libz.so.1");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("Enchant"), std::string::npos) << wrong.error();

    std::unique_ptr<Speller> speller = open_speller();
    ASSERT_TRUE(speller);
    Result<Dictionary*> klingon = speller->dictionary("tlh_XX");
    ASSERT_FALSE(klingon);
    EXPECT_NE(klingon.error().find("Kein Wörterbuch"), std::string::npos) << klingon.error();
}

}  // namespace
}  // namespace orvek::spell
