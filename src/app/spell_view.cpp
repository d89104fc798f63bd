// Checking the visible paragraphs and marking what is misspelled.
#include "app/spell_view.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "document/unicode.h"
#include "gui/spell_marks.h"
#include "spell/check.h"
#include "spell/dictionary.h"

namespace orvek {
namespace {

// The program's one broker and the dictionary of the desktop's language (German where
// there is none), opened on first use; none when Enchant or every dictionary is missing.
spell::Dictionary* program_dictionary() {
    static std::unique_ptr<spell::Speller> speller;
    static spell::Dictionary* dictionary = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [] {
        Result<std::unique_ptr<spell::Speller>> found = spell::Speller::open();
        if (!found) return;
        speller = std::move(*found);
        std::optional<std::string> tag = spell::default_language(speller->languages(), spell::desktop_locale());
        if (!tag) return;
        if (Result<spell::Dictionary*> d = speller->dictionary(*tag)) dictionary = *d;
    });
    return dictionary;
}

// A window keeps at most this many checked paragraphs; then it starts over.
constexpr std::size_t KEPT_PARAGRAPHS = 20000;

const std::vector<std::pair<std::size_t, std::size_t>>& checked_paragraph(SpellView& view, spell::Dictionary& dictionary,
                                                                        spell::Markup markup, std::string_view text) {
    std::uint64_t key = std::hash<std::string_view>{}(text);
    if (auto found = view.checked.find(key); found != view.checked.end()) return found->second;
    if (view.checked.size() >= KEPT_PARAGRAPHS) view.checked.clear();
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    std::size_t counted_bytes = 0;
    std::size_t counted_chars = 0;
    spell::for_each_misspelling(text, markup, dictionary, [&](spell::ByteRange r) {
        counted_chars += unicode::count_chars(text.substr(counted_bytes, r.start - counted_bytes));
        std::size_t begin = counted_chars;
        counted_chars += unicode::count_chars(text.substr(r.start, r.end - r.start));
        counted_bytes = r.end;
        marks.emplace_back(begin, counted_chars);
    });
    return view.checked.emplace(key, std::move(marks)).first->second;
}

}  // namespace

void show_spelling(SpellView& view, const Document& document, spell::Markup markup, const gui::Galley& galley,
                   ImVec2 galley_pos, const ImRect& visible, const gui::CursorRange& range) {
    spell::Dictionary* dictionary = program_dictionary();
    if (!dictionary) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    SplitText text = document.text.split();
    std::optional<std::size_t> typing_at;
    if (range.empty()) typing_at = range.primary.index;
    std::size_t entry = SIZE_MAX;
    std::size_t entry_char_start = 0;
    const std::vector<std::pair<std::size_t, std::size_t>>* marks = nullptr;
    galley.for_each_row(visible.Min.y - galley_pos.y, visible.Max.y - galley_pos.y, [&](const gui::RowView& row) {
        gui::ParagraphIndex::Position p = galley.paragraph_of_char(row.char_start);
        if (p.paragraph != entry || !marks) {
            entry = p.paragraph;
            entry_char_start = p.char_start;
            std::size_t bytes = galley.paragraphs().at(p.paragraph).bytes;
            std::string paragraph(text.substr(p.byte_start, bytes));
            marks = &checked_paragraph(view, *dictionary, markup, paragraph);
        }
        for (auto [begin, end] : *marks) {
            std::size_t first = entry_char_start + begin;
            std::size_t last = entry_char_start + end;
            if (typing_at && *typing_at >= first && *typing_at <= last) continue;
            gui::mark_misspelled(draw, row, galley_pos, first, last);
        }
    });
}

}  // namespace orvek
