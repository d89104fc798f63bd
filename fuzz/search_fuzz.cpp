// The search engine: a pattern (or literal query), a replacement template and a text,
// as the search dialog and the command line pass them. Input layout: one byte of
// options (bit 0 regular expression, bit 1 ignore case, bit 2 search only the middle
// half), then query NUL template NUL text. The text must be UTF-8 (the engine's
// contract, every document text is); query and template are any bytes, as a command
// line may pass them.
#include <cstdint>

#include "contracts.h"
#include "search/search.h"

using namespace orvek;

namespace {

// The nearest character start at or after `byte_offset`.
std::size_t next_boundary(std::string_view text, std::size_t byte_offset) {
    while (!fuzz::on_char_boundary(text, byte_offset)) ++byte_offset;
    return byte_offset;
}

void check_matches(std::string_view text, search::ByteRange scope, std::string_view query,
                   std::string_view replacement, search::Syntax syntax,
                   search::LetterCase letter_case, const std::vector<Match>& matches) {
    const Match* previous = nullptr;
    for (const Match& match : matches) {
        fuzz::check(match.start <= match.end, "a match ends before it starts");
        fuzz::check(scope.start <= match.start && match.end <= scope.end,
                    "a match lies outside the scope");
        fuzz::check(fuzz::on_char_boundary(text, match.start) &&
                        fuzz::on_char_boundary(text, match.end),
                    "a match is off character boundaries");
        fuzz::check(fuzz::valid_utf8(match.replacement), "a replacement is not UTF-8");
        if (previous) {
            fuzz::check(previous->end <= match.start, "matches overlap or go backwards");
            fuzz::check(!(match.start == match.end && match.start == previous->end),
                        "an empty match right after the previous one");
        }
        if (syntax == search::Syntax::Literal) {
            fuzz::check(match.replacement == replacement, "a literal replacement was changed");
            if (letter_case == search::LetterCase::Sensitive)
                fuzz::check(text.substr(match.start, match.end - match.start) == query,
                            "a literal match differs from the query");
        }
        previous = &match;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    std::uint8_t options = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t first = rest.find('\0');
    if (first == std::string_view::npos) return -1;
    std::size_t second = rest.find('\0', first + 1);
    if (second == std::string_view::npos) return -1;
    std::string_view query = rest.substr(0, first);
    std::string_view replacement = rest.substr(first + 1, second - first - 1);
    std::string_view text = rest.substr(second + 1);
    if (!fuzz::valid_utf8(text)) return -1;

    search::Syntax syntax =
        options & 1 ? search::Syntax::RegularExpression : search::Syntax::Literal;
    search::LetterCase letter_case =
        options & 2 ? search::LetterCase::Ignored : search::LetterCase::Sensitive;
    search::ByteRange scope{0, text.size()};
    if (options & 4) {
        scope.start = next_boundary(text, text.size() / 4);
        scope.end = next_boundary(text, text.size() * 3 / 4);
        if (scope.end < scope.start) scope.end = scope.start;
    }
    search::SearchResult result =
        search::find(text, scope, query, replacement, syntax, letter_case);
    if (!result) {
        fuzz::check(!result.error().empty() && fuzz::valid_utf8(result.error()),
                    "a failed search without a readable message");
        return 0;
    }
    if (query.empty()) fuzz::check(result->empty(), "an empty query found something");
    check_matches(text, scope, query, replacement, syntax, letter_case, *result);
    return 0;
}
