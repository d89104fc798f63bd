// Export then import gives the document back; our packages open in LibreOffice.
#include "formats/word.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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
    std::mt19937 random(17);
    const char* words[] = {"Grüße ", "und ", "€ ", "😀", "a<b&c ", "\t", "\n", "\n\n", "Straße "};
    Document doc;
    while (doc.text.size() < 1'000'000) {
        std::string group;
        for (int i = 0; i < 8; ++i) group += words[random() % std::size(words)];
        push(doc, group, in_word(static_cast<Style>(random() % 256)));
    }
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

// LibreOffice opens our packages: converted to plain text, the text is ours.
TEST(WordRoundTrip, OpensInLibreOffice) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "soffice is not installed";
    }
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("orvek-word-lo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
    Document doc;
    push(doc, "Grüße aus ", 0);
    push(doc, "Orvek", BOLD | OVERLINE);
    push(doc, "\tmit Tab & <Zeichen>\nZeile zwei\n\nAbsatz ", 0);
    push(doc, "x²", SUPERSCRIPT | ITALIC);
    push(doc, " 😀 Ende", SMALL_CAPS | UNDERLINE);
    Result<std::string> package = write_word_package(doc);
    ASSERT_TRUE(package) << package.error();
    { std::ofstream(dir / "ours.docx", std::ios::binary) << *package; }

    std::string command = "cd '" + dir.string() + "' && timeout 300 soffice " +
                          "-env:UserInstallation=file://" + (dir / "profile").string() +
                          " --headless --convert-to txt:Text --outdir out ours.docx" +
                          " >log.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "see " << (dir / "log.txt");
    std::ifstream in(dir / "out" / "ours.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string got = text.str();
    if (got.rfind("\xEF\xBB\xBF", 0) == 0) got.erase(0, 3);
    // LibreOffice ends each paragraph with one line end; a line break is a line end too.
    std::string expected;
    for (std::size_t i = 0; i < doc.text.size(); ++i) {
        expected += doc.text[i];
        if (doc.text.view().compare(i, 2, "\n\n") == 0) ++i;
    }
    expected += "\n";
    std::string normalised;
    for (char c : got) {
        if (c != '\r') normalised += c;
    }
    EXPECT_EQ(normalised, expected);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvek
