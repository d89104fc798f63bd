// The snapshot's stored form: read back exactly, damage refused as a whole.
#include "recovery/snapshot.h"

#include <gtest/gtest.h>

#include "../document/make_document.h"
#include "recovery_support.h"

namespace orvek::recovery {
namespace {

using orvek::testing::make;
using testing::info_of;

// A document with every style byte once, on a mix of one- to four-byte characters.
Document every_style() {
    Document doc;
    const std::string_view chars[] = {"a", "ä", "€", "😀"};
    // The style index modulo 4 picks the character, so each of the 256 style values sits on a
    // character of one to four bytes; style 5, for example, gets "ä".
    for (int style = 0; style < 256; ++style) push(doc, chars[style % 4], static_cast<Style>(style));
    // The line feed carries style 0, since decoding refuses a line feed with emphasis.
    push(doc, "\n", 0);
    push(doc, "Ende", BOLD | SMALL_CAPS);
    return doc;
}

TEST(Snapshot, ReadsBackExactly) {
    struct Case {
        const char* name;
        SnapshotInfo info;
        Document document;
    };
    const Case cases[] = {
        {"untitled, empty", info_of(std::nullopt), {}},
        {"plain text with a path", info_of("/home/anna/brief.txt"), make("Hallo\nWelt\n", 0)},
        {"every style", info_of("/tmp/a b/ü.html", Place{-20, 30, 640, 400}, /*imported=*/true), every_style()},
        {"a path that is not text", info_of(std::string("/tmp/\xff\xfe.tex"), std::nullopt, false, /*latex_source=*/true),
         make("\\section{x}", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = encode(c.info, c.document);
        Result<Snapshot> read = decode(bytes);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->info, c.info);
        EXPECT_EQ(read->document, c.document);
        // The info alone must come back from no more than the first 200 bytes, without the rest of
        // the snapshot.
        Result<SnapshotInfo> info = decode_info(std::string_view(bytes).substr(0, std::min<std::size_t>(bytes.size(), 200)));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(*info, c.info);
    }
}

TEST(Snapshot, RefusesAnyDamage) {
    std::string bytes = encode(info_of("/tmp/x.txt"), every_style());
    // A snapshot cut anywhere, from empty to one byte short, must be refused as a whole.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_FALSE(decode(std::string_view(bytes).substr(0, cut)).has_value());
    }
    for (std::size_t at : {std::size_t{3}, std::size_t{40}, bytes.size() / 2, bytes.size() - 30}) {
        SCOPED_TRACE("byte changed at " + std::to_string(at));
        std::string damaged = bytes;
        // Flipping one bit near the start, early on, in the middle and near the end must each make
        // decoding fail.
        damaged[at] ^= 0x20;
        EXPECT_FALSE(decode(damaged).has_value());
    }
}

TEST(Snapshot, RefusesALineFeedWithEmphasis) {
    // A sound check sum over a document that breaks the document's rule.
    Document broken{"a\nb", {0, BOLD, 0}};
    // Encoding accepts the broken document and its check sum is sound, so only the document's rule
    // can refuse it.
    EXPECT_FALSE(decode(encode({}, broken)).has_value());
}

TEST(Snapshot, NamesItsDocument) {
    // Info with no path is named "Unbenannt"; with a path, the name is the path's last part.
    EXPECT_EQ(document_name({}), "Unbenannt");
    EXPECT_EQ(document_name(info_of("/home/anna/brief.txt")), "brief.txt");
}

}  // namespace
}  // namespace orvek::recovery
