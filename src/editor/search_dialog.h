// Opening the search dialog over an editor: the snapshot and the scope from the text
// area's selection.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "editor/editor_view.h"
#include "search/dialog.h"

namespace orvek {

// The initial dialog for `editor`'s document: the scope is the selection of the
// window's text area when its two ends differ, else the whole text.
search::Dialog search_dialog(const Editor& editor, const TextAreaState& text_area);

}  // namespace orvek
