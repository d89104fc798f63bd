// What the quick XML reader and Expat report for the same part, written out as one
// string each, for the tests and the fuzz target that compare them.
#pragma once

#include <expat.h>

#include <memory>
#include <string>
#include <string_view>

#include "formats/word_quick_xml.h"
#include "formats/word_xml.h"

namespace orvek::xml_events {

// Appends the calls as "<ns|local a=v ...>", "</>" and the text; adjacent text is one.
class Recorder final : public word_xml::XmlHandler {
public:
    void start(const word_xml::Name& name, const char** attributes) override {
        out += "<" + std::string(name.ns) + "|" + std::string(name.local);
        for (const char** a = attributes; *a; a += 2) {
            std::string attribute(a[0]);
            for (char& c : attribute) {
                if (c == word_xml::SEPARATOR) c = '|';
            }
            out += " " + attribute + "=\"" + a[1] + "\"";
        }
        out += ">";
    }
    void end() override { out += "</>"; }
    void text(const char* data, std::size_t size) override { out.append(data, size); }

    std::string out;
};

// The calls of the quick reader over `xml` in pieces of `piece` bytes (0: whole), or
// false when it hands the part over.
inline bool quick(std::string_view xml, std::size_t piece, std::string& out) {
    Recorder recorder;
    word_xml::QuickXml reader(recorder);
    if (piece == 0) piece = xml.size() ? xml.size() : 1;
    for (std::size_t at = 0; at < xml.size(); at += piece) {
        if (!reader.feed(xml.data() + at, std::min(piece, xml.size() - at))) return false;
    }
    if (!reader.finish()) return false;
    out = std::move(recorder.out);
    return true;
}

// The calls Expat makes with namespace processing, or false when it finds an error.
inline bool expat(std::string_view xml, std::string& out) {
    struct Free {
        void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
    };
    std::unique_ptr<XML_ParserStruct, Free> parser(XML_ParserCreateNS("UTF-8", word_xml::SEPARATOR));
    Recorder recorder;
    XML_SetUserData(parser.get(), &recorder);
    XML_SetElementHandler(
        parser.get(),
        [](void* self, const char* name, const char** attributes) {
            static_cast<Recorder*>(self)->start(word_xml::split(name), attributes);
        },
        [](void* self, const char*) { static_cast<Recorder*>(self)->end(); });
    XML_SetCharacterDataHandler(parser.get(), [](void* self, const char* text, int size) {
        static_cast<Recorder*>(self)->text(text, static_cast<std::size_t>(size));
    });
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        return false;
    }
    out = std::move(recorder.out);
    return true;
}

}  // namespace orvek::xml_events
