// The search engine: literal or regular-expression search over a scope of a text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "document/result.h"
#include "document/match.h"

namespace orvek::search {

// A byte range [start, end) of a text, on character boundaries.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

enum class Syntax {
    Literal,            // the query is matched as typed; the replacement is inserted as typed
    RegularExpression,  // the query is a pattern; the replacement is a template with $ groups
};

enum class LetterCase {
    Sensitive,
    Ignored,  // Unicode case folding
};

// The matches in ascending order, or the message the dialog shows in their place: a
// pattern that does not compile, or one too costly to run to the end.
using SearchResult = Result<std::vector<Match>>;

// Message for a pattern that ran into the matcher's limits.
inline constexpr std::string_view TOO_COSTLY = "Das Suchmuster ist zu aufwendig.";

// Messages for a query or a replacement that is not UTF-8 (only a command line can pass
// one): such a query could match inside a character, such a replacement would break the
// document's text.
inline constexpr std::string_view QUERY_NOT_UTF8 = "Der Suchtext ist kein gültiges UTF-8.";
inline constexpr std::string_view REPLACEMENT_NOT_UTF8 = "Der Ersatztext ist kein gültiges UTF-8.";

// Searches `scope` of `text` (valid UTF-8) as if it were the whole text: ^ and $ match
// only at the scope's ends, and nothing outside it is seen. Successive leftmost matches
// never overlap; an empty match right where the previous match ended is skipped. Match
// positions are relative to the whole text. An empty query finds nothing. A query or
// replacement that is not UTF-8 is refused with its message.
// A scope outside the text or off character boundaries stops the process.
SearchResult find(std::string_view text, ByteRange scope, std::string_view query,
                  std::string_view replacement, Syntax syntax, LetterCase letter_case);

// The query made into a pattern that matches it literally: every ASCII character other
// than a letter or digit is escaped.
std::string escape_pattern(std::string_view query);

}  // namespace orvek::search
