// Reading and writing a file on a thread of its own while a routine waits for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

#include "document/document.h"
#include "document/result.h"
#include "dialogs/dialog_task.h"
#include "formats/format.h"

namespace orvek {

// The message of a job whose thread ended without a result.
inline constexpr const char* JOB_INTERRUPTED = "Der Dateivorgang wurde unterbrochen.";

// Reads a file: verbatim as LaTeX source when `latex_source` is set, else converted
// from `format`.
struct ReadJob {
    std::filesystem::path path;
    bool latex_source = false;
    Format format = Format::PlainText;
};
// Writes `document` in `format`; on success the result is the same document.
struct WriteJob {
    std::filesystem::path path;
    Document document;
    Format format = Format::PlainText;
};
using FileJob = std::variant<ReadJob, WriteJob>;

// `co_await` gives the job's document, or its message (JOB_INTERRUPTED when its thread
// ended without sending one).
class FileJobResult {
public:
    explicit FileJobResult(Channel<Result<Document>>::Receiver receiver) : receiver_(std::move(receiver)) {}
    bool await_ready() const { return receiver_.await_ready(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> waiting) {
        receiver_.await_suspend(waiting);
    }
    Result<Document> await_resume() {
        std::optional<Result<Document>> value = receiver_.await_resume();
        if (!value) return failure(JOB_INTERRUPTED);
        return std::move(*value);
    }

private:
    Channel<Result<Document>>::Receiver receiver_;
};

// A file job whose thread is still working, for showing progress.
struct RunningJob {
    bool write = false;
    std::filesystem::path path;
    std::chrono::steady_clock::time_point started;
};
// The file jobs started and not yet delivered, oldest first.
std::vector<RunningJob> running_file_jobs();

// Runs the job on a new thread (not joined; its result is dropped when nobody waits).
// The job is listed in `running_file_jobs` from this call until its result is sent.
FileJobResult run_file_job(FileJob job);
// The same for any work: the thread runs `work` and sends what it returns; an exception
// ends it without a result. For the jobs above and for tests.
FileJobResult run_on_thread(std::function<Result<Document>()> work);

}  // namespace orvek
