// The spelling check of a window's visible text: which words get the wavy line.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/document.h"
#include "gui/text_edit.h"
#include "gui/text_layout.h"
#include "spell/words.h"

namespace orvek {

// What a window remembers of its checked paragraphs: per paragraph text (by its hash) the
// misspelled words as character ranges within it. A paragraph is checked when it first
// shows, and again only when its text changed.
struct SpellView {
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> checked;
};

// Draws the wavy lines under the misspelled words of the rows of `galley` (drawn at
// `galley_pos`) that lie inside `visible`, checking the paragraphs not checked before.
// The word the caret stands in or at the end of is not marked while the selection is
// empty: it is still being typed. Without a dictionary nothing is marked.
void show_spelling(SpellView& view, const Document& document, spell::Markup markup, const gui::Galley& galley,
                   ImVec2 galley_pos, const ImRect& visible, const gui::CursorRange& range);

}  // namespace orvek
