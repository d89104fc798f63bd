#include "formats/word_quick_xml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hostile_inputs.h"
#include "word_test_support.h"
#include "xml_events.h"

namespace orvek::word_xml {
namespace {

using word_test::document_xml;
using word_test::W_NS;

// A character style whose identifier holds a space, which a tab in a value becomes.
constexpr std::string_view STYLES =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"character\" w:styleId=\"a b\"><w:rPr><w:b/></w:rPr></w:style></w:styles>";

std::string describe(const Result<Document>& result) {
    if (!result) return "error: " + result.error();
    std::string out;
    for (const Run& run : runs(*result)) {
        out += "[" + std::string(run.text) + "|" + std::to_string(run.style) + "]";
    }
    return out;
}

// In pieces of `piece` bytes (0: whole), the quick reader with Expat behind it must give
// exactly what Expat alone gives in the same pieces. Where the quick reader keeps the
// part, its calls must be Expat's, attributes and all. `used` learns which reader gave
// the document.
::testing::AssertionResult same_in_pieces(const std::string& xml, std::size_t piece,
                                          PartReader& used) {
    StyleSheet styles = StyleSheet::parse(STYLES);
    std::string expected = describe(read_main_part(xml, piece, styles, PartReader::Expat));
    std::string got = describe(read_main_part(xml, piece, styles, PartReader::Quick, &used));
    if (got != expected) {
        return ::testing::AssertionFailure()
               << "pieces of " << piece << ": " << got << "\nExpat alone: " << expected;
    }
    std::string quick_calls, expat_calls;
    Utf8Checker utf8;
    if (utf8.feed(xml.data(), xml.size()) && utf8.finish() &&
        xml_events::quick(xml, piece, quick_calls)) {
        if (!xml_events::expat(xml, expat_calls)) {
            return ::testing::AssertionFailure() << "Expat refuses what the quick reader takes";
        }
        if (quick_calls != expat_calls) {
            return ::testing::AssertionFailure() << "pieces of " << piece << ", calls:\n"
                                                 << quick_calls << "\nExpat's:\n" << expat_calls;
        }
    }
    return ::testing::AssertionSuccess() << expected;
}

// The same in pieces of several sizes; `quick` says whether the whole part stays with
// the quick reader.
::testing::AssertionResult reads_like_expat(const std::string& xml, bool quick) {
    for (std::size_t piece : {0, 1, 2, 3, 5, 7, 64}) {
        PartReader used = PartReader::Expat;
        ::testing::AssertionResult same = same_in_pieces(xml, piece, used);
        if (!same) return same;
        if (piece == 0 && (used == PartReader::Quick) != quick) {
            return ::testing::AssertionFailure()
                   << (quick ? "handed over to Expat" : "read by the quick reader");
        }
    }
    return ::testing::AssertionSuccess();
}

std::string run_of(std::string_view properties, std::string_view t) {
    return "<w:r><w:rPr>" + std::string(properties) + "</w:rPr><w:t>" + std::string(t) +
           "</w:t></w:r>";
}
std::string body(std::string_view runs) { return document_xml("<w:p>" + std::string(runs) + "</w:p>"); }
std::string in_text(std::string_view t) { return body(run_of("", t)); }

struct Case {
    const char* name;
    std::string xml;
};

TEST(QuickXml, ReadsWhatWordProcessorsWriteAsExpatDoes) {
    const std::string w(W_NS);
    std::vector<Case> cases = {
        {"runs, emphasis, tabs and breaks",
         body(run_of("<w:b/><w:i w:val=\"1\"/>", "fett") +
              "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\"> "
              "hoch</w:t><w:tab/><w:br/></w:r>")},
        {"several paragraphs and white space between elements",
         document_xml("<w:p>\n  <w:r><w:t>a</w:t></w:r>\n</w:p>\t<w:p><w:r><w:t>b</w:t></w:r></w:p>") + "\n \n"},
        {"predefined entities and character references",
         in_text("&amp;&lt;&gt;&quot;&apos; &#228;&#x1F600;&#xe4;&#13;&#9;&#0065;")},
        {"attribute values: both quotes, references, tabs and line feeds",
         body("<w:r><w:rPr><w:vertAlign w:val='super&#115;cript'/><w:u w:val=\"a&quot;b\tc\nd\"/>"
              "<w:b w:val=\"&#9;\"/><w:i w:val=\"of&#102;\"/></w:rPr><w:t>x</w:t></w:r>"
              "<w:r><w:rPr><w:rStyle w:val=\"a\tb\"/></w:rPr><w:t>y</w:t></w:r>")},
        {"text with brackets, '>' and every non-ASCII kind",
         in_text("a]b]]c>d ä € 😀 \xEF\xBF\xBD \xEF\xBB\xBF \x7F")},
        {"no declaration, single quotes and spaces around '='",
         "<w:document xmlns:w = '" + w + "' ><w:body ><w:p><w:r><w:t >x</w:t ></w:r></w:p></w:body></w:document >"},
        {"declaration in single quotes, standalone",
         "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>" + body(run_of("", "x")).substr(38)},
        {"default namespace", "<document xmlns=\"" + w + "\"><body><p><r><rPr><b/></rPr><t>x</t></r></p></body></document>"},
        {"another prefix for the same namespace in a run",
         body("<w:r><x:rPr xmlns:x=\"" + w + "\"><x:i/></x:rPr><w:t>x</w:t></w:r>")},
        {"a prefix bound to another namespace inside",
         body("<w:r xmlns:w=\"urn:other\"><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r><w:r><w:t>y</w:t></w:r>")},
        {"default namespace undeclared",
         "<document xmlns=\"" + w + "\"><body><p><r><t xmlns=\"\">x</t></r></p></body></document>"},
        {"the overline attribute", body("<w:r re:overline=\"1\"><w:t>x</w:t></w:r>")},
        {"a root like Word's, with many namespaces",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
         "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
         "xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:w=\"" + w + "\" "
         "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" mc:Ignorable=\"w14\">"
         "<w:body><w:p w14:paraId=\"1A2B\"><w:pPr><w:pStyle w:val=\"Standard\"/></w:pPr>"
         "<w:proofErr w:type=\"spellStart\"/><w:r><w:t>x</w:t></w:r></w:p><w:sectPr/></w:body></w:document>"},
        {"a table: refused for its content", document_xml("<w:tbl><w:tr/></w:tbl>")},
        {"not a Word root", "<x:document xmlns:x=\"urn:x\"><x:body/></x:document>"},
        {"no body", "<w:document xmlns:w=\"" + w + "\"/>"},
        {"the xml prefix on elements and attributes",
         body("<w:r><w:rPr><xml:b xml:lang=\"de\"/></w:rPr><w:t xml:space=\"preserve\"> a </w:t></w:r>")},
        {"tags of 256 attributes", hostile::word_part_wide_tags(3)},
        {"a value longer than a carried token may be (handed over when in pieces)",
         hostile::word_part_long_value(70000)},
        {"white space inside an ignored element",
         document_xml("<w:p><w:pPr>" + std::string(2100, ' ') + "</w:pPr></w:p>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reads_like_expat(c.xml, /*quick=*/true));
    }
}

TEST(QuickXml, HandsEverythingElseToExpat) {
    const std::string w(W_NS);
    std::string nested;
    for (int k = 0; k < 300; ++k) nested += "<w:x>";
    for (int k = 0; k < 300; ++k) nested += "</w:x>";
    std::string many_attributes = "<w:b";
    for (int k = 0; k < 300; ++k) many_attributes += " a" + std::to_string(k) + "=\"1\"";
    many_attributes += "/>";
    std::string many_namespaces = "<w:r";
    for (int k = 0; k < 70; ++k) many_namespaces += " xmlns:n" + std::to_string(k) + "=\"urn:" + std::to_string(k) + "\"";
    many_namespaces += "><w:t>x</w:t></w:r>";
    std::vector<Case> cases = {
        {"a comment ends the text's first child", in_text("a<!--c-->b")},
        {"a processing instruction", in_text("a<?pi x?>b")},
        {"a CDATA section", in_text("<![CDATA[a<b]]>")},
        {"a document type", "<!DOCTYPE w:document>" + body(run_of("", "x"))},
        {"a carriage return", in_text("a\r\nb")},
        {"a byte order mark", "\xEF\xBB\xBF" + body(run_of("", "x"))},
        {"white space before the declaration", " " + body(run_of("", "x"))},
        {"a name beyond ASCII", in_text("<w:tä/>")},
        {"an undefined entity", in_text("&nbsp;")},
        {"a reference to a control character", in_text("&#1;")},
        {"a reference to a surrogate", in_text("&#xD800;")},
        {"a reference beyond Unicode", in_text("&#x110000;")},
        {"an upper-case X in a reference", in_text("&#X41;")},
        {"a reference without its semicolon", in_text("&amp b")},
        {"]]> in text", in_text("a]]>b")},
        {"U+FFFE in text", in_text("a\xEF\xBF\xBE")},
        {"U+FFFF in an attribute", body("<w:r><w:rPr><w:b w:val=\"\xEF\xBF\xBF\"/></w:rPr><w:t>x</w:t></w:r>")},
        {"a control character", in_text("a\x01")},
        {"'<' in an attribute value", body("<w:r><w:rPr><w:b w:val=\"<\"/></w:rPr></w:r>")},
        {"an end tag that does not match", "<w:document xmlns:w=\"" + w + "\"><w:body></w:bodx></w:document>"},
        {"an unclosed root", "<w:document xmlns:w=\"" + w + "\"><w:body>"},
        {"text after the root", body(run_of("", "x")) + "x"},
        {"a second root", body(run_of("", "x")) + "<w:document/>"},
        {"a comment after the root", body(run_of("", "x")) + "<!-- Ende -->"},
        {"an unbound prefix", body("<w:r><v:rPr/></w:r>")},
        {"an attribute twice", body("<w:r><w:rPr><w:b w:val=\"1\" w:val=\"0\"/></w:rPr></w:r>")},
        {"an attribute twice after expansion",
         body("<w:r xmlns:a=\"urn:u\" xmlns:b=\"urn:u\" a:x=\"1\" b:x=\"2\"><w:t>x</w:t></w:r>")},
        {"a prefix undeclared", body("<w:r xmlns:p=\"\"><w:t>x</w:t></w:r>")},
        {"the xml prefix declared", body("<w:r xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>")},
        {"a reserved namespace bound", body("<w:r xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>")},
        {"an element with the xmlns prefix", body("<xmlns:r/>")},
        {"version 1.1", "<?xml version=\"1.1\"?>" + body(run_of("", "x")).substr(38)},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body(run_of("", "x")).substr(38)},
        {"an odd standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?>" + body(run_of("", "x")).substr(38)},
        {"a name with two colons", body("<w:r><a:b:c xmlns:a=\"urn:a\"/></w:r>")},
        {"no space between attributes", body("<w:r><w:rPr><w:b w:val=\"1\"w:x=\"0\"/></w:rPr></w:r>")},
        {"invalid UTF-8", in_text("a\xC3(")},
        {"an empty part", ""},
        {"deep nesting", document_xml("<w:p><w:pPr>" + nested + "</w:pPr></w:p>")},
        {"many attributes", body("<w:r><w:rPr>" + many_attributes + "</w:rPr><w:t>x</w:t></w:r>")},
        {"many namespace declarations", body(many_namespaces)},
        {"a comment at the very end", hostile::word_part_handed_over_late(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reads_like_expat(c.xml, /*quick=*/false));
    }
}

// Invalid UTF-8 ranks before malformed XML wherever each lies, as if the whole part had
// been checked for UTF-8 first: also when the XML error comes in an earlier piece.
TEST(QuickXml, InvalidUtf8RanksBeforeMalformedXmlInAnyPiece) {
    std::string xml = "<w:document xmlns:w=\"" + std::string(W_NS) + "\"><w:body></w:bodx>" +
                      std::string(100, ' ') + "\xFF</w:body></w:document>";
    StyleSheet styles;
    for (PartReader first : {PartReader::Quick, PartReader::Expat}) {
        for (std::size_t piece : {0, 7, 64}) {
            SCOPED_TRACE(piece);
            Result<Document> read = read_main_part(xml, piece, styles, first);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), "stream did not contain valid UTF-8");
        }
    }
}

// Random parts from pieces of both kinds, read in pieces of random sizes: a token cut
// anywhere by a piece's end must read as it does whole.
TEST(QuickXml, RandomPartsInRandomPiecesReadAsExpatReadsThem) {
    const std::vector<std::string> fragments = {
        "<w:r><w:t>ab</w:t></w:r>", "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> c </w:t></w:r>",
        "<w:r><w:rPr><w:vertAlign w:val=\"subscript\"/><w:i w:val='0'/></w:rPr><w:t>ä&amp;</w:t></w:r>",
        "<w:r><w:tab/><w:t>&#x1F600;]]</w:t></w:r>", "</w:p><w:p>", "<w:proofErr w:type=\"x\"/>",
        "<w:r><w:t>a<!--x-->b</w:t></w:r>", "<w:r><w:t>\r</w:t></w:r>", "<w:r><w:t>]]></w:t></w:r>",
        "<w:r><w:t>&#1;</w:t></w:r>", "<w:r><w:t>\xEF\xBF\xBE</w:t></w:r>", "<w:r>", "</w:r>",
        "<w:r xmlns:v=\"urn:v\"><v:x/></w:r>", "<w:r><w:t>\xEF\xBB\xBF\xEF\xBF\xBD</w:t></w:r>",
        "<w:tbl/>", "<w:r re:overline=\"1\"><w:t>o</w:t></w:r>", " \n\t",
    };
    std::mt19937 random(20261213);
    int quick_parts = 0;
    for (int round = 0; round < 600; ++round) {
        std::string runs;
        std::size_t count = random() % 8;
        // Mostly fragments the quick reader takes, so that many parts stay with it.
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t pick = random() % 100 < 85 ? random() % 6 : random() % fragments.size();
            runs += fragments[pick];
        }
        std::string xml = body(runs);
        std::size_t piece = 1 + random() % 40;
        SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece) + ": " + xml);
        PartReader used = PartReader::Expat;
        ASSERT_TRUE(same_in_pieces(xml, piece, used));
        quick_parts += used == PartReader::Quick;
    }
    EXPECT_GT(quick_parts, 150);
}

}  // namespace
}  // namespace orvek::word_xml
