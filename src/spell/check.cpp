// Checking found words against a dictionary.
#include "spell/check.h"

#include <algorithm>
#include <string>

namespace orvek::spell {
namespace {

// The parts of a hyphenated word, by their places in the text.
std::vector<ByteRange> hyphen_parts(std::string_view text, ByteRange word) {
    std::vector<ByteRange> parts;
    std::size_t start = word.start;
    for (std::size_t i = word.start; i < word.end; ++i) {
        std::size_t hyphen = text[i] == '-' ? 1 : text.substr(i, 3) == "\xE2\x80\x90" ? 3 : 0;
        if (hyphen == 0) continue;
        parts.push_back({start, i});
        start = i + hyphen;
        i = start - 1;
    }
    parts.push_back({start, word.end});
    return parts;
}

std::string_view slice(std::string_view text, ByteRange range) {
    return text.substr(range.start, range.end - range.start);
}

constexpr std::string_view RIGHT_QUOTE = "\xE2\x80\x99";  // U+2019, the typographic apostrophe

// A word with apostrophes that the dictionary knows only in parts: with the typewriter
// apostrophe ("isn’t" as "isn't"), or as a word followed by short clitics ("geht's",
// "gibt’s", "so'n"), which the dictionaries do not list.
bool right_with_apostrophes(std::string_view word, Dictionary& dictionary) {
    std::string straight;
    for (std::size_t i = 0; i < word.size();) {
        if (word.substr(i, 3) == RIGHT_QUOTE) {
            straight += '\'';
            i += 3;
        } else {
            straight += word[i++];
        }
    }
    if (straight.find('\'') == std::string::npos) return false;
    if (straight != word && dictionary.check(straight)) return true;
    std::size_t apostrophe = straight.find('\'');
    if (!dictionary.check(std::string_view(straight).substr(0, apostrophe))) return false;
    // The clitics: "s" (es), "n"/"ne" (ein, eine), "m" (dem), "nen" (einen).
    std::string_view rest = std::string_view(straight).substr(apostrophe + 1);
    constexpr std::string_view CLITICS[] = {"s", "n", "ne", "m", "nen", "S", "N", "NE", "M", "NEN"};
    return std::find(std::begin(CLITICS), std::end(CLITICS), rest) != std::end(CLITICS);
}

}  // namespace

void for_each_misspelling(std::string_view text, Markup markup, Dictionary& dictionary,
                          const std::function<void(ByteRange)>& visit, std::string_view latex_open) {
    std::string with_dot;
    for_each_word(text, markup, dictionary.alphabet(), [&](const Word& word) {
        std::string_view spelled = slice(text, word.range);
        if (dictionary.check(spelled)) return;
        if (word.dot_follows) {
            with_dot.assign(spelled);
            with_dot += '.';
            if (dictionary.check(with_dot)) return;
        }
        if (right_with_apostrophes(spelled, dictionary)) return;
        std::vector<ByteRange> parts = hyphen_parts(text, word.range);
        if (parts.size() == 1) return visit(word.range);
        bool marked = false;
        for (ByteRange part : parts) {
            if (part.end > part.start && !dictionary.check(slice(text, part))) {
                visit(part);
                marked = true;
            }
        }
        if (!marked) visit(word.range);
    }, latex_open);
}

std::vector<ByteRange> misspellings(std::string_view text, Markup markup, Dictionary& dictionary,
                                    std::string_view latex_open) {
    std::vector<ByteRange> out;
    for_each_misspelling(text, markup, dictionary, [&](ByteRange range) { out.push_back(range); }, latex_open);
    return out;
}

}  // namespace orvek::spell
