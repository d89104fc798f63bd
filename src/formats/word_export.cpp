// Word export: a document as a three-part WordprocessingML package.
#include "formats/word.h"

#include <zip.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "formats/word_zip.h"

namespace orvek {
namespace {

constexpr std::string_view CONTENT_TYPES =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view RELATIONSHIPS =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view DOCUMENT_START =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:re="urn:orvek-editor:format" mc:Ignorable="re">)"
    R"(<w:body><w:p>)";

constexpr std::string_view DOCUMENT_END = "</w:p></w:body></w:document>";

constexpr const char* FORBIDDEN_CHARACTER =
    "Der Text enthält ein in Word unzulässiges Steuerzeichen.";

// Bytes appended at the end, in anonymous memory that grows without being copied: the
// kernel moves the pages (mremap), so the main part of a large document, built before
// its size is known, is written once and its pages are touched once.
class XmlBytes {
public:
    explicit XmlBytes(std::size_t expected) { grow_to(expected); }
    XmlBytes(const XmlBytes&) = delete;
    XmlBytes& operator=(const XmlBytes&) = delete;
    ~XmlBytes() {
        if (data_) ::munmap(data_, capacity_);
    }

    void append(const char* bytes, std::size_t count) {
        if (count > capacity_ - size_) grow_to(size_ + count);
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void operator+=(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void operator+=(char byte) { append(&byte, 1); }
    std::string_view view() const { return {data_, size_}; }

private:
    // Room for at least `wanted` bytes, doubling; throws std::bad_alloc like a string.
    void grow_to(std::size_t wanted) {
        constexpr std::size_t PAGE = 4096;
        std::size_t capacity = std::max(wanted, 2 * capacity_);
        capacity = (std::max(capacity, PAGE) + PAGE - 1) / PAGE * PAGE;
        void* pages = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                            : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(pages);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;      // in bytes
    std::size_t capacity_ = 0;  // in bytes, whole pages
};

// The run start and property list of one style, up to and including "</w:rPr>".
void append_run_start(XmlBytes& out, Style style) {
    out += (style & OVERLINE) ? R"(<w:r re:overline="1"><w:rPr>)" : "<w:r><w:rPr>";
    if (style & BOLD) out += "<w:b/>";
    if (style & ITALIC) out += "<w:i/>";
    if (style & SMALL_CAPS) out += "<w:smallCaps/>";
    if (style & STRIKETHROUGH) out += "<w:strike/>";
    if (style & UNDERLINE) out += R"(<w:u w:val="single"/>)";
    if (style & SUPERSCRIPT) {
        out += R"(<w:vertAlign w:val="superscript"/>)";
    } else if (style & SUBSCRIPT) {
        out += R"(<w:vertAlign w:val="subscript"/>)";
    }
    out += "</w:rPr>";
}

// What a byte of the text asks of the writer.
enum class ByteClass : unsigned char {
    Plain,      // copied as it is
    Escape,     // &, < or >
    Tab,        // a run of its own
    LineFeed,   // a line break or, doubled, a paragraph break
    Forbidden,  // a control character Word refuses
    MaybeNonCharacter,  // 0xEF: may start U+FFFE or U+FFFF
};

struct ByteTable {
    ByteClass classes[256];
    constexpr ByteTable() : classes{} {
        for (int b = 0; b < 0x20; ++b) classes[b] = ByteClass::Forbidden;
        classes[static_cast<unsigned char>('\t')] = ByteClass::Tab;
        classes[static_cast<unsigned char>('\n')] = ByteClass::LineFeed;
        classes[static_cast<unsigned char>('&')] = ByteClass::Escape;
        classes[static_cast<unsigned char>('<')] = ByteClass::Escape;
        classes[static_cast<unsigned char>('>')] = ByteClass::Escape;
        classes[0xEF] = ByteClass::MaybeNonCharacter;
    }
};
constexpr ByteTable BYTE_TABLE;

ByteClass classify(unsigned char byte) { return BYTE_TABLE.classes[byte]; }

// Writes the body of one run of equal style. `next_is_line_feed` tells whether the
// character after the run (in the whole text) is a line feed. `skip_first_line_feed`
// is set by a run whose last line feed paired with this run's first character.
bool append_run_body(XmlBytes& out, std::string_view text, Style style,
                     bool next_is_line_feed, bool& skip_first_line_feed) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = 0;
    if (skip_first_line_feed) {
        skip_first_line_feed = false;
        i = 1;  // the caller only sets the flag when this byte is a line feed
    }
    bool in_text = false;  // a text run is open
    auto close_text = [&] {
        if (!in_text) return;
        out += "</w:t></w:r>";
        in_text = false;
    };
    while (i < n) {
        unsigned char byte = static_cast<unsigned char>(p[i]);
        switch (classify(byte)) {
            case ByteClass::Plain: {
                if (!in_text) {
                    append_run_start(out, style);
                    out += R"(<w:t xml:space="preserve">)";
                    in_text = true;
                }
                // Copy the longest stretch of bytes that need no attention.
                std::size_t start = i;
                while (i < n && classify(static_cast<unsigned char>(p[i])) == ByteClass::Plain) ++i;
                out.append(p + start, i - start);
                continue;
            }
            case ByteClass::MaybeNonCharacter:
                // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
                if (i + 2 < n && static_cast<unsigned char>(p[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xBE) {
                    return false;
                }
                if (!in_text) {
                    append_run_start(out, style);
                    out += R"(<w:t xml:space="preserve">)";
                    in_text = true;
                }
                out += static_cast<char>(byte);
                ++i;
                continue;
            case ByteClass::Escape:
                if (!in_text) {
                    append_run_start(out, style);
                    out += R"(<w:t xml:space="preserve">)";
                    in_text = true;
                }
                out += byte == '&' ? "&amp;" : byte == '<' ? "&lt;" : "&gt;";
                ++i;
                continue;
            case ByteClass::Tab:
                close_text();
                append_run_start(out, style);
                out += "<w:tab/></w:r>";
                ++i;
                continue;
            case ByteClass::LineFeed: {
                close_text();
                bool doubled = i + 1 < n ? p[i + 1] == '\n' : next_is_line_feed;
                if (doubled) {
                    out += "</w:p><w:p>";
                    if (i + 1 < n) {
                        i += 2;
                    } else {
                        skip_first_line_feed = true;
                        ++i;
                    }
                    continue;
                }
                append_run_start(out, style);
                out += "<w:br/></w:r>";
                ++i;
                continue;
            }
            case ByteClass::Forbidden:
                return false;
        }
    }
    close_text();
    return true;
}

// Builds the main document part into `out`; false when the text holds a character that
// Word does not allow.
bool build_document_xml(const Document& doc, XmlBytes& out) {
    out += DOCUMENT_START;
    const char* base = doc.text.data();
    std::size_t size = doc.text.size();
    bool skip_first_line_feed = false;
    for (const Run& run : runs(doc)) {
        std::size_t end = static_cast<std::size_t>(run.text.data() - base) + run.text.size();
        bool next_is_line_feed = end < size && base[end] == '\n';
        if (!append_run_body(out, run.text, run.style, next_is_line_feed,
                             skip_first_line_feed)) {
            return false;
        }
    }
    out += DOCUMENT_END;
    return true;
}

// A first guess at the part's size: the text plus the markup of a run per few dozen
// characters. Growing beyond it moves no bytes.
std::size_t expected_xml_size(const Document& doc) {
    return DOCUMENT_START.size() + DOCUMENT_END.size() + doc.text.size() + doc.text.size() / 8;
}

}  // namespace

Result<std::string> word_document_xml(const Document& doc) {
    XmlBytes out(expected_xml_size(doc));
    if (!build_document_xml(doc, out)) return failure(FORBIDDEN_CHARACTER);
    return std::string(out.view());
}

Result<std::string> write_word_package(const Document& doc) {
    XmlBytes xml(expected_xml_size(doc));
    if (!build_document_xml(doc, xml)) return failure(FORBIDDEN_CHARACTER);
    return word_zip::write_package({
        {"[Content_Types].xml", CONTENT_TYPES},
        {"_rels/.rels", RELATIONSHIPS},
        {"word/document.xml", xml.view()},
    });
}

Result<void> write_word(const Document& doc, int fd) {
    Result<std::string> package = write_word_package(doc);
    if (!package) return failure(std::move(package.error()));
    const char* p = package->data();
    std::size_t left = package->size();
    while (left > 0) {
        ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(word_zip::os_error(errno));
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

}  // namespace orvek
