// Printed pages with Pango and Cairo.
#include "gui/print_pages.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "document/document.h"
#include "document/unicode.h"
#include "formats/transfer.h"

namespace orvek::gui {

namespace {

constexpr double A4_WIDTH = 595.275590551;   // points
constexpr double A4_HEIGHT = 841.88976378;   // points
constexpr double PDF_MARGIN = 72;            // points
constexpr double FONT_POINTS = 11;
constexpr double SCRIPT_SCALE = 0.7;         // super- and subscript size
constexpr double SUPERSCRIPT_RISE = 0.35;    // of the font size
constexpr double SUBSCRIPT_RISE = -0.2;

void add(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(list, attr);
}

// One attribute per flag of `style` over the bytes [start, end) of a paragraph.
void add_style(PangoAttrList* list, Style style, guint start, guint end) {
    if (style & BOLD) add(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
    if (style & ITALIC) add(list, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    if (style & UNDERLINE) add(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
    if (style & STRIKETHROUGH) add(list, pango_attr_strikethrough_new(TRUE), start, end);
    if (style & OVERLINE) add(list, pango_attr_overline_new(PANGO_OVERLINE_SINGLE), start, end);
    if (style & SMALL_CAPS) add(list, pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), start, end);
    // Both flags at once: raised, as the screen shows it.
    if (style & (SUPERSCRIPT | SUBSCRIPT)) {
        double rise = (style & SUPERSCRIPT) ? SUPERSCRIPT_RISE : SUBSCRIPT_RISE;
        add(list, pango_attr_rise_new(static_cast<int>(rise * FONT_POINTS * PANGO_SCALE)), start, end);
        add(list, pango_attr_scale_new(SCRIPT_SCALE), start, end);
    }
}

}  // namespace

double printable_width(double paper_width, double left_margin, double right_margin) {
    return std::max(MIN_PRINT_WIDTH, paper_width - left_margin - right_margin);
}

std::string print_font(const Document& doc) {
    // The faces the editor draws with, where installed; else what fontconfig offers.
    return has_emphasis(doc) ? "DejaVu Sans,Sans 11" : "DejaVu Sans Mono,Monospace 11";
}

namespace {

// Bytes a piece reaches beyond the last line taken from it: a break only looks a few
// characters ahead, so a piece's end never moves the break of a line taken.
constexpr std::size_t LOOKAHEAD = 32;
// Rough sizes for the first piece of a page, before its lines are measured.
constexpr double GUESS_CHAR_WIDTH = 6;    // points
constexpr double GUESS_LINE_HEIGHT = 13;  // points
// How much longer than the measured need the next piece is made.
constexpr double PIECE_MARGIN = 1.15;

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

// Characters in the bytes [from, to) of `text`.
std::size_t chars_between(std::string_view text, std::size_t from, std::size_t to) {
    return unicode::count_chars(std::string_view(text).substr(from, to - from));
}

}  // namespace

struct PrintPages::Piece {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout;
    std::size_t end = 0;         // byte offset after the piece's text
    bool paragraph_end = false;  // the piece reaches its paragraph's end: take every line
};

PrintPages::PrintPages(const Document& doc, PangoContext* context, double width, double height,
                       Pagination pagination)
    : doc_(doc),
      context_(context),
      font_(pango_font_description_from_string(print_font(doc).c_str())),
      width_(std::max(width, MIN_PRINT_WIDTH)),
      height_(std::max(height, 1.0)),
      next_(PageStart{}) {
    if (pagination == Pagination::Now) paginate(std::chrono::steady_clock::time_point::max());
}

PrintPages::~PrintPages() { pango_font_description_free(font_); }

bool PrintPages::paginate(std::chrono::steady_clock::time_point deadline) {
    while (next_) {
        if (next_->direction == UNKNOWN_DIRECTION) next_->direction = paragraph_direction(next_->byte);
        starts_.push_back(*next_);
        next_ = fill_page(*next_, nullptr);
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return paginated();
}

std::uint8_t PrintPages::paragraph_direction(std::size_t paragraph) const {
    // The first strong character decides, as Pango itself would for a whole paragraph.
    std::string_view text(doc_.text);
    std::size_t end = text.find('\n', paragraph);
    if (end == std::string_view::npos) end = text.size();
    std::string_view rest = text.substr(0, end);
    for (std::size_t b = paragraph; b < rest.size();) {
        switch (u_charDirection(static_cast<UChar32>(unicode::decode(rest, b)))) {
        case U_LEFT_TO_RIGHT:
            return PANGO_DIRECTION_LTR;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
            return PANGO_DIRECTION_RTL;
        default:
            break;
        }
    }
    return PANGO_DIRECTION_LTR;
}

PrintPages::Piece PrintPages::lay_out(const PageStart& from, std::size_t max_bytes) const {
    std::string_view text = doc_.text.view();
    Piece piece;
    std::size_t limit = std::min(text.size(), from.byte + max_bytes);
    const void* lf = std::memchr(text.data() + from.byte, '\n', limit - from.byte);
    if (lf) {
        piece.end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        piece.paragraph_end = true;
    } else if (limit == text.size()) {
        piece.end = limit;
        piece.paragraph_end = true;
    } else {
        piece.end = limit;
        while (piece.end > from.byte && !unicode::is_char_start(static_cast<unsigned char>(text[piece.end])))
            --piece.end;
    }
    std::string_view part(text.data() + from.byte, piece.end - from.byte);
    laid_out_bytes_ += part.size();

    auto direction = static_cast<PangoDirection>(from.direction);
    pango_context_set_base_dir(context_, direction);
    PangoLayout* layout = pango_layout_new(context_);
    piece.layout.reset(layout);
    pango_layout_set_auto_dir(layout, FALSE);
    // Right-to-left paragraphs start at the right edge, as a whole-paragraph layout in a
    // left-to-right context would place them.
    if (direction == PANGO_DIRECTION_RTL) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_width(layout, static_cast<int>(width_ * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, part.data(), static_cast<int>(part.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t c = from.char_index;
    guint run_start = 0;
    Style run_style = 0;
    for (std::size_t b = 0; b < part.size(); ++c) {
        Style style = doc_.styles[c];
        if (style != run_style) {
            if (run_style) add_style(attrs, run_style, run_start, static_cast<guint>(b));
            run_style = style;
            run_start = static_cast<guint>(b);
        }
        ++b;
        while (b < part.size() && !unicode::is_char_start(static_cast<unsigned char>(part[b]))) ++b;
    }
    if (run_style) add_style(attrs, run_style, run_start, static_cast<guint>(part.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return piece;
}

std::optional<PrintPages::PageStart> PrintPages::fill_page(PageStart from, cairo_t* cr) const {
    std::string_view text = doc_.text.view();
    if (from.direction == UNKNOWN_DIRECTION) from.direction = paragraph_direction(from.byte);
    PageStart at = from;
    double y = 0;  // points from the page's top
    // The first piece is a guess at half a page; later ones follow the measured lines.
    auto max_bytes = static_cast<std::size_t>(width_ / GUESS_CHAR_WIDTH * height_ / GUESS_LINE_HEIGHT / 2);
    max_bytes = std::max(max_bytes, 4 * LOOKAHEAD);
    while (true) {
        Piece piece = lay_out(at, max_bytes);
        std::size_t piece_bytes = piece.end - at.byte;
        PangoLayoutIter* iter = pango_layout_get_iter(piece.layout.get());
        GSList* lines = pango_layout_get_lines_readonly(piece.layout.get());
        std::size_t taken = 0;        // bytes of the lines taken
        int taken_lines = 0;
        double line_height = GUESS_LINE_HEIGHT;
        bool page_full = false;
        for (; lines; lines = lines->next, pango_layout_iter_next_line(iter)) {
            auto* line = static_cast<PangoLayoutLine*>(lines->data);
            auto start = static_cast<std::size_t>(line->start_index);
            if (!piece.paragraph_end) {
                // A line is taken when the text after its end is in the piece as well.
                auto* next = lines->next ? static_cast<PangoLayoutLine*>(lines->next->data) : nullptr;
                if (!next || static_cast<std::size_t>(next->start_index) + LOOKAHEAD > piece_bytes) break;
            }
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            line_height = static_cast<double>(logical.height) / PANGO_SCALE;
            if (y > 0 && y + line_height > height_) {
                page_full = true;
                taken = start;
                break;
            }
            if (cr) {
                double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
                cairo_move_to(cr, static_cast<double>(logical.x) / PANGO_SCALE, y + baseline);
                pango_cairo_show_layout_line(cr, line);
            }
            y += line_height;
            ++taken_lines;
            taken = lines->next ? static_cast<std::size_t>(static_cast<PangoLayoutLine*>(lines->next->data)->start_index)
                                : piece_bytes;
        }
        pango_layout_iter_free(iter);
        if (page_full) {
            at.char_index += chars_between(text, at.byte, at.byte + taken);
            at.byte += taken;
            return at;
        }
        if (piece.paragraph_end) {
            if (piece.end == text.size()) return std::nullopt;
            // On past the line feed into the next paragraph.
            at.char_index += chars_between(text, at.byte, piece.end) + 1;
            at.byte = piece.end + 1;
            at.direction = paragraph_direction(at.byte);
        } else if (taken_lines == 0) {
            // Not even one line ends well inside the piece: a longer one.
            max_bytes *= 2;
            continue;
        } else {
            at.char_index += chars_between(text, at.byte, at.byte + taken);
            at.byte += taken;
        }
        // The next piece: what the rest of the page needs at the measured bytes per line.
        double lines_left = std::max(1.0, (height_ - y) / std::max(line_height, 1.0)) + 1;
        double per_line = taken_lines > 0 ? static_cast<double>(taken) / taken_lines
                                          : width_ / GUESS_CHAR_WIDTH;
        max_bytes = std::max(static_cast<std::size_t>(lines_left * per_line * PIECE_MARGIN) + LOOKAHEAD,
                             4 * LOOKAHEAD);
    }
}

void PrintPages::draw_page(cairo_t* cr, std::size_t page) const {
    if (page >= starts_.size()) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    fill_page(starts_[page], cr);
    cairo_restore(cr);
}

namespace {

// Where Cairo's PDF bytes go: on to the file as they come; the first failure is kept
// and stops the surface.
struct PdfSink {
    const formats::ByteSink* write = nullptr;
    std::optional<std::string> error;
};

cairo_status_t pass_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PdfSink*>(closure);
    if (sink->error) return CAIRO_STATUS_WRITE_ERROR;
    Result<void> written = (*sink->write)(std::string_view(reinterpret_cast<const char*>(data), length));
    if (written) return CAIRO_STATUS_SUCCESS;
    sink->error = std::move(written.error());
    return CAIRO_STATUS_WRITE_ERROR;
}

// Draws the document's pages onto a PDF surface that hands its bytes to `write`.
Result<void> draw_pdf(const Document& doc, const formats::ByteSink& write) {
    PdfSink sink{&write, std::nullopt};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(pass_bytes, &sink, A4_WIDTH, A4_HEIGHT);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);  // one Pango point per PDF point
    {
        PrintPages pages(doc, context, printable_width(A4_WIDTH, PDF_MARGIN, PDF_MARGIN),
                         A4_HEIGHT - 2 * PDF_MARGIN, PrintPages::Pagination::Later);
        cairo_set_source_rgb(cr, 0, 0, 0);
        pages.draw_in_order(
            cr,
            [&] {
                cairo_save(cr);
                cairo_translate(cr, PDF_MARGIN, PDF_MARGIN);
            },
            [&] {
                cairo_restore(cr);
                cairo_show_page(cr);
            });
    }
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (sink.error) return failure(std::move(*sink.error));
    if (status != CAIRO_STATUS_SUCCESS)
        return failure(std::string("Die PDF-Datei konnte nicht erzeugt werden: ") + cairo_status_to_string(status));
    return {};
}

}  // namespace

Result<void> write_pdf(const std::filesystem::path& path, const Document& doc) {
    return formats::write_streamed(path, [&](const formats::ByteSink& write) { return draw_pdf(doc, write); });
}

}  // namespace orvek::gui
