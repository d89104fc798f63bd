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

// The system calls a write makes once its temporary file exists. The defaults are the
// real ones; tests replace one of them to make that step fail.
struct WriteCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> sync;
    std::function<int(const char* from, const char* to)> rename;

    WriteCalls();
};

// Writes `document` to `path` in `format`: into a new temporary file (mode 0600) beside
// the target, fully synced, then renamed onto the target in one step. On failure the
// temporary file is removed and the target is left exactly as it was.
Result<void> write(const std::filesystem::path& path, Format format, const Document& document);
Result<void> write(const std::filesystem::path& path, Format format, const Document& document,
                   const WriteCalls& calls);

// Writes `bytes` to `path` the same safe way (a document printed to PDF, for example).
Result<void> write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The text of a plain-text or HTML file as the readers see it: checked UTF-8, leading
// byte-order marks removed, line ends turned into LF.
Result<std::string> decode_text(std::string bytes);

// `text` with CR LF and lone CR turned into LF, the line ends of every document; the
// readers of plain text and HTML and pasting into the text area use it.
std::string normalize_line_ends(std::string text);

// "<system description> (os error N)" for the error number `error`.
std::string os_error(int error);

// The whole content of the file at `path`, or the system's message.
Result<std::string> read_bytes(const std::filesystem::path& path);

}  // namespace formats

// Reads a LaTeX file as its source text: checked UTF-8, taken over unchanged (byte-order
// marks and line ends included), every character plain.
Result<Document> read_latex_source(const std::filesystem::path& path);

}  // namespace orvek
