// Parsing replacement templates into literal text and group references.
#include "search/template.h"

#include <charconv>

namespace orvek::search {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The groups a reference names: one number, the groups of a name, or none.
std::vector<std::size_t> resolve(std::string_view name, const GroupNames& groups) {
    if (name.empty()) return {};
    bool all_digits = true;
    for (char c : name) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
        std::size_t number = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        // A number too large to hold refers to no group, like any other absent group.
        if (error != std::errc() || end != name.data() + name.size()) return {};
        if (number > groups.group_count) return {};
        return {number};
    }
    for (const auto& [group_name, numbers] : groups.names) {
        if (group_name == name) return numbers;
    }
    return {};
}

}  // namespace

ReplacementTemplate ReplacementTemplate::parse(std::string_view text, const GroupNames& groups) {
    ReplacementTemplate result;
    std::string literal;
    auto flush_literal = [&] {
        if (literal.empty()) return;
        result.pieces_.push_back(Piece{std::move(literal), {}});
        literal.clear();
    };
    auto add_reference = [&](std::string_view name) {
        std::vector<std::size_t> numbers = resolve(name, groups);
        // An absent group inserts nothing: it leaves no piece behind.
        if (numbers.empty()) return;
        flush_literal();
        result.pieces_.push_back(Piece{{}, std::move(numbers)});
    };

    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '$' || i + 1 >= text.size()) {
            literal += c;
            ++i;
            continue;
        }
        char next = text[i + 1];
        if (next == '$') {
            literal += '$';
            i += 2;
            continue;
        }
        if (next == '{') {
            std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos) {
                literal += '$';  // an unclosed brace starts no reference
                ++i;
                continue;
            }
            add_reference(text.substr(i + 2, close - (i + 2)));
            i = close + 1;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && is_name_char(text[end])) ++end;
        if (end == i + 1) {
            literal += '$';  // nothing a reference could name follows
            ++i;
            continue;
        }
        add_reference(text.substr(i + 1, end - (i + 1)));
        i = end;
    }
    flush_literal();
    return result;
}

bool ReplacementTemplate::is_constant() const {
    for (const Piece& piece : pieces_) {
        if (!piece.candidates.empty()) return false;
    }
    return true;
}

}  // namespace orvek::search
