// The spelling check of a window's visible text: which words get the wavy line, the
// context menu of a marked word, and the way to the next one (F7).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/document.h"
#include "document/match.h"
#include "editor/editor.h"
#include "editor/editor_view.h"
#include "gui/input.h"
#include "gui/text_edit.h"
#include "gui/text_layout.h"
#include "spell/words.h"

namespace orvek {

// A misspelled word of a paragraph, relative to the paragraph's start.
struct SpellMark {
    std::size_t byte_begin = 0, byte_end = 0;
    std::size_t char_begin = 0, char_end = 0;
};

// What a window remembers of its checked paragraphs: per paragraph text (by its hash) the
// misspelled words. A paragraph is checked when it first shows, and again only when its
// text changed or a word was ignored or added (in any window).
struct SpellView {
    std::unordered_map<std::uint64_t, std::vector<SpellMark>> checked;
    std::uint64_t generation = 0;  // of the ignored and added words the marks know

    // The word whose context menu is open: its bytes in the document and suggestions.
    struct Menu {
        std::size_t byte_begin = 0, byte_end = 0;
        std::size_t char_begin = 0;
        std::string word;
        std::vector<std::string> suggestions;
        std::size_t highlighted = 0;  // the entry Up, Down and Enter act on
        bool close = false;           // Escape: closed in the next frame's drawing
    };
    std::optional<Menu> menu;

    // Chosen in this frame, carried out by the window: a suggestion to put in, or the
    // characters of the next misspelled word to select (F7).
    std::optional<Match> replacement;
    std::size_t replacement_char_begin = 0;
    std::optional<std::pair<std::size_t, std::size_t>> select;  // character range
    std::string note;  // for the status bar ("Kein weiterer Rechtschreibfehler.")

    // F7's hunt for the next misspelled word, checked a slice per frame from the start of
    // the caret's line to the end of the text.
    struct Hunt {
        std::size_t byte = 0;   // where the next slice starts (a line start, or a blank's end)
        std::size_t chars = 0;  // the same place as a character index
        std::size_t after = 0;  // the first character a found word may start at
        std::string latex_open;  // LaTeX: the math or skipped environment open at `byte`
        std::array<std::size_t, 3> document{};  // bytes, undo and redo steps it runs over
    };
    std::optional<Hunt> hunt;
    bool hunting_told = false;  // the status bar says that the hunt goes on
    bool clear_note = false;    // the hunt has ended: its note goes from the status bar

    // The words marked in the last frame, as character ranges, in order.
    std::vector<std::pair<std::size_t, std::size_t>> shown;
    bool told = false;  // the status bar said why there is no spelling check
    // The document's length in bytes when the marks were last drawn: a frame whose
    // typing has changed it has not recorded its undo step yet when the marks are drawn.
    std::optional<std::size_t> drawn_bytes;
};

// Draws the wavy lines under the misspelled words of the rows of `galley` (drawn at
// `galley_pos`) that lie inside `visible`, checking the paragraphs not checked before.
// The word being typed is not marked: the one the caret stands in or at the end of while
// the newest edit of `editor` ends at the caret. A right click on a marked word opens its menu (up to
// five suggestions, "Ignorieren", "Zum Wörterbuch hinzufügen"); F7 in `input` looks for
// the next misspelled word after the caret. Without a dictionary nothing is marked.
void show_spelling(SpellView& view, const Editor& editor, spell::Markup markup, const gui::Galley& galley,
                   ImVec2 galley_pos, const ImRect& visible, const gui::CursorRange& range, gui::WindowInput* input);

// While the menu of a word is open it takes the window's keys and typing: Up and Down
// move through its entries, Enter chooses one, Escape closes it. Called before the text
// area sees the frame's input.
void spelling_menu_keys(SpellView& view, gui::WindowInput& input);

// Carries out what the view's menu or F7 chose in this frame: a suggestion replaces its
// word as one undo step (the word's emphasis kept, as replacing does), the next misspelled
// word is selected and scrolled to, a note goes to the status bar.
void carry_out_spelling(SpellView& view, Editor& editor, TextAreaState& text_area, gui::TextSystem* text);

}  // namespace orvek
