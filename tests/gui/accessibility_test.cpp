// The accessibility tree without a bus: reading a document by character index through
// the moving anchor, the boundaries and attribute runs a screen reader asks for, and the
// events that reports and edits make.
#include "gui/accessibility.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orvek::gui {
namespace {

// Builds a one-run document; characters(make(text)) also uses it to count the characters of any
// string.
Document make(std::string_view text, Style style = 0) {
    Document doc;
    push(doc, text, style);
    return doc;
}

// The naive answers: the characters of the whole text, as UTF-8 strings.
std::vector<std::string> characters(const Document& doc) {
    // Copies the document's text into one contiguous string so that bytes can be indexed.
    std::string text(doc.text.view().begin(), doc.text.view().end());
    std::vector<std::string> out;
    // A character is its first byte plus every following byte of the form 10xxxxxx, so "ä" gives a
    // string of two bytes and "𝄞" one of four.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Characters [start, end) joined; an end past the last character is cut off, so [40, 45) of 42
// characters gives two and [50, 60) gives "".
std::string joined(const std::vector<std::string>& chars, std::size_t start, std::size_t end) {
    std::string out;
    for (std::size_t i = start; i < end && i < chars.size(); ++i) out += chars[i];
    return out;
}

// Pieces of one to four UTF-8 bytes, line feeds, spaces and multi-character runs, so random
// documents cross every byte length and boundary kind.
const std::vector<std::string> PIECES = {"a", "ä", "€", "𝄞", "\n", " ", "xy", "ß ü"};

// Joins one to three random pieces.
std::string random_piece(std::mt19937& rng) {
    std::string out;
    for (int n = std::uniform_int_distribution<int>(1, 3)(rng); n > 0; --n)
        out += PIECES[std::uniform_int_distribution<std::size_t>(0, PIECES.size() - 1)(rng)];
    return out;
}

// One reader answers all 2000 reads, so each read starts from wherever the previous one left the
// anchor, forwards or backwards.
TEST(TextReader, ReadsLikeTheNaiveModelWhereverTheAnchorStands) {
    // A fixed seed makes a failure repeat exactly; the trace prints it with the failure.
    const unsigned seed = 36;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Document doc;
    for (int i = 0; i < 300; ++i) push(doc, random_piece(rng), 0);
    const std::vector<std::string> chars = characters(doc);
    TextReader reader;
    for (int step = 0; step < 2000; ++step) {
        // Offsets go up to two past the last character, so reads that start or end after the text
        // are checked against the clipped naive answer.
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, chars.size() + 2)(rng);
        std::size_t b = std::uniform_int_distribution<std::size_t>(0, chars.size() + 2)(rng);
        // Keeps a <= b; equal offsets ask for the empty string.
        if (a > b) std::swap(a, b);
        ASSERT_EQ(reader.text(doc, a, b), joined(chars, a, b)) << "step " << step << " [" << a << ", " << b << ")";
    }
}

// Applies an edit to the document the way the editor's operations do: text and styles.
void replace(Document& doc, std::size_t char_at, std::size_t char_count, const std::string& text) {
    // A separate reader converts offsets, so this conversion neither uses nor moves the anchor of
    // the reader under test.
    TextReader plain;
    // Both byte offsets are taken from the old text, before anything is erased.
    std::size_t byte_at = plain.byte_at(doc, char_at);
    std::size_t byte_end = plain.byte_at(doc, char_at + char_count);
    doc.text.erase(byte_at, byte_end - byte_at);
    // Styles are kept per character, so they are erased and inserted by character counts, while
    // the text uses bytes.
    doc.styles.erase(char_at, char_count);
    doc.text.insert(byte_at, text);
    doc.styles.insert(char_at, characters(make(text)).size(), Style{0});
}

// The reader learns of each edit only after the document has changed, and must still give the
// edit's character offsets, whether its anchor lay before, inside or after the changed span.
TEST(TextReader, EditsGiveTheirCharacterOffsetsFromAnyAnchor) {
    const unsigned seed = 4711;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Document doc;
    for (int i = 0; i < 100; ++i) push(doc, random_piece(rng), 0);
    TextReader reader;
    for (int step = 0; step < 1000; ++step) {
        std::vector<std::string> chars = characters(doc);
        // A read somewhere moves the anchor before, inside or after the coming edit.
        std::size_t look = std::uniform_int_distribution<std::size_t>(0, chars.size())(rng);
        reader.text(doc, look, look + 1);
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, chars.size())(rng);
        // Capped at five and at the characters left after `at`, so at + removed never passes the
        // end.
        std::size_t removed = std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(5, chars.size() - at))(rng);
        // Every third step inserts nothing, giving pure deletions and sometimes an empty edit.
        std::string inserted = step % 3 == 0 ? std::string() : random_piece(rng);
        // Captured before replace, because note_edit only sees the document after the edit.
        const std::size_t old_chars = doc.char_count(), old_bytes = doc.text.size();
        // Byte positions come from the naive model, independent of the reader.
        const std::size_t byte_start = joined(chars, 0, at).size();
        const std::size_t removed_bytes = joined(chars, at, at + removed).size();
        replace(doc, at, removed, inserted);
        TextReader::Edit edit =
            reader.note_edit(doc, old_chars, old_bytes, byte_start, removed_bytes, inserted.size());
        ASSERT_EQ(edit.at, at) << "step " << step;
        ASSERT_EQ(edit.removed, removed) << "step " << step;
        ASSERT_EQ(edit.inserted, characters(make(inserted)).size()) << "step " << step;
        // Reading the inserted span right after the edit shows the anchor was moved to match the
        // new text.
        ASSERT_EQ(reader.text(doc, at, at + edit.inserted), inserted) << "step " << step;
    }
}

TEST(TextReader, CutsTheTextAsScreenReadersAsk) {
    // Characters: "Grüße an alle. Zweiter Satz!\nNächste Zeile"
    const Document doc = make("Grüße an alle. Zweiter Satz!\nNächste Zeile");
    struct Case {
        const char* name;
        std::size_t offset;
        TextGranularity granularity;
        TextSlice expected;
    };
    // Offsets are characters and ends are exclusive: a word keeps its trailing space, a sentence
    // its trailing space or line feed, a line its line feed. An offset past the end gives an empty
    // slice at 42, the text's length.
    const Case cases[] = {
        {.name = "character with umlaut", .offset = 2, .granularity = TextGranularity::Char, .expected = {"ü", 2, 3}},
        {.name = "word with its space", .offset = 1, .granularity = TextGranularity::Word, .expected = {"Grüße ", 0, 6}},
        {.name = "space belongs to the word before", .offset = 8, .granularity = TextGranularity::Word,
         .expected = {"an ", 6, 9}},
        {.name = "sentence", .offset = 3, .granularity = TextGranularity::Sentence,
         .expected = {"Grüße an alle. ", 0, 15}},
        {.name = "second sentence", .offset = 20, .granularity = TextGranularity::Sentence,
         .expected = {"Zweiter Satz!\n", 15, 29}},
        {.name = "line with its line feed", .offset = 5, .granularity = TextGranularity::Line,
         .expected = {"Grüße an alle. Zweiter Satz!\n", 0, 29}},
        {.name = "last line", .offset = 31, .granularity = TextGranularity::Line, .expected = {"Nächste Zeile", 29, 42}},
        {.name = "past the end", .offset = 99, .granularity = TextGranularity::Word, .expected = {"", 42, 42}},
    };
    TextReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One reader serves every case, so its anchor jumps back and forth between them.
        TextSlice got = reader.at_offset(doc, c.offset, c.granularity);
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.end, c.expected.end);
    }
}

// Missing attributes read as "(none)", so an absent name shows up as a wrong value in the failure
// message.
std::string attribute(const std::vector<std::pair<std::string, std::string>>& attributes, const std::string& name) {
    for (const auto& [k, v] : attributes)
        if (k == name) return v;
    return "(none)";
}

// The cases with style 0 check that plain text reports the defaults (weight 400, baseline, no
// overline) instead of leaving them out.
TEST(TextReader, EmphasisIsTheStandardTextAttributes) {
    struct Case {
        Style style;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {0, "weight", "400"},           {BOLD, "weight", "700"},
        {ITALIC, "style", "italic"},    {UNDERLINE, "underline", "single"},
        {STRIKETHROUGH, "strikethrough", "true"},
        {SUPERSCRIPT, "text-position", "super"}, {SUBSCRIPT, "text-position", "sub"},
        {0, "text-position", "baseline"},        {SMALL_CAPS, "variant", "small_caps"},
        {OVERLINE, "overline", "single"},        {0, "overline", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of style " + std::to_string(c.style));
        EXPECT_EQ(attribute(text_attributes(c.style), c.name), c.value);
    }
}

TEST(TextReader, AttributeRunsEndWhereTheEmphasisChanges) {
    Document doc = make("Hallo ");
    push(doc, "fett", BOLD);
    push(doc, " x", 0);
    push(doc, "2", SUPERSCRIPT);
    TextReader reader;
    // Characters: "Hallo " 0–5, bold "fett" 6–9, " x" 10–11, superscript "2" at 12. Offset 7 gives
    // [6, 10); the plain run from 0 stops where bold starts, at 6; the last run is [12, 13).
    TextAttributeRun bold = reader.attribute_run(doc, 7);
    EXPECT_EQ(attribute(bold.attributes, "weight"), "700");
    EXPECT_EQ(bold.start, 6u);
    EXPECT_EQ(bold.end, 10u);
    TextAttributeRun plain = reader.attribute_run(doc, 0);
    EXPECT_EQ(plain.start, 0u);
    EXPECT_EQ(plain.end, 6u);
    TextAttributeRun sup = reader.attribute_run(doc, 12);
    EXPECT_EQ(attribute(sup.attributes, "text-position"), "super");
    EXPECT_EQ(sup.start, 12u);
    EXPECT_EQ(sup.end, 13u);
}

AccessibleInfo info(AccessibleRole role, std::string name) {
    AccessibleInfo i;
    i.role = role;
    i.name = std::move(name);
    return i;
}

// Keeps only the kinds, so a test can compare the order of events at once.
std::vector<AccessibleEvent::Kind> kinds(const std::vector<AccessibleEvent>& events) {
    std::vector<AccessibleEvent::Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
}

// Without set_active(true) every report is dropped: no node and no event, though the root itself
// still exists.
TEST(AccessibleTree, InactiveTreeKeepsNothing) {
    AccessibleTree tree;
    tree.begin_frame();
    tree.report(7, ACCESSIBLE_ROOT, info(AccessibleRole::Frame, "Fenster"));
    tree.end_frame();
    EXPECT_EQ(tree.find(7), nullptr);
    EXPECT_TRUE(tree.find(ACCESSIBLE_ROOT)->children.empty());
    EXPECT_TRUE(tree.take_events().empty());
}

// child_node_id derives each id from its parent and a key, so the same keys give the same ids each
// frame and nodes last across frames.
TEST(AccessibleTree, NodesStayByTheirIdsAndChangesBecomeEvents) {
    AccessibleTree tree;
    tree.set_active(true);
    const NodeId frame = child_node_id(ACCESSIBLE_ROOT, "window");
    const NodeId status = child_node_id(frame, "status");
    const NodeId extra = child_node_id(frame, "extra");
    // Reports one frame and returns the events that frame produced.
    auto run = [&](const std::string& status_text, bool with_extra) {
        tree.begin_frame();
        tree.report(frame, ACCESSIBLE_ROOT, info(AccessibleRole::Frame, "Unbenannt – Orvek-Editor"));
        tree.report(status, frame, info(AccessibleRole::StatusBar, status_text));
        if (with_extra) tree.report(extra, frame, info(AccessibleRole::PushButton, "Abbrechen"));
        tree.end_frame();
        return tree.take_events();
    };
    run("Bereit", true);
    // Children are kept in the order they were reported.
    EXPECT_EQ(tree.find(frame)->children, (std::vector<NodeId>{status, extra}));
    // The same report again changes nothing.
    EXPECT_TRUE(run("Bereit", true).empty());
    // A new status text is announced; the button not reported any more goes.
    std::vector<AccessibleEvent> events = run("Datei gespeichert", false);
    // The renamed status comes before the removed button; extra stood at index 1 of the frame's
    // children, the value detail1 carries.
    EXPECT_EQ(kinds(events), (std::vector{AccessibleEvent::Kind::NameChanged, AccessibleEvent::Kind::ChildRemoved}));
    EXPECT_EQ(events[1].child, extra);
    EXPECT_EQ(events[1].detail1, 1);
    EXPECT_EQ(tree.find(extra), nullptr);
    EXPECT_EQ(tree.find(status)->info.name, "Datei gespeichert");
}

TEST(AccessibleTree, EditsAndCaretMovesOfATextArea) {
    AccessibleTree tree;
    tree.set_active(true);
    Document doc = make("Grüße");
    const NodeId area = 42;
    // Each frame reports the area, binds the document and caret to it, and gives it focus.
    auto report = [&](std::size_t caret) {
        tree.begin_frame();
        tree.report(area, ACCESSIBLE_ROOT, info(AccessibleRole::Text, "Text"));
        tree.report_text(area, {&doc, caret, caret, caret});
        tree.report_focus(area);
        tree.end_frame();
        return tree.take_events();
    };
    // On the first frame the new node is announced and focused; no caret or text event comes yet.
    EXPECT_EQ(kinds(report(5)), (std::vector{AccessibleEvent::Kind::ChildAdded, AccessibleEvent::Kind::Focused}));
    // Typing "ä!" at the end: inserted at character 5 (7 bytes in), two characters.
    doc.text.insert(doc.text.size(), std::string("ä!"));
    // Two new characters at character 5, both plain.
    doc.styles.insert(5, 2, Style{0});
    // The edit is given in bytes: "Grüße" is 7 bytes, and "ä!" inserts 3 bytes and removes none.
    tree.note_edit(&doc, 7, 0, 3);
    std::vector<AccessibleEvent> events = report(7);
    ASSERT_EQ(kinds(events), (std::vector{AccessibleEvent::Kind::TextInserted, AccessibleEvent::Kind::CaretMoved}));
    // The event converts to characters: position 5, two characters; the caret event then reports
    // 7.
    EXPECT_EQ(events[0].detail1, 5);
    EXPECT_EQ(events[0].detail2, 2);
    EXPECT_EQ(events[0].text, "ä!");
    EXPECT_EQ(events[1].detail1, 7);
    // Deleting "ü": one character at 2. The edit of another document is not ours.
    doc.text.erase(2, 2);
    doc.styles.erase(2, 1);
    tree.note_edit(&doc, 2, 2, 0);
    Document other = make("x");
    // This edit names a different document, so it produces no event for the area.
    tree.note_edit(&other, 0, 0, 1);
    events = report(2);
    ASSERT_EQ(kinds(events), (std::vector{AccessibleEvent::Kind::TextRemoved, AccessibleEvent::Kind::CaretMoved}));
    EXPECT_EQ(events[0].detail1, 2);
    EXPECT_EQ(events[0].detail2, 1);
    // The removed text is no longer in the document, yet the event still names it.
    EXPECT_EQ(events[0].text, "ü");
    // Two deletions in one frame ("r" and "G" by Backspace): each names its character.
    doc.text.erase(1, 1);
    doc.styles.erase(1, 1);
    tree.note_edit(&doc, 1, 1, 0);
    doc.text.erase(0, 1);
    doc.styles.erase(0, 1);
    tree.note_edit(&doc, 0, 1, 0);
    events = report(0);
    ASSERT_EQ(kinds(events), (std::vector{AccessibleEvent::Kind::TextRemoved, AccessibleEvent::Kind::TextRemoved,
                                          AccessibleEvent::Kind::CaretMoved}));
    // Events keep the order of the edits, and the second one's position 0 refers to the text after
    // the first deletion.
    EXPECT_EQ(events[0].text, "r");
    EXPECT_EQ(events[1].text, "G");
    EXPECT_EQ(events[1].detail1, 0);
}

// Switching off drops nodes, registered actions, queued calls and pending events; only the root
// stays, with its own name.
TEST(AccessibleTree, SwitchedOffItForgetsEverything) {
    AccessibleTree tree;
    tree.set_active(true);
    tree.begin_frame();
    tree.report(5, ACCESSIBLE_ROOT, info(AccessibleRole::Frame, "Fenster"));
    tree.report_action(5, [] {});
    // Both the action and the queued call would otherwise be waiting in take_calls.
    tree.queue([] {});
    tree.end_frame();
    tree.set_active(false);
    EXPECT_EQ(tree.find(5), nullptr);
    EXPECT_TRUE(tree.take_calls().empty());
    EXPECT_TRUE(tree.take_events().empty());
    EXPECT_EQ(tree.find(ACCESSIBLE_ROOT)->info.name, "Orvek-Editor");
}

}  // namespace
}  // namespace orvek::gui
