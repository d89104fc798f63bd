#include "formats/html_export.h"

#include <gtest/gtest.h>

#include "formats_test_support.h"

namespace orvek {
namespace {

using test::make_document;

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

TEST(EscapeXml, ReplacesAmpersandAndAngleBracketsOnly) {
    EXPECT_EQ(escape_xml(""), "");
    EXPECT_EQ(escape_xml("a&&b<<>>\n\"'\xC3\xA4"), "a&amp;&amp;b&lt;&lt;&gt;&gt;\n\"'\xC3\xA4");
    EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace orvek
