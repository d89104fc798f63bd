// LaTeX export: text-mode commands around each group, special characters escaped.
#include "latex/latex.h"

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

constexpr std::array<bool, 256> make_special_table() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 128; ++c) table[c] = !escape_of(static_cast<unsigned char>(c)).empty();
    return table;
}
constexpr std::array<bool, 256> SPECIAL = make_special_table();

// Sixteen bytes at a time through the compiler's portable vector extension (SSE2 or
// NEON underneath); each lane compares one byte.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

constexpr Bytes16 splat(unsigned char c) { return Bytes16{} + c; }

// Offset of the first byte in `text` from `from` on that write_char escapes, or the
// text's size when there is none. The escaped bytes, grouped into ranges: tab and LF
// (09-0A), "#$%&" (23-26), "\\" (5C), "^_" (5E-5F), "{" (7B), "}~" (7D-7E).
std::size_t next_special(std::string_view text, std::size_t from) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = from;
    for (; i + 16 <= n; i += 16) {
        Bytes16 b;
        std::memcpy(&b, p + i, 16);
        // Unsigned lanes: b - low < width holds exactly for low <= b < low + width.
        auto hits = ((b - splat(0x09)) < splat(2)) | ((b - splat(0x23)) < splat(4)) |
                    (b == splat(0x5C)) | ((b - splat(0x5E)) < splat(2)) |
                    (b == splat(0x7B)) | ((b - splat(0x7D)) < splat(2));
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, 16);
        // A hit is a lane of all ones; the lowest set bit names the first one.
        if (halves[0]) return i + static_cast<std::size_t>(__builtin_ctzll(halves[0])) / 8;
        if (halves[1]) return i + 8 + static_cast<std::size_t>(__builtin_ctzll(halves[1])) / 8;
    }
    for (; i < n; ++i)
        if (SPECIAL[static_cast<unsigned char>(p[i])]) return i;
    return n;
}

// Appends stretches of one text with every character escaped as write_char would. Only
// ASCII bytes are ever escaped, and no byte of a multi-byte UTF-8 sequence is ASCII, so
// the walk is byte-wise and copies unchanged stretches whole. The special bytes are
// found in the whole text at once, so that short stretches cost no scan of their own.
class EscapedWriter {
public:
    EscapedWriter(std::string& out, std::string_view text)
        : out_(out), text_(text), special_(next_special(text, 0)) {}

    // Appends the bytes from `begin` to `end` of the text; stretches are written in order.
    void write(std::size_t begin, std::size_t end) {
        for (; special_ < end; special_ = next_special(text_, begin)) {
            out_.append(text_.data() + begin, special_ - begin);
            out_.append(escape_of(static_cast<unsigned char>(text_[special_])));
            begin = special_ + 1;
        }
        out_.append(text_.data() + begin, end - begin);
    }

    // Offset of the first special byte not yet written (the text's size when none is
    // left); line feeds are among the special bytes.
    std::size_t pending_special() const { return special_; }

private:
    std::string& out_;
    std::string_view text_;
    std::size_t special_;  // the first special byte not yet written
};

// The opening commands of every style and the closing braces they need, built once.
struct Group {
    std::string open;
    std::string close;
};

const std::array<Group, 256>& groups() {
    static const std::array<Group, 256> table = [] {
        std::array<Group, 256> built;
        for (int style = 0; style < 256; ++style) {
            int braces = 0;
            for (const Command& command : COMMANDS) {
                if (!(style & command.flag)) continue;
                built[style].open.append(command.open);
                braces += command.braces;
            }
            built[style].close.assign(static_cast<std::size_t>(braces), '}');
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
    std::string out;
    // Commands and escapes make the source about half as long again as the text; room
    // for twice the text spares the copy of a late growth (pages never written cost
    // nothing).
    out.reserve(PREAMBLE.size() + ENDING.size() + 2 * document.text.size());
    out.append(PREAMBLE);
    // A group is a stretch of equal style that a line feed may only begin. The empty
    // style opens no command, so its runs are written whole; a run of any other style
    // is split before each line feed (there is none while every line feed is plain).
    const std::array<Group, 256>& table = groups();
    const std::string_view text = document.text;
    EscapedWriter writer(out, text);
    for (const Run& run : runs(document)) {
        std::size_t offset = static_cast<std::size_t>(run.text.data() - text.data());
        if (run.style == 0) {
            writer.write(offset, offset + run.text.size());
            continue;
        }
        const Group& group = table[run.style];
        if (writer.pending_special() >= offset + run.text.size()) {
            // No special byte, so no line feed, in the run: one group.
            out.append(group.open);
            writer.write(offset, offset + run.text.size());
            out.append(group.close);
            continue;
        }
        std::size_t start = 0;
        while (start < run.text.size()) {
            std::size_t end = run.text.find('\n', start + 1);
            if (end == std::string_view::npos) end = run.text.size();
            out.append(group.open);
            writer.write(offset + start, offset + end);
            out.append(group.close);
            start = end;
        }
    }
    out.append(ENDING);
    return out;
}

}  // namespace orvek::latex
