// A quick reader for the plain XML that word processors write, with Expat behind it for
// everything else.
//
// Word, LibreOffice, pandoc and this editor write a main document part as elements,
// attributes, namespace declarations, character data, the five predefined entities and
// character references, after an optional XML declaration. `QuickXml` reads exactly that
// several times faster than Expat. Anything else hands the part over: a document type,
// a comment, a processing instruction, a CDATA section, a carriage return, a name beyond
// ASCII, an undefined entity, a byte order mark, very deep nesting or many attributes,
// and every error of any kind. The caller then reads the part again with Expat from its
// start, so Expat alone decides what is refused and with which message. What the quick
// reader takes, Expat takes too, and it reports it with the same calls in the same order.
// UTF-8 is checked by the caller (`Utf8Checker`); this reader adds Expat's refusal of
// U+FFFE and U+FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/result.h"
#include "formats/word_xml.h"

namespace orvek::word_xml {

// What a reader of a part reports. Names come split into namespace and local name;
// attributes as Expat reports them with namespace processing (namespace, SEPARATOR,
// local name, or the local name alone; name and value in turn, ended by nullptr; the
// namespace declarations left out). Character data comes in pieces of any size.
class XmlHandler {
public:
    virtual void start(const Name& name, const char** attributes) = 0;
    virtual void end() = 0;
    virtual void text(const char* data, std::size_t size) = 0;

protected:
    ~XmlHandler() = default;
};

class QuickXml {
public:
    explicit QuickXml(XmlHandler& handler) : handler_(handler) {}

    // Reads the next piece of the part. False once the part has been handed over; the
    // handler may have been called for a beginning of the part before that.
    bool feed(const char* data, std::size_t size);

    // Ends the part: false when it is handed over (also when it is not complete).
    bool finish();

    // How reading one token went.
    enum class Step : unsigned char { Done, Incomplete, HandOver };

private:
    enum class Stage : unsigned char { Start, Prolog, Content, Epilog };

    struct Binding {
        std::string prefix;  // empty for the default namespace
        std::string uri;     // empty: the default namespace undeclared
    };
    struct Open {
        std::uint32_t name_at;    // the raw name, in open_names_
        std::uint32_t name_size;  // in bytes
        std::uint32_t bindings;   // bindings_.size() before the element's own
    };
    struct Attribute {
        std::string_view name;   // as written, prefix included
        std::size_t colon;       // within name; npos without a prefix
        std::size_t value_at;    // the value with references resolved, in values_
        std::size_t value_size;
    };

    // Reads complete tokens from [p, end) and returns where it stopped: at `end`, or at
    // the start of a token (or a stretch of text) that needs bytes of a later piece.
    // `last`: no more bytes follow.
    const char* scan(const char* p, const char* end, bool last);
    Step declaration(const char*& p, const char* end);
    Step text(const char*& p, const char* end, bool last);
    Step reference(const char*& p, const char* end, std::string& out);
    Step start_tag(const char*& p, const char* end);
    Step end_tag(const char*& p, const char* end);
    Step attribute_value(const char*& p, const char* end);
    Step declare_namespaces();
    Step report_start(std::string_view name, std::size_t colon, bool empty);
    // The namespace bound to `prefix`, or nullptr when none is.
    const std::string* lookup(std::string_view prefix);
    void close_bindings(std::size_t keep);
    // True when two of `names` are equal; sorts them.
    bool has_duplicate(std::vector<std::string_view>& names);

    XmlHandler& handler_;
    Stage stage_ = Stage::Start;
    bool handed_over_ = false;
    std::string carry_;  // the start of a token continued in the next piece

    std::vector<Binding> bindings_;
    std::vector<Open> open_;
    std::string open_names_;  // raw names of the open elements, one after another

    // The last lookup, kept until the bindings change.
    bool cached_ = false;
    std::string cached_prefix_;
    const std::string* cached_uri_ = nullptr;

    // Reused for each start tag.
    std::vector<Attribute> attributes_;
    std::string values_;
    std::string attribute_text_;  // expanded names and values, each ended by NUL
    std::vector<const char*> attribute_pointers_;
    std::vector<std::size_t> attribute_starts_;
    std::vector<std::string_view> sorted_names_;
    std::string reference_text_;
};

// The reader that reads a main document part first.
enum class PartReader : unsigned char { Quick, Expat };

// Reads `xml` as the main document part of a package, handed over in pieces of
// `piece_size` bytes (0: whole), starting with `first`; `used` learns which reader gave
// the result. The Word reader reads a package's part the same way, quick reader first.
Result<Document> read_main_part(std::string_view xml, std::size_t piece_size,
                                const StyleSheet& styles, PartReader first,
                                PartReader* used = nullptr);

}  // namespace orvek::word_xml
