// The search dialog's state without drawing: scope, searching in the frame and on the
// worker, replace-all, the results window's placement and the line labels.
#include "search/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace orvek::search {
namespace {

std::size_t count(const Dialog& dialog) { return dialog.result ? dialog.result->size() : 0; }

TEST(SearchDialog, ScopeIsTheSelectionOrTheWholeText) {
    Dialog block = open_dialog("abc abc abc", ByteRange{4, 7});
    EXPECT_TRUE(block.in_block);
    block.query = "abc";
    block.run_search({});
    ASSERT_TRUE(block.result);
    ASSERT_EQ(block.result->size(), 1u);
    EXPECT_EQ((*block.result)[0].start, 4u);

    for (std::optional<ByteRange> none : {std::optional<ByteRange>{}, std::optional<ByteRange>{ByteRange{5, 5}}}) {
        Dialog whole = open_dialog("abc abc abc", none);
        EXPECT_FALSE(whole.in_block);
        EXPECT_EQ(whole.scope, (ByteRange{0, 11}));
    }
    // A selection made right to left still covers the same characters.
    EXPECT_EQ(open_dialog("abc abc", ByteRange{7, 4}).scope, (ByteRange{4, 7}));
}

TEST(SearchDialog, InitialStateFindsNothingUntilTheUserTypes) {
    Dialog dialog = open_dialog("Haus Maus", std::nullopt);
    ASSERT_TRUE(dialog.result);
    EXPECT_EQ(count(dialog), 0u);
    EXPECT_TRUE(dialog.focus_query);
    EXPECT_TRUE(dialog.show_found);
    EXPECT_FALSE(dialog.show_replaced);
    EXPECT_FALSE(dialog.regular_expression);
    EXPECT_TRUE(dialog.case_sensitive);
    EXPECT_FALSE(dialog.replace_all()) << "nothing to replace";
}

TEST(SearchDialog, ReplaceAllTakesTheListAndKeepsACopyOnlyWhenReplacedLinesAreShown) {
    for (bool show_replaced : {false, true}) {
        SCOPED_TRACE(show_replaced);
        Dialog dialog = open_dialog("Haus Maus Haus", std::nullopt);
        dialog.query = "Haus";
        dialog.replace_with = "Boot";
        dialog.show_replaced = show_replaced;
        dialog.run_search({});
        auto outcome = dialog.replace_all();
        ASSERT_TRUE(outcome);
        auto* replace = std::get_if<outcome::ReplaceAll>(&*outcome);
        ASSERT_TRUE(replace);
        EXPECT_EQ(replace->matches, (std::vector<Match>{{"Boot", 0, 4}, {"Boot", 10, 14}}));
        EXPECT_EQ(dialog.replaced_all, show_replaced);
        EXPECT_EQ(count(dialog), show_replaced ? 2u : 0u);
    }
}

TEST(SearchDialog, LineLabelsCutAt240Characters) {
    struct Case {
        const char* name;
        std::string text;
        std::string label;
    } cases[] = {
        {"short", "Haus", "7  Haus"},
        {"exactly 240", std::string(240, 'x'), "7  " + std::string(240, 'x')},
        {"300 characters", std::string(300, 'x'), "7  " + std::string(240, 'x') + "…"},
        // Two-byte characters are counted as characters, not cut in the middle.
        {"umlauts", [] { std::string s; for (int i = 0; i < 300; ++i) s += "ä"; return s; }(),
         [] { std::string s = "7  "; for (int i = 0; i < 240; ++i) s += "ä"; return s + "…"; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_label(7, c.text), c.label);
    }
}

TEST(SearchDialog, ResultsWindowPlacement) {
    struct Case {
        const char* name;
        Rect dialog;
        Rect content;
        Placement expected;
    } cases[] = {
        // 540 points free on the right: to the right, at most 420 wide.
        {"wide right", {12, 48, 300, 200}, {0, 0, 860, 600}, {320, 48, 420}},
        // 200 on the right, 4 on the left: to the right, 184 wide.
        {"narrow right", {12, 48, 300, 200}, {0, 0, 520, 600}, {320, 48, 184}},
        // 130 on the right, 4 on the left, 350 wide: below the dialog, 326 wide.
        {"below", {12, 48, 200, 150}, {0, 0, 350, 600}, {12, 206, 326}},
        // More room on the left: to the left of the dialog.
        {"left", {500, 48, 200, 150}, {0, 0, 760, 600}, {500 - 8 - 420 - 16, 48, 420}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results_placement(c.dialog, c.content), c.expected);
    }
}

TEST(SearchDialog, DialogWidthFollowsTheContentArea) {
    EXPECT_FLOAT_EQ(dialog_width(640), 640 * 0.53f - 16);
    EXPECT_FLOAT_EQ(dialog_width(300), 200);
    EXPECT_FLOAT_EQ(dialog_width(2000), 440);
}

// A scope above the limit for searching within the frame runs on the worker; its
// result and preview are those of the search within the frame.
TEST(SearchDialog, LargeScopesGiveTheSameResultOnTheWorker) {
    std::string text;
    while (text.size() <= SYNCHRONOUS_SEARCH_LIMIT * 2) text += "Haus Maus\nBoot Haus\n";
    std::size_t small_end = 0;
    while (small_end + 20 <= SYNCHRONOUS_SEARCH_LIMIT) small_end += 20;

    Dialog large = open_dialog(text, std::nullopt);
    Dialog small = open_dialog(text, ByteRange{0, small_end});
    std::atomic<int> wakes{0};
    for (Dialog* d : {&large, &small}) {
        d->query = "(\\w)aus";
        d->replace_with = "$1";
        d->regular_expression = true;
        d->run_search([&] { ++wakes; });
    }
    large.wait();
    EXPECT_FALSE(large.searching());
    ASSERT_TRUE(large.result && small.result);
    ASSERT_EQ(large.result->size(), text.size() / 20 * 3);
    std::vector<Match> head(large.result->begin(), large.result->begin() + static_cast<long>(small.result->size()));
    EXPECT_EQ(head, *small.result);
    EXPECT_EQ(large.lines.old_lines.size(), text.size() / 10);
    EXPECT_EQ(large.line_text(Side::Old, 1), "Boot Haus");
    EXPECT_EQ(large.line_text(Side::New, 1), "Boot H");
    // The preview is the one built whole from the same text and matches.
    ResultLines whole = preview(text, *large.result);
    ASSERT_EQ(large.lines.old_lines.size(), whole.old_lines.size());
    ASSERT_EQ(large.lines.new_lines.size(), whole.new_lines.size());
    for (std::size_t i : {std::size_t{0}, std::size_t{7}, whole.old_lines.size() - 1}) {
        EXPECT_EQ(large.line_text(Side::Old, i), whole.old_lines[i].second.text);
        EXPECT_EQ(large.line_text(Side::New, i), whole.new_lines[i].second.text);
    }
}

// While a search runs on the worker, "Alle ersetzen" has nothing to take, and a newer
// input replaces the older search: only the newest result arrives.
TEST(SearchDialog, NewerInputSupersedesARunningSearch) {
    std::string text;
    while (text.size() <= SYNCHRONOUS_SEARCH_LIMIT * 8) text += "Haus Maus Boot\n";
    Dialog dialog = open_dialog(text, std::nullopt);
    for (const char* query : {"H", "Ha", "Hau", "Boot"}) {
        dialog.query = query;
        dialog.run_search({});
        if (dialog.searching()) {
            EXPECT_FALSE(dialog.replace_all()) << "disabled while searching";
        }
    }
    dialog.wait();
    ASSERT_TRUE(dialog.result);
    ASSERT_FALSE(dialog.result->empty());
    EXPECT_EQ(dialog.result->size(), text.size() / 15);
    EXPECT_EQ(text.substr((*dialog.result)[0].start, 4), "Boot");
    // Waiting again changes nothing.
    dialog.wait();
    EXPECT_FALSE(dialog.poll());
    EXPECT_EQ(dialog.result->size(), text.size() / 15);
}

TEST(SearchDialog, InvalidPatternGivesTheMessageAndNoLines) {
    Dialog dialog = open_dialog("a(b", std::nullopt);
    dialog.query = "(";
    dialog.run_search({});
    EXPECT_TRUE(dialog.result);  // literal: finds the parenthesis
    EXPECT_EQ(count(dialog), 1u);
    dialog.regular_expression = true;
    dialog.run_search({});
    ASSERT_FALSE(dialog.result);
    EXPECT_FALSE(dialog.result.error().empty());
    EXPECT_TRUE(dialog.lines.old_lines.empty());
    EXPECT_FALSE(dialog.replace_all());
}

}  // namespace
}  // namespace orvek::search
