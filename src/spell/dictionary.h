// The dictionaries of the desktop, through Enchant: which languages there are, and for
// one language whether a word is right, what it might have meant, and the words the user
// ignores or adds to the personal word list (Enchant's own, shared with every program
// that uses Enchant).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/result.h"
#include "spell/enchant_library.h"
#include "spell/words.h"

namespace orvek::spell {

// An installed dictionary: its tag ("de_DE") and its name in German
// ("Deutsch (Deutschland)").
struct Language {
    std::string tag;
    std::string name;
    bool operator==(const Language&) const = default;
};

// The German name of a language tag from ICU's display names.
std::string display_name(std::string_view tag);

// The locale of the desktop's language from LC_ALL, LC_MESSAGES or LANG ("de_AT.UTF-8"),
// empty when none is set.
std::string desktop_locale();

// The dictionary to start with: the one of the desktop's language (`locale` as in LANG)
// where it is installed, else one of the same language ("de_CH" for "de_LI"), else German
// (de_DE first), else the first; nothing when there is none.
std::optional<std::string> default_language(std::span<const Language> languages, std::string_view locale);

// One language's dictionary. Safe to use from several threads (one lock).
class Dictionary {
public:
    Dictionary(const EnchantLibrary& library, EnchantDict* dict, std::string tag);
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    const std::string& tag() const { return tag_; }
    const Alphabet& alphabet() const { return alphabet_; }

    // True when `word` (UTF-8) is spelled right, in the session's ignored words or in the
    // personal word list. Answers are remembered until a word is ignored or added.
    bool check(std::string_view word);

    // Up to `limit` suggestions for `word`, best first.
    std::vector<std::string> suggest(std::string_view word, std::size_t limit = 5);

    // Accepts `word` until the program ends.
    void ignore(std::string_view word);

    // Adds `word` to the user's personal word list of this language (a file that Enchant
    // keeps under $XDG_CONFIG_HOME/enchant/).
    Result<void> add(std::string_view word);

    EnchantDict* enchant_dict() const { return dict_; }

private:
    const EnchantLibrary& library_;
    EnchantDict* dict_;  // owned by the Speller's broker
    std::string tag_;
    Alphabet alphabet_;
    std::mutex mutex_;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, bool, Hash, std::equal_to<>> answers_;
};

// The broker: the installed dictionaries and the ones opened so far. One per program;
// every window shares it, so an ignored word is ignored in all of them.
class Speller {
public:
    // Loads Enchant (`soname`) and looks for its providers and dictionaries. Fails with a
    // message when the library or any provider is missing; a Speller without any
    // dictionary is given (its languages are empty).
    static Result<std::unique_ptr<Speller>> open(const std::string& soname = ENCHANT_SONAME);

    Speller(const Speller&) = delete;
    Speller& operator=(const Speller&) = delete;
    ~Speller();

    // The installed dictionaries, by name.
    const std::vector<Language>& languages() const { return languages_; }

    // The dictionary of `tag`, opened on the first request; a message when there is none.
    Result<Dictionary*> dictionary(std::string_view tag);

    // Accepts `word` in every dictionary, open now or later, until the program ends.
    void ignore(std::string_view word);

private:
    Speller(const EnchantLibrary& library, EnchantBroker* broker);

    const EnchantLibrary& library_;
    EnchantBroker* broker_;  // owned
    std::vector<Language> languages_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Dictionary>, std::less<>> open_;
    std::vector<std::string> ignored_;
};

// The message for a program without any dictionary.
inline constexpr std::string_view NO_DICTIONARY =
    "Rechtschreibprüfung nicht verfügbar: kein Wörterbuch installiert.";

}  // namespace orvek::spell
