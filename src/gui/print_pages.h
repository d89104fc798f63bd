// A document laid out on pages with Pango for printing and PDF export: each emphasis
// flag becomes a Pango attribute, line feeds are kept, lines wrap at the printable
// width, and pages are filled line by line.
//
// The cost is linear in the text whatever the shape of its paragraphs: Pango is never
// given a whole long paragraph, only a piece of it starting at a line start and about
// as long as the rest of the page needs (a few kilobytes), and only the lines that end
// well inside the piece are taken; the next piece starts at the first line not taken.
// Line breaking is greedy, so a line depends only on the text from its own start on,
// and a piece's end does not move the breaks before it. A page is then laid out again
// from its first line alone, in the same pieces as when the pages were found, so a
// drawn page shows exactly the lines that were counted for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // Whether the constructor finds every page start or leaves it to paginate().
    enum class Pagination { Now, Later };

    // `doc` and `context` are referenced, not owned, and must outlive the pages;
    // `context` is the Pango context of the print target (its resolution maps points).
    // The pages set the context's base direction to each paragraph's before laying it
    // out. Width and height in points.
    PrintPages(const Document& doc, PangoContext* context, double width, double height,
               Pagination pagination = Pagination::Now);
    ~PrintPages();
    PrintPages(const PrintPages&) = delete;
    PrintPages& operator=(const PrintPages&) = delete;

    // Finds further page starts until all are known or `deadline` has passed (at least
    // one page per call); true once all are known. Lets a caller that must keep a frame
    // loop going paginate a long document in slices.
    bool paginate(std::chrono::steady_clock::time_point deadline);
    bool paginated() const { return !next_.has_value(); }

    // Bytes of text handed to Pango so far, to see that the work stays linear in the text.
    std::size_t laid_out_bytes() const { return laid_out_bytes_; }

    // The pages found so far; all of them once paginated().
    std::size_t page_count() const { return starts_.size(); }
    // Draws page `page` (one found already) with its top-left corner at the current
    // origin of `cr`.
    void draw_page(cairo_t* cr, std::size_t page) const;
    // Draws every page in order without paginating first, each line laid out about once:
    // `begin_page` before and `end_page` after each page. Returns the number of pages.
    template <class Begin, class End>
    std::size_t draw_in_order(cairo_t* cr, Begin begin_page, End end_page) const {
        std::optional<PageStart> next = PageStart{};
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
    static constexpr std::uint8_t UNKNOWN_DIRECTION = 0xFF;  // not looked at yet
    // Where a page starts: the start of a printed line.
    struct PageStart {
        std::size_t byte = 0;        // offset into the text
        std::size_t char_index = 0;  // the character there (its style's index)
        // The paragraph's direction (a PangoDirection), found where it begins.
        std::uint8_t direction = UNKNOWN_DIRECTION;
    };
    // A piece of one paragraph handed to Pango: the bytes [start.byte, end) of the text.
    struct Piece;

    // Fills one page from `from` (drawing when `cr` is given); where the next page
    // starts, none after the last page.
    std::optional<PageStart> fill_page(PageStart from, cairo_t* cr) const;
    // Lays out the text from `from` up to at most `max_bytes` further, ending early at
    // the paragraph's end.
    Piece lay_out(const PageStart& from, std::size_t max_bytes) const;
    // The direction of the paragraph that begins at byte `paragraph`.
    std::uint8_t paragraph_direction(std::size_t paragraph) const;

    const Document& doc_;
    PangoContext* context_;
    PangoFontDescription* font_;
    double width_;   // points
    double height_;  // points
    std::vector<PageStart> starts_;
    std::optional<PageStart> next_;  // the next page start to look at while paginating
    mutable std::size_t laid_out_bytes_ = 0;
};

// Writes the document as a PDF: A4, 72-point margins, the pages above. The file is
// replaced atomically and written as the pages are drawn, so memory stays at a few
// pages besides the document; a German message when it cannot be written.
Result<void> write_pdf(const std::filesystem::path& path, const Document& doc);

}  // namespace orvek::gui
