// HTML import: the parser builds the tree, HtmlContent walks it depth first.
#include "formats/html_import.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "document/unicode.h"
#include "formats/html_fast.h"
#include "formats/html_nesting.h"

namespace orvek {

static_assert(HTML_NESTING_LIMIT + 1 == HTML_MAX_DEPTH,
              "the look before parsing refuses exactly the depth the walker refuses");

namespace {

void append_char(GapText& text, char32_t c) {
    std::string bytes;
    unicode::append_utf8(bytes, c);
    text.append(bytes);
}

constexpr std::string_view TOO_DEEP = "Das HTML-Dokument ist zu tief verschachtelt.";
constexpr std::string_view TOO_COSTLY =
    "Das HTML-Dokument ist zu verworren aufgebaut: sein Lesen bräuchte unverhältnismäßig viel "
    "Speicher.";
constexpr std::string_view TOO_MANY_ATTRIBUTES =
    "Das HTML-Dokument hat Elemente mit zu vielen Attributen.";
constexpr std::string_view OUT_OF_MEMORY = "Nicht genug Speicher, um das HTML-Dokument zu lesen.";

// What the parser may hold for a page of `size` bytes. Its tree of an ordinary page, even
// one of nothing but short elements ("<p>x</p>" over and over), takes about 42 bytes per
// byte of the page; pages whose every few bytes make several elements (one-letter
// paragraphs without end tags) come close to the limit, pages of text stay far below.
std::size_t parse_budget(std::size_t size) {
    constexpr std::size_t PER_BYTE = 48;
    constexpr std::size_t BASE = std::size_t{32} << 20;
    if (size > (SIZE_MAX - BASE) / PER_BYTE) return SIZE_MAX;
    return BASE + PER_BYTE * size;
}

bool is_html_white_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// White space as CSS knows it: space, tab, LF, CR and FF. Other characters (a vertical
// tab, NEL, no-break space) are part of the value and make it no keyword.
bool is_css_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Trims CSS white space from both ends and lower-cases ASCII letters.
std::string normalized(std::string_view text) {
    while (!text.empty() && is_css_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_css_white_space(text.back())) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A font weight that makes text bold: "bold", or a decimal number (optionally with a
// leading "+") of at most 65535 that is 600 or more.
bool is_bold_weight(std::string_view value) {
    if (value == "bold") return true;
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return false;
    unsigned long number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned long>(c - '0');
        if (number > 65535) return false;
    }
    return number >= 600;
}

// Applies the text-decoration words of `value`; these only ever set flags.
Style with_decorations(Style style, std::string_view value) {
    std::size_t i = 0;
    while (i < value.size()) {
        if (is_css_white_space(value[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < value.size() && !is_css_white_space(value[end])) ++end;
        std::string_view word = value.substr(i, end - i);
        if (word == "underline") style |= UNDERLINE;
        else if (word == "line-through") style |= STRIKETHROUGH;
        else if (word == "overline") style |= OVERLINE;
        i = end;
    }
    return style;
}

}  // namespace

Style with_declarations(Style style, std::string_view declarations) {
    std::size_t start = 0;
    while (start <= declarations.size()) {
        std::size_t end = declarations.find(';', start);
        if (end == std::string_view::npos) end = declarations.size();
        std::string_view piece = declarations.substr(start, end - start);
        start = end + 1;
        std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        std::string property = normalized(piece.substr(0, colon));
        std::string value = normalized(piece.substr(colon + 1));
        if (property == "font-style") {
            if (value == "italic" || value == "oblique") style |= ITALIC;
            else style &= static_cast<Style>(~ITALIC);
        } else if (property == "font-weight") {
            if (is_bold_weight(value)) style |= BOLD;
            else style &= static_cast<Style>(~BOLD);
        } else if (property == "font-variant" || property == "font-variant-caps") {
            if (value == "small-caps") style |= SMALL_CAPS;
        } else if (property == "vertical-align") {
            if (value == "super") style = static_cast<Style>((style | SUPERSCRIPT) & ~SUBSCRIPT);
            else if (value == "sub") style = static_cast<Style>((style | SUBSCRIPT) & ~SUPERSCRIPT);
        } else if (property == "text-decoration" || property == "text-decoration-line") {
            style = with_decorations(style, value);
        }
    }
    return style;
}

namespace {

bool is_block(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_BLOCKQUOTE:
        return true;
    default:
        return false;
    }
}

bool is_unsupported(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_TABLE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: case GUMBO_TAG_IMG: case GUMBO_TAG_SVG:
        return true;
    default:
        return false;
    }
}

// The parser turns C0 and C1 controls (other than white space) and noncharacters into
// U+FFFD, although a document may hold them and a page written from it carries them
// unchanged. Before parsing, each such character is hidden as a pair of private-use
// characters the parser keeps, and brought back in the finished document. The first of
// the pair, ESCAPE, is itself escaped wherever the text holds it.
constexpr char32_t ESCAPE = 0xE000;
constexpr char32_t ESCAPED_CONTROL = 0xE100;        // + the control's code point (< 0xA0)
constexpr char32_t ESCAPED_NONCHARACTER = 0xE200;   // + offset in U+FDD0..U+FDEF
constexpr char32_t ESCAPED_PLANE_END = 0xE300;      // + plane * 2 + (0 for xFFFE, 1 for xFFFF)

// A numeric character reference beyond U+10FFFF overflows the int in which the parser
// adds up its digits: it comes out as a stray byte, as nothing, as "&" or as an ordinary
// character, where the HTML standard gives U+FFFD. Such a reference is rewritten so that
// the parser sees a value just beyond U+10FFFF, which it does turn into U+FFFD, while the
// original digits stay in the text for the places where references are not decoded (xmp,
// plaintext). "&#xAAAAAAAA;" becomes
//     ESCAPE REFERENCE_START "&#x110000" ESCAPE REFERENCE_HEX_DIGITS "AAAAAAAA;"
// Decoded, that reads U+FFFD, the second pair, the digits and the semicolon: all of it
// turns back into U+FFFD. Not decoded, the inserted number and both pairs are dropped.
constexpr char32_t REFERENCE_START = 0xE400;
constexpr char32_t REFERENCE_DECIMAL_DIGITS = 0xE401;
constexpr char32_t REFERENCE_HEX_DIGITS = 0xE402;

// The page of a document holding NUL carries it as "&#0;", which the parser reads as
// U+FFFD. Such a reference is marked before parsing: "&#0;" becomes ESCAPE NUL_REFERENCE
// "&#0;". Decoded, that reads the pair and U+FFFD, which turn back into NUL; not decoded
// (xmp, plaintext), the pair is dropped and the reference stays as written.
constexpr char32_t NUL_REFERENCE = 0xE403;
constexpr std::string_view BEYOND_UNICODE_HEX = "110000";
constexpr std::string_view BEYOND_UNICODE_DECIMAL = "1114112";
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

int digit_value(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Whether a numeric reference of the value 0 starts at `at`: "&#", an optional "x" or
// "X", and digits that are all zeros.
bool is_nul_reference(std::string_view text, std::size_t at) {
    if (text.compare(at, 2, "&#") != 0) return false;
    std::size_t i = at + 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t digits = i;
    while (i < text.size() && text[i] == '0') ++i;
    return i > digits && (i == text.size() || !is_digit(text[i], hex));
}

// A numeric character reference: "&#", an optional "x" or "X", and its digits.
struct NumericReference {
    std::size_t digits_start;  // in bytes, in the text
    std::size_t digits_end;
    bool hex;
};

// The reference at `at` when its value lies beyond U+10FFFF.
std::optional<NumericReference> reference_beyond_unicode(std::string_view text, std::size_t at) {
    if (text.compare(at, 2, "&#") != 0) return std::nullopt;
    std::size_t i = at + 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    std::size_t digits_start = i;
    std::uint32_t value = 0;  // saturates just beyond U+10FFFF
    while (i < text.size() && is_digit(text[i], hex)) {
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit_value(text[i]), 0x110000);
        ++i;
    }
    if (value <= 0x10FFFF) return std::nullopt;
    return NumericReference{digits_start, i, hex};
}

bool replaced_by_parser(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

char32_t escape_of(char32_t c) {
    if (c == ESCAPE) return ESCAPE;
    if (c < 0xA0) return ESCAPED_CONTROL + c;
    if (c <= 0xFDEF) return ESCAPED_NONCHARACTER + (c - 0xFDD0);
    return ESCAPED_PLANE_END + (c >> 16) * 2 + (c & 1);
}

// The character an escape pair stands for, or 0 when `second` is no escape.
char32_t unescape(char32_t second) {
    if (second == ESCAPE) return ESCAPE;
    if (second >= ESCAPED_CONTROL && second < ESCAPED_CONTROL + 0xA0) return second - ESCAPED_CONTROL;
    if (second >= ESCAPED_NONCHARACTER && second < ESCAPED_NONCHARACTER + 0x20)
        return 0xFDD0 + (second - ESCAPED_NONCHARACTER);
    if (second >= ESCAPED_PLANE_END && second < ESCAPED_PLANE_END + 34)
        return (((second - ESCAPED_PLANE_END) / 2) << 16) | 0xFFFE | ((second - ESCAPED_PLANE_END) & 1);
    return 0;
}

// Whether any byte of `text` may start a character that needs hiding: a control byte,
// or the lead byte of C1 controls, of the escape, of noncharacters or of astral ones.
bool may_need_escapes(std::string_view text) {
    for (unsigned char byte : text) {
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r' && byte != 0)
            return true;
        if (byte == 0x7F || byte == 0xC2 || byte == 0xEE || byte == 0xEF || byte >= 0xF0) return true;
        if (byte == '&') return true;
    }
    return false;
}

// `text` with the characters the parser would replace hidden; empty when none occur.
std::string hide_replaced(std::string_view text) {
    if (!may_need_escapes(text)) return {};
    std::string out;
    bool any = false;
    std::size_t i = 0;
    auto begin_copy = [&](std::size_t start) {
        if (any) return;
        out.reserve(text.size() + 64);
        out.append(text.substr(0, start));
        any = true;
    };
    while (i < text.size()) {
        std::size_t start = i;
        if (text[i] == '&') {
            if (std::optional<NumericReference> reference = reference_beyond_unicode(text, i)) {
                begin_copy(start);
                unicode::append_utf8(out, ESCAPE);
                unicode::append_utf8(out, REFERENCE_START);
                out.append(text.substr(start, reference->digits_start - start));
                out.append(reference->hex ? BEYOND_UNICODE_HEX : BEYOND_UNICODE_DECIMAL);
                unicode::append_utf8(out, ESCAPE);
                unicode::append_utf8(out, reference->hex ? REFERENCE_HEX_DIGITS : REFERENCE_DECIMAL_DIGITS);
                out.append(text.substr(reference->digits_start, reference->digits_end - reference->digits_start));
                i = reference->digits_end;
                continue;
            }
            if (is_nul_reference(text, i)) {
                begin_copy(start);
                unicode::append_utf8(out, ESCAPE);
                unicode::append_utf8(out, NUL_REFERENCE);
                out.push_back('&');
                ++i;
                continue;
            }
        }
        char32_t c = unicode::decode(text, i);
        if (c == ESCAPE || replaced_by_parser(c)) {
            begin_copy(start);
            unicode::append_utf8(out, ESCAPE);
            unicode::append_utf8(out, escape_of(c));
        } else if (any) {
            out.append(text.substr(start, i - start));
        }
    }
    return any ? out : std::string();
}

// The characters of a document with their styles, for looking ahead while restoring.
struct StyledChars {
    std::u32string chars;
    std::vector<Style> styles;

    explicit StyledChars(const Document& document) : styles(document.styles.to_vector()) {
        chars.reserve(styles.size());
        for (std::size_t i = 0; i < document.text.size();) chars.push_back(unicode::decode(document.text, i));
    }

    bool holds(std::size_t at, char32_t c) const { return at < chars.size() && chars[at] == c; }

    // Whether `ascii` stands at `at`.
    bool holds(std::size_t at, std::string_view ascii) const {
        if (chars.size() - std::min(at, chars.size()) < ascii.size()) return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if (chars[at + k] != static_cast<unsigned char>(ascii[k])) return false;
        return true;
    }
};

// At `at`, after ESCAPE REFERENCE_START: the rest of a rewritten reference. Appends what
// it stands for to `out` and returns the index after it, or `at` when the text there
// is no rewritten reference.
std::size_t restore_reference(const StyledChars& in, std::size_t at, Document& out) {
    auto digits_marker = [&](std::size_t k) -> std::optional<bool> {  // hex or decimal
        if (!in.holds(k, ESCAPE)) return std::nullopt;
        if (in.holds(k + 1, REFERENCE_HEX_DIGITS)) return true;
        if (in.holds(k + 1, REFERENCE_DECIMAL_DIGITS)) return false;
        return std::nullopt;
    };
    if (in.holds(at, REPLACEMENT_CHARACTER)) {
        // Decoded: U+FFFD, then the original digits and the reference's semicolon.
        std::optional<bool> hex = digits_marker(at + 1);
        if (!hex) return at;
        std::size_t k = at + 3;
        while (k < in.chars.size() && in.chars[k] < 0x80 && is_digit(static_cast<char>(in.chars[k]), *hex)) ++k;
        if (in.holds(k, U';')) ++k;
        append_char(out.text, REPLACEMENT_CHARACTER);
        out.styles.push_back(in.styles[at]);
        return k;
    }
    // Not decoded: "&#", perhaps "x", the inserted number and the digit marker; the
    // original digits follow as ordinary text.
    std::size_t prefix = in.holds(at + 2, U'x') || in.holds(at + 2, U'X') ? 3 : 2;
    if (!in.holds(at, "&#")) return at;
    std::string_view number = prefix == 3 ? BEYOND_UNICODE_HEX : BEYOND_UNICODE_DECIMAL;
    if (!in.holds(at + prefix, number) || !digits_marker(at + prefix + number.size())) return at;
    for (std::size_t k = at; k < at + prefix; ++k) {
        out.text.push_back(static_cast<char>(in.chars[k]));
        out.styles.push_back(in.styles[k]);
    }
    return at + prefix + number.size() + 2;
}

// Brings the hidden characters back; each pair becomes one character with the pair's
// first style, each rewritten reference U+FFFD or its original text.
Document restore_replaced(const Document& document) {
    StyledChars in(document);
    Document out;
    out.text.reserve(document.text.size());
    out.styles.reserve(document.styles.size());
    for (std::size_t i = 0; i < in.chars.size();) {
        char32_t c = in.chars[i];
        if (c == ESCAPE && i + 1 < in.chars.size()) {
            if (in.chars[i + 1] == REFERENCE_START) {
                if (std::size_t after = restore_reference(in, i + 2, out); after != i + 2) {
                    i = after;
                    continue;
                }
            } else if (in.chars[i + 1] == NUL_REFERENCE) {
                if (in.holds(i + 2, REPLACEMENT_CHARACTER)) {
                    out.text.push_back('\0');
                    out.styles.push_back(in.styles[i]);
                    i += 3;
                } else {
                    i += 2;
                }
                continue;
            } else if (char32_t original = unescape(in.chars[i + 1]); original != 0) {
                append_char(out.text, original);
                out.styles.push_back(in.styles[i]);
                i += 2;
                continue;
            }
        }
        append_char(out.text, c);
        out.styles.push_back(in.styles[i]);
        ++i;
    }
    return out;
}

// The UTF-8 of ESCAPE NUL_REFERENCE.
constexpr std::string_view NUL_MARK = "\xEE\x80\x80\xEE\x90\x83";

// `text` of a parsed page without the marks of NUL references (so that a reference reads
// U+FFFD), every other pair kept. Pairs are found from the start of the text: a text
// never starts inside one, since nothing of the page stands between its two characters.
std::string without_nul_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = unicode::decode(text, i);
        if (c != ESCAPE || i >= text.size()) {
            out.append(text.substr(start, i - start));
            continue;
        }
        char32_t paired = unicode::decode(text, i);
        if (paired != NUL_REFERENCE) out.append(text.substr(start, i - start));
    }
    return out;
}

// An attribute value of a parsed page whose hidden characters are brought back.
std::string restored_value(std::string_view value) {
    if (!unicode::is_valid_utf8(value)) return std::string(value);
    Document document;
    push(document, value, 0);
    return restore_replaced(document).text.str();
}

// The memory of one parse. The parser allocates and frees a great many small blocks
// (tokens, nodes, growing buffers) and, without this, frees the whole tree block by
// block at the end. Here small blocks come from large chunks and are recycled through
// one free list per size class; larger ones are single allocations on a list. The
// finished tree is released all at once with the arena.
//
// The arena also bounds the parse: a page whose tree outgrows `budget` bytes (the
// parser clones formatting elements, so a few bytes of misnested tags can make
// thousands of nodes) or that meets a failed allocation ends the parse at once. The
// parser cannot fail an allocation itself, so the arena jumps back to `parse_bounded`,
// whose frame and the parser's C frames between hold nothing to destroy; everything
// the parser had allocated is the arena's and goes with it.
class ParseArena {
public:
    enum class Stop : int { None = 0, OverBudget = 1, OutOfMemory = 2 };

    explicit ParseArena(std::size_t budget) : budget_(budget) {}
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        for (char* chunk : chunks_) std::free(chunk);
        while (large_) {
            Large* next = large_->next;
            std::free(large_);
            large_ = next;
        }
    }

    static void* allocate(void* self, std::size_t size) {
        return static_cast<ParseArena*>(self)->take(size);
    }
    static void deallocate(void* self, void* block) {
        if (block) static_cast<ParseArena*>(self)->give_back(block);
    }

    // Where an exhausted arena jumps to, with the Stop as the value.
    std::jmp_buf* escape = nullptr;

private:
    // Blocks are aligned for the parser's structures (pointers and integers, nothing of
    // long double), which need no more than eight bytes.
    static constexpr std::size_t ALIGN = 8;
    static constexpr std::size_t SMALL_LIMIT = 1024;   // larger blocks are single ones
    static constexpr std::size_t CLASSES = SMALL_LIMIT / ALIGN;
    static constexpr std::size_t CHUNK = std::size_t{1} << 20;
    static constexpr std::size_t LARGE_CLASS = CLASSES;  // the class stored for a large block

    // In front of every block, keeping it aligned: its size class.
    struct alignas(ALIGN) Header {
        std::size_t size_class;
    };
    struct FreeBlock {
        FreeBlock* next;
    };
    struct alignas(ALIGN) Large {
        Large* previous;
        Large* next;
        std::size_t size;  // in bytes, with this record
        Header header;
    };

    [[noreturn]] void stop(Stop why) {
        if (!escape) {  // only the parse allocates, and only inside parse_bounded
            std::fputs("HTML parse arena exhausted outside a parse\n", stderr);
            std::abort();
        }
        std::longjmp(*escape, static_cast<int>(why));
    }

    // Counts `size` more bytes taken from the system, or stops the parse.
    void charge(std::size_t size) {
        if (size > budget_ - std::min(used_, budget_)) stop(Stop::OverBudget);
        used_ += size;
    }

    void* take(std::size_t size) {
        std::size_t size_class = size == 0 ? 0 : (size - 1) / ALIGN;
        if (size_class >= CLASSES) return take_large(size);
        if (FreeBlock* block = free_[size_class]) {
            free_[size_class] = block->next;
            return block;
        }
        std::size_t needed = sizeof(Header) + (size_class + 1) * ALIGN;
        if (needed > static_cast<std::size_t>(end_ - next_)) {
            charge(CHUNK);
            if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size() + 16);
            char* chunk = static_cast<char*>(std::malloc(CHUNK));
            if (!chunk) stop(Stop::OutOfMemory);
            chunks_.push_back(chunk);  // never reallocates: reserved above
            next_ = chunk;
            end_ = chunk + CHUNK;
        }
        auto* header = reinterpret_cast<Header*>(next_);
        header->size_class = size_class;
        next_ += needed;
        return header + 1;
    }

    void* take_large(std::size_t size) {
        if (size > budget_) stop(Stop::OverBudget);
        std::size_t total = sizeof(Large) + size;
        charge(total);
        auto* large = static_cast<Large*>(std::malloc(total));
        if (!large) stop(Stop::OutOfMemory);
        large->previous = nullptr;
        large->next = large_;
        if (large_) large_->previous = large;
        large_ = large;
        large->size = total;
        large->header.size_class = LARGE_CLASS;
        return &large->header + 1;
    }

    void give_back(void* block) {
        Header* header = static_cast<Header*>(block) - 1;
        if (header->size_class == LARGE_CLASS) {
            Large* large = reinterpret_cast<Large*>(reinterpret_cast<char*>(header) - offsetof(Large, header));
            if (large->previous) large->previous->next = large->next;
            else large_ = large->next;
            if (large->next) large->next->previous = large->previous;
            used_ -= large->size;
            std::free(large);
            return;
        }
        auto* free_block = static_cast<FreeBlock*>(block);
        free_block->next = free_[header->size_class];
        free_[header->size_class] = free_block;
    }

    std::size_t budget_;   // in bytes
    std::size_t used_ = 0;  // in bytes: chunks and large blocks held
    std::vector<char*> chunks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::array<FreeBlock*, CLASSES> free_{};
    Large* large_ = nullptr;
};

// Parses `input` with the arena's memory, or returns nothing and why the arena stopped
// it. No object with a destructor may live in this frame: the arena jumps back into it.
const GumboOutput* parse_bounded(const GumboOptions& options, std::string_view input,
                                 ParseArena& arena, ParseArena::Stop& stopped) {
    std::jmp_buf escape;
    arena.escape = &escape;
    if (int why = setjmp(escape); why != 0) {
        arena.escape = nullptr;
        stopped = static_cast<ParseArena::Stop>(why);
        return nullptr;
    }
    const GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
    arena.escape = nullptr;
    return output;
}

}  // namespace

void HtmlContent::text(std::string_view text, Style style, bool preserve) {
    // The parser's text is meant to be UTF-8; a document must be, whatever the parser does.
    std::string repaired;
    if (!unicode::is_valid_utf8(text)) {
        repaired = unicode::with_replacement_characters(text);
        text = repaired;
    }
    // "&#0;" means NUL in a page of our own only; elsewhere it stays U+FFFD, as the
    // standard reads it.
    std::string unmarked;
    if (hidden_in_values && !preserve && text.find(NUL_MARK) != std::string_view::npos) {
        unmarked = without_nul_marks(text);
        text = unmarked;
    }
    if (preserve) {
        push(document, text, style);
        return;
    }
    // Only the first stretch can follow a separator of another kind or style (owed by
    // what came before); between the stretches of one text node it is a single space of
    // this node's style. So the stretches and their spaces go in with one push.
    collapsed.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_html_white_space(text[i])) {
            if (pending == 0) pending_style = style;
            if (pending < 1) pending = 1;
            ++i;
            continue;
        }
        // A stretch that is already collapsed: words with single spaces between them.
        // The five white-space characters are ASCII, so it ends on a character boundary.
        std::size_t end = i + 1;
        for (;;) {
            while (end < text.size() && !is_html_white_space(text[end])) ++end;
            if (end + 1 >= text.size() || text[end] != ' ' || is_html_white_space(text[end + 1])) break;
            end += 2;
        }
        if (!collapsed.empty()) {
            collapsed += ' ';
        } else if (!document.text.empty()) {
            if (pending == 2) push(document, "\n\n", 0);
            else if (pending == 1 && document.text.back() != '\n') push(document, " ", pending_style);
        }
        pending = 0;
        collapsed.append(text.data() + i, end - i);
        i = end;
    }
    if (!collapsed.empty()) push(document, collapsed, style);
}

Result<void> HtmlContent::element(const GumboInternalNode& node, Style style, bool preserve,
                                  std::size_t depth) {
    if (depth > HTML_MAX_DEPTH) return failure(std::string(TOO_DEEP));
    const GumboElement& element = node.v.element;
    if (!preserve) {
        const GumboAttribute* marker = gumbo_get_attribute(&element.attributes, "data-orvek-editor");
        if (marker && std::strcmp(marker->value, "1") == 0) preserve = true;
    }
    GumboTag tag = element.tag;
    switch (tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT:
        return {};
    case GUMBO_TAG_BR:
        push(document, "\n", 0);
        pending = 0;
        return {};
    case GUMBO_TAG_B: case GUMBO_TAG_STRONG: style |= BOLD; break;
    case GUMBO_TAG_I: case GUMBO_TAG_EM: style |= ITALIC; break;
    case GUMBO_TAG_U: style |= UNDERLINE; break;
    case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: case GUMBO_TAG_DEL: style |= STRIKETHROUGH; break;
    // In a page of our own, sup inside sub (or the reverse) means both flags: the export
    // writes them so for a character that has both, and only then.
    case GUMBO_TAG_SUP:
        style = static_cast<Style>((style | SUPERSCRIPT) & (preserve ? 0xFF : ~SUBSCRIPT));
        break;
    case GUMBO_TAG_SUB:
        style = static_cast<Style>((style | SUBSCRIPT) & (preserve ? 0xFF : ~SUPERSCRIPT));
        break;
    default:
        if (is_unsupported(tag))
            return failure("HTML-Element <" + std::string(gumbo_normalized_tagname(tag)) +
                           "> wird noch nicht unterstützt.");
        break;
    }
    if (const GumboAttribute* declarations = gumbo_get_attribute(&element.attributes, "style")) {
        style = with_declarations(style, hidden_in_values ? restored_value(declarations->value)
                                                          : std::string(declarations->value));
    }
    bool block = !preserve && is_block(tag);
    if (block) pending = 2;
    // The content of a template is no part of the page's tree; it is never shown.
    if (node.type != GUMBO_NODE_TEMPLATE) {
        for (unsigned int i = 0; i < element.children.length; ++i) {
            const GumboNode& child = *static_cast<const GumboNode*>(element.children.data[i]);
            switch (child.type) {
            case GUMBO_NODE_TEXT: case GUMBO_NODE_WHITESPACE: case GUMBO_NODE_CDATA:
                text(child.v.text.text, style, preserve);
                break;
            case GUMBO_NODE_ELEMENT: case GUMBO_NODE_TEMPLATE:
                if (Result<void> done = this->element(child, style, preserve, depth + 1); !done)
                    return done;
                break;
            default:
                break;
            }
        }
    }
    if (block) pending = 2;
    return {};
}

Result<Document> read_html(std::string_view text) {
    // Plain pages are read directly (they nest far below every bound); the parser gets
    // everything else.
    if (std::optional<Document> plain = read_html_fast(text)) return std::move(*plain);
    return read_html_parsed(text);
}

Result<Document> read_html_parsed(std::string_view text) {
    HtmlShape shape = html_shape(text);
    if (shape.nesting > HTML_NESTING_LIMIT) return failure(std::string(TOO_DEEP));
    if (shape.attribute_pairs > attribute_pair_limit(text.size()))
        return failure(std::string(TOO_MANY_ATTRIBUTES));
    if (shape.elements > html_element_limit(text.size())) return failure(std::string(TOO_COSTLY));
    std::string hidden = hide_replaced(text);
    std::string_view input = hidden.empty() ? text : std::string_view(hidden);
    GumboOptions options = kGumboDefaultOptions;
    // Parse errors are of no use here, and the parser copies its whole stack of open
    // elements into each one it keeps.
    options.max_errors = 0;
    // Everything the parser allocates lives in the arena, the tree included; it goes
    // with the arena at the end of this function.
    ParseArena arena(parse_budget(text.size()));
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::deallocate;
    options.userdata = &arena;
    ParseArena::Stop stopped = ParseArena::Stop::None;
    const GumboOutput* output = parse_bounded(options, input, arena, stopped);
    if (stopped == ParseArena::Stop::OverBudget) return failure(std::string(TOO_COSTLY));
    if (stopped == ParseArena::Stop::OutOfMemory) return failure(std::string(OUT_OF_MEMORY));
    HtmlContent content;
    content.hidden_in_values = !hidden.empty();
    if (Result<void> done = content.element(*output->root, 0, false, 0); !done)
        return failure(std::move(done.error()));
    if (!hidden.empty()) return restore_replaced(content.document);
    return std::move(content.document);
}

}  // namespace orvek
