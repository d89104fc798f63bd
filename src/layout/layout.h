// The display settings shared by every editor window, and their stored text form.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

#include "document/result.h"

namespace orvek {

// The pages of the layout dialog (the three dialog items of the "Layout" menu).
enum class LayoutDialog : std::uint8_t { Font, LineSpacing, Alignment };

// Horizontal alignment of the document's lines: left, centre, right.
enum class Alignment { Min, Center, Max };

struct Layout {
    bool monospace = true;             // monospace family instead of the proportional one
    float font_size = 14.0f;           // in points
    float line_height = 20.0f;         // in points, every line of the document
    Alignment alignment = Alignment::Min;
    bool show_invisible = false;       // invisible characters drawn as a white diamond
    bool show_line_numbers = true;     // line-number gutter
    bool show_column_numbers = false;  // column ruler
    bool operator==(const Layout&) const = default;
};

// The single-line stored form, fields in declaration order, e.g.
// (monospace:true,font_size:14.0,line_height:20.0,alignment:Min,show_invisible:false,
// show_line_numbers:true,show_column_numbers:false)
std::string to_stored(const Layout& layout);

// Reads the stored form leniently: white space between tokens, an optional `Layout`
// before the parenthesis, fields in any order, missing fields at their defaults,
// unknown fields skipped (their values must still be well formed). Any error gives a
// message (for the debug log only; never shown to the user).
Result<Layout> read_stored(std::string_view text);

// read_stored, with the default record for unusable text.
Layout parse_stored(std::string_view text);

}  // namespace orvek
