// Pastes on their way: the input behind a paste waits for its text, in order, and passes
// once the paste is overdue.
#include "gui/paste_queue.h"

#include <gtest/gtest.h>

#include <map>

namespace orvek::gui {
namespace {

using namespace std::chrono_literals;
using Clock = PasteQueue::Clock;

// The clock's epoch, a fixed base; every step's time is an offset from it.
const Clock::time_point T0{};

Event typed(const char* text) { return TextEvent{text}; }
// A paste with a Point carries its position through to the event, as the middle-click test below
// checks.
Event paste(const char* text, std::optional<Point> at = std::nullopt) { return PasteEvent{text, at}; }

// With no request open, add hands each event straight to out and there is no deadline.
TEST(PasteQueue, InputPassesWhileNoPasteIsOnItsWay) {
    PasteQueue queue;
    std::vector<Event> out;
    queue.add(typed("a"), out);
    queue.add(KeyEvent{.key = Key::Left, .modifiers = {}}, out);
    EXPECT_EQ(out, (std::vector<Event>{typed("a"), KeyEvent{.key = Key::Left, .modifiers = {}}}));
    EXPECT_FALSE(queue.deadline());
}

// Each step: ask for a paste (its serial kept under a letter), add typing, deliver a
// paste's text, or move the clock; then what has passed so far.
TEST(PasteQueue, InputAfterAPasteFollowsItInOrder) {
    // name ties a Deliver or Refuse to the serial that its Ask got from request; at is only read
    // by Ask and Release.
    struct Step {
        enum Kind { Ask, Type, Deliver, Refuse, Release } kind;
        char name = 0;            // the paste asked for or delivered
        const char* text = "";    // typed or delivered
        Clock::duration at{};     // the clock for Ask and Release
    };
    // outstanding is the number of requests still waiting for text after the last step.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Event> expected;
        std::size_t outstanding = 0;
    };
    // Output follows the order of asks and typing, not the order in which texts arrive. Release at
    // PASTE_HOLD - 1ms frees nothing, while at exactly PASTE_HOLD the request asked at T0 counts
    // as overdue. In the last case A is overdue but B, asked at 10ms, is not; B's text has already
    // come, so it keeps its place after "1", and A's text is added at the end when it arrives.
    const Case cases[] = {
        {"typing after Ctrl+V waits for the text",
         {{Step::Type, 0, "x"}, {Step::Ask, 'A'}, {Step::Type, 0, "y"}, {Step::Type, 0, "z"},
          {Step::Deliver, 'A', "TEXT"}},
         {typed("x"), paste("TEXT"), typed("y"), typed("z")}},
        {"nothing passes before the text",
         {{Step::Ask, 'A'}, {Step::Type, 0, "y"}},
         {},
         1},
        {"a later paste that arrives first waits for the earlier one",
         {{Step::Ask, 'A'}, {Step::Type, 0, "1"}, {Step::Ask, 'B'}, {Step::Type, 0, "2"},
          {Step::Deliver, 'B', "B"}, {Step::Deliver, 'A', "A"}},
         {paste("A"), typed("1"), paste("B"), typed("2")}},
        {"an owner without text still lets the input go on",
         {{Step::Ask, 'A'}, {Step::Type, 0, "y"}, {Step::Refuse, 'A'}},
         {paste(""), typed("y")}},
        {"a second delivery of the same paste is ignored",
         {{Step::Ask, 'A'}, {Step::Deliver, 'A', "1"}, {Step::Deliver, 'A', "2"}, {Step::Type, 0, "y"}},
         {paste("1"), typed("y")}},
        {"within the hold nothing is released",
         {{Step::Ask, 'A'}, {Step::Type, 0, "y"}, {Step::Release, 0, "", PASTE_HOLD - 1ms}},
         {},
         1},
        {"an overdue paste lets the input pass and lands when it arrives",
         {{Step::Ask, 'A'}, {Step::Type, 0, "y"}, {Step::Release, 0, "", PASTE_HOLD},
          {Step::Type, 0, "z"}, {Step::Deliver, 'A', "late"}},
         {typed("y"), typed("z"), paste("late")}},
        {"releasing keeps the order of pastes that did arrive",
         {{Step::Ask, 'A'}, {Step::Type, 0, "1"}, {Step::Ask, 'B', "", 10ms}, {Step::Deliver, 'B', "B"},
          {Step::Type, 0, "2"}, {Step::Release, 0, "", PASTE_HOLD}, {Step::Deliver, 'A', "A"}},
         {typed("1"), paste("B"), typed("2"), paste("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteQueue queue;
        std::vector<Event> out;
        std::map<char, std::uint64_t> serials;
        for (const Step& s : c.steps) {
            switch (s.kind) {
                // Deliver and Refuse look the serial up with at(), which throws if a step names a
                // paste that was never asked for.
                case Step::Ask: serials[s.name] = queue.request(std::nullopt, T0 + s.at); break;
                case Step::Type: queue.add(typed(s.text), out); break;
                case Step::Deliver: queue.deliver(serials.at(s.name), std::string(s.text), out); break;
                // A refusal is delivered as no text; in the expected output it becomes an empty
                // paste, so the input held behind it is let go.
                case Step::Refuse: queue.deliver(serials.at(s.name), std::nullopt, out); break;
                case Step::Release: queue.release_overdue(T0 + s.at, out); break;
            }
        }
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(queue.outstanding(), c.outstanding);
    }
}

// The deadline is the oldest open request's time plus PASTE_HOLD: T0 + PASTE_HOLD first, T0 +
// 200ms + PASTE_HOLD once a is delivered, none after b. Serial 12345 was never handed out, so that
// delivery adds nothing to out.
TEST(PasteQueue, AMiddleClickPasteKeepsItsPositionAndTheDeadlineFollowsTheOldest) {
    PasteQueue queue;
    std::vector<Event> out;
    std::uint64_t a = queue.request(Point{30, 40}, T0);
    std::uint64_t b = queue.request(std::nullopt, T0 + 200ms);
    EXPECT_EQ(queue.deadline(), T0 + PASTE_HOLD);
    queue.deliver(a, std::string("primär"), out);
    EXPECT_EQ(out, (std::vector<Event>{paste("primär", Point{30, 40})}));
    EXPECT_EQ(queue.deadline(), T0 + 200ms + PASTE_HOLD);
    queue.deliver(b, std::string("clip"), out);
    EXPECT_FALSE(queue.deadline());
    EXPECT_EQ(queue.outstanding(), 0u);
    queue.deliver(12345, std::string("unbekannt"), out);
    EXPECT_EQ(out.size(), 2u) << "an unknown paste is ignored";
}

}  // namespace
}  // namespace orvek::gui
