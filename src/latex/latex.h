// The LaTeX source a document is exported as.
#pragma once

#include <string>

#include "document/document.h"

namespace orvek::latex {

// A complete article: marker line, preamble (ulem for strike-through), each group of
// equal style wrapped in its commands, line feeds as \par{}, tabs as \hspace{2em}.
std::string write(const Document& document);

// Appends the escaped form of one character.
void write_char(std::string& output, char32_t character);

}  // namespace orvek::latex
