// Finding the words of a text that a dictionary is asked about, and the stretches that
// are not words to check (numbers, addresses, other scripts, LaTeX markup and math).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace orvek::spell {

// A stretch of the text, in bytes: [start, end).
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// How the text is read: every word is prose, or the text is LaTeX source (opened as
// such), whose markup and math are not words.
enum class Markup { Plain, Latex };

// The letters a dictionary can judge: those of its scripts. A word with any other letter
// (IPA, a Greek word in a German text, mathematical letters) is not checked: the
// dictionary could only call it wrong.
class Alphabet {
public:
    // The script of the language of `tag` ("de_DE" → Latin); Latin when ICU knows none.
    static Alphabet for_language(std::string_view tag);

    // True for a letter the dictionary covers. For the Latin script that is the letters of
    // Basic Latin, Latin-1, Latin Extended-A and -B and Latin Extended Additional, not the
    // IPA and phonetic blocks nor modifier letters.
    bool covers_letter(char32_t c) const;

    // True for the Latin script, which covers the ASCII letters.
    bool latin() const;

private:
    int script_ = 0;  // an ICU UScriptCode
};

// One word to check. `dot_follows` is set when a full stop follows the word directly: an
// abbreviation ("bzw.") is then checked with its dot.
struct Word {
    ByteRange range;
    bool dot_follows = false;
};

// Calls `visit` for every word of `text` to check, in order. Words are ICU's word
// segments (so "geht's" and "z.B" are one word), hyphenated words are joined
// ("E-Mail-Adresse"), and a hyphen before a blank stays with its word ("Ein- und
// Ausgang"); skipped are words without a letter, words with a digit, words with a letter outside
// `alphabet`, URLs and e-mail addresses, and with Markup::Latex command names, the
// arguments that are names (environments, labels, references, citations, packages, …),
// math and verbatim text. `latex_open`: for LaTeX read a line at a time, the math or
// skipped environment still open where `text` starts (see latex_open_at_end).
void for_each_word(std::string_view text, Markup markup, const Alphabet& alphabet,
                   const std::function<void(const Word&)>& visit, std::string_view latex_open = {});

// The URLs and e-mail addresses of `text`, in order.
std::vector<ByteRange> address_ranges(std::string_view text);

}  // namespace orvek::spell
