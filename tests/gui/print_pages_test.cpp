// Printed pages: the printable width, the font choice, pagination, and the PDF as a
// reader sees it (pdftotext and pdffonts from poppler).
#include "gui/print_pages.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "missing_tool.h"

namespace orvek::gui {
namespace {

namespace fs = std::filesystem;

// The standard output of a command, or none when it could not run.
std::optional<std::string> output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

class PrintPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvek-print-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST(PrintableWidth, PaperMinusMarginsButAtLeast72) {
    EXPECT_DOUBLE_EQ(printable_width(595, 72, 72), 451);
    EXPECT_DOUBLE_EQ(printable_width(200, 72, 72), 72);
    EXPECT_DOUBLE_EQ(printable_width(595, 300, 300), 72);
}

TEST(PrintFont, FixedPitchOnlyWithoutEmphasis) {
    Document plain;
    push(plain, "Text\n", 0);
    EXPECT_EQ(print_font(plain), "DejaVu Sans Mono,Monospace 11");
    push(plain, "fett", BOLD);
    EXPECT_EQ(print_font(plain), "DejaVu Sans,Sans 11");
}

TEST(PrintPages, LinesFillPagesInOrderAndLongLinesWrap) {
    Document doc;
    for (int i = 0; i < 150; ++i) push(doc, "Zeile " + std::to_string(i) + "\n", 0);
    push(doc, std::string(400, 'x'), 0);
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr, 595, 842);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);
    {
        PrintPages pages(doc, context, 451, 698);
        // 11-point DejaVu Sans Mono lines are about 13 points high: some 53 per page.
        EXPECT_GE(pages.page_count(), 3u);
        EXPECT_LE(pages.page_count(), 4u);
        PrintPages narrow(doc, context, 10, 698);  // laid out at 72 points at least
        EXPECT_GT(narrow.page_count(), pages.page_count());
    }
    Document empty;
    {
        PrintPages pages(empty, context, 451, 698);
        EXPECT_EQ(pages.page_count(), 1u) << "an empty document prints one empty page";
    }
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(PrintPagesTest, PdfKeepsTextLineBreaksAndFaces) {
    if (!have("pdftotext") || !have("pdffonts")) ORVEK_SKIP_UNLESS_CI("poppler-utils fehlen");
    Document doc;
    push(doc, "Ein ", 0);
    push(doc, "fettes", BOLD);
    push(doc, " und ", 0);
    push(doc, "schräges", ITALIC);
    push(doc, " Wort\nzweite Zeile\n\n", 0);
    push(doc, "über", OVERLINE | UNDERLINE);
    for (int i = 0; i < 120; ++i) push(doc, "\nZeile " + std::to_string(i), 0);
    fs::path pdf = folder_ / "a.pdf";
    ASSERT_TRUE(write_pdf(pdf, doc).has_value());
    auto text = output_of("pdftotext -layout '" + pdf.string() + "' -");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Ein fettes und schräges Wort\nzweite Zeile\n\nüber\nZeile 0\nZeile 1\n"), std::string::npos)
        << *text;
    EXPECT_NE(text->find("Zeile 119"), std::string::npos);
    EXPECT_NE(text->find('\f'), std::string::npos) << "more than one page";
    auto fonts = output_of("pdffonts '" + pdf.string() + "'");
    ASSERT_TRUE(fonts);
    EXPECT_NE(fonts->find("DejaVuSans-Bold"), std::string::npos) << *fonts;
    EXPECT_NE(fonts->find("DejaVuSans-Oblique"), std::string::npos) << *fonts;

    Document plain;
    push(plain, "nur Text\n", 0);
    fs::path plain_pdf = folder_ / "b.pdf";
    ASSERT_TRUE(write_pdf(plain_pdf, plain).has_value());
    auto plain_fonts = output_of("pdffonts '" + plain_pdf.string() + "'");
    ASSERT_TRUE(plain_fonts);
    EXPECT_NE(plain_fonts->find("DejaVuSansMono"), std::string::npos) << *plain_fonts;
    EXPECT_EQ(plain_fonts->find("Bold"), std::string::npos);
}

TEST_F(PrintPagesTest, UnwritableTargetGivesAMessageAndNoFile) {
    Document doc;
    push(doc, "x", 0);
    auto written = write_pdf(folder_ / "fehlt" / "a.pdf", doc);
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    EXPECT_FALSE(fs::exists(folder_ / "fehlt"));
}

}  // namespace
}  // namespace orvek::gui
