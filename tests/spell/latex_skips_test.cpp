// What of a LaTeX source is markup: the words left for checking show it.
#include "spell/latex_skips.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvek::spell {
namespace {

// The text outside the skipped stretches, each piece trimmed and joined by "|".
std::string prose(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    auto add = [&](std::string_view piece) {
        std::size_t first = piece.find_first_not_of(" \n{}");
        if (first == std::string_view::npos) return;
        std::size_t last = piece.find_last_not_of(" \n{}");
        if (!out.empty()) out += '|';
        out += piece.substr(first, last - first + 1);
    };
    for (ByteRange r : latex_skips(text)) {
        EXPECT_LE(at, r.start) << "ranges out of order or overlapping";
        EXPECT_LT(r.start, r.end);
        add(text.substr(at, r.start - at));
        at = r.end;
    }
    add(text.substr(at));
    return out;
}

TEST(LatexSkips, LeavesProseAndSkipsMarkup) {
    struct Case {
        const char* name;
        std::string source;
        std::string prose;
    };
    const Case cases[] = {
        {"command names, text arguments kept", "\\section{Die Einleitung} \\emph{betont}", "Die Einleitung|betont"},
        {"starred command", "\\section*{Titel}", "Titel"},
        {"labels, references, citations",
         "Wie in \\ref{fig:eins} und \\cite[S.~5]{mueller2020} sowie \\label{sec:a}.", "Wie in|und|sowie|."},
        {"environment names and options", "\\begin{figure}[htb]\nBild\n\\end{figure}", "Bild"},
        {"column specification", "\\begin{tabular}{lcr} a & b \\\\ \\end{tabular}", "a & b"},
        {"inline math", "Sei $x^2 + y$ klein und \\(a_i\\) auch.", "Sei|klein und|auch."},
        {"display math", "Also $$\\sum_i x_i$$ und \\[ f(x) \\] fertig", "Also|und|fertig"},
        {"math environment", "A \\begin{align*} x &= \\text{Wert} \\end{align*} B", "A|B"},
        {"verbatim", "Code \\verb|\\foo bar| und \\begin{verbatim}\nirgendwas\n\\end{verbatim} Ende",
         "Code|und|Ende"},
        {"packages and class", "\\documentclass[a4paper]{article}\n\\usepackage[ngerman]{babel}\nText", "Text"},
        {"URL and link text", "\\url{http://a.de/x} und \\href{http://b.de}{der Link}", "und|der Link"},
        {"definitions", "\\newcommand{\\foo}[1]{\\textbf{#1}} danach", "danach"},
        {"comment is prose, its dollar no math", "% ein $Kommentar\nText $x$", "% ein $Kommentar\nText"},
        {"escaped dollar is no math", "Preis 5 \\$ und Haus", "Preis 5|und Haus"},
        {"unclosed math ends at a blank line", "Sei $x\n\nNeuer Absatz", "Sei|Neuer Absatz"},
        {"unclosed group at the end", "\\label{offen", ""},
        {"backslash at the end", "Text \\", "Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prose(c.source), c.prose);
    }
}

}  // namespace
}  // namespace orvek::spell
