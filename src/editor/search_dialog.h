// The scope of the search dialog over an editor: the text area's selection.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "editor/editor_view.h"
#include "search/dialog.h"

namespace orvek {

// The scope of a search dialog opened over `editor`'s document: the selection of the
// window's text area when its two ends differ, else none (the whole text).
std::optional<search::ByteRange> search_scope(const Editor& editor, const TextAreaState& text_area);

}  // namespace orvek
