// File jobs: one new thread per job, one result through a one-shot channel.
#include "editor/file_job.h"

#include <system_error>
#include <thread>

#include "formats/transfer.h"

namespace orvek {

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
