#include "formats/word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "word_test_support.h"

namespace orvek {
namespace {

using word_test::make;

constexpr std::string_view HEADER =
    R"(<?xml version="1.0" encoding="UTF-8"?><w:document )"
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:re="urn:orvek-editor:format" mc:Ignorable="re"><w:body><w:p>)";
constexpr std::string_view FOOTER = "</w:p></w:body></w:document>";

constexpr const char* FORBIDDEN = "Der Text enthält ein in Word unzulässiges Steuerzeichen.";

// The body between the opening of the first paragraph and the closing of the last.
std::string body_of(const Document& doc) {
    Result<std::string> xml = word_document_xml(doc);
    if (!xml) return "FAILED: " + xml.error();
    std::string_view all = *xml;
    if (all.substr(0, HEADER.size()) != HEADER) return "BAD HEADER: " + *xml;
    if (all.size() < HEADER.size() + FOOTER.size() ||
        all.substr(all.size() - FOOTER.size()) != FOOTER) {
        return "BAD FOOTER: " + *xml;
    }
    return std::string(all.substr(HEADER.size(), all.size() - HEADER.size() - FOOTER.size()));
}

std::string text_run(std::string_view text) {
    return R"(<w:r><w:rPr></w:rPr><w:t xml:space="preserve">)" + std::string(text) +
           "</w:t></w:r>";
}
constexpr std::string_view TAB_RUN = "<w:r><w:rPr></w:rPr><w:tab/></w:r>";
constexpr std::string_view BREAK_RUN = "<w:r><w:rPr></w:rPr><w:br/></w:r>";
constexpr std::string_view PARAGRAPH_BREAK = "</w:p><w:p>";

TEST(WordExport, BodyOfTypicalDocuments) {
    struct Case {
        const char* name;
        Document doc;
        std::string body;
    };
    const Style ALL = 0xFF;
    std::vector<Case> cases = {
        {"empty document: an empty first paragraph", Document{}, ""},
        {"tab between letters: three runs", make({{"a\tb", 0}}),
         text_run("a") + std::string(TAB_RUN) + text_run("b")},
        {"all eight flags: no subscript element, overline in our namespace",
         make({{"x", ALL}}),
         R"(<w:r re:overline="1"><w:rPr><w:b/><w:i/><w:smallCaps/><w:strike/>)"
         R"(<w:u w:val="single"/><w:vertAlign w:val="superscript"/></w:rPr>)"
         R"(<w:t xml:space="preserve">x</w:t></w:r>)"},
        {"subscript alone", make({{"2", SUBSCRIPT}}),
         R"(<w:r><w:rPr><w:vertAlign w:val="subscript"/></w:rPr>)"
         R"(<w:t xml:space="preserve">2</w:t></w:r>)"},
        {"one final line feed: a break run", make({{"a\n", 0}}),
         text_run("a") + std::string(BREAK_RUN)},
        {"two final line feeds: an empty paragraph", make({{"a\n\n", 0}}),
         text_run("a") + std::string(PARAGRAPH_BREAK)},
        {"three line feeds: paragraph, then a break", make({{"a\n\n\nb", 0}}),
         text_run("a") + std::string(PARAGRAPH_BREAK) + std::string(BREAK_RUN) + text_run("b")},
        {"four line feeds: two paragraph breaks", make({{"a\n\n\n\nb", 0}}),
         text_run("a") + std::string(PARAGRAPH_BREAK) + std::string(PARAGRAPH_BREAK) +
             text_run("b")},
        {"markup characters escaped, quotes kept", make({{R"(a<b>&"c')", 0}}),
         text_run(R"(a&lt;b&gt;&amp;"c')")},
        {"spaces at both ends kept", make({{"  a  ", 0}}), text_run("  a  ")},
        {"line feed inside bold text is a plain break run",
         make({{"a\nb", BOLD}}),
         R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">a</w:t></w:r>)" +
             std::string(BREAK_RUN) +
             R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">b</w:t></w:r>)"},
        {"consecutive tabs are runs of their own, with their style",
         make({{"\t\t", ITALIC}}),
         "<w:r><w:rPr><w:i/></w:rPr><w:tab/></w:r><w:r><w:rPr><w:i/></w:rPr><w:tab/></w:r>"},
        {"style change splits text runs", make({{"ab", 0}, {"cd", UNDERLINE}}),
         text_run("ab") +
             R"(<w:r><w:rPr><w:u w:val="single"/></w:rPr><w:t xml:space="preserve">cd</w:t></w:r>)"},
        {"U+0085, U+00A0, U+FEFF and other characters starting with EF are allowed",
         make({{"a\u0085b\u00A0c\uFEFFd\uFFFD\uFFEE", 0}}),
         text_run("a\u0085b\u00A0c\uFEFFd\uFFFD\uFFEE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_of(c.doc), c.body);
    }
}

TEST(WordExport, RefusesCharactersWordDoesNotAllow) {
    struct Case {
        const char* name;
        Document doc;
    };
    std::vector<Case> cases = {
        {"carriage return", make({{"a\rb", 0}})},
        {"form feed", make({{"a\fb", 0}})},
        {"U+0001 in bold text", make({{"ok", 0}, {"\x01", BOLD}})},
        {"NUL at the end", make({{std::string_view("a\0", 2), 0}})},
        {"U+FFFE", make({{"a\uFFFE", 0}})},
        {"U+FFFF after a paragraph break", make({{"a\n\n\uFFFF", ITALIC}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> xml = word_document_xml(c.doc);
        ASSERT_FALSE(xml);
        EXPECT_EQ(xml.error(), FORBIDDEN);
        Result<std::string> package = write_word_package(c.doc);
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error(), FORBIDDEN);
    }
}

// Fields of one entry of a ZIP central directory.
struct CentralEntry {
    std::string name;
    std::uint16_t made_by, needed, flags, method, time, date;
    std::uint32_t compressed, uncompressed, external;
    std::uint16_t extra_length;
    std::uint32_t local_offset;
};

std::uint32_t read_le(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

std::vector<CentralEntry> central_directory(std::string_view zip) {
    std::vector<CentralEntry> entries;
    std::size_t eocd = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (eocd == std::string_view::npos) return entries;
    std::size_t count = read_le(zip, eocd + 10, 2);
    std::size_t at = read_le(zip, eocd + 16, 4);
    for (std::size_t i = 0; i < count; ++i) {
        CentralEntry e;
        if (zip.substr(at, 4) != std::string_view("PK\x01\x02", 4)) return {};
        e.made_by = static_cast<std::uint16_t>(read_le(zip, at + 4, 2));
        e.needed = static_cast<std::uint16_t>(read_le(zip, at + 6, 2));
        e.flags = static_cast<std::uint16_t>(read_le(zip, at + 8, 2));
        e.method = static_cast<std::uint16_t>(read_le(zip, at + 10, 2));
        e.time = static_cast<std::uint16_t>(read_le(zip, at + 12, 2));
        e.date = static_cast<std::uint16_t>(read_le(zip, at + 14, 2));
        e.compressed = read_le(zip, at + 20, 4);
        e.uncompressed = read_le(zip, at + 24, 4);
        std::size_t name_length = read_le(zip, at + 28, 2);
        e.extra_length = static_cast<std::uint16_t>(read_le(zip, at + 30, 2));
        std::size_t comment_length = read_le(zip, at + 32, 2);
        e.external = read_le(zip, at + 38, 4);
        e.local_offset = read_le(zip, at + 42, 4);
        e.name = std::string(zip.substr(at + 46, name_length));
        entries.push_back(e);
        at += 46 + name_length + e.extra_length + comment_length;
    }
    return entries;
}

TEST(WordExport, PackageEntriesAndTheirSettings) {
    Document doc = make({{"Grüße ", 0}, {"fett", BOLD}});
    Result<std::string> package = write_word_package(doc);
    ASSERT_TRUE(package) << package.error();
    std::vector<CentralEntry> entries = central_directory(*package);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "[Content_Types].xml");
    EXPECT_EQ(entries[1].name, "_rels/.rels");
    EXPECT_EQ(entries[2].name, "word/document.xml");
    EXPECT_EQ(entries[0].uncompressed, 356u);
    EXPECT_EQ(entries[1].uncompressed, 280u);
    EXPECT_EQ(entries[2].uncompressed, word_document_xml(doc)->size());
    std::uint32_t previous_offset = 0;
    for (const CentralEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, 8) << "deflate";
        EXPECT_EQ(e.flags & 0x0007, 0) << "not encrypted, normal deflate level";
        EXPECT_EQ(e.date, (0 << 9) | (1 << 5) | 1) << "1980-01-01";
        EXPECT_EQ(e.time, 0) << "00:00:00";
        EXPECT_EQ(e.made_by >> 8, 3) << "Unix attributes";
        EXPECT_EQ(e.external >> 16, 0100644u);
        EXPECT_EQ(e.extra_length, 0) << "no 64-bit or other extra fields";
        EXPECT_LE(e.needed, 20) << "no 64-bit extensions needed";
        EXPECT_GE(e.local_offset, previous_offset) << "entries stored in this order";
        previous_offset = e.local_offset;
    }
    EXPECT_EQ(package->find(std::string_view("PK\x06\x06", 4)), std::string::npos)
        << "no 64-bit end of central directory";

    // The fixed parts, exactly.
    Result<word_zip::Archive> archive = word_zip::Archive::open(*package);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(*archive->read("[Content_Types].xml", 1000, "too large"),
              R"(<?xml version="1.0" encoding="UTF-8"?>)"
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
              R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
              R"(</Types>)");
    EXPECT_EQ(*archive->read("_rels/.rels", 1000, "too large"),
              R"(<?xml version="1.0" encoding="UTF-8"?>)"
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
              R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
              R"(</Relationships>)");
    EXPECT_EQ(*archive->read("word/document.xml", 100000, "too large"), *word_document_xml(doc));
}

TEST(WordExport, WritesTheSameBytesToAFileEveryTime) {
    Document doc = make({{"Erste Zeile\n", 0}, {"zweite", ITALIC | OVERLINE}, {"\n\n\tEnde", 0}});
    Result<std::string> first = write_word_package(doc);
    ASSERT_TRUE(first) << first.error();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Result<void> written = write_word(doc, fileno(file));
        ASSERT_TRUE(written) << written.error();
        std::string bytes(first->size() + 10, '\0');
        std::rewind(file);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        EXPECT_EQ(bytes, *first);
    }
}

TEST(WordExport, ReportsAFailedWrite) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    // Writing to the read end of a pipe fails with EBADF.
    Result<void> written = write_word(make({{"a", 0}}), fds[0]);
    ::close(fds[0]);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("(os error 9)"), std::string::npos) << written.error();
}

TEST(WordExport, RefusedDocumentWritesNothing) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Result<void> written = write_word(make({{"a\rb", 0}}), fileno(file));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FORBIDDEN);
    EXPECT_EQ(std::ftell(file), 0);
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

}  // namespace
}  // namespace orvek
