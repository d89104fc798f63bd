// Pastes on their way and the input that waits behind them.
#include "gui/paste_queue.h"

#include <algorithm>
#include <utility>

namespace orvek::gui {

// Each request takes the next serial and waits at the back without text; input added after it
// queues behind it.
std::uint64_t PasteQueue::request(std::optional<Point> at, Clock::time_point now) {
    const std::uint64_t serial = next_serial_++;
    waiting_.push_back(Waiting{.serial = serial, .at = at, .asked = now, .text = std::nullopt, .after = {}});
    return serial;
}

// Input goes out at once only while no paste is waiting; otherwise it waits behind the newest
// request.
void PasteQueue::add(Event event, std::vector<Event>& out) {
    if (waiting_.empty()) {
        out.push_back(std::move(event));
        return;
    }
    waiting_.back().after.push_back(std::move(event));
}

void PasteQueue::deliver(std::uint64_t serial, std::optional<std::string> text, std::vector<Event>& out) {
    auto released = std::find_if(released_.begin(), released_.end(),
                                 [&](const Released& r) { return r.serial == serial; });
    // A request released early still gets its paste, alone and at once, because its following
    // events already went out; missing text becomes an empty paste.
    if (released != released_.end()) {
        out.push_back(PasteEvent{std::move(text).value_or(std::string()), released->at});
        released_.erase(released);
        return;
    }
    auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const Waiting& w) { return w.serial == serial; });
    // Unknown serials and a second delivery for the same request are ignored.
    if (waiting == waiting_.end() || waiting->text) return;
    waiting->text = std::move(text).value_or(std::string());
    flush(out);
}

void PasteQueue::flush(std::vector<Event>& out) {
    // Pastes go out only from the front, in request order. With requests 1 and 2 and text for 2
    // arriving first, nothing goes out; once 1 arrives, out go paste 1, its events, paste 2, its
    // events.
    while (!waiting_.empty() && waiting_.front().text) {
        Waiting& first = waiting_.front();
        out.push_back(PasteEvent{std::move(*first.text), first.at});
        for (Event& event : first.after) out.push_back(std::move(event));
        waiting_.pop_front();
    }
}

void PasteQueue::release_overdue(Clock::time_point now, std::vector<Event>& out) {
    // Only the oldest request's age counts: once it has waited PASTE_HOLD, every waiting request
    // is let go together.
    if (waiting_.empty() || now - waiting_.front().asked < PASTE_HOLD) return;
    for (Waiting& w : waiting_) {
        if (w.text) {
            out.push_back(PasteEvent{std::move(*w.text), w.at});
        } else {
            released_.push_back(Released{w.serial, w.at});
        }
        for (Event& event : w.after) out.push_back(std::move(event));
    }
    waiting_.clear();
}

std::optional<PasteQueue::Clock::time_point> PasteQueue::deadline() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().asked + PASTE_HOLD;
}

}  // namespace orvek::gui
