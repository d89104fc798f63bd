// Opening the search dialog over an editor.
#include "editor/search_dialog.h"

#include "gui/text_edit.h"

namespace orvek {

search::Dialog search_dialog(const Editor& editor, const TextAreaState& state) {
    const std::string& text = editor.document.text;
    std::optional<search::ByteRange> selection;
    if (state && !state->range.empty()) {
        // The cursor counts characters; the search counts bytes.
        selection = search::ByteRange{byte_offset(editor.document, state->range.start()),
                                      byte_offset(editor.document, state->range.end())};
    }
    return search::open_dialog(text, selection);
}

}  // namespace orvek
