// A cheap look at raw HTML that bounds how deep the parsed tree can nest.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvek {

// Nesting beyond which a page is refused before it reaches the parser. The parser's
// work grows with the square of the depth, and the walker refuses anything deeper than
// 128 anyway; ordinary pages stay far below.
inline constexpr std::size_t HTML_NESTING_LIMIT = 2048;

// Scans `text` like the HTML tokenizer (comments, raw-text elements, quoted attribute
// values, CDATA in SVG and MathML) and follows the rules of the import's parser (Gumbo
// 0.10.1) that open and close elements (end tags in scope, implied ends, table parts,
// unknown names, SVG and MathML, misnested formatting elements, void elements).
// Formatting elements closed by something other than their own end tag are still
// counted, since the parser reopens them. Returns the greatest nesting reached,
// an upper bound of the depth of the parsed tree under the body; stops counting once the
// result exceeds `limit`.
std::size_t html_nesting_bound(std::string_view text, std::size_t limit = HTML_NESTING_LIMIT);

}  // namespace orvek
