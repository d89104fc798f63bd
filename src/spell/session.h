// The program's spelling check: one broker, the chosen dictionary, whether checking runs
// while typing, and a count that grows with every change of what is marked (another
// language, a word ignored or added), so that every window checks anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/result.h"
#include "spell/dictionary.h"

namespace orvek::spell {

class Session {
public:
    // The program's session, opened on first use with the desktop language's dictionary
    // (German where there is none). Used on the thread that draws the windows.
    static Session& program();

    // What the program starts with, from its stored settings: the dictionary (when it is
    // installed; else the desktop language's) and whether checking runs while typing.
    // Before the session opens; afterwards it is applied at once.
    static void set_start(const std::string& language, bool checking);
    // The session if it is open, without opening it.
    static Session* opened();

    // The chosen dictionary; none when Enchant or every dictionary is missing (problem()
    // says why).
    Dictionary* dictionary() const { return dictionary_; }
    const std::string& problem() const { return problem_; }

    const std::vector<Language>& languages() const;
    // The tag of the chosen dictionary ("de_DE"); empty without one.
    const std::string& language() const { return language_; }
    Result<void> choose(std::string_view tag);

    // "Während der Eingabe prüfen": on at the start.
    bool checking() const { return checking_; }
    void set_checking(bool on);

    // Accepts `word` in every dictionary until the program ends.
    void ignore(std::string_view word);
    // Adds `word` to the personal word list of the chosen dictionary.
    Result<void> add(std::string_view word);

    std::uint64_t generation() const { return generation_; }

private:
    Session();

    std::unique_ptr<Speller> speller_;
    Dictionary* dictionary_ = nullptr;
    std::string language_;
    std::string problem_;
    bool checking_ = true;
    std::atomic<std::uint64_t> generation_{1};
};

}  // namespace orvek::spell
