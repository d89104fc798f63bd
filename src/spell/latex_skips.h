// The stretches of LaTeX source that are markup rather than prose.
#pragma once

#include <string>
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
//
// A long source can be read a line at a time (the window's paragraphs): `open` is the
// stretch still open where `text` starts, as latex_open_at_end gave it for the lines
// before, and `text` then starts at the start of a line. Read line by line so, the skips
// are those of the whole source, cut at the lines. Only math and the environments whose
// body is skipped carry over a line end; a name argument broken over lines does not.
std::vector<ByteRange> latex_skips(std::string_view text, std::string_view open = {});

// The opening of the math or skipped environment still open at the end of `text` read
// after `open` ("\\[", "$$", "$", "\\(", "\\begin{align}"); empty when none is.
std::string latex_open_at_end(std::string_view text, std::string_view open = {});

}  // namespace orvek::spell
