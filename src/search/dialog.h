// The search and replace dialog's state and the logic behind its widgets: the search run
// when an input changes (on a worker thread for large scopes), replace-all, the results
// window's placement and the labels of its lines. Drawing is in dialog_view.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "search/outcome.h"
#include "search/preview.h"
#include "search/search.h"

namespace orvek::gui {
struct TextEditState;
}

namespace orvek::search {

class SearchWorker;

// What the dialog needs of its editor window for one frame. The content area and the
// rectangles below are in the window's points.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float right() const { return x + width; }
    float bottom() const { return y + height; }
};

struct DialogContext {
    std::uint64_t viewport = 0;  // the window's viewport id; makes the widget ids unique
    Rect content;                // the window's content area
    // Asks for another frame from any thread: a search on the worker has finished.
    std::function<void()> wake;
    // The window's text area, which gives up the keyboard when the query field takes it
    // (none: the window shows no text area).
    gui::TextEditState* text_area = nullptr;
};

// For tests only: when set, runs on the worker thread as each search there starts, so
// that a test can hold a search for as long as it needs. Set it while no dialog searches.
inline std::function<void()> before_worker_search;

// Scopes up to this many bytes are searched within the frame; larger ones on the worker.
inline constexpr std::size_t SYNCHRONOUS_SEARCH_LIMIT = 256 * 1024;
// How long a frame waits for a search on the worker before it shows "Suche läuft …".
inline constexpr double SEARCH_WAIT_MS = 3.0;
// The characters of a line shown on its button; longer lines end in "…".
inline constexpr std::size_t LINE_LABEL_CHARACTERS = 240;

struct Dialog {
    SearchResult result = std::vector<Match>{};  // of the last finished search
    std::shared_ptr<const std::string> text;      // the snapshot searched, never changed
    std::string query;
    std::string replace_with;
    // The preview of `result`, its lines' texts taken from `text` and `result` for the
    // lines shown (a preview of every line of a large text would outweigh the text).
    PreviewIndex lines;
    ByteRange scope;                              // byte range of *text searched
    bool in_block = false;                        // the scope is a marked block
    bool regular_expression = false;
    bool case_sensitive = true;
    bool show_found = true;                       // the column of lines before replacing
    bool show_replaced = false;                   // the column of lines after replacing
    bool replaced_all = false;                    // replaced; the dialog stays open
    bool focus_query = true;                      // give the query field the focus once

    // The text of line `index` of `side` of the preview, cut after `max_chars` characters,
    // and its label in the results window.
    std::string line_text(Side side, std::size_t index, std::size_t max_chars = static_cast<std::size_t>(-1)) const;
    std::string line_label(Side side, std::size_t index) const;

    // A search of the current inputs runs on the worker; `result` and `lines` are of
    // older inputs until it ends.
    bool searching() const { return pending_ != 0; }

    // Draws the dialog and its results window for one frame (inside the window's ImGui
    // frame) and answers the window.
    static Outcome show(Dialog& dialog, DialogContext& context);

    Dialog() = default;
    Dialog(Dialog&&) noexcept;
    Dialog& operator=(Dialog&&) noexcept;
    ~Dialog();

    // --- The steps behind the widgets, for the view and for tests ---

    // Searches the current inputs: within this call for a small scope (or when the worker
    // finishes within SEARCH_WAIT_MS), else on the worker, whose end calls `wake`. A
    // newer search supersedes an older one that has not finished: its result is dropped.
    void run_search(const std::function<void()>& wake);
    // Takes the result of a search on the worker once it has ended. True when it did.
    bool poll();
    // Blocks until no search is running (tests and benchmarks).
    void wait();
    // "Alle ersetzen": the matches to replace, taken out of `result`; with show_replaced
    // the dialog enters the replaced_all state and keeps a copy for its preview. None
    // while there is nothing to replace or a search is running.
    std::optional<Outcome> replace_all();

private:
    std::shared_ptr<SearchWorker> worker_;
    std::uint64_t pending_ = 0;  // generation of the search on the worker; 0 when none
    std::uint64_t generation_ = 0;
};

// The initial state for a document text and the selection as a byte range (none or an
// empty range: the whole text). The selection is taken as given: its ends must lie on
// character boundaries of `text`.
Dialog open_dialog(std::string text, std::optional<ByteRange> selection);

// "{number}  {first 240 characters of text}" with "…" appended when text is longer.
std::string line_label(std::size_t line_number, std::string_view text);

// The dialog's default width for a content area `content_width` points wide.
float dialog_width(float content_width);

// Where the results window goes beside the dialog window `dialog` in the content area
// `content`: its top left corner and its fixed width.
struct Placement {
    float x = 0;
    float y = 0;
    float width = 0;
    bool operator==(const Placement&) const = default;
};
Placement results_placement(Rect dialog, Rect content);

}  // namespace orvek::search
