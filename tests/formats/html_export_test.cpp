/*
 * Checks the HTML writer against fixed expected pages and checks escape_xml on its own. Every
 * expected page is HEAD, then the body, then TAIL, so the frame has to change in those two
 * constants together. The body tests fix three things: the order in which formatting elements
 * nest, that each run is wrapped on its own, and where br stands relative to styled runs. A sweep
 * of offsets and run lengths compares the writer with an escaper written character by character in
 * the test.
 */
#include "formats/html_export.h"

#include <gtest/gtest.h>

#include "formats_test_support.h"

namespace orvek {
namespace {

using test::make_document;

// The exact frame write_html puts around every body. It includes the marker div with pre-wrap, so
// spaces and tabs in the body need no entities.
const std::string HEAD =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Dokument</title></head>"
    "<body><div data-orvek-editor=\"1\" style=\"white-space: pre-wrap\">";
const std::string TAIL = "</div></body></html>\n";

TEST(WriteHtml, BodiesOfTypicalDocuments) {
    struct Case {
        const char* name;
        Document document;
        std::string body;
    };
    // With 0xFF all eight flags are set, so that case fixes the nesting from strong outermost to
    // the small-caps span innermost. Runs sharing a flag are still wrapped one by one. A line feed
    // inside a styled run closes the elements, writes br, and reopens them.
    const Case cases[] = {
        {"empty document", Document{}, ""},
        {"runs wrapped on their own",
         make_document({{"A", BOLD | ITALIC}, {"b\n", 0}, {"x", BOLD | SUPERSCRIPT}}),
         "<strong><em>A</em></strong>b<br><strong><sup>x</sup></strong>"},
        {"all eight flags",
         make_document({{"z", 0xFF}}),
         "<strong><em><u><sup><sub><s><span style=\"text-decoration: overline\">"
         "<span style=\"font-variant: small-caps\">z</span></span></s></sub></sup></u></em>"
         "</strong>"},
        {"paragraph break", make_document({{"a\n\nb", 0}}), "a<br><br>b"},
        {"escapes only three characters", make_document({{"<&>\"'", 0}}), "&lt;&amp;&gt;\"'"},
        {"spaces and tabs unchanged", make_document({{"a   \t b", 0}}), "a   \t b"},
        {"astral character as UTF-8", make_document({{"\xF0\x9F\x98\x80", SMALL_CAPS}}),
         "<span style=\"font-variant: small-caps\">\xF0\x9F\x98\x80</span>"},
        {"neighbouring runs sharing a flag are not merged",
         make_document({{"a", BOLD}, {"b", BOLD | ITALIC}}),
         "<strong>a</strong><strong><em>b</em></strong>"},
        {"line feed between styled runs stands outside",
         make_document({{"a\nb", UNDERLINE}}), "<u>a</u><br><u>b</u>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_html(c.document), HEAD + c.body + TAIL);
    }
}

// Only &, < and > are replaced. Quotes, apostrophes, line feeds and non-ASCII bytes pass through,
// and an existing entity is escaped again: "&amp;" becomes "&amp;amp;".
TEST(EscapeXml, ReplacesAmpersandAndAngleBracketsOnly) {
    EXPECT_EQ(escape_xml(""), "");
    EXPECT_EQ(escape_xml("a&&b<<>>\n\"'\xC3\xA4"), "a&amp;&amp;b&lt;&lt;&gt;&gt;\n\"'\xC3\xA4");
    EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
}

// Special characters at every offset around the blocks the scan for them takes at once,
// in runs of every length; compared with escaping character by character.
TEST(WriteHtml, SpecialCharactersAtEveryOffset) {
    // The text is 50 'a's with the special character moved through offsets 0 to 39 and a second
    // '<' fixed at 45. Run lengths 1, 15, 16, 17 and 33 put run boundaries just before, on and
    // after multiples of 16.
    for (char special : {'&', '<', '>', '\n'}) {
        for (std::size_t at = 0; at < 40; ++at) {
            for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{33}}) {
                SCOPED_TRACE(testing::Message() << special << " at " << at << ", runs of " << length);
                std::string text(50, 'a');
                text[at] = special;
                text[45] = '<';
                Document document;
                std::string expected;
                for (std::size_t start = 0; start < text.size(); start += length) {
                    std::string piece = text.substr(start, length);
                    // Runs alternate plain and bold. With length 16, the runs starting at 0 and 32
                    // are plain and those at 16 and 48 are bold, so two bold runs never touch.
                    Style style = (start / length) % 2 == 0 ? Style{0} : BOLD;
                    push(document, piece, style);
                    for (char c : piece) {
                        std::string escaped = c == '&'    ? "&amp;"
                                              : c == '<'  ? "&lt;"
                                              : c == '>'  ? "&gt;"
                                              : c == '\n' ? "<br>"
                                                          : std::string(1, c);
                        // Each bold character is wrapped alone and a line feed is never wrapped,
                        // which matches the writer placing br outside the run's elements.
                        expected += style != 0 && c != '\n' ? "<strong>" + escaped + "</strong>" : escaped;
                    }
                }
                // Neighbouring characters of one run share their elements.
                const std::string seam = "</strong><strong>";
                // Erasing every "</strong><strong>" joins neighbouring bold characters into one
                // element. A br between them keeps them apart, so bold "a\nb" stays
                // "<strong>a</strong><br><strong>b</strong>".
                for (std::size_t found; (found = expected.find(seam)) != std::string::npos;)
                    expected.erase(found, seam.size());
                EXPECT_EQ(write_html(document), HEAD + expected + TAIL);
            }
        }
    }
}

}  // namespace
}  // namespace orvek
