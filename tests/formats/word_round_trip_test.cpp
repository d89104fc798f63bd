// Export then import gives the document back; our packages open in LibreOffice.
#include "formats/word.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "document/unicode.h"
#include "word_test_support.h"

namespace orvek {
namespace {

// What a style becomes in Word: one vertical position, superscript taking precedence.
Style in_word(Style style) {
    if ((style & SUPERSCRIPT) && (style & SUBSCRIPT)) return static_cast<Style>(style & ~SUBSCRIPT);
    return style;
}

// A character that Word allows, drawn from the kinds a document is likely to hold and
// from anywhere in Unicode.
char32_t random_char(std::mt19937& rng) {
    static const char32_t interesting[] = {
        'a', 'Z', ' ', '\t', '\n', '&', '<', '>', '"', '\'', ']', 0x00E4, 0x00DF, 0x00A0,
        0x0085, 0x20AC, 0xFEFF, 0xFFFD, 0xFFEF, 0x1F600, 0x10FFFD, 0x0301, 0x200B, 0x7F};
    std::uniform_int_distribution<int> kind(0, 9);
    int k = kind(rng);
    if (k < 6) {
        std::uniform_int_distribution<std::size_t> pick(0, std::size(interesting) - 1);
        return interesting[pick(rng)];
    }
    if (k < 8) return std::uniform_int_distribution<char32_t>(0x20, 0x7E)(rng);
    for (;;) {
        char32_t c = std::uniform_int_distribution<char32_t>(0x20, 0x10FFFF)(rng);
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c == 0xFFFE || c == 0xFFFF) continue;
        return c;
    }
}

Document random_document(std::mt19937& rng) {
    Document doc;
    std::uniform_int_distribution<int> pieces(0, 12);
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<int> style(0, 255);
    int count = pieces(rng);
    for (int p = 0; p < count; ++p) {
        std::string text;
        int n = length(rng);
        for (int i = 0; i < n; ++i) unicode::append_utf8(text, random_char(rng));
        push(doc, text, static_cast<Style>(style(rng)));
    }
    return doc;
}

// At least `text_bytes` of words, umlauts, emoji, markup characters, tabs and line
// feeds in groups of random style, as Word keeps them.
Document mixed_document(unsigned seed, std::size_t text_bytes) {
    std::mt19937 random(seed);
    const char* words[] = {"Grüße ", "und ", "€ ", "😀", "a<b&c ", "\t", "\n", "\n\n", "Straße "};
    Document doc;
    while (doc.text.size() < text_bytes) {
        std::string group;
        for (int i = 0; i < 8; ++i) group += words[random() % std::size(words)];
        push(doc, group, in_word(static_cast<Style>(random() % 256)));
    }
    return doc;
}

TEST(WordRoundTrip, RandomDocumentsComeBack) {
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i) {
        Document doc = random_document(rng);
        Document expected = doc;
        for (Style& s : expected.styles) s = in_word(s);
        Result<std::string> package = write_word_package(doc);
        ASSERT_TRUE(package) << "seed " << seed << ", document " << i << ": " << package.error();
        Result<Document> back = read_word_package(*package);
        ASSERT_TRUE(back) << "seed " << seed << ", document " << i << ": " << back.error();
        ASSERT_EQ(back->text, expected.text) << "seed " << seed << ", document " << i;
        ASSERT_EQ(back->styles, expected.styles) << "seed " << seed << ", document " << i;
        Result<std::string> again = write_word_package(doc);
        ASSERT_EQ(*again, *package) << "seed " << seed << ", document " << i;
    }
}

// A main part of several MiB reaches the XML reader in pieces that cut through tags and
// characters (and, for a package file, its pages are given back as it goes); nothing
// may be lost or doubled at the cuts.
TEST(WordRoundTrip, LargeDocumentsComeBackWhole) {
    Document doc = mixed_document(17, 1'000'000);
    Result<std::string> package = write_word_package(doc);
    ASSERT_TRUE(package) << package.error();
    ASSERT_GT(word_zip::Archive::open(*package)->declared_size("word/document.xml", SIZE_MAX),
              std::size_t{3} << 20);
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("orvek-word-large-" + std::to_string(::getpid()) + ".docx");
    { std::ofstream(path, std::ios::binary) << *package; }
    Result<Document> from_file = read_word(path);
    std::filesystem::remove(path);
    Result<Document> from_memory = read_word_package(*package);
    ASSERT_TRUE(from_file) << from_file.error();
    ASSERT_TRUE(from_memory) << from_memory.error();
    EXPECT_TRUE(*from_file == doc);
    EXPECT_TRUE(*from_memory == doc);
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The stored (compressed) data of the entry `name`, found by walking the local headers.
std::string_view stored_data(std::string_view zip, std::string_view name) {
    std::size_t at = 0;
    while (at + 30 <= zip.size() && little_endian(zip, at, 4) == 0x04034B50) {
        std::size_t compressed = little_endian(zip, at + 18, 4);
        std::size_t name_length = little_endian(zip, at + 26, 2);
        std::size_t extra_length = little_endian(zip, at + 28, 2);
        std::size_t data_at = at + 30 + name_length + extra_length;
        if (zip.substr(at + 30, name_length) == name) return zip.substr(data_at, compressed);
        at = data_at + compressed;
    }
    return {};
}

// Raw deflate data inflated by zlib up to the point where the input runs out; the
// status of the last call in `status`.
std::string inflate_with_zlib(std::string_view data, int& status) {
    z_stream stream{};
    status = inflateInit2(&stream, -MAX_WBITS);
    if (status != Z_OK) return {};
    std::string out;
    std::string chunk(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_SYNC_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    inflateEnd(&stream);
    return out;
}

// A main part of some MiB is deflated on two threads: its first third in pieces by
// zlib, each ending in a sync flush (an empty stored block, 00 00 FF FF), the rest by
// libdeflate, which ends the stream. Joined they are one stream that our reader, zlib, Python's zipfile and unzip
// all read whole, and the same document gives the same bytes every time.
TEST(WordRoundTrip, LargePartDeflatedInPiecesIsOneStream) {
    Document doc = mixed_document(29, 600'000);
    Result<std::string> xml = word_document_xml(doc);
    ASSERT_TRUE(xml) << xml.error();
    ASSERT_GT(xml->size(), std::size_t{2} << 20);
    Result<std::string> package = write_word_package(doc);
    ASSERT_TRUE(package) << package.error();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Result<std::string> again = write_word_package(doc);
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(*again == *package) << "a repeated save gave other bytes";
    }

    std::string_view data = stored_data(*package, "word/document.xml");
    ASSERT_FALSE(data.empty());
    int status = Z_OK;
    EXPECT_TRUE(inflate_with_zlib(data, status) == *xml) << "zlib reads another text";
    EXPECT_EQ(status, Z_STREAM_END);
    // Each piece up to a sync flush, and the rest after the last, inflates from a fresh
    // start to the next stretch of the part: no piece refers back into another, so the
    // bytes cannot depend on which thread deflated which piece. The pieces make up about
    // the first third of the part.
    const std::string_view flush("\0\0\xFF\xFF", 4);
    std::size_t flushes = 0;
    std::size_t piece_at = 0;  // where the next piece starts in the stored data
    std::size_t covered = 0;   // bytes of the part that the pieces so far gave
    for (std::size_t at = data.find(flush); at != std::string_view::npos;
         at = data.find(flush, at + 1)) {
        SCOPED_TRACE(at);
        std::string piece = inflate_with_zlib(data.substr(piece_at, at + flush.size() - piece_at), status);
        EXPECT_EQ(status, Z_OK) << "a piece that needs another to be read";
        EXPECT_FALSE(piece.empty());
        EXPECT_TRUE(xml->compare(covered, piece.size(), piece) == 0) << "a piece out of place";
        covered += piece.size();
        piece_at = at + flush.size();
        ++flushes;
    }
    ASSERT_GT(flushes, 0u) << "no sync flush: deflated in one piece";
    EXPECT_GT(covered, xml->size() / 4);
    EXPECT_LT(covered, xml->size() / 2);
    std::string rest = inflate_with_zlib(data.substr(piece_at), status);
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_TRUE(rest == xml->substr(covered)) << "the rest is not the end of the part";

    Result<Document> back = read_word_package(*package);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == doc);

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("orvek-word-split-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "ours.docx", std::ios::binary) << *package; }
    { std::ofstream(dir / "document.xml", std::ios::binary) << *xml; }
    if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        std::string command =
            "cd '" + dir.string() + "' && python3 -c \"import zipfile, sys; "
            "z = zipfile.ZipFile('ours.docx'); "
            "sys.exit(z.testzip() is not None or "
            "z.read('word/document.xml') != open('document.xml', 'rb').read())\"";
        EXPECT_EQ(std::system(command.c_str()), 0) << "Python's zipfile reads another part";
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        std::string command = "unzip -tq '" + (dir / "ours.docx").string() + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t finds an error";
    }
    fs::remove_all(dir);
}

TEST(WordRoundTrip, EveryStyleValue) {
    Document doc;
    for (int s = 0; s < 256; ++s) {
        push(doc, "x\t", static_cast<Style>(s));
        push(doc, "\n", 0);
    }
    Result<std::string> package = write_word_package(doc);
    ASSERT_TRUE(package) << package.error();
    Result<Document> back = read_word_package(*package);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->styles.size(), doc.styles.size());
    for (std::size_t i = 0; i < doc.styles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->styles[i], in_word(doc.styles[i]));
    }
}

// LibreOffice opens our packages: converted to plain text, the text is ours. The large
// document's main part is deflated in two pieces.
TEST(WordRoundTrip, OpensInLibreOffice) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "soffice is not installed";
    }
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("orvek-word-lo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
    Document small;
    push(small, "Grüße aus ", 0);
    push(small, "Orvek", BOLD | OVERLINE);
    push(small, "\tmit Tab & <Zeichen>\nZeile zwei\n\nAbsatz ", 0);
    push(small, "x²", SUPERSCRIPT | ITALIC);
    push(small, " 😀 Ende", SMALL_CAPS | UNDERLINE);
    struct Case {
        const char* name;
        Document doc;
    };
    const Case cases[] = {
        {.name = "small", .doc = small},
        {.name = "large", .doc = mixed_document(31, 600'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> package = write_word_package(c.doc);
        ASSERT_TRUE(package) << package.error();
        std::string name = c.name;
        { std::ofstream(dir / (name + ".docx"), std::ios::binary) << *package; }

        std::string command = "cd '" + dir.string() + "' && timeout 300 soffice " +
                              "-env:UserInstallation=file://" + (dir / "profile").string() +
                              " --headless --convert-to txt:Text --outdir out " + name +
                              ".docx >log.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "see " << (dir / "log.txt");
        std::ifstream in(dir / "out" / (name + ".txt"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string got = text.str();
        if (got.rfind("\xEF\xBB\xBF", 0) == 0) got.erase(0, 3);
        // LibreOffice ends each paragraph with one line end; a line break is a line end too.
        std::string_view source(c.doc.text.data(), c.doc.text.size());
        std::string expected;
        for (std::size_t i = 0; i < source.size(); ++i) {
            expected += source[i];
            if (source.compare(i, 2, "\n\n") == 0) ++i;
        }
        expected += "\n";
        std::string normalised;
        for (char ch : got) {
            if (ch != '\r') normalised += ch;
        }
        EXPECT_TRUE(normalised == expected)
            << "LibreOffice read " << normalised.size() << " bytes, we wrote " << expected.size();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvek
