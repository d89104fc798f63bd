// The find and replace tools: the editor's search over an opened document.
#include "app/cli_search.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli.h"
#include "document/transform.h"
#include "formats/format.h"
#include "formats/transfer.h"
#include "search/search.h"

namespace orvek::cli {
namespace {

void print_error(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
}

// Prints the form after "Aufruf: orvek-editor " on standard error and returns EXIT_USAGE (2), so a
// tool can return its result directly.
int usage(std::string_view form) {
    print_error("Aufruf: orvek-editor " + std::string(form));
    return EXIT_USAGE;
}

// The switches shared by both tools, and the words that remain.
struct SearchArguments {
    // Without --regex and --ignore-case the pattern is matched literally and case-sensitively.
    search::Syntax syntax = search::Syntax::Literal;
    search::LetterCase letter_case = search::LetterCase::Sensitive;
    std::optional<std::string> replacement;  // --replace (find only)
    // The non-option arguments in order: PATTERN FILE for find, PATTERN TEMPLATE IN OUT for
    // replace.
    std::vector<std::string> words;
};

// Options come before the words; "--" ends them, so a pattern may start with "--".
std::optional<SearchArguments> parse(std::span<char* const> arguments, bool allow_replace) {
    SearchArguments parsed;
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        // Options are only read until the first word, so "find foo --regex x" yields the three
        // words foo, --regex, x and fails find's two-word check.
        if (options && word == "--") {
            options = false;
        } else if (options && word == "--regex") {
            parsed.syntax = search::Syntax::RegularExpression;
        } else if (options && word == "--ignore-case") {
            parsed.letter_case = search::LetterCase::Ignored;
        } else if (options && allow_replace && word == "--replace") {
            // --replace needs a following argument and may be given only once. When allow_replace
            // is false, the word falls through to the next branch and fails as unknown.
            if (i + 1 >= arguments.size() || parsed.replacement) return std::nullopt;
            parsed.replacement = arguments[++i];
        } else if (options && word.starts_with("--")) {
            return std::nullopt;
        } else {
            options = false;
            parsed.words.emplace_back(word);
        }
    }
    return parsed;
}

search::SearchResult search_text(std::string_view text, const SearchArguments& arguments,
                                 std::string_view pattern, std::string_view replacement) {
    // The range {0, text.size()} makes every search cover the whole text, so offsets are byte
    // offsets from its start.
    return search::find(text, {0, text.size()}, pattern, replacement, arguments.syntax, arguments.letter_case);
}

bool write_stdout(const std::string& text) {
    // The flush is checked as well, so an error hidden in stdio's buffer also counts as a failed
    // write.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

std::string matches_json_lines(const std::vector<Match>& matches) {
    std::string out;
    // Two offsets of up to 20 digits and the fixed text of a line.
    constexpr std::size_t LINE = 80;
    out.reserve(matches.size() * LINE);
    char digits[24];
    auto append_number = [&](std::size_t n) {
        // The conversion error is ignored; end marks the last digit written.
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
        out.append(digits, end);
    };
    for (const Match& m : matches) {
        // A match from 3 to 6 with replacement "x" becomes the line {"start": 3, "end": 6,
        // "replacement": "x"}.
        out += "{\"start\": ";
        append_number(m.start);
        out += ", \"end\": ";
        append_number(m.end);
        out += ", \"replacement\": ";
        append_json_string(out, m.replacement);
        out += "}\n";
    }
    return out;
}

int run_find(std::span<char* const> arguments) {
    constexpr std::string_view FORM = "find [--regex] [--ignore-case] [--replace ERSATZ] MUSTER DATEI";
    std::optional<SearchArguments> parsed = parse(arguments, /*allow_replace=*/true);
    // Exactly two words: the pattern and the file to search.
    if (!parsed || parsed->words.size() != 2) return usage(FORM);
    // The text is read without styles; find needs only the characters and reports byte offsets
    // into them.
    Result<formats::MappedText> text = open_text(parsed->words[1]);
    if (!text) {
        print_error(text.error());
        return EXIT_FAILED;
    }
    search::SearchResult result =
        search_text(text->text(), *parsed, parsed->words[0], parsed->replacement.value_or(""));
    if (!result) {
        print_error(result.error());
        return EXIT_FAILED;
    }
    // No matches writes nothing and still exits 0; only a failed write turns the result into
    // EXIT_FAILED.
    return write_stdout(matches_json_lines(*result)) ? EXIT_OK : EXIT_FAILED;
}

int run_replace(std::span<char* const> arguments) {
    constexpr std::string_view FORM = "replace [--regex] [--ignore-case] MUSTER ERSATZ EINGABE AUSGABE";
    std::optional<SearchArguments> parsed = parse(arguments, /*allow_replace=*/false);
    if (!parsed || parsed->words.size() != 4) return usage(FORM);
    // Here the full document is opened, not just its text, because the replaced document keeps its
    // styles and is written out again.
    Result<Document> document = open_document(parsed->words[2]);
    if (!document) {
        print_error(document.error());
        return EXIT_FAILED;
    }
    search::SearchResult result = search_text(document->text, *parsed, parsed->words[0], parsed->words[1]);
    if (!result) {
        print_error(result.error());
        return EXIT_FAILED;
    }
    Document replaced = with_replacements(*document, *result);
    const std::string& target = parsed->words[3];
    // The output format comes from the target's name alone, so the tool also converts when IN and
    // OUT have different extensions.
    if (Result<void> written = formats::write(target, Format::from_path(target), replaced); !written) {
        print_error(written.error());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace orvek::cli
