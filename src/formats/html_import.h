// Reading HTML into a document: the tree walker and the whole read of a page's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/result.h"

struct GumboInternalNode;  // the parser's tree node (gumbo.h)

namespace orvek {

// The state of one conversion of a parsed HTML tree into a document.
struct HtmlContent {
    Document document;           // the result being built
    std::uint8_t pending = 0;    // separator owed: 0 nothing, 1 a space, 2 a paragraph break
    Style pending_style = 0;     // the style an owed space will carry
    // The parsed text had characters hidden from the parser (see read_html_parsed); its
    // attribute values are read with them brought back, as the text is.
    bool hidden_in_values = false;
    std::string collapsed;       // scratch: one text node's stretches and single spaces

    // Converts `element` (an element node) and its subtree; the root element has depth 0.
    // Preserve mode takes white space over unchanged. Fails on an element deeper than
    // 128 and on elements the document model cannot hold.
    Result<void> element(const GumboInternalNode& element, Style style, bool preserve,
                         std::size_t depth);

    // Reads the characters of one text node inside an element with `style`.
    void text(std::string_view text, Style style, bool preserve);
};

// `style` with the declarations of a style attribute applied in the order written.
Style with_declarations(Style style, std::string_view declarations);

// The deepest element the walker accepts (the root being 0).
inline constexpr std::size_t HTML_MAX_DEPTH = 128;

// Parses decoded HTML text and walks its root element into a document. Text whose
// nesting could grow beyond what the parser handles cheaply is refused before parsing.
Result<Document> read_html(std::string_view text);

// The same read, always through the parser (read_html takes a shortcut for plain pages).
Result<Document> read_html_parsed(std::string_view text);

}  // namespace orvek
