// Broken, hostile and oversized Word packages: each gives a clear message, none crashes
// or hangs.
#include "formats/word.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "word_test_support.h"

namespace orvek {
namespace {

// Expected reader messages. The prefix constants end in ": " because the tests match only the
// start of those messages, while INVALID_UTF8 is always compared whole.
constexpr const char* TOO_LARGE = "Der Textteil der Word-Datei ist zu groß.";
constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";
constexpr const char* XML_ERROR = "Fehlerhaftes XML in der Word-Datei: ";
constexpr const char* NOT_AN_ARCHIVE = "Die Word-Datei ist kein lesbares ZIP-Archiv: ";

// Builds a package through the writer, so the cut and damaged cases start from bytes the reader
// accepts; the `*` relies on the write succeeding.
std::string small_package() {
    Document doc;
    push(doc, "Ein kleiner Text, der etwas länger ist als nötig.\n\nZweiter Absatz.", BOLD);
    return *write_word_package(doc);
}

// With start position 0, rfind can only match at index 0, so the result is 0 exactly when text
// begins with prefix; an empty prefix always matches.
bool starts_with(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST(WordBadInput, BrokenArchives) {
    std::string good = small_package();
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    // Without its end record (every cut drops it) a file is no ZIP archive at all.
    const std::string not_a_zip = std::string(NOT_AN_ARCHIVE) + "Not a zip archive";
    // Each case pairs its input bytes with the exact message the reader must return.
    std::vector<Case> cases = {
        {"empty", "", not_a_zip},
        {"plain text", "Dies ist kein Archiv, obwohl der Name auf .docx endet.\n", not_a_zip},
        {"only a local header signature", std::string("PK\x03\x04", 4), not_a_zip},
    };
    // size - 22 removes exactly the length of a ZIP end record without comment, and size - 1 drops
    // a single byte. The short cuts keep only the start of the first local header.
    for (std::size_t cut : {std::size_t{1}, std::size_t{30}, good.size() / 2, good.size() - 22,
                            good.size() - 1}) {
        cases.push_back({"cut to " + std::to_string(cut) + " bytes", good.substr(0, cut), not_a_zip});
    }
    // Damaged compressed data inside an otherwise intact archive.
    std::string damaged = good;
    // The first occurrence of the name is taken as the local header's. Its 17 characters are
    // followed by the entry's data, so the bytes there change while the headers stay intact.
    std::size_t part = damaged.find("word/document.xml");
    // XOR with 0x5A alters up to 43 bytes, from part + 17 through part + 59, and stops early at
    // the end of the string. The zlib inflater then reports a data error.
    for (std::size_t i = part + 17; i < part + 60 && i < damaged.size(); ++i) damaged[i] ^= 0x5A;
    cases.push_back({"damaged compressed data", damaged,
                     "Die Word-Datei l\u00e4sst sich nicht entpacken: Zlib error: data error"});

    // Each error must belong to one of the four known message families and must also equal the
    // case's text. The family check still gives a readable failure when an unexpected kind of
    // message appears.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Document> got = read_word_package(c.bytes);
        ASSERT_FALSE(got);
        EXPECT_FALSE(got.error().empty());
        EXPECT_TRUE(starts_with(got.error(), NOT_AN_ARCHIVE) ||
                    starts_with(got.error(), "Die Word-Datei lässt sich nicht entpacken: ") ||
                    starts_with(got.error(), XML_ERROR) || got.error() == INVALID_UTF8)
            << got.error();
        EXPECT_EQ(got.error(), c.message);
    }
    // Checks the empty-input message on its own, spelled out from NOT_AN_ARCHIVE, outside the
    // table of cases.
    EXPECT_EQ(read_word_package("").error(), std::string(NOT_AN_ARCHIVE) + "Not a zip archive");
}

TEST(WordBadInput, ArchiveWithoutTheMainPart) {
    // The archive itself is valid but has no word/document.xml. The ZIP library's lookup message
    // then comes back unchanged, not as a German sentence.
    Result<std::string> zip = word_zip::write_package({{"word/other.xml", "<x/>"}});
    ASSERT_TRUE(zip);
    EXPECT_EQ(read_word_package(*zip).error(), "specified file not found in archive");
    // An end record alone is an archive too, an empty one.
    std::string empty_archive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    EXPECT_EQ(read_word_package(empty_archive).error(), "specified file not found in archive");
}

// A main part of exactly `size` bytes: a valid document padded with trailing spaces.
std::string padded_part(std::size_t size) {
    // resize pads with spaces after the closing root tag. Whitespace there is well-formed, so the
    // text stays "x". A size below the XML's own length would instead cut the markup.
    std::string xml = word_test::document_xml("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
    xml.resize(size, ' ');
    return xml;
}

TEST(WordBadInput, SizeLimitOfTheMainPart) {
    // At the limit the part is read; one byte more is refused, by its declared size.
    std::string at_limit = word_zip::write_package({{"word/document.xml",
                                                    padded_part(WORD_PART_LIMIT)}})
                               .value();
    // The limit is inclusive: a part of exactly WORD_PART_LIMIT bytes must still be read.
    Result<Document> read = read_word_package(at_limit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text, "x");

    std::string over = word_zip::write_package({{"word/document.xml",
                                                padded_part(WORD_PART_LIMIT + 1)}})
                           .value();
    EXPECT_EQ(read_word_package(over).error(), TOO_LARGE);

    // The same archive with its declared sizes lowered: the inflated bytes still count.
    std::string lying = over;
    for (std::string_view signature : {std::string_view("PK\x03\x04", 4),
                                       std::string_view("PK\x01\x02", 4)}) {
        // signature[2] tells the local header (03 04) from the central one (01 02). The
        // uncompressed size sits at offset 22 and the name at 30 in a local header, and at 24 and
        // 46 in a central one.
        std::size_t size_field = signature[2] == 3 ? 22 : 24;
        std::size_t name_field = signature[2] == 3 ? 30 : 46;
        // Searching again from at + 4 skips the signature just found. Only entries named
        // word/document.xml are rewritten.
        for (std::size_t at = lying.find(signature); at != std::string::npos;
             at = lying.find(signature, at + 4)) {
            if (lying.compare(at + name_field, 17, "word/document.xml") != 0) continue;
            // The four bytes are little-endian, so 00 10 00 00 is 0x1000.
            lying[at + size_field] = 0x00;
            lying[at + size_field + 1] = 0x10;  // 4096 bytes
            lying[at + size_field + 2] = 0x00;
            lying[at + size_field + 3] = 0x00;
        }
    }
    // A declared 4096 bytes passes any check on declared sizes. The refusal must therefore come
    // from counting the inflated bytes.
    EXPECT_EQ(read_word_package(lying).error(), TOO_LARGE);
}

// `package` with a 32-bit field of the main part's local and central headers set to
// `value`; `local_field` is its offset in the local header (CRC 14, sizes 18 and 22).
std::string with_header_field(std::string package, std::size_t local_field,
                              std::uint32_t value) {
    for (std::string_view signature : {std::string_view("PK\x03\x04", 4),
                                       std::string_view("PK\x01\x02", 4)}) {
        bool local = signature[2] == 3;
        // Central header fields lie 2 bytes later than local ones, so one local offset serves
        // both. For example, CRC at 14 locally becomes 16 centrally.
        std::size_t field = local ? local_field : local_field + 2;
        std::size_t name_field = local ? 30 : 46;
        for (std::size_t at = package.find(signature); at != std::string::npos;
             at = package.find(signature, at + 4)) {
            if (package.compare(at + name_field, 17, "word/document.xml") != 0) continue;
            // Writes value least significant byte first, as ZIP stores its integers.
            for (int k = 0; k < 4; ++k)
                package[at + field + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        }
    }
    return package;
}

// Reads a field from the first local header named word/document.xml. The loop runs k from 3 down
// so the most significant byte is shifted in first, undoing the little-endian order.
std::uint32_t header_field(std::string_view package, std::size_t local_field) {
    std::size_t at = package.find(std::string_view("PK\x03\x04", 4));
    while (package.compare(at + 30, 17, "word/document.xml") != 0)
        at = package.find(std::string_view("PK\x03\x04", 4), at + 4);
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(package[at + local_field + k]);
    return value;
}

// A damaged CRC or compressed size is refused. An uncompressed size that lies within the
// limit is not: what counts is what inflates, and that is read whole.
TEST(WordBadInput, HeadersThatDisagreeWithTheData) {
    std::string good = small_package();
    Document expected = read_word_package(good).value();
    // The original CRC and sizes are the base for the wrong values: one flipped CRC bit, a halved
    // compressed size, and uncompressed sizes that are off by one or zero.
    std::uint32_t crc = header_field(good, 14);
    std::uint32_t size = header_field(good, 22);
    struct Case {
        const char* name;
        std::size_t field;
        std::uint32_t value;
        bool refused;
    };
    const Case cases[] = {
        {"wrong CRC", 14, crc ^ 0x00010000, true},
        {"compressed size too small", 18, header_field(good, 18) / 2, true},
        {"uncompressed size one too small", 22, size - 1, false},
        {"uncompressed size one too large", 22, size + 1, false},
        {"uncompressed size zero", 22, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case must produce the same text and styles as the untouched package. A
        // refused one must fail while inflating, not later while parsing XML.
        Result<Document> got = read_word_package(with_header_field(good, c.field, c.value));
        if (!c.refused) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->text, expected.text);
            EXPECT_EQ(got->styles, expected.styles);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_TRUE(starts_with(got.error(), "Die Word-Datei lässt sich nicht entpacken: "))
            << got.error();
    }
}

TEST(WordBadInput, DocumentTypeDeclarationsAndEntities) {
    // The text run references &lol9;, which only the declarations in the cases define.
    const std::string root = std::string("<w:document xmlns:w=\"") +
                             std::string(word_test::W_NS) +
                             "\"><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body>"
                             "</w:document>";
    struct Case {
        const char* name;
        std::string xml;
    };
    // All four declarations, even an empty internal subset, must be refused with the same
    // sentence. The rejection therefore does not depend on what the declaration contains.
    std::vector<Case> cases = {
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY lol \"lol\">"
         "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol9 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>" + root},
        {"external entity",
         "<!DOCTYPE w:document [<!ENTITY lol9 SYSTEM \"file:///etc/passwd\">]>" + root},
        {"external DTD", "<!DOCTYPE w:document SYSTEM \"http://example.org/x.dtd\">" + root},
        {"empty internal subset", "<!DOCTYPE w:document []>" + root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Document> got = read_word_package(word_test::package(c.xml));
        ASSERT_FALSE(got);
        EXPECT_TRUE(starts_with(got.error(), XML_ERROR)) << got.error();
        EXPECT_NE(got.error().find("Dokumenttyp-Deklarationen sind nicht erlaubt"),
                  std::string::npos)
            << got.error();
    }
    // Without a declaration an unknown entity is just malformed XML.
    Result<Document> undefined = read_word_package(word_test::package(root));
    ASSERT_FALSE(undefined);
    // Here only the XML error prefix is required, not the sentence about declarations.
    EXPECT_TRUE(starts_with(undefined.error(), XML_ERROR)) << undefined.error();
}

TEST(WordBadInput, InvalidUtf8) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case places bytes that are not valid UTF-8 inside a text run. The last one ends a
    // three-byte sequence after two bytes, right before a '<'.
    std::vector<Case> cases = {
        {"Latin-1 umlaut", "Gr\xF6\xDF" "e"},
        {"stray continuation byte", "a\x80" "b"},
        {"overlong slash", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"byte FF", "\xFF"},
        {"truncated sequence before markup", "\xE2\x82<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = word_test::document_xml("<w:p><w:r><w:t>" + c.text +
                                                  "</w:t></w:r></w:p>");
        EXPECT_EQ(read_word_package(word_test::package(xml)).error(), INVALID_UTF8);
    }
    // A declared encoding does not change how the part is decoded.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                         word_test::document_xml("<w:p><w:r><w:t>\xE4</w:t></w:r></w:p>")
                             .substr(38);
    EXPECT_EQ(read_word_package(word_test::package(latin1)).error(), INVALID_UTF8);
    // The part ends inside a character.
    EXPECT_EQ(read_word_package(word_test::package(word_test::document_xml("") + "\xE2\x82"))
                  .error(),
              INVALID_UTF8);
}

TEST(WordBadInput, MalformedXml) {
    // The "\0<x/>" input is built with an explicit length of 5 because the literal would otherwise
    // end at the NUL. Every message must also carry a "(Zeile " position.
    for (std::string xml : {std::string(""), std::string("<w:document"),
                            word_test::document_xml("<w:p>"),
                            word_test::document_xml("") + "<second/>",
                            std::string("\0<x/>", 5)}) {
        SCOPED_TRACE(xml);
        Result<Document> got = read_word_package(word_test::package(xml));
        ASSERT_FALSE(got);
        EXPECT_TRUE(starts_with(got.error(), XML_ERROR)) << got.error();
        EXPECT_NE(got.error().find("(Zeile "), std::string::npos) << got.error();
    }
}

TEST(WordBadInput, PathsThatAreNoFile) {
    // mkdtemp replaces the trailing XXXXXX in scratch's own buffer, creating a fresh directory for
    // the files below.
    std::string scratch = (std::filesystem::temp_directory_path() / "orvek-word-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
    std::filesystem::path dir = std::filesystem::path(scratch) / "dir.docx";
    std::filesystem::create_directories(dir);
    // Operating system failures come back as their system text with the errno number. After
    // removal, the same path reports not found.
    EXPECT_EQ(read_word(dir).error(), "Is a directory (os error 21)");
    std::filesystem::remove(dir);
    EXPECT_EQ(read_word(dir).error(), "No such file or directory (os error 2)");

    std::filesystem::path empty = std::filesystem::path(scratch) / "empty.docx";
    { std::ofstream create(empty); }
    EXPECT_EQ(read_word(empty).error(), std::string(NOT_AN_ARCHIVE) + "Not a zip archive");
    std::filesystem::remove_all(scratch);

    // A device never ends and cannot be searched like an archive.
    EXPECT_EQ(read_word("/dev/zero").error(), "Die Word-Datei ist keine gewöhnliche Datei.");
}

}  // namespace
}  // namespace orvek
