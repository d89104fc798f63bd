// The search dialog's state changes: searching (in the frame or on the worker),
// replace-all, the placement of the results window and the labels of its lines.
#include "search/dialog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "document/unicode.h"

namespace orvek::search {

namespace {

struct Request {
    std::uint64_t generation = 0;
    std::shared_ptr<const std::string> text;
    ByteRange scope;
    std::string query;
    std::string replacement;
    Syntax syntax = Syntax::Literal;
    LetterCase letter_case = LetterCase::Sensitive;
};

struct Finished {
    std::uint64_t generation = 0;
    SearchResult result;
    PreviewIndex lines;
};

Finished run(const Request& r) {
    Finished done{r.generation, find(*r.text, r.scope, r.query, r.replacement, r.syntax, r.letter_case), {}};
    if (done.result && !done.result->empty()) done.lines = preview_index(*r.text, *done.result);
    return done;
}

}  // namespace

// One thread per dialog that runs the newest search asked for. A search superseded while
// it runs finishes (the engine cannot be interrupted), but its preview is skipped and its
// result dropped; searches superseded before they start never run. Old results are
// released here as well, so that freeing millions of preview lines never stalls a frame.
class SearchWorker {
public:
    static std::shared_ptr<SearchWorker> start() {
        auto worker = std::make_shared<SearchWorker>();
        // The thread shares the worker and ends on its own once stopped; the dialog never
        // waits for a search it no longer needs.
        std::thread([worker] { worker->loop(); }).detach();
        return worker;
    }

    void submit(Request request, std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        next_ = std::move(request);
        wake_ = std::move(wake);
        changed_.notify_all();
    }

    // The finished search of `generation`, if it has ended; older results are discarded.
    std::optional<Finished> take(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (!done_ || done_->generation != generation) return std::nullopt;
        std::optional<Finished> out = std::move(done_);
        done_.reset();
        return out;
    }

    // Waits until the search of `generation` has ended or `timeout` has passed.
    void wait_for(std::uint64_t generation, std::chrono::duration<double, std::milli> timeout) {
        std::unique_lock lock(mutex_);
        auto ended = [&] { return done_ && done_->generation == generation; };
        if (timeout.count() < 0) {
            changed_.wait(lock, ended);
        } else {
            changed_.wait_for(lock, timeout, ended);
        }
    }

    void discard(SearchResult result, PreviewIndex lines) {
        std::lock_guard lock(mutex_);
        trash_.push_back(Finished{0, std::move(result), std::move(lines)});
        changed_.notify_all();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stop_ = true;
        next_.reset();
        changed_.notify_all();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || next_ || !trash_.empty(); });
            if (!trash_.empty()) {
                std::vector<Finished> trash = std::move(trash_);
                trash_.clear();
                lock.unlock();
                trash.clear();
                lock.lock();
                continue;
            }
            if (stop_) return;
            Request request = std::move(*next_);
            next_.reset();
            lock.unlock();
            if (before_worker_search) before_worker_search();
            Finished done{request.generation,
                          find(*request.text, request.scope, request.query, request.replacement, request.syntax,
                               request.letter_case),
                          {}};
            bool superseded = false;
            {
                std::lock_guard check(mutex_);
                superseded = stop_ || next_.has_value();
            }
            if (!superseded && done.result && !done.result->empty()) {
                done.lines = preview_index(*request.text, *done.result);
            }
            lock.lock();
            if (stop_) return;
            if (next_) {  // the newer search runs next; this one is dropped (freed unlocked)
                trash_.push_back(std::move(done));
                continue;
            }
            if (done_) trash_.push_back(std::move(*done_));
            done_ = std::move(done);
            changed_.notify_all();
            if (wake_) {
                auto wake = wake_;
                lock.unlock();
                wake();
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Request> next_;
    std::optional<Finished> done_;
    std::vector<Finished> trash_;
    std::function<void()> wake_;
    bool stop_ = false;
};

Dialog::Dialog(Dialog&&) noexcept = default;
Dialog& Dialog::operator=(Dialog&& other) noexcept {
    if (this != &other) {
        if (worker_) worker_->stop();
        result = std::move(other.result);
        text = std::move(other.text);
        query = std::move(other.query);
        replace_with = std::move(other.replace_with);
        lines = std::move(other.lines);
        scope = other.scope;
        in_block = other.in_block;
        regular_expression = other.regular_expression;
        case_sensitive = other.case_sensitive;
        show_found = other.show_found;
        show_replaced = other.show_replaced;
        replaced_all = other.replaced_all;
        focus_query = other.focus_query;
        worker_ = std::move(other.worker_);
        pending_ = std::exchange(other.pending_, 0);
        generation_ = other.generation_;
    }
    return *this;
}

Dialog::~Dialog() {
    if (!worker_) return;
    // A dialog closed over a large document frees its preview on the worker too.
    worker_->discard(std::move(result), std::move(lines));
    worker_->stop();
}

void Dialog::run_search(const std::function<void()>& wake) {
    Request request{++generation_,
                    text,
                    scope,
                    query,
                    replace_with,
                    regular_expression ? Syntax::RegularExpression : Syntax::Literal,
                    case_sensitive ? LetterCase::Sensitive : LetterCase::Ignored};
    if (scope.end - scope.start <= SYNCHRONOUS_SEARCH_LIMIT) {
        pending_ = 0;  // a search still on the worker is outdated now
        Finished done = run(request);
        result = std::move(done.result);
        lines = std::move(done.lines);
        return;
    }
    if (!worker_) worker_ = SearchWorker::start();
    pending_ = request.generation;
    worker_->submit(std::move(request), wake);
    worker_->wait_for(pending_, std::chrono::duration<double, std::milli>(SEARCH_WAIT_MS));
    poll();
}

bool Dialog::poll() {
    if (pending_ == 0 || !worker_) return false;
    std::optional<Finished> done = worker_->take(pending_);
    if (!done) return false;
    pending_ = 0;
    std::swap(result, done->result);
    std::swap(lines, done->lines);
    worker_->discard(std::move(done->result), std::move(done->lines));
    return true;
}

void Dialog::wait() {
    if (pending_ == 0 || !worker_) return;
    worker_->wait_for(pending_, std::chrono::duration<double, std::milli>(-1));
    poll();
}

std::string Dialog::line_text(Side side, std::size_t index, std::size_t max_chars) const {
    static const std::vector<Match> none;
    return search::line_text(lines, *text, result ? *result : none, side, index, max_chars);
}

std::string Dialog::line_label(Side side, std::size_t index) const {
    const LineRef& line = side == Side::Old ? lines.old_lines[index] : lines.new_lines[index];
    // One character beyond the label's, so that a longer line shows that it goes on.
    return search::line_label(line.number, line_text(side, index, LINE_LABEL_CHARACTERS + 1));
}

std::optional<Outcome> Dialog::replace_all() {
    if (searching() || !result || result->empty()) return std::nullopt;
    std::vector<Match> matches = std::move(*result);
    result = std::vector<Match>{};
    if (show_replaced) {
        replaced_all = true;
        result = matches;
    } else {
        // The dialog closes; its preview, of matches it no longer holds, goes with it.
        PreviewIndex gone = std::exchange(lines, PreviewIndex{});
        if (worker_) worker_->discard(std::vector<Match>{}, std::move(gone));
    }
    return Outcome{outcome::ReplaceAll{std::move(matches)}};
}

Dialog open_dialog(std::string text, std::optional<ByteRange> selection) {
    Dialog dialog;
    std::size_t size = text.size();
    dialog.text = std::make_shared<const std::string>(std::move(text));
    if (selection && selection->start != selection->end) {
        dialog.scope = ByteRange{std::min(selection->start, selection->end), std::max(selection->start, selection->end)};
        dialog.in_block = true;
    } else {
        dialog.scope = ByteRange{0, size};
    }
    return dialog;
}

std::string line_label(std::size_t line_number, std::string_view text) {
    std::string label = std::to_string(line_number) + "  ";
    std::size_t characters = 0;
    std::size_t cut = 0;
    while (cut < text.size() && characters < LINE_LABEL_CHARACTERS) {
        ++cut;
        while (cut < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[cut]))) ++cut;
        ++characters;
    }
    label.append(text.substr(0, cut));
    if (cut < text.size()) label.append("…");
    return label;
}

float dialog_width(float content_width) { return std::clamp(content_width * 0.53f - 16.0f, 200.0f, 440.0f); }

Placement results_placement(Rect dialog, Rect content) {
    float right_space = content.right() - dialog.right() - 8.0f;
    float left_space = dialog.x - content.x - 8.0f;
    float best = std::max(right_space, left_space);
    if (best >= 160.0f) {
        float width = std::min(best - 16.0f, 420.0f);
        if (right_space >= 160.0f && right_space >= left_space) return {dialog.right() + 8.0f, dialog.y, width};
        return {dialog.x - 8.0f - width - 16.0f, dialog.y, width};
    }
    float width = std::clamp(content.width - 24.0f, 100.0f, 420.0f);
    return {dialog.x, dialog.bottom() + 8.0f, width};
}

}  // namespace orvek::search
