/*
 * Tests for Document and its UTF-8 helpers. `push` stores one style per character, with line feeds
 * always plain, and `runs` yields maximal spans of equal style that end only on character
 * boundaries. `byte_offset` and `char_index` convert between character indices and byte offsets,
 * clamping at the end. The `unicode` functions count, skip, classify and validate text. The random
 * tests rebuild the expected styles and runs with a walk of one character at a time using
 * `unicode::decode`, and compare them with the document's own results.
 */
#include "document/document.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/unicode.h"

namespace orvek {
namespace {

// Copies the range from `runs` into a vector, so that whole results can be compared with
// `EXPECT_EQ` and printed on failure.
std::vector<orvek::Run> all_runs(const Document& doc) {
    std::vector<orvek::Run> out;
    for (const orvek::Run& run : runs(doc)) out.push_back(run);
    return out;
}

TEST(Document, PushGivesLineFeedsThePlainStyle) {
    Document doc;
    push(doc, "a\nb", BOLD);
    // "a\nb" is three characters, so there are three styles; the line feed gets 0 although it was
    // pushed as BOLD.
    EXPECT_EQ(doc.styles, (std::vector<Style>{BOLD, 0, BOLD}));
    // The plain line feed breaks the bold text into two runs.
    EXPECT_EQ(all_runs(doc), (std::vector<orvek::Run>{{"a", BOLD}, {"\n", 0}, {"b", BOLD}}));
}

TEST(Document, PushingEmptyTextChangesNothing) {
    Document doc;
    push(doc, "x", ITALIC);
    Document before = doc;
    push(doc, "", BOLD);
    // The whole document, styles included, must equal the copy, so an empty push adds no style
    // entry either.
    EXPECT_EQ(doc, before);
}

TEST(Document, RunsMergeEqualStylesAcrossPushes) {
    Document doc;
    push(doc, "ab", ITALIC);
    push(doc, "cd", ITALIC);
    // Runs are merged by equal style, not by push: two ITALIC pushes give one run of four bytes.
    EXPECT_EQ(all_runs(doc), (std::vector<orvek::Run>{{"abcd", ITALIC}}));
    push(doc, "e", 0);
    EXPECT_EQ(all_runs(doc), (std::vector<orvek::Run>{{"abcd", ITALIC}, {"e", 0}}));
}

TEST(Document, RunsSplitOnlyBetweenCharacters) {
    Document doc;
    push(doc, "é", BOLD);       // two bytes
    push(doc, "€", BOLD);       // three bytes
    push(doc, "𝔸", ITALIC);     // four bytes
    push(doc, "ä\xF0\x9F\x98\x80", SUPERSCRIPT | SUBSCRIPT);
    // Bytes are 2 + 3 + 4 + 2 + 4 = 15, but there are five characters, one style each.
    EXPECT_EQ(doc.char_count(), 5u);
    EXPECT_EQ(all_runs(doc),
              (std::vector<orvek::Run>{{"é€", BOLD}, {"𝔸", ITALIC}, {"ä\xF0\x9F\x98\x80", 0x18}}));
}

TEST(Document, EmptyDocumentHasNoRuns) { EXPECT_TRUE(all_runs(Document{}).empty()); }

TEST(Document, RunsIgnoreStylesBeyondTheText) {
    // Three styles for two characters: the extra style is not reached, so it yields neither a run
    // nor a failure.
    Document doc{"ab", {BOLD, BOLD, ITALIC}};
    EXPECT_EQ(all_runs(doc), (std::vector<orvek::Run>{{"ab", BOLD}}));
}

TEST(DocumentDeathTest, RunsStopWhenStylesRunOut) {
    // Three characters but two styles: building the runs aborts with a message containing "one
    // style per character".
    Document doc{"abc", {BOLD, ITALIC}};
    EXPECT_DEATH(all_runs(doc), "one style per character");
}

TEST(Document, ConvertsBetweenCharactersAndBytes) {
    Document doc;
    push(doc, "aé€𝔸b", 0);
    struct Case {
        std::size_t char_index;
        std::size_t byte_offset;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 11}, {9, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.char_index);
        EXPECT_EQ(byte_offset(doc, c.char_index), c.byte_offset);
        // The reverse check stops at 5, because 11 maps back to 5 and not to 9.
        if (c.char_index <= 5) {
            EXPECT_EQ(char_index(doc, c.byte_offset), c.char_index);
        }
    }
}

TEST(Unicode, CountsAndSkipsLongMixedTexts) {
    // Long enough for the eight-byte paths, with characters straddling word edges.
    std::string text;
    std::vector<std::size_t> starts;
    // (i * 7) % 6 equals i % 6, so the pieces repeat in this order, e.g. i = 1 gives "é". Together
    // they hold every UTF-8 length, including one three-byte sequence.
    const char* pieces[] = {"a", "é", "€", "𝔸", "bc", "\xE2\x80\x8B"};
    for (int i = 0; i < 400; ++i) {
        std::string piece = pieces[(i * 7) % 6];
        // Each piece's character starts are recorded at their position in the whole text, which
        // gives the expected answers for counting and skipping.
        for (std::size_t k = 0; k < piece.size(); ++k)
            if (unicode::is_char_start(static_cast<unsigned char>(piece[k])))
                starts.push_back(text.size() + k);
        text += piece;
    }
    ASSERT_EQ(unicode::count_chars(text), starts.size());
    for (std::size_t from = 0; from < 40; from += 3)
        for (std::size_t n = 0; n + from < starts.size(); n += 13)
            ASSERT_EQ(unicode::skip_chars(text, starts[from], n), starts[from + n]) << from << "+" << n;
    // Asking for five more characters than exist stops at the end of the text.
    EXPECT_EQ(unicode::skip_chars(text, 0, starts.size() + 5), text.size());
}

TEST(Unicode, InvisibleCharacters) {
    struct Case {
        char32_t c;
        bool invisible;
    } cases[] = {{0x200B, true},  {0x00AD, true},  {0xFEFF, true},  {0x200E, true},
                 {0x200F, true},  {0x0001, true},  {0x009F, true},  {0x0009, false},
                 {0x000A, false}, {0x000D, false}, {0x0085, false}, {'a', false},
                 {0xE000, false}, {0x0378, false}, {0x00A0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(unicode::is_invisible(c.c), c.invisible);
    }
}

TEST(Unicode, ValidatesUtf8) {
    EXPECT_TRUE(unicode::is_valid_utf8("plain ascii text that is long"));
    EXPECT_TRUE(unicode::is_valid_utf8("aé€𝔸"));
    EXPECT_FALSE(unicode::is_valid_utf8("\xC0\x80"));          // overlong
    EXPECT_FALSE(unicode::is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(unicode::is_valid_utf8("abc\xE2\x82"));       // truncated
    EXPECT_FALSE(unicode::is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

// Pieces of every UTF-8 length and line feeds, with lengths around the widths the scans
// take at once; styles and runs checked against a walk character by character.
TEST(Document, PushAndRunsAgreeWithACharacterWalk) {
    // Pieces of one to four bytes, single and double line feeds, and an eight-letter ASCII piece.
    static const char* pieces[] = {"a", "bc", "\n", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                   "defghijk", "\n\n"};
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Document doc;
        std::vector<Style> expected;
        // Up to eleven pushes per round, each of up to 39 pieces.
        int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            std::string text;
            for (int length = static_cast<int>(random() % 40); length > 0; --length)
                text += pieces[random() % std::size(pieces)];
            // About a third of the pushes use style 0; the rest use 0 to 3.
            Style style = static_cast<Style>(random() % 3 == 0 ? 0 : random() % 4);
            push(doc, text, style);
            for (std::size_t i = 0; i < text.size();) {
                std::size_t start = i;
                // `decode` moves `i` past one whole character, so this loop adds one expected
                // style per character and 0 for a line feed.
                unicode::decode(text, i);
                expected.push_back(text[start] == '\n' ? Style{0} : style);
            }
        }
        ASSERT_EQ(doc.styles, expected);
        std::vector<orvek::Run> walked;
        std::size_t byte = 0;
        for (std::size_t index = 0; index < expected.size(); ++index) {
            std::size_t start = byte;
            unicode::decode(doc.text, byte);
            // The walk extends the last run's view up to the current byte whenever the style
            // repeats. The run's start offset is recovered from its data pointer inside
            // `doc.text`.
            if (!walked.empty() && walked.back().style == expected[index]) {
                walked.back().text = std::string_view(doc.text).substr(
                    static_cast<std::size_t>(walked.back().text.data() - doc.text.data()),
                    byte - static_cast<std::size_t>(walked.back().text.data() - doc.text.data()));
            } else {
                // A change of style opens a new run over just this character's bytes.
                walked.push_back({std::string_view(doc.text).substr(start, byte - start), expected[index]});
            }
        }
        EXPECT_EQ(all_runs(doc), walked);
    }
}

// Faults placed at every offset around the blocks the ASCII scan takes at once.
TEST(Unicode, ValidatesFaultsAtEveryOffset) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    // `"\xC3" "A"` is written as two literals because in `"\xC3A"` the hex escape would absorb the
    // A.
    const Case cases[] = {
        {"\xC3\xA4", true},          {"\xE2\x82\xAC", true},      {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBF", true},      {"\xF4\x8F\xBF\xBF", true},  {"\xC0\x80", false},
        {"\xC3", false},            {"\xC3" "A", false},           {"\x80", false},
        {"\xE0\x9F\xBF", false},     {"\xED\xA0\x80", false},     {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xE2\x82", false},
    };
    for (const Case& c : cases) {
        for (std::size_t before = 0; before < 40; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{17}}) {
                SCOPED_TRACE(testing::Message() << c.bytes << " after " << before << " bytes, "
                                                << after << " follow");
                // Each fault is placed after 0 to 39 'x' bytes and before 0, 1, 9 or 17 'y' bytes,
                // so it falls at every position within the blocks.
                std::string text = std::string(before, 'x') + c.bytes + std::string(after, 'y');
                EXPECT_EQ(unicode::is_valid_utf8(text), c.valid);
            }
        }
    }
}

}  // namespace
}  // namespace orvek
