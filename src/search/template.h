// Replacement templates of regular-expression search: $n, ${n}, $name, ${name} and $$.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::search {

// The capture groups a template may refer to, as the compiled pattern declares them.
struct GroupNames {
    std::size_t group_count = 0;  // highest group number; group 0 is the whole match
    // Each name with the group numbers that carry it, in ascending order (a pattern that
    // allows duplicate names can give one name to several groups).
    std::vector<std::pair<std::string, std::vector<std::size_t>>> names;
};

// A template taken apart once per search, so that expanding it for each match is a walk
// over its pieces. References are resolved against the pattern's groups at parse time:
// a number or name that the pattern does not have becomes nothing at all.
class ReplacementTemplate {
public:
    // Rules: $$ is one dollar sign; $ followed by the longest run of ASCII letters, digits
    // and underscores refers to that group, by number when the run is all digits, else by
    // name ($1x names the group "1x"); ${...} refers to what stands up to the closing
    // brace. A $ that starts none of these (at the end, before another character, or an
    // unclosed brace) stays as it is.
    static ReplacementTemplate parse(std::string_view text, const GroupNames& groups);

    // True when the template holds no reference, so every match gets the same text.
    bool is_constant() const;

    // Appends the expansion to `out`. `group(n)` gives group n's text, or nothing when
    // the group took no part in the match.
    template <class GroupText>
    void expand(std::string& out, GroupText&& group) const {
        for (const Piece& piece : pieces_) {
            if (piece.candidates.empty()) {
                out += piece.literal;
                continue;
            }
            // Several candidates only for a duplicated name: the first that matched wins.
            for (std::size_t number : piece.candidates) {
                std::optional<std::string_view> value = group(number);
                if (value) {
                    out += *value;
                    break;
                }
            }
        }
    }

private:
    struct Piece {
        std::string literal;                  // inserted as is when `candidates` is empty
        std::vector<std::size_t> candidates;  // group numbers a reference may take its text from
    };
    std::vector<Piece> pieces_;
};

}  // namespace orvek::search
