// Recent files: recording, comparison of paths, and the stored JSON form.
#include "app/recent_files.h"

#include <algorithm>

#include "document/unicode.h"

namespace orvek {

namespace {

// The components of a path without the empty ones a trailing separator produces.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    for (const auto& part : path) {
        // Iterating a path that ends in a separator yields an empty last element; dropping it
        // makes "/a/b/" and "/a/b" compare equal.
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// Escapes only the quote, the backslash and bytes below 0x20; every other byte, multibyte UTF-8
// included, is copied as it is, so the result is valid JSON only for valid UTF-8, which
// encode_recent_files checks first.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static constexpr char HEX[] = "0123456789abcdef";
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// A small reader for the one shape we store: an array of strings.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Accepts only optional whitespace, '[', zero or more strings separated by commas, ']' and
    // whitespace; any other shape, a trailing comma included, yields nullopt, never a partial
    // list.
    std::optional<std::vector<std::string>> string_array() {
        std::vector<std::string> out;
        skip_space();
        if (!take('[')) return std::nullopt;
        skip_space();
        if (take(']')) return finish(std::move(out));
        while (true) {
            auto s = string();
            if (!s) return std::nullopt;
            out.push_back(std::move(*s));
            skip_space();
            if (take(']')) return finish(std::move(out));
            if (!take(',')) return std::nullopt;
            skip_space();
        }
    }

private:
    std::optional<std::vector<std::string>> finish(std::vector<std::string> out) {
        skip_space();
        // Any text after the closing bracket makes the whole input invalid.
        if (pos_ != text_.size()) return std::nullopt;
        return out;
    }
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' ||
                                       text_[pos_] == '\t'))
            ++pos_;
    }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Reads exactly four hex digits of either case and fails when fewer than four characters
    // remain; the position moves on even on failure, but the caller then drops everything.
    std::optional<unsigned> hex4() {
        if (text_.size() - pos_ < 4) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    }
    // The opening quote must be at the current position, and raw control bytes are refused as JSON
    // requires.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') {
                // UTF-8 validity is checked once, on the finished string, so a single bad byte
                // anywhere rejects the whole entry.
                if (!unicode::is_valid_utf8(out)) return std::nullopt;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) return std::nullopt;
                    char32_t c32 = *unit;
                    if (c32 >= 0xD800 && c32 <= 0xDBFF) {
                        if (!take('\\') || !take('u')) return std::nullopt;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (c32 >= 0xDC00 && c32 <= 0xDFFF) {
                        return std::nullopt;
                    }
                    unicode::append_utf8(out, c32);
                    break;
                }
                default: return std::nullopt;
            }
        }
        // The input ended before the closing quote.
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When the absolute form cannot be built, the path is returned as given.
    if (error || absolute.empty()) return path;
    // A trailing separator (which lexically_normal keeps, and makes of a last "." or "..")
    // names no other file.
    auto without_trailing_separator = [](std::filesystem::path p) {
        while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        return p;
    };
    absolute = without_trailing_separator(std::move(absolute));
    std::filesystem::path normal = without_trailing_separator(absolute.lexically_normal());
    // A ".." goes with the folder before it as the system resolves it ("link/.." is the
    // folder the link's target lies in, not the folder holding the link): the part up to
    // the last ".." is asked of the real folders, the rest stays as given.
    std::filesystem::path climbed;
    std::filesystem::path rest;
    // Splits the path at its last "..": everything up to it goes into `climbed`, the rest into
    // `rest`. For /h/link/../x, climbed is /h/link/.. and rest is x.
    for (const auto& part : absolute) {
        if (part == "..") {
            climbed /= rest;
            climbed /= part;
            rest.clear();
        } else {
            rest /= part;
        }
    }
    // Without any "..", the lexically normal form is returned and no symbolic link is resolved.
    if (climbed.empty()) return normal;
    // weakly_canonical resolves the links in the existing part of `climbed`; if it fails, the
    // lexical form is used instead.
    std::filesystem::path folder = std::filesystem::weakly_canonical(climbed, error);
    if (error) return normal;
    return without_trailing_separator((folder / rest).lexically_normal());
}

// Compares paths by their components alone, with no link resolution, so only the trailing
// separator is ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

void record_recent_path(std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
    std::filesystem::path absolute = absolute_path(path);
    // Removes any earlier entry for the same file, so each file appears once, at the front.
    std::erase_if(list, [&](const std::filesystem::path& p) { return same_path(p, absolute); });
    list.insert(list.begin(), std::move(absolute));
    // Drops the oldest entries beyond RECENT_FILES_LIMIT.
    if (list.size() > RECENT_FILES_LIMIT) list.resize(RECENT_FILES_LIMIT);
}

std::optional<std::string> encode_recent_files(const std::vector<std::filesystem::path>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& native = list[i].native();
        // A path that is not valid UTF-8 cannot be stored as a JSON string, so the whole list
        // fails instead of being written partly; an empty list gives "[]".
        if (!unicode::is_valid_utf8(native)) return std::nullopt;
        if (i > 0) out += ',';
        append_json_string(out, native);
    }
    out += ']';
    return out;
}

std::optional<std::vector<std::filesystem::path>> decode_recent_files(std::string_view stored) {
    // The whole stored text must be one valid array; otherwise nothing is returned.
    auto strings = JsonReader(stored).string_array();
    if (!strings) return std::nullopt;
    std::vector<std::filesystem::path> out;
    for (auto& s : *strings) {
        // Entries beyond the limit are dropped silently; duplicates are kept as stored.
        if (out.size() == RECENT_FILES_LIMIT) break;
        out.emplace_back(std::move(s));
    }
    return out;
}

}  // namespace orvek
