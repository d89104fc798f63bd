// A cheap look at raw HTML that bounds how deep the parsed tree can nest.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvek {

// Nesting beyond which a page is refused before it reaches the parser: the walker of
// the parsed tree refuses an element deeper than 128 from the html element, that is
// deeper than 127 below the body, so the parser need not build such a tree at all (its
// work grows with the square of the depth). Ordinary pages stay far below.
inline constexpr std::size_t HTML_NESTING_LIMIT = 127;

// The parser checks each attribute of a tag against every one before it, work that
// grows with the square of a tag's attributes. A page of `size` bytes may ask for this
// many such comparisons in all: a tag of 1,400 attributes, or any number of tags of up
// to 64 attributes each (an attribute takes at least two bytes).
constexpr std::size_t attribute_pair_limit(std::size_t size) {
    return (std::size_t{1} << 20) + 16 * size;
}

// The elements a page of `size` bytes may make the parser build. Every element of an
// ordinary page stands for a tag of at least three bytes ("<p>") or is implied by one
// ("</p>" alone makes a paragraph); formatting elements that the parser reopens for
// every new paragraph make many elements from a few bytes, and work and memory with them.
constexpr std::size_t html_element_limit(std::size_t size) {
    return (std::size_t{1} << 12) + size / 2;
}

// What the look before parsing finds.
struct HtmlShape {
    std::size_t nesting;          // as html_nesting_bound returns it
    std::size_t attribute_pairs;  // over all tags, n (n - 1) / 2 for a tag of n attributes
    std::size_t elements;         // elements opened, reopened ones included (an upper bound)
};

// Scans `text` like the HTML tokenizer (comments, raw-text elements, quoted attribute
// values, CDATA in SVG and MathML) and follows the rules of the import's parser (Gumbo
// 0.10.1) that open and close elements (end tags in scope, implied ends, table parts,
// unknown names, SVG and MathML, misnested formatting elements, void elements).
// Formatting elements closed by something other than their own end tag are still
// counted, since the parser reopens them. Returns the greatest nesting reached,
// an upper bound of the depth of the parsed tree under the body; stops counting once the
// result exceeds `limit`.
std::size_t html_nesting_bound(std::string_view text, std::size_t limit = HTML_NESTING_LIMIT);

// The nesting bound, the attribute pairs and the elements of `text` in one scan; the
// scan stops once any exceeds its limit (`limit`, attribute_pair_limit,
// html_element_limit), so its work stays linear in the text.
HtmlShape html_shape(std::string_view text, std::size_t limit = HTML_NESTING_LIMIT);

}  // namespace orvek
