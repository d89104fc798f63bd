// The search dialog's scope over an editor.
#include "editor/search_dialog.h"

#include "gui/text_edit.h"

namespace orvek {

std::optional<search::ByteRange> search_scope(const Editor& editor, const TextAreaState& state) {
    if (!state || state->range.empty()) return std::nullopt;
    // The cursor counts characters; the search counts bytes.
    return search::ByteRange{byte_offset(editor.document, state->range.start()),
                             byte_offset(editor.document, state->range.end())};
}

}  // namespace orvek
