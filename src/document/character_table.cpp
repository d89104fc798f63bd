// The compiled-in character tables of the palette and the "Zeichen" menus.
#include "document/character_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "document/unicode.h"

namespace orvek {

namespace {

// Each category's characters in display order, repeats included. Written as escapes
// so that combining marks do not attach to the quotes; ASCII characters as themselves.
constexpr std::array<CharacterCategory, CHARACTER_CATEGORY_COUNT> CATEGORIES = {{
    // 0: 88 characters
    {"Lautzeichen",
     "\u0251\u0250\u0252\u00E6\u0253\u0299\u03B2\u0254\u0255\u00E7\u0257\u0256"
     "\u00F0\u02A4\u0259\u0258\u025A\u025B\u025C\u025D\u025E\u025F\u0284\u0261"
     "\u0260\u0262\u029B\u0266\u0267\u0127\u0265\u029C\u0268\u026A\u029D\u026D"
     "\u026C\u026B\u026E\u1D53\u029F\u0271\u026F\u0270\u014B\u0273\u0272\u0274"
     "\u00F8\u0275\u0278\u03B8\u0153\u0276\u0298\u0279\u027A\u027E\u027B\u0280"
     "\u0281\u027D\u0282\u0283\u0288\u02A7\u0289\u028A\u028Bq\u028C\u0263"
     "\u0264\u028D\u03C7\u028E\u028F\u0291\u0290\u0292\u0294\u02A1\u0295\u02A2"
     "\u01C0\u01C1\u01C2\u01C3"},
    // 1: 13 characters
    {"Diakritika und Suprasegmentalia (mit Spatium)",
     "\u02C8\u02CC\u02D0\u02D1\u02BC\u02B4\u02B0\u02B1\u02B2\u02B7\u02E0\u02E4"
     "\u02DE"},
    // 2: 33 characters
    {"Diakritika und Suprasegmentalia (ohne Spatium)",
     "\u0325\u030A\u0324\u032A\u032C\u0330\u033A\u033C\u033B\u031A\u0339\u0303"
     "\u031C\u031F\u0320\u0308\u0334\u026B\u033D\u031D\u0329\u031E\u032F\u0318"
     "\u0319\u0306\u030B\u0301\u0304\u0300\u030F\u035C\u0361"},
    // 3: 35 characters
    {"Logik",
     "\u2227\u2228\u2192\u2194\u21D2\u21D4\u00AC\u2200\u2203\u2204\u25A1\u25C7"
     "\u03BB\u03B9\u2234\u2261[]\u27E6\u27E7\u301A\u301B\u27E8\u27E9"
     "\u21AF\u2245\u2246\u22A2\u22A3\u22A4\u22A5\u22A6\u22A7\u22A8\u2261"},
    // 4: 22 characters
    {"Mengentheorie",
     "\u2205\u22C2\u22C3\u220B\u2208\u2209\u23B4\u23B5\u23DC\u23DD\u23DE\u23DF"
     "\u2283\u2287\u2282\u2286\u2284\u2229\u222A\u2118{}"},
    // 5: 31 characters
    {"Arithmetik",
     "<\u2264>\u2265\u223C\u2248\u2245\u2260\u2249\u2212\u0394\u00B1"
     "+\u220F\u2211\u2295\u2297\u229E\u2A01\u2A02\u22C5\u00D7\u2217\u00F7"
     "\u221A\u221E\u2115\u2124\u211A\u211D\u2102"},
    // 6: 32 characters
    {"Andere",
     "\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079\u2080\u2081"
     "\u2082\u2083\u2084\u2085\u2086\u2087\u2088\u2089\u00BC\u00BD\u00BE\u221D"
     "\u2295\u2297\u2115\u2124\u2102\u211A\u211C\u2111"},
    // 7: 74 characters
    {"Pfeile",
     "\u2190\u2191\u2192\u2193\u2194\u2195\u2196\u2197\u2198\u2199\u219C\u219D"
     "\u21B5\u21B6\u21B7\u21D0\u21D1\u21D2\u21D3\u21D4\u21E0\u21E1\u21E2\u21E3"
     "\u21E6\u21E7\u21E8\u21E9\u21F6\u21F7\u226A\u226B\u25B2\u25B3\u25B6\u25B7"
     "\u25BC\u25BD\u25C0\u25C1\u261C\u261D\u261E\u290C\u290D\u261F\u293A\u219C"
     "\u293B\u293C\u293D\u20D5\u27F5\u27F6\u27F7\u27F8\u27F9\u27FA\u27FC\u27FF"
     "\u219C\u219D\u03FF\u219D\u21DC\u21DD\u27FF\u2B33\u21F7\u21F8\u21D6\u21D7"
     "\u21D8\u21D9"},
    // 8: 17 characters
    {"Klammern",
     "[]\u27E6\u27E7\u301A\u301B\u2329\u232A\u27E8\u27E9\u300A\u300B"
     "{}\u00AB\u00BB\u00A6"},
    // 9: 33 characters
    {"Kombinierende Zeichen",
     "\u20D0\u20D1\u20D2\u20D3\u20D4\u20D5\u20D6\u20D7\u20D8\u20D9\u20DA\u20DB"
     "\u20DC\u20DD\u20DE\u20DF\u20E0\u20E1\u20E2\u20E3\u20E4\u20E5\u20E6\u20E7"
     "\u20E8\u20E9\u20EA\u20EB\u20EC\u20ED\u20EE\u20EF\u20F0"},
    // 10: 25 characters
    {"Kleinbuchstaben",
     "\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC"
     "\u03BD\u03BE\u03BF\u03C0\u03C1\u03C2\u03C3\u03C4\u03C5\u03C6\u03C7\u03C8"
     "\u03C9"},
    // 11: 34 characters
    {"Großbuchstaben und Varianten",
     "\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039A\u039B\u039C"
     "\u039D\u039E\u039F\u03A0\u03A1\u03A3\u03A4\u03A5\u03A6\u03A7\u03A8\u03A9"
     "\u03AA\u03AB\u03AC\u03AD\u03AE\u03AF\u03B0\u03D1\u03D2\u03D6"},
}};

// Each group's categories are one run of CATEGORIES viewed in place, so no category is copied and
// the span stays valid as long as the static array does, that is, for the whole program.
constexpr std::span<const CharacterCategory> categories(std::size_t first, std::size_t count) {
    return std::span<const CharacterCategory>(CATEGORIES).subspan(first, count);
}

// The five runs are 0–2, 3–6, 7–8, 9 and 10–11, so together they cover all twelve categories once
// each and in table order. Changing a category's position or the table's size means adjusting
// these first/count pairs with it.
constexpr std::array<CharacterGroup, CHARACTER_GROUP_COUNT> GROUPS = {{
    {"Phonetik", categories(0, 3)},
    {"Mathe/Logik", categories(3, 4)},
    {"Klammern/Pfeile", categories(7, 2)},
    {"Kombi", categories(9, 1)},
    {"Griechisch", categories(10, 2)},
}};

}  // namespace

// The returned span points into the static table and never dangles; index i here is the group
// index that the show-palette command carries.
std::span<const CharacterGroup> character_groups() { return GROUPS; }

// The same static array the groups view into, so a category reached through a group and through
// this list is the same object.
std::span<const CharacterCategory> character_categories() { return CATEGORIES; }

std::string character_label(char32_t c) {
    // The label is built up as UTF-8 bytes, so its length in bytes depends on the characters
    // appended. For example, U+0301 gives five bytes (three for U+25CC, two for the mark), and
    // U+20D7 gives six.
    std::string label;
    // Combining marks are shown on a dotted circle so that they are visible alone.
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF))
        unicode::append_utf8(label, U'\u25CC');
    // The character itself is always appended last, so a combining mark follows the circle and
    // attaches to it rather than to neighbouring text.
    unicode::append_utf8(label, c);
    return label;
}

std::uint64_t palette_columns(double width) {
    // Worked values: a width of 400 gives floor(120 / 24) = 5 columns; 760 gives 20, which is
    // clamped to 18; and 290 gives floor(10 / 24) = 0.
    double columns = std::floor((width - 280.0) / 24.0);
    // The negated comparison is false for NaN as well as for zero and negatives, so a width of 280
    // or less, or a NaN width, all give one column.
    if (!(columns > 0)) return 1;  // negative (or not a number) counts as 0, then 1
    // Clamping to 18.0 before the cast keeps the value inside the range of std::uint64_t. An
    // infinite width would otherwise overflow the conversion; here it yields 18.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(columns, 18.0)), 18);
}

}  // namespace orvek
