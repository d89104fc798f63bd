// File jobs: one new thread per job, one result through a one-shot channel.
#include "editor/file_job.h"

#include <list>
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

FileJobResult run_on_thread(std::function<Result<Document>()> work) {
    auto [sender, receiver] = Channel<Result<Document>>::make();
    try {
        std::thread([sender = std::move(sender), work = std::move(work)]() mutable {
            try {
                sender.send(work());
            } catch (...) {
                // The sender goes with the thread: the routine reads the interruption.
            }
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started: the routine shows it like a failed job.
        return FileJobResult(ready_value<Result<Document>>(failure(JOB_INTERRUPTED)));
    }
    return FileJobResult(std::move(receiver));
}

FileJobResult run_file_job(FileJob job) {
    return run_on_thread([job = std::move(job)]() -> Result<Document> {
        bool writing = std::holds_alternative<WriteJob>(job);
        RunningEntry entry(RunningJob{writing, writing ? std::get<WriteJob>(job).path : std::get<ReadJob>(job).path,
                                      std::chrono::steady_clock::now()});
        if (const auto* read = std::get_if<ReadJob>(&job)) {
            if (read->latex_source) return read_latex_source(read->path);
            return formats::read(read->path, read->format);
        }
        const auto& write = std::get<WriteJob>(job);
        if (auto ok = formats::write(write.path, write.format, write.document); !ok) return failure(ok.error());
        return write.document;
    });
}

}  // namespace orvek
