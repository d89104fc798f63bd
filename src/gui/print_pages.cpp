// Printed pages with Pango and Cairo.
#include "gui/print_pages.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "document/document.h"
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

PrintPages::PrintPages(const Document& doc, PangoContext* context, double width, double height, bool paginate)
    : doc_(doc),
      context_(context),
      font_(pango_font_description_from_string(print_font(doc).c_str())),
      width_(std::max(width, MIN_PRINT_WIDTH)),
      height_(std::max(height, 1.0)) {
    std::size_t byte = 0, chars = 0;
    const std::string& text = doc.text;
    while (true) {
        paragraphs_.emplace_back(byte, chars);
        std::size_t lf = text.find('\n', byte);
        if (lf == std::string::npos) break;
        // Characters up to and including the line feed.
        for (std::size_t b = byte; b <= lf; ++b) {
            if ((static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) ++chars;
        }
        byte = lf + 1;
    }
    std::optional<Position> next = Position{};
    while (paginate && next) {
        starts_.push_back(*next);
        next = fill_page(*next, nullptr);
    }
}

PrintPages::~PrintPages() { pango_font_description_free(font_); }

PangoLayout* PrintPages::layout_paragraph(std::size_t paragraph) const {
    auto [byte, first_char] = paragraphs_[paragraph];
    std::size_t end = paragraph + 1 < paragraphs_.size() ? paragraphs_[paragraph + 1].first - 1 : doc_.text.size();
    std::string_view text(doc_.text.data() + byte, end - byte);
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_width(layout, static_cast<int>(width_ * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t c = first_char;
    guint run_start = 0;
    Style run_style = 0;
    for (std::size_t b = 0; b < text.size(); ++c) {
        Style style = doc_.styles[c];
        if (style != run_style) {
            if (run_style) add_style(attrs, run_style, run_start, static_cast<guint>(b));
            run_style = style;
            run_start = static_cast<guint>(b);
        }
        ++b;
        while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    }
    if (run_style) add_style(attrs, run_style, run_start, static_cast<guint>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

std::optional<PrintPages::Position> PrintPages::fill_page(Position from, cairo_t* cr) const {
    double y = 0;
    for (std::size_t p = from.paragraph; p < paragraphs_.size(); ++p) {
        PangoLayout* layout = layout_paragraph(p);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        int line = 0;
        bool full = false;
        do {
            if (p == from.paragraph && line < from.line) {
                ++line;
                continue;
            }
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            double h = static_cast<double>(logical.height) / PANGO_SCALE;
            if (y > 0 && y + h > height_) {
                full = true;
                break;
            }
            if (cr) {
                double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
                cairo_move_to(cr, static_cast<double>(logical.x) / PANGO_SCALE, y + baseline);
                pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
            }
            y += h;
            ++line;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        g_object_unref(layout);
        if (full) return Position{p, line};
    }
    return std::nullopt;
}

void PrintPages::draw_page(cairo_t* cr, std::size_t page) const {
    if (page >= starts_.size()) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    fill_page(starts_[page], cr);
    cairo_restore(cr);
}

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<void> write_pdf(const std::filesystem::path& path, const Document& doc) {
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, A4_WIDTH, A4_HEIGHT);
    cairo_t* cr = cairo_create(surface);
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);  // one Pango point per PDF point
    {
        PrintPages pages(doc, context, printable_width(A4_WIDTH, PDF_MARGIN, PDF_MARGIN),
                         A4_HEIGHT - 2 * PDF_MARGIN, /*paginate=*/false);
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
    if (status != CAIRO_STATUS_SUCCESS)
        return failure(std::string("Die PDF-Datei konnte nicht erzeugt werden: ") + cairo_status_to_string(status));
    return formats::write_bytes(path, bytes);
}

}  // namespace orvek::gui
