// File jobs: one new thread per job, one result through a one-shot channel.
#include "editor/file_job.h"

#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "formats/transfer.h"

namespace orvek {

namespace {

std::mutex running_mutex;
std::list<RunningJob> running;  // oldest first

// Lists a job while its thread works on it.
class RunningEntry {
public:
    explicit RunningEntry(RunningJob job) {
        std::lock_guard lock(running_mutex);
        entry_ = running.insert(running.end(), std::move(job));
    }
    RunningEntry(const RunningEntry&) = delete;
    RunningEntry& operator=(const RunningEntry&) = delete;
    ~RunningEntry() {
        std::lock_guard lock(running_mutex);
        running.erase(entry_);
    }

private:
    std::list<RunningJob>::iterator entry_;
};

}  // namespace

std::vector<RunningJob> running_file_jobs() {
    std::lock_guard lock(running_mutex);
    return {running.begin(), running.end()};
}

namespace {

// Starts the thread. `entry` (may be empty) lists the job from before the thread starts
// until after its result is sent, so whoever watches the list and the wake-ups never
// sees a moment where the job is neither listed nor delivered.
FileJobResult start_thread(std::function<Result<Document>()> work, std::unique_ptr<RunningEntry> entry) {
    auto [sender, receiver] = Channel<Result<Document>>::make();
    try {
        std::thread([sender = std::move(sender), work = std::move(work), entry = std::move(entry)]() mutable {
            try {
                sender.send(work());
            } catch (...) {
                // Closed without a value: the routine reads the interruption.
                Channel<Result<Document>>::Sender gone = std::move(sender);
            }
            entry.reset();
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started: the routine shows it like a failed job.
        return FileJobResult(ready_value<Result<Document>>(failure(JOB_INTERRUPTED)));
    }
    return FileJobResult(std::move(receiver));
}

}  // namespace

FileJobResult run_on_thread(std::function<Result<Document>()> work) {
    return start_thread(std::move(work), nullptr);
}

FileJobResult run_file_job(FileJob job) {
    bool writing = std::holds_alternative<WriteJob>(job);
    auto entry = std::make_unique<RunningEntry>(RunningJob{
        writing, writing ? std::get<WriteJob>(job).path : std::get<ReadJob>(job).path, std::chrono::steady_clock::now()});
    return start_thread(
        [job = std::move(job)]() -> Result<Document> {
            if (const auto* read = std::get_if<ReadJob>(&job)) {
                if (read->latex_source) return read_latex_source(read->path);
                return formats::read(read->path, read->format);
            }
            const auto& write = std::get<WriteJob>(job);
            if (auto ok = formats::write(write.path, write.format, write.document); !ok) return failure(ok.error());
            return write.document;
        },
        std::move(entry));
}

}  // namespace orvek
