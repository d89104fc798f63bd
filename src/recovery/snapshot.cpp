// The snapshot's stored form:
//
//   orvek-recovery 1
//   path <the path's bytes in hex, or ->
//   flags <imported 0|1> <latex_source 0|1>
//   place <x> <y> <width> <height>      (or "place -")
//   text <bytes> <characters>
//   <the text's bytes>
//   styles <runs>
//   <each run: its length as a LEB128 number, then its style byte>
//   end <check sum of everything before "end", 16 hex digits>
//
// Paths are hex because they are bytes, not text. The styles are run-length coded:
// plain documents cost two bytes, a document with a new style on every character two
// bytes per character.
#include "recovery/snapshot.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/unicode.h"
#include "recovery/byte_reader.h"

namespace orvek::recovery {

namespace {

// The magic includes its line feed, so taking its length checks the whole version line at once.
constexpr std::string_view MAGIC = "orvek-recovery 1\n";
// Every kind of damage gives this same message.
constexpr std::string_view UNREADABLE = "Die Wiederherstellungsdatei ist beschädigt oder unvollständig.";

}  // namespace

// FNV-1a over 64-bit words (the tail byte by byte): fast enough for 100 MB on the
// writer's thread, and any damage the file system lets through shows.
std::uint64_t check_sum(std::string_view bytes) {
    // These are the standard 64-bit FNV offset basis and prime. An 11-byte input is hashed as one
    // 8-byte word and then 3 single bytes. memcpy reads each word without needing aligned memory,
    // in the machine's byte order.
    constexpr std::uint64_t PRIME = 0x100000001b3ULL;
    std::uint64_t h = 0xcbf29ce484222325ULL;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * PRIME;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * PRIME;
    return h;
}

namespace {

// Emits exactly `digits` lowercase digits, most significant first; value 10 with 2 digits gives
// "0a". Bits above the width are dropped.
void append_hex(std::string& out, std::uint64_t value, int digits) {
    constexpr char HEX[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

void append_number(std::string& out, std::uint64_t value) {
    char buffer[24];
    // The largest 64-bit value has 20 decimal digits, so 24 bytes always suffice.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Space-separated numbers, exactly `count` of them.
template <class T>
std::optional<std::vector<T>> numbers(std::string_view text, std::size_t count) {
    std::vector<T> values;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // Numbers must be separated by exactly one space, and nothing may follow the last: "3 4"
    // passes for count 2, while "3  4" and "3 4 " fail. from_chars for int accepts a leading '-',
    // which is why callers check ranges.
    while (values.size() < count) {
        T value{};
        auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc{}) return std::nullopt;
        values.push_back(value);
        p = next;
        if (values.size() < count) {
            if (p == end || *p != ' ') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return values;
}

// Only lowercase digits are accepted, matching what append_hex writes; an odd length is refused.
// For example, "41" gives one byte of value 0x41.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// The header lines are read in the fixed order encode writes them: magic, path, flags, place.
std::optional<SnapshotInfo> read_info(ByteReader& in) {
    auto magic = in.take(MAGIC.size());
    if (!magic || *magic != MAGIC) return std::nullopt;
    SnapshotInfo info;
    auto path = in.field("path");
    if (!path) return std::nullopt;
    if (*path != "-") {
        auto bytes = from_hex(*path);
        // An empty decoded path is refused, so an untitled document can only be stored as "-".
        if (!bytes || bytes->empty()) return std::nullopt;
        info.path = std::filesystem::path(*bytes);
    }
    auto flags = in.field("flags");
    auto flag_values = flags ? numbers<int>(*flags, 2) : std::nullopt;
    // Each flag must be exactly 0 or 1.
    if (!flag_values || (*flag_values)[0] > 1 || (*flag_values)[1] > 1 || (*flag_values)[0] < 0 ||
        (*flag_values)[1] < 0)
        return std::nullopt;
    info.imported = (*flag_values)[0] == 1;
    info.latex_source = (*flag_values)[1] == 1;
    auto place = in.field("place");
    if (!place) return std::nullopt;
    if (*place != "-") {
        auto v = numbers<int>(*place, 4);
        if (!v) return std::nullopt;
        info.place = Place{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
    }
    return info;
}

}  // namespace

// Field order here must match read_info and decode.
void encode(const SnapshotInfo& info, const Document& document, std::string& out) {
    out.clear();
    out += MAGIC;
    out += "path ";
    if (info.path) {
        for (char c : info.path->native()) append_hex(out, static_cast<unsigned char>(c), 2);
    } else {
        out += '-';
    }
    out += "\nflags ";
    out += info.imported ? '1' : '0';
    out += ' ';
    out += info.latex_source ? '1' : '0';
    out += "\nplace ";
    if (info.place) {
        for (int v : {info.place->x, info.place->y, info.place->width, info.place->height}) {
            out += std::to_string(v);
            out += ' ';
        }
        // The trailing space becomes the line feed, giving for example "place 10 20 800 600\n".
        out.back() = '\n';
    } else {
        out += "-\n";
    }
    out += "text ";
    append_number(out, document.text.size());
    out += ' ';
    // The second number is the count of style entries; decode requires it to equal the text's
    // character count, so there is one style per character.
    append_number(out, document.styles.size());
    out += '\n';
    out += document.text;
    // The runs are counted first so that the reader knows where they end.
    std::size_t runs = 0;
    // Styles {0,0,1,1,1,0} give 3 runs: (2,0), (3,1) and (1,0). Empty styles give 0 runs and
    // nothing after "styles 0\n".
    for (std::size_t i = 0; i < document.styles.size(); ++runs) {
        std::size_t j = i + 1;
        while (j < document.styles.size() && document.styles[j] == document.styles[i]) ++j;
        i = j;
    }
    out += "\nstyles ";
    append_number(out, runs);
    out += '\n';
    for (std::size_t i = 0; i < document.styles.size();) {
        std::size_t j = i + 1;
        while (j < document.styles.size() && document.styles[j] == document.styles[i]) ++j;
        append_leb128(out, j - i);
        out += static_cast<char>(document.styles[i]);
        i = j;
    }
    // The sum covers everything written so far, which is exactly the body decode hashes after
    // cutting off the trailer.
    std::uint64_t sum = check_sum(out);
    out += "\nend ";
    append_hex(out, sum, 16);
    out += '\n';
}

std::string encode(const SnapshotInfo& info, const Document& document) {
    std::string out;
    encode(info, document, out);
    return out;
}

// No check sum is verified here, because `bytes` may be only the first INFO_BYTES of the file.
Result<SnapshotInfo> decode_info(std::string_view bytes) {
    ByteReader in(bytes);
    auto info = read_info(in);
    if (!info) return failure(std::string(UNREADABLE));
    return *info;
}

Result<Snapshot> decode(std::string_view bytes) {
    // The check sum first: everything after it may then trust the lengths.
    constexpr std::size_t TRAILER = std::string_view("\nend ").size() + 16 + 1;
    if (bytes.size() < MAGIC.size() + TRAILER) return failure(std::string(UNREADABLE));
    std::string_view body = bytes.substr(0, bytes.size() - TRAILER);
    std::string_view trailer = bytes.substr(bytes.size() - TRAILER);
    std::string expected = "\nend ";
    append_hex(expected, check_sum(body), 16);
    expected += '\n';
    // This is an exact byte comparison, so uppercase digits or a missing final line feed are
    // refused as well.
    if (trailer != expected) return failure(std::string(UNREADABLE));

    ByteReader in(body);
    auto info = read_info(in);
    if (!info) return failure(std::string(UNREADABLE));
    auto sizes_line = in.field("text");
    auto sizes = sizes_line ? numbers<std::size_t>(*sizes_line, 2) : std::nullopt;
    if (!sizes) return failure(std::string(UNREADABLE));
    auto [text_bytes, chars] = std::pair((*sizes)[0], (*sizes)[1]);
    auto text = in.take(text_bytes);
    // The character count must match the text as well as the byte count.
    if (!text || !unicode::is_valid_utf8(*text) || unicode::count_chars(*text) != chars)
        return failure(std::string(UNREADABLE));
    // This consumes the line feed that encode writes before "styles".
    if (!in.line() /* the line feed after the text */) return failure(std::string(UNREADABLE));
    auto runs_line = in.field("styles");
    auto runs = runs_line ? numbers<std::size_t>(*runs_line, 1) : std::nullopt;
    if (!runs) return failure(std::string(UNREADABLE));
    Snapshot snapshot;
    snapshot.info = std::move(*info);
    snapshot.document.text.assign(*text);
    // chars has already been matched against the text, so this reservation is bounded by the
    // file's own size.
    snapshot.document.styles.reserve(chars);
    for (std::size_t r = 0; r < (*runs)[0]; ++r) {
        auto length = in.leb128();
        auto style = in.take(1);
        // Writing the test as chars minus filled avoids overflow; with 5 chars and 3 filled, a run
        // of 4 is refused.
        if (!length || !style || *length == 0 || *length > chars - snapshot.document.styles.size())
            return failure(std::string(UNREADABLE));
        snapshot.document.styles.insert(snapshot.document.styles.end(), *length,
                                        static_cast<Style>((*style)[0]));
    }
    // The runs must fill every character exactly, and nothing may remain before the trailer.
    if (snapshot.document.styles.size() != chars || in.position() != body.size())
        return failure(std::string(UNREADABLE));
    // A line feed always carries style 0 in a document.
    for (std::size_t byte = 0, index = 0; byte < text_bytes; ++byte) {
        unsigned char c = static_cast<unsigned char>((*text)[byte]);
        // index counts only start bytes, so it is the character index into styles; a line feed is
        // always a start byte in UTF-8.
        if (!unicode::is_char_start(c)) continue;
        if (c == '\n' && snapshot.document.styles[index] != 0) return failure(std::string(UNREADABLE));
        ++index;
    }
    return snapshot;
}

// Reads the stored sum without hashing the body.
std::optional<std::uint64_t> stored_sum(std::string_view bytes) {
    constexpr std::string_view KEY = "\nend ";
    constexpr std::size_t TRAILER = KEY.size() + 16 + 1;
    if (bytes.size() < TRAILER || bytes.back() != '\n') return std::nullopt;
    std::string_view trailer = bytes.substr(bytes.size() - TRAILER);
    if (trailer.substr(0, KEY.size()) != KEY) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars with base 16 also accepts uppercase digits.
    auto [end, error] = std::from_chars(trailer.data() + KEY.size(), trailer.data() + KEY.size() + 16, value, 16);
    // Exactly 16 digits must be consumed; a shorter number is refused.
    if (error != std::errc{} || end != trailer.data() + KEY.size() + 16) return std::nullopt;
    return value;
}

std::string document_name(const SnapshotInfo& info) {
    // No path, or a path with no file name such as one ending in a slash, gives "Unbenannt".
    if (!info.path || !info.path->has_filename()) return "Unbenannt";
    return unicode::with_replacement_characters(info.path->filename().string());
}

}  // namespace orvek::recovery
