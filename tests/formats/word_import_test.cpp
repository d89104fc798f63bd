#include "formats/word.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hostile_inputs.h"
#include "word_test_support.h"

namespace orvek {
namespace {

using word_test::make;
using word_test::read_body;

constexpr const char* STRICT_NS = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// The document a body reads as, or the message it fails with, for compact comparisons.
struct Outcome {
    std::optional<Document> doc;
    std::string message;
};
Outcome outcome(const Result<Document>& result) {
    if (result) return {*result, {}};
    return {std::nullopt, result.error()};
}

std::string describe(const Document& doc) {
    std::string out;
    for (const Run& run : runs(doc)) {
        out += "[" + std::string(run.text) + "|" + std::to_string(run.style) + "]";
    }
    return out;
}

void expect_document(const Result<Document>& result, const Document& expected) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(describe(*result), describe(expected));
    EXPECT_EQ(*result, expected);
}

std::string run(std::string_view properties, std::string_view content) {
    return "<w:r><w:rPr>" + std::string(properties) + "</w:rPr>" + std::string(content) +
           "</w:r>";
}
std::string text(std::string_view t) { return "<w:t>" + std::string(t) + "</w:t>"; }
std::string paragraph(std::string_view content) {
    return "<w:p>" + std::string(content) + "</w:p>";
}

TEST(WordImport, ParagraphsAndBreaks) {
    struct Case {
        const char* name;
        std::string body;
        Document expected;
    };
    std::vector<Case> cases = {
        {"two paragraphs", paragraph(run("", text("a"))) + paragraph(run("", text("b"))),
         make({{"a\n\nb", 0}})},
        {"empty middle paragraph",
         paragraph(run("", text("a"))) + "<w:p/>" + paragraph(run("", text("b"))),
         make({{"a\n\n\n\nb", 0}})},
        {"only section properties", "<w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr>", Document{}},
        {"tab, br, cr and a page break",
         paragraph(run("<w:b/>", text("a") + "<w:tab/>" + text("b") + "<w:br/>" + "<w:cr/>" +
                                     "<w:br w:type=\"page\"/>" + text("c"))),
         make({{"a\tb\n\n\nc", BOLD}})},
        {"skipped paragraph children in any namespace",
         "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:proofErr/>"
         "<x:bookmarkStart xmlns:x=\"urn:other\"/>" +
             run("", text("a")) + "<w:bookmarkEnd/></w:p>",
         make({{"a", 0}})},
        {"comments, instructions and white space between elements",
         "<!-- c -->\n <w:p> <?pi x?> " + run("", " " + text("a") + " ") + "\n</w:p>",
         make({{"a", 0}})},
        {"references resolved, white space kept without xml:space",
         paragraph(run("", text("  &lt;&amp;&gt; &#x1F600;&#228;  "))),
         make({{"  <&> \U0001F600\u00E4  ", 0}})},
        {"CDATA is text", paragraph(run("", text("<![CDATA[<b>]]>x"))), make({{"<b>x", 0}})},
        {"t: only its first child counts",
         paragraph(run("", text("ab<!--c-->cd") + text("<x/>ef") + text("gh<x>ij</x>kl"))),
         make({{"abgh", 0}})},
        {"run content recognised by local name in any namespace",
         paragraph("<w:r><o:t xmlns:o=\"urn:other\">x</o:t><o:tab xmlns:o=\"urn:other\"/></w:r>"),
         make({{"x\t", 0}})},
        {"properties after the text still apply",
         paragraph("<w:r>" + text("late") + "<w:rPr><w:i/></w:rPr></w:r>"),
         make({{"late", ITALIC}})},
        {"only the first W rPr counts, one in another namespace is skipped",
         paragraph("<w:r><o:rPr xmlns:o=\"urn:other\"><w:b/></o:rPr><w:rPr><w:i/></w:rPr>"
                   "<w:rPr><w:u/></w:rPr>" + text("x") + "</w:r>"),
         make({{"x", ITALIC}})},
        {"overline attribute only with exactly 1 in our namespace",
         paragraph("<w:r re:overline=\"1\">" + text("a") + "</w:r>"
                   "<w:r re:overline=\"true\">" + text("b") + "</w:r>"
                   "<w:r overline=\"1\">" + text("c") + "</w:r>"),
         make({{"a", OVERLINE}, {"bc", 0}})},
        {"property elements outside W are ignored",
         paragraph(run("<o:b xmlns:o=\"urn:other\"/>", text("x"))), make({{"x", 0}})},
        {"second body ignored, other root children ignored",
         std::string("<w:p>") + run("", text("a")) +
             "</w:p></w:body><w:background/><w:body><w:tbl/>",
         make({{"a", 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_document(read_body(c.body), c.expected);
    }
}

TEST(WordImport, ToggleValues) {
    struct Case {
        const char* property;  // the element, with its attributes
        Style expected;
    };
    std::vector<Case> cases = {
        {"<w:b/>", BOLD},
        {"<w:b w:val=\"1\"/>", BOLD},
        {"<w:b w:val=\"true\"/>", BOLD},
        {"<w:b w:val=\"on\"/>", BOLD},
        {"<w:b w:val=\"False\"/>", BOLD},
        {"<w:b val=\"0\"/>", BOLD},  // no namespace: counts as absent
        {"<w:b w:val=\"0\"/>", 0},
        {"<w:b w:val=\"off\"/>", 0},
        {"<w:b w:val=\"false\"/>", 0},
        {"<w:b w:val=\"none\"/>", 0},
        {"<w:b/><w:b w:val=\"0\"/>", BOLD},  // only the first counts
        {"<w:b w:val=\"0\"/><w:b/>", 0},
        {"<w:i/>", ITALIC},
        {"<w:u w:val=\"double\"/>", UNDERLINE},
        {"<w:u w:val=\"wave\"/>", UNDERLINE},
        {"<w:u w:val=\"none\"/>", 0},
        {"<w:strike/>", STRIKETHROUGH},
        {"<w:dstrike/>", 0},
        {"<w:smallCaps/>", SMALL_CAPS},
        {"<w:caps/>", 0},
        {"<w:vertAlign w:val=\"superscript\"/><w:vertAlign w:val=\"subscript\"/>", SUPERSCRIPT},
        {"<w:vertAlign w:val=\"subscript\"/>", SUBSCRIPT},
        {"<w:vertAlign w:val=\"baseline\"/>", 0},
        {"<w:vertAlign/>", 0},
        {"<w:b/><w:i/><w:u/><w:strike/><w:smallCaps/><w:color w:val=\"FF0000\"/>",
         BOLD | ITALIC | UNDERLINE | STRIKETHROUGH | SMALL_CAPS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        expect_document(read_body(paragraph(run(c.property, text("x")))), make({{"x", c.expected}}));
    }
}

TEST(WordImport, StrictNamespaceReadsLikeTransitional) {
    std::string xml = std::string("<?xml version=\"1.0\"?><w:document xmlns:w=\"") + STRICT_NS +
                      "\"><w:body><w:p><w:r><w:rPr><w:b w:val=\"off\"/><w:i/></w:rPr>"
                      "<w:t>s</w:t></w:r></w:p></w:body></w:document>";
    expect_document(read_word_package(word_test::package(xml)), make({{"s", ITALIC}}));
    // W is the root's namespace: Transitional names inside a Strict root do not count.
    std::string mixed = std::string("<w:document xmlns:w=\"") + STRICT_NS +
                        "\" xmlns:t=\"" + std::string(word_test::W_NS) +
                        "\"><t:body/></w:document>";
    EXPECT_EQ(outcome(read_word_package(word_test::package(mixed))).message,
              "Der Textteil der Word-Datei fehlt.");
}

TEST(WordImport, RefusalsNameTheElement) {
    struct Case {
        const char* name;
        std::string document;
        std::string message;
    };
    auto body = word_test::document_xml;
    std::vector<Case> cases = {
        {"table in the body", body(paragraph(run("", text("a"))) + "<w:tbl/>"),
         "Word-Element tbl wird noch nicht unterstützt."},
        {"hyperlink in a paragraph", body("<w:p><w:hyperlink><w:r/></w:hyperlink></w:p>"),
         "Word-Element hyperlink wird noch nicht unterstützt."},
        {"last rendered page break in a run",
         body(paragraph("<w:r><w:lastRenderedPageBreak/>" + text("x") + "</w:r>")),
         "Word-Element lastRenderedPageBreak wird noch nicht unterstützt."},
        {"paragraph outside W, named without prefix",
         body("<o:p xmlns:o=\"urn:other\"/>"), "Word-Element p wird noch nicht unterstützt."},
        {"run outside W", body("<w:p><o:r xmlns:o=\"urn:other\"/></w:p>"),
         "Word-Element r wird noch nicht unterstützt."},
        {"sectPr inside a paragraph", body("<w:p><w:sectPr/></w:p>"),
         "Word-Element sectPr wird noch nicht unterstützt."},
        {"the first refusal wins", body("<w:sdt/><w:tbl/>"),
         "Word-Element sdt wird noch nicht unterstützt."},
        {"root outside W",
         "<w:document xmlns:w=\"urn:not-word\"><w:body/></w:document>", "Keine Word-Textdatei."},
        {"root without namespace", "<document><body/></document>", "Keine Word-Textdatei."},
        {"no body", "<w:document xmlns:w=\"" + std::string(word_test::W_NS) + "\"/>",
         "Der Textteil der Word-Datei fehlt."},
        {"body outside W",
         "<w:document xmlns:w=\"" + std::string(word_test::W_NS) +
             "\"><body><p/></body></w:document>",
         "Der Textteil der Word-Datei fehlt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome got = outcome(read_word_package(word_test::package(c.document)));
        EXPECT_FALSE(got.doc);
        EXPECT_EQ(got.message, c.message);
    }
}

TEST(WordImport, MalformedXmlRanksBeforeARefusal) {
    // A table first, then a tag that never closes: the XML is judged as a whole.
    Outcome got = outcome(read_word_package(word_test::package(
        word_test::document_xml("<w:tbl/><w:p>").substr(0) + "<unclosed>")));
    EXPECT_FALSE(got.doc);
    EXPECT_EQ(got.message.rfind("Fehlerhaftes XML in der Word-Datei: ", 0), 0u) << got.message;
}

// Character styles: what LibreOffice and Word write for strong and emphasis.
std::string styles_xml(std::string_view styles) {
    return "<?xml version=\"1.0\"?><w:styles xmlns:w=\"" + std::string(word_test::W_NS) + "\">" +
           std::string(styles) + "</w:styles>";
}
std::string style(std::string_view id, std::string_view inside) {
    return "<w:style w:type=\"character\" w:styleId=\"" + std::string(id) + "\">" +
           std::string(inside) + "</w:style>";
}
std::string styled_run(std::string_view id, std::string_view direct = "") {
    return run("<w:rStyle w:val=\"" + std::string(id) + "\"/>" + std::string(direct), text("x"));
}

TEST(WordImport, EmphasisThroughCharacterStyles) {
    std::string sheet = styles_xml(
        style("Strong", "<w:name w:val=\"Strong\"/><w:rPr><w:b/><w:bCs/></w:rPr>") +
        style("Base", "<w:rPr><w:i/><w:u w:val=\"single\"/></w:rPr>") +
        style("Derived", "<w:basedOn w:val=\"Base\"/><w:rPr><w:b/><w:u w:val=\"none\"/></w:rPr>") +
        style("Loop1", "<w:basedOn w:val=\"Loop2\"/><w:rPr><w:strike/></w:rPr>") +
        style("Loop2", "<w:basedOn w:val=\"Loop1\"/><w:rPr><w:smallCaps/></w:rPr>") +
        style("Self", "<w:basedOn w:val=\"Self\"/><w:rPr><w:b/></w:rPr>") +
        style("High", "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>") +
        style("Orphan", "<w:basedOn w:val=\"Missing\"/><w:rPr><w:i/></w:rPr>") +
        "<w:style w:type=\"paragraph\" w:styleId=\"Para\"><w:rPr><w:b/></w:rPr></w:style>" +
        style("Strong", "<w:rPr><w:i/></w:rPr>"));  // a second definition is ignored
    struct Case {
        const char* name;
        std::string run;
        Style expected;
    };
    std::vector<Case> cases = {
        {"style gives bold", styled_run("Strong"), BOLD},
        {"base style fills what the derived one leaves open", styled_run("Derived"),
         BOLD | ITALIC},
        {"direct properties win over the style",
         styled_run("Derived", "<w:b w:val=\"0\"/><w:u/>"), ITALIC | UNDERLINE},
        {"direct properties add to the style", styled_run("Strong", "<w:smallCaps/>"),
         BOLD | SMALL_CAPS},
        {"cycle ends", styled_run("Loop1"), STRIKETHROUGH | SMALL_CAPS},
        {"style based on itself", styled_run("Self"), BOLD},
        {"vertical position from the style", styled_run("High"), SUPERSCRIPT},
        {"direct subscript replaces the style's superscript",
         styled_run("High", "<w:vertAlign w:val=\"subscript\"/>"), SUBSCRIPT},
        {"direct baseline cancels the style's superscript",
         styled_run("High", "<w:vertAlign w:val=\"baseline\"/>"), 0},
        {"unknown base ends the chain", styled_run("Orphan"), ITALIC},
        {"unknown style", styled_run("Nope"), 0},
        {"a paragraph style through rStyle is still a style", styled_run("Para"), BOLD},
        {"rStyle outside W is ignored",
         run("<o:rStyle xmlns:o=\"urn:other\" w:val=\"Strong\"/>", text("x")), 0},
        {"only the first rStyle counts",
         run("<w:rStyle w:val=\"High\"/><w:rStyle w:val=\"Strong\"/>", text("x")), SUPERSCRIPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_document(read_body(paragraph(c.run), sheet), make({{"x", c.expected}}));
    }
}

// Long chains of base styles, one with a cycle at its end: every run resolves to bold
// (bench/hostile_dump.sh measures the cost at full size).
TEST(WordImport, LongStyleChainsResolveEveryStyle) {
    for (bool cycle : {false, true}) {
        SCOPED_TRACE(cycle ? "cycle" : "chain");
        const std::size_t styles = 5000;
        Result<Document> document = read_word_package(hostile::word_style_chain(styles, cycle));
        ASSERT_TRUE(document) << document.error();
        ASSERT_EQ(document->char_count(), styles);
        for (Style style : document->styles) ASSERT_EQ(style, BOLD);
    }
}

// Around a cycle each style sees the others once, in chain order, whichever is met first.
TEST(WordImport, EveryStyleOfACycleSeesTheOthersInOrder) {
    std::string sheet = styles_xml(
        style("A", "<w:basedOn w:val=\"B\"/><w:rPr><w:b/></w:rPr>") +
        style("B", "<w:basedOn w:val=\"C\"/><w:rPr><w:b w:val=\"0\"/><w:i/></w:rPr>") +
        style("C", "<w:basedOn w:val=\"A\"/><w:rPr><w:i w:val=\"0\"/><w:u/></w:rPr>") +
        style("Tail", "<w:basedOn w:val=\"B\"/><w:rPr><w:strike/></w:rPr>"));
    struct Case {
        const char* id;
        Style expected;
    };
    const Case cases[] = {
        {"A", BOLD | ITALIC | UNDERLINE},
        {"B", ITALIC | UNDERLINE},
        {"C", BOLD | UNDERLINE},
        {"Tail", STRIKETHROUGH | ITALIC | UNDERLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        expect_document(read_body(paragraph(styled_run(c.id)), sheet), make({{"x", c.expected}}));
    }
}

TEST(WordImport, UnreadableStylesMeanNoStyles) {
    struct Case {
        const char* name;
        std::optional<std::string> sheet;
    };
    std::vector<Case> cases = {
        {"no styles part", std::nullopt},
        {"malformed", std::string("<w:styles xmlns:w=\"") + std::string(word_test::W_NS) +
                          "\"><w:style w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr>"},
        {"with a document type declaration",
         "<!DOCTYPE w:styles []>" +
             styles_xml(style("Strong", "<w:rPr><w:b/></w:rPr>"))},
        {"invalid UTF-8", styles_xml(style("Strong", "<w:rPr><w:b/></w:rPr>")) + "\xFF"},
        {"root in another namespace",
         "<w:styles xmlns:w=\"urn:x\"><w:style w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr>"
         "</w:style></w:styles>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> sheet;
        if (c.sheet) sheet = *c.sheet;
        expect_document(read_body(paragraph(styled_run("Strong", "<w:i/>")), sheet),
                        make({{"x", ITALIC}}));
    }
}

// Packages written by real word processors, with the emphasis they carry.
std::string fixture(const char* name) { return std::string(ORVEK_FIXTURES) + "/word/" + name; }

TEST(WordImport, PackagesFromPeers) {
    struct Case {
        const char* file;
        Document expected;
    };
    std::vector<Case> cases = {
        {"pandoc_emphasis.docx",
         make({{"Plain ", 0}, {"bold", BOLD}, {" and ", 0}, {"italic", ITALIC}, {" and ", 0},
               {"both", BOLD | ITALIC}, {".\n\nSecond paragraph with ", 0},
               {"strike", STRIKETHROUGH}, {" and H", 0}, {"2", SUBSCRIPT}, {"O and x", 0},
               {"2", SUPERSCRIPT}, {".", 0}})},
        // LibreOffice: strong and emphasis as character styles; from HTML it writes
        // super- and subscript as a raised position, which is not emphasis.
        {"lo_styles.docx",
         make({{"Plain ", 0}, {"strong", BOLD}, {" and ", 0}, {"emphasis", ITALIC},
               {" and ", 0}, {"bold", BOLD}, {" and ", 0}, {"italic", ITALIC},
               {".\n\nUnder ", 0}, {"line", UNDERLINE}, {", ", 0}, {"struck", STRIKETHROUGH},
               {", x2, H2O, Größe €.", 0}})},
        {"lo_chain.docx",
         make({{"Start ", 0}, {"kursiv", ITALIC}, {" ", 0}, {"fett-kursiv", BOLD}, {" ", 0},
               {"klein", SMALL_CAPS | UNDERLINE}, {" Ende\n\nx", 0}, {"2", SUPERSCRIPT},
               {" H", 0}, {"2", SUBSCRIPT}, {"O\tTab\nZeile", 0}})},
        // A list is paragraphs whose numbering sits in the skipped paragraph properties.
        {"pandoc_list.docx", make({{"one\n\ntwo", 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        expect_document(read_word(fixture(c.file)), c.expected);
    }
}

// An entry we do not read whose local header differs from its central record (here its
// time) is no reason to refuse the package, neither from a file nor from memory, as it
// is none for pandoc, Python's zipfile or unzip; without the main part the package is
// still refused for the missing part.
TEST(WordImport, UnusedEntryWhoseLocalHeaderDiffers) {
    const Document expected = make({{"Gelesen", BOLD}, {" trotz Kopf.", 0}});
    expect_document(read_word(fixture("local_header_differs.docx")), expected);
    std::ifstream in(fixture("local_header_differs.docx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_document(read_word_package(bytes), expected);
    Result<Document> without_main = read_word(fixture("local_header_differs_no_main.docx"));
    ASSERT_FALSE(without_main);
    EXPECT_EQ(without_main.error(), "specified file not found in archive");
}

TEST(WordImport, UnsupportedConstructsFromPeers) {
    struct Case {
        const char* file;
        const char* message;
    };
    std::vector<Case> cases = {
        {"pandoc_table.docx", "Word-Element tbl wird noch nicht unterstützt."},
        {"pandoc_link.docx", "Word-Element hyperlink wird noch nicht unterstützt."},
        {"pandoc_image.docx", "Word-Element drawing wird noch nicht unterstützt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result<Document> got = read_word(fixture(c.file));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

}  // namespace
}  // namespace orvek
