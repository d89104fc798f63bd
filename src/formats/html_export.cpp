// HTML export: one marked div holding the runs of the document.
#include "formats/html_export.h"

#include <array>

#include "document/style.h"

namespace orvek {

namespace {

constexpr std::string_view HEAD =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Dokument</title></head>"
    "<body><div data-orvek-editor=\"1\" style=\"white-space: pre-wrap\">";
constexpr std::string_view TAIL = "</div></body></html>\n";

struct Element {
    Style flag;
    std::string_view open;
    std::string_view close;
};

// Opened in this order, closed in the reverse one.
constexpr std::array<Element, 8> ELEMENTS{{
    {BOLD, "<strong>", "</strong>"},
    {ITALIC, "<em>", "</em>"},
    {UNDERLINE, "<u>", "</u>"},
    {SUPERSCRIPT, "<sup>", "</sup>"},
    {SUBSCRIPT, "<sub>", "</sub>"},
    {STRIKETHROUGH, "<s>", "</s>"},
    {OVERLINE, "<span style=\"text-decoration: overline\">", "</span>"},
    {SMALL_CAPS, "<span style=\"font-variant: small-caps\">", "</span>"},
}};

// Appends `text` escaped, with `line_feed` written for each LF (escaping happens first,
// the replacement of LF cannot interfere with it, so one pass does both).
void append_escaped(std::string& out, std::string_view text, std::string_view line_feed) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '\n': replacement = line_feed; break;
        default: continue;
        }
        out.append(text, done, i - done);
        out.append(replacement);
        done = i + 1;
    }
    out.append(text, done, text.size() - done);
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, "\n");
    return out;
}

std::string write_html(const Document& document) {
    std::string out;
    out.reserve(HEAD.size() + TAIL.size() + document.text.size() + document.text.size() / 4);
    out.append(HEAD);
    for (const Run& run : runs(document)) {
        for (const Element& element : ELEMENTS)
            if (run.style & element.flag) out.append(element.open);
        append_escaped(out, run.text, "<br>");
        for (auto element = ELEMENTS.rbegin(); element != ELEMENTS.rend(); ++element)
            if (run.style & element->flag) out.append(element->close);
    }
    out.append(TAIL);
    return out;
}

}  // namespace orvek
