// The pastes of one window whose text is still on its way from the selection's owner
// (another program answers a paste through the X server, possibly late), and the
// window's input that waits behind them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "gui/input.h"

namespace orvek::gui {

// How long the input after a paste waits for its text. Within that time the window's
// later input (typing, clicks, keys) follows the paste in the order the user gave it,
// so the text lands where the caret was when the paste was asked for; after it the
// input passes, and the late text lands where the caret is when it arrives.
inline constexpr std::chrono::milliseconds PASTE_HOLD{1000};

class PasteQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A paste was asked for (a middle click's position, none for the clipboard). Returns
    // the number that `deliver` names it by.
    std::uint64_t request(std::optional<Point> at, Clock::time_point now);
    // The window's next input event: appended to `out` unless it waits behind a paste.
    void add(Event event, std::vector<Event>& out);
    // The text of paste `serial` has arrived (none: the owner gave no text). The pastes
    // and input that may go now are appended to `out`, in order. Unknown serials are
    // ignored.
    void deliver(std::uint64_t serial, std::optional<std::string> text, std::vector<Event>& out);
    // Once the oldest waiting paste is older than PASTE_HOLD: lets all waiting input pass
    // (appended to `out`); those pastes land when their text arrives.
    void release_overdue(Clock::time_point now, std::vector<Event>& out);
    // When release_overdue next has something to do; none while no input waits.
    std::optional<Clock::time_point> deadline() const;
    // Pastes asked for and not yet arrived.
    std::size_t outstanding() const { return waiting_.size() + released_.size(); }

private:
    struct Waiting {
        std::uint64_t serial = 0;
        std::optional<Point> at;
        Clock::time_point asked;
        std::optional<std::string> text;  // arrived, waiting for the pastes before it
        std::vector<Event> after;         // input that came after it
    };
    struct Released {
        std::uint64_t serial = 0;
        std::optional<Point> at;
    };
    void flush(std::vector<Event>& out);

    std::deque<Waiting> waiting_;     // in the order they were asked for
    std::vector<Released> released_;  // overdue: land when they arrive
    std::uint64_t next_serial_ = 1;
};

}  // namespace orvek::gui
