// Opening the search dialog over an editor: the snapshot and the scope from the text
// area's selection.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "search/dialog.h"

namespace orvek {

// The initial dialog for `editor`'s document: the scope is the selection of the text
// area in the window `viewport` when its two ends differ, else the whole text.
search::Dialog search_dialog(const Editor& editor, std::uint64_t viewport);

}  // namespace orvek
