// A direct reader for the plain, well-formed HTML that this editor, pandoc and
// LibreOffice write, beside the full HTML5 parser.
#pragma once

#include <optional>
#include <string_view>

#include "document/document.h"

namespace orvek {

// The document that `read_html` would build from `text`, read without building a tree;
// nothing when the page holds anything outside the plain subset this reader knows (a
// comment, a table, a script, an element left open or closed out of order, a reference
// it does not decode, any unusual construct), and then the full parser must read it.
// The subset: a doctype, html, a head of meta, link, title and style elements, a body
// of p, div, br, b, strong, i, em, u, s, strike, sup, sub and span elements with any
// attributes whose values hold no "&", text with the references &amp; &lt; &gt; &quot;
// &apos; &nbsp; and numeric ones. It never refuses a page: whatever would be refused is
// left to the full parser.
std::optional<Document> read_html_fast(std::string_view text);

}  // namespace orvek
