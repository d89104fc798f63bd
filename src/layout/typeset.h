// Typesetting: a styled document and the layout settings become laid-out text for the
// text area. The eight emphasis flags turn into font family, size, vertical placement,
// slant and lines here; nothing is stored in the document.
#pragma once

#include <imgui.h>

#include <memory>
#include <string_view>

#include "document/document.h"
#include "gui/text_layout.h"
#include "gui/text_system.h"
#include "layout/layout.h"

namespace orvek {

// Drawn for an invisible character (general category Cc or Cf) when they are shown, and
// when they are not.
inline constexpr char32_t INVISIBLE_SHOWN = U'\u25C7';  // white diamond
inline constexpr char32_t INVISIBLE_HIDDEN = U'\u200B'; // zero-width space

// Appends one run of the document (no line feed needs special care) to `job` as one or
// more sections: family and size from the style, small capitals as alternating sections
// at 0.8 of the size, invisible characters replaced one for one.
void append_run(gui::LayoutJob& job, std::string_view text, Style style, const Layout& layout, ImU32 text_color);

// The whole layout request for `doc` (small documents and tests; `typeset` builds it per
// paragraph instead).
gui::LayoutJob typeset_job(const Layout& layout, const Document& doc, float wrap_width, ImU32 text_color);

// The laid-out document at `wrap_width` points, kept current across frames by `text`: an
// unchanged document costs nothing, an edit announced with TextSystem::note_edit (owner:
// the document) re-lays out only the paragraphs it touched, and an unannounced change is
// found by comparing lengths and, for the paragraphs that are looked at, their contents.
// Paragraphs are laid out when the text area looks at or draws them. Overlines are part
// of the result; rows are shifted for centre and right alignment so that they sit inside
// the wrap width. The result must not outlive `doc`.
std::shared_ptr<const gui::Galley> typeset(const Layout& layout, gui::TextSystem& text, const Document& doc,
                                           float wrap_width, ImU32 text_color);
// The same with the theme's text colour (white without an ImGui context).
std::shared_ptr<const gui::Galley> typeset(const Layout& layout, gui::TextSystem& text, const Document& doc,
                                           float wrap_width);

}  // namespace orvek
