// The spell tool: the editor's spelling check over an opened document.
#include "app/cli_spell.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cli.h"
#include "document/unicode.h"
#include "formats/format.h"
#include "spell/check.h"
#include "spell/dictionary.h"

namespace orvek::cli {
namespace {

// The form shown on a usage error.
constexpr std::string_view FORM = "spell [--lang SPRACHE] [--no-suggestions] DATEI";

void print_error(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
}

struct SpellArguments {
    std::optional<std::string> language;
    bool suggestions = true;  // --no-suggestions: an empty list, without asking (faster)
    std::string file;
};

// Unlike find's parser, options may also follow the file word, since only "--" ends them.
std::optional<SpellArguments> parse(std::span<char* const> arguments) {
    SpellArguments parsed;
    bool options = true;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        if (options && word == "--") {
            options = false;
        } else if (options && word == "--lang") {
            // --lang needs a value and may be given only once.
            if (i + 1 >= arguments.size() || parsed.language) return std::nullopt;
            parsed.language = arguments[++i];
        } else if (options && word == "--no-suggestions") {
            parsed.suggestions = false;
        } else if (options && word.starts_with("--")) {
            return std::nullopt;
        } else {
            words.emplace_back(word);
        }
    }
    // No file or more than one is a usage error.
    if (words.size() != 1) return std::nullopt;
    parsed.file = std::move(words[0]);
    return parsed;
}

// Line and column (both from 1, the column in characters) of byte offsets met in
// increasing order.
class LinePlaces {
public:
    explicit LinePlaces(std::string_view text) : text_(text) {}

    // Offsets must not decrease between calls: each call scans only from the previous offset
    // onward, so a whole pass over the text stays linear.
    std::pair<std::size_t, std::size_t> at(std::size_t byte_offset) {
        while (true) {
            // Searches for newlines only between the last offset and this one. Each newline found
            // moves to the next line and resets the column to 1 at the byte after it.
            const void* found = std::memchr(text_.data() + scanned_, '\n', byte_offset - scanned_);
            if (!found) break;
            ++line_;
            scanned_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) + 1;
            line_start_ = scanned_;
            column_ = 1;
            column_offset_ = line_start_;
        }
        column_ += unicode::count_chars(text_.substr(column_offset_, byte_offset - column_offset_));
        column_offset_ = byte_offset;
        scanned_ = byte_offset;
        return {line_, column_};
    }

private:
    std::string_view text_;
    std::size_t scanned_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    std::size_t column_ = 1;
    std::size_t column_offset_ = 0;
};

void append_number(std::string& out, std::size_t n) {
    char digits[24];
    // The result of to_chars is not checked; end marks the last digit written.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

bool write_stdout(const std::string& text) {
    // Only the write is checked here. The flush happens once, after the last chunk.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int run_spell(std::span<char* const> arguments) {
    std::optional<SpellArguments> parsed = parse(arguments);
    if (!parsed) {
        print_error("Aufruf: orvek-editor " + std::string(FORM) + "\nHilfe: orvek-editor --help");
        return EXIT_USAGE;
    }
    // The speller is opened before the file, so a missing speller fails before anything is read.
    Result<std::unique_ptr<spell::Speller>> speller = spell::Speller::open();
    if (!speller) {
        print_error(speller.error());
        return EXIT_FAILED;
    }
    std::optional<std::string> language = parsed->language;
    // Without --lang, the language is chosen from the installed dictionaries and the desktop's
    // locale. If none fits, the tool exits 1 with the NO_DICTIONARY message.
    if (!language) language = spell::default_language((*speller)->languages(), spell::desktop_locale());
    if (!language) {
        print_error(std::string(spell::NO_DICTIONARY));
        return EXIT_FAILED;
    }
    Result<spell::Dictionary*> dictionary = (*speller)->dictionary(*language);
    if (!dictionary) {
        print_error(dictionary.error());
        return EXIT_FAILED;
    }
    Result<formats::MappedText> file = open_text(parsed->file);
    if (!file) {
        print_error(file.error());
        return EXIT_FAILED;
    }
    std::string_view text = file->text();
    // Files named as LaTeX are checked as LaTeX markup; every other format is checked as plain
    // text.
    spell::Markup markup =
        Format::from_path(parsed->file) == Format::Latex ? spell::Markup::Latex : spell::Markup::Plain;

    // A word misspelled again gets the suggestions found the first time.
    std::unordered_map<std::string, std::string> suggestions;
    LinePlaces places(text);
    std::string out;
    bool found = false;
    bool written = true;
    spell::for_each_misspelling(text, markup, **dictionary, [&](spell::ByteRange range) {
        found = true;
        std::string word(text.substr(range.start, range.end - range.start));
        auto [line, column] = places.at(range.start);
        // Only a word's first occurrence builds its JSON array; later ones reuse the stored text.
        auto [entry, inserted] = suggestions.try_emplace(word);
        if (inserted) {
            entry->second = "[";
            std::vector<std::string> found;
            // With --no-suggestions, suggest is never called and the array stays "[]".
            if (parsed->suggestions) found = (*dictionary)->suggest(word);
            for (const std::string& suggestion : found) {
                // A size above 1 means an entry already follows "[", so a separator comes first.
                if (entry->second.size() > 1) entry->second += ", ";
                append_json_string(entry->second, suggestion);
            }
            entry->second += ']';
        }
        out += "{\"line\": ";
        append_number(out, line);
        out += ", \"column\": ";
        append_number(out, column);
        out += ", \"offset\": ";
        append_number(out, range.start);
        out += ", \"word\": ";
        append_json_string(out, word);
        out += ", \"suggestions\": ";
        out += entry->second;
        out += "}\n";
        // Output goes out in chunks of just over 64 KiB, which keeps memory bounded. After one
        // write fails, the short-circuit skips later writes, but the check still runs to the end.
        if (out.size() > (1 << 16)) {
            written = written && write_stdout(out);
            out.clear();
        }
    });
    written = written && write_stdout(out) && std::fflush(stdout) == 0;
    if (!written) return EXIT_FAILED;
    // A run that finds a misspelling exits 1 even when its output was written; exit 0 means none
    // was found.
    return found ? EXIT_FAILED : EXIT_OK;
}

}  // namespace orvek::cli
