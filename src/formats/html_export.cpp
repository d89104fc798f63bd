// HTML export: one marked div holding the runs of the document.
#include "formats/html_export.h"

#include <algorithm>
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

// Lanes of `bytes` that hold a byte the page's body writes otherwise: "&", "<", ">",
// LF, and NUL and CR, which a page cannot carry as they are (the parser drops the one and
// turns the other into LF) and which it carries as references.
inline Bytes16 special_lanes(Bytes16 bytes) {
    return (bytes == (Bytes16{} + '&')) | (bytes == (Bytes16{} + '<')) |
           (bytes == (Bytes16{} + '>')) | (bytes == (Bytes16{} + '\n')) |
           (bytes == (Bytes16{})) | (bytes == (Bytes16{} + '\r'));
}

// One bit per lane of `lanes` (each all ones or all zeros), the first lane lowest.
inline std::uint64_t lane_bits(Bytes16 lanes) {
#if defined(__SSE2__)
    using Chars16 = char __attribute__((vector_size(16)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(lanes)));
#else
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, 16);
    // The top bit of each lane, gathered into the top byte by the multiply.
    constexpr std::uint64_t GATHER = 0x0002040810204081ULL;
    return (((halves[0] & 0x8080808080808080ULL) * GATHER) >> 56) |
           ((((halves[1] & 0x8080808080808080ULL) * GATHER) >> 56) << 8);
#endif
}

// The special bytes of a text in order, found 64 bytes at a time: each window of the
// text is compared once, and the next special byte is the lowest bit left in its mask.
class SpecialBytes {
public:
    explicit SpecialBytes(std::string_view text) : text_(text) { load(0); }

    // Offset of the first special byte at or after `from`, or the text's size when there
    // is none. `from` never decreases from call to call.
    std::size_t next(std::size_t from) {
        for (;;) {
            if (from >= base_ + 64) {
                if (from >= text_.size()) return text_.size();
                load(from & ~std::size_t{63});
            }
            std::uint64_t left = bits_ & (~std::uint64_t{0} << (from - base_));
            if (left != 0) return base_ + static_cast<std::size_t>(__builtin_ctzll(left));
            from = base_ + 64;
        }
    }

private:
    void load(std::size_t base) {
        base_ = base;
        const char* p = text_.data() + base;
        char padded[64];
        if (text_.size() - base < 64) {
            // Beyond the text: bytes that are never special.
            std::memset(padded, 'a', sizeof padded);
            std::memcpy(padded, p, text_.size() - base);
            p = padded;
        }
        bits_ = 0;
        for (int block = 0; block < 4; ++block) {
            Bytes16 bytes;
            std::memcpy(&bytes, p + 16 * block, 16);
            bits_ |= lane_bits(special_lanes(bytes)) << (16 * block);
        }
    }

    std::string_view text_;
    std::size_t base_ = 0;     // start of the window, a multiple of 64
    std::uint64_t bits_ = 0;   // its special bytes
};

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

// Room the page is written into through a raw pointer: sized ahead to a generous
// estimate, grown only when a piece would not fit, and cut to what was written at the
// end. Short pieces are copied as fixed-size blocks that may write past their end into
// the room kept free behind the pointer (SLACK), which the next piece overwrites.
class Page {
public:
    static constexpr std::size_t SLACK = 128;

    Page(std::string& out, std::size_t estimate) : out_(out) {
        out_.resize(estimate + SLACK);
        at_ = out_.data();
        end_ = at_ + out_.size() - SLACK;
    }

    // Makes sure that `bytes` more bytes (plus the slack) fit.
    void room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) < bytes) grow(bytes);
    }

    // Appends `size` bytes from `from`, of which at least `readable` may be read.
    void copy(const char* from, std::size_t size, std::size_t readable) {
        if (size <= 64 && readable >= 64)
            std::memcpy(at_, from, 64);
        else
            std::memcpy(at_, from, size);
        at_ += size;
    }

    // Appends `size` bytes from `from`, which holds at least `Block` bytes.
    template <std::size_t Block>
    void copy_block(const char* from, std::size_t size) {
        std::memcpy(at_, from, Block);
        at_ += size;
    }

    // As copy_block, but copies only the first 32 bytes of the block when they suffice,
    // as they do for the markup of most styles.
    template <std::size_t Block>
    void copy_slot(const char* from, std::size_t size) {
        if (size <= 32)
            std::memcpy(at_, from, 32);
        else
            std::memcpy(at_, from, Block);
        at_ += size;
    }

    void append(std::string_view text) {
        room(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    void finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

private:
    void grow(std::size_t bytes) {
        std::size_t used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(std::max(2 * out_.size(), used + bytes + SLACK));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size() - SLACK;
    }

    std::string& out_;
    char* at_;
    char* end_;  // room beyond this is slack
};

// The opening and closing markup of every style, built once and padded to fixed slots,
// so that a run copies each as one block whatever its flags.
struct Markup {
    static constexpr std::size_t OPEN_SLOT = 128;  // all eight openings take 107 bytes
    static constexpr std::size_t CLOSE_SLOT = 64;  // all eight closings take 48
    std::array<std::array<char, OPEN_SLOT>, 256> open{};
    std::array<std::array<char, CLOSE_SLOT>, 256> close{};
    std::array<std::uint8_t, 256> open_size{};
    std::array<std::uint8_t, 256> close_size{};
};

const Markup& markup() {
    static const Markup table = [] {
        Markup built;
        for (int style = 0; style < 256; ++style) {
            std::string open, close;
            for (const Element& element : ELEMENTS)
                if (style & element.flag) open.append(element.open);
            for (auto element = ELEMENTS.rbegin(); element != ELEMENTS.rend(); ++element)
                if (style & element->flag) close.append(element->close);
            std::memcpy(built.open[style].data(), open.data(), open.size());
            std::memcpy(built.close[style].data(), close.data(), close.size());
            built.open_size[style] = static_cast<std::uint8_t>(open.size());
            built.close_size[style] = static_cast<std::uint8_t>(close.size());
        }
        return built;
    }();
    return table;
}

// What each special byte of the body is written as, padded to eight bytes; looked up by
// the byte, so that no branch depends on which special byte it is.
struct Replacements {
    std::array<std::array<char, 8>, 256> text{};
    std::array<std::uint8_t, 256> size{};
};

constexpr Replacements make_replacements() {
    Replacements built;
    auto set = [&built](unsigned char c, std::string_view replacement) {
        for (std::size_t i = 0; i < replacement.size(); ++i) built.text[c][i] = replacement[i];
        built.size[c] = static_cast<std::uint8_t>(replacement.size());
    };
    set('&', "&amp;");
    set('<', "&lt;");
    set('>', "&gt;");
    set('\n', "<br>");
    // The import maps "&#0;" back to NUL, where the HTML standard reads U+FFFD.
    set('\0', "&#0;");
    set('\r', "&#13;");
    return built;
}
constexpr Replacements BODY_REPLACEMENTS = make_replacements();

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
    const char* p = text.data();
    const std::size_t n = text.size();
    std::string out;
    // Markup and entities make the page about half as long again as the text; room
    // for twice the text is rarely outgrown.
    Page page(out, HEAD.size() + TAIL.size() + 2 * n);
    page.append(HEAD);
    // The special bytes are found window by window over the whole text, so that short
    // runs cost no scan of their own; a run without one is copied whole.
    SpecialBytes specials(text);
    std::size_t special = specials.next(0);
    for (const Run& run : runs(document)) {
        std::size_t done = static_cast<std::size_t>(run.text.data() - p);
        std::size_t end = done + run.text.size();
        page.room(Markup::OPEN_SLOT + Markup::CLOSE_SLOT + run.text.size());
        page.copy_slot<Markup::OPEN_SLOT>(table.open[run.style].data(), table.open_size[run.style]);
        for (; special < end; special = specials.next(done)) {
            page.room(special - done + 8 + Markup::CLOSE_SLOT);
            page.copy(p + done, special - done, n - done);
            const unsigned char c = static_cast<unsigned char>(p[special]);
            page.copy_block<8>(BODY_REPLACEMENTS.text[c].data(), BODY_REPLACEMENTS.size[c]);
            done = special + 1;
        }
        page.room(end - done + Markup::CLOSE_SLOT);
        page.copy(p + done, end - done, n - done);
        page.copy_slot<Markup::CLOSE_SLOT>(table.close[run.style].data(), table.close_size[run.style]);
    }
    page.append(TAIL);
    page.finish();
    return out;
}

}  // namespace orvek
