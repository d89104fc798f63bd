// LaTeX export: text-mode commands around each group, special characters escaped.
#include "latex/latex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "document/style.h"
#include "document/unicode.h"

namespace orvek::latex {

// The word-wise scans below take the lowest byte of a word to be the first in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::string_view PREAMBLE =
    "% Orvek-Editor: preserve text spacing\n"
    "\\documentclass{article}\n"
    "\\usepackage[normalem]{ulem}\n"
    "\\begin{document}\n";
constexpr std::string_view ENDING = "\n\\end{document}\n";

struct Command {
    Style flag;
    std::string_view open;
    int braces;  // closing braces the opening text needs
};

constexpr std::array<Command, 8> COMMANDS{{
    {BOLD, "\\textbf{", 1},
    {ITALIC, "\\textit{", 1},
    {UNDERLINE, "\\underline{", 1},
    {SUPERSCRIPT, "\\textsuperscript{", 1},
    {SUBSCRIPT, "\\textsubscript{", 1},
    {STRIKETHROUGH, "\\sout{", 1},
    {SMALL_CAPS, "\\textsc{", 1},
    {OVERLINE, "\\ensuremath{\\overline{\\mbox{", 3},
}};

// The escape of an ASCII character, or an empty view when it is written as it is.
constexpr std::string_view escape_of(unsigned char c) {
    switch (c) {
    case '\t': return "\\hspace{2em}";
    case '\n': return "\\par{}";
    case '#': return "\\#";
    case '$': return "\\$";
    case '%': return "\\%";
    case '&': return "\\&";
    case '_': return "\\_";
    case '{': return "\\{";
    case '}': return "\\}";
    case '\\': return "\\textbackslash{}";
    case '^': return "\\textasciicircum{}";
    case '~': return "\\textasciitilde{}";
    default: return {};
    }
}

// Sixteen bytes at a time through the compiler's portable vector extension (SSE2 or
// NEON underneath); each lane compares one byte.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

constexpr Bytes16 splat(unsigned char c) { return Bytes16{} + c; }

// Lanes of `bytes` that write_char escapes. The escaped bytes, grouped into ranges: tab
// and LF (09-0A), "#$%&" (23-26), "\\" (5C), "^_" (5E-5F), "{" (7B), "}~" (7D-7E).
inline Bytes16 special_lanes(Bytes16 b) {
    // Unsigned lanes: b - low < width holds exactly for low <= b < low + width.
    auto hits = ((b - splat(0x09)) < splat(2)) | ((b - splat(0x23)) < splat(4)) |
                (b == splat(0x5C)) | ((b - splat(0x5E)) < splat(2)) | (b == splat(0x7B)) |
                ((b - splat(0x7D)) < splat(2));
    return reinterpret_cast<Bytes16>(hits);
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

// Room the source is written into through a raw pointer: sized ahead to a generous
// estimate, grown only when a piece would not fit, and cut to what was written at the
// end. Short pieces are copied as fixed-size blocks that may write past their end into
// the room kept free behind the pointer (SLACK), which the next piece overwrites.
class Source {
public:
    static constexpr std::size_t SLACK = 128;

    Source(std::string& out, std::size_t estimate) : out_(out) {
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

// The escape of every byte, padded to a fixed slot (the longest, "\textasciicircum{}",
// takes 18 bytes); bytes written as they are have none.
struct Escapes {
    static constexpr std::size_t SLOT = 32;
    std::array<std::array<char, SLOT>, 256> text{};
    std::array<std::uint8_t, 256> size{};
};

constexpr Escapes make_escapes() {
    Escapes built;
    for (int c = 0; c < 128; ++c) {
        std::string_view escape = escape_of(static_cast<unsigned char>(c));
        for (std::size_t i = 0; i < escape.size(); ++i) built.text[c][i] = escape[i];
        built.size[c] = static_cast<std::uint8_t>(escape.size());
    }
    return built;
}
constexpr Escapes ESCAPES = make_escapes();

// The opening commands of every style and the closing braces they need, built once and
// padded to fixed slots, so that a group copies each as one block whatever its flags.
struct Groups {
    static constexpr std::size_t OPEN_SLOT = 128;  // all eight commands take 103 bytes
    static constexpr std::size_t CLOSE_SLOT = 16;  // and ten braces
    std::array<std::array<char, OPEN_SLOT>, 256> open{};
    std::array<std::array<char, CLOSE_SLOT>, 256> close{};
    std::array<std::uint8_t, 256> open_size{};
    std::array<std::uint8_t, 256> close_size{};
};

const Groups& groups() {
    static const Groups table = [] {
        Groups built;
        for (int style = 0; style < 256; ++style) {
            std::string open;
            int braces = 0;
            for (const Command& command : COMMANDS) {
                if (!(style & command.flag)) continue;
                open.append(command.open);
                braces += command.braces;
            }
            std::memcpy(built.open[style].data(), open.data(), open.size());
            built.open_size[style] = static_cast<std::uint8_t>(open.size());
            built.close[style].fill('}');
            built.close_size[style] = static_cast<std::uint8_t>(braces);
        }
        return built;
    }();
    return table;
}

}  // namespace

void write_char(std::string& output, char32_t character) {
    if (character < 0x80) {
        std::string_view escape = escape_of(static_cast<unsigned char>(character));
        if (!escape.empty()) {
            output.append(escape);
            return;
        }
    }
    unicode::append_utf8(output, character);
}

std::string write(const Document& document) {
    const Groups& table = groups();
    const std::string_view text = document.text;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::string out;
    // Commands and escapes make the source about half as long again as the text; room
    // for twice the text is rarely outgrown.
    Source source(out, PREAMBLE.size() + ENDING.size() + 2 * n);
    source.append(PREAMBLE);
    // A group is a stretch of equal style that a line feed may only begin: a run is one
    // group, split before each line feed that is not its first character (there is none
    // while every line feed is plain). The empty style opens no command, so splitting
    // its runs changes nothing. The special bytes are found over the whole text
    // window by window, so that short runs cost no scan of their own; a run without one
    // is copied whole.
    SpecialBytes specials(text);
    std::size_t special = specials.next(0);
    for (const Run& run : runs(document)) {
        const Style style = run.style;
        const std::size_t start = static_cast<std::size_t>(run.text.data() - p);
        const std::size_t end = start + run.text.size();
        std::size_t done = start;
        source.room(Groups::OPEN_SLOT + Groups::CLOSE_SLOT + run.text.size());
        source.copy_slot<Groups::OPEN_SLOT>(table.open[style].data(), table.open_size[style]);
        for (; special < end; special = specials.next(done)) {
            source.room(special - done + 2 * Groups::OPEN_SLOT + Escapes::SLOT + Groups::CLOSE_SLOT);
            source.copy(p + done, special - done, n - done);
            const unsigned char c = static_cast<unsigned char>(p[special]);
            if (c == '\n' && special != start && style != 0) {
                source.copy_block<Groups::CLOSE_SLOT>(table.close[style].data(), table.close_size[style]);
                source.copy_slot<Groups::OPEN_SLOT>(table.open[style].data(), table.open_size[style]);
            }
            source.copy_block<Escapes::SLOT>(ESCAPES.text[c].data(), ESCAPES.size[c]);
            done = special + 1;
        }
        source.room(end - done + Groups::CLOSE_SLOT);
        source.copy(p + done, end - done, n - done);
        source.copy_block<Groups::CLOSE_SLOT>(table.close[style].data(), table.close_size[style]);
    }
    source.append(ENDING);
    source.finish();
    return out;
}

}  // namespace orvek::latex
