// Printed pages: the printable width, the font choice, pagination, and the PDF as a
// reader sees it (pdftotext and pdffonts from poppler).
#include "gui/print_pages.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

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

// A Pango context at 72 dpi on an A4 PDF surface that keeps its bytes in `bytes`.
struct PdfTarget {
    std::string bytes;
    cairo_surface_t* surface;
    cairo_t* cr;
    PangoContext* context;
    PdfTarget()
        : surface(cairo_pdf_surface_create_for_stream(
              [](void* closure, const unsigned char* data, unsigned int length) {
                  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                  return CAIRO_STATUS_SUCCESS;
              },
              &bytes, 595, 842)),
          cr(cairo_create(surface)),
          context(pango_cairo_create_context(cr)) {
        pango_cairo_context_set_resolution(context, 72);
    }
    ~PdfTarget() {
        g_object_unref(context);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Ends the surface; `bytes` then holds the whole PDF.
    void finish() { cairo_surface_finish(surface); }
};

// The width and height of the text on A4 with 72-point margins, as write_pdf uses.
constexpr double TEXT_WIDTH = 451.275590551;
constexpr double TEXT_HEIGHT = 697.88976378;

// One paragraph of numbered words ("w000001 w000002 …") of about `bytes` bytes; with
// `emphasis` every seventh word is bold and every eleventh italic.
Document numbered_paragraph(std::size_t bytes, bool emphasis) {
    Document doc;
    char word[16];
    for (int n = 1; doc.text.size() < bytes; ++n) {
        std::snprintf(word, sizeof word, "w%06d", n);
        Style style = 0;
        if (emphasis && n % 7 == 0) style |= BOLD;
        if (emphasis && n % 11 == 0) style |= ITALIC;
        if (n > 1) push(doc, " ", 0);
        push(doc, word, style);
    }
    return doc;
}

// Short lines of about 70 bytes, `bytes` in all.
Document short_lines(std::size_t bytes) {
    Document one = numbered_paragraph(bytes, false);
    for (std::size_t at = 70; at < one.text.size(); at += 71) {
        at = one.text.find(' ', at);
        if (at == std::string::npos) break;
        one.text[at] = '\n';
    }
    return one;
}

// One word of `bytes` letters without a space: lines break between characters.
Document one_word(std::size_t bytes) {
    Document doc;
    std::string letters;
    for (std::size_t i = 0; i < bytes; ++i) letters += static_cast<char>('a' + i % 26);
    push(doc, letters, 0);
    return doc;
}

// The words of `text` in order (split at any white space).
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The text lines of a PDF as pdftotext reads them (page breaks dropped, trailing spaces
// removed, empty lines skipped).
std::optional<std::vector<std::string>> pdf_lines(const fs::path& pdf) {
    auto text = output_of("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
    if (!text) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\f');
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

void save(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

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

// Pagination and drawing hand Pango each part of the text about once, whatever the
// shape of the paragraphs: a long paragraph is not laid out again for every page.
TEST(PrintPages, WorkIsLinearInTheTextWhateverTheParagraphs) {
    constexpr std::size_t SIZE = 200'000;
    struct Case {
        const char* name;
        Document doc;
    } cases[] = {
        {.name = "short lines", .doc = short_lines(SIZE)},
        {.name = "one paragraph", .doc = numbered_paragraph(SIZE, /*emphasis=*/true)},
        {.name = "one word", .doc = one_word(SIZE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfTarget target;
        PrintPages pages(c.doc, target.context, TEXT_WIDTH, TEXT_HEIGHT);
        std::size_t paginated = pages.laid_out_bytes();
        EXPECT_GT(pages.page_count(), 40u);
        for (std::size_t page = 0; page < pages.page_count(); ++page) {
            pages.draw_page(target.cr, page);
            cairo_show_page(target.cr);
        }
        std::size_t drawn = pages.laid_out_bytes() - paginated;
        EXPECT_LE(paginated, c.doc.text.size() * 3 / 2) << "finding the pages";
        EXPECT_LE(drawn, c.doc.text.size() * 3 / 2) << "drawing them";
    }
}

TEST(PrintPages, PaginationInSlicesFindsTheSamePages) {
    Document doc = numbered_paragraph(60'000, /*emphasis=*/false);
    push(doc, "\n\nNach dem Absatz\n", 0);
    PdfTarget target;
    PrintPages all(doc, target.context, TEXT_WIDTH, TEXT_HEIGHT);
    PrintPages sliced(doc, target.context, TEXT_WIDTH, TEXT_HEIGHT, PrintPages::Pagination::Later);
    EXPECT_EQ(sliced.page_count(), 0u);
    EXPECT_FALSE(sliced.paginated());
    std::size_t calls = 0;
    // A deadline that has passed: one page per call.
    while (!sliced.paginate(std::chrono::steady_clock::now() - std::chrono::seconds(1))) {
        ++calls;
        EXPECT_EQ(sliced.page_count(), calls);
        ASSERT_LT(calls, 1000u);
    }
    EXPECT_GT(all.page_count(), 10u);
    EXPECT_EQ(sliced.page_count(), all.page_count());
    EXPECT_TRUE(sliced.paginate(std::chrono::steady_clock::now())) << "nothing left to do";
}

// The PDF of long paragraphs read back holds the whole text in order: no line lost or
// doubled where a page or a piece of the paragraph ends.
TEST_F(PrintPagesTest, LongParagraphPdfHoldsTheWholeTextInOrder) {
    if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils fehlen";
    Document words = numbered_paragraph(300'000, /*emphasis=*/true);
    fs::path pdf = folder_ / "absatz.pdf";
    ASSERT_TRUE(write_pdf(pdf, words).has_value());
    auto text = output_of("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
    ASSERT_TRUE(text);
    std::vector<std::string> expected = words_of(words.text.str()), read = words_of(*text);
    EXPECT_GT(std::count(text->begin(), text->end(), '\f'), 80) << "many pages";
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], expected[i]) << "word " << i;

    // Without spaces the lines break between letters (Pango may add a hyphen there).
    Document word = one_word(40'000);
    ASSERT_TRUE(write_pdf(pdf, word).has_value());
    auto lines = pdf_lines(pdf);
    ASSERT_TRUE(lines);
    std::string joined;
    for (std::string line : *lines) {
        if (!line.empty() && line.back() == '-') line.pop_back();
        joined += line;
    }
    EXPECT_EQ(joined, word.text);
}

// A paragraph given to Pango in pieces breaks into the same lines as one layout of the
// whole paragraph.
TEST_F(PrintPagesTest, PiecesBreakLinesAsOneLayoutOfTheParagraph) {
    if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils fehlen";
    Document doc = numbered_paragraph(40'000, /*emphasis=*/false);
    // Words of different lengths, so that lines end at many different places.
    for (std::size_t at = 0; (at = doc.text.find("w0", at)) != std::string::npos; at += 7)
        if (at % 3 == 0) doc.text.replace(at, 2, "wo");
    std::vector<std::string> expected;
    {
        PdfTarget target;
        PangoLayout* layout = pango_layout_new(target.context);
        PangoFontDescription* font = pango_font_description_from_string(print_font(doc).c_str());
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, static_cast<int>(TEXT_WIDTH * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, doc.text.data(), static_cast<int>(doc.text.size()));
        for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
            auto* line = static_cast<PangoLayoutLine*>(l->data);
            std::string text = doc.text.substr(static_cast<std::size_t>(line->start_index),
                                               static_cast<std::size_t>(line->length));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            expected.push_back(text);
        }
        pango_font_description_free(font);
        g_object_unref(layout);
    }
    fs::path pdf = folder_ / "absatz.pdf";
    ASSERT_TRUE(write_pdf(pdf, doc).has_value());
    auto lines = pdf_lines(pdf);
    ASSERT_TRUE(lines);
    EXPECT_GT(expected.size(), 400u);
    EXPECT_EQ(*lines, expected);
}

// A page drawn on its own (as the print dialog asks for it) shows the same lines as
// when all pages are drawn in order.
TEST_F(PrintPagesTest, PageDrawnAloneShowsTheLinesCountedForIt) {
    if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils fehlen";
    Document doc = short_lines(30'000);
    push(doc, "\n", 0);
    Document paragraph = numbered_paragraph(80'000, /*emphasis=*/true);
    push(doc, paragraph.text, 0);
    for (std::size_t i = doc.styles.size() - paragraph.styles.size(), j = 0; j < paragraph.styles.size(); ++i, ++j)
        doc.styles[i] = paragraph.styles[j];
    fs::path in_order = folder_ / "folge.pdf", alone = folder_ / "einzeln.pdf";
    ASSERT_TRUE(write_pdf(in_order, doc).has_value());
    {
        PdfTarget target;
        PrintPages pages(doc, target.context, TEXT_WIDTH, TEXT_HEIGHT);
        // Backwards, so that no page is drawn right after the one before it.
        for (std::size_t page = pages.page_count(); page-- > 0;) {
            cairo_save(target.cr);
            cairo_translate(target.cr, 72, 72);
            pages.draw_page(target.cr, page);
            cairo_restore(target.cr);
            cairo_show_page(target.cr);
        }
        target.finish();
        save(alone, target.bytes);
    }
    auto pages_of = [](const fs::path& pdf) {
        std::vector<std::string> pages;
        auto text = output_of("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
        std::istringstream in(text.value_or(""));
        for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
        return pages;
    };
    std::vector<std::string> forward = pages_of(in_order), backward = pages_of(alone);
    ASSERT_GT(forward.size(), 20u);
    ASSERT_EQ(backward.size(), forward.size());
    for (std::size_t page = 0; page < forward.size(); ++page)
        ASSERT_EQ(backward[forward.size() - 1 - page], forward[page]) << "page " << page;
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
