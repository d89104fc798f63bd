// The emphasis flags of one character.
#pragma once

#include <cstdint>

namespace orvek {

// One byte of independent emphasis flags; 0 is plain text. Every value is valid.
using Style = std::uint8_t;

inline constexpr Style BOLD = 0x01;
inline constexpr Style ITALIC = 0x02;
inline constexpr Style UNDERLINE = 0x04;
inline constexpr Style SUPERSCRIPT = 0x08;
inline constexpr Style SUBSCRIPT = 0x10;
inline constexpr Style STRIKETHROUGH = 0x20;
inline constexpr Style OVERLINE = 0x40;
inline constexpr Style SMALL_CAPS = 0x80;

}  // namespace orvek
