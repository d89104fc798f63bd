// The nesting pre-scan: a light tokenizer and a model of the parser's stack of open
// elements that errs on the deep side.
//
// The model keeps the open elements and the formatting elements the parser would reopen
// ("active" ones that are no longer open). It follows the parser the import uses, Gumbo
// 0.10.1, as that parser really behaves, not as the HTML standard reads today: its table
// of known tags (every other name is one "unknown" tag to it), its special elements and
// scopes, namespaces of SVG and MathML elements, markers in the list of formatting
// elements, the rounds of its adoption agency. Keeping an element open that the parser
// closes is not safe in general: a later end tag may then close more here than there.
// So the rules that close are followed as the parser has them; only the elements the
// parser takes out of its stack while they stay in the tree are kept, without a name.
// The count of open plus reopenable elements then never falls below the depth of the
// parser's tree. Inside select and frameset content the model is rougher; template
// content is counted by simpler rules that never close what the parser may keep open.
#include "formats/html_nesting.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvek {

namespace {

bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The name under which the parser's HTML rules know an element. The parser tells
// elements apart by its table of known tags: every name it does not know is one and the
// same "unknown" tag to it, so "</x>" closes an open <y> (and a name that is newer than
// the parser, like search, follows no rule of its own). No real tag name starts with "?".
const std::string UNKNOWN_TAG = "?";

const std::string& html_name(const std::string& name) {
    bool known = gumbo_tagn_enum(name.data(), static_cast<unsigned int>(name.size())) != GUMBO_TAG_UNKNOWN;
    return known ? name : UNKNOWN_TAG;
}

bool is_void(std::string_view name) {
    return contains({"area", "base", "br", "col", "embed", "hr", "img", "image", "input",
                     "link", "meta", "param", "source", "track", "wbr", "keygen",
                     "basefont", "bgsound", "frame", "menuitem"},
                    name);
}

bool is_formatting(std::string_view name) {
    return contains({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                     "strike", "strong", "tt", "u"},
                    name);
}

// Elements whose content the tokenizer reads as text up to their end tag (outside SVG
// and MathML).
bool is_raw_text(std::string_view name) {
    return contains({"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                     "noframes"},
                    name);
}

// The parser's "special" category of HTML elements: such an element stops the search of
// an end tag for an ordinary element. (The parser's own list: main is not in it.)
bool is_special_html(std::string_view name) {
    return contains({"address", "applet", "area", "article", "aside", "base", "basefont",
                     "bgsound", "blockquote", "body", "br", "button", "caption", "center",
                     "col", "colgroup", "menuitem", "dd", "details", "dir", "div", "dl", "dt",
                     "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame",
                     "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header",
                     "hgroup", "hr", "html", "iframe", "img", "input", "isindex", "li",
                     "link", "listing", "marquee", "menu", "meta", "nav", "noembed",
                     "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre",
                     "script", "section", "select", "style", "summary", "table", "tbody", "td",
                     "template", "textarea", "tfoot", "th", "thead", "title", "tr", "ul", "wbr",
                     "xmp"},
                    name);
}

// Start tags that first close an open p element (and never reopen formatting elements).
bool closes_p(std::string_view name) {
    return contains({"address", "article", "aside", "blockquote", "center", "details",
                     "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure",
                     "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
                     "search", "section", "summary", "ul", "plaintext", "h1", "h2", "h3", "h4", "h5",
                     "h6", "pre", "listing", "form", "li", "dd", "dt"},
                    name);
}

bool is_space_char(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower_char(a[k]) != lower_char(b[k])) return false;
    return true;
}

// The value (as written, quotes taken off) of the first attribute named `name` in a start
// tag's text after its name, split into attributes as the tokenizer splits them; nullopt
// without one. The parser keeps only the first of equal names.
std::optional<std::string_view> attribute_value(std::string_view attributes, std::string_view name) {
    std::size_t i = 0;
    while (i < attributes.size()) {
        if (is_space_char(attributes[i]) || attributes[i] == '/') {
            ++i;
            continue;
        }
        // Its first character may be anything (even "=").
        std::size_t start = i++;
        while (i < attributes.size() && !is_space_char(attributes[i]) && attributes[i] != '/' &&
               attributes[i] != '=')
            ++i;
        bool wanted = equal_ignoring_case(attributes.substr(start, i - start), name);
        while (i < attributes.size() && is_space_char(attributes[i])) ++i;
        if (i >= attributes.size() || attributes[i] != '=') {
            if (wanted) return std::string_view();
            continue;
        }
        ++i;
        while (i < attributes.size() && is_space_char(attributes[i])) ++i;
        std::size_t value_start = i;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            std::size_t close = attributes.find(attributes[i], i + 1);
            if (close == std::string_view::npos) close = attributes.size();
            value_start = i + 1;
            i = close;
        } else {
            while (i < attributes.size() && !is_space_char(attributes[i])) ++i;
        }
        if (wanted) return attributes.substr(value_start, i - value_start);
        if (i < attributes.size()) ++i;
    }
    return std::nullopt;
}

// Whether an attribute value reads `expected` (in any case) once its character references
// are replaced. Only the references that can give a letter, "/" or "+" matter here: numeric
// ones (the ";" may be missing), "&sol;" and "&plus;"; every other one gives a character
// that `expected` does not hold.
bool value_reads(std::string_view value, std::string_view expected) {
    std::string decoded;
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '&') {
            decoded += value[i++];
            continue;
        }
        if (value.compare(i, 5, "&sol;") == 0 || value.compare(i, 6, "&plus;") == 0) {
            decoded += value[i + 1] == 's' ? '/' : '+';
            i += value[i + 1] == 's' ? 5 : 6;
            continue;
        }
        if (i + 1 < value.size() && value[i + 1] == '#') {
            bool hex = i + 2 < value.size() && (value[i + 2] == 'x' || value[i + 2] == 'X');
            std::size_t k = i + (hex ? 3 : 2);
            unsigned long code = 0;
            std::size_t digits = 0;
            for (; k < value.size(); ++k, ++digits) {
                char c = lower_char(value[k]);
                int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0) break;
                code = std::min(code * (hex ? 16 : 10) + static_cast<unsigned long>(digit), 0x110000ul);
            }
            if (digits > 0) {
                // A character outside ASCII cannot match; 0x80 stands for all of them.
                decoded += code < 0x80 && code > 0 ? static_cast<char>(code) : '\x80';
                i = k < value.size() && value[k] == ';' ? k + 1 : k;
                continue;
            }
        }
        decoded += value[i++];
    }
    return equal_ignoring_case(decoded, expected);
}

// Start tags that leave SVG and MathML content for the HTML rules.
bool breaks_out(std::string_view name, std::string_view attributes) {
    if (name == "font") {
        return attribute_value(attributes, "color") || attribute_value(attributes, "face") ||
               attribute_value(attributes, "size");
    }
    return contains({"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div",
                     "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head",
                     "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
                     "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                     "table", "tt", "u", "ul", "var"},
                    name);
}

// End tags that close their element when it is in scope, whatever is open inside it;
// every other end tag only closes through ordinary elements.
bool closes_in_scope(std::string_view name) {
    return contains({"address", "article", "aside", "blockquote", "button", "center",
                     "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption",
                     "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav",
                     "ol", "pre", "search", "section", "summary", "ul", "p", "li", "dd", "dt",
                     "h1", "h2", "h3", "h4", "h5", "h6", "applet", "marquee", "object",
                     "table", "caption", "tbody", "tfoot", "thead", "tr", "td", "th",
                     "select", "template"},
                    name);
}

bool is_heading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool is_default_scope_boundary_html(std::string_view name) {
    return contains({"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                     "template"},
                    name);
}

std::string original_name(const std::string& name) { return name.substr(0, name.find('\v')); }

bool is_marker(std::string_view name) {
    return contains({"applet", "object", "marquee", "template", "td", "th", "caption"}, name);
}

enum class Scope { Default, Button, ListItem, Table };

enum class Namespace { Html, Svg, MathMl };
// The parser's quirks mode: set without a doctype, not set for a plain "<!DOCTYPE html>",
// not known here for other doctypes (their public and system identifiers decide it).
enum class Quirks { Yes, No, Maybe };

struct OpenElement {
    std::string name;
    std::uint64_t serial = 0;  // the active formatting entry it belongs to, 0 for none
    Namespace space = Namespace::Html;
    bool html_integration = false;  // an SVG or MathML element whose content is HTML
    bool implied = false;  // a row group or row counted for the parser in template content
    // For SVG and MathML elements: the name an end tag must spell out to close it. The
    // parser compares an end tag's whole text between "</" and ">" (attributes and all)
    // with the start tag's text up to the first white space or "/", where it counts a
    // vertical tab as white space, unlike its tokenizer.
    std::string original{};

    bool foreign() const { return space != Namespace::Html; }

    // A MathML element whose content takes HTML start tags (except two).
    bool text_integration() const {
        return space == Namespace::MathMl && contains({"mi", "mo", "mn", "ms", "mtext"}, name);
    }
};

// The MathML and SVG elements that are special and that bound every scope (the parser
// does not count an SVG title as special, but as a scope boundary).
bool is_foreign_boundary(const OpenElement& element) {
    if (element.space == Namespace::MathMl)
        return contains({"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}, element.name);
    return contains({"foreignobject", "desc", "title"}, element.name);
}

// The parser compares by namespace as well: an HTML element named like a MathML one is
// ordinary, and so is a MathML desc.
bool is_special(const OpenElement& element) {
    if (element.foreign()) return element.name != "title" && is_foreign_boundary(element);
    return is_special_html(element.name);
}

bool is_boundary(Scope scope, const OpenElement& element) {
    if (element.foreign()) return scope != Scope::Table && is_foreign_boundary(element);
    const std::string& name = element.name;
    switch (scope) {
    case Scope::Table: return name == "html" || name == "table" || name == "template";
    case Scope::Button: return name == "button" || is_default_scope_boundary_html(name);
    case Scope::ListItem: return name == "ol" || name == "ul" || is_default_scope_boundary_html(name);
    case Scope::Default: return is_default_scope_boundary_html(name);
    }
    return true;
}

struct ActiveEntry {
    std::string name;
    std::string attributes;  // raw attribute text; equal texts mean equal attributes
    std::uint64_t serial;
    bool open;  // on the stack of open elements, else waiting to be reopened
    bool marker = false;  // no element: the mark a cell, caption, object, ... leaves in the list
};

class NestingModel {
public:
    NestingModel(std::size_t limit, std::size_t element_limit)
        : limit_(limit), element_limit_(element_limit) {}

    std::size_t deepest() const { return deepest_; }
    std::size_t elements() const { return elements_; }

    // Whether the parser takes the start tag `name` by the rules of SVG and MathML
    // content here.
    bool foreign_start_tag(const std::string& name) const { return takes_foreign_start_tag(name); }

    // Whether the model may be wrong about SVG or MathML being the current content.
    bool current_uncertain() const { return current_uncertain_ && count(SVG) + count(MATH) > 0; }

    // Whether the current element belongs to SVG or MathML (where CDATA sections exist).
    bool in_foreign_content() const { return !stack_.empty() && stack_.back().foreign(); }
    bool over_limit() const { return deepest_ > limit_ || elements_ > element_limit_; }
    // Whether the parser certainly reads the content of a raw-text element (taken by the
    // HTML rules) as text here: inside a select or frameset only for the elements those
    // still take.
    bool certainly_raw_text(const std::string& name) const {
        if (current_uncertain()) return false;
        if (in_select() && name != "script" && name != "textarea") return false;
        if (count(FRAMESET) > 0 && name != "noframes") return false;
        // Template content switches between the table modes, which ignore some of these.
        if (count(TEMPLATE) > 0 || mode_lost_) return false;
        return true;
    }

    // Whether the parser certainly ignores the start tag of raw-text element `name` here,
    // so that the tokenizer reads its content as markup: inside a select (not in template
    // content, frameset or uncertain SVG and MathML) only script and textarea are taken.
    bool certainly_ignored_raw_text(const std::string& name) const {
        return !current_uncertain() && count(TEMPLATE) == 0 && !mode_lost_ && count(FRAMESET) == 0 && in_select() &&
               name != "script" && name != "textarea";
    }

    // A raw-text element whose content is skipped: a textarea ends an open select.
    void raw_text_element(const std::string& name) {
        if (!contains({"title", "style", "script", "noframes"}, name)) body_started_ = true;
        if (name == "textarea" && in_select()) pop_through(find_last("select"));
        if (name == "xmp") close_p();
        leaf();
    }

    // A doctype: where it is the first token, it sets the parser's mode. Without a name,
    // or with a name other than html, the parser is in quirks mode whatever follows.
    void doctype(Quirks quirks) {
        if (initial_) quirks_ = quirks;
        initial_ = false;
    }

    // An element that may or may not be open: counted, but no end tag finds it.
    void push_unnamed() {
        body_started_ = true;
        push(std::string());
    }

    // An element that holds no other element (a void or raw-text one).
    void leaf() { deepest_ = std::max(deepest_, stack_.size() + waiting_ + 1); }

    // Text; `content` when it holds more than white space (which starts the body).
    void text(bool content = true) {
        if (content) initial_ = false;
        if (content) body_started_ = true;
        if (content) frameset_ok_ = false;
        reconstruct();
    }

    // Whether a template is open: its content is counted by the rougher rules below.
    bool conservative() const { return !boundaries_.empty(); }

    // Whether an SVG or MathML element may be open (in template content perhaps current).
    bool foreign_open() const { return count(SVG) + count(MATH) > 0; }

    // A "</template>" in text the parser may read in two ways: in one reading it ends the
    // open template, and then a later "</template>" may be ignored (or end an outer one)
    // while the model would end the template with all that is open inside it. From here
    // on no "</template>" closes anything.
    void template_end_uncertain() {
        if (conservative()) templates_uncertain_ = true;
    }

    // A start tag; `unmatchable` when it follows "</>" at once: the parser then takes the
    // "</>" for the start of the tag's text, and an SVG or MathML element it opens is closed
    // by no end tag of its content's rules.
    void start_tag(const std::string& tag_name, std::string_view attributes, bool self_closing,
                   bool unmatchable = false) {
        initial_ = false;
        if (mode_lost_) count_roughly_from_here();
        if (conservative()) {
            conservative_start_tag(tag_name, attributes, unmatchable);
            return;
        }
        // Where SVG or MathML content is current, every tag but those that break out of it
        // opens an element of that content, void names and table parts included; there the
        // parser compares elements by their names as written. A breakout tag first closes
        // the SVG and MathML elements up to HTML (or to an integration point).
        if (takes_foreign_start_tag(tag_name)) {
            if (!breaks_out(tag_name, attributes)) {
                OpenElement element{tag_name, 0, stack_.back().space};
                if (!unmatchable) element.original = original_name(tag_name);
                element.html_integration = is_html_integration(element, attributes);
                if (self_closing) leaf();
                else push(std::move(element));
                return;
            }
            while (!stack_.empty() && stack_.back().foreign() && !stack_.back().text_integration() &&
                   !stack_.back().html_integration)
                pop_through(stack_.size() - 1);
        }
        const std::string& name = html_name(tag_name);
        if (!body_started_) {
            // Before the body a noscript belongs to the head and holds only what the
            // head takes; the parser closes it before the body starts.
            if (name == "noscript") {
                leaf();
                return;
            }
            if (!contains({"html", "head", "base", "basefont", "bgsound", "link", "meta", "template"}, name))
                body_started_ = true;
        }
        if (!stack_.empty() && stack_.back().name == "colgroup" && !stack_.back().foreign() &&
            name != "col" && name != "template") {
            // A column group takes only columns; anything else ends it.
            pop_through(stack_.size() - 1);
        }
        if (name == "html" || name == "body" || name == "head") return;
        if (in_select() && select_in_table() &&
            contains({"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"}, name)) {
            // In a select inside a table these end the select and go to the table.
            pop_through(find_last("select"));
        } else if (in_select() &&
            (name == "select" || name == "input" || name == "keygen" || name == "textarea")) {
            // These end the open select; a select inside one opens nothing.
            pop_through(find_last("select"));
            if (name == "select") return;
        } else if (in_select() && name != "option" && name != "optgroup" && name != "template") {
            // Inside a select the parser ignores most start tags; counted without a name.
            if (is_void(name)) leaf();
            else push_unnamed();
            return;
        }
        if (name == "template") {
            // Taken by the rules of the head wherever it stands: no formatting element is
            // reopened, and its content is counted by the rougher rules from here on.
            push(name);
            boundaries_.push_back(stack_.size() - 1);
            return;
        }
        if (name == "svg" || name == "math") {
            reconstruct();
            if (self_closing) leaf();
            else push(OpenElement{name, 0, name == "svg" ? Namespace::Svg : Namespace::MathMl, false, false,
                                  unmatchable ? std::string() : original_name(tag_name)});
            return;
        }
        if (contains({"applet", "area", "br", "button", "dd", "dt", "embed", "hr", "iframe", "img",
                      "image", "input", "keygen", "li", "listing", "marquee", "object", "pre",
                      "select", "table", "textarea", "wbr", "xmp", "isindex"},
                     name))
            frameset_ok_ = false;
        if (name == "frameset" && !frameset_ok_) return;  // the parser ignores it in a body with content
        if (name == "isindex") {
            // The parser builds a form in its place: a rule, a label (after reopening the
            // formatting elements) holding an input, a rule; and closes all of it again.
            // While it points at a form it ignores the tag.
            if (form_pointer_ && count(TEMPLATE) == 0) return;
            close_p();
            deepest_ = std::max(deepest_, stack_.size() + waiting_ + 3);
            return;
        }
        if (count(TABLE) + count(TEMPLATE) > 0 &&
            contains({"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}, name)) {
            std::size_t at = nearest_table_part();
            if (at != NONE && stack_[at].name != "template") {
                table_part(name, at);
                return;
            }
            if (at != NONE && at + 1 < stack_.size()) {
                // In a template below other content the parser's mode depends on what
                // came first; counted, but no end tag finds it.
                if (name == "col") leaf();
                else push_unnamed();
                return;
            }
        }
        if (is_void(name)) {
            if (name == "hr") close_p();
            leaf();
            return;
        }
        if (name == "nobr") {
            if (ActiveEntry* entry = last_active(name)) close_formatting(*entry);
        }
        if (name == "a") {
            if (ActiveEntry* entry = last_active(name)) {
                std::uint64_t serial = entry->serial;
                if (!close_current_outside_list(name)) close_formatting(*entry);
                // An a the adoption agency leaves (out of scope behind a table, say)
                // leaves the list and the stack all the same; no end tag finds it, it is
                // not reopened, and in the tree it stays as deep as it was.
                take_out(serial);
            }
        }
        if (is_formatting(name)) {
            reconstruct();
            push_formatting(name, attributes);
            return;
        }
        if (name == "form" && in_table_mode()) {
            // In a table outside its cells the parser puts a form in and closes it at
            // once; only its pointer stays, so a form end tag later finds nothing open and
            // ends nothing. With a template open, or a form pointed at, it ignores the tag.
            if (form_pointer_ || count(TEMPLATE) > 0) return;
            form_pointer_ = true;
            leaf();
            return;
        }
        if (name == "li" || name == "dd" || name == "dt") close_list_item(name);
        // While it points at a form (outside templates) the parser ignores another one.
        if (name == "form") {
            if (form_pointer_ && count(TEMPLATE) == 0) return;
            if (count(TEMPLATE) == 0) form_pointer_ = true;
        }
        if (contains({"rb", "rp", "rt", "rtc"}, name)) {
            // Inside a ruby these end the open elements with implied ends first (an rt or
            // rp keeps an rtc). They reopen no formatting elements.
            if (find_in_scope("ruby", Scope::Default) != NONE)
                generate_implied_end_tags(name == "rt" || name == "rp" ? "rtc" : "");
            push(name);
            return;
        }
        if (name == "button") {
            // A button ends an open button first.
            if (std::size_t at = find_in_scope("button", Scope::Default); at != NONE) pop_through(at);
        }
        if (closes_p(name)) {
            close_p();
            if (is_heading(name) && !stack_.empty() && is_heading(stack_.back().name))
                pop_through(stack_.size() - 1);
            push(name);
            return;
        }
        if (name == "table" && !in_table_mode() && quirks_ != Quirks::Yes) {
            // Outside quirks mode a table ends an open p. Where the doctype leaves the mode
            // open (other names, public or system identifiers), the p stays counted but
            // nameless: no later tag closes it, as in the one mode no table did.
            if (std::size_t at = find_in_scope("p", Scope::Button); at != NONE) {
                if (quirks_ == Quirks::No) pop_through(at);
                else forget_name(at);
            }
        }
        if (name == "table" && in_table_mode()) {
            // Inside a table but outside its cells a table start tag first ends the
            // open table (elements put in front of the table stay above it until then).
            if (std::size_t at = find_in_scope("table", Scope::Table); at != NONE) pop_through(at);
        }
        bool in_table = count(TABLE) + count(TEMPLATE) > 0;
        // Outside a table the parser ignores table parts.
        if (!in_table && contains({"caption", "colgroup", "tbody", "td", "tfoot", "th",
                                   "thead", "tr"},
                                  name))
            return;
        if (name == "option" || name == "optgroup") {
            if (!stack_.empty() && stack_.back().name == "option") pop_through(stack_.size() - 1);
        } else if (in_table && (name == "td" || name == "th")) {
            std::size_t at = find_in_scope_any({"td", "th"}, Scope::Table);
            if (at != NONE) pop_through(at);
            implied_table_parents(true);
        } else if (in_table && name == "tr") {
            if (std::size_t at = find_in_scope("tr", Scope::Table); at != NONE) pop_through(at);
            implied_table_parents(false);
        } else if (in_table && (name == "tbody" || name == "thead" || name == "tfoot")) {
            std::size_t at = find_in_scope_any({"tbody", "thead", "tfoot"}, Scope::Table);
            if (at != NONE) pop_through(at);
        } else if (name != "table") {
            // A table reopens no formatting element: one waiting to be reopened stays
            // outside it, where an end tag in the table still finds it in the list.
            reconstruct();
        }
        push(name);
    }

    // An end tag; `plain` when ">" follows its name at once (no attributes, no "/").
    void end_tag(const std::string& tag_name, bool plain) {
        initial_ = false;
        if (mode_lost_) count_roughly_from_here();
        if (conservative()) {
            conservative_end_tag(tag_name, plain);
            return;
        }
        // Where SVG or MathML content is current, an end tag closes the nearest of its
        // elements of that name, if written without anything after the name ("</math/x>"
        // closes no math); on reaching HTML, the HTML rules take the tag.
        for (std::size_t i = stack_.size(); i-- > 0 && stack_[i].foreign();) {
            if (plain && stack_[i].original == tag_name) {
                pop_through(i);
                return;
            }
        }
        if (contains({"html", "head", "body", "br"}, tag_name)) body_started_ = true;
        if (tag_name == "html" || tag_name == "body") return;
        if (tag_name == "br") {
            // The parser reads "</br>" as "<br>".
            reconstruct();
            leaf();
            return;
        }
        const std::string& name = html_name(tag_name);
        if (in_select()) {
            // Inside a select the parser ignores end tags other than these.
            // A table part's end tag ends the select only when that part is open.
            bool table_part = count(TABLE) > 0 &&
                              contains({"caption", "table", "tbody", "tfoot", "thead", "tr",
                                        "td", "th"},
                                       name) &&
                              find_in_scope(name, Scope::Table) != NONE;
            if (name == "select" || table_part) pop_through(find_last("select"));
            if (name == "select") return;
            if (!table_part && name != "option" && name != "optgroup" && name != "template")
                return;
        }
        if (is_formatting(name)) {
            if (close_current_outside_list(name)) return;
            if (ActiveEntry* entry = last_active(name)) {
                close_formatting(*entry);
                return;
            }
            // Without an entry (behind a marker or none at all) the parser ignores the
            // tag: Gumbo does not go on to the rules of an ordinary end tag here, so an
            // element left open by the list's limit of three stays open.
            return;
        }
        if (name == "frameset") {
            // A frameset may have been ignored; close only one that is current.
            if (!stack_.empty() && stack_.back().name == "frameset") pop_through(stack_.size() - 1);
            return;
        }
        if (name == "form") {
            // The parser ends the elements with implied ends, then takes the form out of
            // the stack wherever it stands; what was opened inside stays open (as deep in
            // the tree as before), and no later end tag finds the form.
            if (count(TEMPLATE) > 0) return;
            // Without the pointer (a form end tag already took it) the tag is ignored.
            bool pointed = form_pointer_;
            form_pointer_ = false;  // even when the form is out of scope and stays open
            std::size_t at = find_in_scope("form", Scope::Default);
            if (!pointed || at == NONE) return;
            generate_implied_end_tags("");
            if (at == stack_.size() - 1) {
                pop_through(at);
                return;
            }
            add_to_count("form", -1);
            stack_[at].name.clear();
            add_to_count("", 1);
            return;
        }
        if (closes_in_scope(name)) {
            Scope scope = name == "p"    ? Scope::Button
                          : name == "li" ? Scope::ListItem
                          // The parser looks for applet, marquee and object in table scope.
                          : contains({"td", "th", "tr", "tbody", "thead", "tfoot", "table", "applet",
                                      "marquee", "object"},
                                     name)
                              ? Scope::Table
                              : Scope::Default;
            std::size_t at = is_heading(name)
                                 ? find_in_scope_any({"h1", "h2", "h3", "h4", "h5", "h6"}, scope)
                                 : find_in_scope(name, scope);
            if (at == NONE) {
                // Without an open p the parser opens and closes an empty one.
                if (name == "p") leaf();
                return;
            }
            if (contains({"tr", "tbody", "thead", "tfoot", "table"}, name)) {
                pop_table_part_through(at);
                return;
            }
            pop_through(at);
            if (is_marker(name)) clear_to_last_marker();
            return;
        }
        close_ordinary(name);
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // Template content. The parser's mode inside a template depends on what came first
    // (rows, cells, column groups, a select, SVG...) and differs from the modes outside,
    // so the model does not follow it here; it counts so that the parser's stack can never
    // be deeper. Every start tag of an element that may hold others opens one level (with
    // the row group and row the parser may add above a cell), nothing is closed
    // implicitly, and an end tag closes only the current element of its name: closing
    // more would take away elements the parser may keep (behind a cell, a table, a
    // formatting element it reopens), while the parser's current element is never one
    // that is missing here. A nameless level (a raw-text element the parser may read
    // otherwise) is therefore never closed before the end of its template, which closes
    // everything opened since the template's start tag.
    void conservative_start_tag(const std::string& name, std::string_view attributes, bool unmatchable) {
        body_started_ = true;
        if (name == "template") {
            // With SVG or MathML open it may be one of theirs, and then a "</template>"
            // may end an outer template instead, or be ignored: from here on no
            // "</template>" closes anything.
            if (count(SVG) + count(MATH) > 0) templates_uncertain_ = true;
            push_as_written(name, unmatchable);
            boundaries_.push_back(stack_.size() - 1);
            return;
        }
        // In SVG and MathML content void names open elements too.
        bool foreign_possible = count(SVG) + count(MATH) > 0;
        if (name == "isindex") {
            // A form holding a label holding an input; in SVG or MathML content an element
            // of theirs that holds what follows.
            if (foreign_possible) push_as_written(name, unmatchable);
            deepest_ = std::max(deepest_, stack_.size() + waiting_ + 3);
            return;
        }
        if (name == "col") {
            // The parser may add a column group above it.
            bool in_group = stack_.back().name == "colgroup";
            if (foreign_possible) push_as_written(name, unmatchable);
            deepest_ = std::max(deepest_, stack_.size() + waiting_ + (in_group ? 1 : 2));
            return;
        }
        if (is_void(name) && !foreign_possible) {
            leaf();
            return;
        }
        if (is_formatting(name)) {
            // The parser lists them as outside: the template's end clears its list of
            // formatting elements only back to the last marker (of a cell, say), and what
            // stays in it is reopened after the template.
            reconstruct();
            push_formatting(name, attributes);
            if (!unmatchable) stack_.back().original = original_name(name);
            return;
        }
        const std::string& top = stack_.back().name;
        if (name == "td" || name == "th") {
            if (top != "tr") {
                if (top != "tbody" && top != "thead" && top != "tfoot") push_implied("tbody");
                push_implied("tr");
            }
        } else if (name == "tr") {
            if (top != "tbody" && top != "thead" && top != "tfoot") push_implied("tbody");
        }
        push_as_written(name, unmatchable);
    }

    // An element of template content, perhaps one of SVG or MathML: with the name an end
    // tag must spell out in their content.
    void push_as_written(const std::string& name, bool unmatchable) {
        push(name);
        if (!unmatchable) stack_.back().original = original_name(name);
    }

    void push_implied(const std::string& name) {
        push(name);
        stack_.back().implied = true;
    }

    void conservative_end_tag(const std::string& tag_name, bool plain) {
        if (tag_name == "template") {
            if (templates_uncertain_) return;
            // Whatever the mode, the parser closes the innermost template with all that is
            // open inside it, and forgets the formatting elements since its marker.
            pop_through(boundaries_.back());
            boundaries_.pop_back();
            clear_to_last_marker();
            return;
        }
        // Names as written: the parser's closing of one unknown element by another's end
        // tag is not followed, nor which namespace an element is in.
        const std::string& name = tag_name;
        if (name == "br" || name == "p") {
            // The parser reads "</br>" as "<br>", and makes an empty p for "</p>" without one.
            if (name == "p" && stack_.back().name == "p") {
                pop_through(stack_.size() - 1);
                return;
            }
            leaf();
            return;
        }
        // Row groups and rows the model added for the parser close with their table.
        std::size_t at = stack_.size() - 1;
        if (contains({"table", "tbody", "thead", "tfoot"}, name))
            while (at > boundaries_.back() && stack_[at].implied) --at;
        // With SVG or MathML open, the current element may be one of theirs, which only an
        // end tag spelling out its name as written closes. (Their content never holds a p
        // or br.)
        bool maybe_foreign = count(SVG) + count(MATH) > 0;
        if (maybe_foreign && (!plain || stack_[at].original != name)) return;
        const std::string& open = stack_[at].name;
        bool match = open == name || (is_heading(name) && is_heading(open));
        if (!match || at <= boundaries_.back()) return;
        // Closed by its own end tag, a formatting element leaves the list too.
        if (stack_[at].serial != 0) erase_active(stack_[at].serial);
        pop_through(at);
    }

    // The names the rules ask about by name, counted apart so that those questions (several
    // for every tag) need no lookup.
    enum Tracked { SVG, MATH, SELECT, FRAMESET, TEMPLATE, TABLE, TRACKED };

    static int tracked_index(std::string_view name) {
        static constexpr std::string_view NAMES[TRACKED] = {"svg", "math", "select", "frameset",
                                                            "template", "table"};
        for (int k = 0; k < TRACKED; ++k)
            if (name == NAMES[k]) return k;
        return TRACKED;
    }

    int count(Tracked name) const { return tracked_[name]; }

    int count(std::string_view name) const {
        auto found = counts_.find(name);
        return found == counts_.end() ? 0 : found->second;
    }

    // An SVG or MathML element named select, frameset or template (never table) changes
    // none of the parser's modes: those are counted for HTML elements only.
    void add_to_count(const std::string& name, int change, bool foreign = false) {
        counts_[name] += change;
        if (int k = tracked_index(name); k < TRACKED && (k == SVG || k == MATH || !foreign)) tracked_[k] += change;
    }

    void note_depth() {
        deepest_ = std::max(deepest_, stack_.size() + waiting_);
    }

    void push(const std::string& name, std::uint64_t serial = 0) { push(OpenElement{name, serial}); }

    void push(OpenElement element) {
        if (element.foreign() && names_a_mode(element.name)) ++foreign_mode_names_;
        if (!element.foreign() && is_marker(element.name))
            active_.push_back(ActiveEntry{std::string(), std::string(), ++last_serial_, true, true});
        add_to_count(element.name, 1, element.foreign());
        stack_.push_back(std::move(element));
        ++elements_;
        note_depth();
    }

    // Whether the parser takes a start tag by the rules of SVG and MathML content: when
    // the current element is one of theirs, and no integration point lets HTML in.
    bool takes_foreign_start_tag(const std::string& name) const {
        if (stack_.empty() || !stack_.back().foreign()) return false;
        const OpenElement& current = stack_.back();
        if (current.text_integration()) return name == "mglyph" || name == "malignmark";
        if (current.html_integration) return false;
        if (current.space == Namespace::MathMl && current.name == "annotation-xml") return name != "svg";
        return true;
    }

    // SVG foreignObject, desc and title, and a MathML annotation-xml whose encoding is
    // HTML, hold HTML.
    static bool is_html_integration(const OpenElement& element, std::string_view attributes) {
        if (element.space == Namespace::Svg)
            return element.name == "foreignobject" || element.name == "desc" || element.name == "title";
        if (element.name != "annotation-xml") return false;
        std::optional<std::string_view> encoding = attribute_value(attributes, "encoding");
        return encoding && (value_reads(*encoding, "text/html") || value_reads(*encoding, "application/xhtml+xml"));
    }

    ActiveEntry* find_active(std::uint64_t serial) {
        for (auto entry = active_.rbegin(); entry != active_.rend(); ++entry)
            if (entry->serial == serial) return &*entry;
        return nullptr;
    }

    // The newest entry of that name, unless a marker (a cell, a caption, an object, ...)
    // made since hides it.
    ActiveEntry* last_active(std::string_view name) {
        for (auto entry = active_.rbegin(); entry != active_.rend(); ++entry) {
            if (entry->marker) return nullptr;
            if (entry->name == name) return &*entry;
        }
        return nullptr;
    }

    void erase_active(std::uint64_t serial) {
        auto found = std::find_if(active_.begin(), active_.end(),
                                  [&](const ActiveEntry& entry) { return entry.serial == serial; });
        if (found == active_.end()) return;
        if (!found->open) --waiting_;
        active_.erase(found);
    }

    // Takes the top element off; an active formatting element waits to be reopened.
    void pop() {
        OpenElement top = std::move(stack_.back());
        stack_.pop_back();
        add_to_count(top.name, -1, top.foreign());
        if (top.foreign() && names_a_mode(top.name)) --foreign_mode_names_;
        // Closing one of these, the parser chooses its mode anew by the names on its
        // stack, and takes SVG and MathML elements for HTML ones there: an SVG tr makes it
        // read on as in a table row, whatever is really open.
        if (!top.foreign() && foreign_mode_names_ > 0 && contains({"table", "select", "template"}, top.name))
            mode_lost_ = true;
        if (top.serial != 0) {
            if (ActiveEntry* entry = find_active(top.serial)) {
                entry->open = false;
                ++waiting_;
            }
        }
    }

    // After the end of a marker element (its end tag, or a cell or caption closed): the
    // list loses everything up to the last marker, once per end, even when the marker is
    // that of another element closed on the way.
    void clear_to_last_marker() {
        while (!active_.empty()) {
            ActiveEntry last = active_.back();
            erase_active(last.serial);
            if (last.marker) return;
        }
    }

    // Pops through `index` after the end tag of a table part: a cell or caption closed on
    // the way clears the list as its own end would.
    void pop_table_part_through(std::size_t index) {
        bool cell = false;
        for (std::size_t i = index; i < stack_.size(); ++i)
            cell = cell || (!stack_[i].foreign() && contains({"td", "th", "caption"}, stack_[i].name));
        pop_through(index);
        if (cell) clear_to_last_marker();
    }

    void pop_through(std::size_t index) {
        while (stack_.size() > index) pop();
    }

    // Names by which the parser chooses its mode when it resets it.
    static bool names_a_mode(std::string_view name) {
        return contains({"select", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup",
                         "table", "template", "head", "body", "frameset", "html"},
                        name);
    }

    // Once the parser's mode cannot be known, the rest of the page is counted by the rules
    // of template content, and nothing open now is ever closed (not even by a template's
    // end tag): the count can only come out deeper than the parser's tree.
    void count_roughly_from_here() {
        if (counting_roughly_) return;
        counting_roughly_ = true;
        templates_uncertain_ = true;
        if (stack_.empty()) push_unnamed();
        boundaries_.push_back(stack_.size() - 1);
    }

    void close_p() {
        if (std::size_t at = find_in_scope("p", Scope::Button); at != NONE) pop_through(at);
    }

    // Closes the current element while it is one whose end tag may be left out, except
    // `kept`.
    void generate_implied_end_tags(std::string_view kept) {
        while (!stack_.empty() && !stack_.back().foreign() && stack_.back().name != kept &&
               contains({"dd", "dt", "li", "option", "optgroup", "p", "rb", "rp", "rt", "rtc"},
                        stack_.back().name))
            pop_through(stack_.size() - 1);
    }

    // The innermost open table part (table, row group, row, cell, caption) or template.
    std::size_t nearest_table_part() const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].foreign()) continue;
            if (contains({"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "template"},
                         stack_[i].name))
                return i;
        }
        return NONE;
    }

    // A table part's start tag inside a table, the innermost part being at `at`. An open
    // cell or caption ends first; so does everything above the part (elements put in
    // front of the table); then the part goes where it belongs, with the row group and
    // row the parser adds when they are missing.
    void table_part(const std::string& name, std::size_t at) {
        if (contains({"td", "th", "caption"}, stack_[at].name)) {
            pop_through(at);
            clear_to_last_marker();
            at = nearest_table_part();
            if (at == NONE || stack_[at].name == "template") {
                push(name);
                return;
            }
        }
        pop_through(at + 1);
        if (name == "td" || name == "th") {
            implied_table_parents(true);
            push(name);
            return;
        }
        if (name == "tr") {
            if (stack_.back().name == "tr") pop_through(stack_.size() - 1);
            implied_table_parents(false);
            push(name);
            return;
        }
        // A caption, column group or row group belongs to the table (or template) itself.
        while (!stack_.empty() && stack_.back().name != "table" && stack_.back().name != "template")
            pop_through(stack_.size() - 1);
        if (name == "col") {
            push("colgroup");
            leaf();
            return;
        }
        push(name);
    }

    // Whether the parser reads tags in one of its table modes (table, row group, row),
    // not in a cell or caption: the nearest table part decides.
    bool in_table_mode() const {
        if (count(TABLE) == 0) return false;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const OpenElement& element = stack_[i];
            if (element.foreign()) continue;
            if (contains({"table", "tbody", "thead", "tfoot", "tr"}, element.name)) return true;
            if (contains({"td", "th", "caption", "template", "html"}, element.name)) return false;
        }
        return false;
    }

    // Whether the nearest select is open without a template inside it. A MathML or SVG
    // element named select leaves the parser's mode as it is.
    bool in_select() const {
        if (count(SELECT) == 0) return false;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].foreign()) continue;
            if (stack_[i].name == "template") return false;
            if (stack_[i].name == "select") return true;
        }
        return false;
    }

    // Whether the parser reads the nearest select's content by its rules for a select in
    // a table: a table, not a template, is open below the select.
    bool select_in_table() const {
        if (count(TABLE) == 0) return false;
        for (std::size_t i = find_last("select"); i-- > 0;) {
            if (stack_[i].foreign()) continue;
            if (stack_[i].name == "template") return false;
            if (stack_[i].name == "table") return true;
        }
        return false;
    }

    // The innermost HTML element of that name.
    std::size_t find_last(const std::string& name) const {
        for (std::size_t i = stack_.size(); i-- > 0;)
            if (stack_[i].name == name && !stack_[i].foreign()) return i;
        return stack_.size();
    }

    std::size_t find_in_scope(const std::string& name, Scope scope) const {
        if (count(name) == 0) return NONE;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name == name && !stack_[i].foreign()) return i;
            if (is_boundary(scope, stack_[i])) return NONE;
        }
        return NONE;
    }

    std::size_t find_in_scope_any(std::initializer_list<std::string_view> names,
                                  Scope scope) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (contains(names, stack_[i].name) && !stack_[i].foreign()) return i;
            if (is_boundary(scope, stack_[i])) return NONE;
        }
        return NONE;
    }

    // An end tag for an element that is neither special nor formatting: it closes the
    // nearest open element of that name unless a special element comes first.
    void close_ordinary(const std::string& name) {
        if (count(name) == 0) return;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name == name && !stack_[i].foreign()) {
                pop_through(i);
                return;
            }
            if (is_special(stack_[i])) return;
        }
    }

    // The end of a formatting element (its end tag, or a new a or nobr). With nothing
    // special open inside it, it closes with everything inside. Otherwise the parser
    // (its adoption agency) works through the special elements inside, each in turn:
    // the elements between are taken out of the stack (they stay in the tree, as deep
    // as before, so here they stay as nameless places), copies of the formatting element
    // wrap each special one's content, and the last copy closes with everything above
    // the last special element. It gives up after eight rounds; then this model keeps
    // everything open and is no longer sure which content is current.
    void close_formatting(ActiveEntry& entry) {
        std::uint64_t serial = entry.serial;
        if (!entry.open) {
            erase_active(serial);
            return;
        }
        std::size_t at = NONE;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].serial == serial) {
                at = i;
                break;
            }
            // Out of scope behind a boundary, the end tag is ignored.
            if (is_boundary(Scope::Default, stack_[i])) return;
        }
        if (at == NONE) return;
        std::vector<std::size_t> specials;
        for (std::size_t i = at + 1; i < stack_.size(); ++i)
            if (is_special(stack_[i])) specials.push_back(i);
        if (specials.size() >= 8) {
            if (count(SVG) + count(MATH) > 0) current_uncertain_ = true;
            return;
        }
        erase_active(serial);  // before popping: the element itself is not reopened
        if (specials.empty()) {
            pop_through(at);
            return;
        }
        pop_through(specials.back() + 1);
        // Each round walks down from its special element; a listed element it reaches after
        // more than three steps leaves the list (and the stack) as well. Nameless places
        // may be missing from the parser's stack, so they count no step here.
        std::size_t steps = 0;
        for (std::size_t i = specials.back(); i-- > at;) {
            OpenElement& element = stack_[i];
            if (is_special(element)) {
                steps = 0;
                continue;
            }
            if (!element.name.empty()) ++steps;
            if (element.serial != 0 && find_active(element.serial)) {
                if (steps <= 3) continue;
                erase_active(element.serial);
            }
            add_to_count(element.name, -1, element.foreign());
            element = OpenElement{};
            add_to_count(element.name, 1);
        }
    }

    // The first step of the adoption agency: a current element of that name no longer in
    // the list (the earliest of four equal ones leaves it) is closed alone, whatever entry
    // waits further down.
    bool close_current_outside_list(const std::string& name) {
        if (stack_.empty() || current_uncertain_) return false;
        const OpenElement& top = stack_.back();
        if (top.foreign() || top.name != name || (top.serial != 0 && find_active(top.serial)))
            return false;
        pop_through(stack_.size() - 1);
        return true;
    }

    // Element `at` of the stack stays where it is, nameless: counted, but no end tag or
    // rule finds it by name any more.
    void forget_name(std::size_t at) {
        add_to_count(stack_[at].name, -1, stack_[at].foreign());
        stack_[at] = OpenElement{};
        add_to_count(stack_[at].name, 1);
    }

    // Takes an active entry out of the list and its element out of the stack, where it
    // stays as a nameless place (the depth of what is open inside does not change).
    void take_out(std::uint64_t serial) {
        ActiveEntry* entry = find_active(serial);
        if (!entry) return;
        bool open = entry->open;
        erase_active(serial);
        if (!open) return;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].serial != serial) continue;
            forget_name(i);
            return;
        }
    }

    void close_list_item(const std::string& name) {
        bool definition = name != "li";
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const std::string& open = stack_[i].name;
            if (!stack_[i].foreign() && (definition ? (open == "dd" || open == "dt") : open == "li")) {
                pop_through(i);
                return;
            }
            if (is_special(stack_[i]) && open != "address" && open != "div" && open != "p") return;
        }
    }

    // The parser puts a cell into a row and a row into a row group when they are
    // missing; counted here whenever the element above is not already the right one.
    void implied_table_parents(bool cell) {
        const std::string top = stack_.empty() ? std::string() : stack_.back().name;
        // Right inside a template the parser takes rows and cells as they come.
        if (top == "template") return;
        if (cell) {
            if (top == "tr") return;
            if (top != "tbody" && top != "thead" && top != "tfoot") push("tbody");
            push("tr");
        } else if (top != "tbody" && top != "thead" && top != "tfoot") {
            push("tbody");
        }
    }

    // Reopens the formatting elements that wait, in their order.
    void reconstruct() {
        if (waiting_ == 0) return;
        std::size_t first = active_.size();
        while (first > 0 && !active_[first - 1].marker) --first;
        // Pushing copies: a reopened element is no marker, so the list stays as it is.
        for (std::size_t k = first; k < active_.size(); ++k) {
            ActiveEntry& entry = active_[k];
            if (entry.open) continue;
            entry.open = true;
            --waiting_;
            push(entry.name, entry.serial);
        }
    }

    void push_formatting(const std::string& name, std::string_view attributes) {
        // At most three equal entries since the last marker stay active; the earliest goes.
        auto since_marker = active_.end();
        while (since_marker != active_.begin() && !std::prev(since_marker)->marker) --since_marker;
        auto equal = [&](const ActiveEntry& e) { return e.name == name && e.attributes == attributes; };
        if (std::count_if(since_marker, active_.end(), equal) >= 3)
            erase_active(std::find_if(since_marker, active_.end(), equal)->serial);
        std::uint64_t serial = ++last_serial_;
        active_.push_back(ActiveEntry{name, std::string(attributes), serial, true});
        push(name, serial);
    }

    std::size_t limit_;
    std::size_t element_limit_;
    std::size_t elements_ = 0;  // pushed so far: the elements the parser makes, reopened ones included
    std::vector<OpenElement> stack_;
    std::vector<ActiveEntry> active_;
    // Open elements by name; looked up by views of names, without building strings.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> counts_;
    std::array<int, TRACKED> tracked_{};  // the same counts for the tracked names
    std::size_t waiting_ = 0;  // active entries that are not open
    std::vector<std::size_t> boundaries_;  // where the open templates stand in the stack
    bool current_uncertain_ = false;  // SVG or MathML open, perhaps current, perhaps not
    bool templates_uncertain_ = false;  // a template in template content may be SVG or MathML
    int foreign_mode_names_ = 0;  // open SVG and MathML elements that name a mode (an SVG tr)
    bool mode_lost_ = false;  // the parser chose its mode by such an element's name
    bool counting_roughly_ = false;  // from here on, by the rules of template content
    bool form_pointer_ = false;  // the parser's pointer to the open form is set
    bool body_started_ = false;  // before, the parser puts some elements into the head
    bool frameset_ok_ = true;  // no content yet that keeps the parser from taking a frameset
    bool initial_ = true;  // no token yet but comments and white space: a doctype counts
    Quirks quirks_ = Quirks::Yes;  // without a doctype the parser is in quirks mode
    std::uint64_t last_serial_ = 0;
    std::size_t deepest_ = 0;
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` reads `lower` (lower case ASCII) in any case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[k]) return false;
    }
    return true;
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (lower(text[at + k]) != prefix[k]) return false;
    return true;
}

// Position after the next ">" from `at`, or the end.
std::size_t after_gt(std::string_view text, std::size_t at) {
    std::size_t gt = text.find('>', at);
    return gt == std::string_view::npos ? text.size() : gt + 1;
}

// After "<!--": the position after the comment's end (abrupt ends "<!-->" and "<!--->"
// included), or the end of the text.
std::size_t after_comment(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '>') return at + 1;
    if (text.substr(at, 2) == "->") return at + 2;
    while (true) {
        std::size_t dashes = text.find("--", at);
        if (dashes == std::string_view::npos) return text.size();
        std::size_t k = dashes + 2;
        while (k < text.size() && text[k] == '-') ++k;
        if (k < text.size() && text[k] == '>') return k + 1;
        if (text.substr(k, 2) == "!>") return k + 2;
        at = k;
    }
}

struct Tag {
    std::string name;
    std::string_view attributes;
    std::size_t attribute_count = 0;  // as the tokenizer splits them, duplicates included
    bool self_closing = false;  // "/>" ends it
    std::size_t end = 0;  // position after ">"
    bool complete = false;  // false when the text ended inside the tag
};

// Reads a tag whose name starts at `at`.
Tag read_tag(std::string_view text, std::size_t at) {
    Tag tag;
    std::size_t i = at;
    while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>')
        tag.name += lower(text[i++]);
    std::size_t attributes_start = i;
    while (i < text.size()) {
        char c = text[i];
        if (is_space(c) || c == '/') {
            tag.self_closing = c == '/' && i + 1 < text.size() && text[i + 1] == '>';
            ++i;
            continue;
        }
        if (c == '>') {
            tag.attributes = text.substr(attributes_start, i - attributes_start);
            tag.end = i + 1;
            tag.complete = true;
            return tag;
        }
        // An attribute name: its first character may be anything (even "=").
        ++tag.attribute_count;
        ++i;
        while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>' &&
               text[i] != '=')
            ++i;
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) break;
        if (text[i] == '"' || text[i] == '\'') {
            std::size_t close = text.find(text[i], i + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
        } else {
            while (i < text.size() && !is_space(text[i]) && text[i] != '>') ++i;
        }
    }
    return tag;
}

// Whether `text` holds at `at` the tag name `name` followed by a delimiter.
bool tag_name_at(std::string_view text, std::size_t at, std::string_view name) {
    std::size_t after = at + name.size();
    return starts_with_ignoring_case(text, at, name) &&
           (after >= text.size() || is_space(text[after]) || text[after] == '/' ||
            text[after] == '>');
}

// Position of the end tag that closes a script, following the tokenizer's escaped
// states: inside "<!--", a "<script" hides the next "</script" from ending it.
std::size_t script_end(std::string_view text, std::size_t at) {
    enum { DATA, ESCAPED, DOUBLE_ESCAPED } state = DATA;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text.compare(i, 3, "-->") == 0 && state != DATA) {
            state = DATA;
            i += 2;
        } else if (text[i] != '<') {
            continue;
        } else if (state == DATA && text.compare(i, 4, "<!--") == 0) {
            state = ESCAPED;
            i += 3;  // "<!--->" ends the escape at once: the dashes are shared
            if (i + 2 < text.size() && text.compare(i - 1, 3, "-->") == 0) state = DATA;
        } else if (text.compare(i, 2, "</") == 0 && tag_name_at(text, i + 2, "script")) {
            if (state != DOUBLE_ESCAPED) return i;
            state = ESCAPED;
        } else if (state == ESCAPED && tag_name_at(text, i + 1, "script")) {
            state = DOUBLE_ESCAPED;
        }
    }
    return text.size();
}

// Position of the end tag that closes raw text of element `name`, or the end.
std::size_t raw_text_end(std::string_view text, std::size_t at, const std::string& name) {
    if (name == "script") return script_end(text, at);
    while (true) {
        std::size_t lt = text.find("</", at);
        if (lt == std::string_view::npos) return text.size();
        std::size_t after = lt + 2 + name.size();
        if (starts_with_ignoring_case(text, lt + 2, name) &&
            (after >= text.size() || is_space(text[after]) || text[after] == '/' ||
             text[after] == '>'))
            return lt;
        at = lt + 2;
    }
}

// Whether an end tag's name "template" (in any case) starts at `at`.
bool is_template_end(std::string_view text, std::size_t at) {
    if (!starts_with_ignoring_case(text, at, "template")) return false;
    std::size_t after = at + 8;
    return after >= text.size() || is_space(text[after]) || text[after] == '/' || text[after] == '>';
}

}  // namespace

namespace {

// The scan of html_shape; it stops once the nesting exceeds `limit`, the elements
// `element_limit` or the attribute pairs `attribute_limit`.
HtmlShape scan(std::string_view text, std::size_t limit, std::size_t element_limit,
               std::size_t attribute_limit) {
    NestingModel model(limit, element_limit);
    std::size_t attribute_pairs = 0;
    auto count_attributes = [&](const Tag& tag) {
        std::size_t n = tag.attribute_count;
        attribute_pairs += n * (n - 1) / 2;
    };
    // Text from `from` that the parser may read in two ways (a raw-text element it may or
    // may not take as one, CDATA or a bogus comment), the first reading ending at `end`.
    // The other reading may be inside a comment there, and what it takes for a comment
    // the first reading may take for tags: the stretch lasts until every comment started
    // in it has ended. Every "<" and letter in it opens a nameless element (which no end
    // tag closes), its end tags are ignored. Returns the position after it.
    auto uncertain_stretch = [&](std::size_t from, std::size_t end) {
        for (std::size_t k = from; k < end && !model.over_limit(); ++k) {
            if (text[k] != '<' || k + 1 >= text.size()) continue;
            if (is_ascii_alpha(text[k + 1])) {
                model.push_unnamed();
            } else if (text[k + 1] == '/' && is_template_end(text, k + 2)) {
                model.template_end_uncertain();
            } else if (text.compare(k + 1, 3, "!--") == 0) {
                end = std::max(end, after_comment(text, k + 4));
            } else if (text.compare(k + 1, 8, "![CDATA[") == 0) {
                std::size_t close = text.find("]]>", k + 9);
                end = std::max(end, close == std::string_view::npos ? text.size() : close + 3);
            }
        }
        return end;
    };
    std::size_t i = 0;
    // Right after "</>", which the tokenizer drops without a token: the parser counts it
    // into the text of the next token.
    bool after_dropped = false;
    while (i < text.size() && !model.over_limit() && attribute_pairs <= attribute_limit) {
        std::size_t lt = text.find('<', i);
        bool follows_dropped = after_dropped && lt == i;
        after_dropped = false;
        auto has_content = [&](std::size_t end) {
            for (std::size_t k = i; k < end; ++k)
                if (!is_space(text[k])) return true;
            return false;
        };
        if (lt == std::string_view::npos) {
            model.text(has_content(text.size()));
            break;
        }
        if (lt > i) model.text(has_content(lt));
        i = lt + 1;
        if (i >= text.size()) break;
        char c = text[i];
        if (c == '!') {
            if (text.substr(i + 1, 2) == "--") {
                i = after_comment(text, i + 3);
            } else if (text.substr(i + 1, 7) == "[CDATA[" && model.in_foreign_content()) {
                // In SVG and MathML a CDATA section is text up to "]]>".
                std::size_t end = text.find("]]>", i + 8);
                i = end == std::string_view::npos ? text.size() : end + 3;
                model.text();
            } else if (text.substr(i + 1, 7) == "[CDATA[" && model.conservative() &&
                       model.foreign_open()) {
                // In template content SVG may or may not be current: a CDATA section up
                // to "]]>" or a bogus comment up to ">". (With neither SVG nor MathML open
                // it is a bogus comment, below.)
                std::size_t close = text.find("]]>", i + 8);
                i = uncertain_stretch(i + 8, close == std::string_view::npos ? text.size() : close + 3);
            } else if (equals_ignoring_case(text.substr(i + 1, 7), "doctype") && !model.in_foreign_content()) {
                // A doctype ends at the first ">", quoted identifiers or not.
                std::size_t end = after_gt(text, i + 1);
                std::string_view inside = text.substr(i + 8, end - 1 - (i + 8));
                auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r'; };
                while (!inside.empty() && blank(inside.front())) inside.remove_prefix(1);
                while (!inside.empty() && blank(inside.back())) inside.remove_suffix(1);
                std::string_view name = inside.substr(0, std::min(inside.size(), static_cast<std::size_t>(
                    std::find_if(inside.begin(), inside.end(), blank) - inside.begin())));
                bool ended = end <= text.size() && text[end - 1] == '>';
                model.doctype(!ended                                ? Quirks::Maybe
                              : name.empty() || !equals_ignoring_case(name, "html") ? Quirks::Yes
                              : name.size() == inside.size()        ? Quirks::No
                                                                    : Quirks::Maybe);
                i = end;
            } else {
                i = after_gt(text, i + 1);
            }
        } else if (c == '?') {
            i = after_gt(text, i);
        } else if (c == '/') {
            ++i;
            if (i >= text.size()) break;
            if (!is_ascii_alpha(text[i])) {
                after_dropped = text[i] == '>';
                i = after_gt(text, i);
                continue;
            }
            Tag tag = read_tag(text, i);
            count_attributes(tag);
            if (!tag.complete) break;
            model.end_tag(tag.name, tag.end == i + tag.name.size() + 1 && !follows_dropped);
            i = tag.end;
        } else if (is_ascii_alpha(c)) {
            Tag tag = read_tag(text, i);
            count_attributes(tag);
            if (!tag.complete) break;
            i = tag.end;
            // In SVG and MathML content these names open ordinary elements.
            bool raw = (is_raw_text(tag.name) || tag.name == "plaintext") &&
                       (model.current_uncertain() || !model.foreign_start_tag(tag.name));
            if (raw && model.certainly_ignored_raw_text(tag.name)) {
                // Ignored by the parser (counted like any ignored tag in a select); what
                // follows is markup, which may end the select.
                model.start_tag(tag.name, tag.attributes, tag.self_closing, follows_dropped);
                continue;
            }
            if (raw && !model.certainly_raw_text(tag.name)) {
                model.push_unnamed();
                std::size_t end = raw_text_end(text, i, tag.name);
                if (end < text.size()) {
                    Tag end_tag = read_tag(text, end + 2);
                    count_attributes(end_tag);
                    end = end_tag.complete ? end_tag.end : text.size();
                }
                i = uncertain_stretch(i, end);
                continue;
            }
            if (raw && tag.name == "plaintext") {
                model.start_tag(tag.name, tag.attributes, tag.self_closing);
                break;
            }
            if (raw) {
                model.raw_text_element(tag.name);
                // Its end tag ends the raw text and nothing else (an SVG title of the
                // same name stays open).
                std::size_t end = raw_text_end(text, i, tag.name);
                if (end >= text.size()) break;
                Tag end_tag = read_tag(text, end + 2);
                count_attributes(end_tag);
                if (!end_tag.complete) break;
                i = end_tag.end;
                continue;
            }
            model.start_tag(tag.name, tag.attributes, tag.self_closing, follows_dropped);
        } else {
            model.text();  // a "<" that starts no tag is text
        }
    }
    return HtmlShape{model.deepest(), attribute_pairs, model.elements()};
}

}  // namespace

HtmlShape html_shape(std::string_view text, std::size_t limit) {
    return scan(text, limit, html_element_limit(text.size()), attribute_pair_limit(text.size()));
}

std::size_t html_nesting_bound(std::string_view text, std::size_t limit) {
    constexpr std::size_t NONE = SIZE_MAX;
    return scan(text, limit, NONE, NONE).nesting;
}

}  // namespace orvek
