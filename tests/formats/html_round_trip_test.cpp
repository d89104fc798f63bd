/*
 * Checks that HTML export and import undo each other on three kinds of input: random documents
 * drawn from a fixed seed, hand-picked texts holding controls and noncharacters, and every style
 * byte. Each test writes a document with write_html, reads the page back with read_html and
 * requires the result to equal the original, so a change to either converter that loses a
 * character or a style bit fails here.
 */
#include <random>

#include <gtest/gtest.h>

#include "document/unicode.h"
#include "formats/html_export.h"
#include "formats/html_import.h"
#include "formats_test_support.h"

namespace orvek {
namespace {

// Characters a document may hold; a page carries every one of them (NUL and CR as
// references).
char32_t random_char(std::mt19937& random) {
    static const char32_t common[] = {
        'a', 'Z', ' ', ' ', '\t', '\n', '\n', '<', '>', '&', '"', '\'', ';', '=', '/',
        0x00A0, 0x00E4, 0x00DF, 0x20AC, 0x2028, 0xFEFF, 0x1F600, 0x10FFFD, 0x0301, 0x0001,
        0x000C, 0x007F, 0x0085, 0xFFFD, 0x0000, '\r', 0x000B, 0xE000, 0xE403, 0xFFFE};
    // Three draws in four come from the table, so its characters recur often; the fourth draw
    // covers the whole code space.
    unsigned pick = random() % 4;
    if (pick < 3) return common[random() % std::size(common)];
    // Any scalar value apart from surrogates.
    for (;;) {
        char32_t c = static_cast<char32_t>(random() % 0x110000);
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        return c;
    }
}

Document random_document(std::mt19937& random) {
    Document document;
    // Zero to eleven pieces, so the empty document is among the inputs.
    int pieces = static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p) {
        // Any byte value is used as a style, not only the named flags.
        Style style = static_cast<Style>(random() % 256);
        std::string text;
        // Each piece holds one to six characters, never an empty string.
        int length = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < length; ++k) unicode::append_utf8(text, random_char(random));
        push(document, text, style);
    }
    return document;
}

TEST(HtmlRoundTrip, ImportGivesBackTheExportedDocument) {
    // A fixed seed makes every run draw the same 5000 documents; the messages print the seed, the
    // round and the page, so a failure can be reproduced.
    const unsigned seed = 4711;
    std::mt19937 random(seed);
    for (int round = 0; round < 5000; ++round) {
        Document document = random_document(random);
        Result<Document> back = read_html(write_html(document));
        ASSERT_TRUE(back) << "seed " << seed << " round " << round << ": " << back.error();
        ASSERT_EQ(*back, document) << "seed " << seed << " round " << round << "\n"
                                   << write_html(document);
    }
}

// Controls and noncharacters, NUL and CR among them, come back from a page, whatever
// stands around them.
TEST(HtmlRoundTrip, ControlsAndNoncharactersComeBack) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"NUL and a vertical tab", std::string("a\0b\vc", 5)},
        {"NEL, a noncharacter, the first private-use character",
         "\xC2\x85 \xEF\xBF\xBE \xEE\x80\x80"},
        {"NUL before digits and a semicolon", std::string("\0" "0;\0x1", 6)},
        {"NUL and CR alone", std::string("\0\r\0", 3)},
        {"CR LF", "a\r\nb"},
        {"the private-use characters the reader marks with",
         std::string("\xEE\x80\x80\xEE\x90\x83\0\xEE\x90\x83", 10)},
        {"a written reference", "&#0; &amp;#0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        // The same text goes in once styled and once unstyled, so each case is read back next to
        // text of a different style.
        push(document, c.text, BOLD);
        push(document, c.text, 0);
        Result<Document> back = read_html(write_html(document));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, document);
    }
}

TEST(HtmlRoundTrip, EveryStyleValue) {
    for (int style = 0; style < 256; ++style) {
        Document document;
        push(document, "a \t\xC2\xA0\n\xF0\x9F\x98\x80", static_cast<Style>(style));
        // The second piece takes the eight-bit complement of the style: style 5 is followed by
        // 250, so the two neighbours never share a style and every bit changes at the boundary.
        push(document, "b", static_cast<Style>(255 - style));
        SCOPED_TRACE(style);
        EXPECT_EQ(read_html(write_html(document)).value(), document);
    }
}

}  // namespace
}  // namespace orvek
