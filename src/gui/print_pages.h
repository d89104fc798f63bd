// A document laid out on pages with Pango for printing and PDF export: each emphasis
// flag becomes a Pango attribute, line feeds are kept, lines wrap at the printable
// width, and pages are filled line by line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/result.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _cairo cairo_t;

namespace orvek::gui {

// The narrowest text the pages are laid out at, in points.
inline constexpr double MIN_PRINT_WIDTH = 72;

// Paper width minus both margins, but at least 72 points.
double printable_width(double paper_width, double left_margin, double right_margin);

// The font of the printed text (a Pango description): the fixed-pitch font at 11 points
// for a document without any emphasis, else the proportional one at 11 points.
std::string print_font(const Document& doc);

// The pages of one document at a printable size. Keeps only where each page starts;
// a page is laid out again when it is drawn, so huge documents need little memory.
class PrintPages {
public:
    // `context` is the Pango context of the print target (its resolution maps points);
    // it is referenced, not owned, and must outlive the pages.
    // `paginate` false skips finding the page starts, for `draw_in_order`.
    PrintPages(const Document& doc, PangoContext* context, double width, double height, bool paginate = true);
    ~PrintPages();
    PrintPages(const PrintPages&) = delete;
    PrintPages& operator=(const PrintPages&) = delete;

    std::size_t page_count() const { return starts_.size(); }
    // Draws page `page` with its top-left corner at the current origin of `cr`.
    void draw_page(cairo_t* cr, std::size_t page) const;
    // Draws every page in order, laying each paragraph out once: `begin_page` before
    // and `end_page` after each page. Returns the number of pages.
    template <class Begin, class End>
    std::size_t draw_in_order(cairo_t* cr, Begin begin_page, End end_page) const {
        std::optional<Position> next = Position{};
        std::size_t pages = 0;
        while (next) {
            begin_page();
            next = fill_page(*next, cr);
            end_page();
            ++pages;
        }
        return pages;
    }

private:
    struct Position {
        std::size_t paragraph = 0;
        int line = 0;
    };
    PangoLayout* layout_paragraph(std::size_t paragraph) const;
    // Fills one page from `from` (drawing when `cr` is given); where the next page
    // starts, none after the last page.
    std::optional<Position> fill_page(Position from, cairo_t* cr) const;

    const Document& doc_;
    PangoContext* context_;
    PangoFontDescription* font_;
    double width_;   // points
    double height_;  // points
    // Paragraphs (the text between line feeds): first byte and first character.
    std::vector<std::pair<std::size_t, std::size_t>> paragraphs_;
    std::vector<Position> starts_;
};

// Writes the document as a PDF: A4, 72-point margins, the pages above. The file is
// replaced atomically; a German message when it cannot be written.
Result<void> write_pdf(const std::filesystem::path& path, const Document& doc);

}  // namespace orvek::gui
