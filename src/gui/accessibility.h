// The accessibility tree of our own widgets: every frame the widgets say what they are
// (role, name, states, key binding, text), keyed by the ids they already have; the tree
// keeps its nodes from frame to frame, updates what changed and turns the changes into
// events for assistive technologies. The bus adapter (atspi_bus.h) serves it on the
// desktop's AT-SPI bus. While no assistive technology listens the tree is inactive and
// reporting costs one test per widget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/document.h"

namespace orvek::gui {

// Identifies a node for its lifetime; the application is ACCESSIBLE_ROOT.
using NodeId = std::uint64_t;
inline constexpr NodeId ACCESSIBLE_ROOT = 0;
// A child id derived from its parent's id and a key that is unique among its siblings.
NodeId child_node_id(NodeId parent, std::string_view key);
NodeId child_node_id(NodeId parent, std::uint64_t index);

// What a widget is (the AT-SPI roles we use; their values are AT-SPI's).
enum class AccessibleRole : std::uint32_t {
    Application = 75,
    Frame = 23,
    Dialog = 16,
    Window = 69,
    MenuBar = 34,
    Menu = 33,
    MenuItem = 35,
    CheckMenuItem = 8,
    Separator = 50,
    Text = 61,
    Entry = 79,
    Label = 29,
    StatusBar = 54,
    PushButton = 43,
    CheckBox = 7,
    RadioButton = 44,
    Slider = 51,
    ComboBox = 11,
    Panel = 39,
};

// States a widget reports (bits of AccessibleInfo::states; AT-SPI's numbers).
enum class AccessibleState : std::uint32_t {
    Active = 1,
    Checked = 4,
    Editable = 7,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    MultiLine = 17,
    Sensitive = 24,
    Showing = 25,
    SingleLine = 26,
    Visible = 30,
    SelectableText = 38,
    Checkable = 41,
    HasPopup = 42,
};
// A set of AccessibleState values.
struct AccessibleStates {
    std::uint64_t bits = 0;
    AccessibleStates& set(AccessibleState s, bool on = true) {
        const std::uint64_t bit = std::uint64_t{1} << static_cast<std::uint32_t>(s);
        bits = on ? (bits | bit) : (bits & ~bit);
        return *this;
    }
    bool has(AccessibleState s) const { return bits & (std::uint64_t{1} << static_cast<std::uint32_t>(s)); }
    bool operator==(const AccessibleStates&) const = default;
};

struct AccessibleInfo {
    AccessibleRole role = AccessibleRole::Panel;
    std::string name;
    AccessibleStates states;
    std::string key_binding;  // "<Control>o" style, empty for none
    // The label that names this widget (a field's label); 0 when none.
    NodeId labelled_by = 0;
    bool operator==(const AccessibleInfo&) const = default;
};

// The text of a text area: read from its document on request, never copied whole.
struct AccessibleTextState {
    const Document* document = nullptr;  // not owned; valid until the next report
    std::size_t caret = 0;               // character index
    std::size_t selection_start = 0;     // character indices; equal when nothing is selected
    std::size_t selection_end = 0;
};

// How GetTextAtOffset cuts the text (AT-SPI's granularities).
enum class TextGranularity : std::uint32_t { Char = 0, Word = 1, Sentence = 2, Line = 3, Paragraph = 4 };

// A stretch of text with its character range.
struct TextSlice {
    std::string text;
    std::size_t start = 0;  // character indices, [start, end)
    std::size_t end = 0;
};

// The attributes of the run of equal emphasis at a character: name and value pairs in
// the standard text attribute names ("weight" "700", "style" "italic", "underline"
// "single", "strikethrough" "true", "invisible"... ), our own for overline and small
// capitals ("overline" "single", "variant" "small-caps"), and the run's range.
struct TextAttributeRun {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t start = 0;
    std::size_t end = 0;
};
std::vector<std::pair<std::string, std::string>> text_attributes(Style style);

// Reads a document by character index. Positions are converted through an anchor (a
// character index with its byte offset) moved by each read and edit, so that reading
// near the last place costs what lies in between, not a walk from the start.
class TextReader {
public:
    // Character `char_index`'s byte offset in `doc` (the text's length at or past the end).
    std::size_t byte_at(const Document& doc, std::size_t char_index);
    std::string text(const Document& doc, std::size_t start, std::size_t end);
    TextSlice at_offset(const Document& doc, std::size_t offset, TextGranularity granularity);
    TextAttributeRun attribute_run(const Document& doc, std::size_t offset);
    // Told after an edit: bytes [byte_start, +removed) became [byte_start, +inserted),
    // and the document had `old_chars` characters before it. Returns the character
    // index of byte_start and the numbers of characters removed and inserted.
    struct Edit {
        std::size_t at = 0;
        std::size_t removed = 0;
        std::size_t inserted = 0;
    };
    Edit note_edit(const Document& doc, std::size_t old_chars, std::size_t old_bytes, std::size_t byte_start,
                   std::size_t removed_bytes, std::size_t inserted_bytes);
    void reset() { anchor_ = {}; }

private:
    struct Anchor {
        std::size_t byte = 0;
        std::size_t ch = 0;
    };
    Anchor anchor_;
};

// What the tree wants the bus to send (AT-SPI event names and details).
struct AccessibleEvent {
    enum class Kind : std::uint8_t {
        TextInserted,     // detail1 offset, detail2 length, text
        TextRemoved,      // the same; text when it is known
        CaretMoved,       // detail1 offset
        SelectionChanged,
        Focused,          // state-changed:focused on the node
        StateChanged,     // `state` on or off (detail1)
        NameChanged,
        ChildAdded,       // `child` now at index detail1
        ChildRemoved,     // `child` was at index detail1
        WindowActivated,
        WindowDeactivated,
    };
    Kind kind;
    NodeId node = 0;
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    std::string text;
    AccessibleState state = AccessibleState::Active;
    NodeId child = 0;
};

class AccessibleTree {
public:
    struct Node {
        AccessibleInfo info;
        NodeId parent = ACCESSIBLE_ROOT;
        std::vector<NodeId> children;
        std::vector<NodeId> reported_children;  // in this frame, in order
        std::optional<AccessibleTextState> text;
        std::shared_ptr<TextReader> reader;     // with text
        std::size_t text_chars = 0;             // the document's length at the last report
        std::size_t text_bytes = 0;
        // The text around the caret and the selection as last seen, so that a deletion
        // can say what it removed (the document no longer has it when the edit is told).
        std::string around;
        std::size_t around_start = 0;  // character index of around's first character
        bool around_valid = false;
        std::function<void()> action;           // the widget's default action; empty for none
        std::uint64_t frame = 0;                // last frame it was reported in
    };

    AccessibleTree();

    // Reporting is switched on while an assistive technology listens; off, reports are
    // ignored and the nodes dropped.
    bool active() const { return active_; }
    void set_active(bool on);

    void begin_frame();
    // Drops nodes not reported in this frame and puts their parents' changed child lists
    // into the events.
    void end_frame();

    // A widget in this frame, the children of a node in the order reported.
    void report(NodeId id, NodeId parent, AccessibleInfo info);
    void report_text(NodeId id, const AccessibleTextState& text);
    void report_action(NodeId id, std::function<void()> action);
    // The node that has the keyboard focus (none when no window of ours has it).
    void report_focus(std::optional<NodeId> id);

    // An edit of `document` (see TextSystem::note_edit); turns into text events of the
    // text nodes showing it.
    void note_edit(const void* document, std::size_t byte_start, std::size_t removed_bytes,
                   std::size_t inserted_bytes);

    const Node* find(NodeId id) const;
    Node* find(NodeId id);
    std::optional<NodeId> focus() const { return focus_; }
    // Events since the last call, oldest first.
    std::vector<AccessibleEvent> take_events() { return std::exchange(events_, {}); }
    // Calls queued by assistive technologies (actions), run by the frame inside a frame.
    void queue(std::function<void()> call) { calls_.push_back(std::move(call)); }
    std::vector<std::function<void()>> take_calls() { return std::exchange(calls_, {}); }

private:
    void emit(AccessibleEvent event) { events_.push_back(std::move(event)); }

    bool active_ = false;
    std::uint64_t frame_ = 1;
    std::unordered_map<NodeId, Node> nodes_;
    std::optional<NodeId> focus_;
    std::optional<NodeId> reported_focus_;
    std::vector<AccessibleEvent> events_;
    std::vector<std::function<void()>> calls_;
};

}  // namespace orvek::gui
