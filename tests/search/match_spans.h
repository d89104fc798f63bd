// Search results reduced to their byte spans, for comparing in tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "search/search.h"

namespace orvek::search::testing {

struct Span {
    std::size_t start;
    std::size_t end;
    bool operator==(const Span&) const = default;
};

inline void PrintTo(const Span& s, std::ostream* os) { *os << s.start << ".." << s.end; }

// The spans of a successful search; a failed one is a test failure and gives none.
inline std::vector<Span> spans(const SearchResult& result) {
    std::vector<Span> out;
    if (!result) {
        ADD_FAILURE() << "search failed: " << result.error();
        return out;
    }
    for (const Match& m : *result) out.push_back({m.start, m.end});
    return out;
}

inline ByteRange whole(std::string_view text) { return {0, text.size()}; }

}  // namespace orvek::search::testing
