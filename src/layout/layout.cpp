// The layout settings' stored text form: writing, and lenient reading.
#include "layout/layout.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace orvek {

namespace {

// Writes the only two words that read_bool accepts.
void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// The shortest digits that read back to the same float, written without exponent,
// ".0" added to whole numbers so that the value stays recognisably a float
// (1e20 is written 100000000000000000000.0).
void append_float(std::string& out, float value) {
    // 64 bytes is far more than the scientific form of any float needs.
    char buffer[64];
    // The scientific form puts the digits and a plain decimal exponent in fixed places, e.g. 14.0f
    // as "1.4e+01" and 0.05f as "5e-02". The decimal point is then placed by hand below.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = scientific.find('e');
    if (error != std::errc{} || !std::isfinite(value) || e == std::string_view::npos) {
        out += scientific;  // inf or nan: never stored by the program itself
        return;
    }
    // d.ddd e±x: the digits without the point, and where the point goes.
    std::string_view mantissa = scientific.substr(0, e);
    // The sign is written at once, so that the digits and the point deal only with the magnitude.
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    // std::from_chars takes no leading '+' for integers, which is why it was removed above. "+01"
    // gives 1 and "-02" gives -2.
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // "1.4e+01" gives digits "14", point 2 and count 2, so the second case writes "14.0". "5e-02"
    // gives point -1, so the first case writes "0.", one zero and then "5", i.e. "0.05".
    // "1.25e+00" gives point 1, so the third case writes "1.25". Zero comes out as "0.0".
    int point = exponent + 1;  // digits before the decimal point
    int count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
}

// The words match those read_alignment accepts. A value outside the three enumerators falls out of
// the switch and is written as Min.
std::string_view alignment_word(Alignment alignment) {
    switch (alignment) {
    case Alignment::Min: return "Min";
    case Alignment::Center: return "Center";
    case Alignment::Max: return "Max";
    }
    return "Min";
}

// Only ASCII letters and underscore count. A digit may continue an identifier but not start one,
// which keeps words and numbers apart in skip_value.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A recursive-descent reader of the record notation: (name:value,...) with booleans,
// numbers, bare words, quoted strings and nested (), [], {} for fields it skips.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Fields are read into a default Layout, so any field the text leaves out keeps its default.
    Result<Layout> read() {
        Layout layout;
        skip_space();
        // The record name is optional, but any name other than Layout is an error.
        if (peek_ident()) {
            if (ident() != "Layout") return fail("unbekannter Datensatzname");
            skip_space();
        }
        if (!eat('(')) return fail("'(' erwartet");
        // Each known field at most once.
        unsigned seen = 0;
        skip_space();
        // The loop ends only at ')', so a comma just before it is accepted, e.g.
        // "(monospace:true,)".
        while (!eat(')')) {
            if (!peek_ident()) return fail("Feldname erwartet");
            std::string_view name = ident();
            skip_space();
            if (!eat(':')) return fail("':' erwartet");
            skip_space();
            int index = field_index(name);
            if (index >= 0) {
                // seen holds one bit per FIELDS index. A repeated known field, such as font_size
                // given twice, fails rather than letting the last value win.
                if (seen & (1u << index)) return fail("Feld doppelt");
                seen |= 1u << index;
                if (!read_field(layout, index)) return fail("Wert der falschen Art");
            } else if (!skip_value(0)) {
                return fail("Wert nicht lesbar");
            }
            skip_space();
            if (eat(',')) {
                skip_space();
            } else if (peek() != ')') {
                return fail("',' oder ')' erwartet");
            }
        }
        skip_space();
        // Only white space may follow the closing parenthesis.
        if (pos_ != text_.size()) return fail("Text nach ')'");
        return layout;
    }

private:
    // Bounds the recursion of skip_value over nested brackets, so very deep nesting counts as
    // unreadable.
    static constexpr int MAX_DEPTH = 32;
    // The order matters: a name's index is both its bit in seen and its case in read_field, and it
    // matches the order in which to_stored writes the fields.
    static constexpr std::string_view FIELDS[] = {"monospace",      "font_size",         "line_height",
                                                  "alignment",      "show_invisible",    "show_line_numbers",
                                                  "show_column_numbers"};

    static int field_index(std::string_view name) {
        // 7 is the number of entries in FIELDS.
        for (int i = 0; i < 7; ++i)
            if (FIELDS[i] == name) return i;
        return -1;
    }

    bool read_field(Layout& layout, int index) {
        switch (index) {
        case 0: return read_bool(layout.monospace);
        case 1: return read_float(layout.font_size);
        case 2: return read_float(layout.line_height);
        case 3: return read_alignment(layout.alignment);
        case 4: return read_bool(layout.show_invisible);
        case 5: return read_bool(layout.show_line_numbers);
        case 6: return read_bool(layout.show_column_numbers);
        }
        return false;
    }

    // The whole identifier must be exactly true or false, so "True" or "trueish" fail. out is
    // written only on success.
    bool read_bool(bool& out) {
        if (!peek_ident()) return false;
        std::string_view word = ident();
        if (word == "true") {
            out = true;
            return true;
        }
        if (word == "false") {
            out = false;
            return true;
        }
        return false;
    }

    // number() checks the shape of the token. from_chars must then consume all of it and the value
    // must fit a float, so "1e50" fails as out of range.
    bool read_float(float& out) {
        std::optional<std::string_view> token = number();
        if (!token) return false;
        std::string_view digits = *token;
        // std::from_chars takes no leading '+', although number() allows one.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        float value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc{} || end != digits.data() + digits.size()) return false;
        out = value;
        return true;
    }

    bool read_alignment(Alignment& out) {
        if (!peek_ident()) return false;
        std::string_view word = ident();
        if (word == "Min") {
            out = Alignment::Min;
        } else if (word == "Center") {
            out = Alignment::Center;
        } else if (word == "Max") {
            out = Alignment::Max;
        } else {
            return false;
        }
        return true;
    }

    // Any well-formed value, read and dropped.
    bool skip_value(int depth) {
        // A value nested more than 32 levels deep counts as unreadable.
        if (depth > MAX_DEPTH) return false;
        // At the end of the text peek gives '\0', which falls through to number() and fails.
        char c = peek();
        if (c == '"') return skip_string();
        if (c == '\'') return skip_char();
        if (c == '[') return skip_sequence(depth, ']', /*pairs=*/false);
        if (c == '{') return skip_sequence(depth, '}', /*pairs=*/true);
        if (c == '(') return skip_record(depth);
        if (peek_ident()) {
            ident();
            // A named record or variant, e.g. Some(1) or Point(x:1,y:2).
            std::size_t after = pos_;
            skip_space();
            if (peek() == '(') return skip_record(depth);
            // For a bare word, the space skipped while looking for '(' is given back.
            pos_ = after;
            return true;
        }
        // Anything else must be a number.
        return number().has_value();
    }

    // ( items ), where an item is `name: value` or a value; trailing comma allowed.
    bool skip_record(int depth) {
        // The caller has seen '(' at pos_, so this eat always succeeds.
        eat('(');
        skip_space();
        while (!eat(')')) {
            // A leading word may be a field name or the start of a value such as Some(1). Without
            // a following ':' the position goes back to the word, so skip_value reads it as a
            // value.
            if (peek_ident()) {
                std::size_t start = pos_;
                ident();
                skip_space();
                if (eat(':')) {
                    skip_space();
                    if (!skip_value(depth + 1)) return false;
                } else {
                    pos_ = start;
                    if (!skip_value(depth + 1)) return false;
                }
            } else if (!skip_value(depth + 1)) {
                return false;
            }
            if (!after_item(')')) return false;
        }
        return true;
    }

    // [ values ] or { key: value, ... }; trailing comma allowed.
    bool skip_sequence(int depth, char close, bool pairs) {
        // Steps over the opening bracket the caller saw.
        ++pos_;
        skip_space();
        while (!eat(close)) {
            if (!skip_value(depth + 1)) return false;
            // Inside braces each key is followed by ':' and a value, e.g. {"a": 1, "b": 2}.
            if (pairs) {
                skip_space();
                if (!eat(':')) return false;
                skip_space();
                if (!skip_value(depth + 1)) return false;
            }
            if (!after_item(close)) return false;
        }
        return true;
    }

    // A comma ends an item. Otherwise the next character must be the closer, which the caller's
    // loop then eats.
    bool after_item(char close) {
        skip_space();
        if (eat(',')) {
            skip_space();
            return true;
        }
        return peek() == close;
    }

    bool skip_string() {
        // A backslash skips the byte after it, so the escaped quote in "a\"b" does not end the
        // string. Text that ends before the closing quote fails.
        ++pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (pos_ >= text_.size()) return false;
                ++pos_;
            }
        }
        return false;
    }

    bool skip_char() {
        // Reads an optional backslash, then the character's first byte, then any UTF-8
        // continuation bytes (10xxxxxx). So 'ä' takes two bytes, while 'x' and '\n' take one byte
        // each after the quote and the backslash.
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\\') ++pos_;
        // One character, possibly several UTF-8 bytes, then the closing quote.
        if (pos_ >= text_.size()) return false;
        ++pos_;
        while (pos_ < text_.size() && (static_cast<unsigned char>(text_[pos_]) & 0xC0) == 0x80) ++pos_;
        return eat('\'');
    }

    // [+-] digits [. digits] [e [+-] digits]
    std::optional<std::string_view> number() {
        // pos_ moves only when a whole number is accepted, so a failed attempt leaves the reader
        // where it was.
        std::size_t start = pos_;
        std::size_t p = pos_;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
        std::size_t digits_start = p;
        while (p < text_.size() && is_digit(text_[p])) ++p;
        if (p == digits_start) return std::nullopt;
        if (p < text_.size() && text_[p] == '.') {
            ++p;
            while (p < text_.size() && is_digit(text_[p])) ++p;
        }
        if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
            ++p;
            if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
            std::size_t exponent_start = p;
            while (p < text_.size() && is_digit(text_[p])) ++p;
            if (p == exponent_start) return std::nullopt;
        }
        // A number run straight into identifier characters, as in "12px" or "14.0f", is rejected
        // instead of being read as a number followed by a word.
        if (p < text_.size() && is_ident_char(text_[p])) return std::nullopt;
        pos_ = p;
        return text_.substr(start, p - start);
    }

    bool peek_ident() const { return pos_ < text_.size() && is_ident_start(text_[pos_]); }

    std::string_view ident() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // '\0' stands for the end of the text.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    bool eat(char c) {
        // The bound check keeps eat('\0') from succeeding at the end of the text, where peek also
        // gives '\0'.
        if (peek() != c || pos_ >= text_.size()) return false;
        ++pos_;
        return true;
    }

    void skip_space() {
        // Only space, tab, LF and CR count as white space.
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // The message carries pos_, the byte offset where reading stopped.
    tl::unexpected<std::string> fail(std::string_view what) const {
        return failure("Darstellungseinstellungen nicht lesbar (" + std::string(what) + ", Zeichen " +
                       std::to_string(pos_) + ")");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Fields are written in FIELDS order. Finite sizes are written in a form that read_float reads
// back to the same float, so read_stored of the result gives an equal Layout.
std::string to_stored(const Layout& layout) {
    std::string out = "(monospace:";
    append_bool(out, layout.monospace);
    out += ",font_size:";
    append_float(out, layout.font_size);
    out += ",line_height:";
    append_float(out, layout.line_height);
    out += ",alignment:";
    out += alignment_word(layout.alignment);
    out += ",show_invisible:";
    append_bool(out, layout.show_invisible);
    out += ",show_line_numbers:";
    append_bool(out, layout.show_line_numbers);
    out += ",show_column_numbers:";
    append_bool(out, layout.show_column_numbers);
    out += ')';
    return out;
}

// Each call parses with its own Reader over a view of text.
Result<Layout> read_stored(std::string_view text) { return Reader(text).read(); }

// Any error discards the whole record: one malformed field resets every field to its default, not
// just that one.
Layout parse_stored(std::string_view text) { return read_stored(text).value_or(Layout{}); }

}  // namespace orvek
