// The snapshot writer: the frame thread's followers and the writer thread.
#include "recovery/recovery.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "formats/transfer.h"

namespace orvek::recovery {

namespace {

// The writer thread's nice value: below the frame thread's, never stopped.
constexpr int WRITER_NICENESS = 10;

}  // namespace

Result<std::unique_ptr<Recovery>> Recovery::start(Options options) {
    Result<SnapshotSet> set = SnapshotSet::create(options.folder);
    if (!set) return failure(set.error());
    return std::unique_ptr<Recovery>(new Recovery(std::move(options), std::move(*set)));
}

Recovery::Recovery(Options options, SnapshotSet set) : options_(std::move(options)), set_(std::move(set)) {
    thread_ = std::thread([this] { run(); });
}

Recovery::~Recovery() {
    {
        std::lock_guard lock(mutex_);
        // Whatever was still to be written goes anyway.
        std::erase_if(queue_, [](const Message& m) { return !std::holds_alternative<Remove>(m); });
        for (const auto& [window, follower] : followers_) queue_.push_back(Remove{window});
        stop_ = true;
    }
    work_.notify_all();
    thread_.join();
    set_.close();
}

void Recovery::send(Message message) {
    {
        std::lock_guard lock(mutex_);
        if (const auto* w = std::get_if<Write>(&message)) ++writes_[w->window];
        queue_.push_back(std::move(message));
    }
    work_.notify_one();
}

bool Recovery::write_in_flight(std::uint64_t window) const {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(window);
    return it != writes_.end() && it->second > 0;
}

std::optional<double> Recovery::follow(std::uint64_t window, Editor& editor, bool modified,
                                       std::optional<Place> place, double now) {
    Follower& f = followers_[window];
    EditLog log = std::exchange(editor.edits, EditLog{});
    const Document& doc = editor.document;
    const Extent size{static_cast<std::int64_t>(doc.text.size()), static_cast<std::int64_t>(doc.styles.size())};
    bool changed = false;
    if (f.mirrored) {
        for (const EditSpan& edit : log.edits) f.tracker.add(edit);
        changed = !log.edits.empty();
        // An edit that was not reported, or more than the log keeps: start over.
        if (log.overflowed || f.tracker.current_size() != size) {
            send(Reset{window});
            f.tracker.reset({}, size);
            changed = true;
        }
    }
    if (!modified) {
        // The mirror stays (and its spans merge): the next change needs no full copy.
        if (f.file) send(Remove{window});
        f.file = false;
        f.pending_since.reset();
        return std::nullopt;
    }
    if (!f.mirrored) {
        send(Reset{window});
        f.tracker.reset({}, size);
        f.mirrored = true;
        changed = true;
    }
    SnapshotInfo info{editor.path, editor.imported, editor.latex_source, place};
    if (changed || !f.file || info.path != f.written.path || info.imported != f.written.imported ||
        info.latex_source != f.written.latex_source) {
        if (!f.pending_since) f.pending_since = now;
    }
    if (!f.pending_since) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(failed_, false)) retry_at_ = now + options_.retry_after;
    }
    double due = std::max(*f.pending_since + options_.delay, retry_at_);
    if (now < due) return due - now;
    // The mirror catches up only when a snapshot is due: typing in between merges into
    // a few spans, and the writer is not kept busy moving its copy for every keystroke.
    if (!f.tracker.in_sync()) {
        std::vector<Replacement> part = f.tracker.take(doc, options_.budget_bytes);
        if (!part.empty()) send(Patch{window, std::move(part)});
        if (!f.tracker.in_sync()) return 0.0;
    }
    // One write at a time per window; the writer wakes the frame when it is done.
    if (write_in_flight(window)) return std::nullopt;
    f.written = info;
    f.file = true;
    f.pending_since.reset();
    send(Write{window, std::move(info)});
    return std::nullopt;
}

void Recovery::forget(std::uint64_t window) {
    auto it = followers_.find(window);
    if (it == followers_.end()) return;
    followers_.erase(it);
    send(Remove{window});
    send(Drop{window});
}

Result<void> Recovery::adopt(const std::filesystem::path& file, std::uint64_t window) {
    std::filesystem::path own = set_.file_for(window);
    if (::rename(file.c_str(), own.c_str()) != 0) return failure(formats::os_error(errno));
    Follower& f = followers_[window];
    f.file = true;
    return {};
}

std::string Recovery::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::uint64_t Recovery::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void Recovery::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void Recovery::run() {
    // The writer gives way to the frame thread on a busy machine.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WRITER_NICENESS);
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and nothing left
        Message message = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        handle(message);
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

void Recovery::handle(Message& message) {
    if (auto* reset = std::get_if<Reset>(&message)) {
        mirrors_[reset->window] = Document{};
        return;
    }
    if (auto* patch = std::get_if<Patch>(&message)) {
        Document& mirror = mirrors_[patch->window];
        for (const Replacement& r : patch->replacements) apply(r, mirror);
        return;
    }
    if (auto* remove = std::get_if<Remove>(&message)) {
        ::unlink(set_.file_for(remove->window).c_str());
        return;
    }
    if (auto* drop = std::get_if<Drop>(&message)) {
        mirrors_.erase(drop->window);
        return;
    }
    auto& write = std::get<Write>(message);
    encode(write.info, mirrors_[write.window], buffer_);
    Result<void> written = formats::write_bytes(set_.file_for(write.window), buffer_);
    // A large buffer is not kept between snapshots.
    if (buffer_.capacity() > (1u << 20)) std::string().swap(buffer_);
    {
        std::lock_guard lock(mutex_);
        --writes_[write.window];
        problem_ = written ? std::string() : std::string(SNAPSHOTS_FAILED) + ": " + written.error();
        if (!written) failed_ = true;
        if (written) ++written_;
    }
    // The frame shows the outcome and sends what became due meanwhile.
    if (options_.wake) options_.wake();
}

}  // namespace orvek::recovery
