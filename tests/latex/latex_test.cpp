/*
 * Checks latex::write, which turns a Document of text and per-character style flags into a
 * complete LaTeX file, and latex::write_char, which escapes one code point. Every expectation is
 * the fixed PREAMBLE, then the body, then ENDING. Bodies are compared with literal strings, with a
 * hand-written escape table, and with a per-byte group rule where a style change or a line feed
 * opens a new command group. A last test runs the output through pdflatex when it is installed.
 */
#include "latex/latex.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "document/unicode.h"

namespace orvek {
namespace {

// The exact header that write emits; the ulem package supplies the \sout used by one style flag.
const std::string PREAMBLE =
    "% Orvek-Editor: preserve text spacing\n\\documentclass{article}\n"
    "\\usepackage[normalem]{ulem}\n\\begin{document}\n";
const std::string ENDING = "\n\\end{document}\n";

// Builds a document by pushing each (text, style) piece in order, so the styles of adjacent pieces
// decide where groups split.
Document make(std::initializer_list<std::pair<std::string, Style>> pieces) {
    Document document;
    for (const auto& [text, style] : pieces) push(document, text, style);
    return document;
}

TEST(LatexWrite, BodiesOfTypicalDocuments) {
    struct Case {
        const char* name;
        Document document;
        std::string body;
    };
    // In the bold case with a line feed, \par{} stays outside both groups, so one group closes
    // before the break and another opens after it. A tab becomes \hspace{2em} while spaces pass
    // through. 0xFF sets every flag, giving nested commands in a fixed order with \mbox innermost.
    const Case cases[] = {
        {"empty document", Document{}, ""},
        {"example", make({{"a b", 0}, {"x", BOLD}, {"\ny", 0}}), "a b\\textbf{x}\\par{}y"},
        {"specials", make({{"100% & $5 #_{}", 0}}), "100\\% \\& \\$5 \\#\\_\\{\\}"},
        {"backslash, caret, tilde", make({{"\\^~", 0}}),
         "\\textbackslash{}\\textasciicircum{}\\textasciitilde{}"},
        {"paragraph break", make({{"a\n\nb", 0}}), "a\\par{}\\par{}b"},
        {"tab and spaces", make({{"a\t  b", 0}}), "a\\hspace{2em}  b"},
        {"all eight flags", make({{"z", 0xFF}}),
         "\\textbf{\\textit{\\underline{\\textsuperscript{\\textsubscript{\\sout{\\textsc{"
         "\\ensuremath{\\overline{\\mbox{z}}}}}}}}}}"},
        {"bold run interrupted by a line feed", make({{"ab\ncd", BOLD}}),
         "\\textbf{ab}\\par{}\\textbf{cd}"},
        {"unchanged characters", make({{"<\"\xC2\xA0\xF0\x9F\x98\x80", ITALIC}}),
         "\\textit{<\"\xC2\xA0\xF0\x9F\x98\x80}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latex::write(c.document), PREAMBLE + c.body + ENDING);
    }
}

// A broken document whose line feed carries a style still gets each line feed its own
// group start, as the per-character rule has it.
TEST(LatexWrite, StyledLineFeedStartsAGroup) {
    // Three style entries for three bytes, with the line feed bold too. Unlike the pushed bold run
    // above, here \par{} lands inside the second group.
    Document document{"a\nb", {BOLD, BOLD, BOLD}};
    EXPECT_EQ(latex::write(document), PREAMBLE + "\\textbf{a}\\textbf{\\par{}b}" + ENDING);
}

// What each character becomes in LaTeX, written out by hand.
std::string escaped(char32_t c) {
    // Mirrors the twelve escaped characters independently of the writer; any other code point is
    // emitted as its UTF-8 bytes.
    switch (c) {
    case U'\t': return "\\hspace{2em}";
    case U'\n': return "\\par{}";
    case U'#': return "\\#";
    case U'$': return "\\$";
    case U'%': return "\\%";
    case U'&': return "\\&";
    case U'_': return "\\_";
    case U'{': return "\\{";
    case U'}': return "\\}";
    case U'\\': return "\\textbackslash{}";
    case U'^': return "\\textasciicircum{}";
    case U'~': return "\\textasciitilde{}";
    default: {
        std::string same;
        unicode::append_utf8(same, c);
        return same;
    }
    }
}

// Each character is checked twice: write_char alone against the table, and a one-character
// document whose body must equal that same string, so the two writers cannot drift apart. The list
// adds a space, a letter and two non-ASCII code points, one beyond 16 bits.
TEST(LatexWriteChar, MatchesTheWholeWriter) {
    for (char32_t c : {U'\t', U'\n', U'#', U'$', U'%', U'&', U'_', U'{', U'}', U'\\', U'^',
                       U'~', U' ', U'a', U'\u00E4', U'\U0001F600'}) {
        std::string one;
        latex::write_char(one, c);
        EXPECT_EQ(one, escaped(c)) << static_cast<unsigned>(c);
        Document document;
        std::string utf8;
        unicode::append_utf8(utf8, c);
        push(document, utf8, 0);
        EXPECT_EQ(latex::write(document), PREAMBLE + one + ENDING) << static_cast<unsigned>(c);
    }
}

// Special characters at every offset around the blocks the scan for them takes at once,
// in plain and bold runs of several lengths; compared with the hand-written escapes.
TEST(LatexWrite, SpecialCharactersAtEveryOffset) {
    // Each special is placed at offsets 0 to 39 with a second special, '%', fixed at 45, so every
    // text holds two escapes; the offset never reaches 45.
    for (char special : {'\t', '\n', '#', '$', '%', '&', '_', '{', '}', '\\', '^', '~'}) {
        for (std::size_t at = 0; at < 40; ++at) {
            for (std::size_t length : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{50}}) {
                SCOPED_TRACE(testing::Message() << special << " at " << at << ", runs of " << length);
                std::string text(50, 'a');
                text[at] = special;
                text[45] = '%';
                Document document;
                // Runs alternate between plain and bold. With length 16, bytes 0–15 are plain,
                // 16–31 bold, 32–47 plain and 48–49 bold. Length 50 makes a single plain run.
                for (std::size_t start = 0; start < text.size(); start += length)
                    push(document, text.substr(start, length), (start / length) % 2 == 0 ? 0 : BOLD);
                // Groups: a line feed or a change of style starts one.
                std::string expected;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    Style style = document.styles[i];
                    // A bold byte after a plain one, or after a line feed, opens \textbf{. A byte
                    // followed by a line feed or a change of style closes the group, so a bold run
                    // of 16 becomes one group per run.
                    bool opens = i == 0 || style != document.styles[i - 1] || text[i] == '\n';
                    bool closes = i + 1 == text.size() || document.styles[i + 1] != style || text[i + 1] == '\n';
                    if (opens && style) expected += "\\textbf{";
                    // The cast to unsigned char keeps a byte from becoming a negative value on its
                    // way to char32_t; every byte here is ASCII.
                    expected += escaped(static_cast<unsigned char>(text[i]));
                    if (closes && style) expected += "}";
                }
                EXPECT_EQ(latex::write(document), PREAMBLE + expected + ENDING);
            }
        }
    }
}

// The output compiles; run when pdflatex is installed.
TEST(LatexWrite, CompilesWithPdflatex) {
    // command -v exits non-zero when pdflatex is not on the PATH, which turns the test into a skip
    // instead of a failure.
    if (std::system("command -v pdflatex >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdflatex";
    std::string pattern = (std::filesystem::temp_directory_path() / "orvek-latex-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place and creates the directory, so the modified
    // pattern is the path used afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    Document document;
    // Mixes non-ASCII UTF-8, every special character, a tab and a paragraph break.
    push(document, "Gr\xC3\xBC\xC3\x9F" "e: 100% & $5 #1 a_b {x} \\ ^ ~ <\"> \t Tab\n\n", 0);
    // Styles 1, 8, 15 … 253 give 37 flag combinations, one per word.
    for (int style = 1; style < 256; style += 7) push(document, "Wort ", static_cast<Style>(style));
    push(document, "\nEnde", 0);
    {
        // The stream closes at the end of this block, so the file is complete before pdflatex
        // reads it.
        std::ofstream out(dir / "doc.tex", std::ios::binary);
        out << latex::write(document);
    }
    // -halt-on-error ends the run with a non-zero status on any LaTeX error, and the output goes
    // to log.txt in the directory.
    std::string command = "cd " + dir.string() +
                          " && pdflatex -interaction=nonstopmode -halt-on-error doc.tex >log.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "see " << (dir / "log.txt");
    EXPECT_TRUE(std::filesystem::exists(dir / "doc.pdf"));
    // The directory is kept after a failure so that log.txt can still be read.
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvek
