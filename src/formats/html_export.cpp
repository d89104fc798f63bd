// HTML export: one marked div holding the runs of the document.
#include "formats/html_export.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "document/style.h"

namespace orvek {

// The word-wise scans below take the lowest byte of a word to be the first in memory.
static_assert(std::endian::native == std::endian::little);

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

// Sixteen bytes at a time through the compiler's portable vector extension (SSE2 or
// NEON underneath); each lane compares one byte.
using Bytes16 = char __attribute__((vector_size(16)));

// Offset of the first byte in `text` from `from` on that needs replacing ("&", "<", ">"
// or LF), or the text's size when there is none.
std::size_t next_special(std::string_view text, std::size_t from) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = from;
    const Bytes16 amp = Bytes16{} + '&', lt = Bytes16{} + '<', gt = Bytes16{} + '>',
                  lf = Bytes16{} + '\n';
    for (; i + 16 <= n; i += 16) {
        Bytes16 bytes;
        std::memcpy(&bytes, p + i, 16);
        auto hits = (bytes == amp) | (bytes == lt) | (bytes == gt) | (bytes == lf);
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, 16);
        // A hit is a lane of all ones; the lowest set bit names the first one.
        if (halves[0]) return i + static_cast<std::size_t>(__builtin_ctzll(halves[0])) / 8;
        if (halves[1]) return i + 8 + static_cast<std::size_t>(__builtin_ctzll(halves[1])) / 8;
    }
    for (; i < n; ++i) {
        char c = p[i];
        if (c == '&' || c == '<' || c == '>' || c == '\n') return i;
    }
    return n;
}

// Appends what the special byte `c` is written as.
void append_replacement(std::string& out, char c, std::string_view line_feed) {
    switch (c) {
    case '&': out.append("&amp;", 5); break;
    case '<': out.append("&lt;", 4); break;
    case '>': out.append("&gt;", 4); break;
    default: out.append(line_feed); break;
    }
}

// Appends `text` escaped, with `line_feed` written for each LF (escaping happens first,
// the replacement of LF cannot interfere with it, so one pass does both). Stretches
// without special bytes are copied whole.
void append_escaped(std::string& out, std::string_view text, std::string_view line_feed) {
    std::size_t done = 0;
    for (std::size_t i = next_special(text, 0); i < text.size(); i = next_special(text, done)) {
        out.append(text.data() + done, i - done);
        append_replacement(out, text[i], line_feed);
        done = i + 1;
    }
    out.append(text.data() + done, text.size() - done);
}

// The opening and closing markup of every style, built once: a run then costs two
// appends whatever its flags.
struct Markup {
    std::array<std::string, 256> open;
    std::array<std::string, 256> close;
};

const Markup& markup() {
    static const Markup table = [] {
        Markup built;
        for (int style = 0; style < 256; ++style) {
            for (const Element& element : ELEMENTS)
                if (style & element.flag) built.open[style].append(element.open);
            for (auto element = ELEMENTS.rbegin(); element != ELEMENTS.rend(); ++element)
                if (style & element->flag) built.close[style].append(element->close);
        }
        return built;
    }();
    return table;
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, "\n");
    return out;
}

std::string write_html(const Document& document) {
    const Markup& table = markup();
    const std::string_view text = document.text;
    std::string out;
    // Markup and entities make the page about half as long again as the text; room
    // for twice the text spares the copy of a late growth (pages never written cost
    // nothing).
    out.reserve(HEAD.size() + TAIL.size() + 2 * text.size());
    out.append(HEAD);
    // The special bytes are found in the whole text at once, so that short runs cost no
    // scan of their own; each run then copies the stretches up to the next special byte.
    std::size_t special = next_special(text, 0);
    for (const Run& run : runs(document)) {
        out.append(table.open[run.style]);
        std::size_t done = static_cast<std::size_t>(run.text.data() - text.data());
        std::size_t end = done + run.text.size();
        for (; special < end; special = next_special(text, done)) {
            out.append(text.data() + done, special - done);
            append_replacement(out, text[special], "<br>");
            done = special + 1;
        }
        out.append(text.data() + done, end - done);
        out.append(table.close[run.style]);
    }
    out.append(TAIL);
    return out;
}

}  // namespace orvek
