// The editing core: random frames of typing, the editing commands, column edits, undo and
// redo on an editor, against a naive model of the document (a list of characters with one
// style each) written here without the code under test. After every step the editor's
// document must equal the model; an undo or redo must give back a state the document
// had; whether the document is modified, and the saved state rebuilt, must agree with a
// full copy of what the last save left; and at the end, undoing everything must give the
// start and redoing everything the last state.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "contracts.h"
#include "document/document.h"
#include "document/edit_recorder.h"
#include "document/style.h"
#include "document/unicode.h"
#include "editor/column_selection.h"
#include "editor/commands.h"
#include "editor/editor.h"

using namespace orvek;

namespace {

struct Char {
    char32_t c;
    Style style;
    bool operator==(const Char&) const = default;
};
using Model = std::vector<Char>;

using unicode::append_utf8;

Document document_of(const Model& model) {
    Document document;
    std::string text;
    for (const Char& ch : model) {
        append_utf8(text, ch.c);
        document.styles.push_back(ch.style);
    }
    document.text = text;
    return document;
}

// The characters of valid UTF-8 text with their styles.
Model model_of(const Document& document) {
    Model model;
    for (std::size_t i = 0, k = 0; i < document.text.size(); ++k) {
        unsigned char lead = static_cast<unsigned char>(document.text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t b = 1; b < length; ++b)
            c = (c << 6) | (static_cast<unsigned char>(document.text[i + b]) & 0x3F);
        model.push_back({c, k < document.styles.size() ? document.styles[k] : Style{0}});
        i += length;
    }
    return model;
}

std::size_t byte_of(const Model& model, std::size_t char_index) {
    std::string prefix;
    for (std::size_t i = 0; i < char_index && i < model.size(); ++i) append_utf8(prefix, model[i].c);
    return prefix.size();
}

std::size_t char_of(const Model& model, std::size_t byte_offset) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (bytes >= byte_offset) return i;
        std::string one;
        append_utf8(one, model[i].c);
        bytes += one.size();
    }
    return model.size();
}

// The characters typing may bring: ASCII, a line feed, a tab, umlauts, a combining mark,
// an astral character and an invisible one.
constexpr char32_t ALPHABET[] = {'a', 'b', ' ', '\n', '\t', 0xE4, 0xDF, 0x0301, 0x1F600, 0x200B, 'Z', '.'};

std::u32string typed_text(FuzzedDataProvider& in) {
    std::u32string text;
    std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t k = 0; k < length; ++k)
        text += ALPHABET[in.ConsumeIntegralInRange<std::size_t>(0, std::size(ALPHABET) - 1)];
    return text;
}

// What inserting `text` before `index` does: every character takes the style of the one
// before (the first one's at the start), a line feed none.
void model_insert(Model& model, std::size_t index, const std::u32string& text) {
    Style style = model.empty() ? Style{0} : model[index == 0 ? 0 : index - 1].style;
    Model inserted;
    for (char32_t c : text) inserted.push_back({c, c == '\n' ? Style{0} : style});
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(index), inserted.begin(), inserted.end());
}

class Session {
public:
    explicit Session(FuzzedDataProvider& in) : in_(in) { history_.push_back(model_); }

    void run() {
        while (in_.remaining_bytes() > 0) {
            // The text area keeps its selection inside the text.
            if (selection_) {
                selection_->primary.index = std::min(selection_->primary.index, model_.size());
                selection_->secondary.index = std::min(selection_->secondary.index, model_.size());
            }
            switch (in_.ConsumeIntegralInRange(0, 8)) {
            case 0: case 1: case 2: typing_frame(); break;
            case 3: command(); break;
            case 4: column_edit(); break;
            case 5: undo(); break;
            case 6: redo(); break;
            case 7: select(); break;
            case 8: save(); break;
            }
        }
        undo_and_redo_everything();
    }

private:
    void check_model(const char* what) {
        fuzz::check_document(editor_.document);
        if (editor_.document != document_of(model_)) {
            std::fprintf(stderr, "after %s\n", what);
            fuzz::broken("the editor's document differs from the model");
        }
        check_saved();
    }

    // The editor keeps its saved state as differences: it must agree with a full copy.
    void check_saved() {
        fuzz::check(editor_.modified() == (editor_.document != saved_), "modified() disagrees with the saved copy");
        fuzz::check(editor_.saved_document() == saved_, "the saved state does not rebuild the saved document");
    }

    void save() {
        editor_.mark_saved();
        saved_ = editor_.document;
    }

    // A new state of the document: the states after the current one can no longer be
    // reached by redo.
    void changed() {
        history_.resize(position_ + 1);
        history_.push_back(model_);
        ++position_;
    }

    std::size_t index() { return in_.ConsumeIntegralInRange<std::size_t>(0, model_.size()); }

    void select() {
        std::size_t a = index(), b = index();
        selection_ = command::Selection{{a, false}, {b, false}};
        editor_.break_undo_merge();
    }

    // One frame of the text area: a few insertions and deletions through the recording
    // buffer, recorded as typing.
    void typing_frame() {
        RecordingBuffer buffer(editor_.document);
        std::size_t caret = selection_ ? selection_->primary.index : model_.size();
        caret = std::min(caret, model_.size());
        std::optional<std::size_t> caret_before;
        if (!selection_ || selection_->start() == selection_->end()) caret_before = caret;
        int edits = in_.ConsumeIntegralInRange(1, 3);
        for (int e = 0; e < edits; ++e) {
            if (in_.ConsumeBool()) {
                std::u32string text = typed_text(in_);
                std::string utf8;
                for (char32_t c : text) append_utf8(utf8, c);
                buffer.insert_chars(utf8, caret);
                model_insert(model_, caret, text);
                caret += text.size();
            } else {
                bool backward = in_.ConsumeBool();
                std::size_t start = backward ? (caret > 0 ? caret - 1 : 0) : caret;
                std::size_t end = backward ? caret : std::min(caret + 1, model_.size());
                buffer.delete_chars(start, end);
                model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(start),
                             model_.begin() + static_cast<std::ptrdiff_t>(end));
                caret = start;
            }
        }
        time_ += in_.ConsumeBool() ? 0.1 : 2.0;
        std::optional<DocumentChange> step = buffer.finish();
        bool any = step.has_value();
        editor_.remember_typing(std::move(step), TypedEdit{caret_before, caret, time_});
        selection_ = command::Selection::caret(caret);
        check_model("typing");
        if (any) changed();
    }

    // Emphasis over a selection (set when some character other than a line feed lacks
    // it, else cleared; superscript and subscript exclude each other), inserting a
    // character, and the commands whose result this model does not compute (small
    // capitals, letter case, removing invisible characters), taken over as they come.
    void command() {
        std::optional<command::Selection> selection = selection_;
        int pick = in_.ConsumeIntegralInRange(0, 10);
        if (pick < 7 && selection && selection->start() < selection->end()) {
            Style flag = static_cast<Style>(1u << pick);
            command::mark(editor_, selection, flag);
            model_mark(selection->start(), std::min(selection->end(), model_.size()), flag);
        } else if (pick == 7) {
            char32_t c = ALPHABET[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(ALPHABET) - 1)];
            std::size_t start = model_.size(), end = model_.size();
            if (selection) {
                start = std::min(selection->start(), model_.size());
                end = std::min(selection->end(), model_.size());
            }
            command::insert_character(editor_, selection, c);
            model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(start),
                         model_.begin() + static_cast<std::ptrdiff_t>(end));
            model_insert(model_, start, std::u32string(1, c));
        } else {
            if (pick == 8) command::mark(editor_, selection, SMALL_CAPS);
            else if (pick == 9) command::change_case(editor_, selection, in_.ConsumeBool());
            else command::remove_invisible(editor_, selection);
            fuzz::check_document(editor_.document);
            take_over(editor_.document);
        }
        selection_ = selection;
        editor_.break_undo_merge();
        check_model("a command");
        if (model_ != history_[position_]) changed();
    }

    void model_mark(std::size_t start, std::size_t end, Style flag) {
        bool lacking = false;
        for (std::size_t i = start; i < end; ++i)
            if (model_[i].c != '\n' && !(model_[i].style & flag)) lacking = true;
        for (std::size_t i = start; i < end; ++i) {
            Char& ch = model_[i];
            if (ch.c == '\n') continue;
            if (!lacking) {
                ch.style = static_cast<Style>(ch.style & ~flag);
                continue;
            }
            ch.style |= flag;
            if (flag == SUPERSCRIPT) ch.style = static_cast<Style>(ch.style & ~SUBSCRIPT);
            if (flag == SUBSCRIPT) ch.style = static_cast<Style>(ch.style & ~SUPERSCRIPT);
        }
    }

    void take_over(const Document& document) { model_ = model_of(document); }

    // A column selection of one range per line from the current line on: each range
    // from a column to a column (in characters, clamped to the line), then typing,
    // a deletion or cutting, as the keys ask.
    void column_edit() {
        std::vector<std::size_t> line_starts{0};
        for (std::size_t i = 0; i < model_.size(); ++i)
            if (model_[i].c == '\n') line_starts.push_back(i + 1);
        std::size_t first = in_.ConsumeIntegralInRange<std::size_t>(0, line_starts.size() - 1);
        std::size_t rows = in_.ConsumeIntegralInRange<std::size_t>(1, line_starts.size() - first);
        std::size_t from = in_.ConsumeIntegralInRange<std::size_t>(0, 6);
        std::size_t to = in_.ConsumeIntegralInRange<std::size_t>(0, 6);
        if (from > to) std::swap(from, to);
        ColumnSelection selection;
        for (std::size_t row = first; row < first + rows; ++row) {
            std::size_t start = line_starts[row];
            std::size_t end = row + 1 < line_starts.size() ? line_starts[row + 1] - 1 : model_.size();
            std::size_t a = std::min(start + from, end), b = std::min(start + to, end);
            selection.ranges.emplace_back(byte_of(model_, a), byte_of(model_, b));
        }
        ColumnKeys keys;
        switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            std::u32string text = typed_text(in_);
            for (char32_t c : text)
                if (c != '\n') append_utf8(keys.typed, c);
            keys.cut = keys.typed.empty();  // keys that ask for nothing would plan a cut
            break;
        }
        case 1: keys.deletion = ColumnDeletion::Backward; break;
        case 2: keys.deletion = ColumnDeletion::Forward; break;
        case 3: keys.cut = true; break;
        }
        editor_.column_selection = selection;
        std::string text_before = editor_.document.text.str();
        ColumnEdit plan = plan_column_edit(selection.ranges, text_before, keys.typed, keys.deletion);
        ColumnKeysOutcome outcome = apply_column_keys(editor_, keys);
        editor_.column_selection.reset();
        editor_.break_undo_merge();
        model_replace(plan.matches);
        check_model("a column edit");
        if (outcome.changed && model_ != history_[position_]) changed();
    }

    // The replacements, last first: unchanged text keeps its styles; other text takes
    // the style of the first replaced character, for an insertion that of the next one,
    // at the very end that of the last one (line feeds none).
    void model_replace(const std::vector<Match>& matches) {
        for (std::size_t m = 1; m < matches.size(); ++m)
            fuzz::check(matches[m - 1].end <= matches[m].start, "column edit plans overlapping matches");
        for (std::size_t m = matches.size(); m-- > 0;) {
            const Match& match = matches[m];
            std::size_t start = char_of(model_, match.start), end = char_of(model_, match.end);
            fuzz::check(byte_of(model_, start) == match.start && byte_of(model_, end) == match.end,
                        "a match off character boundaries");
            std::string old_text;
            for (std::size_t i = start; i < end; ++i) append_utf8(old_text, model_[i].c);
            if (old_text == match.replacement) continue;
            Document replacement;
            replacement.text = match.replacement;
            Style style = 0;
            if (end > start || start < model_.size()) style = model_[start].style;
            else if (!model_.empty()) style = model_.back().style;
            Model replaced = model_of(replacement);
            for (Char& ch : replaced) ch.style = ch.c == '\n' ? Style{0} : style;
            model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(start),
                         model_.begin() + static_cast<std::ptrdiff_t>(end));
            model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(start), replaced.begin(), replaced.end());
        }
    }

    // After an undo the document is a state it had before the current one; after a
    // redo, one it had after. Merged typing may skip states, never go the wrong way.
    void undo() {
        if (!editor_.undo_step()) return;
        fuzz::check_document(editor_.document);
        check_saved();
        Model now = model_of(editor_.document);
        for (std::size_t k = position_; k-- > 0;) {
            if (history_[k] == now) {
                position_ = k;
                model_ = history_[k];
                selection_.reset();
                return;
            }
        }
        fuzz::broken("undo gave a state the document never had before");
    }

    void redo() {
        if (!editor_.redo_step()) return;
        fuzz::check_document(editor_.document);
        check_saved();
        Model now = model_of(editor_.document);
        for (std::size_t k = position_ + 1; k < history_.size(); ++k) {
            if (history_[k] == now) {
                position_ = k;
                model_ = history_[k];
                selection_.reset();
                return;
            }
        }
        fuzz::broken("redo gave a state the document never had after");
    }

    // The last state is the newest one recorded: after undos without a new edit since,
    // redo still reaches it.
    void undo_and_redo_everything() {
        while (editor_.undo_step()) {}
        fuzz::check(editor_.document == document_of(history_.front()), "undoing everything does not give the start");
        while (editor_.redo_step()) {}
        fuzz::check(editor_.document == document_of(history_.back()), "redoing everything does not give the last state");
    }

    FuzzedDataProvider& in_;
    Editor editor_;
    Document saved_;  // what the last save left, as a full copy
    Model model_;
    std::vector<Model> history_;  // the states the document went through, in order
    std::size_t position_ = 0;    // the current state in history_ (merged steps may skip some)
    std::optional<command::Selection> selection_;
    double time_ = 0;  // seconds
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Session session(in);
    session.run();
    return 0;
}
