// UTF-8 walking and the Unicode character classes the editor relies on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvek::unicode {

// True for a byte that starts a character (not a UTF-8 continuation byte).
constexpr bool is_char_start(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// Number of characters (Unicode scalar values) in valid UTF-8 text.
std::size_t count_chars(std::string_view text);

// Byte offset reached after skipping `char_count` characters from `byte_offset`;
// stops at the end of the text.
std::size_t skip_chars(std::string_view text, std::size_t byte_offset, std::size_t char_count);

// Byte offset of the character that ends just before `byte_offset` (> 0).
std::size_t previous_char(std::string_view text, std::size_t byte_offset);

// Decodes the character at `byte_offset` of valid UTF-8 text and advances the offset past it.
char32_t decode(std::string_view text, std::size_t& byte_offset);

// Decodes the character that starts at `byte_offset`.
inline char32_t char_at(std::string_view text, std::size_t byte_offset) {
    return decode(text, byte_offset);
}

void append_utf8(std::string& out, char32_t c);

// Length in bytes of the UTF-8 form of `c`.
constexpr std::size_t utf8_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);
// `text` with every maximal ill-formed piece replaced by U+FFFD: what a document, a
// window title or a label may show of bytes that are not UTF-8.
std::string with_replacement_characters(std::string_view text);

// General category Cc or Cf, except the white-space controls U+0009..U+000D and U+0085.
bool is_invisible(char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// General category Mn, Mc or Me.
bool is_combining_mark(char32_t c);

// A letter-word character: alphanumeric or a combining mark.
inline bool is_word_char(char32_t c) { return is_alphanumeric(c) || is_combining_mark(c); }

}  // namespace orvek::unicode
