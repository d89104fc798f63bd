// The direct reader of plain HTML. In the subset it accepts, the tree the HTML5 parser
// would build is exactly the nesting of the tags as written (no element is implied,
// closed early, moved or reopened), with three places where white space lands
// somewhere else than it stands: before the head it is dropped, between head and body
// it belongs to html, and after the end of the body (even after the end of html) it
// belongs to the body. So the walk of HtmlContent can follow the tags as they come:
// a start tag enters an element, text is read into the element on top, an end tag
// leaves it. Anything else ends the attempt and the page goes to the full parser.
#include "formats/html_fast.h"

#include <cstring>
#include <string>
#include <vector>

#include "document/unicode.h"
#include "formats/html_import.h"
#include "formats/html_nesting.h"

namespace orvek {
namespace {

// The elements of the body that the reader knows; Other is any further name, which is
// allowed in the head only.
enum class Tag : unsigned char {
    P, Div, Br, B, Strong, I, Em, U, S, Strike, Sup, Sub, Span,
    Html, Head, Body, Meta, Link, Title, Style, Other,
};

struct TagName {
    std::string_view name;
    Tag tag;
};

constexpr TagName TAGS[] = {
    {"p", Tag::P},         {"div", Tag::Div},       {"br", Tag::Br},     {"b", Tag::B},
    {"strong", Tag::Strong}, {"i", Tag::I},         {"em", Tag::Em},     {"u", Tag::U},
    {"s", Tag::S},         {"strike", Tag::Strike}, {"sup", Tag::Sup},   {"sub", Tag::Sub},
    {"span", Tag::Span},   {"html", Tag::Html},     {"head", Tag::Head}, {"body", Tag::Body},
    {"meta", Tag::Meta},   {"link", Tag::Link},     {"title", Tag::Title}, {"style", Tag::Style},
};

Tag tag_of(std::string_view lower_name) {
    for (const TagName& entry : TAGS)
        if (entry.name == lower_name) return entry.tag;
    return Tag::Other;
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two attribute names are the same to the parser, which lower-cases ASCII letters.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != b[i]) return false;
    return true;
}

// The characters a numeric reference may stand for here. The parser replaces or maps
// some (NUL, C1 controls, surrogates), keeps others that the import hides and restores
// around the parser (controls, noncharacters, the private-use characters it hides them
// with); all of those are left to the full path.
bool plain_reference(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\f';
    if (c >= 0x7F && c <= 0x9F) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xE000 && c <= 0xE3FF) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    return (c & 0xFFFE) != 0xFFFE;
}

struct Attributes {
    std::string_view style;   // the first style attribute's value
    bool has_style = false;
    bool marked = false;      // the first data-orvek-editor attribute is exactly "1"
    bool self_closing = false;
};

// One element open during the walk, with what the walker passes down to its children.
struct Frame {
    Tag tag;
    Style style;
    bool preserve;
    bool block;
};

class FastReader {
public:
    explicit FastReader(std::string_view in) : in_(in) {}

    std::optional<Document> read() {
        // NUL and CR are changed by the parser's input stream; leave them to it.
        if (std::memchr(in_.data(), '\0', in_.size()) || std::memchr(in_.data(), '\r', in_.size()))
            return std::nullopt;
        // The text is never longer than the markup it comes from (references, white space
        // and tags all shrink), so the document never grows its storage while it is read.
        content_.document.text.reserve(in_.size());
        content_.document.styles.reserve(in_.size());
        skip_space();
        if (!take_ignoring_case("<!doctype html>")) return std::nullopt;
        skip_space();
        if (!take_start(Tag::Html)) return std::nullopt;
        skip_space();
        if (!read_head()) return std::nullopt;
        text(skip_space());  // belongs to html
        if (!take_start(Tag::Body)) return std::nullopt;
        if (!read_body()) return std::nullopt;
        text(skip_space());  // belongs to the body
        if (!take_end("html")) return std::nullopt;
        text(skip_space());  // still belongs to the body
        if (pos_ != in_.size()) return std::nullopt;
        leave();  // body
        leave();  // html
        return std::move(content_.document);
    }

private:
    bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }

    std::string_view skip_space() {
        std::size_t start = pos_;
        while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
        return in_.substr(start, pos_ - start);
    }

    bool take_ignoring_case(std::string_view lower_text) {
        if (!equal_ignoring_case(in_.substr(pos_, lower_text.size()), lower_text)) return false;
        pos_ += lower_text.size();
        return true;
    }

    // A tag name after "<" or "</", lower-cased into `name_`. The tokenizer's name runs
    // up to white space, "/" or ">": a name of other characters too ("b-x", a custom
    // element) is none this reader knows.
    bool take_name() {
        name_.clear();
        if (pos_ >= in_.size() || !is_alpha(in_[pos_])) return false;
        while (pos_ < in_.size() && (is_alpha(in_[pos_]) || is_digit(in_[pos_])))
            name_ += lower(in_[pos_++]);
        return pos_ >= in_.size() || is_space(in_[pos_]) || in_[pos_] == '/' || in_[pos_] == '>';
    }

    // The attributes of a start tag up to and including its ">". A page whose tags ask
    // the parser for more comparisons of attribute names than it may make is refused
    // by the full path, so it is left to it.
    bool take_attributes(Attributes& attributes) {
        bool seen_style = false;
        bool seen_marker = false;
        names_.clear();
        for (;;) {
            skip_space();
            if (at('>')) {
                ++pos_;
                return true;
            }
            if (in_.substr(pos_, 2) == "/>") {
                pos_ += 2;
                attributes.self_closing = true;
                return true;
            }
            std::size_t start = pos_;
            while (pos_ < in_.size()) {
                char c = in_[pos_];
                if (is_space(c) || c == '/' || c == '>' || c == '=') break;
                if (c == '"' || c == '\'' || c == '<') return false;
                ++pos_;
            }
            if (pos_ == start || pos_ >= in_.size()) return false;
            std::string_view name = in_.substr(start, pos_ - start);
            // The parser drops a repeated attribute with its value; after one without a
            // value it drops the value of the next attribute instead, so such a tag is
            // left to it. Comparing with every name before is the parser's own work,
            // bounded as the full path bounds it.
            attribute_pairs_ += names_.size();
            if (attribute_pairs_ > attribute_pair_limit(in_.size())) return false;
            bool repeated = false;
            for (std::string_view before : names_) repeated = repeated || same_name(before, name);
            names_.push_back(name);
            skip_space();
            std::string_view value;
            if (at('=')) {
                ++pos_;
                skip_space();
                if (!take_value(value)) return false;
            } else if (repeated) {
                return false;
            }
            // The parser keeps the first of two attributes with the same name.
            if (!seen_style && equal_ignoring_case(name, "style")) {
                seen_style = true;
                attributes.has_style = true;
                attributes.style = value;
            } else if (!seen_marker && equal_ignoring_case(name, "data-orvek-editor")) {
                seen_marker = true;
                attributes.marked = value == "1";
            }
        }
    }

    bool take_value(std::string_view& value) {
        if (pos_ >= in_.size()) return false;
        char quote = in_[pos_];
        std::size_t start;
        if (quote == '"' || quote == '\'') {
            start = ++pos_;
            std::size_t end = in_.find(quote, pos_);
            if (end == std::string_view::npos) return false;
            pos_ = end + 1;
            value = in_.substr(start, end - start);
        } else {
            start = pos_;
            while (pos_ < in_.size() && !is_space(in_[pos_]) && in_[pos_] != '>') {
                char c = in_[pos_];
                if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') return false;
                ++pos_;
            }
            value = in_.substr(start, pos_ - start);
            if (value.empty()) return false;
        }
        // References in values would need decoding.
        return value.find('&') == std::string_view::npos;
    }

    // A start tag of `expected` (never self-closing), entered.
    bool take_start(Tag expected) {
        if (!at('<')) return false;
        ++pos_;
        Attributes attributes;
        if (!take_name() || tag_of(name_) != expected || !take_attributes(attributes) ||
            attributes.self_closing) {
            return false;
        }
        return enter(expected, attributes);
    }

    bool take_end(std::string_view name) {
        if (in_.substr(pos_, 2) != "</") return false;
        pos_ += 2;
        return take_name() && name_ == name && at('>') && (++pos_, true);
    }

    // The raw content of a title or style element and its end tag. Only the exact end
    // tag ends it; "</title" followed by anything else is left to the full parser.
    bool skip_raw_text(std::string_view name) {
        for (std::size_t i = in_.find("</", pos_); i != std::string_view::npos;
             i = in_.find("</", i + 2)) {
            if (!equal_ignoring_case(in_.substr(i + 2, name.size()), name)) continue;
            std::size_t after = i + 2 + name.size();
            if (after >= in_.size() || in_[after] != '>') return false;
            pos_ = after + 1;
            return true;
        }
        return false;
    }

    // The head's content and end tag; the walker reads nothing inside the head.
    bool read_head() {
        if (!at('<')) return false;
        ++pos_;
        Attributes attributes;
        if (!take_name() || tag_of(name_) != Tag::Head || !take_attributes(attributes) ||
            attributes.self_closing) {
            return false;
        }
        for (;;) {
            skip_space();
            if (in_.substr(pos_, 2) == "</") return take_end("head");
            if (!at('<')) return false;
            ++pos_;
            Attributes child;
            if (!take_name() || !take_attributes(child)) return false;
            Tag tag = tag_of(name_);
            if (tag == Tag::Meta || tag == Tag::Link) continue;
            if (child.self_closing) return false;
            if (tag == Tag::Title || tag == Tag::Style) {
                std::string name = name_;
                if (!skip_raw_text(name)) return false;
                continue;
            }
            return false;
        }
    }

    bool read_body() {
        for (;;) {
            if (pos_ >= in_.size()) return false;
            if (in_[pos_] != '<') {
                if (!read_text()) return false;
                continue;
            }
            if (in_.substr(pos_, 2) == "</") {
                pos_ += 2;
                if (!take_name() || !at('>')) return false;
                ++pos_;
                Tag tag = tag_of(name_);
                if (tag != stack_.back().tag) return false;
                if (tag == Tag::Body) return true;
                leave();
                continue;
            }
            ++pos_;
            Attributes attributes;
            if (!take_name() || !take_attributes(attributes)) return false;
            Tag tag = tag_of(name_);
            if (tag > Tag::Span) return false;
            if (tag == Tag::Br) {
                if (!br()) return false;
                continue;
            }
            if (attributes.self_closing) return false;
            // A new paragraph or division would close an open paragraph first.
            if ((tag == Tag::P || tag == Tag::Div) && p_open_ > 0) return false;
            if (!enter(tag, attributes)) return false;
        }
    }

    // Where the next "<" or "&" from `from` is, or the end of the input. (find_first_of
    // would call memchr on its set for every byte.)
    std::size_t next_markup(std::size_t from) const {
        const char* begin = in_.data() + from;
        std::size_t left = in_.size() - from;
        const void* tag = std::memchr(begin, '<', left);
        std::size_t end = tag ? static_cast<std::size_t>(static_cast<const char*>(tag) - begin) : left;
        const void* reference = std::memchr(begin, '&', end);
        if (reference) end = static_cast<std::size_t>(static_cast<const char*>(reference) - begin);
        return from + end;
    }

    // Text up to the next tag, with its references decoded.
    bool read_text() {
        std::size_t start = pos_;
        std::size_t end = next_markup(pos_);
        if (end >= in_.size() || in_[end] == '<') {
            pos_ = end;
            text(in_.substr(start, end - start));
            return true;
        }
        decoded_.assign(in_.data() + start, end - start);
        pos_ = end;
        while (pos_ < in_.size() && in_[pos_] != '<') {
            if (in_[pos_] == '&') {
                if (!take_reference()) return false;
                continue;
            }
            std::size_t next = next_markup(pos_);
            decoded_.append(in_.data() + pos_, next - pos_);
            pos_ = next;
        }
        text(decoded_);
        return true;
    }

    // A reference at "&", appended to `decoded_`.
    bool take_reference() {
        ++pos_;
        if (pos_ >= in_.size() || is_space(in_[pos_]) || in_[pos_] == '<' || in_[pos_] == '&') {
            decoded_ += '&';  // a lone ampersand is text
            return true;
        }
        if (in_[pos_] == '#') return take_numeric_reference();
        std::size_t start = pos_;
        while (pos_ < in_.size() && (is_alpha(in_[pos_]) || is_digit(in_[pos_]))) ++pos_;
        if (!at(';')) return false;
        std::string_view name = in_.substr(start, pos_ - start);
        ++pos_;
        if (name == "amp") decoded_ += '&';
        else if (name == "lt") decoded_ += '<';
        else if (name == "gt") decoded_ += '>';
        else if (name == "quot") decoded_ += '"';
        else if (name == "apos") decoded_ += '\'';
        else if (name == "nbsp") decoded_ += "\xC2\xA0";
        else return false;
        return true;
    }

    bool take_numeric_reference() {
        ++pos_;
        bool hex = at('x') || at('X');
        if (hex) ++pos_;
        constexpr char32_t BEYOND = 0x110000;
        char32_t value = 0;
        std::size_t digits = 0;
        for (; pos_ < in_.size(); ++pos_, ++digits) {
            char c = in_[pos_];
            unsigned digit;
            if (is_digit(c)) digit = static_cast<unsigned>(c - '0');
            else if (hex && lower(c) >= 'a' && lower(c) <= 'f') digit = static_cast<unsigned>(lower(c) - 'a' + 10);
            else break;
            value = value * (hex ? 16 : 10) + digit;
            if (value > BEYOND) value = BEYOND;
        }
        if (digits == 0 || !at(';')) return false;
        ++pos_;
        // Beyond Unicode a reference stands for the replacement character.
        if (value >= BEYOND) value = 0xFFFD;
        if (!plain_reference(value)) return false;
        unicode::append_utf8(decoded_, value);
        return true;
    }

    void text(std::string_view text) {
        if (text.empty()) return;
        const Frame& frame = stack_.back();
        content_.text(text, frame.style, frame.preserve);
    }

    // Enters an element as HtmlContent::element does before visiting the children. Fails
    // where the walker would refuse (too deep): the full path gives that message.
    bool enter(Tag tag, const Attributes& attributes) {
        std::size_t depth = stack_.size();
        if (depth > HTML_MAX_DEPTH) return false;
        Style style = stack_.empty() ? Style{0} : stack_.back().style;
        bool preserve = (!stack_.empty() && stack_.back().preserve) || attributes.marked;
        switch (tag) {
        case Tag::B: case Tag::Strong: style |= BOLD; break;
        case Tag::I: case Tag::Em: style |= ITALIC; break;
        case Tag::U: style |= UNDERLINE; break;
        case Tag::S: case Tag::Strike: style |= STRIKETHROUGH; break;
        // In a page of our own, sup inside sub (or the reverse) means both flags.
        case Tag::Sup:
            style = static_cast<Style>((style | SUPERSCRIPT) & (preserve ? 0xFF : ~SUBSCRIPT));
            break;
        case Tag::Sub:
            style = static_cast<Style>((style | SUBSCRIPT) & (preserve ? 0xFF : ~SUPERSCRIPT));
            break;
        default:
            break;
        }
        if (attributes.has_style) style = with_declarations(style, attributes.style);
        bool block = !preserve && (tag == Tag::P || tag == Tag::Div);
        if (block) content_.pending = 2;
        if (tag == Tag::P) ++p_open_;
        stack_.push_back({tag, style, preserve, block});
        return true;
    }

    void leave() {
        Frame frame = stack_.back();
        stack_.pop_back();
        if (frame.tag == Tag::P) --p_open_;
        if (frame.block) content_.pending = 2;
    }

    bool br() {
        if (stack_.size() > HTML_MAX_DEPTH) return false;
        push(content_.document, "\n", 0);
        content_.pending = 0;
        return true;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    HtmlContent content_;
    std::vector<Frame> stack_;
    std::size_t p_open_ = 0;  // p elements on the stack
    std::size_t attribute_pairs_ = 0;  // as html_shape counts them
    std::vector<std::string_view> names_;  // the attribute names of the current tag
    std::string name_;        // the last tag name read, lower case
    std::string decoded_;     // text with references decoded
};

}  // namespace

std::optional<Document> read_html_fast(std::string_view text) {
    return FastReader(text).read();
}

}  // namespace orvek
