// Enchant's broker and dictionaries behind the editor's own types.
#include "spell/dictionary.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orvek::spell {

// Asks ICU for the tag's language name in German; when ICU yields no name at all, the tag itself
// is returned, so the result is never empty for a non-empty tag.
std::string display_name(std::string_view tag) {
    icu::Locale locale(std::string(tag).c_str());
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale("de"), name);
    std::string out;
    name.toUTF8String(out);
    return out.empty() ? std::string(tag) : out;
}

// Takes the first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty, in that order; an
// empty string when none is.
std::string desktop_locale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

namespace {

// "de_AT.UTF-8@euro" → "de_AT"; "de-AT" → "de_AT".
std::string tag_of_locale(std::string_view locale) {
    // Cuts at the first '.' or '@', dropping encoding and modifier; with neither, find_first_of
    // gives npos and the whole string is kept. Hyphens become underscores so that "de-AT" compares
    // equal to the tag "de_AT".
    std::string tag(locale.substr(0, locale.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '-', '_');
    return tag;
}

// Everything before the first underscore, or the whole tag when it has none.
std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find('_')); }

}  // namespace

// Preference order: the exact tag, then the language with its own country ("de" gives "de_DE"),
// then any tag of that language, then de_DE, then any German tag, then the first listed. Example:
// locale "en_GB.UTF-8" with en_US and de_DE offered: "en_GB" and "en_EN" are absent, so language
// "en" picks en_US. Only an empty list gives nullopt.
std::optional<std::string> default_language(std::span<const Language> languages, std::string_view locale) {
    if (languages.empty()) return std::nullopt;
    // The first tag, in the list's order, that `accept` takes.
    auto find = [&](auto&& accept) -> std::optional<std::string> {
        for (const Language& l : languages)
            if (accept(l.tag)) return l.tag;
        return std::nullopt;
    };
    std::string wanted = tag_of_locale(locale);
    // "C" and "POSIX" name no language.
    if (!wanted.empty() && wanted != "C" && wanted != "POSIX") {
        if (auto exact = find([&](std::string_view tag) { return tag == wanted; })) return exact;
        std::string_view language = language_of(wanted);
        // The language's own country first (de_DE for de, en_US is not en_EN: then any).
        std::string own = std::string(language) + "_";
        // The cast to unsigned char keeps toupper defined for bytes above 127.
        for (char c : language) own += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (auto same = find([&](std::string_view tag) { return tag == own; })) return same;
        if (auto same = find([&](std::string_view tag) { return language_of(tag) == language; })) return same;
    }
    if (auto german = find([](std::string_view tag) { return tag == "de_DE"; })) return german;
    if (auto german = find([](std::string_view tag) { return language_of(tag) == "de"; })) return german;
    return languages.front().tag;
}

Dictionary::Dictionary(const EnchantLibrary& library, EnchantDict* dict, std::string tag)
    : library_(library), dict_(dict), tag_(std::move(tag)), alphabet_(Alphabet::for_language(tag_)) {}

bool Dictionary::check(std::string_view word) {
    // One lock guards both the answer cache and the Enchant dictionary handle.
    std::lock_guard lock(mutex_);
    if (auto found = answers_.find(word); found != answers_.end()) return found->second;
    // 0: right; above 0: wrong; below 0: Enchant could not tell (not UTF-8, say), which
    // is not marked.
    bool right = library_.dict_check(dict_, word.data(), static_cast<ssize_t>(word.size())) <= 0;
    // Undecided answers are cached as right too, so Enchant is asked once per word until the cache
    // is cleared.
    answers_.emplace(word, right);
    return right;
}

std::vector<std::string> Dictionary::suggest(std::string_view word, std::size_t limit) {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // Copies at most `limit` suggestions, skipping null entries and the word itself, then returns
    // the list to Enchant through the same dictionary.
    char** list = library_.dict_suggest(dict_, word.data(), static_cast<ssize_t>(word.size()), &count);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && out.size() < limit; ++i)
        if (list[i] && word != list[i]) out.emplace_back(list[i]);
    if (list) library_.dict_free_string_list(dict_, list);
    return out;
}

void Dictionary::ignore(std::string_view word) {
    std::lock_guard lock(mutex_);
    library_.dict_add_to_session(dict_, word.data(), static_cast<ssize_t>(word.size()));
    // Cached answers may call this word wrong, so the whole cache is dropped.
    answers_.clear();
}

Result<void> Dictionary::add(std::string_view word) {
    std::lock_guard lock(mutex_);
    auto length = static_cast<ssize_t>(word.size());
    // The cache is cleared even when adding fails; success is judged only by asking Enchant
    // afterwards whether the word is now added.
    library_.dict_add(dict_, word.data(), length);
    answers_.clear();
    if (!library_.dict_is_added(dict_, word.data(), length))
        return failure("„" + std::string(word) + "“ konnte nicht ins Wörterbuch aufgenommen werden.");
    return {};
}

namespace {

void count_provider(const char* const, const char* const, const char* const, void* user_data) {
    // `user_data` is the int counter passed by Speller::open; each described provider adds one.
    ++*static_cast<int*>(user_data);
}

void collect_dictionary(const char* const tag, const char* const, const char* const, const char* const,
                        void* user_data) {
    auto& tags = *static_cast<std::vector<std::string>*>(user_data);
    // Several providers can offer the same tag, so each tag is kept once.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.emplace_back(tag);
}

}  // namespace

Result<std::unique_ptr<Speller>> Speller::open(const std::string& soname) {
    Result<const EnchantLibrary*> library = load_enchant(soname);
    if (!library) return failure(library.error());
    EnchantBroker* broker = (*library)->broker_init();
    if (!broker) return failure("Rechtschreibprüfung nicht verfügbar: Enchant startet nicht.");
    // The Speller owns the broker from here on, so the failure returns below free it through the
    // destructor.
    std::unique_ptr<Speller> speller(new Speller(**library, broker));
    int providers = 0;
    (*library)->broker_describe(broker, count_provider, &providers);
    if (providers == 0)
        return failure("Rechtschreibprüfung nicht verfügbar: Enchant hat kein Prüfprogramm (etwa Hunspell).");
    std::vector<std::string> tags;
    (*library)->broker_list_dicts(broker, collect_dictionary, &tags);
    for (const std::string& tag : tags) speller->languages_.push_back({tag, display_name(tag)});
    // Sorting by display name makes `languages_.front()` the fallback in default_language.
    std::sort(speller->languages_.begin(), speller->languages_.end(),
              [](const Language& a, const Language& b) { return a.name < b.name; });
    return speller;
}

Speller::Speller(const EnchantLibrary& library, EnchantBroker* broker) : library_(library), broker_(broker) {}

Speller::~Speller() {
    // Each open dictionary is freed before the broker that handed it out.
    for (auto& [tag, dictionary] : open_) library_.broker_free_dict(broker_, dictionary->enchant_dict());
    library_.broker_free(broker_);
}

// A dictionary is requested from Enchant only on first use and then kept by tag; words ignored so
// far are replayed into it, so every open dictionary ignores the same words.
Result<Dictionary*> Speller::dictionary(std::string_view tag) {
    std::lock_guard lock(mutex_);
    if (auto found = open_.find(tag); found != open_.end()) return found->second.get();
    std::string name(tag);
    EnchantDict* dict = library_.broker_request_dict(broker_, name.c_str());
    if (!dict) return failure("Kein Wörterbuch für " + display_name(tag) + " (" + name + ") installiert.");
    auto dictionary = std::make_unique<Dictionary>(library_, dict, name);
    for (const std::string& word : ignored_) dictionary->ignore(word);
    Dictionary* out = dictionary.get();
    open_.emplace(std::move(name), std::move(dictionary));
    return out;
}

void Speller::ignore(std::string_view word) {
    std::lock_guard lock(mutex_);
    // Kept for dictionaries opened later, and applied at once to every open one.
    ignored_.emplace_back(word);
    for (auto& [tag, dictionary] : open_) dictionary->ignore(word);
}

}  // namespace orvek::spell
