// UTF-8 walking and Unicode character classes (through ICU's character data).
#include "document/unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvek::unicode {

namespace {

constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
constexpr std::uint64_t LOW = 0x0101010101010101ULL;

// One in the low bit of every byte of `word` that is a continuation byte (10xxxxxx):
// bit 7 set and bit 6 clear. Plain shifts and masks: without a popcount instruction in
// the target, __builtin_popcountll becomes a slow library call.
inline std::uint64_t continuation_bits(std::uint64_t word) { return (word & ~(word << 1) & HIGH) >> 7; }

// Number of continuation bytes in `word`.
inline std::size_t continuation_count(std::uint64_t word) {
    return static_cast<std::size_t>((continuation_bits(word) * LOW) >> 56);
}

// Sixteen bytes at a time through the compiler's portable vector extension (SSE2 or
// NEON underneath); each lane compares one byte.
using Bytes16 = signed char __attribute__((vector_size(16)));
using Counts16 = unsigned char __attribute__((vector_size(16)));

// Sum of the eight bytes of `lanes`, each at most 255.
inline std::size_t fold_lanes(std::uint64_t lanes) {
    std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
    return static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// Length of the well-formed UTF-8 sequence at `at`, or 0 with `bad` set to the length of
// the maximal ill-formed piece there (at least one byte), which becomes one U+FFFD.
std::size_t well_formed_length(std::string_view text, std::size_t at, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(at);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) return 0;
    // The second byte's range excludes overlong forms, surrogates and values beyond U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return 0;
        unsigned char next = byte(at + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        bad = k + 1;
    }
    return length;
}

}  // namespace

std::size_t count_chars(std::string_view text) {
    // A byte starts a character unless it is a continuation byte 10xxxxxx, which as a
    // signed char lies in -128..-65. Lanes count starts for up to 255 blocks, then fold.
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
    const Bytes16 last_continuation = Bytes16{} - 65;
    while (i + 16 <= n) {
        Counts16 lanes{};
        std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            Bytes16 bytes;
            std::memcpy(&bytes, p + i, 16);
            // A true comparison is -1 in every bit of the lane.
            lanes -= reinterpret_cast<Counts16>(bytes > last_continuation);
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &lanes, 16);
        count += fold_lanes(halves[0]) + fold_lanes(halves[1]);
    }
    for (; i < n; ++i) count += is_char_start(static_cast<unsigned char>(p[i]));
    return count;
}

std::size_t skip_chars(std::string_view text, std::size_t byte_offset, std::size_t char_count) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::size_t i = byte_offset;
    // Whole words of eight bytes while at least eight characters remain to skip.
    while (char_count >= 8 && i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        std::size_t starts = 8 - continuation_count(word);
        // Never overshoot: a word holding more starts than remain is walked bytewise.
        if (starts > char_count) break;
        // The bytes after the word must not be continuations of its last character,
        // so step to the next start before counting the word as whole characters.
        char_count -= starts;
        i += 8;
    }
    // Bytes that continue a character begun above are not new characters.
    while (i < n && !is_char_start(static_cast<unsigned char>(p[i]))) ++i;
    while (char_count > 0 && i < n) {
        ++i;
        while (i < n && !is_char_start(static_cast<unsigned char>(p[i]))) ++i;
        --char_count;
    }
    return i;
}

std::size_t previous_char(std::string_view text, std::size_t byte_offset) {
    std::size_t i = byte_offset;
    while (i > 0) {
        --i;
        if (is_char_start(static_cast<unsigned char>(text[i]))) return i;
    }
    return 0;
}

char32_t decode(std::string_view text, std::size_t& byte_offset) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(byte_offset);
    if (b0 < 0x80) {
        ++byte_offset;
        return b0;
    }
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t c = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && byte_offset + k < text.size(); ++k)
        c = (c << 6) | (byte(byte_offset + k) & 0x3F);
    byte_offset += length;
    if (byte_offset > text.size()) byte_offset = text.size();
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            // ASCII fast path: sixteen bytes at a time, then straight to the first byte
            // that is not ASCII.
            for (;;) {
                if (i + 16 > n) {
                    while (i < n && s[i] < 0x80) ++i;
                    break;
                }
                std::uint64_t words[2];
                std::memcpy(words, s + i, 16);
                std::uint64_t first = words[0] & HIGH;
                std::uint64_t second = words[1] & HIGH;
                if ((first | second) == 0) {
                    i += 16;
                    continue;
                }
                i += first ? static_cast<std::size_t>(__builtin_ctzll(first)) / 8
                           : 8 + static_cast<std::size_t>(__builtin_ctzll(second)) / 8;
                break;
            }
            continue;
        }
        // A lead byte and its continuation bytes. The second byte's range rules out
        // overlong forms (after E0 and F0), surrogates (after ED) and code points
        // beyond U+10FFFF (after F4).
        auto continuation = [&](std::size_t k) { return (s[i + k] & 0xC0) == 0x80; };
        if (b >= 0xC2 && b <= 0xDF) {
            if (i + 2 > n || !continuation(1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 3 > n || !continuation(1) || !continuation(2)) return false;
            if (b == 0xE0 && s[i + 1] < 0xA0) return false;
            if (b == 0xED && s[i + 1] >= 0xA0) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (i + 4 > n || !continuation(1) || !continuation(2) || !continuation(3)) return false;
            if (b == 0xF0 && s[i + 1] < 0x90) return false;
            if (b == 0xF4 && s[i + 1] >= 0x90) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool is_invisible(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return false;
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

bool is_combining_mark(char32_t c) {
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
           category == U_ENCLOSING_MARK;
}

// `text` with every ill-formed piece replaced by U+FFFD.
std::string with_replacement_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        if (std::size_t length = well_formed_length(text, i, bad)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            append_utf8(out, 0xFFFD);
            i += bad;
        }
    }
    return out;
}

}  // namespace orvek::unicode
