// The snapshot writer: the frame thread's followers and the writer thread.
#include "recovery/recovery.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "formats/transfer.h"
#include "recovery/journal.h"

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
    for (auto& [window, journal] : journals_) close(journal);
    set_.close();
}

void Recovery::send(Message message) {
    {
        std::lock_guard lock(mutex_);
        if (const auto* p = std::get_if<Patch>(&message)) queued_bytes_ += p->bytes;
        queue_.push_back(std::move(message));
    }
    work_.notify_one();
}

std::optional<double> Recovery::follow(std::uint64_t window, Editor& editor, bool modified,
                                       std::optional<Place> place, double now) {
    return follow_impl(window, editor, modified, place, now, /*at_once=*/false);
}

void Recovery::follow_at_once(std::uint64_t window, Editor& editor, bool modified, std::optional<Place> place,
                              double now) {
    follow_impl(window, editor, modified, place, now, /*at_once=*/true);
}

std::optional<double> Recovery::follow_impl(std::uint64_t window, Editor& editor, bool modified,
                                            std::optional<Place> place, double now, bool at_once) {
    Follower& f = followers_[window];
    EditLog log = std::exchange(editor.edits, EditLog{});
    const Document& doc = editor.document;
    const Extent size{static_cast<std::int64_t>(doc.text.size()), static_cast<std::int64_t>(doc.styles.size())};
    bool changed = false;
    {
        // A write of this journal failed: what the tracker counted as written may not be.
        std::lock_guard lock(mutex_);
        if (broken_.erase(window)) f.started = false;
    }
    if (f.started) {
        for (const EditSpan& edit : log.edits) f.tracker.add(edit);
        changed = !log.edits.empty();
        // An edit that was not reported, or more than the log keeps: start over.
        if (log.overflowed || f.tracker.current_size() != size) f.started = false;
    }
    if (!modified) {
        // Saved or back to its saved state: the files go; the next change starts over.
        if (f.file) send(Remove{window});
        f.file = false;
        f.started = false;
        f.pending_since.reset();
        return std::nullopt;
    }
    SnapshotInfo info{editor.path, editor.imported, editor.latex_source, place};
    // The journal's start describes the document: a new path starts a new journal.
    if (f.started && (info.path != f.written.path || info.imported != f.written.imported ||
                      info.latex_source != f.written.latex_source))
        f.started = false;
    if (!f.started) {
        f.tracker.reset({}, size);
        f.started = true;
        f.start_sent = false;
        f.written = info;
        changed = true;
    }
    if (changed && !f.pending_since) f.pending_since = now;
    if (!f.pending_since) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(failed_, false)) retry_at_ = now + options_.retry_after;
    }
    if (!at_once) {
        double due = std::max(*f.pending_since + options_.delay, retry_at_);
        if (now < due) return due - now;
        // The writer is behind (a slow disk under a first whole copy): wait for it.
        std::lock_guard lock(mutex_);
        if (queued_bytes_ > options_.queue_limit) return 0.05;
    }
    if (!f.start_sent) {
        f.written.place = place;
        send(StartOver{window, f.written});
        f.start_sent = true;
        f.file = true;
    }
    // The edits since the last snapshot, a portion per frame; all of them now when asked,
    // still in portions so that no more than the queue's limit waits in memory.
    while (!f.tracker.in_sync()) {
        std::vector<Replacement> part = f.tracker.take(doc, options_.budget_bytes);
        std::size_t bytes = 0;
        for (const Replacement& r : part) bytes += r.text.size();
        if (!part.empty()) send(Patch{window, std::move(part), bytes});
        if (f.tracker.in_sync()) break;
        if (!at_once) return 0.0;
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, std::chrono::seconds(1), [this] { return queued_bytes_ <= options_.queue_limit; });
    }
    send(Commit{window, size, place});
    f.pending_since.reset();
    return std::nullopt;
}

void Recovery::forget(std::uint64_t window) {
    auto it = followers_.find(window);
    if (it == followers_.end()) return;
    followers_.erase(it);
    send(Remove{window});
}

Result<void> Recovery::adopt(const std::filesystem::path& file, std::uint64_t window) {
    // The base and its journal, whichever exist, become the window's own.
    std::filesystem::path own = set_.file_for(window);
    std::error_code error;
    const bool has_journal = std::filesystem::exists(journal_for(file), error);
    if (has_journal && ::rename(journal_for(file).c_str(), journal_for(own).c_str()) != 0)
        return failure(formats::os_error(errno));
    if ((!has_journal || std::filesystem::exists(file, error)) && ::rename(file.c_str(), own.c_str()) != 0)
        return failure(formats::os_error(errno));
    Follower& f = followers_[window];
    f.file = true;
    f.started = false;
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

std::uint64_t Recovery::compactions() const {
    std::lock_guard lock(mutex_);
    return compactions_;
}

void Recovery::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

bool Recovery::wait_idle_for(double seconds) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return queue_.empty() && !busy_; });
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
        if (const auto* p = std::get_if<Patch>(&message)) {
            queued_bytes_ -= p->bytes;
            idle_.notify_all();  // a frame thread may wait for room
        } else if (queue_.empty()) {
            idle_.notify_all();
        }
    }
    idle_.notify_all();
}

namespace {

// Makes a rename in `folder` durable.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool Recovery::append(Journal& journal, std::string_view bytes) {
    if (!write_all(journal.fd, bytes)) return false;
    journal.bytes += bytes.size();
    return true;
}

void Recovery::close(Journal& journal) {
    if (journal.fd >= 0) ::close(journal.fd);
    journal.fd = -1;
}

void Recovery::fail(std::uint64_t window, Journal& journal, const std::string& reason) {
    close(journal);
    if (journal.fresh) ::unlink(new_journal_for(set_.file_for(window)).c_str());
    journal.fresh = false;
    journal.broken = true;
    {
        std::lock_guard lock(mutex_);
        problem_ = std::string(SNAPSHOTS_FAILED) + ": " + reason;
        failed_ = true;
        broken_.insert(window);
    }
    if (options_.wake) options_.wake();
}

void Recovery::handle(Message& message) {
    auto shrink = [this] {
        // A large buffer is not kept between snapshots.
        if (buffer_.capacity() > (1u << 20)) std::string().swap(buffer_);
        buffer_.clear();
    };
    if (auto* start = std::get_if<StartOver>(&message)) {
        Journal& j = journals_[start->window];
        close(j);
        const std::filesystem::path file = new_journal_for(set_.file_for(start->window));
        j = Journal{};
        j.info = start->info;
        j.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (j.fd < 0) {
            fail(start->window, j, formats::os_error(errno));
            return;
        }
        j.fresh = true;
        buffer_.clear();
        append_journal_header(start->info, std::nullopt, buffer_);
        if (!append(j, buffer_)) fail(start->window, j, formats::os_error(errno));
        shrink();
        return;
    }
    if (auto* patch = std::get_if<Patch>(&message)) {
        auto it = journals_.find(patch->window);
        if (it == journals_.end() || it->second.broken || it->second.fd < 0) return;
        buffer_.clear();
        for (const Replacement& r : patch->replacements) append_replacement(r, buffer_);
        if (!append(it->second, buffer_)) fail(patch->window, it->second, formats::os_error(errno));
        shrink();
        return;
    }
    if (auto* remove = std::get_if<Remove>(&message)) {
        if (auto it = journals_.find(remove->window); it != journals_.end()) {
            close(it->second);
            journals_.erase(it);
        }
        const std::filesystem::path file = set_.file_for(remove->window);
        ::unlink(new_journal_for(file).c_str());
        ::unlink(journal_for(file).c_str());
        ::unlink(file.c_str());
        return;
    }
    auto& commit = std::get<Commit>(message);
    auto it = journals_.find(commit.window);
    if (it == journals_.end() || it->second.broken || it->second.fd < 0) return;
    Journal& j = it->second;
    const std::filesystem::path file = set_.file_for(commit.window);
    buffer_.clear();
    append_commit(commit.size, commit.place, buffer_);
    if (!append(j, buffer_) || (j.fresh ? ::fsync(j.fd) : ::fdatasync(j.fd)) != 0) {
        fail(commit.window, j, formats::os_error(errno));
        return;
    }
    // A journal removed behind the editor's back (the folder cleaned up) takes appends
    // that reach no disk: start over.
    struct stat status {};
    if (::fstat(j.fd, &status) != 0 || status.st_nlink == 0) {
        fail(commit.window, j, formats::os_error(ENOENT));
        return;
    }
    if (j.fresh) {
        // The new journal replaces whatever was there; an old base is no longer needed.
        if (::rename(new_journal_for(file).c_str(), journal_for(file).c_str()) != 0) {
            fail(commit.window, j, formats::os_error(errno));
            return;
        }
        sync_folder(set_.folder());
        ::unlink(file.c_str());
        j.fresh = false;
        j.start_bytes = j.bytes;
    }
    {
        std::lock_guard lock(mutex_);
        problem_.clear();
        ++written_;
    }
    const auto added = j.bytes - j.start_bytes;
    if (added > std::max<std::uint64_t>(static_cast<std::uint64_t>(commit.size.bytes), options_.compact_floor))
        compact(commit.window, j);
    // The frame shows the outcome.
    if (options_.wake) options_.wake();
}

void Recovery::compact(std::uint64_t window, Journal& j) {
    // The document as the files hold it now, all of it committed: a consistent state
    // that the frame thread never had to copy.
    const std::filesystem::path file = set_.file_for(window);
    std::string base;
    std::uint64_t sum = 0;
    {
        Result<Snapshot> now = read_back(file);
        if (!now) return;  // the journal stays as it is; the next commit tries again
        encode(now->info, now->document, base);
    }
    sum = *stored_sum(base);
    if (!formats::write_bytes(file, base)) return;
    std::string().swap(base);
    // The old journal still counts until the new one names the new base.
    const std::filesystem::path fresh = new_journal_for(file);
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string header;
    append_journal_header(j.info, sum, header);
    if (fd < 0 || !write_all(fd, header) || ::fsync(fd) != 0 ||
        ::rename(fresh.c_str(), journal_for(file).c_str()) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(fresh.c_str());
        // Appending to the old journal would no longer count: start over.
        fail(window, j, formats::os_error(error));
        return;
    }
    sync_folder(set_.folder());
    close(j);
    j.fd = fd;
    j.bytes = j.start_bytes = header.size();
    std::lock_guard lock(mutex_);
    ++compactions_;
}

}  // namespace orvek::recovery
