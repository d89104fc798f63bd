// The quick reader of plain word-processor XML; see the header for what it hands over.
#include "formats/word_quick_xml.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/unicode.h"

namespace orvek::word_xml {
namespace {

// The namespace that `lookup` returns for the "xml" prefix; `declare_namespaces` hands over any
// declaration that takes it as its value.
constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
// The namespace of "xmlns" itself, which a declaration may not take as its value either.
constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

// Beyond these the part goes to Expat, whose tables bear them; a word processor's part
// stays far below.
constexpr std::size_t MAX_DEPTH = 256;
// `start_tag` hands the part over when another attribute begins after this many.
constexpr std::size_t MAX_ATTRIBUTES = 256;
// `declare_namespaces` checks this before each push, so the limit counts the declarations of all
// open elements together.
constexpr std::size_t MAX_BINDINGS = 64;      // namespace declarations in scope
// `feed` hands over as soon as `carry_` is longer than this after a scan, so one token above 64
// KiB ends the quick reading.
constexpr std::size_t MAX_CARRY = 64 * 1024;  // bytes of one unfinished token
// A carried token grows by at least this much at a time, so that a token with many '>'
// in an attribute value is not read again for each of them.
constexpr std::size_t CARRY_STEP = 4096;

// Bytes that end a stretch of plain character data: markup, references, the start of
// "]]>", carriage returns and controls (which Expat refuses or changes), and 0xEF, the
// first byte of U+FFFE and U+FFFF.
constexpr std::array<bool, 256> TEXT_STOPS = [] {
    // Value-initialised, so every byte not set below is plain text, including every byte of 0x80
    // and above except 0xEF.
    std::array<bool, 256> stops{};
    // Tab and line feed pass; every other control, carriage return included, ends the run.
    for (int c = 0; c < 0x20; ++c) stops[c] = c != '\t' && c != '\n';
    stops['<'] = stops['&'] = stops[']'] = stops[0xEF] = true;
    return stops;
}();

// The same for attribute values, where tabs and line feeds become spaces.
constexpr std::array<bool, 256> VALUE_STOPS = [] {
    std::array<bool, 256> stops{};
    // Unlike `TEXT_STOPS`, tab and line feed stop here too, so that `attribute_value` can turn
    // them into spaces.
    for (int c = 0; c < 0x20; ++c) stops[c] = true;
    // Both quotes stop; `attribute_value` then decides whether one closes the value or is kept in
    // it.
    stops['<'] = stops['&'] = stops['"'] = stops['\''] = stops[0xEF] = true;
    return stops;
}();

// Carriage return is left out: a part holding one is handed over by `text` or `attribute_value`
// before it would count as space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Name bytes: 1 may start a name, 2 may continue one.
constexpr std::array<unsigned char, 256> NAME_BYTES = [] {
    std::array<unsigned char, 256> bytes{};
    // Letters and '_' get both bits; digits, '-' and '.' get only the continue bit. ':' and every
    // byte of 0x80 and above get none, so `qualified_name` handles the colon itself and stops at
    // any byte beyond ASCII.
    for (int c = 'a'; c <= 'z'; ++c) bytes[c] = bytes[c - 'a' + 'A'] = 3;
    bytes['_'] = 3;
    for (int c = '0'; c <= '9'; ++c) bytes[c] = 2;
    bytes['-'] = bytes['.'] = 2;
    return bytes;
}();

bool is_name_start(char c) { return NAME_BYTES[static_cast<unsigned char>(c)] & 1; }
bool is_name_char(char c) { return NAME_BYTES[static_cast<unsigned char>(c)] & 2; }

// Equality of short strings (prefixes, names) without a call.
bool same(std::string_view a, std::string_view b) {
    // A different length decides at once; otherwise the strings are compared byte by byte.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

using Step = QuickXml::Step;
// Short names for the three outcomes, used by the free helpers that are not members.
constexpr Step DONE = Step::Done;
constexpr Step INCOMPLETE = Step::Incomplete;
constexpr Step HAND_OVER = Step::HandOver;

// A name of ASCII letters, digits, '_', '-' and '.', with at most one colon between two
// non-empty parts, read into `name`. `colon` gets the colon's offset or npos.

Step qualified_name(const char*& p, const char* end, std::string_view& name, std::size_t& colon) {
    const char* begin = p;
    colon = std::string_view::npos;
    // A name that runs into `end` is INCOMPLETE even when it looks whole, because the next piece
    // might continue it. For example, "w:p>" gives "w:p" with colon 1 and leaves `p` at '>'.
    if (p == end) return INCOMPLETE;
    if (!is_name_start(*p)) return HAND_OVER;
    for (;;) {
        ++p;
        while (p < end && is_name_char(*p)) ++p;
        if (p == end) return INCOMPLETE;
        if (*p != ':') {
            name = std::string_view(begin, static_cast<std::size_t>(p - begin));
            return DONE;
        }
        // A second colon, as in "a:b:c", hands over.
        if (colon != std::string_view::npos) return HAND_OVER;
        colon = static_cast<std::size_t>(p - begin);
        ++p;
        if (p == end) return INCOMPLETE;
        // The part after the colon must also begin like a name, so "a:>" and "a:1" hand over.
        if (!is_name_start(*p)) return HAND_OVER;
    }
}

void skip_space(const char*& p, const char* end) {
    while (p < end && is_space(*p)) ++p;
}

// U+FFFE and U+FFFF, which XML does not allow; `p` points at 0xEF with two bytes after it.
bool is_excluded_noncharacter(const char* p) {
    // Callers check that two bytes follow 0xEF before calling. U+FFFE is EF BF BE and U+FFFF is EF
    // BF BF.
    return static_cast<unsigned char>(p[1]) == 0xBF &&
           (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF);
}

// A character XML allows, as a reference may name it.
bool is_xml_char(std::uint32_t c) {
    // This refuses controls other than tab, line feed and carriage return, the surrogates
    // D800–DFFF, FFFE and FFFF, and anything above 10FFFF.
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    if (c < 0xD800) return true;
    if (c < 0xE000) return false;
    if (c < 0xFFFE) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

}  // namespace

bool QuickXml::feed(const char* data, std::size_t size) {
    // Once the part is handed over, nothing more is read; the caller starts again with Expat.
    if (handed_over_) return false;
    const char* p = data;
    const char* end = data + size;
    // A token begun in an earlier piece is completed first: bytes up to the next '>'
    // are added, since every token ends at or before one, until it can be read.
    while (!carry_.empty() && p < end) {
        const void* close = std::memchr(p, '>', static_cast<std::size_t>(end - p));
        const char* upto = close ? static_cast<const char*>(close) + 1 : end;
        // A short step is stretched to 4096 bytes or to the end of the piece, whichever comes
        // first. For example, when '>' lies 4 bytes into a 10000-byte piece, 4096 bytes are
        // appended.
        if (upto - p < static_cast<std::ptrdiff_t>(CARRY_STEP)) {
            upto = end - p < static_cast<std::ptrdiff_t>(CARRY_STEP) ? end : p + CARRY_STEP;
        }
        carry_.append(p, upto);
        p = upto;
        // Everything before the returned `stop` has been reported; the token at `stop` still needs
        // more bytes.
        const char* stop = scan(carry_.data(), carry_.data() + carry_.size(), /*last=*/false);
        if (handed_over_) return false;
        // When `carry_` empties here, the loop ends and the rest of the piece is scanned in place
        // below.
        carry_.erase(0, static_cast<std::size_t>(stop - carry_.data()));
        if (carry_.size() > MAX_CARRY) handed_over_ = true;
    }
    if (p < end) {
        const char* stop = scan(p, end, /*last=*/false);
        if (handed_over_) return false;
        // The unread tail is copied, because the bytes of `data` are not kept once `feed` returns.
        carry_.assign(stop, end);
        if (carry_.size() > MAX_CARRY) handed_over_ = true;
    }
    return !handed_over_;
}

bool QuickXml::finish() {
    if (handed_over_) return false;
    if (!carry_.empty()) {
        // With `last` set, a token that is still unfinished is handed over instead of waiting, so
        // `handed_over_` rather than the return value tells the outcome.
        scan(carry_.data(), carry_.data() + carry_.size(), /*last=*/true);
        carry_.clear();
    }
    // An empty part, or one that ends before its root element closes, is incomplete, so Expat must
    // read it to give its error.
    if (stage_ != Stage::Epilog) handed_over_ = true;
    return !handed_over_;
}

const char* QuickXml::scan(const char* p, const char* end, bool last) {
    while (p < end) {
        // An incomplete or refused token is carried or reread from here, not from wherever its
        // reader stopped.
        const char* token = p;
        Step step = DONE;
        switch (stage_) {
            case Stage::Start:
                // An XML declaration may only stand at the very start.
                if (end - p < 6 && !last) return p;
                // "<?xml-stylesheet" fails the space test and moves to the prolog; `start_tag`
                // then hands it over, since '?' cannot start a name.
                if (end - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && is_space(p[5])) {
                    step = declaration(p, end);
                    if (step == DONE) stage_ = Stage::Prolog;
                } else {
                    // The stage changes without consuming any bytes, so the next turn reads the
                    // same bytes as prolog.
                    stage_ = Stage::Prolog;
                }
                break;
            case Stage::Prolog:
            case Stage::Epilog:
                skip_space(p, end);
                if (p == end) return p;
                // Outside the root only white space is read quickly; a comment or a
                // processing instruction there goes to Expat too.
                if (*p != '<' || stage_ == Stage::Epilog) {
                    handed_over_ = true;
                    return p;
                }
                // Content needs the second byte to tell an end tag from a start tag.
                if (end - p < 2) {
                    step = INCOMPLETE;
                    break;
                }
                step = start_tag(p, end);
                break;
            case Stage::Content:
                if (*p != '<') {
                    step = text(p, end, last);
                } else if (end - p < 2) {
                    step = INCOMPLETE;
                } else if (p[1] == '/') {
                    step = end_tag(p, end);
                } else {
                    step = start_tag(p, end);
                }
                break;
        }
        // Mid-input, an incomplete token is carried. With `last` it is handed over like any error,
        // because no more bytes will finish it.
        if (step == INCOMPLETE && !last) return token;
        if (step != DONE) {
            handed_over_ = true;
            return token;
        }
    }
    return p;
}

QuickXml::Step QuickXml::declaration(const char*& p, const char* end) {
    const char* close = nullptr;
    // This finds the first "?>"; the pseudo-attributes must lie before it.
    for (const char* q = p; q + 1 < end; ++q) {
        if (q[0] == '?' && q[1] == '>') {
            close = q;
            break;
        }
    }
    // Without "?>", a declaration longer than 256 bytes is handed over instead of being carried
    // further.
    if (!close) return end - p > 256 ? HAND_OVER : INCOMPLETE;
    // version, then optionally encoding, then optionally standalone, in that order.
    std::string_view rest(p + 5, static_cast<std::size_t>(close - (p + 5)));
    // Each pseudo-attribute needs white space before it (`at == 0` fails). Only on success is
    // `rest` cut after the closing quote. For example, " version=\"1.0\" encoding='UTF-8'" gives
    // "1.0" and leaves " encoding='UTF-8'".
    auto pseudo = [&](std::string_view name, std::string_view& value) {
        std::size_t at = 0;
        while (at < rest.size() && is_space(rest[at])) ++at;
        if (at == 0 || rest.substr(at, name.size()) != name) return false;
        at += name.size();
        while (at < rest.size() && is_space(rest[at])) ++at;
        if (at == rest.size() || rest[at] != '=') return false;
        ++at;
        while (at < rest.size() && is_space(rest[at])) ++at;
        if (at == rest.size() || (rest[at] != '"' && rest[at] != '\'')) return false;
        std::size_t close_quote = rest.find(rest[at], at + 1);
        if (close_quote == std::string_view::npos) return false;
        value = rest.substr(at + 1, close_quote - at - 1);
        rest.remove_prefix(close_quote + 1);
        return true;
    };
    std::string_view value;
    if (!pseudo("version", value) || value != "1.0") return HAND_OVER;
    if (pseudo("encoding", value)) {
        // '|' 0x20 folds only the letters, so "UTF-8", "utf-8" and "Utf-8" pass, while "UTF8" or
        // "ISO-8859-1" hand over.
        if (value.size() != 5 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't' ||
            (value[2] | 0x20) != 'f' || value[3] != '-' || value[4] != '8') {
            return HAND_OVER;
        }
    }
    if (pseudo("standalone", value) && value != "yes" && value != "no") return HAND_OVER;
    // A failed `pseudo` leaves `rest` unshortened, so an unknown or misordered item is still here
    // and hands over.
    for (char c : rest) {
        if (!is_space(c)) return HAND_OVER;
    }
    // `p` moves past "?>".
    p = close + 2;
    return DONE;
}

QuickXml::Step QuickXml::text(const char*& p, const char* end, bool last) {
    const char* begin = p;
    bool need_more = false;  // stopped where the next bytes decide
    for (;;) {
        while (p < end && !TEXT_STOPS[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        char c = *p;
        // Markup is left to `scan`; a reference is read below only when the run before it is
        // empty.
        if (c == '<' || c == '&') break;
        // 0xEF and ']' need three bytes to decide: "]]>" is refused, and U+FFFE and U+FFFF are
        // refused.
        if (static_cast<unsigned char>(c) == 0xEF || c == ']') {
            if (end - p < 3) {
                // At the very end of the input the part is incomplete anyway.
                if (last) {
                    // The last bytes are reported as text; the part is then handed over by
                    // `finish`, since the root is still open.
                    p = end;
                } else {
                    need_more = true;
                }
                break;
            }
            // A lone ']' or "]]" not followed by '>' stays text; an 0xEF lead other than those two
            // noncharacters is stepped over whole.
            if (c == ']' ? (p[1] == ']' && p[2] == '>') : is_excluded_noncharacter(p)) {
                return HAND_OVER;
            }
            // ']' moves one byte, so "]]]>" is still caught at its second ']'.
            p += c == ']' ? 1 : 3;
            continue;
        }
        return HAND_OVER;  // a control character or a carriage return
    }
    // Text before a reference is reported first, so a piece boundary inside the reference only
    // carries the reference.
    if (p > begin) {
        handler_.text(begin, static_cast<std::size_t>(p - begin));
        return DONE;
    }
    if (need_more) return INCOMPLETE;
    reference_text_.clear();
    const char* at = p;
    // The reference is read through a copy, so `p` stays at '&' when the reference is incomplete
    // or refused.
    Step step = reference(at, end, reference_text_);
    if (step != DONE) return step;
    p = at;
    handler_.text(reference_text_.data(), reference_text_.size());
    return DONE;
}

QuickXml::Step QuickXml::reference(const char*& p, const char* end, std::string& out) {
    // `p` is at '&'.
    const char* q = p + 1;
    if (q == end) return INCOMPLETE;
    if (*q == '#') {
        ++q;
        if (q == end) return INCOMPLETE;
        // Only a lowercase 'x' marks hex, so "&#X41;" finds no digits and hands over.
        bool hex = *q == 'x';
        if (hex) ++q;
        std::uint32_t value = 0;
        const char* digits = q;
        for (;; ++q) {
            if (q == end) return INCOMPLETE;
            int digit;
            if (*q >= '0' && *q <= '9') {
                digit = *q - '0';
            } else if (hex && (*q | 0x20) >= 'a' && (*q | 0x20) <= 'f') {
                digit = (*q | 0x20) - 'a' + 10;
            } else {
                break;
            }
            // The check after each digit keeps `value` at most 0x10FFFF before multiplying, so it
            // cannot overflow. For example, "&#x41;" gives 4, then 65, which is 'A'.
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (value > 0x10FFFF) return HAND_OVER;
        }
        // Missing digits, a missing ';', or a character XML forbids, such as "&#0;" or "&#xFFFE;",
        // hand over.
        if (q == digits || *q != ';' || !is_xml_char(value)) return HAND_OVER;
        unicode::append_utf8(out, static_cast<char32_t>(value));
        p = q + 1;
        return DONE;
    }
    const char* name = q;
    while (q < end && q - name <= 4 && *q >= 'a' && *q <= 'z') ++q;
    if (q == end) return INCOMPLETE;
    if (*q != ';') return HAND_OVER;
    std::string_view entity(name, static_cast<std::size_t>(q - name));
    if (entity == "amp") {
        out += '&';
    } else if (entity == "lt") {
        out += '<';
    } else if (entity == "gt") {
        out += '>';
    } else if (entity == "quot") {
        out += '"';
    } else if (entity == "apos") {
        out += '\'';
    } else {
        return HAND_OVER;  // undefined without a document type
    }
    p = q + 1;
    return DONE;
}

QuickXml::Step QuickXml::attribute_value(const char*& p, const char* end) {
    if (p == end) return INCOMPLETE;
    // `p` is at the quote after '=' and any spaces.
    char quote = *p;
    if (quote != '"' && quote != '\'') return HAND_OVER;
    ++p;
    for (;;) {
        const char* run = p;
        while (p < end && !VALUE_STOPS[static_cast<unsigned char>(*p)]) ++p;
        // Values of all attributes of one tag share `values_`. A partial value left by INCOMPLETE
        // is dropped, because `start_tag` clears `values_` when the tag is read again.
        values_.append(run, p);
        if (p == end) return INCOMPLETE;
        char c = *p;
        if (c == quote) {
            ++p;
            return DONE;
        }
        // The other quote is kept as written, as in 'a"b'.
        if (c == '"' || c == '\'') {
            values_ += c;
            ++p;
        } else if (c == '\t' || c == '\n') {
            values_ += ' ';  // the normalisation of an attribute without a declared type
            ++p;
        } else if (c == '&') {
            // A reference appends its character as is, so "&#9;" keeps a real tab, unlike a
            // literal tab.
            Step step = reference(p, end, values_);
            if (step != DONE) return step;
        } else if (static_cast<unsigned char>(c) == 0xEF) {
            if (end - p < 3) return INCOMPLETE;
            if (is_excluded_noncharacter(p)) return HAND_OVER;
            values_.append(p, 3);
            p += 3;
        } else {
            return HAND_OVER;  // '<', a control character or a carriage return
        }
    }
}

QuickXml::Step QuickXml::start_tag(const char*& p, const char* end) {
    const char* q = p + 1;
    std::string_view element;
    std::size_t colon;
    Step step = qualified_name(q, end, element, colon);
    if (step != DONE) return step;
    // Cleared per attempt, so a tag reread after INCOMPLETE starts afresh.
    attributes_.clear();
    values_.clear();
    bool empty;
    for (;;) {
        // `before` makes an attribute need white space ahead of it: in "<a b='1'c='2'>" the second
        // attribute hands over.
        const char* before = q;
        skip_space(q, end);
        if (q == end) return INCOMPLETE;
        if (*q == '>') {
            ++q;
            empty = false;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end) return INCOMPLETE;
            if (q[1] != '>') return HAND_OVER;
            q += 2;
            empty = true;
            break;
        }
        if (q == before || attributes_.size() == MAX_ATTRIBUTES) return HAND_OVER;
        std::string_view attribute_name;
        std::size_t attribute_colon;
        step = qualified_name(q, end, attribute_name, attribute_colon);
        if (step != DONE) return step;
        skip_space(q, end);
        if (q == end) return INCOMPLETE;
        if (*q != '=') return HAND_OVER;
        ++q;
        skip_space(q, end);
        std::size_t value_at = values_.size();
        step = attribute_value(q, end);
        if (step != DONE) return step;
        // The name views point into the bytes being scanned, which stay in place until
        // `report_start` has copied them below.
        attributes_.push_back(
            Attribute{attribute_name, attribute_colon, value_at, values_.size() - value_at});
    }
    // The whole tag is here; from now on it is either reported or handed over.
    step = report_start(element, colon, empty);
    if (step != DONE) return step;
    p = q;
    return DONE;
}

QuickXml::Step QuickXml::report_start(std::string_view element, std::size_t colon, bool empty) {
    // An element after the root closes, or one beyond MAX_DEPTH open elements, hands over.
    if (stage_ == Stage::Epilog || open_.size() == MAX_DEPTH) return HAND_OVER;
    // Each name once, as written.
    if (attributes_.size() > 1) {
        sorted_names_.clear();
        for (const Attribute& a : attributes_) sorted_names_.push_back(a.name);
        if (has_duplicate(sorted_names_)) return HAND_OVER;
    }
    // The element's own declarations start at `bindings_before`. They are dropped on failure,
    // after an empty element, or at the end tag through `Open::bindings`.
    std::size_t bindings_before = bindings_.size();
    // Declarations come before any prefix is resolved, so `<p:x xmlns:p="u">` can use its own
    // prefix.
    Step step = declare_namespaces();
    auto fail = [&] {
        close_bindings(bindings_before);
        return HAND_OVER;
    };
    if (step != DONE) return fail();

    std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : element.substr(0, colon);
    std::string_view local = colon == std::string_view::npos ? element : element.substr(colon + 1);
    if (prefix == "xmlns") return fail();
    // An empty prefix looks up the default namespace.
    const std::string* uri = lookup(prefix);
    if (!uri && !prefix.empty()) return fail();  // an unbound prefix

    // The other attributes with their namespaces; each expanded name once too.
    attribute_text_.clear();
    // `starts` holds, for each reported attribute, the offset of its name and then of its value in
    // `attribute_text_`.
    std::vector<std::size_t>& starts = attribute_starts_;
    starts.clear();
    for (const Attribute& a : attributes_) {
        std::string_view attribute_prefix =
            a.colon == std::string_view::npos ? std::string_view{} : a.name.substr(0, a.colon);
        // Namespace declarations are left out, as Expat leaves them out.
        if (a.name == "xmlns" || attribute_prefix == "xmlns") continue;
        starts.push_back(attribute_text_.size());
        // An unprefixed attribute takes no namespace, even under a default namespace.
        if (attribute_prefix.empty()) {
            attribute_text_.append(a.name);
        } else {
            const std::string* attribute_uri = lookup(attribute_prefix);
            if (!attribute_uri) return fail();
            attribute_text_.append(*attribute_uri);
            attribute_text_ += SEPARATOR;
            attribute_text_.append(a.name.substr(a.colon + 1));
        }
        attribute_text_ += '\0';
        starts.push_back(attribute_text_.size());
        attribute_text_.append(values_, a.value_at, a.value_size);
        attribute_text_ += '\0';
    }
    attribute_pointers_.clear();
    // The pointers are taken only after every append, since an append may move the buffer of
    // `attribute_text_`.
    for (std::size_t at : starts) attribute_pointers_.push_back(attribute_text_.data() + at);
    attribute_pointers_.push_back(nullptr);
    // Two prefixes bound to one namespace can give equal expanded names. Each view runs to its
    // NUL, and the check runs only when more than one attribute is reported.
    if (starts.size() > 2) {
        sorted_names_.clear();
        for (std::size_t k = 0; k < starts.size(); k += 2) sorted_names_.emplace_back(attribute_pointers_[k]);
        if (has_duplicate(sorted_names_)) return fail();
    }

    // No namespace gives an empty `ns`; `local` points into the scanned bytes.
    Name name{uri ? std::string_view(*uri) : std::string_view{}, local};
    if (stage_ == Stage::Prolog) stage_ = Stage::Content;
    handler_.start(name, attribute_pointers_.data());
    if (empty) {
        close_bindings(bindings_before);
        handler_.end();
        // An empty root element ends the content at once.
        if (open_.empty()) stage_ = Stage::Epilog;
        return DONE;
    }
    // The raw name and binding count let `end_tag` match the name as written and restore the
    // bindings.
    open_.push_back(Open{static_cast<std::uint32_t>(open_names_.size()),
                         static_cast<std::uint32_t>(element.size()),
                         static_cast<std::uint32_t>(bindings_before)});
    open_names_.append(element);
    return DONE;
}

QuickXml::Step QuickXml::declare_namespaces() {
    for (const Attribute& a : attributes_) {
        std::string_view prefix;
        if (a.name == "xmlns") {
            prefix = {};
        } else if (a.colon == 5 && a.name.starts_with("xmlns")) {
            prefix = a.name.substr(6);
            // xml and xmlns are bound once and for all; a prefix cannot be undeclared.
            if (prefix == "xml" || prefix == "xmlns" || a.value_size == 0) return HAND_OVER;
        } else {
            continue;
        }
        std::string_view value(values_.data() + a.value_at, a.value_size);
        // Compared by value, so an empty `xmlns=""` is kept as an empty binding, which `lookup`
        // treats as no namespace.
        if (value == XML_NAMESPACE || value == XMLNS_NAMESPACE) return HAND_OVER;
        if (bindings_.size() == MAX_BINDINGS) return HAND_OVER;
        bindings_.push_back(Binding{std::string(prefix), std::string(value)});
        // A new binding may shadow the cached lookup.
        cached_ = false;
    }
    return DONE;
}

QuickXml::Step QuickXml::end_tag(const char*& p, const char* end) {
    // `p` is at "</".
    const char* q = p + 2;
    std::string_view element;
    std::size_t colon;
    Step step = qualified_name(q, end, element, colon);
    if (step != DONE) return step;
    skip_space(q, end);
    if (q == end) return INCOMPLETE;
    if (*q != '>' || open_.empty()) return HAND_OVER;
    const Open& top = open_.back();
    // Names are compared as written, so "</a:p>" does not close "<b:p>" even when both prefixes
    // name one namespace.
    if (!same(std::string_view(open_names_).substr(top.name_at, top.name_size), element)) return HAND_OVER;
    // Bindings are restored before `handler_.end`, in the same order an empty element uses.
    close_bindings(top.bindings);
    open_names_.resize(top.name_at);
    open_.pop_back();
    p = q + 1;
    handler_.end();
    if (open_.empty()) stage_ = Stage::Epilog;
    return DONE;
}

const std::string* QuickXml::lookup(std::string_view prefix) {
    // `cached_prefix_` is a copy, because `prefix` may point into scanned bytes that change.
    if (cached_ && same(cached_prefix_, prefix)) return cached_uri_;
    static const std::string xml_namespace(XML_NAMESPACE);
    const std::string* found = nullptr;
    if (prefix == "xml") {
        found = &xml_namespace;
    } else {
        // Searching from the back lets the innermost declaration win.
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            if (b->prefix == prefix) {
                found = &b->uri;
                break;
            }
        }
        // An undeclared default namespace is no namespace.
        if (found && found->empty()) found = nullptr;
    }
    // The cached pointer points into `bindings_`; each change of it clears `cached_` before the
    // pointer can go stale.
    cached_ = true;
    cached_prefix_.assign(prefix);
    cached_uri_ = found;
    return found;
}

bool QuickXml::has_duplicate(std::vector<std::string_view>& names) {
    // Up to eight names are compared pairwise; more are sorted, and equal names then lie next to
    // each other.
    if (names.size() <= 8) {
        for (std::size_t i = 1; i < names.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (names[i] == names[j]) return true;
            }
        }
        return false;
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

void QuickXml::close_bindings(std::size_t keep) {
    // An unchanged size keeps the cached lookup valid.
    if (bindings_.size() == keep) return;
    bindings_.resize(keep);
    cached_ = false;
}

}  // namespace orvek::word_xml
