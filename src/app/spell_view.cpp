// Checking the visible paragraphs, marking what is misspelled, and its context menu.
#include "app/spell_view.h"

#include <atomic>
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
#include "spell/session.h"

namespace orvek {
namespace {

// A window keeps at most this many checked paragraphs; then it starts over.
constexpr std::size_t KEPT_PARAGRAPHS = 20000;

const std::vector<SpellMark>& checked_paragraph(SpellView& view, spell::Dictionary& dictionary,
                                                spell::Markup markup, std::string_view text) {
    std::uint64_t key = std::hash<std::string_view>{}(text);
    if (auto found = view.checked.find(key); found != view.checked.end()) return found->second;
    if (view.checked.size() >= KEPT_PARAGRAPHS) view.checked.clear();
    std::vector<SpellMark> marks;
    std::size_t counted_bytes = 0;
    std::size_t counted_chars = 0;
    spell::for_each_misspelling(text, markup, dictionary, [&](spell::ByteRange r) {
        counted_chars += unicode::count_chars(text.substr(counted_bytes, r.start - counted_bytes));
        std::size_t begin = counted_chars;
        counted_chars += unicode::count_chars(text.substr(r.start, r.end - r.start));
        counted_bytes = r.end;
        marks.push_back({r.start, r.end, begin, counted_chars});
    });
    return view.checked.emplace(key, std::move(marks)).first->second;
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

// The next misspelled word after character `after`, as a character range, looking through
// the paragraphs of the whole text from the one that holds it.
std::optional<std::pair<std::size_t, std::size_t>> next_misspelling(SpellView& view, const Document& document,
                                                                     spell::Markup markup,
                                                                     spell::Dictionary& dictionary,
                                                                     const gui::Galley& galley, std::size_t after) {
    gui::ParagraphIndex::Position p = galley.paragraph_of_char(after);
    SplitText text = document.text.split();
    // From the start of the line that holds the entry.
    std::size_t byte = p.byte_start;
    std::size_t chars = p.char_start;
    while (byte > 0 && text[byte - 1] != '\n') {
        --byte;
        while (byte > 0 && !unicode::is_char_start(static_cast<unsigned char>(text[byte]))) --byte;
        --chars;
    }
    while (byte <= text.size()) {
        std::size_t end = text.find('\n', byte);
        if (end == SplitText::npos) end = text.size();
        std::string line(text.substr(byte, end - byte));
        for (const SpellMark& mark : checked_paragraph(view, dictionary, markup, line))
            if (chars + mark.char_begin >= after) return std::make_pair(chars + mark.char_begin, chars + mark.char_end);
        chars += unicode::count_chars(line) + 1;
        byte = end + 1;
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
        view.menu.reset();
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
    galley.for_each_row(visible.Min.y - galley_pos.y, visible.Max.y - galley_pos.y, [&](const gui::RowView& row) {
        gui::ParagraphIndex::Position p = galley.paragraph_of_char(row.char_start);
        if (p.paragraph != entry || !marks) {
            entry = p.paragraph;
            at = p;
            std::size_t bytes = galley.paragraphs().at(p.paragraph).bytes;
            std::string paragraph(text.substr(p.byte_start, bytes));
            marks = &checked_paragraph(view, dictionary, markup, paragraph);
        }
        for (const SpellMark& mark : *marks) {
            std::size_t first = at.char_start + mark.char_begin;
            std::size_t last = at.char_start + mark.char_end;
            if (typing_at && *typing_at >= first && *typing_at <= last) continue;
            gui::mark_misspelled(draw, row, galley_pos, first, last);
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

    if (input && input->consume_key(gui::Key::F7, gui::Modifiers{})) {
        view.select = next_misspelling(view, document, markup, dictionary, galley, range.end());
        if (!view.select) view.note = "Kein weiterer Rechtschreibfehler.";
    }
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
    if (!view.note.empty()) editor.status = std::exchange(view.note, std::string());
}

}  // namespace orvek
