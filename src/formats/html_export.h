// The HTML page a document is saved as (and printed from).
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace orvek {

// The complete page: a fixed head, each run wrapped in its own emphasis elements inside
// the marked div whose white space is kept, line feeds as <br>, a fixed tail.
std::string write_html(const Document& document);

// `text` with "&", "<" and ">" replaced by their entities; nothing else changes, since
// the result is only ever used as element content.
std::string escape_xml(std::string_view text);

}  // namespace orvek
