// The search tools' view of a file's text: the same text as opening the file gives,
// mapped only where nothing has to be decoded.
#include "formats/mapped_text.h"

#include <gtest/gtest.h>

#include "formats/transfer.h"
#include "formats_test_support.h"

namespace orvek::formats {
namespace {

using test::ScratchDirectory;
using test::write_file;

// The text the editor's opening gives for `path`: LaTeX as its source.
Result<std::string> opened_text(const std::filesystem::path& path, Format format) {
    // Reads the file the way opening it would: LaTeX through read_latex_source, which keeps the
    // bytes as they stand, and every other format through read.
    Result<Document> document = format == Format::Latex ? read_latex_source(path) : read(path, format);
    // The read's message is passed on unchanged so it can be compared with MappedText's message
    // word for word.
    if (!document) return failure(document.error());
    return document->text.str();
}

TEST(MappedText, GivesTheOpenedTextAndMapsOnlyWhatNeedsNoDecoding) {
    ScratchDirectory dir;
    struct Case {
        const char* name;
        std::string bytes;
        Format format;
        // Whether the view should point straight at the file's bytes. That holds only where the
        // bytes already are the opened text: valid UTF-8 with no byte-order mark or CR to drop, or
        // LaTeX source, which keeps both.
        bool mapped;
    };
    const Case cases[] = {
        {"plain UTF-8", "Grüße\nzwei Zeilen\n", Format::PlainText, true},
        {"byte-order mark", "\xEF\xBB\xBFGrüße", Format::PlainText, false},
        {"CR LF and CR", "a\r\nb\rc", Format::PlainText, false},
        {"empty", "", Format::PlainText, false},
        {"LaTeX keeps CR and the mark", "\xEF\xBB\xBF\\textbf{x}\r\n", Format::Latex, true},
        {"HTML is converted", "<p><b>fett</b></p><p>x</p>", Format::Html, false},
        {"not UTF-8", "B\xE4r", Format::PlainText, false},
        {"LaTeX not UTF-8", "B\xE4r", Format::Latex, false},
        {"cut-off character at the end", "Gr\xC3", Format::PlainText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path.
        std::filesystem::path path = dir / "datei";
        write_file(path, c.bytes);
        Result<std::string> expected = opened_text(path, c.format);
        Result<MappedText> text = MappedText::open(path, c.format);
        // Opening and reading must agree on success; in the cases that are not UTF-8 or are cut
        // off, both fail and their messages must match.
        ASSERT_EQ(text.has_value(), expected.has_value());
        if (!expected) {
            EXPECT_EQ(text.error(), expected.error());
            continue;
        }
        EXPECT_EQ(text->text(), *expected);
        EXPECT_EQ(text->mapped(), c.mapped);
        // Moving keeps the view valid; the moved-from object holds nothing.
        MappedText moved = std::move(*text);
        EXPECT_EQ(moved.text(), *expected);
    }
}

TEST(MappedText, FailsLikeReadingForMissingFilesAndDirectories) {
    ScratchDirectory dir;
    // A directory under a name that is then opened as plain text.
    std::filesystem::create_directory(dir / "ordner");
    for (const char* name : {"fehlt.txt", "ordner"}) {
        SCOPED_TRACE(name);
        Result<MappedText> text = MappedText::open(dir / name, Format::PlainText);
        Result<std::string> expected = opened_text(dir / name, Format::PlainText);
        // Both must fail: MappedText may not hand out a view where reading reports an error.
        ASSERT_FALSE(text.has_value());
        ASSERT_FALSE(expected.has_value());
        EXPECT_EQ(text.error(), expected.error());
    }
}

}  // namespace
}  // namespace orvek::formats
