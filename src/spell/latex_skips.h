// The stretches of LaTeX source that are markup rather than prose.
#pragma once

#include <string_view>
#include <vector>

#include "spell/words.h"

namespace orvek::spell {

// In order and not overlapping: command names (\section, \emph), the arguments that are
// names rather than text (\begin{itemize}, \label{…}, \ref{…}, \cite[…]{…},
// \usepackage{…}, \url{…}, \includegraphics[…]{…}, …), math ($…$, $$…$$, \(…\), \[…\],
// equation, align and the other math environments) and verbatim text (\verb, verbatim,
// lstlisting). The text in the arguments of \emph, \section, \textbf and the like is
// prose and stays outside. A comment is prose as well; only the math signs in it mean
// nothing.
std::vector<ByteRange> latex_skips(std::string_view text);

}  // namespace orvek::spell
