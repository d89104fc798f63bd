// A byte range of the document text with the text to put there.
#pragma once

#include <cstddef>
#include <string>

namespace orvek {

// Lists of matches are ascending and never overlap; every consumer relies on it.
struct Match {
    std::string replacement;  // what replaces the matched bytes
    std::size_t start = 0;    // first byte of the match in the whole document text
    std::size_t end = 0;      // byte after the match; start == end marks an insertion point
    bool operator==(const Match&) const = default;
};

}  // namespace orvek
