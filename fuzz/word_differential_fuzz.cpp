// The quick reader of a main document part against Expat: wherever the quick reader
// keeps a part, Expat must take it too and make the same calls (names, namespaces,
// attributes, text); and the Word reader, quick reader first, must give exactly the
// document or the message that Expat alone gives in the same pieces. The first byte
// sets the size of the pieces (0: whole), so that tokens are cut at every place; the
// rest is tried as a whole part and, since random bytes seldom form one, as a
// paragraph's content inside a Word body.
#include <cstdint>
#include <cstdio>
#include <string>

#include "contracts.h"
#include "formats/word_quick_xml.h"
#include "xml_events.h"

using namespace orvek;

namespace {

constexpr std::string_view STYLES =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:styleId=\"s\"><w:rPr><w:b/><w:i w:val=\"0\"/></w:rPr></w:style></w:styles>";

void compare(const std::string& xml, std::size_t piece) {
    static const word_xml::StyleSheet styles = word_xml::StyleSheet::parse(STYLES);
    word_xml::Utf8Checker utf8;
    std::string quick_calls, expat_calls;
    if (utf8.feed(xml.data(), xml.size()) && utf8.finish() &&
        xml_events::quick(xml, piece, quick_calls)) {
        fuzz::check(xml_events::expat(xml, expat_calls), "Expat refuses a part the quick reader takes");
        if (quick_calls != expat_calls) {
            std::fprintf(stderr, "quick: %s\nExpat: %s\n", quick_calls.c_str(), expat_calls.c_str());
            fuzz::broken("the quick reader and Expat report different calls");
        }
    }
    Result<Document> quick = word_xml::read_main_part(xml, piece, styles, word_xml::PartReader::Quick);
    // In the same pieces: Expat's own message for malformed XML may depend on where a
    // piece ends.
    Result<Document> expat = word_xml::read_main_part(xml, piece, styles, word_xml::PartReader::Expat);
    fuzz::check(quick.has_value() == expat.has_value(), "the readers disagree on success");
    if (!quick) {
        if (quick.error() != expat.error()) {
            std::fprintf(stderr, "quick: %s\nExpat: %s\n", quick.error().c_str(), expat.error().c_str());
            fuzz::broken("the readers fail with different messages");
        }
        return;
    }
    fuzz::check_document(*quick);
    fuzz::check(*quick == *expat, "the readers read different documents");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t piece = data[0];
    std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    compare(xml, piece);
    compare("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:re=\"urn:orvek-editor:format\"><w:body><w:p>" +
                xml + "</w:p></w:body></w:document>",
            piece);
    return 0;
}
