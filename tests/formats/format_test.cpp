/*
 * Checks how a file's format is chosen from its path, and that the four formats give their names
 * and standard extensions in the order the dialogs show them, each extension leading back to its
 * format.
 */
#include "formats/format.h"

#include <gtest/gtest.h>

namespace orvek {
namespace {

TEST(FormatFromPath, ChoosesByExtensionIgnoringAsciiCase) {
    struct Case {
        const char* path;
        Format expected;
    };
    // Only the last dot of the last path component counts: "x.tar.docx" is Word, while
    // "a.docx.txt" and "dir.html/name" are plain text. A name that is only a dot and an extension,
    // like ".tex", has none, while "..html" does.
    const Case cases[] = {
        {"a.HTML", Format::Html},        {"a.Htm", Format::Html},
        {"a.LaTeX", Format::Latex},      {"a.DOCX", Format::Word},
        {"a.txt", Format::PlainText},    {"a.rtf", Format::PlainText},
        {"README", Format::PlainText},   {".tex", Format::PlainText},
        {"x.tar.docx", Format::Word},    {"notes.md", Format::PlainText},
        {"Brief.HTM", Format::Html},     {"dir.html/name", Format::PlainText},
        {"dir/name.tex", Format::Latex}, {"name.", Format::PlainText},
        {"a.docx.txt", Format::PlainText}, {"..html", Format::Html},
        // Only ASCII letters fold: a dotless capital I is no i.
        {"a.HTM\xC4\xB0", Format::PlainText},
        {"a.\xFF\xFE", Format::PlainText},  // not UTF-8
        {"a.tex/", Format::PlainText},      // no file name at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Format::from_path(c.path), c.expected);
    }
}

TEST(Format, NamesAndExtensionsInDialogOrder) {
    ASSERT_EQ(ALL_FORMATS.size(), 4u);
    const char* names[] = {"Klartext", "HTML", "LaTeX", "Word"};
    const char* extensions[] = {"txt", "html", "tex", "docx"};
    for (std::size_t i = 0; i < ALL_FORMATS.size(); ++i) {
        EXPECT_EQ(ALL_FORMATS[i].name(), names[i]);
        EXPECT_EQ(ALL_FORMATS[i].extension(), extensions[i]);
        // The standard extension leads back to the format.
        EXPECT_EQ(Format::from_path("x." + std::string(extensions[i])), ALL_FORMATS[i]);
    }
}

}  // namespace
}  // namespace orvek
