// Checking the visible paragraphs, marking what is misspelled, and its context menu.
#include "app/spell_view.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "document/unicode.h"
#include "editor/commands.h"
#include "gui/spell_marks.h"
#include "spell/check.h"
#include "spell/dictionary.h"
#include "spell/latex_skips.h"
#include "spell/session.h"

namespace orvek {
namespace {

// A window keeps at most this many checked paragraphs; then it starts over.
constexpr std::size_t KEPT_PARAGRAPHS = 20000;

// How far back the LaTeX source before the first visible line is read for math or a
// skipped environment still open there, in bytes.
constexpr std::size_t LATEX_CONTEXT_BYTES = 64 * 1024;

// The misspelled words of `text`, relative to its start. `latex_open`: the math or
// skipped environment of LaTeX source still open where `text` starts.
std::vector<SpellMark> paragraph_marks(spell::Dictionary& dictionary, spell::Markup markup, std::string_view text,
                                       std::string_view latex_open) {
    std::vector<SpellMark> marks;
    std::size_t counted_bytes = 0;
    std::size_t counted_chars = 0;
    spell::for_each_misspelling(text, markup, dictionary, [&](spell::ByteRange r) {
        counted_chars += unicode::count_chars(text.substr(counted_bytes, r.start - counted_bytes));
        std::size_t begin = counted_chars;
        counted_chars += unicode::count_chars(text.substr(r.start, r.end - r.start));
        counted_bytes = r.end;
        marks.push_back({r.start, r.end, begin, counted_chars});
    }, latex_open);
    return marks;
}

const std::vector<SpellMark>& checked_paragraph(SpellView& view, spell::Dictionary& dictionary,
                                                spell::Markup markup, std::string_view text,
                                                std::string_view latex_open) {
    std::uint64_t key = std::hash<std::string_view>{}(text);
    if (!latex_open.empty()) key ^= std::hash<std::string_view>{}(latex_open) * 0x9E3779B97F4A7C15ull;
    if (auto found = view.checked.find(key); found != view.checked.end()) return found->second;
    if (view.checked.size() >= KEPT_PARAGRAPHS) view.checked.clear();
    return view.checked.emplace(key, paragraph_marks(dictionary, markup, text, latex_open)).first->second;
}

// The math or skipped environment of LaTeX source still open at `byte`, read from the
// start of a line at most LATEX_CONTEXT_BYTES before it (a stretch opened further back
// is not seen).
std::string latex_open_before(const SplitText& text, std::size_t byte) {
    std::size_t from = byte > LATEX_CONTEXT_BYTES ? byte - LATEX_CONTEXT_BYTES : 0;
    if (from > 0) {
        std::size_t line_feed = text.find('\n', from - 1, byte);
        if (line_feed == SplitText::npos) return {};
        from = line_feed + 1;
    }
    return spell::latex_open_at_end(text.substr(from, byte - from));
}

constexpr const char* MENU_ID = "##rechtschreibung";

// The entries of a word's menu: its suggestions, then "Ignorieren" and "Zum Wörterbuch
// hinzufügen".
std::size_t menu_entries(const SpellView::Menu& menu) { return menu.suggestions.size() + 2; }

// Carries out entry `index` of the open menu.
void choose(SpellView& view, spell::Session& spelling, std::size_t index) {
    const SpellView::Menu& menu = *view.menu;
    if (index < menu.suggestions.size()) {
        view.replacement = Match{menu.suggestions[index], menu.byte_begin, menu.byte_end};
        view.replacement_char_begin = menu.char_begin;
    } else if (index == menu.suggestions.size()) {
        spelling.ignore(menu.word);
    } else if (Result<void> added = spelling.add(menu.word); !added) {
        view.note = added.error();
    }
}

// The menu of the word under a right click, or at the caret.
void show_menu(SpellView& view, spell::Session& spelling) {
    if (!ImGui::BeginPopup(MENU_ID)) {
        view.menu.reset();
        return;
    }
    if (view.menu && view.menu->close) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        view.menu.reset();
        return;
    }
    if (view.menu) {
        const SpellView::Menu& menu = *view.menu;
        const std::size_t count = menu_entries(menu);
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < count; ++i) {
            if (i == menu.suggestions.size()) {
                if (menu.suggestions.empty())
                    ImGui::Selectable("(keine Vorschläge)", false, ImGuiSelectableFlags_Disabled);
                ImGui::Separator();
            }
            const char* label = i < menu.suggestions.size() ? menu.suggestions[i].c_str()
                                : i == menu.suggestions.size() ? "Ignorieren"
                                                               : "Zum Wörterbuch hinzufügen";
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(label, i == menu.highlighted)) chosen = i;
            if (ImGui::IsItemHovered()) view.menu->highlighted = i;
            ImGui::PopID();
        }
        if (chosen) choose(view, spelling, *chosen);
    }
    ImGui::EndPopup();
}

constexpr const char* HUNTING_NOTE = "Suche den nächsten Rechtschreibfehler …";

// How long F7's hunt for the next misspelled word checks per frame: the rest of a big
// document is checked over the frames that follow, and typing goes on meanwhile.
constexpr auto HUNT_SLICE = std::chrono::milliseconds(6);
// The longest piece of a line the hunt checks at once, in bytes (cut after a blank).
constexpr std::size_t HUNT_PIECE_BYTES = 256 * 1024;

// What F7's hunt runs over: the text and the steps that changed it.
std::array<std::size_t, 3> hunt_document(const Editor& editor) {
    return {editor.document.text.size(), editor.undo.size(), editor.redo.size()};
}

// Starts the hunt for the first misspelled word that begins at or after character
// `after`, from the start of the line that holds it.
SpellView::Hunt start_hunt(const Editor& editor, spell::Markup markup, const gui::Galley& galley,
                           std::size_t after) {
    gui::ParagraphIndex::Position p = galley.paragraph_of_char(after);
    SplitText text = editor.document.text.split();
    std::size_t byte = p.byte_start;
    std::size_t chars = p.char_start;
    while (byte > 0 && text[byte - 1] != '\n') {
        --byte;
        while (byte > 0 && !unicode::is_char_start(static_cast<unsigned char>(text[byte]))) --byte;
        --chars;
    }
    SpellView::Hunt hunt{byte, chars, after, {}, hunt_document(editor)};
    if (markup == spell::Markup::Latex) hunt.latex_open = latex_open_before(text, byte);
    return hunt;
}

// The end of the piece of the text from `byte` that the hunt checks next: its line with
// the line feed, or a part of a very long line up to a blank.
std::size_t hunt_piece_end(const SplitText& text, std::size_t byte) {
    std::size_t limit = std::min(text.size(), byte + HUNT_PIECE_BYTES);
    std::size_t line_feed = text.find('\n', byte, limit);
    if (line_feed != SplitText::npos) return line_feed + 1;
    if (limit == text.size()) return limit;
    std::string_view piece = text.substr(byte, limit - byte);
    std::size_t blank = piece.find_last_of(" \t");
    if (blank != std::string_view::npos && blank > 0) return byte + blank + 1;
    while (limit > byte && !unicode::is_char_start(static_cast<unsigned char>(text[limit]))) --limit;
    return limit > byte ? limit : byte + piece.size();
}

// Checks the hunt's text for one slice of time: the character range of the misspelled
// word found, or none (then the hunt has ended when it reached the end of the text).
std::optional<std::pair<std::size_t, std::size_t>> continue_hunt(SpellView::Hunt& hunt, const Document& document,
                                                                 spell::Markup markup,
                                                                 spell::Dictionary& dictionary) {
    SplitText text = document.text.split();
    const auto deadline = std::chrono::steady_clock::now() + HUNT_SLICE;
    while (hunt.byte < text.size()) {
        std::size_t end = hunt_piece_end(text, hunt.byte);
        std::string_view piece = text.substr(hunt.byte, end - hunt.byte);
        for (const SpellMark& mark : paragraph_marks(dictionary, markup, piece, hunt.latex_open))
            if (hunt.chars + mark.char_begin >= hunt.after)
                return std::make_pair(hunt.chars + mark.char_begin, hunt.chars + mark.char_end);
        if (markup == spell::Markup::Latex) hunt.latex_open = spell::latex_open_at_end(piece, hunt.latex_open);
        hunt.chars += unicode::count_chars(piece);
        hunt.byte = end;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void show_spelling(SpellView& view, const Editor& editor, spell::Markup markup, const gui::Galley& galley,
                   ImVec2 galley_pos, const ImRect& visible, const gui::CursorRange& range, gui::WindowInput* input) {
    const Document& document = editor.document;
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary()) {
        // Said once per window in its status bar; F7 then does nothing.
        if (!view.told) view.note = spelling.problem();
        view.told = true;
        return;
    }
    if (!spelling.checking()) {
        // Switched off: no menu, and F7's hunt ends (it would ask for frames forever).
        view.menu.reset();
        if (view.hunt) view.clear_note = std::exchange(view.hunting_told, false);
        view.hunt.reset();
        view.shown.clear();
        return;
    }
    if (view.generation != spelling.generation()) {
        view.checked.clear();
        view.generation = spelling.generation();
    }
    spell::Dictionary& dictionary = *spelling.dictionary();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    SplitText text = document.text.split();
    // The word being typed: the caret stands where the newest edit's text ends.
    std::optional<std::size_t> typing_at;
    if (range.empty() && !editor.undo.empty()) {
        const DocumentChange& last = *editor.undo.back();
        if (last.char_start + last.char_length == range.primary.index) typing_at = range.primary.index;
    }
    // In the frame of a keystroke its undo step comes only after the marks: the caret
    // after text that changed in this frame is where the typing is, or the word being
    // typed would be marked for one frame (a flash, and a second frame drawn per key).
    const bool changed_now = view.drawn_bytes && *view.drawn_bytes != document.text.size();
    view.drawn_bytes = document.text.size();
    if (range.empty() && changed_now) typing_at = range.primary.index;

    // A right click on a marked word opens its menu, and Shift+F10 or the context-menu
    // key for the word at the caret (the menu then opens below the caret).
    std::optional<std::size_t> clicked;
    std::optional<ImVec2> menu_at;
    ImVec2 mouse = ImGui::GetMousePos();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && visible.Contains(mouse)) {
        clicked = galley.char_at_point(ImVec2(mouse.x - galley_pos.x, mouse.y - galley_pos.y));
    } else if (input && (input->consume_key(gui::Key::F10, gui::Modifiers{.shift = true}) ||
                         input->consume_key(gui::Key::Menu, gui::Modifiers{}))) {
        clicked = range.primary.index;
        ImRect caret = galley.char_rect(range.primary.index, range.primary.prefer_next_row);
        menu_at = ImVec2(galley_pos.x + caret.Min.x, galley_pos.y + caret.Max.y);
    }

    std::size_t entry = SIZE_MAX;
    gui::ParagraphIndex::Position at;
    const std::vector<SpellMark>* marks = nullptr;
    // LaTeX: the math or skipped environment still open at the start of the entry, carried
    // from one entry to the next (math often spans lines).
    std::string latex_open;
    std::optional<std::size_t> latex_open_at;  // the byte where latex_open holds
    view.shown.clear();
    galley.for_each_row(visible.Min.y - galley_pos.y, visible.Max.y - galley_pos.y, [&](const gui::RowView& row) {
        gui::ParagraphIndex::Position p = galley.paragraph_of_char(row.char_start);
        if (p.paragraph != entry || !marks) {
            entry = p.paragraph;
            at = p;
            std::size_t bytes = galley.paragraphs().at(p.paragraph).bytes;
            std::string_view paragraph = text.substr(p.byte_start, bytes);
            if (markup == spell::Markup::Latex && latex_open_at != p.byte_start)
                latex_open = latex_open_before(text, p.byte_start);
            marks = &checked_paragraph(view, dictionary, markup, paragraph, latex_open);
            if (markup == spell::Markup::Latex) {
                latex_open = spell::latex_open_at_end(paragraph, latex_open);
                latex_open_at = p.byte_start + bytes;
            }
        }
        for (const SpellMark& mark : *marks) {
            std::size_t first = at.char_start + mark.char_begin;
            std::size_t last = at.char_start + mark.char_end;
            if (typing_at && *typing_at >= first && *typing_at <= last) continue;
            gui::mark_misspelled(draw, row, galley_pos, first, last);
            if (view.shown.empty() || view.shown.back() != std::make_pair(first, last))
                view.shown.emplace_back(first, last);
            if (clicked && *clicked >= first && *clicked <= last && !view.menu) {
                std::size_t b = at.byte_start + mark.byte_begin;
                std::size_t e = at.byte_start + mark.byte_end;
                std::string word(text.substr(b, e - b));
                view.menu = SpellView::Menu{b, e, first, word, dictionary.suggest(word)};
                if (menu_at) ImGui::SetNextWindowPos(*menu_at);
                ImGui::OpenPopup(MENU_ID);
            }
        }
    });
    show_menu(view, spelling);

    // F7: the next misspelled word after the caret, looked for over as many frames as a
    // big document needs. A change of the text ends the hunt (the caret has moved on).
    if (input && input->consume_key(gui::Key::F7, gui::Modifiers{}))
        view.hunt = start_hunt(editor, markup, galley, range.end());
    if (view.hunt && view.hunt->document != hunt_document(editor)) {
        view.hunt.reset();
        view.clear_note = std::exchange(view.hunting_told, false);
    }
    if (!view.hunt) return;
    view.select = continue_hunt(*view.hunt, document, markup, dictionary);
    const bool ended = view.select || view.hunt->byte >= text.size();
    if (!ended) {
        if (!view.hunting_told) view.note = HUNTING_NOTE;
        view.hunting_told = true;
        return;
    }
    view.hunt.reset();
    view.clear_note = std::exchange(view.hunting_told, false);
    if (!view.select) view.note = "Kein weiterer Rechtschreibfehler.";
}

}  // namespace orvek

namespace orvek {

void spelling_menu_keys(SpellView& view, gui::WindowInput& input) {
    if (!view.menu || view.menu->close) return;
    SpellView::Menu& menu = *view.menu;
    const std::size_t count = menu_entries(menu);
    for (const gui::Event& event : input.events) {
        const auto* key = std::get_if<gui::KeyEvent>(&event);
        if (!key || !key->pressed || key->modifiers.any()) continue;
        if (key->key == gui::Key::Escape) {
            menu.close = true;
        } else if (key->key == gui::Key::Down) {
            menu.highlighted = (menu.highlighted + 1) % count;
        } else if (key->key == gui::Key::Up) {
            menu.highlighted = (menu.highlighted + count - 1) % count;
        } else if (key->key == gui::Key::Enter || key->key == gui::Key::KeypadEnter) {
            choose(view, spell::Session::program(), menu.highlighted);
            menu.close = true;
        }
        if (menu.close) break;
    }
    // What is typed while the menu is open is for the menu, not for the text.
    input.remove_if([](const gui::Event& e) {
        return std::holds_alternative<gui::KeyEvent>(e) || std::holds_alternative<gui::TextEvent>(e) ||
               std::holds_alternative<gui::PasteEvent>(e) || std::holds_alternative<gui::CutEvent>(e) ||
               std::holds_alternative<gui::ImeCommit>(e);
    });
}

void carry_out_spelling(SpellView& view, Editor& editor, TextAreaState& text_area, gui::TextSystem* text) {
    if (std::optional<Match> replacement = std::exchange(view.replacement, std::nullopt)) {
        std::size_t steps = editor.undo.size();
        command::replace_matches(editor, {*replacement});
        if (text && editor.undo.size() > steps) announce_change(*text, editor.document, *editor.undo.back());
        if (text_area) {
            std::size_t caret = view.replacement_char_begin + unicode::count_chars(replacement->replacement);
            text_area->range = gui::CursorRange::caret(caret);
            text_area->desired_x.reset();
        }
    }
    if (auto select = std::exchange(view.select, std::nullopt); select && text_area) {
        text_area->range = gui::CursorRange{{select->second, false}, {select->first, false}};
        text_area->desired_x.reset();
        text_area->follow_frames = 30;
    }
    if (std::exchange(view.clear_note, false) && editor.status == HUNTING_NOTE) editor.status.clear();
    if (!view.note.empty()) editor.status = std::exchange(view.note, std::string());
}

}  // namespace orvek
