// The one door between documents in memory and files on disk: reading a file of a
// given format into a document and writing a document atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/result.h"
#include "formats/format.h"

namespace orvek {

namespace formats {

// Reads the file at `path` as plain text, HTML or Word. Plain text and HTML must be
// UTF-8; leading byte-order marks are dropped and CR LF / CR become LF.
Result<Document> read(const std::filesystem::path& path, Format format);

// The text of the document that opening `path` in `format` gives (a LaTeX file as its
// source, as read_latex_source reads it), for readers of the text alone such as the
// search tools: plain text and LaTeX are only checked and decoded, without the one style
// per character that a document needs; HTML and Word are converted as usual.
Result<std::string> read_text(const std::filesystem::path& path, Format format);

// The system calls a write makes around its temporary file. The defaults are the real
// ones; tests replace one of them to make that step fail.
struct WriteCalls {
    // Opens an unnamed file (O_TMPFILE) in `directory` for writing, or returns -1 with
    // errno set; EOPNOTSUPP (and the other answers of a file system without unnamed
    // files) makes the write fall back to a named temporary file.
    std::function<int(const char* directory)> open_unnamed;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> sync;
    std::function<int(const char* from, const char* to)> rename;

    WriteCalls();
};

// Writes `document` to `path` in `format`: into a new temporary file beside the target,
// fully synced, then renamed onto the target in one step. On failure the temporary file
// is removed and the target is left exactly as it was; a process killed during the
// write leaves the target whole too.
//
// A new file is the owner's alone (mode 0600). Replacing an existing regular file keeps
// its mode, owner, group and extended attributes (ACLs included) as far as the process
// may set them: a file whose owner or group cannot be kept becomes ours, without
// set-user-ID or set-group-ID, and our group gets only the rights others had. A
// symbolic link is followed to its final target, and that file is replaced in its own
// folder; the link stays. A file with several hard links is replaced like any other:
// the saved name gets the new content and the other names keep the old, complete file,
// since writing into the shared file in place would give up the guarantee that a crash
// leaves it whole. The temporary file is unnamed until its
// content is complete where the file system allows it, and is named ".tmp", six random
// characters and ".orvek"; each write first removes such files that earlier, killed
// writes left in the target's directory. A full disk or a file size limit fails with a
// German message that says the existing file is unchanged.
Result<void> write(const std::filesystem::path& path, Format format, const Document& document);
Result<void> write(const std::filesystem::path& path, Format format, const Document& document,
                   const WriteCalls& calls);

// Writes `bytes` to `path` the same safe way.
Result<void> write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Takes the next bytes of a file being written; a German message when they could not be
// written (a full disk, for example).
using ByteSink = std::function<Result<void>(std::string_view bytes)>;
// Writes to `path` the same safe way what `produce` hands to its sink piece by piece,
// for output too large to build in memory first (a long document printed to PDF). A
// failure of `produce` or of the sink leaves the target as it was.
Result<void> write_streamed(const std::filesystem::path& path,
                            const std::function<Result<void>(const ByteSink& write)>& produce);

// The text of a plain-text or HTML file as the readers see it: checked UTF-8, leading
// byte-order marks removed, line ends turned into LF.
Result<std::string> decode_text(std::string bytes);

// `text` with CR LF and lone CR turned into LF, the line ends of every document; the
// readers of plain text and HTML and pasting into the text area use it.
std::string normalize_line_ends(std::string text);

// "<system description> (os error N)" for the error number `error`.
std::string os_error(int error);

// Opens the file at `path` for reading without waiting for a FIFO's writer (the caller
// refuses what is not a regular file); -1 with errno set on failure.
int open_for_reading(const std::filesystem::path& path);

// The whole content of the file at `path`, or the system's message. What is not a
// regular file (a device, a FIFO) is refused with a German message.
Result<std::string> read_bytes(const std::filesystem::path& path);

}  // namespace formats

// Reads a LaTeX file as its source text: checked UTF-8, taken over unchanged (byte-order
// marks and line ends included), every character plain.
Result<Document> read_latex_source(const std::filesystem::path& path);

}  // namespace orvek
