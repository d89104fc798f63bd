// A single pass over LaTeX source that collects what the spelling check leaves alone.
#include "spell/latex_skips.h"

#include <array>
#include <string>

namespace orvek::spell {
namespace {

// How many argument groups after a command are names, not text. ALL: every [..] and {..}
// that follows (definitions).
constexpr int ALL = -1;

struct NameArguments {
    std::string_view command;
    int groups;  // brace groups skipped; optional [..] groups before and between them too
};

// Commands whose arguments (all, or the first ones) are names, keys, paths or code.
constexpr std::array NAME_ARGUMENTS{
    NameArguments{"label", 1},         NameArguments{"ref", 1},
    NameArguments{"eqref", 1},         NameArguments{"pageref", 1},
    NameArguments{"autoref", 1},       NameArguments{"nameref", 1},
    NameArguments{"cref", 1},          NameArguments{"Cref", 1},
    NameArguments{"vref", 1},          NameArguments{"cite", 1},
    NameArguments{"citep", 1},         NameArguments{"citet", 1},
    NameArguments{"citealp", 1},       NameArguments{"citealt", 1},
    NameArguments{"citeauthor", 1},    NameArguments{"citeyear", 1},
    NameArguments{"parencite", 1},     NameArguments{"textcite", 1},
    NameArguments{"autocite", 1},      NameArguments{"footcite", 1},
    NameArguments{"nocite", 1},        NameArguments{"Cite", 1},
    NameArguments{"bibitem", 1},       NameArguments{"usepackage", 1},
    NameArguments{"RequirePackage", 1}, NameArguments{"documentclass", 1},
    NameArguments{"input", 1},         NameArguments{"include", 1},
    NameArguments{"includeonly", 1},   NameArguments{"includegraphics", 1},
    NameArguments{"bibliography", 1},  NameArguments{"bibliographystyle", 1},
    NameArguments{"addbibresource", 1}, NameArguments{"graphicspath", 1},
    NameArguments{"url", 1},           NameArguments{"href", 1},
    NameArguments{"hypersetup", 1},    NameArguments{"geometry", 1},
    NameArguments{"pagestyle", 1},     NameArguments{"thispagestyle", 1},
    NameArguments{"pagenumbering", 1}, NameArguments{"hspace", 1},
    NameArguments{"vspace", 1},        NameArguments{"color", 1},
    NameArguments{"textcolor", 1},     NameArguments{"colorbox", 1},
    NameArguments{"definecolor", 3},   NameArguments{"selectlanguage", 1},
    NameArguments{"foreignlanguage", 2}, NameArguments{"setlength", 2},
    NameArguments{"addtolength", 2},   NameArguments{"setcounter", 2},
    NameArguments{"addtocounter", 2},  NameArguments{"newcounter", 1},
    NameArguments{"lstinputlisting", 1}, NameArguments{"numberwithin", 2},
    NameArguments{"newcommand", ALL},  NameArguments{"renewcommand", ALL},
    NameArguments{"providecommand", ALL}, NameArguments{"newenvironment", ALL},
    NameArguments{"renewenvironment", ALL}, NameArguments{"DeclareMathOperator", ALL},
    NameArguments{"newtheorem", ALL},  NameArguments{"def", ALL},
    NameArguments{"end", 1},
};

// Environments whose body is not prose: math, verbatim text, code and drawings.
constexpr std::array OPAQUE_ENVIRONMENTS{
    std::string_view{"equation"}, std::string_view{"equation*"}, std::string_view{"align"},
    std::string_view{"align*"},   std::string_view{"alignat"},   std::string_view{"alignat*"},
    std::string_view{"gather"},   std::string_view{"gather*"},   std::string_view{"multline"},
    std::string_view{"multline*"}, std::string_view{"flalign"},  std::string_view{"flalign*"},
    std::string_view{"eqnarray"}, std::string_view{"eqnarray*"}, std::string_view{"math"},
    std::string_view{"displaymath"}, std::string_view{"verbatim"}, std::string_view{"verbatim*"},
    std::string_view{"Verbatim"}, std::string_view{"lstlisting"}, std::string_view{"minted"},
    std::string_view{"comment"},  std::string_view{"tikzpicture"}, std::string_view{"filecontents"},
    std::string_view{"filecontents*"},
};

// Environments with name arguments after their own name: column specifications, widths.
struct EnvironmentArguments {
    std::string_view environment;
    int groups;
};
constexpr std::array ENVIRONMENT_ARGUMENTS{
    EnvironmentArguments{"tabular", 1},  EnvironmentArguments{"tabular*", 2},
    EnvironmentArguments{"tabularx", 2}, EnvironmentArguments{"array", 1},
    EnvironmentArguments{"longtable", 1}, EnvironmentArguments{"minipage", 1},
    EnvironmentArguments{"otherlanguage", 1}, EnvironmentArguments{"otherlanguage*", 1},
    EnvironmentArguments{"thebibliography", 1},
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Reads the text after `open`, the stretch still open at its start.
    void run(std::string_view open) {
        if (!open.empty()) resume(open);
        while (at_ < text_.size()) step();
    }

    std::vector<ByteRange>& skips() { return skips_; }
    // The opening of the stretch the text ends in, empty outside one.
    const std::string& open_at_end() const { return open_at_end_; }

private:
    void step() {
        char c = text_[at_];
        if (c == '\n') {
            in_comment_ = false;
            ++at_;
        } else if (c == '%') {
            in_comment_ = true;
            ++at_;
        } else if (c == '\\') {
            command();
        } else if (c == '$' && !in_comment_) {
            dollar_math();
        } else {
            ++at_;
        }
    }

    void skip(std::size_t start, std::size_t end) {
        if (end <= start) return;
        if (!skips_.empty() && skips_.back().end >= start) {
            if (end > skips_.back().end) skips_.back().end = end;
            return;
        }
        skips_.push_back({start, end});
    }

    // Skips to just past `closing` (or to the end of the text, which then ends inside the
    // stretch that `opening` began), marking all of it.
    void skip_through(std::size_t start, std::string_view closing, std::string_view opening) {
        std::size_t found = text_.find(closing, at_);
        at_ = found == std::string_view::npos ? text_.size() : found + closing.size();
        if (found == std::string_view::npos) open_at_end_ = opening;
        skip(start, at_);
    }

    // The rest of the stretch that `open` began before the text.
    void resume(std::string_view open) {
        if (open == "$$") return skip_through(0, "$$", open);
        if (open == "$") return inline_math(0, /*after_line_feed=*/true);
        if (open == "\\(") return skip_through(0, "\\)", open);
        if (open == "\\[") return skip_through(0, "\\]", open);
        constexpr std::string_view BEGIN = "\\begin{";
        if (open.substr(0, BEGIN.size()) == BEGIN && open.back() == '}') {
            std::string environment(open.substr(BEGIN.size(), open.size() - BEGIN.size() - 1));
            skip_through(0, "\\end{" + environment + "}", open);
        }
    }

    void dollar_math() {
        std::size_t start = at_;
        if (text_.substr(at_, 2) == "$$") {
            at_ += 2;
            skip_through(start, "$$", "$$");
            return;
        }
        ++at_;
        inline_math(start, /*after_line_feed=*/false);
    }

    // Up to the next unescaped dollar; a blank line ends a forgotten one.
    // `after_line_feed`: the text goes on from a line that ended inside the math.
    void inline_math(std::size_t start, bool after_line_feed) {
        bool closed = false;
        if (after_line_feed && at_ < text_.size() && text_[at_] == '\n') closed = true;
        while (!closed && at_ < text_.size()) {
            if (text_[at_] == '\\') {
                at_ += 2;
            } else if (text_[at_] == '$') {
                ++at_;
                closed = true;
            } else if (text_.substr(at_, 2) == "\n\n") {
                closed = true;
            } else {
                ++at_;
            }
        }
        if (at_ > text_.size()) at_ = text_.size();
        // Still open at the end of a line: a line that starts with its line feed (a blank
        // line) closes it there.
        if (!closed) open_at_end_ = "$";
        skip(start, at_);
    }

    void command() {
        std::size_t start = at_;
        ++at_;
        if (at_ >= text_.size()) return skip(start, at_);
        char first = text_[at_];
        if (!is_letter(first)) {
            if (first == '(' && !in_comment_) return ++at_, skip_through(start, "\\)", "\\(");
            if (first == '[' && !in_comment_) return ++at_, skip_through(start, "\\]", "\\[");
            // A control symbol (\\, \%, \", \,): the sign and a whole UTF-8 character.
            ++at_;
            while (at_ < text_.size() && (static_cast<unsigned char>(text_[at_]) & 0xC0) == 0x80) ++at_;
            return skip(start, at_);
        }
        while (at_ < text_.size() && is_letter(text_[at_])) ++at_;
        std::string_view name = text_.substr(start + 1, at_ - start - 1);
        if (at_ < text_.size() && text_[at_] == '*') ++at_;
        skip(start, at_);
        if (name == "verb") return verb(start);
        if (name == "begin") return begin(start);
        for (const NameArguments& entry : NAME_ARGUMENTS)
            if (entry.command == name) return skip_groups(entry.groups);
    }

    // \verb|…|: any sign delimits.
    void verb(std::size_t start) {
        if (at_ >= text_.size()) return;
        char delimiter = text_[at_++];
        std::size_t found = text_.find(delimiter, at_);
        std::size_t line_end = text_.find('\n', at_);
        if (found == std::string_view::npos || found > line_end) found = line_end;
        at_ = found == std::string_view::npos ? text_.size() : found + 1;
        skip(start, at_);
    }

    void begin(std::size_t start) {
        skip_blanks();
        if (at_ >= text_.size() || text_[at_] != '{') return;
        std::size_t name_start = at_ + 1;
        skip_group('{', '}');
        std::string_view environment = text_.substr(name_start, at_ > name_start ? at_ - name_start - 1 : 0);
        skip(start, at_);
        for (std::string_view opaque : OPAQUE_ENVIRONMENTS) {
            if (opaque == environment) {
                skip_through(start, "\\end{" + std::string(environment) + "}",
                             "\\begin{" + std::string(environment) + "}");
                return;
            }
        }
        int groups = 0;
        for (const EnvironmentArguments& entry : ENVIRONMENT_ARGUMENTS)
            if (entry.environment == environment) groups = entry.groups;
        skip_groups(groups);
    }

    // Skips `count` brace groups (ALL: as many as follow) and the optional [..] groups
    // before and between them; with count 0 only the options that follow.
    void skip_groups(int count) {
        int taken = 0;
        auto more = [&] { return count == ALL || taken < count; };
        while (true) {
            std::size_t before = at_;
            skip_blanks();
            if (at_ >= text_.size()) return;
            char c = text_[at_];
            std::size_t start = at_;
            if (c == '[' && (more() || count == 0)) {
                skip_group('[', ']');
                skip(start, at_);
            } else if (c == '{' && more()) {
                skip_group('{', '}');
                skip(start, at_);
                ++taken;
            } else if (c == '\\' && count == ALL && taken == 0) {
                // \def\name#1{…} and \newcommand\name{…}: the defined name.
                ++at_;
                while (at_ < text_.size() && is_letter(text_[at_])) ++at_;
                if (at_ == start + 1 && at_ < text_.size()) ++at_;
                while (at_ + 1 < text_.size() && text_[at_] == '#') at_ += 2;
                skip(start, at_);
            } else {
                at_ = before;
                return;
            }
        }
    }

    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) ++at_;
    }

    // From an opening sign to just past its partner, nested and with escapes.
    void skip_group(char open, char close) {
        int depth = 0;
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '\\') {
                at_ += 2;
                continue;
            }
            ++at_;
            if (c == open) ++depth;
            if (c == close && --depth == 0) return;
        }
        if (at_ > text_.size()) at_ = text_.size();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool in_comment_ = false;
    std::vector<ByteRange> skips_;
    std::string open_at_end_;  // the opening of a stretch the text ends in
};

}  // namespace

std::vector<ByteRange> latex_skips(std::string_view text, std::string_view open) {
    Scanner scanner(text);
    scanner.run(open);
    return std::move(scanner.skips());
}

std::string latex_open_at_end(std::string_view text, std::string_view open) {
    Scanner scanner(text);
    scanner.run(open);
    return scanner.open_at_end();
}

}  // namespace orvek::spell
