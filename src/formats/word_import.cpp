// Word import: the main document part of a package, read as paragraphs of runs.
//
// The part is inflated whole and handed to the XML reader in pieces whose memory is
// given back as they are read, so that a large document never sits in memory as XML
// beside the document being built. The quick reader (word_quick_xml.h) reads what word
// processors write; anything else is read again by Expat. Failures are ranked as if the
// whole part had been checked first: a part too large, then invalid UTF-8, then
// malformed XML, and only then what the document model cannot hold.
#include "formats/word.h"

#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "formats/transfer.h"
#include "formats/word_quick_xml.h"
#include "formats/word_xml.h"
#include "formats/word_zip.h"

namespace orvek {
namespace {

using word_xml::Name;
using word_xml::RunProperties;
using word_xml::StyleSheet;

constexpr const char* PART_TOO_LARGE = "Der Textteil der Word-Datei ist zu groß.";
constexpr const char* NOT_WORD = "Keine Word-Textdatei.";
constexpr const char* BODY_MISSING = "Der Textteil der Word-Datei fehlt.";
constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";
constexpr const char* DOCTYPE_REFUSED = "Dokumenttyp-Deklarationen sind nicht erlaubt";
constexpr std::string_view OVERLINE_ATTRIBUTE = "urn:orvek-editor:format\x01overline";

std::string unsupported(std::string_view local) {
    return "Word-Element " + std::string(local) + " wird noch nicht unterstützt.";
}

// Where the reader stands; one entry per open element that matters.
enum class Place : unsigned char {
    Root,
    Body,
    Paragraph,
    Run,
    RunProperties,  // the first W rPr of a run
    Text,           // a t element of a run
};

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Builds the document from what a reader of the part reports.
class DocumentBuilder final : public word_xml::XmlHandler {
public:
    explicit DocumentBuilder(const StyleSheet& styles) : styles_(styles) {}

    // Space for the text of a part of `xml_size` bytes: the text is never longer than
    // its XML. Untouched capacity costs address space only.
    void reserve(std::size_t xml_size) {
        doc_.text.reserve(xml_size);
        doc_.styles.reserve(xml_size);
    }

    void start(const Name& name, const char** attributes) override {
        if (content_error_) return;
        // Inside a skipped element nothing matters but finding its end.
        if (ignored_ > 0) {
            ++ignored_;
            return;
        }
        if (places_.empty()) return start_root(name);
        switch (places_.back()) {
            case Place::Root:
                if (!body_seen_ && in_w(name) && name.local == "body") {
                    body_seen_ = true;
                    places_.push_back(Place::Body);
                    return;
                }
                ++ignored_;
                return;
            case Place::Body:
                if (in_w(name) && name.local == "p") return start_paragraph();
                if (in_w(name) && name.local == "sectPr") {
                    ++ignored_;
                    return;
                }
                return refuse(unsupported(name.local));
            case Place::Paragraph:
                if (in_w(name) && name.local == "r") return start_run(attributes);
                if (name.local == "pPr" || name.local == "proofErr" ||
                    name.local == "bookmarkStart" || name.local == "bookmarkEnd") {
                    ++ignored_;
                    return;
                }
                return refuse(unsupported(name.local));
            case Place::Run:
                return start_in_run(name);
            case Place::RunProperties:
                if (in_w(name)) properties_.note(name.local, attributes, w_);
                ++ignored_;
                return;
            case Place::Text:
                // An element inside t ends its first child; its own content is skipped.
                text_open_ = false;
                ++ignored_;
                return;
        }
    }

    void end() override {
        if (content_error_) return;
        if (ignored_ > 0) {
            --ignored_;
            return;
        }
        Place place = places_.back();
        places_.pop_back();
        if (place == Place::Text) text_open_ = false;
        if (place == Place::Run) end_run();
    }

    void text(const char* data, std::size_t size) override {
        if (text_open_ && ignored_ == 0 && !places_.empty() && places_.back() == Place::Text) {
            run_text_.append(data, size);
        }
    }

    // A comment or a processing instruction ends the first child of a t element.
    void interrupt_text() { text_open_ = false; }

    // The document, or what the content of a well-formed part did not allow.
    Result<Document> finish() {
        if (content_error_) return failure(std::move(*content_error_));
        if (!root_is_word_) return failure(NOT_WORD);
        if (!body_seen_) return failure(BODY_MISSING);
        return std::move(doc_);
    }

private:
    // The first content failure ends the building; the reader goes on to check that
    // the rest is well-formed.
    void refuse(std::string message) { content_error_ = std::move(message); }

    bool in_w(const Name& name) const { return name.ns == w_; }

    void start_root(const Name& name) {
        places_.push_back(Place::Root);
        if (!word_xml::is_word_namespace(name.ns)) return refuse(NOT_WORD);
        root_is_word_ = true;
        w_ = std::string(name.ns);
    }

    void start_paragraph() {
        if (paragraphs_ > 0) push(doc_, "\n\n", 0);
        ++paragraphs_;
        places_.push_back(Place::Paragraph);
    }

    void start_run(const char** attributes) {
        run_overline_ = false;
        properties_seen_ = false;
        properties_ = RunProperties{};
        run_text_.clear();
        for (const char** a = attributes; *a; a += 2) {
            if (a[0] == OVERLINE_ATTRIBUTE) {
                run_overline_ = std::strcmp(a[1], "1") == 0;
                break;
            }
        }
        places_.push_back(Place::Run);
    }

    void start_in_run(const Name& name) {
        // Run content is recognised by local name alone.
        if (name.local == "t") {
            text_open_ = true;
            places_.push_back(Place::Text);
            return;
        }
        if (name.local == "tab") {
            run_text_ += '\t';
        } else if (name.local == "br" || name.local == "cr") {
            run_text_ += '\n';
        } else if (name.local == "rPr") {
            if (!properties_seen_ && in_w(name)) {
                properties_seen_ = true;
                places_.push_back(Place::RunProperties);
                return;
            }
        } else {
            return refuse(unsupported(name.local));
        }
        ++ignored_;
    }

    // The text of a run is gathered first and pushed at its end, when its properties
    // are known whatever their position among the run's children.
    void end_run() {
        if (run_text_.empty()) return;
        RunProperties properties = properties_;
        if (!properties.style_id.empty()) properties.inherit(styles_.resolve(properties.style_id));
        Style style = static_cast<Style>(properties.value & properties.known);
        if (run_overline_) style |= OVERLINE;
        push(doc_, run_text_, style);
    }

    const StyleSheet& styles_;
    Document doc_;
    std::optional<std::string> content_error_;

    std::string w_;  // the namespace of the root element
    bool root_is_word_ = false;
    bool body_seen_ = false;
    std::size_t paragraphs_ = 0;
    std::vector<Place> places_;
    std::size_t ignored_ = 0;  // depth inside a skipped element

    bool run_overline_ = false;
    bool properties_seen_ = false;
    RunProperties properties_;
    std::string run_text_;  // the run's characters, tabs and line feeds
    bool text_open_ = false;  // still in the first child of the current t element
};

// Reads a part with Expat, fed in pieces. Failures are ranked as if the whole part had
// been checked first: invalid UTF-8, then malformed XML, then what the content does
// not allow.
class ExpatReader {
public:
    ExpatReader(XML_Parser parser, DocumentBuilder& builder) : parser_(parser), builder_(builder) {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, on_start, on_end);
        XML_SetCharacterDataHandler(parser_, on_text);
        XML_SetCommentHandler(parser_, on_comment);
        XML_SetProcessingInstructionHandler(parser_, on_instruction);
        XML_SetStartDoctypeDeclHandler(parser_, on_doctype);
    }

    // Feeds one piece of the part. After malformed XML the rest is still checked for
    // UTF-8, which ranks first; after invalid UTF-8 pieces are only counted (the size
    // limit ranks first of all).
    void feed(const char* data, std::size_t size) {
        if (utf8_failed_) return;
        if (!utf8_.feed(data, size)) {
            utf8_failed_ = true;
            return;
        }
        if (!xml_error_) parse(data, size, /*last=*/false);
    }

    Result<Document> finish() {
        if (!utf8_failed_) {
            if (!utf8_.finish()) {
                utf8_failed_ = true;
            } else if (!xml_error_) {
                parse(nullptr, 0, /*last=*/true);
            }
        }
        if (utf8_failed_) return failure(INVALID_UTF8);
        if (xml_error_) return failure(std::move(*xml_error_));
        return builder_.finish();
    }

private:
    void parse(const char* data, std::size_t size, bool last) {
        if (XML_Parse(parser_, data, static_cast<int>(size), last) == XML_STATUS_OK) return;
        std::string reason = doctype_refused_ ? DOCTYPE_REFUSED
                                              : XML_ErrorString(XML_GetErrorCode(parser_));
        xml_error_ = "Fehlerhaftes XML in der Word-Datei: " + reason + " (Zeile " +
                     std::to_string(XML_GetCurrentLineNumber(parser_)) + ", Spalte " +
                     std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ").";
    }

    static void XMLCALL on_start(void* self, const char* name, const char** attributes) {
        static_cast<ExpatReader*>(self)->builder_.start(word_xml::split(name), attributes);
    }
    static void XMLCALL on_end(void* self, const char*) {
        static_cast<ExpatReader*>(self)->builder_.end();
    }
    static void XMLCALL on_text(void* self, const char* text, int length) {
        static_cast<ExpatReader*>(self)->builder_.text(text, static_cast<std::size_t>(length));
    }
    static void XMLCALL on_comment(void* self, const char*) {
        static_cast<ExpatReader*>(self)->builder_.interrupt_text();
    }
    static void XMLCALL on_instruction(void* self, const char*, const char*) {
        static_cast<ExpatReader*>(self)->builder_.interrupt_text();
    }
    static void XMLCALL on_doctype(void* self, const char*, const char*, const char*, int) {
        auto* reader = static_cast<ExpatReader*>(self);
        reader->doctype_refused_ = true;
        XML_StopParser(reader->parser_, XML_FALSE);
    }

    XML_Parser parser_;
    DocumentBuilder& builder_;
    word_xml::Utf8Checker utf8_;
    bool utf8_failed_ = false;
    bool doctype_refused_ = false;
    std::optional<std::string> xml_error_;
};

// Hands the part's bytes to its argument in pieces; called once per reading.
using PieceSink = std::function<void(const char*, std::size_t)>;
using PartSource = std::function<Result<void>(const PieceSink&)>;

// The quick reader first; a part it hands over is read again, from the start, by Expat.
Result<Document> read_part(const PartSource& source, const StyleSheet& styles,
                           std::size_t size_hint, word_xml::PartReader first,
                           word_xml::PartReader* used) {
    if (first == word_xml::PartReader::Quick) {
        DocumentBuilder builder(styles);
        builder.reserve(size_hint);
        word_xml::QuickXml quick(builder);
        word_xml::Utf8Checker utf8;
        bool going = true;
        Result<void> streamed = source([&](const char* data, std::size_t size) {
            going = going && utf8.feed(data, size) && quick.feed(data, size);
        });
        if (!streamed) return failure(std::move(streamed.error()));
        if (going && utf8.finish() && quick.finish()) {
            if (used) *used = word_xml::PartReader::Quick;
            return builder.finish();
        }
    }
    if (used) *used = word_xml::PartReader::Expat;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", word_xml::SEPARATOR));
    if (!parser) return failure("Nicht genug Speicher für den XML-Leser.");
    DocumentBuilder builder(styles);
    builder.reserve(size_hint);
    ExpatReader reader(parser.get(), builder);
    Result<void> streamed =
        source([&](const char* data, std::size_t size) { reader.feed(data, size); });
    if (!streamed) return failure(std::move(streamed.error()));
    return reader.finish();
}

Result<Document> read_archive(const word_zip::Archive& archive) {
    // Emphasis given through character styles needs the styles part; without a
    // readable one, runs simply have no styles to resolve.
    StyleSheet styles;
    if (Result<std::string> xml = archive.read("word/styles.xml", WORD_PART_LIMIT, "")) {
        styles = StyleSheet::parse(*xml);
    }
    return read_part(
        [&](const PieceSink& sink) {
            return archive.stream("word/document.xml", WORD_PART_LIMIT, PART_TOO_LARGE,
                                  [&](const char* data, std::size_t size) { sink(data, size); });
        },
        styles, archive.declared_size("word/document.xml", WORD_PART_LIMIT),
        word_xml::PartReader::Quick, nullptr);
}

}  // namespace

namespace word_xml {

Result<Document> read_main_part(std::string_view xml, std::size_t piece_size,
                                const StyleSheet& styles, PartReader first, PartReader* used) {
    if (piece_size == 0) piece_size = std::max<std::size_t>(xml.size(), 1);
    return read_part(
        [&](const PieceSink& sink) -> Result<void> {
            for (std::size_t at = 0; at < xml.size(); at += piece_size) {
                sink(xml.data() + at, std::min(piece_size, xml.size() - at));
            }
            return {};
        },
        styles, xml.size(), first, used);
}

}  // namespace word_xml

Result<Document> read_word_package(std::string_view package) {
    Result<word_zip::Archive> archive = word_zip::Archive::open(package);
    if (!archive) return failure(std::move(archive.error()));
    return read_archive(*archive);
}

Result<Document> read_word(const std::filesystem::path& path) {
    // A FIFO must not keep the open waiting for a writer before it can be refused.
    int fd = formats::open_for_reading(path);
    if (fd < 0) return failure(word_zip::os_error(errno));
    struct stat info;
    if (::fstat(fd, &info) < 0) {
        int error = errno;
        ::close(fd);
        return failure(word_zip::os_error(error));
    }
    // The archive is read by seeking in it; only a regular file allows that (a pipe or
    // a device might also never end).
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return failure(word_zip::os_error(EISDIR));
        return failure("Die Word-Datei ist keine gewöhnliche Datei.");
    }
    Result<word_zip::Archive> archive =
        word_zip::Archive::open_file(fd, static_cast<std::size_t>(info.st_size));
    if (!archive) {
        ::close(fd);
        return failure(std::move(archive.error()));
    }
    return read_archive(*archive);
}

}  // namespace orvek
