// LaTeX export: text-mode commands around each group, special characters escaped.
#include "latex/latex.h"

#include <array>
#include <string_view>

#include "document/style.h"
#include "document/unicode.h"

namespace orvek::latex {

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

// Appends `text` with every character escaped as write_char would. Only ASCII bytes are
// ever escaped, and no byte of a multi-byte UTF-8 sequence is ASCII, so the walk is
// byte-wise and copies unchanged stretches whole.
void write_text(std::string& out, std::string_view text) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!SPECIAL[c]) continue;
        out.append(text, done, i - done);
        out.append(escape_of(c));
        done = i + 1;
    }
    out.append(text, done, text.size() - done);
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
    out.reserve(PREAMBLE.size() + ENDING.size() + document.text.size() + document.text.size() / 4);
    out.append(PREAMBLE);
    // A group is a stretch of equal style that a line feed may only begin. The empty
    // style opens no command, so its runs are written whole; a run of any other style
    // is split before each line feed (there is none while every line feed is plain).
    for (const Run& run : runs(document)) {
        if (run.style == 0) {
            write_text(out, run.text);
            continue;
        }
        std::size_t start = 0;
        while (start < run.text.size()) {
            std::size_t end = run.text.find('\n', start + 1);
            if (end == std::string_view::npos) end = run.text.size();
            int braces = 0;
            for (const Command& command : COMMANDS) {
                if (!(run.style & command.flag)) continue;
                out.append(command.open);
                braces += command.braces;
            }
            write_text(out, run.text.substr(start, end - start));
            out.append(static_cast<std::size_t>(braces), '}');
            start = end;
        }
    }
    out.append(ENDING);
    return out;
}

}  // namespace orvek::latex
