// Document construction, runs and position conversion.
#include "document/document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/unicode.h"

namespace orvek {

void style_invariant_broken() {
    std::fputs("one style per character\n", stderr);
    std::abort();
}

void push(Document& doc, std::string_view text, Style style) {
    doc.text.append(text);
    std::size_t first = doc.styles.size();
    std::size_t needed = first + unicode::count_chars(text);
    // Grow geometrically: converters push run by run, and an exact reservation per call
    // would copy the whole list every time.
    if (needed > doc.styles.capacity())
        doc.styles.reserve(std::max(needed, 2 * doc.styles.capacity()));
    doc.styles.resize(needed, style);
    if (style == 0) return;
    // Line feeds carry the empty style: find them whole stretches at a time.
    std::size_t index = first;
    std::size_t done = 0;
    for (;;) {
        const void* found = std::memchr(text.data() + done, '\n', text.size() - done);
        if (!found) break;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        index += unicode::count_chars(text.substr(done, at - done));
        doc.styles[index++] = 0;
        done = at + 1;
    }
}

bool has_emphasis(const Document& doc) {
    return std::any_of(doc.styles.begin(), doc.styles.end(), [](Style s) { return s != 0; });
}

std::size_t byte_offset(const Document& doc, std::size_t char_index) {
    if (char_index >= doc.char_count()) return doc.text.size();
    return unicode::skip_chars(doc.text, 0, char_index);
}

std::size_t char_index(const Document& doc, std::size_t byte_offset) {
    if (byte_offset >= doc.text.size()) return doc.char_count();
    return unicode::count_chars(std::string_view(doc.text).substr(0, byte_offset));
}

// The word-wise scans below take the lowest byte of a word to be the first in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Sixteen bytes at a time through the compiler's portable vector extension (SSE2 or
// NEON underneath); each lane compares one byte and is all ones where it holds.
using Lanes16 = signed char __attribute__((vector_size(16)));

constexpr Lanes16 splat(signed char c) { return Lanes16{} + c; }

// One bit per lane of `lanes`, the first lane in the lowest bit.
inline std::uint64_t lane_bits(Lanes16 lanes) {
#if defined(__SSE2__)
    using Chars16 = char __attribute__((vector_size(16)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(lanes)));
#else
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, 16);
    // The top bit of each lane, gathered into the top byte by the multiply.
    constexpr std::uint64_t GATHER = 0x0002040810204081ULL;
    return (((halves[0] & 0x8080808080808080ULL) * GATHER) >> 56) |
           ((((halves[1] & 0x8080808080808080ULL) * GATHER) >> 56) << 8);
#endif
}

constexpr std::uint64_t LOW = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH = 0x8080808080808080ULL;

// Bit positions within one byte: SELECT_IN_BYTE[byte][r] is the position of the set bit
// of `byte` that has r set bits below it.
constexpr std::array<std::array<std::uint8_t, 8>, 256> SELECT_IN_BYTE = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1 << bit)) table[byte][r++] = static_cast<std::uint8_t>(bit);
    }
    return table;
}();

// For each byte of `word`, the number of set bits in it and in all lower bytes, by shifts,
// masks and one multiply (without a popcount instruction in the target,
// __builtin_popcountll becomes a slow library call).
inline std::uint64_t running_bit_counts(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555ULL;
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return word * LOW;
}

// Position of the set bit of `word` that has `rank` set bits below it, given the running
// counts of `word`; `rank` must be below the number of set bits. No branch depends on the
// bits: the byte holding the bit is the number of bytes whose running count is at most
// `rank` (each count is below 128, so the subtraction borrows within its byte only).
inline std::size_t select_bit(std::uint64_t word, std::uint64_t counts, std::size_t rank) {
    std::uint64_t at_most = ((rank * LOW) | HIGH) - counts;
    std::size_t byte = static_cast<std::size_t>((((at_most & HIGH) >> 7) * LOW) >> 56);
    std::size_t below = static_cast<std::size_t>(((counts << 8) >> (8 * byte)) & 0xFF);
    return 8 * byte + SELECT_IN_BYTE[(word >> (8 * byte)) & 0xFF][rank - below];
}

// A bit for each UTF-8 continuation byte among the 64 bytes at `p`, of which `available`
// may be read; bytes beyond those count as character starts.
inline std::uint64_t continuation_window(const char* p, std::size_t available) {
    char padded[64];
    if (available < 64) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, p, available);
        p = padded;
    }
    std::uint64_t bits = 0;
    for (int block = 0; block < 4; ++block) {
        Lanes16 bytes;
        std::memcpy(&bytes, p + 16 * block, 16);
        // Continuation bytes (0x80 to 0xBF) are the signed values below -64.
        bits |= lane_bits(bytes < splat(-64)) << (16 * block);
    }
    return bits;
}

// As unicode::skip_chars for a `from` that starts a character, a window of 64 bytes at a
// time: the end is the character start that has `count` character starts before it.
std::size_t skip_run(std::string_view text, std::size_t from, std::size_t count) {
    const char* p = text.data();
    std::size_t n = text.size();
    if (from < n && !unicode::is_char_start(static_cast<unsigned char>(p[from])))
        return unicode::skip_chars(text, from, count);
    std::size_t pos = from;
    while (pos < n) {
        std::uint64_t starts = ~continuation_window(p + pos, n - pos);
        std::uint64_t counts = running_bit_counts(starts);
        std::size_t in_window = static_cast<std::size_t>(counts >> 56);
        if (count < in_window) return std::min(n, pos + select_bit(starts, counts, count));
        count -= in_window;
        pos += 64;
    }
    return n;
}

// Index of the first entry from `from` on that differs from `style`, or `n`; 64 entries
// at a time, so that a run of usual length is found without a loop.
std::size_t style_end(const Style* styles, std::size_t from, std::size_t n, Style style) {
    const Lanes16 repeated = splat(static_cast<signed char>(style));
    Style padded[64];
    for (std::size_t i = from; i < n; i += 64) {
        const Style* p = styles + i;
        if (n - i < 64) {
            // Entries beyond the list differ from every style.
            std::memset(padded, static_cast<Style>(style ^ 1), sizeof padded);
            std::memcpy(padded, p, n - i);
            p = padded;
        }
        std::uint64_t different = 0;
        for (int block = 0; block < 4; ++block) {
            Lanes16 entries;
            std::memcpy(&entries, p + 16 * block, 16);
            different |= lane_bits(entries != repeated) << (16 * block);
        }
        if (different != 0) return std::min(n, i + static_cast<std::size_t>(__builtin_ctzll(different)));
    }
    return n;
}

}  // namespace

void Runs::iterator::advance() {
    if (!doc_ || byte_pos_ >= doc_->text.size()) {
        done_ = true;
        return;
    }
    std::string_view text = doc_->text.view();
    std::span<const Style> styles = doc_->styles.view();
    if (char_pos_ >= styles.size()) style_invariant_broken();
    Style style = styles[char_pos_];
    // Extend over the following characters of equal style: first the style entries,
    // then the same number of characters in the text.
    std::size_t char_end = style_end(styles.data(), char_pos_ + 1, styles.size(), style);
    std::size_t byte_end = skip_run(text, byte_pos_, char_end - char_pos_);
    // Styles may run out before the text does only when the invariant is broken; the
    // next call detects that. Styles beyond the text are ignored.
    run_ = Run{std::string_view(text).substr(byte_pos_, byte_end - byte_pos_), style};
    done_ = false;
    byte_pos_ = byte_end;
    char_pos_ = char_end;
}

}  // namespace orvek
