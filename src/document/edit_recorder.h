// Records the undo step of a series of buffer edits without copying the document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/change.h"
#include "document/text_buffer.h"

namespace orvek {

// The text area edits the document through this buffer. It keeps, for the stretch of
// the document that the edits touched (the window), the content that stretch had
// before, and `finish` turns that into exactly the record `between(before, after)`
// would give for a full copy taken before the first edit. Cost per edit: the edit
// itself plus copying the bytes newly drawn into the window.
class RecordingBuffer final : public TextBuffer {
public:
    explicit RecordingBuffer(Document& doc) : doc_(doc), inner_(doc) {}

    bool is_editable() const override { return true; }
    std::string_view full_text() const override { return doc_.text; }
    std::size_t insert_chars(std::string_view text, std::size_t char_index) override;
    void delete_chars(std::size_t start, std::size_t end) override;
    std::size_t char_count() const override { return doc_.char_count(); }
    std::size_t byte_size() const override { return doc_.text.size(); }
    char byte_at(std::size_t byte) const override { return doc_.text[byte]; }
    std::string_view text_piece(std::size_t from, std::size_t count, std::string& scratch) const override {
        return doc_.text.piece(from, count, scratch);
    }
    std::size_t byte_offset(std::size_t char_index) const override { return inner_.byte_offset(char_index); }

    // Hands a faster character-to-byte lookup to the buffer (see TextBuffer::locator).
    void set_locator(std::function<std::optional<std::size_t>(std::size_t)> find) { inner_.locator = std::move(find); }

    // True when some edit happened since the last finish (the document may still be
    // equal to its earlier state).
    bool touched() const { return active_; }

    // The record that turns the current document back into its state at the last
    // finish (or construction); none when they are equal. Starts a new recording.
    std::optional<DocumentChange> finish();

private:
    // Widens the window to cover [start, end) of the current document.
    void cover(std::size_t start, std::size_t end);

    Document& doc_;
    DocumentBuffer inner_;
    bool active_ = false;
    std::size_t window_char_start_ = 0;  // the window in the current document
    std::size_t window_char_end_ = 0;
    std::size_t window_byte_start_ = 0;
    std::size_t window_byte_end_ = 0;
    std::string original_text_;          // what the window held before the edits
    std::vector<Style> original_styles_;
};

}  // namespace orvek
