// The fixed table of special characters offered by the palette and the "Zeichen"
// menus: five groups of titled categories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvek {

struct CharacterCategory {
    std::string_view title;
    std::string_view characters;  // UTF-8; each character one entry, in display order
};

struct CharacterGroup {
    std::string_view title;
    std::span<const CharacterCategory> categories;  // never empty
};

inline constexpr std::size_t CHARACTER_GROUP_COUNT = 5;
inline constexpr std::size_t CHARACTER_CATEGORY_COUNT = 12;

// The groups by index 0 to 4: "Phonetik", "Mathe/Logik", "Klammern/Pfeile", "Kombi",
// "Griechisch". The index is what the show-palette command carries.
std::span<const CharacterGroup> character_groups();

// All twelve categories in table order (the groups' categories one after another).
std::span<const CharacterCategory> character_categories();

// The text that shows `c` on a button or menu item (UTF-8): a combining mark of
// U+0300..U+036F or U+20D0..U+20FF sits on a dotted circle (U+25CC), anything else is
// shown alone. For display only; the character itself is what gets inserted.
std::string character_label(char32_t c);

// Columns of a palette beside a content `width` in points: (width − 280) / 24
// truncated, 1 to 18. The palette window and the palettes in the menus both use it.
std::uint64_t palette_columns(double width);

}  // namespace orvek
