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

// The skipped bytes of `text` read a line at a time, each line after the stretch the lines
// before left open; line feeds are left out (a stretch cut at a line takes its line feed
// or not, which no word notices).
std::vector<bool> skipped_by_lines(std::string_view text) {
    std::vector<bool> out(text.size(), false);
    std::string open;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        for (ByteRange r : latex_skips(line, open))
            for (std::size_t i = r.start; i < r.end; ++i) out[start + i] = line[i] != '\n';
        open = latex_open_at_end(line, open);
        start = end;
    }
    return out;
}

std::vector<bool> skipped_at_once(std::string_view text) {
    std::vector<bool> out(text.size(), false);
    for (ByteRange r : latex_skips(text))
        for (std::size_t i = r.start; i < r.end; ++i) out[i] = text[i] != '\n';
    return out;
}

// The window checks LaTeX a line at a time: math and skipped environments over several
// lines are skipped as in the whole source, and what is still open after each line is
// the stretch's opening.
TEST(LatexSkips, ReadALineAtATimeTheyAreTheSkipsOfTheWholeSource) {
    struct Case {
        const char* name;
        std::string source;
        std::string prose;                 // of the whole source
        std::vector<std::string> open;     // after each line
    };
    const Case cases[] = {
        {"display math \\[ \\]", "Vor\n\\[\n  x = Hauss\n\\]\nNach", "Vor|Nach", {"", "\\[", "\\[", "", ""}},
        {"display math $$", "Vor $$\nHauss\n$$ Nach", "Vor|Nach", {"$$", "$$", ""}},
        {"inline math \\( \\)", "Sei \\(a\n+ b\\) klein", "Sei|klein", {"\\(", ""}},
        {"inline math $ over a line end", "Sei $a\n+ b$ klein", "Sei|klein", {"$", ""}},
        {"forgotten $ ends at a blank line", "Sei $a\n\nNeuer Absatz", "Sei|Neuer Absatz", {"$", "", ""}},
        {"equation", "A\n\\begin{equation}\n\\text{Wort} = 1\n\\end{equation}\nB", "A|B",
         {"", "\\begin{equation}", "\\begin{equation}", "", ""}},
        {"align* with a blank line", "\\begin{align*}\nx &= y\n\nz\n\\end{align*} C", "C",
         {"\\begin{align*}", "\\begin{align*}", "\\begin{align*}", "\\begin{align*}", ""}},
        {"verbatim", "\\begin{verbatim}\nirgendwas\n\n\\end{verbatim}\nEnde", "Ende",
         {"\\begin{verbatim}", "\\begin{verbatim}", "\\begin{verbatim}", "", ""}},
        {"closed and opened on one line", "\\[ a \\] Mitte \\[\nb\n\\] Ende", "Mitte|Ende", {"\\[", "\\[", ""}},
        {"\\[ in a comment opens nothing", "% \\[\nText", "%|Text", {"", ""}},
        {"math never closed", "Text \\[\nHauss\n", "Text", {"\\[", "\\["}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prose(c.source), c.prose);
        EXPECT_EQ(skipped_by_lines(c.source), skipped_at_once(c.source));
        std::vector<std::string> open;
        std::string now;
        for (std::size_t start = 0; start < c.source.size();) {
            std::size_t end = c.source.find('\n', start);
            end = end == std::string::npos ? c.source.size() : end + 1;
            now = latex_open_at_end(std::string_view(c.source).substr(start, end - start), now);
            open.push_back(now);
            start = end;
        }
        EXPECT_EQ(open, c.open);
    }
}

}  // namespace
}  // namespace orvek::spell
