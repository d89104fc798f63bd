// Reading snapshots back at the start.
#include "recovery/restore.h"

#include <unistd.h>

#include <system_error>
#include <thread>

#include "editor/file_job.h"
#include "formats/transfer.h"
#include "recovery/journal.h"

namespace orvek::recovery {

namespace fs = std::filesystem;

namespace {

// What the reading thread gives back per file: the restored editor, or the message.
struct ReadBack {
    // The snapshot file this entry belongs to; it is kept so a failed read can be set aside and
    // named in the error message.
    fs::path file;
    // Starts as a failure so a ReadBack can be built from the path alone; the real result of
    // read_back replaces it before the entry is sent.
    Result<Snapshot> snapshot = failure("");
};

// Reads every file on a detached thread and sends one vector whose order matches `files`, so the
// caller resumes only once all of them are read, and index i of the answer still belongs to
// files[i].
Channel<std::vector<ReadBack>>::Receiver read_on_thread(std::vector<fs::path> files) {
    auto [sender, receiver] = Channel<std::vector<ReadBack>>::make();
    try {
        std::thread([sender = std::move(sender), files = std::move(files)]() mutable {
            std::vector<ReadBack> out;
            for (const fs::path& file : files) {
                ReadBack back{file};
                // A failed read is kept in the entry instead of ending the loop, so one damaged
                // snapshot does not stop the rest.
                back.snapshot = read_back(file);
                out.push_back(std::move(back));
            }
            sender.send(std::move(out));
        }).detach();
    } catch (const std::system_error&) {
        // The sender went with the lambda: the routine sees no value.
    }
    // Names from a structured binding are not moved implicitly on return, so the move has to be
    // written out.
    return std::move(receiver);
}

// "• [document: ]file (aufbewahrt als …)"; the document's name when its start was read.
std::string aside_line(const fs::path& file, const Result<fs::path>& aside, const std::string& document = "") {
    // With file "/r/ab-3.snapshot", document "Brief.odt" and aside "/r/ab-3.snapshot.unreadable",
    // this gives "• Brief.odt: ab-3.snapshot (aufbewahrt als ab-3.snapshot.unreadable)"; only file
    // names appear, never folders.
    std::string line = "• " + (document.empty() ? std::string() : document + ": ") + file.filename().string();
    if (aside) return line + " (aufbewahrt als " + aside->filename().string() + ")";
    return line + " (konnte nicht umbenannt werden: " + aside.error() + ")";
}

}  // namespace

// The file at the path is read again so the restored text is compared against what is on disk now;
// with no path, or an unreadable file, the baseline is an empty document, so any restored text
// counts as modified.
Editor restored_editor(Snapshot snapshot) {
    Editor editor;
    const SnapshotInfo& info = snapshot.info;
    Document saved;  // the file as it is now; empty when it cannot be read
    if (info.path) {
        // The reader matches how the document was first opened: verbatim LaTeX source, or the
        // format Format::from_path picks for the path.
        Result<Document> on_disk = info.latex_source
                                       ? read_latex_source(*info.path)
                                       : formats::read(*info.path, Format::from_path(*info.path));
        if (on_disk) saved = std::move(*on_disk);
    }
    editor.document = std::move(snapshot.document);
    editor.saved.assign(saved, editor.document);
    editor.path = info.path;
    editor.imported = info.imported;
    editor.latex_source = info.latex_source;
    editor.status = "Wiederhergestellt";
    return editor;
}

std::string restore_question(const std::vector<std::string>& names) {
    std::string text = names.size() == 1 ? "Orvek-Editor wurde beendet, ohne dieses Dokument zu speichern:\n"
                                         : "Orvek-Editor wurde beendet, ohne diese Dokumente zu speichern:\n";
    for (const std::string& name : names) text += "• " + name + "\n";
    text += "\n„Wiederherstellen“ öffnet sie wieder, „Verwerfen“ löscht die Wiederherstellungskopien.";
    return text;
}

// Any surviving snapshot or journal keeps the lock file for the next start; fs::exists with an
// error code reports false on error, so a file it cannot check counts as gone.
void finish(OrphanSet& set) {
    for (const OrphanFile& f : set.files) {
        std::error_code error;
        if (fs::exists(f.file, error) || fs::exists(journal_for(f.file), error)) {
            // Move assignment closes the held descriptor, which releases the flock while the lock
            // file stays on disk.
            set.lock = HeldLock();
            return;
        }
    }
    set.lock.remove();
}

DialogTask<RestoreResult> restore(std::vector<OrphanSet> sets, std::shared_ptr<DialogHost> host) {
    RestoreResult result;
    std::string unreadable;
    std::vector<std::string> names;
    std::vector<fs::path> files;
    for (OrphanSet& set : sets) {
        for (const OrphanFile& f : set.files) {
            // A snapshot whose header cannot be read is set aside at once and never named in the
            // question.
            if (f.info) {
                names.push_back(document_name(*f.info));
                files.push_back(f.file);
            } else {
                unreadable += aside_line(f.file, set_aside(f.file)) + "\n";
            }
        }
    }
    // Later is the default, so with nothing to ask, or a dialog closed without an answer, every
    // snapshot stays on disk.
    RestoreAnswer answer = RestoreAnswer::Later;
    if (!files.empty()) {
        Channel<RestoreAnswer>::Receiver asked = host->restore_unsaved(RESTORE_TITLE, restore_question(names));
        std::optional<RestoreAnswer> given = co_await asked;
        answer = given.value_or(RestoreAnswer::Later);
    }
    if (answer == RestoreAnswer::Discard) {
        // Removal results are ignored; a journal without a base, or a base without a journal, is
        // not an error.
        for (const fs::path& file : files) {
            ::unlink(journal_for(file).c_str());
            ::unlink(file.c_str());
        }
    } else if (answer == RestoreAnswer::Restore) {
        Channel<std::vector<ReadBack>>::Receiver reading = read_on_thread(files);
        std::optional<std::vector<ReadBack>> read = co_await reading;
        if (read) {
            // names[i] fits read[i] because names and files were filled together and
            // read_on_thread keeps their order.
            for (std::size_t i = 0; i < read->size(); ++i) {
                ReadBack& back = (*read)[i];
                if (!back.snapshot) {
                    unreadable += aside_line(back.file, set_aside(back.file), names[i]) + "\n";
                    continue;
                }
                // The place is copied out before the snapshot is moved into restored_editor.
                std::optional<Place> place = back.snapshot->info.place;
                result.documents.push_back(
                    RestoredDocument{restored_editor(std::move(*back.snapshot)), place, back.file});
            }
        }
    }
    if (answer == RestoreAnswer::Restore && result.documents.empty() && unreadable.empty()) {
        // The reading thread ended without a result: the snapshots stay for the next start.
        Channel<bool>::Receiver shown = host->error(UNREADABLE_TITLE, JOB_INTERRUPTED);
        co_await shown;
    }
    // One message lists all unreadable files, both those refused by their header and those refused
    // while reading.
    if (!unreadable.empty()) {
        Channel<bool>::Receiver shown = host->error(
            UNREADABLE_TITLE, "Diese Wiederherstellungsdateien können nicht gelesen werden:\n" + unreadable);
        co_await shown;
    }
    result.sets = std::move(sets);
    // Only after Restore are the sets handed back still locked for the caller to adopt; after
    // Discard, finish removes each lock file because its snapshots are gone, and after Later it
    // only releases the lock.
    if (answer != RestoreAnswer::Restore) {
        for (OrphanSet& set : result.sets) finish(set);
        result.sets.clear();
    }
    co_return result;
}

}  // namespace orvek::recovery
